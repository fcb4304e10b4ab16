/*
 * Checks the text, fill and date correction methods in two ways: on a bare working value, and row
 * by row on a live SQLite table. Methods are created by class name in the script of a field
 * corrector. A walk over the table calls Prepare once, then CorrectRecord and Next for each row.
 * The outcome is judged by the stored columns or the table's fields, together with a count of
 * posts that tells a rewritten row from one merely visited.
 */
#include "lumivane/model/data/data_corrector.h"

#include "tests/lumivane/model/model_engine.h"

#include "lumivane/model/data/data_sets.h"
#include "platform/db/db_error.h"
#include "platform/rtl/datetime.h"
#include "platform/rtl/exceptions.h"

#include <gtest/gtest.h>

namespace {

// A SQLite table "people" (id, name, code, born) reached through the alias "CORRDB".
class DataCorrectorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        RestartModelEngine();
        m_db = std::make_unique<TempDatabase>(kSqliteCase);
        m_db->AddAlias(QStringLiteral("CORRDB"));
        auto conn = m_db->Connect();
        conn->ExecSql(QStringLiteral("CREATE TABLE people (id INTEGER NOT NULL PRIMARY KEY, "
                                     "name VARCHAR(40), code VARCHAR(10), born TIMESTAMP)"));
        // The gaps are what the tests work on: name is null in row 2, code is empty text in row 2
        // but null in row 3, and born is null in row 3. The expected post counts below follow from
        // them, so a change here must be carried through to those numbers.
        const QVariantList rows[] = {
            {1, QStringLiteral("a"), QStringLiteral("x1"), QStringLiteral("2020-03-15 10:20:30")},
            {2, QVariant(), QStringLiteral(""), QStringLiteral("2019-12-01 08:00:00")},
            {3, QStringLiteral("b"), QVariant(), QVariant()},
        };
        for (const QVariantList &row : rows)
            conn->ExecSql(
                QStringLiteral("INSERT INTO people (id, name, code, born) VALUES (?, ?, ?, ?)"),
                row);
        // The index on id makes First and Next visit the rows as 1, 2, 3. The numbering test
        // depends on that order.
        m_table.SetDatabaseName(QStringLiteral("CORRDB"));
        m_table.SetTableName(QStringLiteral("people"));
        m_table.SetIndexFieldNames(QStringLiteral("id"));
        m_table.Open();
        // The rows were inserted by SQL and not through the table, so the counter sees just the
        // posts made while a test runs.
        m_table.AfterPost = [this](TDataSet *) { ++m_posts; };
        m_corrector.SetDataSet(&m_table);
    }
    void TearDown() override
    {
        // The table has to close while the engine still runs. Members are destroyed after TearDown
        // returns, which would be too late.
        m_table.Close();
        ShutdownEngine();
    }

    // Reuses the field's corrector if there is one, so two calls for the same field put both
    // methods into one script. The type matters just in the call that creates the corrector.
    TCorrMethod *AddMethod(const QString &field, TFieldType type, const char *cls)
    {
        TFieldCorrector *c = m_corrector.FindCorrector(field);
        if (!c) c = m_corrector.AddCorrector(field, type);
        return AddCorrMethodByName(c->Script(), QString::fromLatin1(cls));
    }
    // Corrects every row, first to last.
    void Walk()
    {
        // Prepare must come before the first CorrectRecord; it is also the step that reports a
        // field the table does not have.
        m_corrector.Prepare();
        m_table.First();
        // No test corrects id, the sort field, so a post cannot move the row and make Next skip or
        // repeat one.
        while (!m_table.Eof()) {
            m_corrector.CorrectRecord();
            m_table.Next();
        }
    }
    QVariantList Column(const char *name)
    {
        QVariantList out;
        auto conn = m_db->Connect();
        // A column name cannot be bound as a parameter, so it goes into the SQL text; callers pass
        // literals. Reading by SQL shows what was stored, not what the table's buffers hold.
        auto st = conn->Prepare(
            QStringLiteral("SELECT %1 FROM people ORDER BY id").arg(QLatin1String(name)));
        st->Execute();
        while (st->Fetch()) out << st->Value(0);
        return out;
    }

    std::unique_ptr<TempDatabase> m_db;
    TMyTable m_table;
    TDataCorrector m_corrector;
    int m_posts = 0;
};

// Runs one method on a working value, without a data set.
QString RunMethod(const char *cls, const QVariant &value, const QStringList &substs = {})
{
    TDataCorrector dc;
    TFieldCorrector *fc = dc.AddCorrector(QStringLiteral("F"), ftString);
    TCorrMethod *m = AddCorrMethodByName(fc->Script(), QString::fromLatin1(cls));
    // The cast gives null for methods that take no pairs, and substs is then dropped without a
    // word. A case that passes pairs to such a class would not test them.
    if (auto *r = dynamic_cast<TStrReplace *>(m))
        for (const QString &line : substs) r->Substs()->Add(line);
    // The method reads and writes the value held by the corrector that owns its script, so input
    // and result go through the same object.
    fc->Work() = Variant::FromQVariant(value);
    m->Init();
    m->Execute();
    return fc->WorkText();
}

} // namespace

TEST(CorrMethods, TextMethods)
{
    // Each line is "old=new". The one with nothing before the equals sign must be skipped:
    // "ignored" appears in no expected result.
    const QStringList pairs = {QStringLiteral("ab=X"), QStringLiteral("=ignored"),
                               QStringLiteral("cd=Y")};
    // With these pairs TCSReplace turns "ab AB abcd" into "X AB XY": case counts, word limits do
    // not. TWCSReplace leaves "abc" alone because it wants whole words. Pairs run one after
    // another on the running result, so "a" with a=b and b=c ends as "c". TPartNumReplace changes
    // one occurrence, "abab" to "Xab".
    struct {
        const char *cls;
        const char *in;
        QStringList substs;
        const char *out;
    } cases[] = {
        {"TStrTrimLeft", " \t ab c ", {}, "ab c "},
        {"TStrTrimRight", " ab c \r\n", {}, " ab c"},
        {"TStrTrim", "\t ab \n", {}, "ab"},
        {"TShrinkSpaces", "a   b  c", {}, "a b c"},
        {"TStrUpperCase", "abc Def", {}, "ABC DEF"},
        {"TStrLowerCase", "ABC Def", {}, "abc def"},
        {"TFirstUpper", "hELLO wORLD", {}, "Hello world"},
        {"TEachFirstUpper", "hELLO wORLD", {}, "Hello World"},
        {"TReplaceEnd", "xxab", pairs, "xxX"},
        {"TReplaceEnd", "abxx", pairs, "abxx"},
        {"TCSReplace", "ab AB abcd", pairs, "X AB XY"},
        {"TCSReplace", "a", {QStringLiteral("a=b"), QStringLiteral("b=c")}, "c"},
        {"TCIReplaceValue", "AB", pairs, "X"},
        {"TCIReplaceValue", "abc", pairs, "abc"},
        {"TCIReplace", "AB aB cD", pairs, "X X Y"},
        {"TWCSReplace", "ab abc AB ab.", pairs, "X abc AB X."},
        {"TWCIReplace", "ab abc AB", pairs, "X abc X"},
        {"TNumReplace", "ab", pairs, "X"},
        {"TNumReplace", "AB", pairs, "AB"},
        {"TPartNumReplace", "abab", pairs, "Xab"},
        {"TEraseField", "abc", {}, ""},
        {"TStrUpperCase", "", {}, ""},
        {"TCSReplace", "ab", {}, "ab"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(RunMethod(c.cls, QString::fromLatin1(c.in), c.substs), QString::fromLatin1(c.out))
            << c.cls << " " << c.in;
}

TEST(CorrMethods, ClassesByName)
{
    const QStringList names = CorrMethodClassNames();
    // An exact count, so a method class added or removed has to be matched here. It is an ASSERT
    // because first and last below need a filled list.
    ASSERT_EQ(names.size(), 27);
    EXPECT_EQ(names.first(), QStringLiteral("TStrTrimLeft"));
    EXPECT_EQ(names.last(), QStringLiteral("TFillNoneNull"));
    // TStrReplace is the type the replacing methods share, as the cast in RunMethod shows; it is
    // neither listed nor creatable by name.
    EXPECT_FALSE(names.contains(QStringLiteral("TStrReplace")));
    TDataCorrector dc;
    TFieldCorrector *fc = dc.AddCorrector(QStringLiteral("F"), ftString);
    for (const QString &name : names)
        EXPECT_EQ(AddCorrMethodByName(fc->Script(), name)->ClassName(), name);
    EXPECT_THROW(AddCorrMethodByName(fc->Script(), QStringLiteral("TStrReplace")), EClassNotFound);
    EXPECT_THROW(AddCorrMethodByName(fc->Script(), QStringLiteral("TNothing")), EClassNotFound);

    // The field type picks the corrector class: ftFloat gives the float corrector, ftDate the date
    // and time one.
    EXPECT_NE(dynamic_cast<TFloatCorrector *>(dc.AddCorrector(QStringLiteral("N"), ftFloat)),
              nullptr);
    EXPECT_NE(dynamic_cast<TDateTimeCorrector *>(dc.AddCorrector(QStringLiteral("D"), ftDate)),
              nullptr);
    EXPECT_EQ(dc.FindCorrector(QStringLiteral("N"))->DataField(), QStringLiteral("N"));
    // Field names are looked up with their case, so "n" does not find "N".
    EXPECT_EQ(dc.FindCorrector(QStringLiteral("n")), nullptr);
}

TEST_F(DataCorrectorTest, FillNullWritesOnlyEmptyFields)
{
    // The unchecked cast holds because the class name in the same call decides the type; change
    // both together.
    static_cast<TFillMethod *>(AddMethod(QStringLiteral("name"), ftString, "TFillNull"))
        ->SetValue(QStringLiteral("X"));
    Walk();
    EXPECT_EQ(Column("name"),
              (QVariantList{QStringLiteral("a"), QStringLiteral("X"), QStringLiteral("b")}));
    // Rows 1 and 3 have a name, so they are visited without a post.
    EXPECT_EQ(m_posts, 1);
    EXPECT_TRUE(m_corrector.Changed());
}

TEST_F(DataCorrectorTest, AutoIncFillNumbersTheRecords)
{
    auto *fill =
        static_cast<TAutoIncFill *>(AddMethod(QStringLiteral("code"), ftString, "TAutoIncFill"));
    // The first record gets the start value itself, then the step is added: 10, 15, 20. Existing
    // codes are overwritten.
    fill->SetStartValue(10);
    fill->SetStep(5);
    Walk();
    EXPECT_EQ(Column("code"),
              (QVariantList{QStringLiteral("10"), QStringLiteral("15"), QStringLiteral("20")}));
    // Prepare starts the numbering again.
    Walk();
    // Without the restart the second walk would go on with 25 here.
    EXPECT_EQ(Column("code").first(), QVariant(QStringLiteral("10")));
}

TEST_F(DataCorrectorTest, EmptyResultClearsTheField)
{
    AddMethod(QStringLiteral("code"), ftString, "TEraseField");
    Walk();
    // An empty text is left as it is; only the row that had a code changed.
    EXPECT_EQ(Column("code"), (QVariantList{QVariant(), QString(), QVariant()}));
    EXPECT_EQ(Column("code").at(1).toString(), QString());
    // Null is checked apart from the text, since a null also reads as an empty string.
    EXPECT_FALSE(Column("code").at(1).isNull());
    EXPECT_EQ(m_posts, 1);
}

TEST_F(DataCorrectorTest, DatePartsAreReplaced)
{
    auto *year =
        static_cast<TStrReplace *>(AddMethod(QStringLiteral("born"), ftDateTime, "TReplaceYear"));
    year->Substs()->Add(QStringLiteral("2020=2021"));
    auto *hour =
        static_cast<TStrReplace *>(AddMethod(QStringLiteral("born"), ftDateTime, "TReplaceHour"));
    // The pair says 8 and the stored time 08:00:00, so no leading zero is needed to match. Row 2
    // moves to 09:00:00; row 1, at 10 o'clock, keeps its hour and changes its year.
    hour->Substs()->Add(QStringLiteral("8=9"));
    Walk();
    m_table.First();
    const TDateTime first = m_table.FieldByName(QStringLiteral("born"))->AsDateTime();
    EXPECT_DOUBLE_EQ(first, EncodeDate(2021, 3, 15) + EncodeTime(10, 20, 30, 0));
    m_table.Next();
    EXPECT_DOUBLE_EQ(m_table.FieldByName(QStringLiteral("born"))->AsDateTime(),
                     EncodeDate(2019, 12, 1) + EncodeTime(9, 0, 0, 0));
    m_table.Next();
    EXPECT_TRUE(m_table.FieldByName(QStringLiteral("born"))->IsNull());
    // The null date in row 3 is passed over without a post.
    EXPECT_EQ(m_posts, 2);
}

TEST_F(DataCorrectorTest, DateMethodThatChangesNothingLeavesTheRecord)
{
    auto *month =
        static_cast<TStrReplace *>(AddMethod(QStringLiteral("born"), ftDateTime, "TReplaceMonth"));
    // The table has dates in March and December. Left sides that fit neither, even a word that is
    // no month, are passed over here without an error.
    month->Substs()->Add(QStringLiteral("July=8"));
    month->Substs()->Add(QStringLiteral("nonsense=1"));
    const QVariantList before = Column("born");
    Walk();
    EXPECT_EQ(m_posts, 0);
    EXPECT_FALSE(m_corrector.Changed());
    EXPECT_EQ(m_table.State(), dsBrowse);
    EXPECT_EQ(Column("born"), before);
}

TEST_F(DataCorrectorTest, BadPairCancelsTheRecordAndRaises)
{
    // A second field gets work too, so the failure in born must also take back a change elsewhere:
    // the stored name stays "a" and does not become "A".
    AddMethod(QStringLiteral("name"), ftString, "TStrUpperCase");
    auto *day =
        static_cast<TStrReplace *>(AddMethod(QStringLiteral("born"), ftDateTime, "TReplaceDay"));
    day->Substs()->Add(QStringLiteral("15=40")); // no 40th day
    m_corrector.Prepare();
    m_table.First();
    EXPECT_THROW(m_corrector.CorrectRecord(), EConvertError);
    EXPECT_EQ(m_table.State(), dsBrowse);
    EXPECT_EQ(m_posts, 0);
    EXPECT_EQ(Column("name").first(), QVariant(QStringLiteral("a")));

    day->Substs()->Clear();
    day->Substs()->Add(QStringLiteral("x=1"));
    EXPECT_THROW(m_corrector.CorrectRecord(), EConvertError);
    EXPECT_EQ(m_table.State(), dsBrowse);
}

TEST_F(DataCorrectorTest, MissingFieldFailsPrepare)
{
    AddMethod(QStringLiteral("nosuch"), ftString, "TStrTrim");
    // Adding a corrector for an unknown field is accepted; the error comes when Prepare meets the
    // data set.
    EXPECT_THROW(m_corrector.Prepare(), EDatabaseError);
}
