// Bookmarks of engine tables name rows by their identity: they find the same row after a filter
// the engine applies, after a refresh and after writes that read the rows again, also when the
// row is far outside the rows held; while the rows were not read again, going back costs a
// seek and no count. Tables of both SQL drivers and a dBase file.

#include "engine_test_util.h"

#include "platform/db/fields.h"
#include "platform/engine/database.h"
#include "platform/engine/dbtables.h"
#include "platform/engine/session.h"
#include "platform/engine/sql_cursor.h"
#include "platform/engine/table_file.h"

#include <QTemporaryDir>

namespace {

constexpr int kRows = 20000;

int id(TDataSet &t)
{
    return t.FieldByName(QStringLiteral("id"))->AsInteger();
}

/// The common walk: bookmarks taken, a filter pushed and removed, writes far from the marked
/// rows, a refresh; each time the bookmarks go back to their rows.
void CheckBookmarksHold(TTable &t, bool filterAtSource)
{
    t.SetRecNo(10);
    const TBookmark early = t.GetBookmark();
    t.SetRecNo(15000);
    const TBookmark mid = t.GetBookmark();
    EXPECT_EQ(id(t), 15000);
    t.Last();
    const TBookmark late = t.GetBookmark();
    EXPECT_LT(t.HeldCount(), 2000) << "the rows are held in a window";

    // A filter: the marked row is found in the filtered rows, at its place among them.
    t.SetFilter(QStringLiteral("id > 5000"));
    t.SetFiltered(true);
    EXPECT_EQ(t.FilterPushedDown(), filterAtSource);
    EXPECT_FALSE(t.BookmarkValid(early));
    EXPECT_THROW(t.GotoBookmark(early), EDatabaseError);
    ASSERT_TRUE(t.BookmarkValid(mid));
    t.GotoBookmark(mid);
    EXPECT_EQ(id(t), 15000);
    EXPECT_EQ(t.RecNo(), 10000);
    t.SetFiltered(false);
    ASSERT_TRUE(t.BookmarkValid(early));
    t.GotoBookmark(early);
    EXPECT_EQ(id(t), 10);
    EXPECT_EQ(t.GetBookmark(), early) << "a row keeps its bookmark text after a re-read";

    // A post far from the marked rows, then a delete before them: the rows are read again.
    t.GotoBookmark(late);
    t.Edit();
    t.FieldByName(QStringLiteral("name"))->SetAsString(QStringLiteral("changed"));
    t.Post();
    t.SetRecNo(5);
    const TBookmark gone = t.GetBookmark();
    t.Delete();
    EXPECT_FALSE(t.BookmarkValid(gone));
    EXPECT_EQ(t.CompareBookmarks(early, mid), -1);
    EXPECT_EQ(t.CompareBookmarks(late, mid), 1);
    t.GotoBookmark(mid);
    EXPECT_EQ(id(t), 15000);
    EXPECT_EQ(t.RecNo(), 14999);
    t.GotoBookmark(early);
    EXPECT_EQ(id(t), 10);
    t.GotoBookmark(late);
    EXPECT_EQ(t.FieldByName(QStringLiteral("name"))->AsString(), "changed");

    t.Refresh();
    t.GotoBookmark(mid);
    EXPECT_EQ(id(t), 15000);
    EXPECT_THROW(t.GotoBookmark(gone), EDatabaseError);
}

class BookmarkIdentityTest : public ::testing::TestWithParam<DriverCase> {
protected:
    void SetUp() override
    {
        ShutdownEngine();
        StartEngine(QString());
        m_db = std::make_unique<TempDatabase>(GetParam());
        EngineConfig().AddAlias(QStringLiteral("MARKDB"), QString::fromLatin1(GetParam().Name),
                                {QStringLiteral("PATH=") + m_db->Path()});
        auto conn = m_db->Connect();
        conn->ExecSql(
            QStringLiteral("CREATE TABLE w (id %1 NOT NULL PRIMARY KEY, name %2)")
                .arg(QLatin1String(GetParam().IntType), QLatin1String(GetParam().TextType)));
        const bool fb = QLatin1String(GetParam().Name) == QLatin1String("INTRBASE");
        const QString numbers =
            QStringLiteral("WITH RECURSIVE c(x) AS (SELECT 0 %1 UNION ALL SELECT x + 1 FROM c "
                           "WHERE x < 199) SELECT a.x * 100 + b.x + 1 AS n FROM c a CROSS "
                           "JOIN c b WHERE b.x < 100")
                .arg(fb ? QStringLiteral("FROM rdb$database") : QString());
        conn->ExecSql(QStringLiteral("INSERT INTO w (id, name) SELECT n, 'r' || n FROM (%1) nums")
                          .arg(numbers));
    }
    void TearDown() override { ShutdownEngine(); }

    void open(TTable &t)
    {
        t.SetDatabaseName(QStringLiteral("MARKDB"));
        t.SetTableName(QStringLiteral("w"));
        t.SetPacketRecords(100);
        t.SetMaxBlocks(4);
        t.Open();
    }

    std::unique_ptr<TempDatabase> m_db;
};

TEST_P(BookmarkIdentityTest, BookmarksHoldAcrossFiltersRefreshesAndWrites)
{
    TTable t;
    open(t);
    CheckBookmarksHold(t, true);
}

TEST_P(BookmarkIdentityTest, GoingBackWithoutAReReadSeeksWithoutCounting)
{
    TTable t;
    open(t);
    t.SetRecNo(12000);
    const TBookmark mark = t.GetBookmark();
    t.First();
    auto *cursor = dynamic_cast<TSqlCursor *>(t.Cursor());
    ASSERT_NE(cursor, nullptr);
    const int before = cursor->ReadStatements();
    t.GotoBookmark(mark);
    EXPECT_EQ(id(t), 12000);
    EXPECT_EQ(t.RecNo(), 12000);
    const int ran = cursor->ReadStatements() - before;
    EXPECT_LE(ran, 2);
    const QStringList recent = cursor->RecentReadSql();
    for (const QString &sql : recent.mid(recent.size() - ran))
        EXPECT_FALSE(sql.contains(QLatin1String("COUNT"))) << sql.toStdString();
}

TEST_P(BookmarkIdentityTest, ABookmarkOfAnotherOrderFindsItsRowInTheNewOrder)
{
    TTable t;
    open(t);
    t.SetRecNo(300);
    const TBookmark mark = t.GetBookmark();
    // The names order the rows as text ("r1", "r10", "r100", ...), an order the engine cannot
    // place a row in without an index that makes it unique: the row is looked for.
    t.SetIndexFieldNames(QStringLiteral("name"));
    t.First();
    EXPECT_EQ(id(t), 1);
    t.Next();
    EXPECT_EQ(id(t), 10);
    ASSERT_TRUE(t.BookmarkValid(mark));
    t.GotoBookmark(mark);
    EXPECT_EQ(id(t), 300);
    EXPECT_EQ(t.FieldByName(QStringLiteral("name"))->AsString(), "r300");
}

// A re-read that finds the database as it was keeps what the engine counted (where the database
// reports changes), so going back to a row far away asks no count of every row; a re-read
// after a write of another connection, or of another data set on the same connection, counts
// again and finds the row at its new place.
TEST_P(BookmarkIdentityTest, AReReadCountsTheRowsAgainOnlyAfterTheyChanged)
{
    const bool keepsCounts = QLatin1String(GetParam().Name) == QLatin1String("SQLITE");
    TTable t;
    open(t);
    auto *cursor = dynamic_cast<TSqlCursor *>(t.Cursor());
    ASSERT_NE(cursor, nullptr);
    int before = 0;
    // True when a statement since `before` counted every row of the table.
    const auto countedAll = [&] {
        const int ran = cursor->ReadStatements() - before;
        const QStringList recent = cursor->RecentReadSql();
        EXPECT_LE(ran, recent.size()) << "statements went unseen";
        for (const QString &sql : recent.mid(std::max<qsizetype>(0, recent.size() - ran)))
            if (sql.contains(QLatin1String("COUNT(")) && !sql.contains(QLatin1String("WHERE")))
                return true;
        return false;
    };
    // Whether the statements of a re-read and the way back counted every row, looked at step
    // by step.
    bool counted = false;
    const auto look = [&] {
        counted = countedAll() || counted;
        before = cursor->ReadStatements();
    };
    const auto startLooking = [&] {
        counted = false;
        before = cursor->ReadStatements();
    };
    const auto reRead = [&] {
        startLooking();
        t.Refresh();
        look();
    };
    const auto goBack = [&](const TBookmark &mark, int recNo) {
        t.First();
        look();
        ASSERT_TRUE(t.BookmarkValid(mark));
        t.GotoBookmark(mark);
        look();
        EXPECT_EQ(id(t), 19500);
        EXPECT_EQ(t.RecNo(), recNo);
        // The rows after it: 19501..20000 and the one added at the end, once it is added.
        EXPECT_EQ(t.RecordCount() - recNo, recNo == 19500 ? 500 : 501);
        look();
    };
    t.SetRecNo(19500);
    const TBookmark mark = t.GetBookmark();
    EXPECT_EQ(t.RecordCount(), kRows);

    reRead();
    goBack(mark, 19500);
    EXPECT_NE(counted, keepsCounts);

    // A filter applied and taken off again.
    t.SetFilter(QStringLiteral("id > 5000"));
    t.SetFiltered(true);
    ASSERT_TRUE(t.FilterPushedDown());
    EXPECT_EQ(t.RecordCount(), kRows - 5000);
    startLooking();
    t.SetFiltered(false);
    look();
    goBack(mark, 19500);
    EXPECT_NE(counted, keepsCounts);
    EXPECT_EQ(t.RecordCount(), kRows);

    // Another connection deletes a row before the marked one and adds one after it.
    {
        auto other = m_db->Connect();
        other->ExecSql(QStringLiteral("DELETE FROM w WHERE id = 3"));
        other->ExecSql(QStringLiteral("INSERT INTO w (id, name) VALUES (30000, 'late')"));
    }
    reRead();
    goBack(mark, 19499);
    EXPECT_TRUE(counted);
    EXPECT_EQ(t.RecordCount(), kRows);

    // Another data set on the table's own connection deletes a row before it, in a transaction
    // that is then undone, and again for good.
    TQuery q;
    q.SetDatabaseName(QStringLiteral("MARKDB"));
    q.SetSQLText(QStringLiteral("DELETE FROM w WHERE id = 4"));
    ASSERT_NE(t.Database(), nullptr);
    t.Database()->StartTransaction();
    q.ExecSQL();
    ASSERT_EQ(q.RowsAffected(), 1);
    reRead();
    goBack(mark, 19498);
    EXPECT_TRUE(counted);
    t.Database()->Rollback();
    reRead();
    goBack(mark, 19499);
    EXPECT_TRUE(counted);
    q.ExecSQL();
    reRead();
    goBack(mark, 19498);
    EXPECT_TRUE(counted);
    EXPECT_EQ(t.RecordCount(), kRows - 1);

    // A post of the table's own, far from the row: the row is placed anew.
    t.SetRecNo(2);
    t.Delete();
    goBack(mark, 19497);
    EXPECT_EQ(t.RecordCount(), kRows - 2);
    reRead();
    goBack(mark, 19497);
    EXPECT_NE(counted, keepsCounts);
}

// True when one of the statements the cursor ran since `before` counted rows.
bool CountedSince(const TSqlCursor &cursor, int before)
{
    const int ran = cursor.ReadStatements() - before;
    const QStringList recent = cursor.RecentReadSql();
    for (const QString &sql : recent.mid(std::max<qsizetype>(0, recent.size() - ran)))
        if (sql.contains(QLatin1String("COUNT("))) return true;
    return false;
}

// After another connection wrote rows before the marked one, going back to it opens the rows
// at the row's key without counting; the record number, the count and moves in both directions
// are still exact when asked for.
TEST_P(BookmarkIdentityTest, AFarRowIsOpenedByItsKeyAndPlacedOnlyWhenAsked)
{
    TTable t;
    open(t);
    t.SetRecNo(15000);
    const TBookmark mark = t.GetBookmark();
    t.SetRecNo(12000);
    const TBookmark earlier = t.GetBookmark();
    t.First();
    {
        auto other = m_db->Connect();
        other->ExecSql(QStringLiteral("DELETE FROM w WHERE id = 3"));
        other->ExecSql(QStringLiteral("INSERT INTO w (id, name) VALUES (-1, 'a')"));
        other->ExecSql(QStringLiteral("INSERT INTO w (id, name) VALUES (-2, 'b')"));
    }
    // The ids now run -2, -1, 1, 2, 4, 5, ...: id k (k >= 4) stands at record number k + 1.
    t.Refresh();
    auto *cursor = dynamic_cast<TSqlCursor *>(t.Cursor());
    ASSERT_NE(cursor, nullptr);
    int before = cursor->ReadStatements();
    t.GotoBookmark(mark);
    EXPECT_EQ(id(t), 15000);
    EXPECT_FALSE(CountedSince(*cursor, before)) << "the row was placed by counting";
    for (int i = 0; i < 150; ++i) t.Next(); // beyond the first block, still unplaced
    EXPECT_EQ(id(t), 15150);
    EXPECT_FALSE(CountedSince(*cursor, before));
    EXPECT_EQ(t.RecNo(), 15151);
    EXPECT_EQ(t.RecordCount(), kRows + 1);
    EXPECT_EQ(t.CompareBookmarks(earlier, mark), -1);

    // Back before the rows held, far and near, from a row opened by its key.
    t.Refresh();
    t.First();
    t.GotoBookmark(mark);
    EXPECT_EQ(t.MoveBy(-10000), -10000);
    EXPECT_EQ(id(t), 5000);
    EXPECT_EQ(t.RecNo(), 5001);
    t.First();
    t.GotoBookmark(mark);
    t.Prior();
    EXPECT_EQ(id(t), 14999);
    EXPECT_EQ(t.RecNo(), 15000);
    t.First();
    EXPECT_EQ(id(t), -2);
    EXPECT_EQ(t.RecNo(), 1);

    // A held row compared with one opened by its key, and a seek far ahead.
    t.First();
    const TBookmark first = t.GetBookmark();
    t.GotoBookmark(mark);
    EXPECT_EQ(t.CompareBookmarks(mark, first), 1);
    t.GotoBookmark(mark);
    t.SetRecNo(19001);
    EXPECT_EQ(id(t), 19000);
    t.GotoBookmark(mark);
    t.Last();
    EXPECT_EQ(id(t), kRows);
    EXPECT_EQ(t.RecNo(), kRows + 1);

    // An edit of a row opened by its key posts and stays at its place.
    t.GotoBookmark(mark);
    t.Edit();
    t.FieldByName(QStringLiteral("name"))->SetAsString(QStringLiteral("edited"));
    t.Post();
    EXPECT_EQ(id(t), 15000);
    EXPECT_EQ(t.RecNo(), 15001);
    t.Next();
    EXPECT_EQ(id(t), 15001);
}

// A new order by a unique column keeps the current row without counting the rows before it in
// the new order; its record number and the count are exact when asked for.
TEST_P(BookmarkIdentityTest, ANewOrderKeepsTheRowAndCountsItsPlaceOnlyWhenAsked)
{
    {
        auto conn = m_db->Connect();
        conn->ExecSql(QStringLiteral("CREATE TABLE s (id %1 NOT NULL PRIMARY KEY, k %1 NOT NULL)")
                          .arg(QLatin1String(GetParam().IntType)));
        conn->ExecSql(QStringLiteral("INSERT INTO s (id, k) SELECT id, 20001 - id FROM w"));
        conn->ExecSql(QStringLiteral("CREATE UNIQUE INDEX s_k ON s (k)"));
    }
    TTable t;
    t.SetDatabaseName(QStringLiteral("MARKDB"));
    t.SetTableName(QStringLiteral("s"));
    t.SetPacketRecords(100);
    t.SetMaxBlocks(4);
    t.Open();
    t.SetRecNo(15000);
    auto *cursor = dynamic_cast<TSqlCursor *>(t.Cursor());
    ASSERT_NE(cursor, nullptr);
    const int before = cursor->ReadStatements();
    t.SetIndexFieldNames(QStringLiteral("k"));
    EXPECT_EQ(id(t), 15000);
    EXPECT_FALSE(CountedSince(*cursor, before)) << "the row was placed by counting";
    t.Next();
    EXPECT_EQ(id(t), 14999);
    EXPECT_EQ(t.RecNo(), 5002);
    EXPECT_EQ(t.RecordCount(), kRows);
    t.Prior();
    t.Prior();
    EXPECT_EQ(id(t), 15001);
    EXPECT_EQ(t.RecNo(), 5000);

    // Another connection adds rows that sort before the row; the rows are read again in key
    // order and the order is set again: the row is kept and placed where it stands now.
    const TBookmark mark = t.GetBookmark();
    {
        auto other = m_db->Connect();
        other->ExecSql(QStringLiteral("INSERT INTO s (id, k) VALUES (30000, -5)"));
        other->ExecSql(QStringLiteral("INSERT INTO s (id, k) VALUES (30001, -6)"));
    }
    t.SetIndexFieldNames(QString());
    EXPECT_EQ(id(t), 15001);
    t.Refresh();
    t.GotoBookmark(mark);
    EXPECT_EQ(id(t), 15001);
    t.SetIndexFieldNames(QStringLiteral("k"));
    EXPECT_EQ(id(t), 15001);
    EXPECT_EQ(t.RecNo(), 5002);
    EXPECT_EQ(t.RecordCount(), kRows + 2);
    t.First();
    EXPECT_EQ(id(t), 30001);
    t.Last();
    EXPECT_EQ(id(t), 1);
    EXPECT_EQ(t.RecNo(), kRows + 2);
}

INSTANTIATE_TEST_SUITE_P(Drivers, BookmarkIdentityTest,
                         ::testing::Values(kSqliteCase, kFirebirdCase),
                         [](const auto &info) { return std::string(info.param.Name); });

// The same walk in a SQLite table of a million rows, with a small window.
TEST(MillionRowBookmarkTest, BookmarksHoldInASqliteTableOfAMillionRows)
{
    ShutdownEngine();
    StartEngine(QString());
    TempDatabase db(kSqliteCase);
    db.AddAlias(QStringLiteral("MILLION"));
    auto conn = db.Connect();
    conn->ExecSql(QStringLiteral("CREATE TABLE w (id INTEGER NOT NULL PRIMARY KEY, name "
                                 "VARCHAR(40))"));
    conn->ExecSql(QStringLiteral("INSERT INTO w WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL "
                                 "SELECT x + 1 FROM c WHERE x < 1000000) SELECT x, 'r' || x "
                                 "FROM c"));
    conn.reset();
    {
        TTable t;
        t.SetDatabaseName(QStringLiteral("MILLION"));
        t.SetTableName(QStringLiteral("w"));
        t.SetPacketRecords(100);
        t.SetMaxBlocks(4);
        t.Open();
        CheckBookmarksHold(t, true);
        EXPECT_EQ(t.RecordCount(), 999999);
    }
    ShutdownEngine();
}

class DBaseBookmarkTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ShutdownEngine();
        StartEngine(QString());
        TFieldDefs defs;
        defs.Add(QStringLiteral("ID"), ftInteger);
        defs.Add(QStringLiteral("NAME"), ftString, 20);
        auto file = CreateTableFile(m_dir.filePath(QStringLiteral("w.dbf")), defs, {});
        for (int i = 1; i <= kRows; ++i) {
            TRowValues r{i, QStringLiteral("r%1").arg(i)};
            file->AppendRecord(r);
        }
    }
    void TearDown() override { ShutdownEngine(); }
    QTemporaryDir m_dir;
};

TEST_F(DBaseBookmarkTest, BookmarksNameRecordsAcrossFiltersRefreshesAndWrites)
{
    TTable t;
    t.SetDatabaseName(m_dir.path());
    t.SetTableName(QStringLiteral("w.dbf"));
    t.SetPacketRecords(100);
    t.SetMaxBlocks(4);
    t.Open();
    CheckBookmarksHold(t, false);
}

} // namespace
