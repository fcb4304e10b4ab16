/*
 * Marks rows by keeping their bookmarks in a list sorted by the data set's own comparison. FindKey
 * bisects that list, so whatever changes keys must leave them sorted; its index also serves as the
 * insert position. Changes to the list end in ListChanged, which empties the lookup cache before
 * it notifies. A keyboard range takes two calls around each cursor move, RangeStep before and
 * RangeContinue after, joined by m_extending.
 */
#include "lumivane/model/nodes/row_selector.h"

#include "lumivane/model/nodes/data_node.h"
#include "platform/db/dataset.h"

#include <algorithm>

void TMySelector::SetDataSet(TDataSet *dataSet)
{
    m_dataSet = dataSet;
    m_cacheKey.clear();
    m_cacheIndex = -1;
}

bool TMySelector::HasOpenDataSet() const
{
    return m_dataSet && m_dataSet->Active();
}

int TMySelector::CompareKeys(const QByteArray &a, const QByteArray &b) const
{
    return HasOpenDataSet() ? m_dataSet->CompareBookmarks(a, b) : 0;
}

QByteArray TMySelector::CurrentKey() const
{
    if (!HasOpenDataSet() || m_dataSet->IsEmpty()) return QByteArray();
    return m_dataSet->GetBookmark();
}

bool TMySelector::FindKey(const QByteArray &key, int &index) const
{
    // The index tells whether the cache is filled: a cleared cache holds an empty key, which would
    // match an empty key asked for.
    if (key == m_cacheKey && m_cacheIndex >= 0) {
        index = m_cacheIndex;
        return m_cacheFound;
    }
    int lo = 0, hi = Count() - 1;
    bool found = false;
    // With keys A, C, E, a search for D passes C (lo = 2), then E (hi = 1), and ends with index 2,
    // the place for D. On a match hi drops below lo, which ends the loop at the match.
    while (hi >= lo) {
        const int mid = (lo + hi) / 2;
        const int c = CompareKeys(m_keys.at(mid), key);
        if (c < 0) {
            lo = mid + 1;
        } else {
            hi = mid - 1;
            if (c == 0) {
                lo = mid;
                found = true;
            }
        }
    }
    index = lo;
    m_cacheKey = key;
    m_cacheIndex = lo;
    m_cacheFound = found;
    return found;
}

bool TMySelector::IsSelected(const QByteArray &key) const
{
    int index = 0;
    // Being in the list and the inversion cancel out: a listed key is unmarked while inverted.
    return FindKey(key, index) != m_inverted;
}

bool TMySelector::IsCurrentInList() const
{
    const QByteArray key = CurrentKey();
    int index = 0;
    return !key.isEmpty() && FindKey(key, index);
}

void TMySelector::SelectCurrent(bool value)
{
    const QByteArray key = CurrentKey();
    if (key.isEmpty()) return;
    int index = 0;
    // Nothing to do when the list already agrees; otherwise index is the insert place or the key's
    // position, as needed below.
    if (FindKey(key, index) == value) return;
    if (value)
        InsertKey(index, key);
    else
        DeleteKey(index);
}

void TMySelector::ToggleCurrent()
{
    SelectCurrent(!IsCurrentInList());
}

void TMySelector::InsertKey(int index, const QByteArray &key)
{
    m_keys.insert(index, key);
    ListChanged();
}

void TMySelector::DeleteKey(int index)
{
    m_keys.removeAt(index);
    ListChanged();
}

void TMySelector::ListChanged()
{
    // Cached positions are stale once the list changes, and a listener called by Changed may ask
    // for marks at once.
    m_cacheKey.clear();
    m_cacheIndex = -1;
    if (HasOpenDataSet()) Changed();
}

void TMySelector::Clear()
{
    m_inverted = false;
    m_hasAnchor = false;
    m_anchor.clear();
    m_extending = false;
    m_moved.clear();
    // The state above is reset even when there are no keys to remove.
    if (m_keys.isEmpty()) return;
    m_keys.clear();
    ListChanged();
}

void TMySelector::Invert()
{
    // Inverting an empty list would mark every row, so the inversion goes off instead.
    if (!HasOpenDataSet() || m_keys.isEmpty()) {
        m_inverted = false;
        return;
    }
    m_inverted = !m_inverted;
    Changed();
}

bool TMySelector::RemoveInvalidKeys()
{
    if (!HasOpenDataSet()) return false;
    m_dataSet->CheckBrowseMode();
    bool removed = false;
    // Runs backwards so that a removal does not shift the keys still to be checked.
    for (int i = Count() - 1; i >= 0; --i) {
        if (m_dataSet->BookmarkValid(m_keys.at(i))) continue;
        m_keys.removeAt(i);
        removed = true;
    }
    if (removed) ListChanged();
    return removed;
}

bool TMySelector::SortKeys()
{
    if (!HasOpenDataSet() || Count() < 2) return false;
    const QList<QByteArray> before = m_keys;
    std::stable_sort(
        m_keys.begin(), m_keys.end(),
        [this](const QByteArray &a, const QByteArray &b) { return CompareKeys(a, b) < 0; });
    if (m_keys == before) return false;
    ListChanged();
    return true;
}

bool TMySelector::MoveKeys(const QHash<QByteArray, QByteArray> &moved)
{
    if (moved.isEmpty()) return false;
    bool changed = false;
    for (QByteArray &key : m_keys) {
        const auto it = moved.constFind(key);
        if (it == moved.cend() || it.value() == key) continue;
        key = it.value();
        changed = true;
    }
    if (m_hasAnchor) m_anchor = moved.value(m_anchor, m_anchor);
    // Earlier moves are carried on before the new ones are added: a to b followed by b to c makes
    // a lead to c. The other order would break a swap, sending a fresh b to c entry back to b.
    for (QByteArray &to : m_moved) to = moved.value(to, to);
    for (auto it = moved.cbegin(); it != moved.cend(); ++it) m_moved.insert(it.key(), it.value());
    if (!changed) return false;
    // New bookmarks may break the order FindKey relies on, and std::unique drops only equal
    // neighbours, so the sort comes first.
    std::stable_sort(
        m_keys.begin(), m_keys.end(),
        [this](const QByteArray &a, const QByteArray &b) { return CompareKeys(a, b) < 0; });
    // Two old keys may have found the same row.
    m_keys.erase(std::unique(m_keys.begin(), m_keys.end()), m_keys.end());
    ListChanged();
    return true;
}

void TMySelector::ClickRow()
{
    m_hasAnchor = false;
    m_anchor.clear();
    // Reset before the toggle, whose notice may make listeners read the marks.
    m_inverted = false;
    ToggleCurrent();
}

void TMySelector::SelectIfEmpty(bool flag)
{
    if (flag && m_keys.isEmpty()) SelectCurrent(true);
}

void TMySelector::RangeStep(int direction)
{
    if (!m_hasAnchor) {
        m_anchor = CurrentKey();
        SelectCurrent(true);
        m_hasAnchor = true;
        m_extending = true;
        return;
    }
    // Moving back towards the anchor unmarks the row being left.
    const int c = CompareKeys(CurrentKey(), m_anchor);
    // Below the anchor c is 1: a step down (+1) extends, while a step up (-1) equals -c, so the
    // row being left is unmarked and RangeContinue does nothing. On the anchor c is 0, so either
    // direction extends and the anchor stays marked.
    m_extending = c != -direction;
    if (c == -direction) SelectCurrent(false);
}

void TMySelector::RangeContinue()
{
    if (m_extending) ToggleCurrent();
}

void TRowSelector::Changed()
{
    m_node->AnnounceSelection();
}
