// The walkers: masks, list walks with chunks and limits, file walks over a real folder tree and
// row walks over a real SQLite table.

#include "lumivane/foundation/iterators.h"

#include "platform/db/fields.h"
#include "platform/engine/dbtables.h"
#include "platform/engine/session.h"
#include "platform/engine/sql_driver.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

// ---- masks -----------------------------------------------------------------------------------

struct TMaskCase {
    // Plain Latin-1 literals, converted only in the test body, so that a failing case can print
    // them directly.
    const char *Text;
    const char *Mask;
    bool Matches;
};

class WildcardMatchTest : public ::testing::TestWithParam<TMaskCase> {};

TEST_P(WildcardMatchTest, MatchesAsAUserExpects)
{
    const TMaskCase &c = GetParam();
    EXPECT_EQ(WildcardMatch(QString::fromLatin1(c.Text), QString::fromLatin1(c.Mask)), c.Matches)
        << c.Text << " against " << c.Mask;
}

// The hard cases are those where `*` must give up its first match. For "ABCABD" against "*AB?",
// stopping at the first "AB" would leave "CABD" for a single `?`; the star has to take "ABC" so
// that "AB" and "D" fit. `?` stands for exactly one character, hence "AB" fails "A?B". A trailing
// line break in the text is ignored.
INSTANTIATE_TEST_SUITE_P(
    Cases, WildcardMatchTest,
    ::testing::Values(TMaskCase{"A.ZQM", "*.ZQM", true}, TMaskCase{"A.ZQM.BAK", "*.ZQM", false},
                      TMaskCase{"X.A.A", "*.A",
                                true}, // the suffix after a later occurrence of ".A"
                      TMaskCase{"X.A.B", "*.A", false}, TMaskCase{"AB", "A?B", false},
                      TMaskCase{"AXB", "A?B", true}, TMaskCase{"AB", "*?", true},
                      TMaskCase{"A", "*?", true}, TMaskCase{"", "*?", false},
                      TMaskCase{"", "*", true}, TMaskCase{"", "", true}, TMaskCase{"A", "", false},
                      TMaskCase{"AAB", "A?B", true}, TMaskCase{"AA", "A?", true},
                      TMaskCase{"AAA", "A*A", true}, TMaskCase{"ABCABD", "*AB?", true},
                      TMaskCase{"ABCABD", "A*C*D", true}, TMaskCase{"ABCABD", "A*C*E", false},
                      TMaskCase{"REPORT.ZQM\r\n", "*.ZQM", true}, TMaskCase{"ZQM", "*.ZQM", false},
                      TMaskCase{"A.ZQM", "A.ZQM", true}, TMaskCase{"A.ZQM", "B.ZQM", false}));

// ---- list walks ------------------------------------------------------------------------------

std::unique_ptr<TStringList> lettersList(int count)
{
    auto list = std::make_unique<TStringList>();
    // Counts up to 26 give the letters A to Z; the tests use at most 10.
    for (int i = 0; i < count; ++i) list->Add(QString(QChar('A' + i)));
    return list;
}

TEST(ListIteratorTest, VisitsEveryItemInOrder)
{
    const auto source = lettersList(5);
    QStringList seen;
    // The callback needs the walker, which does not exist yet while its own constructor takes the
    // callback. The pointer is therefore captured by reference and set before Run.
    TListIterator *it = nullptr;
    // Processed() is already raised for the current item, so its index in the list is one less.
    TListIterator walker(source.get(), [&] { seen << it->Items().Strings(it->Processed() - 1); });
    it = &walker;
    int finished = 0;
    walker.OnFinish = [&](TIterator *sender) {
        EXPECT_EQ(sender, &walker);
        ++finished;
    };
    walker.Run();
    EXPECT_EQ(seen, (QStringList{"A", "B", "C", "D", "E"}));
    EXPECT_EQ(walker.Processed(), 5);
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(walker.GetCount(), 5);
    EXPECT_EQ(walker.ProgressTotal(), 5);
}

TEST(ListIteratorTest, ChunksOpenBeforeTheirFirstItem)
{
    // Seven items in chunks of three: chunks open before items 4 and 7, the finish counts the
    // last one: 1 + 2 = 3 chunks begun.
    const auto source = lettersList(7);
    QStringList events;
    TListIterator *it = nullptr;
    TListIterator walker(source.get(), [&] { events << QString::number(it->Processed()); });
    it = &walker;
    walker.SetChunkSize(3);
    walker.OnChunk = [&](TIterator *sender) {
        // The position is 4 or 7 here, not 3 or 6: the counter moves on first, then the chunk
        // opens, then the item's callback runs.
        events << QStringLiteral("chunk@%1").arg(sender->Processed());
    };
    walker.Run();
    EXPECT_EQ(events, (QStringList{"1", "2", "3", "chunk@4", "4", "5", "6", "chunk@7", "7"}));
    EXPECT_EQ(walker.Chunks(), 3);
    // Item 7 is the first of the third chunk, so the position within the chunk is 1.
    EXPECT_EQ(walker.ChunkPos(), 1);
}

TEST(ListIteratorTest, LimitAndStopEndTheWalkAndARunStartsAfresh)
{
    const auto source = lettersList(10);
    int calls = 0;
    TListIterator walker(source.get(), [&] { ++calls; });
    walker.SetMaxCount(4);
    walker.Run();
    EXPECT_EQ(calls, 4);
    EXPECT_EQ(walker.Processed(), 4);

    TListIterator *it = nullptr;
    calls = 0;
    TListIterator stopping(source.get(), [&] {
        // True only once, as `calls` is not reset between the two runs: the first adds 3, the
        // second adds all 10, which makes 13.
        if (++calls == 3) it->SetStopped(true);
    });
    it = &stopping;
    stopping.Run();
    EXPECT_EQ(calls, 3) << "a stop ends the walk after the current item";
    stopping.Run();
    EXPECT_EQ(calls, 13) << "Run clears the stop request: the second run walks all ten";
}

TEST(ListIteratorTest, AFailureStillFinishesAndPassesOn)
{
    const auto source = lettersList(3);
    int finished = 0;
    TListIterator walker(source.get(), [] { throw std::runtime_error("item failed"); });
    // The first item throws, so the chunk of two is never filled, and still counts as one.
    walker.SetChunkSize(2);
    walker.OnFinish = [&](TIterator *) { ++finished; };
    // OnFinish runs before the exception reaches the caller, so cleanup placed there also happens
    // on failure.
    EXPECT_THROW(walker.Run(), std::runtime_error);
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(walker.Chunks(), 1) << "the finish counts the chunk that was open";
}

TEST(ListIteratorTest, AnEmptyListVisitsNothing)
{
    int calls = 0;
    int finished = 0;
    // A null list is treated as an empty one; OnFinish is still called once.
    TListIterator walker(nullptr, [&] { ++calls; });
    walker.OnFinish = [&](TIterator *) { ++finished; };
    walker.Run();
    EXPECT_FALSE(walker.HasItems());
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(finished, 1);
}

// ---- file walks ------------------------------------------------------------------------------

class FileIteratorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        // Each name covers one rule: upper-case extension, wrong extension, nesting, a backup
        // suffix after the extension, a folder to be masked out and a hidden folder.
        for (const char *name : {"a.zqm", "b.ZQM", "notes.txt", "sub/c.zqm", "sub/deeper/d.zqm",
                                 "sub/e.zqm.bak", "skip/f.zqm", ".hidden/g.zqm"})
            Write(QString::fromLatin1(name));
    }
    void Write(const QString &relative)
    {
        const QString path = m_dir.filePath(relative);
        // Opening a file for writing does not create its folder, so the parents are made first.
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("x");
    }
    QString Root() const { return m_dir.path(); }
    QStringList Relative(const QStringList &files) const
    {
        QStringList out;
        // Makes the results independent of the temporary folder's random name.
        for (const QString &f : files) out << QDir(Root()).relativeFilePath(f);
        return out;
    }

    QTemporaryDir m_dir;
};

TEST_F(FileIteratorTest, FindsMatchingFilesDepthFirstAndCountsThemFirst)
{
    QStringList visited;
    QStringList events;
    TFileIterator *it = nullptr;
    // The arguments are the roots, the item callback, the counted callback, the file mask, the
    // folder mask and whether to enter subfolders.
    TFileIterator walker(
        Root(),
        [&] {
            visited << it->CurrentFile();
            EXPECT_TRUE(it->IsFile());
        },
        [&] { events << QStringLiteral("counted %1").arg(it->GetCount()); },
        QStringLiteral("*.zqm"), QStringLiteral("*"), true);
    it = &walker;
    walker.Run();
    EXPECT_EQ(Relative(visited), (QStringList{"a.zqm", "b.ZQM", ".hidden/g.zqm", "skip/f.zqm",
                                              "sub/c.zqm", "sub/deeper/d.zqm"}))
        << "a folder's files before its subfolders, names in order, any case, hidden ones too";
    EXPECT_EQ(events, (QStringList{"counted 6"}));
    EXPECT_EQ(walker.Processed(), 0) << "the file walk does not count Processed";
    EXPECT_EQ(walker.FolderList().Count(), 0);
}

TEST_F(FileIteratorTest, FolderMaskSubfoldersAndFileRoots)
{
    QStringList visited;
    TFileIterator *it = nullptr;
    // Shared by the four walkers below, so `it` must point to the right one before each Run.
    auto onItem = [&] { visited << it->CurrentFile(); };

    TFileIterator flat(Root(), onItem, {}, QStringLiteral("*.zqm"), QStringLiteral("*"), false);
    it = &flat;
    flat.Run();
    EXPECT_EQ(Relative(visited), (QStringList{"a.zqm", "b.ZQM"}));

    visited.clear();
    // "s?b" fits "sub" but not "skip" or ".hidden". "deeper" does not fit either, so
    // sub/deeper/d.zqm is not reached although its parent is entered. The root itself is not held
    // to the mask.
    TFileIterator masked(Root(), onItem, {}, QStringLiteral("*.zqm"), QStringLiteral("s?b"), true);
    it = &masked;
    masked.Run();
    EXPECT_EQ(Relative(visited), (QStringList{"a.zqm", "b.ZQM", "sub/c.zqm"}))
        << "only folders matching the folder mask are entered";

    visited.clear();
    // Joins four roots with a semicolon, a line break and a comma, each of which separates
    // entries. notes.txt fails the mask and missing.zqm does not exist; the folder "sub" yields
    // only its direct match, as subfolders are off.
    const QString roots = m_dir.filePath(QStringLiteral("notes.txt")) + QStringLiteral(";") +
                          m_dir.filePath(QStringLiteral("a.zqm")) + QStringLiteral("\r\n") +
                          m_dir.filePath(QStringLiteral("missing.zqm")) + QStringLiteral(",") +
                          m_dir.filePath(QStringLiteral("sub"));
    TFileIterator listed(roots, onItem, {}, QStringLiteral("*.zqm"), QStringLiteral("*"), false);
    it = &listed;
    EXPECT_EQ(listed.Items().Count(), 4);
    listed.Run();
    EXPECT_EQ(Relative(visited), (QStringList{"a.zqm", "sub/c.zqm"}))
        << "a file root must match the mask and exist";

    visited.clear();
    TFileIterator any(m_dir.filePath(QStringLiteral("notes.txt")), onItem, {}, QStringLiteral("*"),
                      QStringLiteral("*"), false);
    it = &any;
    any.Run();
    EXPECT_EQ(Relative(visited), (QStringList{"notes.txt"}));
}

TEST_F(FileIteratorTest, NothingFoundCallsNoCallbacksAndAStopEndsTheVisit)
{
    int counted = 0;
    int items = 0;
    TFileIterator none(
        Root(), [&] { ++items; }, [&] { ++counted; }, QStringLiteral("*.xyz"), QStringLiteral("*"),
        true);
    none.Run();
    // When nothing is found the counted callback is not called with 0 but left out, so code that
    // waits for it must also cope with an empty result.
    EXPECT_EQ(counted, 0);
    EXPECT_EQ(items, 0);

    TFileIterator *it = nullptr;
    TFileIterator stopping(
        Root(),
        [&] {
            // `items` is still 0 after the empty walk, so this stops at the second of the six
            // matching files.
            if (++items == 2) it->SetStopped(true);
        },
        {}, QStringLiteral("*.zqm"), QStringLiteral("*"), true);
    it = &stopping;
    stopping.Run();
    EXPECT_EQ(items, 2);
}

// ---- row walks -------------------------------------------------------------------------------

class DBIteratorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ShutdownEngine();
        StartEngine(QString());
        const QString path = m_dir.filePath(QStringLiteral("rows.sqlite"));
        TSqlDriver *driver = FindSqlDriver(QStringLiteral("SQLITE"));
        const TConnectParams params{{QStringLiteral("PATH"), path}};
        driver->CreateDatabase(params);
        // The table is filled over a direct driver connection, which is released before the engine
        // opens the same file below.
        auto conn = driver->Connect(params);
        conn->ExecSql(QStringLiteral("CREATE TABLE t (id INTEGER PRIMARY KEY, name VARCHAR(20))"));
        // The ids run from 1 to 100 without gaps, so an id is also the row's position; the tests
        // rely on that.
        for (int i = 1; i <= 100; ++i)
            conn->ExecSql(QStringLiteral("INSERT INTO t (id, name) VALUES (?, ?)"),
                          {i, QStringLiteral("row%1").arg(i)});
        conn.reset();
        m_table.SetDatabaseName(path);
        m_table.SetTableName(QStringLiteral("t"));
        m_table.Open();
    }
    void TearDown() override
    {
        // The table is closed while the engine is still running, since it was opened through the
        // engine.
        m_table.Close();
        ShutdownEngine();
    }
    int Id() const { return m_table.FieldByName(QStringLiteral("id"))->AsInteger(); }
    // Moves the table to the row it looks up, so a test has to set its starting row after
    // collecting bookmarks.
    QByteArray BookmarkOf(int id)
    {
        EXPECT_TRUE(m_table.Locate(QStringLiteral("id"), id));
        return m_table.GetBookmark();
    }

    QTemporaryDir m_dir;
    TTable m_table;
};

TEST_F(DBIteratorTest, WalksEveryRowWithControlsDisabled)
{
    std::vector<int> ids;
    bool disabledDuringWalk = true;
    // The cast chooses the overload that takes a string list, which a bare nullptr would not
    // settle. Null means no selection, so the whole table is walked; the false turns off
    // collecting first.
    TDBIterator walker(&m_table, static_cast<const TStrings *>(nullptr), false, [&] {
        ids.push_back(Id());
        // Once a single row finds the controls enabled, the flag stays false to the end.
        disabledDuringWalk = disabledDuringWalk && m_table.ControlsDisabled();
    });
    EXPECT_EQ(walker.GetCount(), 100);
    walker.Run();
    ASSERT_EQ(ids.size(), 100u);
    EXPECT_EQ(ids.front(), 1);
    EXPECT_EQ(ids.back(), 100);
    EXPECT_TRUE(disabledDuringWalk);
    EXPECT_FALSE(m_table.ControlsDisabled()) << "controls are enabled again after the walk";
}

TEST_F(DBIteratorTest, MaxCountLimitsTheRowsProcessed)
{
    int rows = 0;
    TDBIterator walker(&m_table, static_cast<const TStrings *>(nullptr), false, [&] { ++rows; });
    walker.SetMaxCount(10);
    walker.Run();
    EXPECT_EQ(rows, 10);
    EXPECT_EQ(walker.Processed(), 10);
    EXPECT_EQ(walker.GetCount(), 10) << "the limit is the count when there are no items";
}

TEST_F(DBIteratorTest, CollectFirstInReverseCollectsLastToFirstThenVisitsInThatOrder)
{
    std::vector<int> collected;
    std::vector<int> visited;
    TDBIterator *it = nullptr;
    // The callback runs in both passes, and Collecting() tells which one is under way.
    TDBIterator walker(&m_table, static_cast<const TStrings *>(nullptr), true,
                       [&] { (it->Collecting() ? collected : visited).push_back(Id()); });
    it = &walker;
    walker.SetReverse(true);
    // 100 rows collected plus 100 visited make 200 steps of progress, while GetCount and Processed
    // deal with rows.
    EXPECT_EQ(walker.ProgressTotal(), 200) << "every row is reported twice";
    walker.Run();
    ASSERT_EQ(collected.size(), 100u);
    ASSERT_EQ(visited.size(), 100u);
    EXPECT_EQ(collected.front(), 100);
    EXPECT_EQ(collected.back(), 1);
    // Both lists run from 100 down to 1. If Reverse stayed set for the second pass, the visit
    // would turn the list round again and run from 1 to 100.
    EXPECT_EQ(visited, collected);
    EXPECT_EQ(walker.Processed(), 100) << "the collecting pass is not counted";
    EXPECT_FALSE(walker.Reverse()) << "the collected list already runs backwards";
    EXPECT_EQ(walker.Items().Count(), 100);
}

TEST_F(DBIteratorTest, ASelectionVisitsOnlyItsRowsAndRestoresThePosition)
{
    // Deliberately out of key order, to show that the visit follows the selection and not the
    // table.
    const QList<QByteArray> keys{BookmarkOf(7), BookmarkOf(3), BookmarkOf(42)};
    ASSERT_TRUE(m_table.Locate(QStringLiteral("id"), 50));
    std::vector<int> ids;
    TDBIterator walker(&m_table, keys, true, [&] { ids.push_back(Id()); });
    walker.SetRestorePosition(true);
    EXPECT_EQ(walker.GetCount(), 3);
    EXPECT_EQ(walker.ProgressTotal(), 3) << "a selection is not collected";
    walker.Run();
    EXPECT_EQ(ids, (std::vector<int>{7, 3, 42}));
    EXPECT_EQ(Id(), 50);

    ids.clear();
    // With a selection, Reverse walks the given keys from last to first, and the same walker can
    // be run again.
    walker.SetReverse(true);
    walker.Run();
    EXPECT_EQ(ids, (std::vector<int>{42, 3, 7}));

    TStringList asText;
    // Latin-1 maps each byte to one character, which lets binary bookmarks travel in a string
    // list.
    for (const QByteArray &key : keys) asText.Add(QString::fromLatin1(key));
    ids.clear();
    TDBIterator fromStrings(&m_table, &asText, false, [&] { ids.push_back(Id()); });
    fromStrings.Run();
    EXPECT_EQ(ids, (std::vector<int>{7, 3, 42}));
}

TEST_F(DBIteratorTest, NoAdvanceDeletesEveryRowAndFromCurrentStartsThere)
{
    // Starting at 96 leaves five rows, 96 to 100; without SetFromCurrent the walk would begin at
    // row 1.
    ASSERT_TRUE(m_table.Locate(QStringLiteral("id"), 96));
    std::vector<int> ids;
    TDBIterator tail(&m_table, static_cast<const TStrings *>(nullptr), false,
                     [&] { ids.push_back(Id()); });
    tail.SetFromCurrent(true);
    tail.Run();
    EXPECT_EQ(ids, (std::vector<int>{96, 97, 98, 99, 100}));

    TDBIterator eraser(&m_table, static_cast<const TStrings *>(nullptr), false,
                       [&] { m_table.Delete(); });
    // Deleting a row already brings the next one under the cursor. Advancing as well would skip
    // rows: after deleting 1 the cursor is on 2, and a further step would go to 3 and leave 2 in
    // place.
    eraser.SetNoAdvance(true);
    // Starts from the first row again, although the previous walk left the table at its end.
    eraser.Run();
    EXPECT_EQ(eraser.Processed(), 100);
    // Reopening makes the count come from the stored table and not from state kept by the open
    // one.
    m_table.Close();
    m_table.Open();
    EXPECT_EQ(m_table.RecordCount(), 0);
}

TEST_F(DBIteratorTest, AFailureRestoresPositionAndControls)
{
    ASSERT_TRUE(m_table.Locate(QStringLiteral("id"), 20));
    int finished = 0;
    TDBIterator walker(&m_table, static_cast<const TStrings *>(nullptr), false, [&] {
        // The walk begins at row 1 even though the cursor was on 20, so row 5 is reached. The
        // cursor is on 5 when the exception leaves, and only the restore brings it back to 20.
        if (Id() == 5) throw std::runtime_error("row failed");
    });
    walker.SetRestorePosition(true);
    walker.OnFinish = [&](TIterator *) { ++finished; };
    EXPECT_THROW(walker.Run(), std::runtime_error);
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(Id(), 20);
    EXPECT_FALSE(m_table.ControlsDisabled());
}

} // namespace
