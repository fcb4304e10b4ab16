// The row store: rows removed from the front leave their memory for the next rows, and rows
// are found by id whether or not they were looked up before.
#include "platform/db/record_store.h"

#include <gtest/gtest.h>

#include <set>

namespace {

TRowValues row(int i)
{
    return {i, QStringLiteral("n%1").arg(i)};
}

TEST(RecordStore, RowsRemovedFromTheFrontAreUsedAgain)
{
    TRecordStore store;
    std::vector<TRecordData *> recs;
    std::vector<const QVariant *> lists;
    for (int i = 0; i < 10; ++i) {
        recs.push_back(store.Add(row(i), -1, QByteArray::number(i)));
        lists.push_back(recs.back()->Values.constData());
    }
    recs[1]->Status = usModified;
    recs[1]->Original = std::make_unique<TRowValues>(row(100));
    recs[2]->Deleted = true;
    recs[2]->Applied = true;
    recs[2]->Mark = 7;

    store.RemoveFirst(3);
    ASSERT_EQ(store.Records.size(), 7u);
    EXPECT_EQ(store.Records[0]->Values, row(3));

    // Their value lists and keys, whole, for a cursor to fill again.
    std::vector<TCursorRow> spare = store.TakeSpareRows();
    ASSERT_EQ(spare.size(), 3u);
    std::set<const QVariant *> spareLists;
    for (const TCursorRow &r : spare) {
        spareLists.insert(r.Values.constData());
        EXPECT_EQ(r.Values.size(), 2);
        EXPECT_FALSE(r.RowKey.isEmpty());
    }
    EXPECT_EQ(spareLists, (std::set<const QVariant *>{lists[0], lists[1], lists[2]}));
    EXPECT_TRUE(store.TakeSpareRows().empty()) << "rows are handed out once";

    // The records come back clean: no status, old values or marks of the rows they held.
    const std::set<TRecordData *> removed{recs[0], recs[1], recs[2]};
    for (int i = 10; i < 13; ++i) {
        TRecordData *r = store.Add(row(i), -1, QByteArray::number(i));
        EXPECT_EQ(removed.count(r), 1u) << "row " << i << " got a new record";
        EXPECT_EQ(r->Values, row(i));
        EXPECT_EQ(r->RowKey, QByteArray::number(i));
        EXPECT_EQ(r->Status, usUnmodified);
        EXPECT_EQ(r->Original, nullptr);
        EXPECT_FALSE(r->Deleted);
        EXPECT_FALSE(r->Applied);
        EXPECT_EQ(r->Mark, 0u);
    }
    EXPECT_EQ(store.Add(row(13))->Values, row(13)) << "then new records";
}

TEST(RecordStore, NewRecordsTakeTheListsOfRowsRemoved)
{
    TRecordStore store;
    std::vector<const QVariant *> lists;
    std::vector<const char *> keys;
    for (int i = 0; i < 4; ++i) {
        TRecordData *r = store.Add(row(i), -1, "key" + QByteArray::number(i));
        lists.push_back(r->Values.constData());
        keys.push_back(r->RowKey.constData());
    }
    const TRowValues sharedElsewhere = store.Records[3]->Values;
    const QByteArray keySharedElsewhere = store.Records[2]->RowKey;
    store.RemoveFirst(4);

    // A new record's values are empty, in the list of a row removed last; a list still shared
    // with another holder is not written into.
    TRowValues fresh = store.NewValues(2);
    ASSERT_EQ(fresh.size(), 2);
    for (const QVariant &v : fresh) EXPECT_FALSE(v.isValid());
    EXPECT_EQ(fresh.constData(), lists[2]);
    EXPECT_EQ(sharedElsewhere, row(3)) << "the shared list kept its values";

    // The keys of the rows passed by hold the keys of posted rows; a key still shared is not
    // written into.
    QByteArray key = store.NewKey();
    EXPECT_TRUE(key.isEmpty());
    EXPECT_EQ(key.constData(), keys[3]);
    EXPECT_TRUE(store.NewKey().isNull()) << "no more keys";
    EXPECT_EQ(keySharedElsewhere, "key2");

    // A cursor takes only the rows it reads when asked for so many; the rest stay.
    std::vector<TCursorRow> taken = store.TakeSpareRows(1);
    ASSERT_EQ(taken.size(), 1u);
    EXPECT_EQ(taken[0].Values.constData(), lists[1]);
    EXPECT_EQ(store.TakeSpareRows().size(), 1u);
    EXPECT_EQ(store.NewValues(2).size(), 2) << "then new lists";
}

TEST(RecordStore, FindSeesEveryChangeBeforeAndAfterTheFirstLookUp)
{
    TRecordStore store;
    std::vector<quint64> ids;
    for (int i = 0; i < 6; ++i) ids.push_back(store.Add(row(i))->Id);
    // First look-up after the rows came in.
    ASSERT_NE(store.Find(ids[4]), nullptr);
    EXPECT_EQ(store.Find(ids[4])->Values, row(4));
    // Changes after it.
    TRecordData *added = store.Add(row(6));
    store.Remove(store.Find(ids[5]));
    store.RemoveFirst(2);
    EXPECT_EQ(store.Find(added->Id), added);
    EXPECT_EQ(store.Find(ids[5]), nullptr);
    EXPECT_EQ(store.Find(ids[0]), nullptr);
    EXPECT_EQ(store.Find(ids[1]), nullptr);
    EXPECT_EQ(store.Find(ids[2])->Values, row(2));
    // A record used again is found by its new id only.
    TRecordData *again = store.Add(row(7), -1, {}, 1000);
    EXPECT_EQ(store.Find(1000), again);
    EXPECT_EQ(store.Find(ids[0]), nullptr);
    store.Clear();
    EXPECT_EQ(store.Find(1000), nullptr);
    TRecordData *afterClear = store.Add(row(8));
    EXPECT_EQ(store.Find(afterClear->Id), afterClear);
}

} // namespace
