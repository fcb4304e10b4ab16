#include "db_test_util.h"

#include "platform/db/cursor_dataset.h"
#include "platform/db/db_error.h"

#include <gtest/gtest.h>

namespace {

QString cur(TDataSet &ds)
{
    return ds.FieldByName("NAME")->AsString();
}

TEST(DataSetKeys, FindKeyAndFindNearestOnAnIndex)
{
    struct Case {
        const char *index;
        QVariantList key;
        bool nearest;
        bool found;       // FindKey's answer (nearest: ignored)
        const char *name; // current record afterwards
        bool eof;
    };
    const Case cases[] = {
        {"AGE;NAME", {25}, false, true, "bob", false},
        {"AGE;NAME", {25, "eve"}, false, true, "eve", false},
        {"AGE;NAME", {26}, false, false, "Ann", false}, // not found: position kept
        {"AGE;NAME", {41}, false, true, "Dan", false},
        {"AGE;NAME", {26}, true, true, "Ann", false}, // next after 26 is 30
        {"AGE;NAME", {25, "c"}, true, true, "eve", false},
        {"AGE;NAME", {99}, true, true, "Dan", true}, // past the end: last record, Eof
        {"NAME", {"C"}, true, true, "Cid", false},   // case-sensitive: "C" < "Cid" < "Dan"
        {"NAME", {"c"}, true, true, "eve", false},   // "bob" < "c" < "eve" by code unit
        {"CITY;NAME", {"Rome", "eve"}, false, true, "eve", false},
        {"CITY;NAME", {"Paris"}, false, false, "Ann", false},
    };
    for (const Case &c : cases) {
        auto ds = makeFivePeople();
        ds->Locate("ID", 1);
        ds->SetIndexFieldNames(c.index);
        ds->Locate("ID", 1);
        if (c.nearest) {
            ds->FindNearest(c.key);
        } else {
            EXPECT_EQ(ds->FindKey(c.key), c.found) << c.index << " " << c.key.size();
        }
        EXPECT_EQ(cur(*ds), c.name) << c.index << " nearest " << c.nearest;
        EXPECT_EQ(ds->Eof(), c.eof) << c.index;
        EXPECT_EQ(ds->State(), dsBrowse);
    }
}

TEST(DataSetKeys, SetKeyEditsAKeyBufferApartFromTheRecord)
{
    auto ds = makeFivePeople();
    ds->SetIndexFieldNames("CITY;NAME");
    ds->Last();
    const QString before = cur(*ds);
    ds->SetKey();
    EXPECT_EQ(ds->State(), dsSetKey);
    EXPECT_TRUE(ds->FieldByName("CITY")->IsNull()); // an empty key, not the record
    ds->FieldByName("CITY")->SetAsString("Rome");
    EXPECT_EQ(ds->FieldByName("CITY")->AsString(), "Rome");
    // Both index fields count by default, and NAME is null in the key: no record has that.
    EXPECT_FALSE(ds->GotoKey());
    EXPECT_EQ(cur(*ds), before);
    // Only the first index field.
    ds->EditKey();
    EXPECT_EQ(ds->FieldByName("CITY")->AsString(), "Rome"); // EditKey keeps the key
    ds->SetKeyFieldCount(1);
    EXPECT_TRUE(ds->GotoKey());
    EXPECT_EQ(cur(*ds), "bob");
    EXPECT_EQ(ds->FieldByName("CITY")->AsString(), "Rome");
}

TEST(DataSetKeys, CancelInSetKeyRestoresTheKeyAndShowsTheRecordAgain)
{
    auto ds = makeFivePeople();
    ds->SetIndexFieldNames("AGE");
    ds->SetKey();
    ds->FieldByName("AGE")->SetAsInteger(30);
    EXPECT_TRUE(ds->GotoKey());
    EXPECT_EQ(cur(*ds), "Ann");
    ds->EditKey();
    ds->FieldByName("AGE")->SetAsInteger(41);
    ds->Cancel();
    EXPECT_EQ(ds->State(), dsBrowse);
    EXPECT_EQ(ds->FieldByName("AGE")->AsInteger(), 30); // the record's value again
    ds->First();
    EXPECT_TRUE(ds->GotoKey()); // the key is still 30, not 41
    EXPECT_EQ(cur(*ds), "Ann");
    // Post in set key keeps the key without searching.
    ds->EditKey();
    ds->FieldByName("AGE")->SetAsInteger(41);
    ds->Post();
    EXPECT_EQ(ds->State(), dsBrowse);
    EXPECT_EQ(cur(*ds), "Ann");
    EXPECT_TRUE(ds->GotoKey());
    EXPECT_EQ(cur(*ds), "Dan");
    // Delete in set key cancels the key too and deletes nothing.
    ds->SetKey();
    ds->Delete();
    EXPECT_EQ(ds->State(), dsBrowse);
    EXPECT_EQ(ds->RecordCount(), 5);
}

TEST(DataSetKeys, KeyExclusiveMovesPastEqualKeys)
{
    auto ds = makeFivePeople();
    ds->SetIndexFieldNames("AGE;NAME");
    ds->SetKey();
    ds->FieldByName("AGE")->SetAsInteger(25);
    ds->SetKeyFieldCount(1);
    ds->SetKeyExclusive(true);
    EXPECT_TRUE(ds->KeyExclusive());
    ds->GotoNearest();
    EXPECT_EQ(cur(*ds), "Ann");
}

TEST(DataSetKeys, ScrollEventsAndErrors)
{
    auto ds = makeFivePeople();
    QStringList events;
    ds->BeforeScroll = [&](TDataSet *) { events << "BeforeScroll"; };
    ds->AfterScroll = [&](TDataSet *) { events << "AfterScroll"; };
    // Without an index.
    EXPECT_THROW(ds->SetKey(), EDatabaseError);
    EXPECT_THROW(ds->FindKey({1}), EDatabaseError);
    EXPECT_THROW(ds->SetRange({1}, {2}), EDatabaseError);
    EXPECT_EQ(ds->State(), dsBrowse);
    // Key settings only while a key is edited.
    ds->SetIndexFieldNames("ID");
    EXPECT_THROW(ds->KeyExclusive(), EDatabaseError);
    EXPECT_THROW(ds->SetKeyFieldCount(1), EDatabaseError);
    events.clear();
    EXPECT_TRUE(ds->FindKey({3}));
    EXPECT_EQ(events, QStringList({"BeforeScroll", "AfterScroll"}));
    events.clear();
    EXPECT_FALSE(ds->FindKey({9}));
    EXPECT_EQ(events, QStringList({"BeforeScroll"}));
    EXPECT_EQ(cur(*ds), "Cid");
    // A value that is not of the field's type is refused while writing the key.
    EXPECT_THROW(ds->FindKey({"x"}), EConvertFieldError);
    EXPECT_EQ(ds->State(), dsBrowse);
}

TEST(DataSetRanges, RangesOverTheCurrentIndex)
{
    struct Case {
        const char *index; // IndexFieldNames, or the name of an index definition ("by...")
        std::function<void(TDataSet &)> setRange;
        QStringList ids;
    };
    const Case cases[] = {
        {"AGE", [](TDataSet &d) { d.SetRange({25}, {30}); }, {"2", "5", "1"}},
        {"AGE", [](TDataSet &d) { d.SetRange({30}, {}); }, {"1", "4"}}, // open end
        {"AGE",
         [](TDataSet &d) { d.SetRange({}, {25}); },
         {"3", "2", "5"}}, // open start: null first
        {"AGE", [](TDataSet &d) { d.SetRange({26}, {29}); }, {}},
        {"AGE",
         [](TDataSet &d) {
             d.SetRangeStart();
             d.FieldByName("AGE")->SetAsInteger(25);
             d.SetKeyExclusive(true);
             d.SetRangeEnd();
             d.FieldByName("AGE")->SetAsInteger(41);
             d.SetKeyExclusive(true);
             d.ApplyRange();
         },
         {"1"}},
        {"CITY;NAME", [](TDataSet &d) { d.SetRange({"Oslo"}, {"Oslo"}); }, {"1", "3"}},
        {"CITY;NAME",
         [](TDataSet &d) {
             d.SetRange({"Oslo", "B"}, {"Rome", "c"});
         },
         {"3", "2"}},
        {"byAgeDesc", [](TDataSet &d) { d.SetRange({41}, {25}); }, {"4", "1", "5", "2"}},
        {"byNameCi", [](TDataSet &d) { d.SetRange({"B"}, {"D"}); }, {"2", "3"}}, // "Dan" > "D"
    };
    for (const Case &c : cases) {
        auto ds = makeFivePeople();
        ds->IndexDefs().Add("byAgeDesc", "AGE;NAME", {ixDescending});
        ds->IndexDefs().Add("byNameCi", "NAME", {ixCaseInsensitive});
        if (QString(c.index).startsWith("by"))
            ds->SetIndexName(c.index);
        else
            ds->SetIndexFieldNames(c.index);
        c.setRange(*ds);
        EXPECT_EQ(column(*ds, "ID"), c.ids) << c.index;
        EXPECT_EQ(ds->RecordCount(), c.ids.size()) << c.index;
        EXPECT_TRUE(ds->Bof());
    }
}

TEST(DataSetRanges, EditingARangeSideKeepsTheOtherAndCancelRangeKeepsTheRecord)
{
    auto ds = makeFivePeople();
    ds->SetIndexFieldNames("AGE");
    ds->SetRange({25}, {30});
    ds->EditRangeEnd();
    EXPECT_EQ(ds->FieldByName("AGE")->AsInteger(), 30);
    ds->FieldByName("AGE")->SetAsInteger(41);
    // Not applied yet: the view is still the old range.
    ds->CheckBrowseMode();
    EXPECT_EQ(ds->RecordCount(), 3);
    ds->ApplyRange();
    EXPECT_EQ(column(*ds, "NAME"), QStringList({"bob", "eve", "Ann", "Dan"}));
    ds->Locate("NAME", "Ann");
    ds->CancelRange();
    EXPECT_EQ(ds->RecordCount(), 5);
    EXPECT_EQ(cur(*ds), "Ann");
}

TEST(DataSetRanges, PostedRecordsOutsideTheRangeLeaveTheView)
{
    auto ds = makeFivePeople();
    ds->SetIndexFieldNames("AGE");
    ds->SetRange({25}, {30});
    ds->AppendRecord({6, "Fay", 27, "Kyiv"});
    ds->AppendRecord({7, "Gus", 60, "Kyiv"});
    EXPECT_EQ(column(*ds, "NAME"), QStringList({"bob", "eve", "Fay", "Ann"}));
    ds->Locate("NAME", "Fay");
    ds->Edit();
    ds->FieldByName("AGE")->SetAsInteger(70);
    ds->Post();
    EXPECT_EQ(column(*ds, "NAME"), QStringList({"bob", "eve", "Ann"}));
    ds->CancelRange();
    EXPECT_EQ(ds->RecordCount(), 7);
}

TEST(DataSetRanges, ChangingTheIndexOrClosingDropsTheRange)
{
    auto ds = makeFivePeople();
    ds->SetIndexFieldNames("AGE");
    ds->SetRange({25}, {25});
    EXPECT_EQ(ds->RecordCount(), 2);
    ds->SetIndexFieldNames("NAME");
    EXPECT_EQ(ds->RecordCount(), 5);
    ds->SetIndexFieldNames("AGE");
    ds->SetRange({25}, {25});
    const QByteArray rows = ds->Data();
    ds->Close();
    ds->SetData(rows); // opens again with the same rows
    EXPECT_EQ(ds->RecordCount(), 5);
}

// A data set whose source takes ranges itself: it gets the range in index order.
class RangeRecorder : public TClientDataSet {
public:
    std::vector<TIndexRange> ranges;
    int cleared = 0;

protected:
    bool ApplyNativeRange(const TIndexRange *range) override
    {
        if (range)
            ranges.push_back(*range);
        else
            ++cleared;
        return false;
    }
};

TEST(DataSetRanges, SourcesAreOfferedTheRange)
{
    RangeRecorder ds;
    ds.FieldDefs().Add("A", ftInteger);
    ds.FieldDefs().Add("B", ftString, 10);
    ds.CreateDataSet();
    ds.AppendRecord({1, "x"});
    ds.SetIndexFieldNames("B;A");
    ds.SetRangeStart();
    ds.FieldByName("B")->SetAsString("m");
    ds.SetKeyExclusive(true);
    ds.SetRangeEnd();
    ds.FieldByName("B")->SetAsString("z");
    ds.FieldByName("A")->SetAsInteger(5);
    ds.ApplyRange();
    ASSERT_EQ(ds.ranges.size(), 1u);
    const TIndexRange &r = ds.ranges[0];
    ASSERT_EQ(r.Keys.size(), 2u);
    EXPECT_EQ(r.Keys[0].Field, 1); // B is the second data field
    EXPECT_EQ(r.Start, QVariantList({"m"}));
    EXPECT_EQ(r.End, QVariantList({"z", 5}));
    EXPECT_TRUE(r.StartExclusive);
    EXPECT_FALSE(r.EndExclusive);
    EXPECT_EQ(column(ds, "B"), QStringList({"x"}));
    ds.CancelRange();
    EXPECT_EQ(ds.cleared, 1);
}

} // namespace

namespace {

// Views are rebuilt from their last index order; rows changed through another cursor or
// between rebuilds must still come out in order.
TEST(DataSetOrder, RebuiltViewsStayInIndexOrderAfterChanges)
{
    auto ds = makeFivePeople();
    ds->SetIndexFieldNames("AGE;ID");
    TClientDataSet clone;
    clone.CloneCursor(ds.get(), false);
    EXPECT_EQ(column(*ds, "ID"), QStringList({"3", "2", "5", "1", "4"}));
    clone.Locate("ID", 2);
    clone.Edit();
    clone.FieldByName("AGE")->SetAsInteger(99);
    clone.Post();
    clone.AppendRecord({6, "Fay", 1, "Kyiv"});
    clone.Locate("ID", 4);
    clone.Delete();
    EXPECT_EQ(column(*ds, "ID"), QStringList({"3", "6", "5", "1", "2"}));
    // Own edits, then a rebuild (filter on and off) starting from the older order.
    ds->Locate("ID", 3);
    ds->Edit();
    ds->FieldByName("AGE")->SetAsInteger(50);
    ds->Post();
    ds->SetFilter("AGE > 0");
    ds->SetFiltered(true);
    EXPECT_EQ(column(*ds, "ID"), QStringList({"6", "5", "1", "3", "2"}));
    ds->SetFiltered(false);
    EXPECT_EQ(column(*ds, "ID"), QStringList({"6", "5", "1", "3", "2"}));
    ds->SetRange({25}, {50});
    EXPECT_EQ(column(*ds, "ID"), QStringList({"5", "1", "3"}));
}

} // namespace

namespace {

// A cursor whose rows already stand in ID order: it takes an order by ID, as an engine that
// sorts by its key would.
class KeyOrderedCursor : public TMemoryCursor {
public:
    using TMemoryCursor::TMemoryCursor;
    bool SetOrder(const std::vector<TSortKey> &keys) override
    {
        return keys.empty() || (keys.size() == 1 && keys[0].Field == 0 && !keys[0].Descending);
    }
};

// A driver data set over such a cursor, holding a window of 4 blocks of 50 rows.
class KeyOrderedTable : public TCursorDataSet {
public:
    explicit KeyOrderedTable(int rowCount)
    {
        m_defs.Add("ID", ftInteger, 0, true);
        m_defs.Add("NAME", ftString, 20);
        for (int i = 1; i <= rowCount; ++i)
            m_rows.push_back({{i * 2, QStringLiteral("n%1").arg(i * 2)}, {}});
        SetPacketRecords(50);
        SetMaxBlocks(4);
    }
    int id() const { return FieldByName("ID")->AsInteger(); }

protected:
    std::unique_ptr<TCursor> CreateCursor() override
    {
        TCursorCapabilities caps = TMemoryCursor::DefaultCapabilities();
        caps.CanSort = true;
        return std::make_unique<KeyOrderedCursor>(m_defs, m_rows, caps);
    }

private:
    TFieldDefs m_defs;
    std::vector<TCursorRow> m_rows;
};

TEST(DataSetKeys, KeysOnASourceOrderedWindowReachRowsBehindIt)
{
    KeyOrderedTable t(5000); // IDs 2, 4, ... 10000
    t.SetIndexFieldNames("ID");
    t.Open();
    struct Step {
        std::function<bool(KeyOrderedTable &)> act;
        bool answer;
        int id; // current record afterwards
    };
    const Step steps[] = {
        {[](KeyOrderedTable &d) { return d.FindKey({8000}); }, true, 8000},
        {[](KeyOrderedTable &d) { return d.FindKey({6}); }, true, 6}, // behind the window
        {[](KeyOrderedTable &d) {
             d.Last();
             return d.FindKey({7});
         },
         false, 10000}, // kept
        {[](KeyOrderedTable &d) {
             d.FindNearest({4001});
             return true;
         },
         true, 4002},
        {[](KeyOrderedTable &d) {
             d.FindNearest({20000});
             return d.Eof();
         },
         true, 10000},
    };
    for (const Step &s : steps) {
        EXPECT_EQ(s.act(t), s.answer) << s.id;
        EXPECT_EQ(t.id(), s.id);
        EXPECT_LE(t.HeldCount(), 4 * 50) << s.id;
    }
    // A range is checked row by row here, so the window holds what the range shows.
    t.SetRange({100}, {120});
    EXPECT_EQ(t.RecordCount(), 11);
    EXPECT_EQ(t.id(), 100);
    t.Last();
    EXPECT_EQ(t.id(), 120);
    t.CancelRange();
    EXPECT_EQ(t.RecordCount(), 5000);
}

} // namespace
