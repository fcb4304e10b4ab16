// Filters sent to the database as WHERE conditions give the same rows as the data set's own
// evaluation, for every driver; what has no exact SQL form stays local.

#include "engine_test_util.h"

#include "platform/db/fields.h"
#include "platform/engine/dbtables.h"
#include "platform/engine/session.h"
#include "platform/engine/sql_cursor.h"

#include <algorithm>

namespace {

class FilterPushDownTest : public ::testing::TestWithParam<DriverCase> {
protected:
    void SetUp() override
    {
        ShutdownEngine();
        StartEngine(QString());
        m_db = std::make_unique<TempDatabase>(GetParam());
        EngineConfig().AddAlias(QStringLiteral("FILTERDB"), QString::fromLatin1(GetParam().Name),
                                {QStringLiteral("PATH=") + m_db->Path()});
        auto conn = m_db->Connect();
        conn->ExecSql(QStringLiteral(
            "CREATE TABLE f (id INTEGER NOT NULL PRIMARY KEY, n INTEGER, x DOUBLE PRECISION, "
            "s VARCHAR(20), b BOOLEAN)"));
        const QVariant null;
        const QVariantList rows[] = {
            {1, 1, 0.5, "abc", true},
            {2, 2, 1.5, "ABC", false},
            {3, 3, 2.5, "Abd", null},
            {4, null, 3.5, "abc ", true},
            {5, 5, null, null, false},
            {6, 6, 5.5, "xyz", true},
            {7, 7, 6.5, "XYZ", false},
            {8, null, 7.5, QString::fromUtf8("\xc3\xa9"), true},
            {9, 9, 8.5, QString::fromUtf8("\xc3\x89"), null},
            {10, 10, 9.5, "Mango", true},
            {11, 3, -1.0, "m", false},
            {12, 0, 2.5, "zeta", true},
        };
        for (const QVariantList &r : rows)
            conn->ExecSql(QStringLiteral("INSERT INTO f (id, n, x, s, b) VALUES (?, ?, ?, ?, ?)"),
                          r);
    }
    void TearDown() override { ShutdownEngine(); }

    bool isSqlite() const { return QLatin1String(GetParam().Name) == QLatin1String("SQLITE"); }

    static QList<int> ids(TDataSet &ds)
    {
        QList<int> out;
        for (ds.First(); !ds.Eof(); ds.Next())
            out << ds.FieldByName(QStringLiteral("id"))->AsInteger();
        return out;
    }

    std::unique_ptr<TempDatabase> m_db;
};

TEST_P(FilterPushDownTest, PushedAndLocalFiltersGiveTheSameRows)
{
    // Which filters the database gets: numbers and null tests on every driver, texts and text
    // prefixes ("x*") only where the database compares them exactly (SQLite), never
    // functions, other wildcards or arithmetic.
    enum Where { Both, SqliteOnly, Neither };
    struct Case {
        const char *filter;
        bool caseInsensitive;
        Where pushed;
        QList<int> rows;
    };
    const Case cases[] = {
        {"n > 5", false, Both, {6, 7, 9, 10}},
        {"n = 3 or n is null", false, Both, {3, 4, 8, 11}},
        {"not (n > 5)", false, Both, {1, 2, 3, 4, 5, 8, 11, 12}},
        {"x >= 2.5 and x < 7", false, Both, {3, 4, 6, 7, 12}},
        {"n in (1, 2, 3, null)", false, Both, {1, 2, 3, 11}},
        {"n > 2.5", false, Both, {3, 5, 6, 7, 9, 10, 11}},
        {"2 >= n", false, Both, {1, 2, 12}},
        {"n <> 3", false, Both, {1, 2, 5, 6, 7, 9, 10, 12}},
        {"x is not null and b = true", false, Both, {1, 4, 6, 8, 10, 12}},
        {"n = null", false, Both, {4, 8}},
        {"n <> null and n < 3", false, Both, {1, 2, 12}},
        {"s = 'abc'", false, SqliteOnly, {1}},
        {"s = 'abc'", true, SqliteOnly, {1, 2}},
        {"s = 'abc '", false, SqliteOnly, {4}},
        {"s > 'm'", true, SqliteOnly, {6, 7, 8, 9, 10, 12}},
        {"s < 'M'", false, SqliteOnly, {2, 3}},
        {"s in ('abc', 'xyz')", true, SqliteOnly, {1, 2, 6, 7}},
        {"s = 'Ab*'", true, SqliteOnly, {1, 2, 3, 4}},
        {"s = 'Ab*'", false, SqliteOnly, {3}},
        {"s = 'abc*'", false, SqliteOnly, {1, 4}},
        {"s = 'x*' or s = 'M*'", false, SqliteOnly, {6, 10}},
        {"s = '\xc3\xa9*'", true, SqliteOnly, {8, 9}},
        {"s = '\xc3\x89*'", false, SqliteOnly, {9}},
        {"s = 'a*c'", false, Neither, {1}},
        {"s = '*c'", true, Neither, {1, 2}},
        {"s <> 'a*'", false, Neither, {2, 3, 6, 7, 8, 9, 10, 11, 12}},
        {"upper(s) = 'XYZ'", false, Neither, {6, 7}},
        {"n + 1 > 9", false, Neither, {9, 10}},
        {"s = '\xc3\xa9'", true, SqliteOnly, {8, 9}},
        {"s like 'a%'", false, Neither, {1, 4}},
    };
    for (const Case &c : cases) {
        const QString filter = QString::fromUtf8(c.filter);
        TFilterOptions options;
        if (c.caseInsensitive) options.Include(foCaseInsensitive);

        TTable table;
        table.SetDatabaseName(QStringLiteral("FILTERDB"));
        table.SetTableName(QStringLiteral("f"));
        table.SetFilter(filter);
        table.SetFilterOptions(options);
        table.SetFiltered(true);
        table.Open();
        const QList<int> pushed = ids(table);
        const bool expectPushed = c.pushed == Both || (c.pushed == SqliteOnly && isSqlite());
        EXPECT_EQ(table.FilterPushedDown(), expectPushed) << c.filter;
        if (table.FilterPushedDown()) {
            EXPECT_EQ(table.RowsReadFromDriver(), c.rows.size())
                << c.filter << ": the database sent only matching rows";
        }

        // A query's rows are filtered by the data set itself.
        TQuery local;
        local.SetDatabaseName(QStringLiteral("FILTERDB"));
        local.SetSQLText(QStringLiteral("SELECT * FROM f ORDER BY id"));
        local.SetFilter(filter);
        local.SetFilterOptions(options);
        local.SetFiltered(true);
        local.Open();
        EXPECT_FALSE(local.FilterPushedDown());
        EXPECT_EQ(ids(local), pushed) << c.filter;
        EXPECT_EQ(pushed, c.rows) << c.filter;
    }
}

// SQLite columns hold what they are given and compare by their declared collation; a filter it
// gets must still keep exactly the rows the data set would keep.
TEST_P(FilterPushDownTest, SqliteGivesTheDataSetsRowsWhateverItsColumnsHold)
{
    if (!isSqlite()) GTEST_SKIP() << "the other drivers' columns hold their declared types";
    auto conn = m_db->Connect();
    conn->ExecSql(QStringLiteral("CREATE TABLE g (id INTEGER NOT NULL PRIMARY KEY, "
                                 "t VARCHAR(20) COLLATE NOCASE, u VARCHAR(20), n INTEGER, "
                                 "b BOOLEAN, r DOUBLE PRECISION)"));
    const QVariant null;
    const QVariantList rows[] = {
        // U+212A KELVIN SIGN folds to "k", U+017F LONG S to "s"; U+FF21 sorts after the
        // surrogates of U+1F600 in UTF-16 and before it in code points. "12" with a no-break
        // space stays text in the INTEGER column; the data set reads it as 12, and "true" and
        // "false" in the BOOLEAN column as what they say. 4294967301 is read by the integer
        // field as 5, "2.5" with a no-break space in the DOUBLE column as 2.5.
        {1, "abc", QString::fromUtf8("\xe2\x84\xaa"), 5, 1, 1.5},
        {2, "ABC", "k", QString::fromUtf8("12\xc2\xa0"), "true", QString::fromUtf8("2.5\xc2\xa0")},
        {3, "abd", QString::fromUtf8("\xef\xbc\xa1"), 30, 0, 100.0},
        {4, "Abc", QString::fromUtf8("\xf0\x9f\x98\x80"), 7, "false", -3},
        {5, null, QString::fromUtf8("\xc5\xbf"), null, null, null},
        {6, "xyz", "s", 1, 0, 3.0},
        {7, "q", "q", Q_INT64_C(4294967301), 1, 2.75},
    };
    for (const QVariantList &r : rows)
        conn->ExecSql(QStringLiteral("INSERT INTO g (id, t, u, n, b, r) VALUES (?, ?, ?, ?, ?, ?)"),
                      r);

    struct Case {
        const char *filter;
        bool caseInsensitive;
        QList<int> rows;
    };
    const Case cases[] = {
        {"t = 'abc'", false, {1}},
        {"t > 'ab'", false, {1, 3, 6, 7}},
        {"t in ('abc', 'xyz')", false, {1, 6}},
        {"t = 'abc'", true, {1, 2, 4}},
        {"u = 'k'", true, {1, 2}},
        {"u = 's'", true, {5, 6}},
        {"u = '\xc5\xbf'", true, {5, 6}},
        {"u > '\xf0\x9f\x98\x80'", false, {3}},
        {"u < '\xef\xbc\xa1'", false, {1, 2, 4, 5, 6, 7}},
        {"n > 10", false, {2, 3}},
        {"n < 10", false, {1, 4, 6, 7}},
        {"n = 5", false, {1, 7}},
        {"n >= 12", false, {2, 3}},
        {"n <= 0", false, {}},
        {"n in (12, 30)", false, {2, 3}},
        {"b = true", false, {1, 2, 7}},
        {"b = false", false, {3, 4, 6}},
        {"r < 3", false, {1, 2, 4, 7}},
        {"r = 2.5", false, {2}},
        {"r >= 3", false, {3, 6}},
        {"r > 2.6 and r <= 2.75", false, {7}},
        {"t = 'ab*'", false, {1, 3}},
        {"t = 'AB*'", true, {1, 2, 3, 4}},
        {"u = 'k*'", true, {1, 2}},
        {"u = 'K*'", false, {}},
        {"u = 's*'", true, {5, 6}},
        {"u = '\xf0\x9f\x98\x80*'", false, {4}},
    };
    for (const Case &c : cases) {
        const QString filter = QString::fromUtf8(c.filter);
        TFilterOptions options;
        if (c.caseInsensitive) options.Include(foCaseInsensitive);
        TTable table;
        table.SetDatabaseName(QStringLiteral("FILTERDB"));
        table.SetTableName(QStringLiteral("g"));
        table.SetFilter(filter);
        table.SetFilterOptions(options);
        table.SetFiltered(true);
        table.Open();
        EXPECT_TRUE(table.FilterPushedDown()) << c.filter;
        const QList<int> pushed = ids(table);

        TQuery local;
        local.SetDatabaseName(QStringLiteral("FILTERDB"));
        local.SetSQLText(QStringLiteral("SELECT * FROM g ORDER BY id"));
        local.SetFilter(filter);
        local.SetFilterOptions(options);
        local.SetFiltered(true);
        local.Open();
        EXPECT_EQ(ids(local), c.rows) << c.filter;
        EXPECT_EQ(pushed, c.rows) << c.filter;
    }

    // A number stored in a text column begins with the digits the data set reads.
    conn->ExecSql(QStringLiteral("INSERT INTO g (id, t) VALUES (9, 1234)"));
    {
        TTable table;
        table.SetDatabaseName(QStringLiteral("FILTERDB"));
        table.SetTableName(QStringLiteral("g"));
        table.SetFilter(QStringLiteral("t = '12*'"));
        table.SetFiltered(true);
        table.Open();
        EXPECT_TRUE(table.FilterPushedDown());
        EXPECT_EQ(ids(table), QList<int>{9});
    }

    // A value the data set cannot read fails the filtered open as it fails the plain one.
    conn->ExecSql(QStringLiteral("INSERT INTO g (id, n) VALUES (8, 'seven')"));
    TTable table;
    table.SetDatabaseName(QStringLiteral("FILTERDB"));
    table.SetTableName(QStringLiteral("g"));
    table.SetFilter(QStringLiteral("n < 3"));
    table.SetFiltered(true);
    EXPECT_THROW(
        {
            table.Open();
            ids(table);
        },
        Exception);
}

// A filter that an index answers is read through the keys it matches where it keeps few rows,
// and in the table's order where it keeps many: either way the rows, their count and the rows
// posted afterwards are the data set's own.
TEST_P(FilterPushDownTest, AFilterAnIndexAnswersKeepsTheDataSetsRowsWhateverItKeeps)
{
    if (!isSqlite()) GTEST_SKIP() << "the other drivers plan by their own statistics";
    auto conn = m_db->Connect();
    conn->ExecSql(QStringLiteral("CREATE TABLE h (id INTEGER NOT NULL PRIMARY KEY, "
                                 "k INTEGER NOT NULL, s VARCHAR(20))"));
    conn->ExecSql(QStringLiteral("CREATE INDEX h_k ON h (k)"));
    conn->ExecSql(QStringLiteral("INSERT INTO h SELECT x, (x * 7919) % 6007, 'row ' || x FROM "
                                 "(WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c "
                                 "WHERE x < 6000) SELECT x FROM c)"));
    // Text in the number column that the data set reads as 12, and a number too large for the
    // integer field, which reads it as 5: both beyond the index range of a plain comparison.
    conn->ExecSql(QStringLiteral("INSERT INTO h (id, k, s) VALUES (7001, ?, 'text')"),
                  {QString::fromUtf8("12\xc2\xa0")});
    conn->ExecSql(QStringLiteral("INSERT INTO h (id, k, s) VALUES (7002, ?, 'large')"),
                  {Q_INT64_C(4294967301)});

    const char *const filters[] = {
        "k < 100",                        // few rows
        "k >= 10 and k < 20 or k = 5000", // few rows, two ranges
        "k < 100 and s = 'row 1*'",       // few rows, a part the index does not answer
        "k = 12",                         // the text among them
        "k > 100",                        // most rows
        "k < 5000",                       // more rows than read by key
        "s = 'row 12'",                   // no index: the table is read in order
    };
    for (const char *f : filters) {
        const QString filter = QString::fromLatin1(f);
        TQuery local;
        local.SetDatabaseName(QStringLiteral("FILTERDB"));
        local.SetSQLText(QStringLiteral("SELECT * FROM h ORDER BY id"));
        local.SetFilter(filter);
        local.SetFiltered(true);
        local.Open();
        const QList<int> expected = ids(local);
        ASSERT_FALSE(expected.isEmpty()) << f;

        TTable table;
        table.SetDatabaseName(QStringLiteral("FILTERDB"));
        table.SetTableName(QStringLiteral("h"));
        table.SetFilter(filter);
        table.SetFiltered(true);
        table.Open();
        EXPECT_TRUE(table.FilterPushedDown()) << f;
        EXPECT_EQ(table.RecordCount(), expected.size()) << f;
        EXPECT_EQ(ids(table), expected) << f;
        table.Last();
        EXPECT_EQ(table.FieldByName(QStringLiteral("id"))->AsInteger(), expected.last()) << f;
    }

    // Rows posted under a filter read by key come and go as the filter says.
    TTable t;
    t.SetDatabaseName(QStringLiteral("FILTERDB"));
    t.SetTableName(QStringLiteral("h"));
    t.SetFilter(QStringLiteral("k < 3"));
    t.SetFiltered(true);
    t.Open();
    ASSERT_TRUE(t.FilterPushedDown());
    const QList<int> before = ids(t);
    t.Append();
    t.FieldByName(QStringLiteral("id"))->SetAsInteger(8000);
    t.FieldByName(QStringLiteral("k"))->SetAsInteger(1);
    t.Post();
    EXPECT_EQ(ids(t), before + QList<int>{8000});
    t.Locate(QStringLiteral("id"), 8000, {});
    t.Edit();
    t.FieldByName(QStringLiteral("k"))->SetAsInteger(500);
    t.Post();
    EXPECT_EQ(ids(t), before);
    EXPECT_EQ(t.RecordCount(), before.size());
}

TEST_P(FilterPushDownTest, ChangingTheFilterWhileOpen)
{
    TTable t;
    t.SetDatabaseName(QStringLiteral("FILTERDB"));
    t.SetTableName(QStringLiteral("f"));
    t.Open();
    t.SetFilter(QStringLiteral("n > 5"));
    EXPECT_EQ(ids(t).size(), 12) << "not filtered yet";
    t.SetFiltered(true);
    EXPECT_TRUE(t.FilterPushedDown());
    EXPECT_EQ(t.RecordCount(), 4);
    EXPECT_EQ(ids(t), (QList<int>{6, 7, 9, 10}));

    // Events stay local and combine with the condition the database applies.
    t.OnFilterRecord = [](TDataSet *ds, bool &accept) {
        accept = ds->FieldByName(QStringLiteral("id"))->AsInteger() != 7;
    };
    t.SetFilter(QStringLiteral("n >= 6"));
    EXPECT_EQ(ids(t), (QList<int>{6, 9, 10}));
    t.OnFilterRecord = nullptr;

    t.SetFilter(QStringLiteral("n + 0 > 8")); // no SQL form: the pushed condition is taken back
    EXPECT_FALSE(t.FilterPushedDown());
    EXPECT_EQ(ids(t), (QList<int>{9, 10}));
    t.SetFilter(QStringLiteral("n < 2"));
    t.SetFiltered(false);
    EXPECT_FALSE(t.FilterPushedDown());
    EXPECT_EQ(ids(t).size(), 12);
}

TEST_P(FilterPushDownTest, PostingARowTheFilterHidesLeavesTheView)
{
    TTable t;
    t.SetDatabaseName(QStringLiteral("FILTERDB"));
    t.SetTableName(QStringLiteral("f"));
    t.SetFilter(QStringLiteral("n > 5"));
    t.SetFiltered(true);
    t.Open();
    ASSERT_TRUE(t.FilterPushedDown());
    t.First();
    t.Edit();
    t.FieldByName(QStringLiteral("n"))->SetAsInteger(1);
    t.Post();
    EXPECT_EQ(ids(t), (QList<int>{7, 9, 10}));
    t.Append();
    t.FieldByName(QStringLiteral("id"))->SetAsInteger(20);
    t.FieldByName(QStringLiteral("n"))->SetAsInteger(0);
    t.Post();
    EXPECT_EQ(ids(t), (QList<int>{7, 9, 10}));
    t.Append();
    t.FieldByName(QStringLiteral("id"))->SetAsInteger(21);
    t.FieldByName(QStringLiteral("n"))->SetAsInteger(50);
    t.Post();
    EXPECT_EQ(t.FieldByName(QStringLiteral("id"))->AsInteger(), 21);
    EXPECT_EQ(ids(t), (QList<int>{7, 9, 10, 21}));
    t.SetFiltered(false);
    EXPECT_EQ(ids(t).size(), 14) << "the hidden rows were written";
}

// A search (FindFirst and the others with a filter that is not applied) asks the database for
// the next matching row and goes there, rather than reading every row before it; it lands on
// the rows a walk would.
TEST_P(FilterPushDownTest, SearchesAskTheDatabaseForTheNextMatch)
{
    auto conn = m_db->Connect();
    conn->ExecSql(QStringLiteral("CREATE TABLE big (id INTEGER NOT NULL PRIMARY KEY, n INTEGER, "
                                 "s VARCHAR(20))"));
    conn->StartTransaction(tiReadCommitted);
    for (int i = 1; i <= 3000; ++i)
        conn->ExecSql(QStringLiteral("INSERT INTO big (id, n, s) VALUES (?, ?, ?)"),
                      {i, i % 1000, QStringLiteral("row %1").arg(i)});
    conn->Commit();

    struct Case {
        const char *filter;
        QList<int> forward; // ids FindFirst then FindNext reach
    };
    const Case cases[] = {
        {"n = 999", {999, 1999, 2999}},
        {"n = 5 or n = 7", {5, 7, 1005, 1007, 2005, 2007}},
        {"n = 1000", {}},
        {"s = 'row 299*'", {299, 2990, 2991, 2992, 2993, 2994, 2995, 2996, 2997, 2998, 2999}},
    };
    for (const Case &c : cases) {
        const bool pushable = isSqlite() || !QByteArray(c.filter).contains('*');
        TTable t;
        t.SetDatabaseName(QStringLiteral("FILTERDB"));
        t.SetTableName(QStringLiteral("big"));
        t.Open();
        t.SetFilter(QString::fromUtf8(c.filter));
        const qint64 before = t.RowsReadFromDriver();
        QList<int> forward;
        for (bool found = t.FindFirst(); found; found = t.FindNext())
            forward << t.FieldByName(QStringLiteral("id"))->AsInteger();
        EXPECT_EQ(forward, c.forward) << c.filter;
        if (pushable) {
            EXPECT_LT(t.RowsReadFromDriver() - before, 1500)
                << c.filter << ": the rows between the matches were not all read";
        }
        QList<int> backward;
        for (bool found = t.FindLast(); found; found = t.FindPrior())
            backward.prepend(t.FieldByName(QStringLiteral("id"))->AsInteger());
        EXPECT_EQ(backward, c.forward) << c.filter;
        if (c.forward.isEmpty()) continue;
        // From a row in the middle, forward and back.
        t.SetRecNo(1500);
        ASSERT_TRUE(t.FindNext()) << c.filter;
        const int next = t.FieldByName(QStringLiteral("id"))->AsInteger();
        EXPECT_EQ(next, *std::find_if(c.forward.begin(), c.forward.end(),
                                      [](int id) { return id > 1500; }))
            << c.filter;
        EXPECT_EQ(t.RecNo(), next) << "RecNo follows the found row";
    }
}

// Rows posted since the table was read are found where the database keeps them; with cached
// updates the search stays with the rows the data set holds.
TEST_P(FilterPushDownTest, SearchesSeePostedAndCachedRows)
{
    TTable t;
    t.SetDatabaseName(QStringLiteral("FILTERDB"));
    t.SetTableName(QStringLiteral("f"));
    t.Open();
    t.Append();
    t.FieldByName(QStringLiteral("id"))->SetAsInteger(0);
    t.FieldByName(QStringLiteral("n"))->SetAsInteger(77);
    t.Post();
    t.Last();
    t.SetFilter(QStringLiteral("n = 77"));
    ASSERT_TRUE(t.FindFirst());
    EXPECT_EQ(t.FieldByName(QStringLiteral("id"))->AsInteger(), 0);
    EXPECT_FALSE(t.FindNext());

    t.SetFilter(QString());
    t.SetCachedUpdates(true);
    t.Last();
    t.Edit();
    t.FieldByName(QStringLiteral("n"))->SetAsInteger(77);
    t.Post();
    t.First();
    t.SetFilter(QStringLiteral("n = 77"));
    ASSERT_TRUE(t.FindFirst());
    ASSERT_TRUE(t.FindNext()) << "the changed row is found though not yet written";
    EXPECT_EQ(t.FieldByName(QStringLiteral("id"))->AsInteger(), 12);
    t.CancelUpdates();
}

INSTANTIATE_TEST_SUITE_P(Drivers, FilterPushDownTest, ::testing::Values(kSqliteCase, kFirebirdCase),
                         [](const auto &info) { return std::string(info.param.Name); });

} // namespace
