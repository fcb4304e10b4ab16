// TDataSet: search keys (SetKey, GotoKey, GotoNearest, FindKey, FindNearest) and ranges over
// the current index.
#include "platform/db/dataset.h"

#include "platform/db/data_source.h"
#include "platform/db/fields.h"
#include "platform/db/filter_expr.h"
#include "platform/rtl/scope_guard.h"

#include <algorithm>

namespace {

const QString kNoIndex = QStringLiteral("No index currently active");
const QString kNotSetKey = QStringLiteral("Dataset not in set key mode");

} // namespace

// Fields come out in sort key order, so position i in the list is matched with the i-th index
// value by SetKeyValues. A sort key whose buffer index no field object carries adds nothing, so
// the list can be shorter than m_sortKeys.
std::vector<TField *> TDataSet::IndexFields() const
{
    std::vector<TField *> out;
    for (const TSortKey &k : m_sortKeys)
        for (TField *f : m_fields)
            if (f->m_bufferIndex == k.Field) {
                out.push_back(f);
                break;
            }
    return out;
}

void TDataSet::CheckIndex() const
{
    if (m_sortKeys.empty()) DatabaseError(kNoIndex, Name());
}

void TDataSet::CheckSetKeyMode() const
{
    if (m_state != dsSetKey) DatabaseError(kNotSetKey, Name());
}

void TDataSet::BeginSetKey(KeyIndex index, bool clear)
{
    CheckBrowseMode();
    CheckIndex();
    KeyBuffer &key = m_keyBuffers[index];
    if (clear) key = KeyBuffer{TRowValues(m_dataFieldCount), 0, false};
    m_keySaved = key;
    m_keyIndex = index;
    SetState(dsSetKey);
    LoadBuffer();
    DataEvent(deDataSetChange);
}

// Leaves dsSetKey. Values typed into a key go straight into m_keyBuffers, so a commit has nothing
// to copy, and only a cancel writes, putting back m_keySaved. The deCheckBrowseMode event goes out
// first, while the state is still dsSetKey, so a value written in answer to it is kept or undone
// with the rest of the key.
void TDataSet::PostKeyBuffer(bool commit)
{
    DataEvent(deCheckBrowseMode);
    if (!commit) m_keyBuffers[m_keyIndex] = m_keySaved;
    SetState(dsBrowse);
    LoadBuffer();
    DataEvent(deDataSetChange);
}

void TDataSet::SetKey()
{
    BeginSetKey(kiLookup, true);
}
// Unlike SetKey, keeps the values, field count and exclusive flag of the last lookup key, so one
// part of it can be changed.
void TDataSet::EditKey()
{
    BeginSetKey(kiLookup, false);
}
void TDataSet::SetRangeStart()
{
    BeginSetKey(kiRangeStart, true);
}
void TDataSet::SetRangeEnd()
{
    BeginSetKey(kiRangeEnd, true);
}
void TDataSet::EditRangeStart()
{
    BeginSetKey(kiRangeStart, false);
}
void TDataSet::EditRangeEnd()
{
    BeginSetKey(kiRangeEnd, false);
}

bool TDataSet::KeyExclusive() const
{
    CheckSetKeyMode();
    return m_keyBuffers[m_keyIndex].Exclusive;
}

void TDataSet::SetKeyExclusive(bool value)
{
    CheckSetKeyMode();
    m_keyBuffers[m_keyIndex].Exclusive = value;
}

int TDataSet::KeyFieldCount() const
{
    CheckSetKeyMode();
    return m_keyBuffers[m_keyIndex].FieldCount;
}

void TDataSet::SetKeyFieldCount(int value)
{
    CheckSetKeyMode();
    // A negative count becomes 0, which KeyLength reads as "no limit", not as an empty key. A
    // count above the number of index fields is cut there too.
    m_keyBuffers[m_keyIndex].FieldCount = std::max(0, value);
}

// Writes values to the first index fields of a key in dsSetKey, as a program would.
void TDataSet::SetKeyValues(KeyIndex index, const QVariantList &values)
{
    BeginSetKey(index, true);
    {
        // SetValue can throw on a value the field does not take. The guard then leaves dsSetKey
        // through PostKeyBuffer(false). On success the dataset stays in dsSetKey, and the callers
        // go on to a method that starts with CheckBrowseMode.
        TOnFailure undo([&] { PostKeyBuffer(false); });
        const std::vector<TField *> fields = IndexFields();
        // Surplus values are ignored and missing ones shorten the key: two values on a three-field
        // index give n = 2, and the search compares two fields only.
        const int n = int(std::min<size_t>(fields.size(), size_t(values.size())));
        for (int i = 0; i < n; ++i) fields[size_t(i)]->SetValue(values[i]);
        m_keyBuffers[index].FieldCount = n;
    }
}

// The number of leading index fields that take part in a comparison. On a three-field index a
// FieldCount of 0 gives 3 and a FieldCount of 2 gives 2; with stopAtNull and a null second value
// the result is 1. Searches pass false, so a null is a value to look for; ranges pass true, so an
// unset value ends the bound.
int TDataSet::KeyLength(const KeyBuffer &key, bool stopAtNull) const
{
    int n = int(m_sortKeys.size());
    if (key.FieldCount > 0) n = std::min(n, key.FieldCount);
    if (stopAtNull)
        for (int i = 0; i < n; ++i) {
            const int f = m_sortKeys[size_t(i)].Field;
            if (f >= key.Values.size() || !key.Values[f].isValid()) return i;
        }
    return n;
}

// Compares a record with a key over the first `length` index fields in index order:
// negative when the record comes before the key.
int TDataSet::CompareKey(const TRecordData *rec, const KeyBuffer &key, int length) const
{
    for (int i = 0; i < length; ++i) {
        const TSortKey &k = m_sortKeys[size_t(i)];
        static const QVariant null;
        // A row or key shorter than the field index counts as null there, which avoids reading
        // past its end.
        const QVariant &have = k.Field < rec->Values.size() ? rec->Values.at(k.Field) : null;
        const QVariant &want = k.Field < key.Values.size() ? key.Values.at(k.Field) : null;
        int c = CompareValues(have, want, k.CaseInsensitive);
        // Turning the sign round keeps "negative means before the key" true on descending fields:
        // record 9 against key 5 comes out negative, because 9 stands first. Callers need not look
        // at the direction.
        if (k.Descending) c = -c;
        if (c != 0) return c;
    }
    return 0;
}

// The view position of the first record equal to the key (nearest: at or after it, after it
// when exclusive); -1 when none.
qsizetype TDataSet::SeekKey(const KeyBuffer &key, bool nearest)
{
    const int length = KeyLength(key, false);
    const bool after = nearest && key.Exclusive;
    if (!m_nativeOrder) {
        // The view is sorted by the index here: binary search.
        FetchAll();
        // With 10, 20, 20, 30 and key 20 the predicate holds for 10 only, giving position 1. In an
        // exclusive nearest search it holds for both 20s as well, giving position 3.
        const auto it =
            std::partition_point(m_view.begin(), m_view.end(), [&](const TRecordData *rec) {
                const int c = CompareKey(rec, key, length);
                return after ? c <= 0 : c < 0;
            });
        if (it == m_view.end()) return -1;
        if (!nearest && CompareKey(*it, key, length) != 0) return -1;
        return qsizetype(it - m_view.begin());
    }
    // The source ordered the rows: walk them as they come, from the source's first row. A
    // windowed view drops rows behind the walk and goes back to the current row when no row
    // fits.
    KnowViewBase(); // the row to go back to is named by its place
    const qint64 current = m_cur >= 0 ? m_viewBase + m_cur : qint64(-1);
    bool dropped = m_viewBase > 0 && m_state != dsEdit && m_state != dsInsert && SeekSource(0);
    for (size_t i = 0; EnsureRow(i); ++i) {
        const int c = CompareKey(m_view[i], key, length);
        // An exact search does not stop at the first greater record but reads on to the end, so a
        // miss costs a full walk.
        if ((!nearest && c == 0) || (nearest && (c > 0 || (c == 0 && !after))))
            return qsizetype(i) - TrimView(qsizetype(i));
        const qsizetype n = TrimView(qsizetype(i));
        // TrimView reports how many rows it took off the front, and the index moves down with
        // them. At i = 50 with 40 rows dropped, i becomes 10 and the loop goes on with 11.
        i -= size_t(n);
        dropped = dropped || n > 0;
    }
    if (dropped) ReturnToSourceRow(current);
    return -1;
}

bool TDataSet::GotoKey()
{
    CheckBrowseMode();
    CheckIndex();
    DoBeforeScroll();
    // On a miss the current record stays as it is and DoAfterScroll is not called, although
    // DoBeforeScroll already was.
    return ScrollToFound(SeekKey(m_keyBuffers[kiLookup], false));
}

void TDataSet::GotoNearest()
{
    CheckBrowseMode();
    CheckIndex();
    DoBeforeScroll();
    const qsizetype i = SeekKey(m_keyBuffers[kiLookup], true);
    if (i >= 0) {
        m_cur = i;
        m_bof = m_eof = false;
    } else {
        // No record is at or after the key, so the last one becomes current. In an empty view
        // m_cur becomes -1 and both m_bof and m_eof are true.
        FetchToEnd();
        m_cur = qsizetype(m_view.size()) - 1;
        m_bof = m_cur <= 0;
        m_eof = true;
    }
    LoadBuffer();
    DataEvent(deDataSetChange);
    DoAfterScroll();
}

bool TDataSet::FindKey(const QVariantList &keyValues)
{
    SetKeyValues(kiLookup, keyValues);
    return GotoKey();
}

void TDataSet::FindNearest(const QVariantList &keyValues)
{
    SetKeyValues(kiLookup, keyValues);
    GotoNearest();
}

bool TDataSet::PassesRange(const TRecordData *rec) const
{
    const KeyBuffer &start = m_keyBuffers[kiCurRangeStart];
    const KeyBuffer &end = m_keyBuffers[kiCurRangeEnd];
    // A length of 0 means the bound is open on this side. Only the fields that were set are
    // compared, so a start of one value on a two-field index admits every record with that first
    // value, unless the start is exclusive.
    if (const int n = KeyLength(start, true); n > 0) {
        const int c = CompareKey(rec, start, n);
        if (c < 0 || (c == 0 && start.Exclusive)) return false;
    }
    if (const int n = KeyLength(end, true); n > 0) {
        const int c = CompareKey(rec, end, n);
        if (c > 0 || (c == 0 && end.Exclusive)) return false;
    }
    return true;
}

bool TDataSet::ApplyNativeRange(const TIndexRange *)
{
    return false;
}

void TDataSet::ApplyRange()
{
    CheckBrowseMode();
    CheckIndex();
    // PassesRange reads only these copies. Editing the range keys afterwards therefore changes
    // nothing until the range is applied again.
    m_keyBuffers[kiCurRangeStart] = m_keyBuffers[kiRangeStart];
    m_keyBuffers[kiCurRangeEnd] = m_keyBuffers[kiRangeEnd];
    m_rangeActive = true;
    TIndexRange range;
    range.Keys = m_sortKeys;
    const KeyBuffer &start = m_keyBuffers[kiCurRangeStart], &end = m_keyBuffers[kiCurRangeEnd];
    for (int i = 0, n = KeyLength(start, true); i < n; ++i)
        range.Start << start.Values[m_sortKeys[size_t(i)].Field];
    for (int i = 0, n = KeyLength(end, true); i < n; ++i)
        range.End << end.Values[m_sortKeys[size_t(i)].Field];
    range.StartExclusive = start.Exclusive;
    range.EndExclusive = end.Exclusive;
    ApplyNativeRange(&range);
    RebuildView(0);
    First();
}

void TDataSet::ClearRange()
{
    // Does not refresh the view itself; CancelRange does so with Resync. The kiRangeStart and
    // kiRangeEnd keys keep their values, so EditRangeStart can take them up again.
    if (!m_rangeActive) return;
    m_rangeActive = false;
    m_keyBuffers[kiCurRangeStart] = KeyBuffer{TRowValues(m_dataFieldCount), 0, false};
    m_keyBuffers[kiCurRangeEnd] = m_keyBuffers[kiCurRangeStart];
    ApplyNativeRange(nullptr);
}

void TDataSet::CancelRange()
{
    CheckBrowseMode();
    if (!m_rangeActive) return;
    ClearRange();
    Resync();
}

void TDataSet::SetRange(const QVariantList &startValues, const QVariantList &endValues)
{
    SetKeyValues(kiRangeStart, startValues);
    SetKeyValues(kiRangeEnd, endValues);
    ApplyRange();
}
