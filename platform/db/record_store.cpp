/*
 * Rows are owned here through unique_ptr, so a record's address stays the same while the row list
 * shifts, and the id index and the change log can hold plain pointers to it. Removing rows
 * therefore first takes their pointers out of both, then drops the records. Rows dropped from the
 * front feed spare lists, from which Add takes records, NewValues value lists and NewKey key
 * buffers. Field definitions are shared between stores and copied before a change. Clone and
 * RebuildLogFromStatus descend into stores nested in cells.
 */
#include "platform/db/record_store.h"

#include <atomic>

quint64 NextRecordMark()
{
    static std::atomic<quint64> mark{0};
    // The first mark handed out is 1, so a record's default Mark of 0 never equals one.
    return ++mark;
}

#include <algorithm>
#include <utility>

namespace {

const std::shared_ptr<const TFieldDefs> &noFieldDefs()
{
    // Never freed: stores made during static destruction still find it.
    static const auto *none = new std::shared_ptr<const TFieldDefs>(std::make_shared<TFieldDefs>());
    return *none;
}

} // namespace

TStoreFieldDefs::TStoreFieldDefs() : m_defs(noFieldDefs()) {}

TStoreFieldDefs &TStoreFieldDefs::operator=(const TFieldDefs &defs)
{
    // Puts a new set in place rather than writing into the old one, which other stores may still
    // be using.
    m_defs = std::make_shared<TFieldDefs>(defs);
    return *this;
}

void TStoreFieldDefs::Share(std::shared_ptr<const TFieldDefs> defs)
{
    m_defs = defs ? std::move(defs) : noFieldDefs();
}

TFieldDefs &TStoreFieldDefs::Edit()
{
    // With a second holder, writing in place would change the fields of another store; the common
    // empty set must stay empty for stores made later.
    if (m_defs.use_count() > 1 || m_defs == noFieldDefs())
        m_defs = std::make_shared<TFieldDefs>(*m_defs);
    // Only this store holds the set now, so changing it is changing the store's own copy.
    return const_cast<TFieldDefs &>(*m_defs);
}

namespace {

// Rows removed from the front that are kept for reuse; more would only hold memory.
constexpr size_t kMaxSpare = 4096;

} // namespace

std::unique_ptr<TRecordData> TRecordStore::newRecord()
{
    // A reused record comes back with the fields RemoveFirst reset, but still with its old Id,
    // which Add overwrites.
    if (m_spareRecords.empty()) return std::make_unique<TRecordData>();
    std::unique_ptr<TRecordData> rec = std::move(m_spareRecords.back());
    m_spareRecords.pop_back();
    return rec;
}

TRecordData *TRecordStore::Add(TRowValues values, qsizetype pos, QByteArray rowKey, quint64 id)
{
    std::unique_ptr<TRecordData> rec = newRecord();
    // An id given by the caller does not advance m_nextId.
    rec->Id = id ? id : m_nextId++;
    rec->Values = std::move(values);
    rec->RowKey = std::move(rowKey);
    TRecordData *raw = rec.get();
    // Before the first Find there is no index to maintain; Find will pick this row up from
    // Records.
    if (m_indexed) m_byId[raw->Id] = raw;
    // With three rows, pos 1 inserts before the second, while -1, 3 or more append.
    if (pos < 0 || pos >= qsizetype(Records.size()))
        Records.push_back(std::move(rec));
    else
        Records.insert(Records.begin() + pos, std::move(rec));
    return raw;
}

void TRecordStore::Remove(TRecordData *rec)
{
    // The search compares addresses only, so a pointer that is not in this store returns before it
    // is dereferenced.
    const qsizetype i = NaturalIndexOf(rec);
    if (i < 0) return;
    if (m_indexed) m_byId.erase(rec->Id);
    Log.erase(std::remove_if(Log.begin(), Log.end(),
                             [rec](const TChangeLogEntry &e) { return e.Record == rec; }),
              Log.end());
    Records.erase(Records.begin() + i);
}

void TRecordStore::RemoveFirst(qsizetype count)
{
    count = std::min<qsizetype>(count, qsizetype(Records.size()));
    if (count <= 0) return;
    if (m_indexed && count == qsizetype(Records.size()))
        m_byId.clear(); // every record goes
    else if (m_indexed)
        for (qsizetype i = 0; i < count; ++i) m_byId.erase(Records[size_t(i)]->Id);
    if (!Log.empty()) {
        // Compares addresses against the doomed rows, so this must run while Records still owns
        // them; the loop below moves records out and leaves null slots.
        const auto doomed = [&](const TChangeLogEntry &e) {
            for (qsizetype i = 0; i < count; ++i)
                if (Records[size_t(i)].get() == e.Record) return true;
            return false;
        };
        Log.erase(std::remove_if(Log.begin(), Log.end(), doomed), Log.end());
    }
    // Room for the rows at once, rather than growing step by step as they come; a window
    // dropping a row at a time grows the lists by halves, not by one row each time.
    const auto makeRoom = [count](auto &spare) {
        const size_t wanted = std::min(kMaxSpare, spare.size() + size_t(count));
        // With size and capacity 100 and one row to drop, wanted is 101 and the reservation 150;
        // the next 49 single drops then need no allocation.
        if (wanted > spare.capacity())
            spare.reserve(std::min(kMaxSpare, std::max(wanted, spare.capacity() * 3 / 2)));
    };
    makeRoom(m_spareRows);
    makeRoom(m_spareRecords);
    for (qsizetype i = 0; i < count; ++i) {
        std::unique_ptr<TRecordData> &rec = Records[size_t(i)];
        if (m_spareRows.size() < kMaxSpare)
            m_spareRows.push_back(TCursorRow{std::move(rec->Values), std::move(rec->RowKey)});
        if (m_spareRecords.size() < kMaxSpare) {
            // When the spare rows were full, the values and key are still in the record and are
            // released here.
            rec->Values = TRowValues();
            rec->RowKey = QByteArray();
            rec->Status = usUnmodified;
            rec->Original.reset();
            rec->Deleted = false;
            rec->Applied = false;
            rec->Mark = 0;
            m_spareRecords.push_back(std::move(rec));
        }
    }
    // Also frees the records that found no room among the spares.
    Records.erase(Records.begin(), Records.begin() + count);
}

std::vector<TCursorRow> TRecordStore::TakeSpareRows(qsizetype most)
{
    // Takes from the end: of ten spare rows, a `most` of 3 hands over the last three and leaves
    // seven, while -1 or 10 empties the list.
    if (most < 0 || size_t(most) >= m_spareRows.size()) return std::exchange(m_spareRows, {});
    const auto from = m_spareRows.end() - most;
    std::vector<TCursorRow> rows(std::make_move_iterator(from),
                                 std::make_move_iterator(m_spareRows.end()));
    m_spareRows.erase(from, m_spareRows.end());
    return rows;
}

TRowValues TRecordStore::NewValues(int count)
{
    while (!m_spareRows.empty()) {
        TCursorRow &spare = m_spareRows.back();
        // The key is saved before the value list is judged, so a row whose list is still shared
        // can yield its key. A shared key is not kept, since writing to it would allocate anyway.
        if (spare.RowKey.isDetached() && m_spareKeys.size() < kMaxSpare)
            m_spareKeys.push_back(std::move(spare.RowKey));
        TRowValues values = std::move(spare.Values);
        m_spareRows.pop_back();
        if (!values.isDetached()) continue; // another list still shares it
        values.clear();                     // keeps the list's memory
        values.resize(count);
        return values;
    }
    return TRowValues(count);
}

QByteArray TRecordStore::NewKey()
{
    if (m_spareKeys.empty()) return {};
    QByteArray key = std::move(m_spareKeys.back());
    m_spareKeys.pop_back();
    key.truncate(0); // keeps its memory
    return key;
}

TRecordData *TRecordStore::Find(quint64 id) const
{
    // From here on m_indexed makes Add, Remove and RemoveFirst update the map; a change to Records
    // that bypasses them would leave it stale.
    if (!m_indexed) {
        m_byId.reserve(Records.size());
        for (const auto &r : Records) m_byId[r->Id] = r.get();
        m_indexed = true;
    }
    auto it = m_byId.find(id);
    return it == m_byId.end() ? nullptr : it->second;
}

qsizetype TRecordStore::NaturalIndexOf(const TRecordData *rec) const
{
    // Rows are mostly looked up near one end: appends and recent edits near the last, rows
    // inserted one after another at the top of a window near the first. Both ends are
    // searched towards the middle, the last first.
    qsizetype back = qsizetype(Records.size()) - 1;
    // Five rows are tried in the order 4, 0, 3, 1, 2; an empty store gives back = -1 and skips the
    // loop.
    for (qsizetype front = 0; front <= back; ++front, --back) {
        if (Records[size_t(back)].get() == rec) return back;
        if (Records[size_t(front)].get() == rec) return front;
    }
    return -1;
}

void TRecordStore::Clear()
{
    // m_nextId is left as it is, so ids handed out before are not given to new rows.
    Records.clear();
    Log.clear();
    m_byId.clear();
    m_indexed = false;
    m_spareRows.clear();
    m_spareKeys.clear();
}

void TRecordStore::RebuildLogFromStatus()
{
    // Entries come out in row order, not in the order the changes were made.
    Log.clear();
    for (const auto &r : Records) {
        for (const QVariant &cell : r->Values)
            if (TRecordStorePtr nested = NestedStoreOf(cell)) nested->RebuildLogFromStatus();
        TChangeLogEntry e;
        e.Record = r.get();
        // Tested first because a deleted row can also be inserted or modified; that status goes
        // into StatusBefore.
        if (r->Deleted) {
            e.Kind = ukDelete;
            e.StatusBefore = r->Status;
        } else if (r->Status == usInserted) {
            e.Kind = ukInsert;
        } else if (r->Status == usModified) {
            e.Kind = ukModify;
            e.Before = r->Original ? *r->Original : r->Values;
            e.StatusBefore = usUnmodified;
            e.HadOriginal = false;
        } else {
            continue;
        }
        Log.push_back(std::move(e));
    }
}

namespace {

TRowValues deepCopyValues(const TRowValues &v)
{
    TRowValues out = v;
    // Copying the list copies only the pointers to nested stores, so without this step both rows
    // would edit the same nested table.
    for (QVariant &cell : out)
        if (TRecordStorePtr nested = NestedStoreOf(cell)) cell = NestedCell(nested->Clone());
    return out;
}

} // namespace

std::shared_ptr<TRecordStore> TRecordStore::Clone() const
{
    auto copy = std::make_shared<TRecordStore>();
    copy->Defs = Defs;
    copy->AutoIncValue = AutoIncValue;
    for (const auto &r : Records) {
        // Add numbers the copies afresh from 1: rows with ids 5 and 9 become 1 and 2, so ids of
        // the source do not carry over.
        TRecordData *c = copy->Add(deepCopyValues(r->Values), -1, r->RowKey);
        c->Status = r->Status;
        c->Deleted = r->Deleted;
        if (r->Original) c->Original = std::make_unique<TRowValues>(*r->Original);
    }
    return copy;
}

TRecordStorePtr NestedStoreOf(const QVariant &cell)
{
    // Checking the exact type first keeps value() from attempting a conversion on ordinary cells.
    if (cell.typeId() != qMetaTypeId<TRecordStorePtr>()) return nullptr;
    return cell.value<TRecordStorePtr>();
}

QVariant NestedCell(const TRecordStorePtr &store)
{
    return QVariant::fromValue(store);
}
