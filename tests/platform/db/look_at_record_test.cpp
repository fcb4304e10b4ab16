// Views read the records around the current one without moving it (LookAtRecord), and ask
// whether counting the records is cheap (RecordCountKnown).
#include "db_test_util.h"

#include "platform/db/cursor_dataset.h"
#include "platform/db/data_source.h"
#include "platform/db/fields.h"

#include <gtest/gtest.h>

namespace {

// A table whose IDs run from 1 to rowCount, so the ID of a row is also its record number. Packets
// of ten rows and a window of three blocks keep most of a large table out of memory.
class SeekTable : public TCursorDataSet {
public:
    SeekTable(int rowCount, bool cheapCount)
    {
        m_caps = TMemoryCursor::DefaultCapabilities();
        // Seeking lets Last reach the end of 100000 rows with fewer than 100 fetched.
        m_caps.CanSeek = true;
        m_caps.CountIsCheap = cheapCount;
        m_defs.Add("ID", ftInteger, 0, true);
        for (int i = 1; i <= rowCount; ++i) m_rows.push_back({{i}, {}});
        SetPacketRecords(10);
        SetMaxBlocks(3);
    }

protected:
    std::unique_ptr<TCursor> CreateCursor() override
    {
        // The capabilities chosen in the constructor reach the dataset through the cursor made
        // here.
        return std::make_unique<TMemoryCursor>(m_defs, m_rows, m_caps);
    }

private:
    TFieldDefs m_defs;
    std::vector<TCursorRow> m_rows;
    TCursorCapabilities m_caps;
};

// Counts the events a link receives.
class CountingLink : public TDataLink {
public:
    // One counter serves all three overrides, so zero means that none of them was called.
    int Events = 0;

protected:
    void DataSetChanged() override { ++Events; }
    void DataSetScrolled(int) override { ++Events; }
    void RecordChanged(TField *) override { ++Events; }
};

} // namespace

TEST(LookAtRecord, ReadsNeighboursWithoutMovingOrEvents)
{
    auto ds = makeFivePeople();
    const QStringList names = column(*ds, QStringLiteral("NAME"));
    TDataSource source;
    source.SetDataSet(ds.get());
    CountingLink link;
    link.SetDataSource(&source);
    ds->SetRecNo(3);
    const QString current = ds->FieldByName("NAME")->AsString();
    const TBookmark mark = ds->GetBookmark();
    // Connecting the link and moving to record 3 may have raised events; only those from looking
    // around should count.
    link.Events = 0;

    struct Case {
        int offset;
        bool found;
        // Counted from record 3 of five: offset -2 is record 1 and 2 is record 5, while 3 and -3
        // fall outside.
        int recNo; // the row looked at, when found
    } cases[] = {{-2, true, 1}, {-1, true, 2}, {1, true, 4},
                 {2, true, 5},  {3, false, 0}, {-3, false, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.offset);
        ASSERT_EQ(ds->LookAtRecord(c.offset), c.found);
        if (c.found) {
            // The bookmark follows the row looked at, so it is taken at offset 0 first and then
            // compared with the one at the offset.
            ds->LookAtRecord(0);
            const TBookmark here = ds->GetBookmark();
            ds->LookAtRecord(c.offset);
            EXPECT_NE(ds->GetBookmark(), here);
            EXPECT_EQ(ds->FieldByName("NAME")->AsString(), names[c.recNo - 1]);
        } else {
            // With no row at the offset the fields read as null, not as the current record.
            EXPECT_TRUE(ds->FieldByName("NAME")->IsNull());
        }
        // Fields and bookmark stay on the row looked at until offset 0 brings them back.
        ds->LookAtRecord(0);
    }
    EXPECT_EQ(ds->RecNo(), 3);
    EXPECT_EQ(ds->FieldByName("NAME")->AsString(), current);
    EXPECT_EQ(ds->GetBookmark(), mark);
    EXPECT_EQ(link.Events, 0);
}

TEST(LookAtRecord, InsertedRecordStandsAtOffsetZero)
{
    auto ds = makeFivePeople();
    ds->SetRecNo(2);
    // The new record stands before record 2, so its neighbours are the old records 1 and 2,
    // names[0] and names[1].
    ds->Insert();
    ds->FieldByName("NAME")->SetAsString(QStringLiteral("new"));
    ASSERT_TRUE(ds->LookAtRecord(-1));
    const QString before = ds->FieldByName("NAME")->AsString();
    ASSERT_TRUE(ds->LookAtRecord(1));
    const QString after = ds->FieldByName("NAME")->AsString();
    ASSERT_TRUE(ds->LookAtRecord(0));
    EXPECT_EQ(ds->FieldByName("NAME")->AsString(), QStringLiteral("new"));
    // Cancel comes before the names are read, so the list holds the five stored rows only.
    ds->Cancel();
    const QStringList names = column(*ds, QStringLiteral("NAME"));
    EXPECT_EQ(before, names[0]);
    EXPECT_EQ(after, names[1]);
}

TEST(LookAtRecord, WindowedSetFetchesForwardOnlyWhatIsAsked)
{
    SeekTable t(100000, true);
    t.Open();
    t.Last();
    const qint64 fetched = t.FetchedCount();
    EXPECT_LT(fetched, 100);
    // Rows before the current one that the window holds can be read; none after the last.
    ASSERT_TRUE(t.LookAtRecord(-5));
    EXPECT_EQ(t.FieldByName("ID")->AsInteger(), 99995);
    EXPECT_FALSE(t.LookAtRecord(1));
    t.LookAtRecord(0);
    EXPECT_EQ(t.FieldByName("ID")->AsInteger(), 100000);
    // Neither the look back inside the window nor the one past the end fetched a row.
    EXPECT_EQ(t.FetchedCount(), fetched);
    t.First();
    // Row 1 + 25 = 26 lies beyond the first packet of ten, so this look has to fetch forward, yet
    // the current record stays 1.
    ASSERT_TRUE(t.LookAtRecord(25));
    EXPECT_EQ(t.FieldByName("ID")->AsInteger(), 26);
    t.LookAtRecord(0);
    EXPECT_EQ(t.RecNo(), 1);
}

TEST(RecordCountKnown, ByCapabilityFetchStateAndFilter)
{
    SeekTable cheap(50, true);
    // Fifty rows are more than one packet, so opening leaves some unfetched, which the AllFetched
    // checks rely on.
    cheap.Open();
    EXPECT_TRUE(cheap.RecordCountKnown());
    EXPECT_FALSE(cheap.AllFetched());
    SeekTable dear(50, false);
    dear.Open();
    EXPECT_FALSE(dear.RecordCountKnown());
    EXPECT_FALSE(dear.AllFetched()); // asking did not fetch
    // Going to the last row makes the count known even though the cursor calls counting dear.
    dear.Last();
    EXPECT_TRUE(dear.RecordCountKnown());
    // A local filter makes the count a matter of reading every row.
    cheap.OnFilterRecord = [](TDataSet *ds, bool &accept) {
        accept = ds->FieldByName("ID")->AsInteger() % 2 == 0;
    };
    cheap.SetFiltered(true);
    // Either answer passes once all rows are fetched; what must not happen is a count called known
    // while filtered rows remain unread.
    EXPECT_FALSE(cheap.RecordCountKnown() && !cheap.AllFetched());
    auto people = makeFivePeople();
    EXPECT_TRUE(people->RecordCountKnown());
}
