// The SQL cursor over real SQLite and Firebird databases: lazy reading, seeking, counting and
// writing rows back, run once per driver.

#include "engine_test_util.h"

#include "platform/engine/sql_cursor.h"
#include "platform/engine/sql_trace.h"
#include "tests/prepared_statements.h"

#include <QDate>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <functional>
#include <set>

namespace {

// Fills items with 25 rows that the tests count on: row i has id i, grp i % 3, name "item" with
// two digits, and price i * 1.5. Groups 0 and 2 have 8 rows each and group 1 has 9.
class SqlCursorTest : public ::testing::TestWithParam<DriverCase> {
protected:
    void SetUp() override
    {
        const DriverCase &c = GetParam();
        m_db = std::make_unique<TempDatabase>(c);
        m_conn = m_db->Connect();
        m_conn->ExecSql(
            QStringLiteral(
                "CREATE TABLE items (id %1, grp %2 NOT NULL, name %3, price DOUBLE PRECISION)")
                .arg(QLatin1String(c.AutoIncKey), QLatin1String(c.IntType),
                     QLatin1String(c.TextType)));
        // All rows go into one transaction, which spares a commit for each insert.
        m_conn->StartTransaction(tiReadCommitted);
        // The id is left to the database, which numbers an empty table from 1. The zero in "item
        // 01" makes the order of the names match that of the numbers; without it, item 10 would
        // sort before item 2.
        for (int i = 1; i <= 25; ++i)
            m_conn->ExecSql(
                QStringLiteral("INSERT INTO items (grp, name, price) VALUES (?, ?, ?)"),
                {i % 3, QStringLiteral("item %1").arg(i, 2, 10, QLatin1Char('0')), i * 1.5});
        m_conn->Commit();
    }

    // Opens a cursor over items, limited by a condition whose ? marks take params in order. The
    // cursor works on m_conn through a plain pointer, so it must be gone before the connection is.
    std::unique_ptr<TSqlCursor> table(const QString &where = QString(),
                                      const QVariantList &params = {})
    {
        TSqlCursorSource s;
        s.TableName = QStringLiteral("items");
        s.Where = where;
        s.WhereParams = params;
        return std::make_unique<TSqlCursor>(m_conn.get(), s);
    }

    // Reads the first column, so it fits only sources that have the id there.
    static QList<int> ids(const std::vector<TCursorRow> &rows)
    {
        QList<int> out;
        for (const TCursorRow &r : rows) out << r.Values[0].toInt();
        return out;
    }

    std::unique_ptr<TempDatabase> m_db;
    // Declared after m_db and so destroyed before it: the connection closes while the database
    // still exists.
    std::unique_ptr<TSqlConnection> m_conn;
};

TEST_P(SqlCursorTest, DescribesTheTableAndItsKey)
{
    auto cur = table();
    TFieldDefs defs;
    cur->GetFieldDefs(defs);
    ASSERT_EQ(defs.Count(), 4);
    EXPECT_EQ(defs[0].DataType, ftAutoInc);
    EXPECT_EQ(defs[1].DataType, ftInteger);
    EXPECT_TRUE(defs[1].Required());
    EXPECT_EQ(defs[2].DataType, ftString);
    EXPECT_EQ(defs[2].Size, 40);
    EXPECT_EQ(defs[3].DataType, ftFloat);
    // Put into small letters because Firebird reports an unquoted name as ID while SQLite keeps it
    // as written.
    EXPECT_EQ(cur->KeyFields().join(',').toLower(), QStringLiteral("id"));
    TIndexDefs ix;
    cur->GetIndexDefs(ix);
    ASSERT_GE(ix.Count(), 1);
    EXPECT_TRUE(ix[0].Options.Contains(ixPrimary));
    EXPECT_TRUE(cur->Capabilities().CanSeek);
    EXPECT_TRUE(cur->Capabilities().CanModify);
}

TEST_P(SqlCursorTest, FetchesInBlocksAndStopsAtTheEnd)
{
    auto cur = table();
    std::vector<TCursorRow> rows;
    // Fetch appends to rows and returns how many it added: 10, 10, 5 and then 0 at the end. The
    // vector therefore holds all 25 afterwards.
    EXPECT_EQ(cur->Fetch(10, rows), 10);
    EXPECT_EQ(cur->RowsReadFromDriver(), 10) << "no row is read before it is asked for";
    EXPECT_EQ(cur->Fetch(10, rows), 10);
    EXPECT_EQ(cur->Fetch(10, rows), 5);
    EXPECT_EQ(cur->Fetch(10, rows), 0);
    ASSERT_EQ(rows.size(), 25u);
    EXPECT_EQ(rows[0].Values[2].toString(), QStringLiteral("item 01"));
    EXPECT_DOUBLE_EQ(rows[24].Values[3].toDouble(), 37.5);
    // The blocks come from one statement left open between the calls, not from a new query for
    // each block.
    EXPECT_EQ(cur->ReadStatements(), 1);
}

TEST_P(SqlCursorTest, RowsHandedBackAreFilledAgainWithEveryValueAndKeyReplaced)
{
    // Of the rows 16 to 25 read below, the last five now have nulls, which must replace the values
    // in the rows handed over.
    m_conn->ExecSql(QStringLiteral("UPDATE items SET name = NULL, price = NULL WHERE id > 20"));
    TSqlCursorSource keyless;
    // The id orders the rows but is not selected, so this cursor has no key to put in RowKey. It
    // also has three columns, where the rows handed over have four values.
    keyless.Sql = QStringLiteral("SELECT grp, name, price FROM items ORDER BY id");
    struct Case {
        const char *what;
        std::function<std::unique_ptr<TSqlCursor>()> open;
    };
    const Case cases[] = {
        {"table", [&] { return table(); }},
        {"query without a key",
         [&] { return std::make_unique<TSqlCursor>(m_conn.get(), keyless); }},
    };
    for (const Case &c : cases) {
        // What a cursor reads into new rows: the reference.
        auto fresh = c.open();
        fresh->Seek(15);
        std::vector<TCursorRow> expected;
        ASSERT_EQ(fresh->Fetch(10, expected), 10) << c.what;

        // Rows of another table, with values everywhere and keys, handed to the cursor.
        auto other = table();
        std::vector<TCursorRow> handed;
        ASSERT_EQ(other->Fetch(10, handed), 10);
        // The address of a list's data stands for its storage. Finding the same addresses later
        // proves that the lists were filled again and not allocated anew.
        std::set<const QVariant *> lists;
        for (const TCursorRow &r : handed) lists.insert(r.Values.constData());
        auto cur = c.open();
        cur->Seek(15);
        // The rows must be moved. A copy would share the lists' data, and Qt would give a shared
        // list new storage at the first write.
        cur->Reuse(std::move(handed));
        std::vector<TCursorRow> rows;
        ASSERT_EQ(cur->Fetch(10, rows), 10) << c.what;
        // Ten rows were handed over and ten were read, so none may be left unused.
        EXPECT_EQ(cur->SpareRowCount(), 0u) << c.what;
        for (size_t i = 0; i < rows.size(); ++i) {
            EXPECT_EQ(lists.count(rows[i].Values.constData()), 1u)
                << c.what << ": row " << i << " has a list of its own";
            EXPECT_EQ(rows[i].Values, expected[i].Values) << c.what << ": row " << i;
            EXPECT_EQ(rows[i].RowKey, expected[i].RowKey) << c.what << ": row " << i;
        }
        // Column 2 is the name in the table and the price in the query, and the last row has null
        // in both.
        EXPECT_FALSE(rows[9].Values[2].isValid()) << c.what << ": a null replaces a value";
    }
}

TEST_P(SqlCursorTest, SeekStartsAtTheRowWithoutReadingTheOnesBefore)
{
    auto cur = table();
    // Positions count from 0, so position 20 is the row with id 21 and five rows remain.
    cur->Seek(20);
    std::vector<TCursorRow> rows;
    EXPECT_EQ(cur->Fetch(10, rows), 5);
    EXPECT_EQ(ids(rows), (QList<int>{21, 22, 23, 24, 25}));
    EXPECT_EQ(cur->RowsReadFromDriver(), 5);
    // The count covers the whole table, wherever the cursor stands.
    EXPECT_EQ(cur->RecordCount(), 25);
}

TEST_P(SqlCursorTest, ConditionAndOrderAreBoundAndApplied)
{
    TSqlCursorSource s;
    s.TableName = QStringLiteral("items");
    s.Where = QStringLiteral("grp = ?");
    s.WhereParams = {0};
    // Given in capitals although the table was created with a small name: the field must be found
    // on both drivers.
    s.OrderFields = {QStringLiteral("NAME")};
    s.OrderDescending = {true};
    TSqlCursor cur(m_conn.get(), s);
    std::vector<TCursorRow> rows;
    cur.Fetch(100, rows);
    // Group 0 holds the multiples of 3, here by falling name. The count below follows the
    // condition as well and gives 8, not 25.
    EXPECT_EQ(ids(rows), (QList<int>{24, 21, 18, 15, 12, 9, 6, 3}));
    EXPECT_EQ(cur.RecordCount(), 8);
}

TEST_P(SqlCursorTest, OrderIsPushedDownForTablesOnly)
{
    auto cur = table(QStringLiteral("grp = ?"), {2});
    EXPECT_TRUE(cur->Capabilities().CanSort);
    // The key names column 2, descending, with case. A true result means that the database sorts;
    // on false, as in the two calls further down, the caller has to sort the rows itself.
    ASSERT_TRUE(cur->SetOrder({TSortKey{2, true, false}}));
    std::vector<TCursorRow> rows;
    cur->Fetch(3, rows);
    EXPECT_EQ(ids(rows), (QList<int>{23, 20, 17}));
    EXPECT_FALSE(cur->SetOrder({TSortKey{2, false, true}})) << "case-insensitive order stays local";
    TSqlCursorSource q;
    q.Sql = QStringLiteral("SELECT id FROM items");
    TSqlCursor query(m_conn.get(), q);
    EXPECT_FALSE(query.SetOrder({TSortKey{0, false, false}}));
}

TEST_P(SqlCursorTest, InsertTakesTheGeneratedKeyAndUpdateAndDeleteFindTheRow)
{
    auto cur = table();
    TCursorRow row;
    // An invalid id asks the database for a number, which Insert writes back into this row.
    // Without it the row could not be found again.
    row.Values = {QVariant(), 7, QStringLiteral("new"), 2.0};
    cur->Insert(row);
    ASSERT_TRUE(row.Values[0].isValid());
    EXPECT_GT(row.Values[0].toInt(), 0) << "the database numbered the row";
    const int id = row.Values[0].toInt();

    TCursorRow changed = row;
    changed.Values[2] = QStringLiteral("renamed");
    // The first row tells which record to change and the second holds the new values. Both are
    // needed, as the old one may be what identifies the record.
    cur->Update(row, changed);
    EXPECT_EQ(changed.Values[2].toString(), QStringLiteral("renamed"));

    // The probe has only the id and the row key; RefreshRow must fetch the other values from the
    // database.
    TCursorRow probe;
    probe.Values = {id, QVariant(), QVariant(), QVariant()};
    probe.RowKey = changed.RowKey;
    ASSERT_TRUE(cur->RefreshRow(probe));
    EXPECT_EQ(probe.Values[2].toString(), QStringLiteral("renamed"));
    EXPECT_EQ(probe.Values[1].toInt(), 7);

    cur->Delete(changed);
    // For a row that is gone RefreshRow returns false and raises no error, unlike Update and
    // Delete.
    EXPECT_FALSE(cur->RefreshRow(probe));
    EXPECT_EQ(cur->RecordCount(), 25);
}

TEST_P(SqlCursorTest, RowsGoneOrOutsideTheRangeRaiseTheirCodes)
{
    // Group 1 starts with the ids 1 and 4: the first is deleted behind the cursor's back, the
    // second is moved out of its range.
    auto cur = table(QStringLiteral("grp = ?"), {1});
    std::vector<TCursorRow> rows;
    cur->Fetch(2, rows);
    ASSERT_EQ(rows.size(), 2u);

    // Another connection deletes the first row: writing it back finds nothing.
    auto other = m_db->Connect();
    other->ExecSql(QStringLiteral("DELETE FROM items WHERE id = ?"), {rows[0].Values[0]});
    TCursorRow changed = rows[0];
    changed.Values[2] = QStringLiteral("x");
    EXPECT_EQ(EngineCodeOf([&] { cur->Update(rows[0], changed); }), ecKeyOrRecordDeleted);
    EXPECT_EQ(EngineCodeOf([&] { cur->Delete(rows[0]); }), ecKeyOrRecordDeleted);

    // A posted row that leaves the range is written, and reported as out of sync.
    changed = rows[1];
    changed.Values[1] = 2;
    // The error comes after the write, so a caller that gets ecRecordSync must not write the row
    // again: it is stored but no longer visible in this cursor.
    EXPECT_EQ(EngineCodeOf([&] { cur->Update(rows[1], changed); }), ecRecordSync);
    TCursorRow inserted;
    inserted.Values = {QVariant(), 2, QStringLiteral("elsewhere"), QVariant()};
    EXPECT_EQ(EngineCodeOf([&] { cur->Insert(inserted); }), ecRecordSync);
    auto all = table(QStringLiteral("grp = ?"), {2});
    // Counted by a new cursor on group 2: its 8 rows, the one moved from group 1 and the one
    // inserted.
    EXPECT_EQ(all->RecordCount(), 8 + 2) << "both rows were stored in the other group";
}

TEST_P(SqlCursorTest, ReadingGoesOnAfterWritesInTheMiddle)
{
    auto cur = table();
    std::vector<TCursorRow> rows;
    ASSERT_EQ(cur->Fetch(10, rows), 10);
    auto other = m_db->Connect();
    // Row 20 is changed from outside while the cursor has read only as far as row 10.
    other->ExecSql(QStringLiteral("UPDATE items SET name = 'changed' WHERE id = 20"));
    TCursorRow changed = rows[0];
    changed.Values[2] = QStringLiteral("first");
    // The cursor writes through the connection on which it is still reading, and that must not
    // lose its place.
    cur->Update(rows[0], changed);
    std::vector<TCursorRow> rest;
    EXPECT_EQ(cur->Fetch(100, rest), 15);
    ASSERT_EQ(rest.size(), 15u);
    EXPECT_EQ(rest.front().Values[0].toInt(), 11) << "no row skipped or repeated";
    // rest starts at id 11, so index 9 is id 20; it shows the other connection's change, although
    // the reading began before it.
    EXPECT_EQ(rest[9].Values[2].toString(), QStringLiteral("changed"));
}

TEST_P(SqlCursorTest, KeyViolationOnInsertKeepsTheTableIntact)
{
    auto cur = table();
    TCursorRow dup;
    // An id that is given is used as it is; 5 is taken, so the database refuses the row.
    dup.Values = {5, 1, QStringLiteral("dup"), QVariant()};
    EXPECT_EQ(EngineCodeOf([&] { cur->Insert(dup); }), ecKeyViolation);
    EXPECT_EQ(cur->RecordCount(), 25);
}

// Rows written one after another reuse the statements the first one prepared: a copy of many
// rows prepares its INSERT once. A statement that failed is prepared again and works.
TEST_P(SqlCursorTest, RepeatedWritesPrepareEachStatementOnce)
{
    auto cur = table();
    // Collects statements as they are prepared, so it has to exist before the first write. The
    // reference prepared keeps up with what is added later.
    const PreparedStatements traced;
    const QStringList &prepared = traced.Texts();
    std::vector<TCursorRow> rows;
    for (int i = 0; i < 20; ++i) {
        TCursorRow row;
        row.Values = {QVariant(), i % 3, QStringLiteral("copy %1").arg(i), double(i)};
        cur->Insert(row);
        ASSERT_GT(row.Values[0].toInt(), 25) << i;
        rows.push_back(row);
    }
    for (TCursorRow &row : rows) {
        TCursorRow changed = row;
        changed.Values[2] = row.Values[2].toString() + QStringLiteral("!");
        cur->Update(row, changed);
        EXPECT_EQ(changed.Values[2].toString(), row.Values[2].toString() + QStringLiteral("!"));
        // The list keeps the row as now stored, since the deletes at the end must find it by its
        // current state.
        row = changed;
    }
    TCursorRow dup;
    dup.Values = {5, 1, QStringLiteral("dup"), QVariant()};
    EXPECT_EQ(EngineCodeOf([&] { cur->Insert(dup); }), ecKeyViolation);
    TCursorRow fresh;
    fresh.Values = {1000, 1, QStringLiteral("fresh"), QVariant()};
    cur->Insert(fresh);
    EXPECT_EQ(fresh.Values[0].toInt(), 1000);
    for (const TCursorRow &row : rows) cur->Delete(row);

    // The pattern is tied to the start of the statement, so the word UPDATE inside another
    // statement is not counted.
    const auto count = [&prepared](const char *start) {
        return prepared
            .filter(QRegularExpression(QStringLiteral("^\\s*") + QLatin1String(start),
                                       QRegularExpression::CaseInsensitiveOption))
            .size();
    };
    // An INSERT without the id column serves all 20 copies; one with it is prepared for the
    // refused row and, since it failed, once more for the fresh row.
    EXPECT_EQ(count("INSERT"), 3) << "generated key, then the failed and the fresh given key\n"
                                  << prepared.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(count("UPDATE"), 1) << prepared.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(count("DELETE"), 1) << prepared.join(QLatin1Char('\n')).toStdString();
    // 25 rows at the start, 20 copied and deleted again, and the one with id 1000.
    EXPECT_EQ(cur->RecordCount(), 26);
}

TEST_P(SqlCursorTest, TableWithoutKeyIsWrittenBackByItsOldValues)
{
    const DriverCase &c = GetParam();
    m_conn->ExecSql(QStringLiteral("CREATE TABLE loose (a %1, b %2)")
                        .arg(QLatin1String(c.IntType), QLatin1String(c.TextType)));
    m_conn->ExecSql(QStringLiteral("INSERT INTO loose (a, b) VALUES (1, 'x')"));
    // The null matters: in SQL, b = NULL matches nothing, so finding this row by its old values
    // needs a test for null.
    m_conn->ExecSql(QStringLiteral("INSERT INTO loose (a, b) VALUES (2, NULL)"));
    TSqlCursorSource s;
    s.TableName = QStringLiteral("loose");
    TSqlCursor cur(m_conn.get(), s);
    std::vector<TCursorRow> rows;
    cur.Fetch(10, rows);
    ASSERT_EQ(rows.size(), 2u);
    TCursorRow changed = rows[1];
    changed.Values[1] = QStringLiteral("filled");
    cur.Update(rows[1], changed);
    cur.Delete(rows[0]);
    // Goes back to the start, so the next Fetch reads the table again as the writes left it.
    cur.Refresh();
    rows.clear();
    cur.Fetch(10, rows);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].Values[0].toInt(), 2);
    EXPECT_EQ(rows[0].Values[1].toString(), QStringLiteral("filled"));
}

TEST_P(SqlCursorTest, QueryWithBoundParametersIsReadOnly)
{
    TSqlCursorSource s;
    s.Sql = QStringLiteral("SELECT id, name FROM items WHERE name LIKE ? ORDER BY id");
    // The text "item 1%" matches item 10 to item 19 but not item 01, whose first digit is 0.
    s.Params = {QStringLiteral("item 1%")};
    TSqlCursor cur(m_conn.get(), s);
    TFieldDefs defs;
    cur.GetFieldDefs(defs);
    EXPECT_EQ(defs.Count(), 2);
    std::vector<TCursorRow> rows;
    cur.Fetch(100, rows);
    EXPECT_EQ(ids(rows), (QList<int>{10, 11, 12, 13, 14, 15, 16, 17, 18, 19}));
    EXPECT_EQ(cur.RecordCount(), 10);
    // Rows of a free query cannot be traced back to a table here, so the cursor says so in its
    // capabilities and also refuses the call itself.
    EXPECT_FALSE(cur.Capabilities().CanModify);
    TCursorRow r;
    EXPECT_THROW(cur.Insert(r), EDatabaseError);
}

TEST_P(SqlCursorTest, MissingTableIsTableNotFound)
{
    TSqlCursorSource s;
    s.TableName = QStringLiteral("nope");
    // Making the cursor raises nothing; the missing table shows at the first question about it.
    TSqlCursor cur(m_conn.get(), s);
    TFieldDefs defs;
    EXPECT_EQ(EngineCodeOf([&] { cur.GetFieldDefs(defs); }), ecTableNotFound);
}

// The largest row offset among the statements a cursor ran lately (0 when none skips rows).
qint64 largestOffset(const QStringList &statements)
{
    // Sees offsets written as digits in the statement's text: of "OFFSET 20" and "OFFSET 9" in two
    // statements the result is 20.
    static const QRegularExpression offset(QStringLiteral("OFFSET (\\d+)"));
    qint64 most = 0;
    for (const QString &sql : statements) {
        for (auto it = offset.globalMatch(sql); it.hasNext();)
            most = std::max(most, it.next().captured(1).toLongLong());
    }
    return most;
}

TEST_P(SqlCursorTest, SeeksByKeyFromTheNearestKnownRow)
{
    // A two-column key with gaps, a unique code, and a name that orders nothing totally.
    const DriverCase &c = GetParam();
    m_conn->ExecSql(QStringLiteral("CREATE TABLE gaps (a %1 NOT NULL, b %1 NOT NULL, code %1 NOT "
                                   "NULL, name %2, PRIMARY KEY (a, b))")
                        .arg(QLatin1String(c.IntType), QLatin1String(c.TextType)));
    m_conn->ExecSql(QStringLiteral("CREATE UNIQUE INDEX gaps_code ON gaps (code)"));
    m_conn->StartTransaction(tiReadCommitted);
    // Row i has the key (i / 10, (i % 10) * 3) and the code 5000 - 7 * i. Row 123 is (12, 9) with
    // code 4139. By the key the rows stand in the order of i, and by the falling code as well.
    for (int i = 0; i < 300; ++i)
        m_conn->ExecSql(QStringLiteral("INSERT INTO gaps (a, b, code, name) VALUES (?, ?, ?, ?)"),
                        {i / 10, (i % 10) * 3, 5000 - 7 * i, QStringLiteral("r%1").arg(i)});
    m_conn->Commit();

    struct Case {
        const char *what;
        std::vector<TSortKey> order; // empty: the primary key
        qint64 seek;
        int firstName;   // the name number of the row at the seek
        qint64 offsetAt; // the largest offset a statement of the seek may skip
        bool count;      // the count is known before the seek
    };
    // The 200 rows read beforehand leave known rows at 0, 50, 100 and 150. Position 120 is 20 past
    // 100; 140 is reached backwards from 150 by skipping 9; 250 is 100 past 150. With the count
    // known, 290 is reached from the end by skipping 300 - 290 - 1 = 9. Names do not identify a
    // row, so that order has to skip all 120.
    const Case cases[] = {
        {"after a known row", {}, 120, 120, 20, false},
        {"before a known row", {}, 140, 140, 9, false},
        {"at a known row", {}, 150, 150, 0, false},
        {"near the end", {}, 290, 290, 9, true},
        {"far from known rows", {}, 250, 250, 100, false},
        {"descending unique field", {TSortKey{2, true, false}}, 140, 140, 9, false},
        {"ascending unique field near the end", {TSortKey{2, false, false}}, 295, 4, 4, true},
        {"no key in the order", {TSortKey{3, false, false}}, 120, -1, 120, false},
    };
    for (const Case &k : cases) {
        TSqlCursorSource s;
        s.TableName = QStringLiteral("gaps");
        TSqlCursor cur(m_conn.get(), s);
        if (!k.order.empty()) ASSERT_TRUE(cur.SetOrder(k.order)) << k.what;
        std::vector<TCursorRow> rows;
        // Reads rows 0 to 199 and gives the cursor the places it can later start from.
        for (int block = 0; block < 4; ++block) ASSERT_EQ(cur.Fetch(50, rows), 50) << k.what;
        // Asked only where the case needs it, since the way back from the end is open only when
        // the number of rows is known.
        if (k.count) ASSERT_EQ(cur.RecordCount(), 300) << k.what;
        const int before = cur.ReadStatements();
        cur.Seek(k.seek);
        rows.clear();
        ASSERT_EQ(cur.Fetch(5, rows), 5) << k.what;
        // Taken after the Fetch, so that it counts the statements run for the seek whether they
        // run in Seek or when the rows are asked for.
        const int ran = cur.ReadStatements() - before;
        // Keeps only the last statements, those of this seek; the ones of the four blocks before
        // it would blur the result.
        const QStringList seekSql = cur.RecentReadSql().mid(cur.RecentReadSql().size() - ran);
        // The offset is an upper bound: a seek that skips fewer rows also passes.
        EXPECT_LE(largestOffset(seekSql), k.offsetAt)
            << k.what << ": " << seekSql.join('\n').toStdString();
        if (k.firstName >= 0) {
            EXPECT_EQ(rows[0].Values[3].toString(), QStringLiteral("r%1").arg(k.firstName))
                << k.what;
        } else {
            // Names sort as texts: r120 comes 120 rows after r0 among them.
            QStringList names;
            for (int i = 0; i < 300; ++i) names << QStringLiteral("r%1").arg(i);
            names.sort();
            EXPECT_EQ(rows[0].Values[3].toString(), names[120]) << k.what;
        }
    }
}

// A read statement that stops reading is kept and run again when the same rows are asked for
// later (an order set back): it is prepared once, and each run reads the rows as they are then,
// with what was written meanwhile.
TEST_P(SqlCursorTest, ReadStatementsRunAgainReadTheRowsAsTheyAreNow)
{
    auto cur = table();
    const PreparedStatements traced;
    const QStringList &prepared = traced.Texts();
    const std::vector<TSortKey> byName{TSortKey{2, true, false}};
    qint64 fetched = 0;
    // Sets an order, reads the first three rows and adds them to fetched, which is compared with
    // the cursor's own count at the end.
    const auto firstIds = [&](const std::vector<TSortKey> &order) {
        EXPECT_TRUE(cur->SetOrder(order));
        std::vector<TCursorRow> rows;
        fetched += cur->Fetch(3, rows);
        return ids(rows);
    };
    EXPECT_EQ(firstIds(byName), (QList<int>{25, 24, 23}));
    EXPECT_EQ(firstIds({}), (QList<int>{1, 2, 3}));

    // By falling name, item 99 (id 40) and item 98 (id 3) now come before item 25; by id, row 2 is
    // missing. Both orders must therefore give other rows than at their first run.
    m_conn->ExecSql(QStringLiteral("INSERT INTO items (id, grp, name) VALUES (40, 1, 'item 99')"));
    m_conn->ExecSql(QStringLiteral("DELETE FROM items WHERE id = 2"));
    m_conn->ExecSql(QStringLiteral("UPDATE items SET name = 'item 98' WHERE id = 3"));

    EXPECT_EQ(firstIds(byName), (QList<int>{40, 3, 25}));
    EXPECT_EQ(firstIds({}), (QList<int>{1, 3, 4}));
    std::vector<TCursorRow> rows;
    // Goes on in the running read, so the next change of order stops a statement that has already
    // been run twice and given four rows.
    ASSERT_EQ(cur->Fetch(1, rows), 1);
    EXPECT_EQ(rows[0].Values[2].toString(), QStringLiteral("item 05"));
    ++fetched;
    EXPECT_EQ(firstIds(byName), (QList<int>{40, 3, 25}));

    // The optional sign on each side of items allows for a quoted table name. One statement for
    // each of the two orders is expected.
    const QStringList reads = prepared.filter(
        QRegularExpression(QStringLiteral("^\\s*SELECT .* FROM \\W?items\\W? ORDER BY"),
                           QRegularExpression::CaseInsensitiveOption));
    EXPECT_EQ(reads.size(), 2) << reads.join('\n').toStdString();
    // Five orders were set and each ran a read; the single row fetched in between came from the
    // fourth.
    EXPECT_EQ(cur->ReadStatements(), 5);
    EXPECT_EQ(cur->RowsReadFromDriver(), fetched) << "rows of a statement run again count once";
}

TEST_P(SqlCursorTest, ConsecutiveKeysNameTheRowAtAPosition)
{
    auto cur = table();
    // With 25 rows and the ids 1 to 25 there can be no gap, so position 20 must be id 21 and needs
    // no offset.
    ASSERT_EQ(cur->RecordCount(), 25);
    cur->Seek(20);
    std::vector<TCursorRow> rows;
    EXPECT_EQ(cur->Fetch(10, rows), 5);
    EXPECT_EQ(ids(rows), (QList<int>{21, 22, 23, 24, 25}));
    EXPECT_EQ(largestOffset(cur->RecentReadSql()), 0);
    EXPECT_EQ(cur->RowsReadFromDriver(), 5);

    // A gap: the keys no longer name positions, and the seek still finds the right row.
    cur->Seek(4);
    rows.clear();
    ASSERT_EQ(cur->Fetch(1, rows), 1);
    cur->Delete(rows[0]);
    ASSERT_EQ(cur->RecordCount(), 24);
    cur->Seek(20);
    rows.clear();
    EXPECT_EQ(cur->Fetch(10, rows), 4);
    // One id before them is gone, so position 20 is now id 22; going by the number alone would
    // have given 21.
    EXPECT_EQ(ids(rows), (QList<int>{22, 23, 24, 25}));
}

// Keys in a run from any first number place a row near the end by its key: no statement reads
// the key's index backwards nor skips rows by an offset. Keys with gaps are found by their key
// as well where the database reads an index forwards only (a backward read would read every
// row there), whatever the gaps and however near the keys come to the end of their range.
TEST_P(SqlCursorTest, IntegerKeysPlaceARowNearTheEndByItsKey)
{
    const DriverCase &c = GetParam();
    struct Case {
        const char *what;
        QList<int> keys;
        qint64 seek;
        QList<int> expected;
        bool run; // keys in a run: placed without an offset
    };
    const auto range = [](int from, int to) {
        QList<int> keys;
        for (int k = from; k <= to; ++k) keys << k;
        return keys;
    };
    const QList<int> run = range(101, 140);
    // The run 101 to 140 has position 37 at 101 + 37 = 138. In the other cases the first key and
    // the count do not lead to the last key. With 90 in place of 101, position 37 is still 138,
    // though 90 + 37 is not. In the last case the first and last key are 4294966640 apart, more
    // than a signed 32-bit number holds.
    const Case cases[] = {
        {"a run", run, 37, {138, 139, 140}, true},
        {"a key beyond the run", run + QList<int>{145}, 38, {139, 140, 145}, false},
        {"a gap at the start", QList<int>{90} + run.mid(1), 37, {138, 139, 140}, false},
        {"a gap the rows counted back span",
         range(1, 30) + range(1000, 1009),
         25,
         {26, 27, 28, 29, 30, 1000, 1001, 1002, 1003, 1004},
         false},
        {"keys far apart at the ends of their range",
         QList<int>{-2147483000, 7} + range(2147483600, 2147483640),
         40,
         {2147483638, 2147483639, 2147483640},
         false},
    };
    // A database that reads its indexes both ways may still use a descending read for keys with
    // gaps, so the checks on the text below depend on this.
    const bool forwardsOnly = !m_conn->Dialect().IndexReadsBackwards;
    int table = 0;
    for (const Case &k : cases) {
        const QString name = QStringLiteral("run%1").arg(++table);
        m_conn->ExecSql(QStringLiteral("CREATE TABLE %1 (k %2 NOT NULL PRIMARY KEY, name %3)")
                            .arg(name, QLatin1String(c.IntType), QLatin1String(c.TextType)));
        m_conn->StartTransaction(tiReadCommitted);
        for (int key : k.keys)
            m_conn->ExecSql(QStringLiteral("INSERT INTO %1 (k, name) VALUES (?, ?)").arg(name),
                            {key, QStringLiteral("r%1").arg(key)});
        m_conn->Commit();
        TSqlCursorSource s;
        s.TableName = name;
        TSqlCursor cur(m_conn.get(), s);
        // The count is asked for first, as the cursor needs it to know how near the end the
        // position is.
        ASSERT_EQ(cur.RecordCount(), k.keys.size()) << k.what;
        cur.Seek(k.seek);
        std::vector<TCursorRow> rows;
        cur.Fetch(10, rows);
        QList<int> got;
        for (const TCursorRow &r : rows) got << r.Values[0].toInt();
        EXPECT_EQ(got, k.expected) << k.what;
        const QString reads = cur.RecentReadSql().join('\n');
        if (k.run || forwardsOnly) {
            // A descending order or a MAX would read the index from its far end, which this
            // database cannot do cheaply.
            EXPECT_FALSE(reads.contains(QLatin1String(" DESC"))) << k.what << reads.toStdString();
            EXPECT_FALSE(reads.contains(QLatin1String("MAX("))) << k.what << reads.toStdString();
        }
        if (k.run)
            EXPECT_EQ(largestOffset(cur.RecentReadSql()), 0) << k.what << reads.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Drivers, SqlCursorTest, ::testing::Values(kSqliteCase, kFirebirdCase),
                         [](const auto &info) { return std::string(info.param.Name); });

// A big table is not read when only its start is shown, nor when its end is.
TEST(SqlCursorLaziness, BigTableReadsOnlyTheRowsAskedFor)
{
    TempDatabase db(kSqliteCase);
    auto conn = db.Connect();
    const qint64 total = 2000000;
    conn->ExecSql(QStringLiteral("CREATE TABLE big (id INTEGER PRIMARY KEY, a INTEGER)"));
    // One statement makes all the rows: the recursive part counts x up from 1 and stops when x
    // reaches the bound total.
    conn->ExecSql(
        QStringLiteral(
            "INSERT INTO big (id, a) SELECT x, x % 1000 FROM "
            "(WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < ?) "
            "SELECT x FROM c)"),
        {total});
    TSqlCursorSource s;
    s.TableName = QStringLiteral("big");
    TSqlCursor cur(conn.get(), s);
    std::vector<TCursorRow> rows;
    ASSERT_EQ(cur.Fetch(50, rows), 50);
    EXPECT_EQ(cur.RowsReadFromDriver(), 50);
    // Ten rows before the end: the ids 1999991 to 2000000, so a Fetch of 50 returns 10.
    cur.Seek(total - 10);
    rows.clear();
    EXPECT_EQ(cur.Fetch(50, rows), 10);
    EXPECT_EQ(rows.back().Values[0].toLongLong(), total);
    // The 50 rows from the start and the 10 from the end; the nearly two million between them are
    // not read.
    EXPECT_EQ(cur.RowsReadFromDriver(), 60);
}

// A row given whole is stored as given: the cursor keeps it as a read would give it, without
// asking it back. A null that a column's conflict rule replaces is asked back.
TEST(SqliteCursorInsert, RowGivenWholeIsKeptAsReadAndAReplacedNullIsReadBack)
{
    TempDatabase db(kSqliteCase);
    auto conn = db.Connect();
    // For column n SQLite puts the default 42 in place of a null instead of refusing the row.
    conn->ExecSql(QStringLiteral("CREATE TABLE t (id INTEGER PRIMARY KEY, d DATE, "
                                 "n INTEGER NOT NULL ON CONFLICT REPLACE DEFAULT 42, "
                                 "s VARCHAR(10), x DOUBLE PRECISION)"));
    TSqlCursorSource s;
    s.TableName = QStringLiteral("t");
    TSqlCursor cur(conn.get(), s);
    TCursorRow whole;
    // The types differ from the columns' on purpose. SQLite stores the text "3" as a number, the 5
    // as text and the 2 as a floating-point value, so the cursor must hold the converted values
    // and not those it was given.
    whole.Values = {7, QDate(2024, 2, 29), QStringLiteral("3"), 5, 2};
    cur.Insert(whole);
    TCursorRow replaced;
    replaced.Values = {8, QVariant(), QVariant(), QStringLiteral("x"), QVariant()};
    cur.Insert(replaced);
    EXPECT_EQ(replaced.Values[2].toInt(), 42) << "the conflict rule's default";

    // A second cursor reads both rows from the database and so gives the reference for what the
    // first one kept.
    TSqlCursor reader(conn.get(), s);
    std::vector<TCursorRow> rows;
    ASSERT_EQ(reader.Fetch(10, rows), 2);
    for (const auto &[posted, read] :
         {std::pair{&whole, &rows[0]}, std::pair{&replaced, &rows[1]}}) {
        EXPECT_EQ(posted->RowKey, read->RowKey);
        ASSERT_EQ(posted->Values.size(), read->Values.size());
        for (qsizetype i = 0; i < read->Values.size(); ++i) {
            EXPECT_EQ(posted->Values[i], read->Values[i]) << "column " << i;
            // Checked apart from the value, because Qt treats numbers of different types as equal
            // when their values are, such as 2 and 2.0.
            EXPECT_EQ(posted->Values[i].typeId(), read->Values[i].typeId()) << "column " << i;
        }
    }
}

} // namespace
