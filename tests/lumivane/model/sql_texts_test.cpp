// SQL and filter texts built from a table's values, checked by running them: every condition
// and statement goes to a real SQLite database and to the data set's own filter parser, under a
// German locale (decimal comma, day-first dates) so that no locale form can slip in.

#include "tests/lumivane/model/locale_scope.h"
#include "tests/lumivane/model/model_engine.h"

#include "lumivane/model/data/data_sets.h"
#include "lumivane/model/data/sql_texts.h"
#include "platform/db/data_source.h"
#include "platform/db/fields.h"
#include "platform/engine/engine_config.h"
#include "platform/engine/session.h"
#include "platform/rtl/strings.h"

#include <QFile>
#include <QLocale>
#include <QRegularExpression>
#include <optional>

namespace {

// One test record in the column order of the items table. The columns other than the key are
// QVariant so that an unset one goes into the database as NULL.
struct Row {
    int Id;
    QVariant Code, FullName, Price, Born, Stamp, At;
};

// The rows overlap on purpose. Rows 1 and 4 share code and born, rows 2 and 4 share the name and a
// NULL stamp, so a condition on one field can select two rows while all fields together select
// one. Apostrophes, the word "and" inside a name, fractions of a second and a midnight time (a
// value, not NULL) are the forms that quoting, splitting and formatting have to survive.
const Row kRows[] = {
    {1, QStringLiteral("ab"), QStringLiteral("O'Brien"), 1234.5, QDate(2024, 3, 5),
     QDateTime(QDate(2024, 3, 5), QTime(13, 45, 0, 250)), QTime(8, 30)},
    {2, QVariant(), QStringLiteral("plain"), QVariant(), QVariant(), QVariant(), QVariant()},
    {3, QStringLiteral("x'y"), QStringLiteral("Smith and Co"), 0.1, QDate(1999, 12, 31),
     QDateTime(QDate(1999, 12, 31), QTime(23, 59, 59)), QTime(23, 59, 59, 500)},
    {4, QStringLiteral("ab"), QStringLiteral("plain"), -7.0, QDate(2024, 3, 5), QVariant(),
     QTime(0, 0)},
};

// Gives each test two ways to the same rows: m_conn runs the produced texts as plain SQL, and
// m_table supplies the field values and runs its own filter parser.
class SqlTextsTest : public ::testing::Test {
protected:
    // The order matters. The engine is restarted before the alias is added, the rows are inserted
    // before the German locale is set, and the table is opened under that locale, so the values
    // tests read from it are met in the user's setting.
    void SetUp() override
    {
        RestartModelEngine();
        m_db = std::make_unique<TempDatabase>(kSqliteCase);
        // The alias names the file that m_conn has open, so a text built from m_table and run on
        // m_conn is checked against the same data.
        EngineConfig().AddAlias(QStringLiteral("TEXTSDB"), QStringLiteral("SQLITE"),
                                {QStringLiteral("PATH=") + m_db->Path()});
        m_conn = m_db->Connect();
        // "full name" contains a space and so needs quoting in each text that names it. VARCHAR(5)
        // gives code the size at which a longer search value is cut.
        m_conn->ExecSql(QStringLiteral(
            "CREATE TABLE items (id INTEGER NOT NULL PRIMARY KEY, code VARCHAR(5), "
            "\"full name\" VARCHAR(40), price DOUBLE, born DATE, stamp TIMESTAMP, at TIME)"));
        // The values are bound as parameters rather than written into the statement, so storing
        // the rows does not depend on the literal forms under test.
        for (const Row &r : kRows)
            m_conn->ExecSql(QStringLiteral("INSERT INTO items VALUES (?, ?, ?, ?, ?, ?, ?)"),
                            {r.Id, r.Code, r.FullName, r.Price, r.Born, r.Stamp, r.At});
        // The user's locale writes numbers and dates unlike SQL does.
        m_locale.emplace(QLocale(QLocale::German, QLocale::Germany));
        m_table = std::make_unique<TMyTable>();
        m_table->SetDatabaseName(QStringLiteral("TEXTSDB"));
        m_table->SetTableName(QStringLiteral("items"));
        // Walking the table in id order is what lets the filtered ids be compared with lists such
        // as {1, 4}.
        m_table->SetIndexFieldNames(QStringLiteral("id"));
        m_table->Open();
    }
    void TearDown() override
    {
        // The table is closed while the engine still runs, and the locale is put back before the
        // engine stops. m_db is not reset here: it goes with the fixture, after the connection to
        // its file is closed.
        m_table.reset();
        m_locale.reset();
        m_conn.reset();
        ShutdownEngine();
    }

    // The ids SQLite selects with the text.
    QList<int> SelectIds(const QString &sql)
    {
        QList<int> ids;
        auto st = m_conn->Prepare(sql);
        // Only the first column is read, as an integer, in the order the rows arrive. Statements
        // passed in must therefore start with id or with a count.
        st->Execute();
        while (st->Fetch()) ids << st->Value(0).toInt();
        st->Close();
        return ids;
    }
    // The ids the table keeps with the filter.
    QList<int> FilteredIds(const QString &filter)
    {
        // The filter text is set before filtering is switched on, and the walk starts at First
        // because the cursor may stand anywhere when this is called.
        m_table->SetFilter(filter);
        m_table->SetFiltered(true);
        QList<int> ids;
        for (m_table->First(); !m_table->Eof(); m_table->Next())
            ids << m_table->FieldByName(QStringLiteral("id"))->AsInteger();
        // Without switching the filter off again, the next GoToId could look for a record that the
        // old filter hides.
        m_table->SetFiltered(false);
        m_table->SetFilter(QString());
        return ids;
    }
    // ASSERT_TRUE requires a void function and leaves only this one when it fails; the calling
    // test goes on.
    void GoToId(int id) { ASSERT_TRUE(m_table->Locate(QStringLiteral("id"), id)); }
    // The id is left out, so a condition built from these fields has to tell the rows apart by
    // their values and cannot lean on the key.
    std::vector<TField *> ValueFields()
    {
        std::vector<TField *> fields;
        for (const char *n : {"code", "full name", "price", "born", "stamp", "at"})
            fields.push_back(m_table->FieldByName(QString::fromLatin1(n)));
        return fields;
    }

    std::unique_ptr<TempDatabase> m_db;
    std::unique_ptr<TSqlConnection> m_conn;
    std::unique_ptr<TMyTable> m_table;
    // Optional because the scope must begin in the middle of SetUp and end in the middle of
    // TearDown, not with the fixture object.
    std::optional<TLocaleScope> m_locale;
};

TEST_F(SqlTextsTest, TheLocaleWouldWriteOtherFormsThanTheTexts)
{
    GoToId(1);
    // The fixture's point: the field's own text is the German one.
    EXPECT_EQ(m_table->FieldByName(QStringLiteral("price"))->AsString(), QStringLiteral("1234,5"));
    // The same field and record as the line before, yet with a decimal point and no grouping: this
    // form is read as a number by SQL, while 1234,5 would be read as two items.
    EXPECT_EQ(InvariantFieldText(m_table->FieldByName(QStringLiteral("price"))),
              QStringLiteral("1234.5"));
    EXPECT_EQ(InvariantFieldText(m_table->FieldByName(QStringLiteral("born"))),
              QStringLiteral("2024-03-05"));
    // Milliseconds are written with three digits when there are some, as .250 here; the time 08:30
    // below has none and ends with its seconds.
    EXPECT_EQ(InvariantFieldText(m_table->FieldByName(QStringLiteral("stamp"))),
              QStringLiteral("2024-03-05 13:45:00.250"));
    EXPECT_EQ(InvariantFieldText(m_table->FieldByName(QStringLiteral("at"))),
              QStringLiteral("08:30:00"));
    // Row 3 turns the two cases round: here the stamp has whole seconds and no fraction, and the
    // time carries 500 milliseconds.
    GoToId(3);
    EXPECT_EQ(InvariantFieldText(m_table->FieldByName(QStringLiteral("stamp"))),
              QStringLiteral("1999-12-31 23:59:59"));
    EXPECT_EQ(InvariantFieldText(m_table->FieldByName(QStringLiteral("at"))),
              QStringLiteral("23:59:59.500"));
}

// Compares the texts letter by letter, where the later tests only look at which rows a text
// selects. The field pointers are fetched once and follow the cursor, so they give row 1's values
// first and row 2's after the second GoToId.
TEST_F(SqlTextsTest, ConditionTextsAreExact)
{
    GoToId(1);
    TField *code = m_table->FieldByName(QStringLiteral("code"));
    TField *full = m_table->FieldByName(QStringLiteral("full name"));
    TField *price = m_table->FieldByName(QStringLiteral("price"));
    TField *born = m_table->FieldByName(QStringLiteral("born"));
    // Got is computed while the array is being built, so the cursor has to stand on row 1 before
    // the array is declared.
    struct Case {
        QString Got, Want;
    };
    // A name that is no plain identifier, such as one with a space or a leading digit, gets
    // brackets. An empty name makes NullCondition use the field's own. Text fields count '' as
    // null too, numbers do not. FieldEqualsCondition quotes even a number, while QuotedFieldValue
    // leaves 1234.5 bare. With a double quote as the quoting character the apostrophe in O'Brien
    // stays single. A format that already holds quotes is not quoted twice, and a quote inside a
    // name is doubled: a"b becomes "a""b".
    const Case cases[] = {
        {QuoteIdent(QStringLiteral("NAME")), QStringLiteral("NAME")},
        {QuoteIdent(QStringLiteral("full name")), QStringLiteral("[full name]")},
        {QuoteIdent(QStringLiteral("1st")), QStringLiteral("[1st]")},
        {NullCondition(QString(), code), QStringLiteral("(code IS NULL) or (code = '')")},
        {NullCondition(QString(), price), QStringLiteral("(price IS NULL)")},
        {NullCondition(QStringLiteral("full name"), full),
         QStringLiteral("([full name] IS NULL) or ([full name] = '')")},
        {FieldEqualsCondition(QStringLiteral("code"), code, QString()),
         QStringLiteral("(code IS NULL) or (code = '')")},
        {FieldEqualsCondition(QStringLiteral("code"), code, QStringLiteral("ab"), true),
         QStringLiteral("code = 'ab*'")},
        // Longer than the field's five characters: cut, and no longer a prefix.
        {FieldEqualsCondition(QStringLiteral("code"), code, QStringLiteral("abcdefg"), true),
         QStringLiteral("code = 'abcde'")},
        {FieldEqualsCondition(QStringLiteral("code"), code, QStringLiteral("it's")),
         QStringLiteral("code = 'it''s'")},
        {FieldEqualsCondition(QStringLiteral("price"), price, QStringLiteral("12")),
         QStringLiteral("price = '12'")},
        {QuotedFieldValue(price), QStringLiteral("1234.5")},
        {QuotedFieldValue(born), QStringLiteral("'2024-03-05'")},
        {QuotedFieldValue(full), QStringLiteral("'O''Brien'")},
        {QuotedFieldValue(full, QString(), QStringLiteral(" \"")), QStringLiteral("\"O'Brien\"")},
        {QuotedFieldValue(full, QStringLiteral("given")), QStringLiteral("'given'")},
        {AliasedFieldCondition(QStringLiteral("%s.%s"), QStringLiteral("t"), full),
         QStringLiteral("t.\"full name\" = 'O''Brien'")},
        {AliasedFieldCondition(QStringLiteral("%s.\"%s\""), QStringLiteral("t"), price),
         QStringLiteral("t.\"price\" = 1234.5")},
        {FillRefFormat(QStringLiteral("\"%s\" %s"), QStringLiteral("a\"b"), QStringLiteral("t")),
         QStringLiteral("\"a\"\"b\" t")},
    };
    for (const Case &c : cases) EXPECT_EQ(c.Got, c.Want);
    // Row 2 has no price. The condition has to change from = to IS NULL, because in SQL a
    // comparison with NULL is not true for any row.
    GoToId(2);
    EXPECT_EQ(AliasedFieldCondition(QStringLiteral("%s.\"%s\""), QStringLiteral("t"), price),
              QStringLiteral("t.\"price\" IS NULL"));
    EXPECT_EQ(QuotedFieldValue(price), QStringLiteral("NULL"));
}

// The condition of every record picks that record and no other, in SQL and as a filter, and
// locating by it finds the record again.
TEST_F(SqlTextsTest, RecordConditionPicksItsRecordInSqlTheFilterAndLocate)
{
    for (const Row &r : kRows) {
        GoToId(r.Id);
        // Row 2 contributes null tests for its missing values, and row 3 puts both a doubled
        // apostrophe and the word "and" inside quotes, so the combined text exercises the parsers
        // as well as the builder.
        const QString condition = RecordCondition(ValueFields());
        SCOPED_TRACE(condition.toStdString());
        // Rows 1 and 4 differ only in some values; none is picked by another's condition.
        EXPECT_EQ(SelectIds(QStringLiteral("SELECT id FROM items WHERE ") + condition),
                  QList<int>{r.Id});
        // The same text goes through the table's filter parser, which must agree with SQLite on
        // quoting, brackets and dates.
        EXPECT_EQ(FilteredIds(condition), QList<int>{r.Id});
        // The cursor is moved off the record before locating. Last stands on row 4, so for row 4
        // itself it goes to First instead; a locate that did nothing would then fail the id check.
        m_table->Last();
        if (r.Id == 4) m_table->First();
        EXPECT_TRUE(LocateByCondition(m_table.get(), condition));
        EXPECT_EQ(m_table->FieldByName(QStringLiteral("id"))->AsInteger(), r.Id);
    }
}

// Uses a condition on one field at a time, so that a wrong form in one field type is not hidden by
// the other fields.
TEST_F(SqlTextsTest, SingleConditionsSelectTheRowsOfTheirValue)
{
    struct Case {
        const char *Field;
        int FromId;
        QList<int> Want;
    };
    // FromId names the row whose value makes the condition, Want the rows having that value.
    // Taking stamp from row 2 gives a null test and so {2, 4}. Taking at from row 4 gives
    // midnight, which must select row 4 alone and not row 2, whose time is NULL. The price 0.1 has
    // to come back from its text as the same double.
    const Case cases[] = {
        {"code", 1, {1, 4}}, {"code", 2, {2}},    {"code", 3, {3}},         {"price", 3, {3}},
        {"price", 4, {4}},   {"born", 1, {1, 4}}, {"stamp", 1, {1}},        {"stamp", 2, {2, 4}},
        {"at", 3, {3}},      {"at", 4, {4}},      {"full name", 2, {2, 4}},
    };
    for (const Case &c : cases) {
        GoToId(c.FromId);
        TField *field = m_table->FieldByName(QString::fromLatin1(c.Field));
        const QString condition = RecordCondition({field});
        SCOPED_TRACE(condition.toStdString());
        // SQL promises no order without ORDER BY, and Want is compared as an ordered list.
        EXPECT_EQ(SelectIds(QStringLiteral("SELECT id FROM items WHERE ") + condition +
                            QStringLiteral(" ORDER BY id")),
                  c.Want);
        EXPECT_EQ(FilteredIds(condition), c.Want);
    }
}

TEST_F(SqlTextsTest, LocateByConditionReadsWrittenForms)
{
    // Id is looked at only when Found is true; the 0 in the other cases is a filler.
    struct Case {
        QString Text;
        bool Found;
        int Id;
    };
    // Texts as a user or a stored setting might hold them: a doubled apostrophe stands for one, so
    // 'x''y' finds x'y; AND may be in either case; quoted numbers use a decimal point and dates
    // the year-first form although the locale is German. In the third case rows 1 and 4 agree on
    // code and born, and only the price -7 decides for row 4. A blank text finds nothing rather
    // than the first record.
    const Case cases[] = {
        {QStringLiteral("code = 'x''y'"), true, 3},
        {QStringLiteral("([full name] = 'Smith and Co') and (price = '0.1')"), true, 3},
        {QStringLiteral("code = 'ab' AND born = '2024-03-05' AND price = '-7'"), true, 4},
        {QStringLiteral("(price IS NULL)"), true, 2},
        {QStringLiteral("code = 'zz'"), false, 0},
        {QStringLiteral("   "), false, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Text.toStdString());
        // First puts the cursor on row 1, which none of the found cases expects, so each success
        // needs a real move.
        m_table->First();
        EXPECT_EQ(LocateByCondition(m_table.get(), c.Text), c.Found);
        if (c.Found) EXPECT_EQ(m_table->FieldByName(QStringLiteral("id"))->AsInteger(), c.Id);
    }
}

TEST_F(SqlTextsTest, SplitAndConditionsSkipsQuotedAnd)
{
    QStringList parts;
    // The splitter takes "and" in any case, also with a tab beside it, and trims the pieces.
    // Quotes and brackets both protect the word inside them.
    SplitAndConditions(QStringLiteral(" a = 'x and y' AND [b and c] = 1 and\tc IS NULL "), parts);
    EXPECT_EQ(parts, (QStringList{QStringLiteral("a = 'x and y'"), QStringLiteral("[b and c] = 1"),
                                  QStringLiteral("c IS NULL")}));
    // The list still holds three parts from the call before, and the result must replace them. The
    // letters "and" occur in brand and in Anderson but are not a separate word, so nothing is
    // split.
    SplitAndConditions(QStringLiteral("brand = 'Anderson'"), parts);
    EXPECT_EQ(parts, QStringList{QStringLiteral("brand = 'Anderson'")});
}

TEST_F(SqlTextsTest, SelectListNamesNonCalculatedFieldsWithoutTrailingComma)
{
    // The last field is calculated: the list ends with the last stored field.
    TMyTable table;
    table.SetDatabaseName(QStringLiteral("TEXTSDB"));
    table.SetTableName(QStringLiteral("items"));
    // Names a field and attaches it to the table, then hands it back so that the caller can set
    // one more property in the same statement.
    auto add = [&](TField *f, const char *name) {
        f->SetFieldName(QString::fromLatin1(name));
        f->SetDataSet(&table);
        return f;
    };
    // One calculated field stands between stored ones and another at the end: the first must leave
    // no gap in the list, the second no comma after code.
    add(new TIntegerField(&table), "id");
    add(new TStringField(&table), "calc1")->SetCalculated(true);
    add(new TStringField(&table), "code")->SetSize(5);
    add(new TStringField(&table), "calc2")->SetCalculated(true);
    TStringList lines;
    // The table is still closed here; the list is built from the fields added above and needs no
    // data.
    BuildSelectList(&table, &lines, QStringLiteral("t"));
    ASSERT_EQ(lines.Count(), 3);
    EXPECT_EQ(lines.Strings(0), QStringLiteral("select"));
    EXPECT_EQ(lines.Strings(1), QStringLiteral("t.\"id\","));
    EXPECT_EQ(lines.Strings(2), QStringLiteral("t.\"code\""));
    table.Open();
    // With a FROM line the list becomes a whole statement, which shows that the quoting and commas
    // are valid for SQLite as well as equal to the expected strings.
    lines.Add(QStringLiteral("FROM items t"));
    EXPECT_EQ(SelectIds(lines.Text()), (QList<int>{1, 2, 3, 4}));
}

// The exported statement reproduces the table: its rows, its order and its master link.
TEST_F(SqlTextsTest, TableToSqlReproducesTheTable)
{
    // SQLite sorts NULL first, so by code and then id the rows come as 2 (NULL), 1 and 4 (both ab)
    // and 3 (x'y). That is the order the exported statement has to give.
    m_table->SetIndexFieldNames(QStringLiteral("code;id"));
    TStringList lines;
    DataSetToSQL(m_table.get(), &lines);
    // The checks below count back from the last line, so a shorter list has to stop the test here.
    ASSERT_GE(lines.Count(), 4);
    EXPECT_EQ(lines.Strings(0), QStringLiteral("select"));
    // The digits of the alias are not fixed, hence a pattern in place of an exact text.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^FROM \"items\" items\\d{1,2}$"))
                    .match(lines.Strings(lines.Count() - 3))
                    .hasMatch())
        << lines.Text().toStdString();
    EXPECT_EQ(lines.Strings(lines.Count() - 2), QStringLiteral("ORDER BY"));
    EXPECT_EQ(lines.Strings(lines.Count() - 1), QStringLiteral("code,id"));
    EXPECT_EQ(SelectIds(lines.Text()), (QList<int>{2, 1, 4, 3}));

    // A detail of a master table: the statement selects the details of the current master.
    TMyTable master;
    master.SetDatabaseName(QStringLiteral("TEXTSDB"));
    master.SetTableName(QStringLiteral("items"));
    master.SetIndexFieldNames(QStringLiteral("id"));
    master.Open();
    TDataSource source;
    source.SetDataSet(&master);
    TMyTable detail;
    detail.SetDatabaseName(QStringLiteral("TEXTSDB"));
    detail.SetTableName(QStringLiteral("items"));
    detail.SetIndexFieldNames(QStringLiteral("code"));
    detail.SetMasterSource(&source);
    detail.SetMasterFields(QStringLiteral("code"));
    detail.Open();
    // The master moves after the detail was opened, so the link must be read at the time of the
    // call. Row 4 has the code ab, which row 1 shares.
    ASSERT_TRUE(master.Locate(QStringLiteral("id"), 4));
    EXPECT_TRUE(DataSetHasMasterLink(&detail));
    EXPECT_EQ(GetLinkMasterDataSet(&detail), &master);
    EXPECT_EQ(GetDetailLinkNamesText(&detail), QStringLiteral("code"));
    EXPECT_EQ(MasterLinkCondition(&detail), QStringLiteral("code = 'ab'"));
    // The link condition is also a valid filter for a table that has no link itself.
    EXPECT_EQ(FilteredIds(MasterLinkCondition(&detail)), (QList<int>{1, 4}));
    lines.Clear();
    TableToSQL(&detail, &lines);
    EXPECT_TRUE(lines.Text().contains(QStringLiteral("where ( ")));
    EXPECT_EQ(SelectIds(lines.Text()), (QList<int>{1, 4})) << lines.Text().toStdString();
    // A table without a master yields false and an empty text, not an error.
    EXPECT_FALSE(DataSetHasMasterLink(m_table.get()));
    EXPECT_EQ(MasterLinkCondition(m_table.get()), QString());

    const QString file = m_db->Path() + QStringLiteral(".sql");
    SaveDataSetSQL(file, &detail);
    QFile saved(file);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    // The file is run just as it was written, which shows that it holds the complete statement
    // with the master's value in it.
    EXPECT_EQ(SelectIds(QString::fromLatin1(saved.readAll())), (QList<int>{1, 4}));
}

TEST_F(SqlTextsTest, StatementPiecesAreFoundOutsideQuotes)
{
    EXPECT_TRUE(IsSelectText(QStringLiteral("  SeLeCt * from t")));
    EXPECT_FALSE(IsSelectText(QStringLiteral("update t set a = 1")));
    // The cut is made at the last "where" outside quotes, and the line break and blanks before it
    // go too. The quoted 'where' in the condition does not count.
    EXPECT_EQ(CutAtWhere(QStringLiteral("select a from t\r\n  where a = 'where' \r\n")),
              QStringLiteral("select a from t"));
    // With two of them only the last clause is removed; the first stays in the text.
    EXPECT_EQ(CutAtWhere(QStringLiteral("select a from t where x = 1 Where y = 2")),
              QStringLiteral("select a from t where x = 1"));
    EXPECT_EQ(CutAtWhere(QStringLiteral("select 'where' from t")),
              QStringLiteral("select 'where' from t"));
    // Items end at a comma, a line break or a semicolon, and DISTINCT is skipped as no item. Index
    // 4 lies past the fourth item and gives an empty text, as does a negative index.
    const QString sql = QStringLiteral("select DISTINCT code, price\r\nx;born from items");
    const QString want[] = {QStringLiteral("code"), QStringLiteral("price"), QStringLiteral("x"),
                            QStringLiteral("born"), QString()};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(SelectItem(i, sql), want[i]) << i;
    EXPECT_EQ(SelectItem(-1, sql), QString());

    GoToId(1);
    // Each parameter becomes the value of the field named like it, once, in any case; quoted
    // texts are left alone and values are not read again.
    EXPECT_EQ(ReplaceParamsWithValues(
                  m_table.get(), QStringLiteral("select * from items where code = :CODE and "
                                                "price < :price and born = :Born and x = ':code'")),
              QStringLiteral("select * from items where code = 'ab' and price < 1234.5 and "
                             "born = '2024-03-05' and x = ':code'"));
    // A parameter that matches no field raises an exception, so a statement with a leftover
    // parameter is not returned.
    EXPECT_THROW(ReplaceParamsWithValues(m_table.get(), QStringLiteral("select :nosuch")),
                 Exception);
    EXPECT_THROW(
        {
            TStringList lines;
            AddWhereLines(m_table.get(), &lines, {QStringLiteral("nosuch")}, QStringLiteral("t"));
        },
        Exception);
}

TEST_F(SqlTextsTest, DistinctStatementsRunOnTheDatabase)
{
    // A table: every distinct value, or with the master link only those of the current master.
    TField *code = m_table->FieldByName(QStringLiteral("code"));
    const QString all = BuildDistinctSQL(code, false);
    EXPECT_EQ(all, QStringLiteral("select distinct t.\"code\"\r\nfrom \"items\" t"));
    // DISTINCT counts NULL as one value: NULL, ab and x'y make 3 from four rows.
    EXPECT_EQ(SelectIds(QStringLiteral("select count(*) from (") + all + QLatin1Char(')')),
              QList<int>{3});

    // A query whose parameter comes from its master: with the master its value is written in.
    TMyTable master;
    master.SetDatabaseName(QStringLiteral("TEXTSDB"));
    master.SetTableName(QStringLiteral("items"));
    master.SetIndexFieldNames(QStringLiteral("id"));
    master.Open();
    ASSERT_TRUE(master.Locate(QStringLiteral("id"), 1));
    TDataSource source;
    source.SetDataSet(&master);
    TMyQuery query;
    query.SetDatabaseName(QStringLiteral("TEXTSDB"));
    query.SetSQLText(
        QStringLiteral("select id, price, born\r\nfrom items\r\nwhere born = :born\r\n"));
    query.SetDataSource(&source);
    query.Open();
    TField *price = query.FieldByName(QStringLiteral("price"));
    // Row 1 of the master supplies the date. Rows 1 and 4 were born on it and have different
    // prices, which gives the count of 2 below.
    const QString withMaster = BuildDistinctSQL(price, true);
    EXPECT_EQ(withMaster.toStdString(), QStringLiteral("select distinct price\r\nfrom items\r\n"
                                                       "where born = '2024-03-05'")
                                            .toStdString());
    // Without the master there is no value for the parameter, so the whole where clause is
    // dropped. All four rows then count, with the NULL price as a value of its own.
    const QString without = BuildDistinctSQL(price, false);
    EXPECT_EQ(without, QStringLiteral("select distinct price\r\nfrom items"));
    EXPECT_EQ(SelectIds(QStringLiteral("select count(*) from (") + withMaster + QLatin1Char(')')),
              QList<int>{2});
    EXPECT_EQ(SelectIds(QStringLiteral("select count(*) from (") + without + QLatin1Char(')')),
              QList<int>{4});
}

TEST_F(SqlTextsTest, TableAliasesAreIdentifiersWithANumber)
{
    struct Case {
        QString Table, Stem;
    };
    // Directory and extension are dropped, leading underscores are cut and a hyphen becomes an
    // underscore. A name with nothing left becomes t, and a long one is cut to 15 characters
    // before the number is added.
    const Case cases[] = {
        {QStringLiteral("/data/_my-table.db"), QStringLiteral("my_table")},
        {QStringLiteral("items"), QStringLiteral("items")},
        {QStringLiteral("/data/__.dbf"), QStringLiteral("t")},
        {QStringLiteral("averyveryverylongtablename.db"), QStringLiteral("averyveryverylo")},
    };
    for (const Case &c : cases) {
        const QString alias = MakeTableAlias(c.Table);
        EXPECT_TRUE(QRegularExpression(QLatin1Char('^') + c.Stem + QStringLiteral("\\d{1,2}$"))
                        .match(alias)
                        .hasMatch())
            << alias.toStdString();
    }
}

} // namespace
