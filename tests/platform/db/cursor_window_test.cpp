// A cursor data set over a seekable cursor holds a bounded window of rows: moving far keeps
// memory bounded, going back fetches rows again, and bookmarks, searches and writes still
// reach the right rows.
#include "platform/db/cursor_dataset.h"
#include "platform/db/db_error.h"
#include "platform/db/fields.h"

#include <gtest/gtest.h>

namespace {

class WindowTable : public TCursorDataSet {
public:
    explicit WindowTable(int rowCount,
                         TCursorCapabilities caps = TMemoryCursor::DefaultCapabilities())
        : m_caps(caps)
    {
        m_defs.Add("ID", ftInteger, 0, true);
        m_defs.Add("NAME", ftString, 20);
        for (int i = 1; i <= rowCount; ++i)
            m_rows.push_back({{i, QStringLiteral("n%1").arg(i)}, {}});
        SetPacketRecords(50);
        SetMaxBlocks(4);
    }
    TMemoryCursor *cursor() const { return static_cast<TMemoryCursor *>(Cursor()); }
    int id() const { return FieldByName("ID")->AsInteger(); }
    /// The most rows held at once, looked at after every fetch.
    qint64 PeakHeld() const { return m_peakHeld; }

protected:
    bool FetchMore() override
    {
        const bool got = TCursorDataSet::FetchMore();
        m_peakHeld = std::max(m_peakHeld, HeldCount());
        return got;
    }

    std::unique_ptr<TCursor> CreateCursor() override
    {
        if (cursor()) m_rows = cursor()->Rows();
        return std::make_unique<TMemoryCursor>(m_defs, m_rows, m_caps);
    }

private:
    TFieldDefs m_defs;
    std::vector<TCursorRow> m_rows;
    TCursorCapabilities m_caps;
    qint64 m_peakHeld = 0;
};

constexpr qint64 kHeldLimit = 4 * 50;

TEST(CursorWindow, WalkingBothWaysKeepsABoundedWindow)
{
    WindowTable t(5000);
    t.Open();
    qint64 mostHeld = 0;
    int expected = 1;
    for (t.First(); !t.Eof(); t.Next()) {
        ASSERT_EQ(t.id(), expected);
        ASSERT_EQ(t.RecNo(), expected);
        mostHeld = std::max(mostHeld, t.HeldCount());
        ++expected;
    }
    EXPECT_EQ(expected, 5001);
    EXPECT_LE(mostHeld, kHeldLimit);
    EXPECT_TRUE(t.AllFetched());

    // Back to the first row one step at a time: dropped rows are fetched again in blocks.
    for (expected = 5000; !t.Bof(); t.Prior()) {
        ASSERT_EQ(t.id(), expected) << "RecNo " << t.RecNo();
        ASSERT_EQ(t.RecNo(), expected);
        mostHeld = std::max(mostHeld, t.HeldCount());
        --expected;
    }
    EXPECT_EQ(expected, 0);
    EXPECT_EQ(t.id(), 1);
    EXPECT_LE(mostHeld, kHeldLimit);
}

TEST(CursorWindow, JumpsSeekInsteadOfReadingEverything)
{
    struct Case {
        const char *what;
        std::function<void(WindowTable &)> move;
        int id;
    };
    const Case cases[] = {
        {"Last", [](WindowTable &t) { t.Last(); }, 5000},
        {"RecNo far ahead", [](WindowTable &t) { t.SetRecNo(3000); }, 3000},
        {"RecNo past the end stays", [](WindowTable &t) { t.SetRecNo(9000); }, 1},
        {"MoveBy far ahead", [](WindowTable &t) { EXPECT_EQ(t.MoveBy(4000), 4000); }, 4001},
        {"MoveBy past the end",
         [](WindowTable &t) {
             t.Next();
             EXPECT_EQ(t.MoveBy(9000), 4998);
             EXPECT_TRUE(t.Eof());
         },
         5000},
        {"MoveBy back from the end",
         [](WindowTable &t) {
             t.Last();
             t.MoveBy(-4000);
         },
         1000},
        {"MoveBy back past the start",
         [](WindowTable &t) {
             t.Last();
             t.MoveBy(-9000);
         },
         1},
    };
    for (const Case &c : cases) {
        WindowTable t(5000);
        t.Open();
        c.move(t);
        EXPECT_EQ(t.id(), c.id) << c.what;
        EXPECT_EQ(t.RecNo(), c.id) << c.what;
        EXPECT_LE(t.FetchedCount(), 6 * t.PacketRecords()) << c.what;
        EXPECT_LE(t.PeakHeld(), kHeldLimit + t.PacketRecords()) << c.what;
        EXPECT_EQ(t.RecordCount(), 5000) << c.what;
    }
    WindowTable t(5000);
    t.Open();
    t.Last();
    EXPECT_TRUE(t.Eof());
    t.First();
    EXPECT_TRUE(t.Bof());
    EXPECT_EQ(t.id(), 1);
}

// A new place shown from its first row (the first rows again, a jump forward) reads less
// than a block first, and scrolling on from there reads whole blocks, the rows in order. A
// place shown from its last row (the end, a step back before the held rows) reads a whole
// block up to that row.
TEST(CursorWindow, ANewPlaceShownFromItsFirstRowReadsAScreenFirst)
{
    WindowTable t(5000);
    t.Open();
    EXPECT_EQ(t.FetchedCount(), t.PacketRecords()) << "opening reads a whole block";
    struct Case {
        const char *what;
        std::function<void(WindowTable &)> move;
        int id;
        bool screenFirst;
    };
    const Case cases[] = {
        {"the end", [](WindowTable &t) { t.Last(); }, 5000, false},
        {"the first rows again", [](WindowTable &t) { t.First(); }, 1, true},
        {"a jump forward", [](WindowTable &t) { t.SetRecNo(3001); }, 3001, true},
        {"a step back before the held rows",
         [](WindowTable &t) {
             // The jump's rows start at row 3001: the row before is not held.
             t.Prior();
         },
         3000, false},
    };
    for (const Case &c : cases) {
        const qint64 before = t.FetchedCount();
        c.move(t);
        ASSERT_EQ(t.id(), c.id) << c.what;
        const qint64 read = t.FetchedCount() - before;
        if (c.screenFirst) {
            EXPECT_GT(read, 0) << c.what;
            EXPECT_LT(read, t.PacketRecords()) << c.what;
        } else {
            EXPECT_EQ(read, t.PacketRecords()) << c.what;
        }
    }
    // Scrolling on from a screen read first: whole blocks, never more than one ahead.
    t.SetRecNo(2000);
    const qint64 start = t.FetchedCount();
    t.First();
    const qint64 screen = t.FetchedCount() - start;
    ASSERT_LT(screen, t.PacketRecords());
    for (int expected = 1; expected <= 300; ++expected, t.Next()) {
        ASSERT_EQ(t.id(), expected);
        const qint64 read = t.FetchedCount() - start;
        ASSERT_GE(read, expected);
        ASSERT_LT(read - expected, t.PacketRecords()) << expected;
        ASSERT_EQ((read - screen) % t.PacketRecords(), 0) << expected;
    }
}

TEST(CursorWindow, MovingFarWithoutACountDropsRowsOnTheWay)
{
    // Without a cheap count the rows up to the target are read, but not kept.
    TCursorCapabilities caps = TMemoryCursor::DefaultCapabilities();
    caps.CountIsCheap = false;
    WindowTable t(5000, caps);
    t.Open();
    EXPECT_EQ(t.MoveBy(3500), 3500);
    EXPECT_EQ(t.id(), 3501);
    EXPECT_EQ(t.RecNo(), 3501);
    EXPECT_GE(t.FetchedCount(), 3501);
    EXPECT_LE(t.PeakHeld(), kHeldLimit + t.PacketRecords());
    EXPECT_EQ(t.MoveBy(3000), 1499);
    EXPECT_TRUE(t.Eof());
    EXPECT_EQ(t.id(), 5000);
    EXPECT_LE(t.PeakHeld(), kHeldLimit + t.PacketRecords());
    // The rows dropped on the way are fetched again going back.
    EXPECT_EQ(t.MoveBy(-2000), -2000);
    EXPECT_EQ(t.id(), 3000);
    t.Prior();
    EXPECT_EQ(t.id(), 2999);
}

TEST(CursorWindow, BookmarksOfDroppedRowsFetchThemAgain)
{
    WindowTable t(5000);
    t.Open();
    t.SetRecNo(10);
    const TBookmark early = t.GetBookmark();
    t.Last();
    const TBookmark late = t.GetBookmark();
    EXPECT_TRUE(t.BookmarkValid(early));
    EXPECT_EQ(t.CompareBookmarks(early, late), -1);
    t.GotoBookmark(early);
    EXPECT_EQ(t.id(), 10);
    EXPECT_EQ(t.RecNo(), 10);
    t.GotoBookmark(late);
    EXPECT_EQ(t.id(), 5000);
    EXPECT_FALSE(t.BookmarkValid("4611686018427387904")); // never fetched

    // Editing a row keeps every bookmark; after a row is deleted the rows dropped before have
    // moved, and their bookmarks (which name them by their keys) find them where they are now.
    t.SetRecNo(4990);
    const TBookmark held = t.GetBookmark();
    t.Edit();
    t.FieldByName("NAME")->SetAsString("changed");
    t.Post();
    t.GotoBookmark(early);
    EXPECT_EQ(t.id(), 10);
    t.GotoBookmark(held);
    EXPECT_EQ(t.FieldByName("NAME")->AsString(), "changed");
    t.Next();
    t.Delete();
    EXPECT_EQ(t.id(), 4992);
    t.GotoBookmark(held);
    EXPECT_EQ(t.id(), 4990);
    ASSERT_TRUE(t.BookmarkValid(early));
    EXPECT_EQ(t.CompareBookmarks(early, held), -1);
    t.GotoBookmark(early);
    EXPECT_EQ(t.id(), 10);
    EXPECT_EQ(t.RecNo(), 10);
}

// A cursor whose rows have no identity (a query without a key): bookmarks name positions.
class KeylessCursor : public TMemoryCursor {
public:
    using TMemoryCursor::TMemoryCursor;
    int Fetch(int maxRows, std::vector<TCursorRow> &out) override
    {
        const size_t first = out.size();
        const int got = TMemoryCursor::Fetch(maxRows, out);
        for (size_t i = first; i < out.size(); ++i) out[i].RowKey.clear();
        return got;
    }
};

class KeylessTable : public TCursorDataSet {
public:
    explicit KeylessTable(int rowCount)
    {
        m_defs.Add("ID", ftInteger, 0, true);
        for (int i = 1; i <= rowCount; ++i) m_rows.push_back({{i}, {}});
        SetPacketRecords(50);
        SetMaxBlocks(4);
    }
    int id() const { return FieldByName("ID")->AsInteger(); }

protected:
    std::unique_ptr<TCursor> CreateCursor() override
    {
        auto caps = TMemoryCursor::DefaultCapabilities();
        caps.CanModify = false;
        return std::make_unique<KeylessCursor>(m_defs, m_rows, caps);
    }

private:
    TFieldDefs m_defs;
    std::vector<TCursorRow> m_rows;
};

TEST(CursorWindow, RowsWithoutIdentityAreNamedByPositionUntilTheRowsAreReadAgain)
{
    KeylessTable t(3000);
    t.Open();
    t.SetRecNo(10);
    const TBookmark early = t.GetBookmark();
    t.Last();
    const TBookmark late = t.GetBookmark();
    EXPECT_EQ(t.CompareBookmarks(early, late), -1);
    t.GotoBookmark(early);
    EXPECT_EQ(t.id(), 10);
    t.GotoBookmark(late);
    EXPECT_EQ(t.id(), 3000);
    // Read again, the rows may stand elsewhere: a dropped row's bookmark is refused.
    t.Refresh();
    EXPECT_FALSE(t.BookmarkValid(early));
    EXPECT_THROW(t.GotoBookmark(early), EDatabaseError);
}

TEST(CursorWindow, WritesInAWindowReachTheSource)
{
    {
        // Deleting the last row fetched so far goes on to the next row of the source.
        WindowTable t(5000);
        t.Open();
        t.SetRecNo(50);
        ASSERT_EQ(t.HeldCount(), 50);
        t.Delete();
        EXPECT_EQ(t.id(), 51);
        EXPECT_EQ(t.RecNo(), 50);
    }
    WindowTable t(5000);
    t.Open();
    t.SetRecNo(3000);
    t.Edit();
    t.FieldByName("NAME")->SetAsString("three thousand");
    t.Post();
    t.SetRecNo(4500);
    t.Delete();
    EXPECT_EQ(t.id(), 4501);
    t.AppendRecord({6000, "appended"});
    EXPECT_EQ(t.id(), 6000);
    t.First();
    t.SetRecNo(3000);
    EXPECT_EQ(t.FieldByName("NAME")->AsString(), "three thousand");
    EXPECT_EQ(t.RecordCount(), 5000);
    t.Last();
    EXPECT_EQ(t.id(), 6000);
    EXPECT_EQ(t.cursor()->Rows().size(), 5000u);
    EXPECT_LE(t.HeldCount(), kHeldLimit);
}

TEST(CursorWindow, LocateLookupAndFindReachRowsBehindTheWindow)
{
    WindowTable t(5000);
    t.Open();
    t.SetRecNo(4000);
    EXPECT_EQ(t.Lookup("ID", 7, "NAME").toString(), "n7");
    EXPECT_EQ(t.id(), 4000) << "Lookup does not move";
    EXPECT_EQ(t.FieldByName("NAME")->AsString(), "n4000");
    EXPECT_FALSE(t.Locate("NAME", "nobody"));
    EXPECT_EQ(t.id(), 4000) << "a failed Locate keeps the position";
    EXPECT_LE(t.HeldCount(), kHeldLimit) << "the scan dropped rows behind it";
    ASSERT_TRUE(t.Locate("NAME", "n5"));
    EXPECT_EQ(t.RecNo(), 5);

    t.SetFilter("ID = 3 or ID = 4999");
    EXPECT_TRUE(t.FindLast());
    EXPECT_EQ(t.id(), 4999);
    EXPECT_TRUE(t.FindPrior());
    EXPECT_EQ(t.id(), 3);
    EXPECT_FALSE(t.FindPrior());
    EXPECT_EQ(t.id(), 3);
    t.SetRecNo(4500);
    EXPECT_TRUE(t.FindFirst());
    EXPECT_EQ(t.id(), 3);
}

TEST(CursorWindow, LocalFilterOrderOrCachedUpdatesHoldEveryRow)
{
    struct Case {
        const char *what;
        std::function<void(WindowTable &)> set;
        int rows;
    };
    const Case cases[] = {
        {"local filter",
         [](WindowTable &t) {
             t.SetFilter("ID > 100");
             t.SetFiltered(true);
         },
         4900},
        {"local order", [](WindowTable &t) { t.SetIndexFieldNames("NAME"); }, 5000},
        {"cached updates", [](WindowTable &t) { t.SetCachedUpdates(true); }, 5000},
    };
    for (const Case &c : cases) {
        WindowTable t(5000);
        t.Open();
        t.Last(); // the window has moved before the setting changes
        c.set(t);
        int seen = 0;
        for (t.First(); !t.Eof(); t.Next()) ++seen;
        EXPECT_EQ(seen, c.rows) << c.what;
        EXPECT_EQ(t.RecNo(), c.rows) << c.what;
        EXPECT_EQ(t.HeldCount(), 5000) << c.what;
    }
}

// Makes its rows as they are asked for (every third name null) and counts the rows it filled
// into rows handed back against new ones.
class MadeRowsCursor : public TCursor {
public:
    explicit MadeRowsCursor(qint64 rows) : m_rows(rows) {}
    TCursorCapabilities Capabilities() const override
    {
        TCursorCapabilities c;
        c.CanSeek = c.CountIsCheap = true;
        return c;
    }
    void GetFieldDefs(TFieldDefs &defs) override
    {
        defs.Clear();
        defs.Add("ID", ftInteger, 0, true);
        defs.Add("NAME", ftString, 20);
    }
    int Fetch(int maxRows, std::vector<TCursorRow> &out) override
    {
        int got = 0;
        for (; got < maxRows && m_pos < m_rows; ++got, ++m_pos) {
            TCursorRow &r = AppendRow(out);
            ++(r.Values.isEmpty() ? NewRows : FilledAgain);
            r.Values.resize(2);
            r.Values[0] = int(m_pos + 1);
            r.Values[1] =
                m_pos % 3 == 2 ? QVariant() : QVariant(QStringLiteral("n%1").arg(m_pos + 1));
            r.RowKey = QByteArray::number(m_pos + 1);
        }
        return got;
    }
    qint64 RecordCount() override { return m_rows; }
    void Seek(qint64 row) override { m_pos = row; }
    void Refresh() override { m_pos = 0; }

    qint64 NewRows = 0;
    qint64 FilledAgain = 0;

private:
    qint64 m_rows;
    qint64 m_pos = 0;
};

class MadeRowsTable : public TCursorDataSet {
public:
    MadeRowsTable()
    {
        SetPacketRecords(50);
        SetMaxBlocks(4);
    }
    MadeRowsCursor *cursor() const { return static_cast<MadeRowsCursor *>(Cursor()); }

protected:
    std::unique_ptr<TCursor> CreateCursor() override
    {
        return std::make_unique<MadeRowsCursor>(5000);
    }
};

TEST(CursorWindow, RowsDroppedFromTheWindowAreFilledAgainByTheCursor)
{
    MadeRowsTable t;
    t.Open();
    int expected = 1;
    for (t.First(); !t.Eof(); t.Next(), ++expected) {
        ASSERT_EQ(t.FieldByName("ID")->AsInteger(), expected);
        if (expected % 3 == 0)
            ASSERT_TRUE(t.FieldByName("NAME")->IsNull()) << "row " << expected;
        else
            ASSERT_EQ(t.FieldByName("NAME")->AsString(), QStringLiteral("n%1").arg(expected));
    }
    EXPECT_EQ(expected, 5001);
    // New rows only until the window is full (and a block or two while it slides).
    EXPECT_LE(t.cursor()->NewRows, kHeldLimit + 2 * 50);
    EXPECT_EQ(t.cursor()->NewRows + t.cursor()->FilledAgain, 5000);

    // Going back fetches dropped rows again, into the memory of the rows dropped now.
    for (expected = 5000; !t.Bof(); t.Prior(), --expected) {
        ASSERT_EQ(t.FieldByName("ID")->AsInteger(), expected);
        ASSERT_EQ(t.FieldByName("NAME")->IsNull(), expected % 3 == 0) << "row " << expected;
    }
    EXPECT_EQ(expected, 0);
    EXPECT_LE(t.cursor()->NewRows, kHeldLimit + 4 * 50);
}

TEST(CursorWindow, CursorsThatCannotSeekKeepEveryRow)
{
    TCursorCapabilities caps = TMemoryCursor::DefaultCapabilities();
    caps.CanSeek = false;
    WindowTable t(1000, caps);
    t.Open();
    t.Last();
    EXPECT_EQ(t.HeldCount(), 1000);
    t.First();
    EXPECT_EQ(t.id(), 1);
}

} // namespace
