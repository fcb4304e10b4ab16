/*
 * Runs TCursorDataSet over TMemoryCursor and checks block fetching, counting, searching, editing,
 * cached updates, refresh, transactions and local sorting. MemoryTable hands the data set its
 * cursor; the tests act through the data set and then read the cursor's Rows() to see what reached
 * storage. Options such as packet size and cached updates are set before Open. Each test builds
 * its own tables, so nothing carries over between tests.
 */
#include "platform/db/cursor_dataset.h"
#include "platform/db/db_error.h"
#include "platform/db/fields.h"

#include <gtest/gtest.h>

namespace {

// A driver data set over an in-memory cursor whose rows outlive the data set's cursors.
class MemoryTable : public TCursorDataSet {
public:
    explicit MemoryTable(int rowCount,
                         TCursorCapabilities caps = TMemoryCursor::DefaultCapabilities())
        : m_caps(caps)
    {
        m_defs.Add("ID", ftInteger, 0, true);
        m_defs.Add("NAME", ftString, 20);
        // IDs start at 1, so a fresh row's ID, the number in its name and its RecNo agree; the
        // tests below count on that.
        for (int i = 1; i <= rowCount; ++i)
            m_rows.push_back({{i, QStringLiteral("n%1").arg(i)}, {}});
    }
    // The unchecked cast holds because CreateCursor builds nothing but a TMemoryCursor. The result
    // is null until a cursor exists.
    TMemoryCursor *cursor() const { return static_cast<TMemoryCursor *>(Cursor()); }
    // Rows as the "database" holds them, including writes made through earlier cursors.
    std::vector<TCursorRow> &stored()
    {
        return cursor() ? const_cast<std::vector<TCursorRow> &>(cursor()->Rows()) : m_rows;
    }

protected:
    std::unique_ptr<TCursor> CreateCursor() override
    {
        // Takes over the old cursor's rows before a new one replaces it; otherwise writes made
        // through the old cursor would vanish on a refresh. On the first call there is no cursor
        // and the constructor's rows are used.
        if (cursor()) m_rows = cursor()->Rows();
        return std::make_unique<TMemoryCursor>(m_defs, m_rows, m_caps);
    }

private:
    TFieldDefs m_defs;
    std::vector<TCursorRow> m_rows;
    TCursorCapabilities m_caps;
};

TEST(CursorDataSet, OpensWithOneBlockAndFetchesOnDemand)
{
    struct Case {
        int rows;
        qint64 fetchedAfterOpen;
    };
    // Boundaries around the block size: one less, exactly, one more.
    for (const Case &c : {Case{99, 99}, Case{100, 100}, Case{101, 100}, Case{0, 0}}) {
        MemoryTable t(c.rows);
        t.SetPacketRecords(100);
        t.Open();
        // Opening reads min(rows, 100): with 101 rows the last one is still unread here and
        // arrives during the walk below.
        EXPECT_EQ(t.FetchedCount(), c.fetchedAfterOpen) << c.rows;
        int seen = 0;
        for (t.First(); !t.Eof(); t.Next()) ++seen;
        EXPECT_EQ(seen, c.rows);
        EXPECT_TRUE(t.AllFetched());
        EXPECT_EQ(t.FetchedCount(), c.rows);
        // At Eof the position stays on the last row, so RecNo equals the row count, which is 0 for
        // the empty table.
        EXPECT_EQ(t.RecNo(), c.rows);
    }
}

TEST(CursorDataSet, RecordCountUsesTheCursorWhenCheap)
{
    TCursorCapabilities cheap = TMemoryCursor::DefaultCapabilities();
    TCursorCapabilities costly = cheap;
    // The two tables differ in this flag alone, so any difference in FetchedCount comes from how
    // the count was made.
    costly.CountIsCheap = false;
    MemoryTable a(1000, cheap), b(1000, costly);
    for (MemoryTable *t : {&a, &b}) {
        t->SetPacketRecords(50);
        t->Open();
        EXPECT_EQ(t->RecordCount(), 1000);
    }
    EXPECT_EQ(a.FetchedCount(), 50);   // counted by the cursor
    EXPECT_EQ(b.FetchedCount(), 1000); // counted by fetching
    // IDs 991 to 1000 pass, which gives the 10 expected below.
    a.SetFilter("ID > 990");
    a.SetFiltered(true);
    EXPECT_EQ(a.RecordCount(), 10); // a local filter needs the rows
}

TEST(CursorDataSet, LocateAndLastReachRowsBeyondTheFirstBlock)
{
    MemoryTable t(500);
    t.SetPacketRecords(64);
    t.Open();
    // With blocks of 64, row 300 lies in the fifth block (257 to 320), so the search must fetch on
    // but need not read all 500 rows.
    ASSERT_TRUE(t.Locate("NAME", "n300"));
    EXPECT_EQ(t.RecNo(), 300);
    EXPECT_LT(t.FetchedCount(), 500);
    t.Last();
    EXPECT_EQ(t.FieldByName("ID")->AsInteger(), 500);
}

TEST(CursorDataSet, EditsWriteThroughAndFailuresKeepTheRecord)
{
    MemoryTable t(3);
    t.Open();
    // Open leaves the data set on the first row, so this edits n1, stored as Rows()[0]; Values[1]
    // is NAME.
    t.Edit();
    t.FieldByName("NAME")->SetAsString("one");
    t.Post();
    EXPECT_EQ(t.cursor()->Rows()[0].Values[1].toString(), "one");
    t.AppendRecord({4, "four"});
    EXPECT_EQ(t.cursor()->Rows().size(), 4u);
    t.First();
    t.Delete();
    EXPECT_EQ(t.cursor()->Rows().size(), 3u);
    // After a delete the following row becomes current.
    EXPECT_EQ(t.FieldByName("NAME")->AsString(), "n2");

    t.Edit();
    t.FieldByName("NAME")->SetAsString("lost?");
    // Arms a single failure: the first Post throws and leaves storage at n2, the second succeeds
    // with the text still in the edit buffer.
    t.cursor()->FailNextWrite("lock conflict");
    EXPECT_THROW(t.Post(), EDatabaseError);
    EXPECT_EQ(t.State(), dsEdit); // the user can correct and post again
    EXPECT_EQ(t.cursor()->Rows()[0].Values[1].toString(), "n2");
    t.Post();
    EXPECT_EQ(t.cursor()->Rows()[0].Values[1].toString(), "lost?");
    t.cursor()->FailNextWrite("referenced");
    EXPECT_THROW(t.Delete(), EDatabaseError);
    EXPECT_EQ(t.RecordCount(), 3);
}

TEST(CursorDataSet, ReadOnlyCursorOrDataSetRefusesEdits)
{
    // Editing can be refused from two sides: by the cursor's capabilities, as here, or by the data
    // set's own read-only setting, as with u below.
    TCursorCapabilities ro = TMemoryCursor::DefaultCapabilities();
    ro.CanModify = false;
    MemoryTable t(2, ro);
    t.Open();
    EXPECT_FALSE(t.CanModify());
    EXPECT_THROW(t.Edit(), EDatabaseError);
    MemoryTable u(2);
    u.SetReadOnly(true);
    u.Open();
    EXPECT_THROW(u.Append(), EDatabaseError);
}

TEST(CursorDataSet, CachedUpdatesApplyCommitCancel)
{
    MemoryTable t(3);
    t.SetCachedUpdates(true);
    t.Open();
    t.Edit();
    t.FieldByName("NAME")->SetAsString("cached");
    t.Post();
    t.AppendRecord({9, "nine"});
    // Row 2 is n2. The cache now holds one change of each kind: n1 modified, ID 9 inserted, n2
    // deleted.
    t.SetRecNo(2);
    t.Delete();
    EXPECT_TRUE(t.UpdatesPending());
    EXPECT_EQ(t.cursor()->Rows()[0].Values[1].toString(), "n1"); // nothing written yet
    EXPECT_EQ(t.cursor()->Rows().size(), 3u);
    // Applying writes to the cursor but keeps the change log; CommitUpdates is what clears it, so
    // the two must be called in this order.
    t.ApplyUpdates();
    EXPECT_EQ(t.cursor()->Rows()[0].Values[1].toString(), "cached");
    EXPECT_EQ(t.cursor()->Rows().size(), 3u); // one deleted, one inserted
    EXPECT_TRUE(t.UpdatesPending());          // until committed
    t.CommitUpdates();
    EXPECT_FALSE(t.UpdatesPending());

    t.First();
    t.Edit();
    t.FieldByName("NAME")->SetAsString("undone");
    t.Post();
    // The commit above made "cached" the baseline, so cancelling returns to it and not to n1.
    t.CancelUpdates();
    EXPECT_EQ(t.FieldByName("NAME")->AsString(), "cached");
    EXPECT_FALSE(t.UpdatesPending());
}

TEST(CursorDataSet, OnUpdateRecordActions)
{
    struct Case {
        TUpdateAction action;
        bool throws;
    };
    const Case cases[] = {{uaApplied, false}, {uaSkip, false}, {uaFail, true}, {uaAbort, true}};
    for (const Case &c : cases) {
        MemoryTable t(2);
        t.SetCachedUpdates(true);
        t.Open();
        t.Edit();
        t.FieldByName("NAME")->SetAsString("x");
        t.Post();
        QStringList seen;
        t.OnUpdateRecord = [&](TDataSet *d, TUpdateKind kind, TUpdateAction &action) {
            // Records the kind as a number with the old and new name. An edit of n1 to x gives "0
            // n1->x", and a single entry shows that the handler ran once.
            seen << QStringLiteral("%1 %2->%3")
                        .arg(kind)
                        .arg(d->FieldByName("NAME")->OldValue().toString(),
                             d->FieldByName("NAME")->AsString());
            action = c.action;
        };
        if (c.throws)
            EXPECT_ANY_THROW(t.ApplyUpdates());
        else
            EXPECT_NO_THROW(t.ApplyUpdates());
        EXPECT_EQ(seen, QStringList({"0 n1->x"})) << c.action;
        EXPECT_EQ(t.cursor()->Rows()[0].Values[1].toString(),
                  "n1"); // the handler did the writing (or not)
        t.CommitUpdates();
        // Committing drops just the updates marked uaApplied; after uaSkip, uaFail or uaAbort the
        // change is still pending.
        EXPECT_EQ(t.UpdatesPending(), c.action != uaApplied) << c.action;
    }
}

TEST(CursorDataSet, UpdateObjectAndErrorRetry)
{
    struct Recorder : TDataSetUpdateObject {
        QStringList applied;
        int failuresLeft = 1;
        void Apply(TDataSet *ds, TUpdateKind kind) override
        {
            // The first call sees 1, throws and leaves 0; the second call gets past the test and
            // records the row.
            if (failuresLeft-- > 0) DatabaseError("deadlock");
            applied << QStringLiteral("%1:%2").arg(kind).arg(ds->FieldByName("ID")->AsInteger());
        }
    } updater;
    // Declared after updater, so it is destroyed first and never outlives the object whose address
    // it is given.
    MemoryTable t(2);
    t.SetCachedUpdates(true);
    t.SetUpdateObject(&updater);
    t.Open();
    t.AppendRecord({3, "three"});
    int errors = 0;
    t.OnUpdateError = [&](TDataSet *, EDatabaseError &e, TUpdateKind, TUpdateAction &action) {
        ++errors;
        EXPECT_EQ(e.Message(), "deadlock");
        // Asks for the same record again, so the one failure ends in one error and one recorded
        // insert, "1:3" (kind 1, ID 3).
        action = uaRetry;
    };
    t.ApplyUpdates();
    EXPECT_EQ(errors, 1);
    EXPECT_EQ(updater.applied, QStringList({"1:3"}));
    t.CommitUpdates();
    EXPECT_FALSE(t.UpdatesPending());
}

TEST(CursorDataSet, RefreshSeesNewRowsAndKeepsPosition)
{
    MemoryTable t(300);
    t.SetPacketRecords(100);
    t.Open();
    // Row 250 is in the third block, so Refresh has to fetch past the first block to come back to
    // it.
    t.SetRecNo(250);
    TCursorRow extra{{1000, QStringLiteral("extra")}, {}};
    // Inserts through the cursor, behind the data set's back, so the new row can show up only by
    // reading again.
    t.cursor()->Insert(extra);
    t.Refresh();
    EXPECT_EQ(t.FieldByName("ID")->AsInteger(), 250);
    EXPECT_EQ(t.RecordCount(), 301);
}

TEST(CursorDataSet, ProviderTransactions)
{
    MemoryTable t(1);
    t.Open();
    EXPECT_FALSE(t.PSInTransaction());
    t.PSStartTransaction();
    // Starts do not nest: the single PSEndTransaction below closes the transaction, and its false
    // argument discards the appended row.
    t.PSStartTransaction(); // already open: nothing more
    t.AppendRecord({2, "two"});
    t.PSEndTransaction(false);
    EXPECT_FALSE(t.PSInTransaction());
    EXPECT_EQ(t.cursor()->Rows().size(), 1u); // rolled back
    t.PSEndTransaction(true);                 // none open: nothing happens
}

TEST(CursorDataSet, SortsLocallyWhenTheCursorCannot)
{
    MemoryTable t(250);
    t.SetPacketRecords(100);
    t.Open();
    t.SetIndexFieldNames("NAME");
    t.First();
    EXPECT_EQ(t.FieldByName("NAME")->AsString(), "n1");
    t.Next();
    // Names sort as text, so n10 comes before n2. A local sort needs all 250 rows, since an unread
    // row could belong anywhere in the order.
    EXPECT_EQ(t.FieldByName("NAME")->AsString(), "n10");
    EXPECT_TRUE(t.AllFetched());
}

} // namespace
