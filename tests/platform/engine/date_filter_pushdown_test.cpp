// Date comparisons in a filter go to SQLite with the date bound as a number, and give the rows
// the data set's own evaluation gives, whatever form the column's values were stored in.

#include "engine_test_util.h"

#include "platform/db/fields.h"
#include "platform/engine/dbtables.h"
#include "platform/engine/session.h"

namespace {

// Runs each date filter twice over one small SQLite table and expects the same ids from both ways.
// The first pass opens a TTable, which must hand the filter to the database and read just the
// matching rows. The second opens a TQuery on its own SQL text, whose filter must stay with the
// data set. SetUp restarts the engine and registers the DATEDB alias before the test body opens
// anything, and TearDown shuts the engine down again.
class DateFilterPushDownTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ShutdownEngine();
        StartEngine(QString());
        m_db = std::make_unique<TempDatabase>(kSqliteCase);
        EngineConfig().AddAlias(QStringLiteral("DATEDB"), QStringLiteral("SQLITE"),
                                {QStringLiteral("PATH=") + m_db->Path()});
        auto conn = m_db->Connect();
        conn->ExecSql(QStringLiteral("CREATE TABLE d (id INTEGER NOT NULL PRIMARY KEY, "
                                     "\"Doc Date\" DATE, stamp TIMESTAMP)"));
        const QVariant null;
        // The rows sit on the edges the filters use: row 1 is one second before midnight of 3 May
        // and row 2 exactly on it, while row 6 has nulls, which no plain comparison may match.
        const QVariantList rows[] = {
            {1, "2011-05-02", "2011-05-02 23:59:59"}, {2, "2011-05-03", "2011-05-03 00:00:00"},
            {3, "2011-05-05", "2011-05-05 12:30:00"}, {4, "2011-05-10", "2011-05-10 08:00:00"},
            {5, "2011-05-11", "2011-05-11 00:00:00"}, {6, null, null},
            {7, "2012-01-01", "2012-01-01 00:00:01"},
        };
        for (const QVariantList &r : rows)
            conn->ExecSql(QStringLiteral("INSERT INTO d VALUES (?, ?, ?)"), r);
    }
    void TearDown() override { ShutdownEngine(); }

    static QList<int> ids(TDataSet &ds)
    {
        QList<int> out;
        for (ds.First(); !ds.Eof(); ds.Next())
            out << ds.FieldByName(QStringLiteral("id"))->AsInteger();
        return out;
    }

    std::unique_ptr<TempDatabase> m_db;
};

} // namespace

TEST_F(DateFilterPushDownTest, DateRangesGoToTheDatabaseAndGiveTheLocalRows)
{
    struct Case {
        const char *filter;
        QList<int> rows;
    };
    // The second case repeats the first range in two other notations: '3.5.2011' is read day first
    // and '5/11/2011' month first. The <> case leaves out row 6, since a null is not unequal to a
    // date.
    const Case cases[] = {
        {"[Doc Date] >= '2011-05-03' and [Doc Date] < '2011-05-11'", {2, 3, 4}},
        {"[Doc Date] >= '3.5.2011' and [Doc Date] < '5/11/2011'", {2, 3, 4}},
        {"[Doc Date] = '2011-05-05'", {3}},
        {"[Doc Date] <> '2011-05-05'", {1, 2, 4, 5, 7}},
        {"[Doc Date] > '2011-05-10' or [Doc Date] is null", {5, 6, 7}},
        {"stamp >= '2011-05-03' and stamp < '2011-05-04'", {2}},
        {"stamp < '2011-05-03'", {1}},
        {"[Doc Date] in ('2011-05-02', '2012-01-01')", {1, 7}},
    };
    for (const Case &c : cases) {
        const QString filter = QString::fromUtf8(c.filter);
        TTable table;
        table.SetDatabaseName(QStringLiteral("DATEDB"));
        table.SetTableName(QStringLiteral("d"));
        table.SetFilter(filter);
        table.SetFiltered(true);
        table.Open();
        EXPECT_TRUE(table.FilterPushedDown()) << c.filter;
        EXPECT_EQ(ids(table), c.rows) << c.filter;
        // A filter run on this side would have needed all seven rows.
        EXPECT_EQ(table.RowsReadFromDriver(), c.rows.size())
            << c.filter << ": the database sent only matching rows";

        TQuery local;
        local.SetDatabaseName(QStringLiteral("DATEDB"));
        local.SetSQLText(QStringLiteral("SELECT * FROM d ORDER BY id"));
        local.SetFilter(filter);
        local.SetFiltered(true);
        local.Open();
        EXPECT_FALSE(local.FilterPushedDown());
        EXPECT_EQ(ids(local), c.rows) << c.filter;
    }
}
