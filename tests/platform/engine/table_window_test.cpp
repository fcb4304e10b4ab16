// Tables of both drivers walked end to end through a bounded window of rows, written while
// walking, and counted by the engine.

#include "engine_test_util.h"

#include "platform/db/fields.h"
#include "platform/engine/dbtables.h"
#include "platform/engine/session.h"
#include "platform/engine/sql_cursor.h"

#include <QRegularExpression>

namespace {

constexpr int kRows = 20000;

class TableWindowTest : public ::testing::TestWithParam<DriverCase> {
protected:
    void SetUp() override
    {
        ShutdownEngine();
        StartEngine(QString());
        m_db = std::make_unique<TempDatabase>(GetParam());
        EngineConfig().AddAlias(QStringLiteral("WINDOWDB"), QString::fromLatin1(GetParam().Name),
                                {QStringLiteral("PATH=") + m_db->Path()});
        auto conn = m_db->Connect();
        conn->ExecSql(
            QStringLiteral("CREATE TABLE w (id %1 NOT NULL PRIMARY KEY, name %2, g %1 NOT NULL)")
                .arg(QLatin1String(GetParam().IntType), QLatin1String(GetParam().TextType)));
        // Numbers 1..kRows: two hundred crossed with one hundred keeps the recursion shallow.
        const QString numbers =
            isFirebird()
                ? QStringLiteral("WITH RECURSIVE c(x) AS (SELECT 0 FROM rdb$database UNION ALL "
                                 "SELECT x + 1 FROM c "
                                 "WHERE x < 199) SELECT a.x * 100 + b.x + 1 AS n FROM c a CROSS "
                                 "JOIN c b WHERE b.x < 100")
                : QStringLiteral("WITH RECURSIVE c(x) AS (SELECT 0 UNION ALL SELECT x + 1 FROM c "
                                 "WHERE x < 199) SELECT a.x * 100 + b.x + 1 AS n FROM c a CROSS "
                                 "JOIN c b WHERE b.x < 100");
        conn->ExecSql(
            QStringLiteral(
                "INSERT INTO w (id, name, g) SELECT n, 'r' || n, MOD(n, 7) FROM (%1) nums")
                .arg(numbers));
    }
    void TearDown() override { ShutdownEngine(); }

    bool isFirebird() const { return QLatin1String(GetParam().Name) == QLatin1String("INTRBASE"); }

    void open(TTable &t)
    {
        t.SetDatabaseName(QStringLiteral("WINDOWDB"));
        t.SetTableName(QStringLiteral("w"));
        t.SetPacketRecords(100);
        t.SetMaxBlocks(4);
        t.Open();
    }

    static int id(TDataSet &t) { return t.FieldByName(QStringLiteral("id"))->AsInteger(); }

    std::unique_ptr<TempDatabase> m_db;
};

TEST_P(TableWindowTest, WalkingToTheEndAndBackKeepsFewRows)
{
    TTable t;
    open(t);
    qint64 mostHeld = 0;
    int expected = 1;
    for (t.First(); !t.Eof(); t.Next()) {
        ASSERT_EQ(id(t), expected);
        mostHeld = std::max(mostHeld, t.HeldCount());
        ++expected;
    }
    EXPECT_EQ(expected, kRows + 1);
    EXPECT_EQ(t.RecNo(), kRows);
    EXPECT_LE(mostHeld, 400);
    auto *cursor = dynamic_cast<TSqlCursor *>(t.Cursor());
    ASSERT_NE(cursor, nullptr);
    EXPECT_EQ(cursor->ReadStatements(), 1) << "one statement reads every row; nothing is counted";
    const int before = cursor->ReadStatements();
    for (int back = 0; back < 1000; ++back) t.Prior();
    EXPECT_EQ(id(t), kRows - 1000);
    EXPECT_EQ(t.RecNo(), kRows - 1000);
    EXPECT_LE(t.HeldCount(), 400);
    // Going back starts from the keys of rows read before: no statement skips far.
    EXPECT_GT(cursor->ReadStatements(), before);
    static const QRegularExpression offset(QStringLiteral("OFFSET (\\d+)"));
    for (const QString &sql : cursor->RecentReadSql()) {
        for (auto it = offset.globalMatch(sql); it.hasNext();)
            EXPECT_LT(it.next().captured(1).toInt(), 200) << sql.toStdString();
    }
    EXPECT_EQ(t.RecordCount(), kRows);
}

// A bookmark taken, the rows read again, and the bookmark's row found at its place: near the
// start, in the middle and near the end (counted from the nearer end), also under a filter and
// over a key of two columns.
TEST_P(TableWindowTest, ABookmarkAfterARefreshFindsItsRowAndPlaceAnywhere)
{
    m_db->Connect()->ExecSql(
        QStringLiteral(
            "CREATE TABLE w2 (a %1 NOT NULL, b %1 NOT NULL, name %2, PRIMARY KEY (a, b))")
            .arg(QLatin1String(GetParam().IntType), QLatin1String(GetParam().TextType)));
    m_db->Connect()->ExecSql(
        QStringLiteral("INSERT INTO w2 (a, b, name) SELECT g, id, name FROM w"));
    struct {
        const char *table;
        const char *filter;
    } cases[] = {{"w", ""}, {"w", "g = 3"}, {"w2", ""}};
    for (const auto &c : cases) {
        // The rows in key order, as "a.b" for the table of two key columns.
        QList<QString> rows;
        for (int a = 0; a < 7; ++a)
            for (int i = 1; i <= kRows; ++i) {
                const bool two = QLatin1String(c.table) == QLatin1String("w2");
                if (two ? i % 7 != a : a > 0) continue;
                if (*c.filter && i % 7 != 3) continue;
                rows << (two ? QStringLiteral("%1.%2").arg(a).arg(i) : QString::number(i));
            }
        TTable t;
        t.SetDatabaseName(QStringLiteral("WINDOWDB"));
        t.SetTableName(QString::fromLatin1(c.table));
        t.SetPacketRecords(100);
        t.SetMaxBlocks(4);
        if (*c.filter) {
            t.SetFilter(QString::fromLatin1(c.filter));
            t.SetFiltered(true);
        }
        t.Open();
        const auto rowText = [&] {
            return QLatin1String(c.table) == QLatin1String("w2")
                       ? QStringLiteral("%1.%2")
                             .arg(t.FieldByName(QStringLiteral("a"))->AsInteger())
                             .arg(t.FieldByName(QStringLiteral("b"))->AsInteger())
                       : QString::number(id(t));
        };
        const int count = int(rows.size());
        for (const int place : {5, count / 2, count - 5}) {
            const std::string where =
                std::string(c.table) + " " + c.filter + " place " + std::to_string(place);
            t.SetRecNo(place);
            ASSERT_EQ(rowText(), rows[place - 1]) << where;
            const TBookmark mark = t.GetBookmark();
            t.First();
            t.Refresh();
            t.GotoBookmark(mark);
            EXPECT_EQ(rowText(), rows[place - 1]) << where;
            EXPECT_EQ(t.RecNo(), place) << where;
        }
    }
}

// A row far from both ends, found again after other writers changed the table, in the key's
// order and in an order set on the key: keys that are consecutive integers from any start place
// it by its key, a gap makes it counted again.
TEST_P(TableWindowTest, ARowFarFromBothEndsKeepsItsPlaceWhateverGapsTheKeysHave)
{
    const int place = kRows / 2;
    struct {
        const char *order;
        const char *change; // run by another writer before the rows are read again
        int moved;          // how far the row's place moves
    } cases[] = {{"", "", 0},
                 {"id", "", 0},
                 {"", "DELETE FROM w WHERE id <= 3", -3}, // consecutive from 4
                 {"id", "DELETE FROM w WHERE id <= 3", -3},
                 {"", "DELETE FROM w WHERE id = 100", -1},        // a gap before the row
                 {"id", "DELETE FROM w WHERE id = 15000", 0},     // a gap after it
                 {"id", "UPDATE w SET id = -7 WHERE id = 9", 0}}; // a gap, a lower first key
    for (const auto &c : cases) {
        if (&c != &cases[0]) {
            TearDown(); // a fresh table for each case
            SetUp();
        }
        const std::string where = std::string(c.order) + " / " + c.change;
        TTable t;
        t.SetIndexFieldNames(QString::fromLatin1(c.order));
        open(t);
        t.SetRecNo(place);
        ASSERT_EQ(id(t), place) << where;
        const TBookmark mark = t.GetBookmark();
        t.First();
        if (*c.change) m_db->Connect()->ExecSql(QString::fromLatin1(c.change));
        t.Refresh();
        t.GotoBookmark(mark);
        EXPECT_EQ(id(t), place) << where;
        EXPECT_EQ(t.RecNo(), place + c.moved) << where;
        t.Next();
        EXPECT_EQ(id(t), place + 1) << where;
    }
}

TEST_P(TableWindowTest, WritesWhileWalkingNeitherSkipNorRepeatRows)
{
    TTable t;
    open(t);
    // A row of the first block is deleted, one is added at the end and one is changed, while
    // the table's result set is still being read.
    t.SetRecNo(5);
    t.Delete();
    t.SetRecNo(3);
    t.Edit();
    t.FieldByName(QStringLiteral("name"))->SetAsString(QStringLiteral("changed"));
    t.Post();
    t.Insert();
    t.FieldByName(QStringLiteral("id"))->SetAsInteger(kRows + 1);
    t.FieldByName(QStringLiteral("name"))->SetAsString(QStringLiteral("new"));
    t.FieldByName(QStringLiteral("g"))->SetAsInteger(0);
    t.Post();
    QList<int> seen;
    for (t.First(); !t.Eof(); t.Next()) seen << id(t);
    ASSERT_EQ(seen.size(), kRows);
    for (int i = 1; i < seen.size(); ++i) ASSERT_LT(seen[i - 1], seen[i]) << "at " << i;
    EXPECT_EQ(seen.first(), 1);
    EXPECT_FALSE(seen.contains(5));
    EXPECT_EQ(seen.last(), kRows + 1);
    ASSERT_TRUE(t.Locate(QStringLiteral("id"), 3));
    EXPECT_EQ(t.FieldByName(QStringLiteral("name"))->AsString(), QStringLiteral("changed"));
}

TEST_P(TableWindowTest, KeysAndRangesReachRowsBehindTheWindow)
{
    TTable t;
    t.SetIndexFieldNames(QStringLiteral("id")); // ordered by the database
    open(t);
    t.Last();
    ASSERT_EQ(id(t), kRows);
    EXPECT_TRUE(t.FindKey({5}));
    EXPECT_EQ(id(t), 5);
    t.SetRecNo(kRows - 10);
    EXPECT_FALSE(t.FindKey({kRows + 7}));
    EXPECT_EQ(id(t), kRows - 10) << "the position is kept";
    const qint64 fetchedBefore = t.FetchedCount();
    t.SetRange({3}, {6});
    EXPECT_EQ(id(t), 3);
    QList<int> seen;
    for (t.First(); !t.Eof(); t.Next()) seen << id(t);
    EXPECT_EQ(seen, (QList<int>{3, 4, 5, 6}));
    EXPECT_LE(t.FetchedCount() - fetchedBefore, 4) << "the range is read at the engine";
    t.CancelRange();
    EXPECT_EQ(t.RecordCount(), kRows);
}

TEST_P(TableWindowTest, AnOrderOfARepeatedColumnSeeksAndKeepsItsRowFarBehindTheWindow)
{
    // Ordered by g (seven values) and then id: the rows' places, computed here.
    QList<int> order;
    for (int g = 0; g < 7; ++g)
        for (int i = 1; i <= kRows; ++i)
            if (i % 7 == g) order << i;
    TTable t;
    t.SetIndexFieldNames(QStringLiteral("g;id"));
    open(t);
    t.SetRecNo(kRows / 2);
    ASSERT_EQ(id(t), order[kRows / 2 - 1]);
    for (int back = 1; back <= 250; ++back) {
        t.Prior();
        ASSERT_EQ(id(t), order[kRows / 2 - 1 - back]) << "back " << back;
    }
    t.SetRecNo(kRows - 3);
    ASSERT_EQ(id(t), order[kRows - 4]);
    // The current row keeps its place through a change of order, both ways.
    const int kept = id(t);
    t.SetIndexFieldNames(QStringLiteral("id"));
    EXPECT_EQ(id(t), kept);
    EXPECT_EQ(t.RecNo(), kept);
    t.SetRecNo(12345);
    t.SetIndexFieldNames(QStringLiteral("g;id"));
    EXPECT_EQ(id(t), 12345);
    EXPECT_EQ(t.RecNo(), order.indexOf(12345) + 1);
}

TEST_P(TableWindowTest, RecordCountAsksTheEngine)
{
    TTable t;
    open(t);
    EXPECT_EQ(t.RecordCount(), kRows);
    EXPECT_EQ(t.FetchedCount(), 100);
    t.Delete();
    EXPECT_EQ(t.RecordCount(), kRows - 1) << "counted again after a write";

    TQuery q;
    q.SetDatabaseName(QStringLiteral("WINDOWDB"));
    q.SetSQLText(QStringLiteral("SELECT id FROM w WHERE id > :least"));
    q.ParamByName(QStringLiteral("least")).SetAsInteger(kRows - 500);
    q.Open();
    EXPECT_EQ(q.RecordCount(), 500);
    EXPECT_EQ(q.FetchedCount(), 100);
}

INSTANTIATE_TEST_SUITE_P(Drivers, TableWindowTest, ::testing::Values(kSqliteCase, kFirebirdCase),
                         [](const auto &info) { return std::string(info.param.Name); });

} // namespace
