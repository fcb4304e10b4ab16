// TDataSet: bookmarks, Locate/Lookup, Find*, filters.
#include "platform/db/dataset.h"

#include "platform/db/data_source.h"
#include "platform/db/fields.h"
#include "platform/db/filter_expr.h"
#include "platform/rtl/scope_guard.h"

#include <algorithm>
#include <unordered_set>

namespace {

const QString kRecordNotFound = QStringLiteral("Record not found");

bool isEditState(TDataSetState s)
{
    return s == dsEdit || s == dsInsert;
}

} // namespace

// --- bookmarks -----------------------------------------------------------------------------

TBookmark TDataSet::GetBookmark() const
{
    // While the data pointer is on a looked-at record instead of the current one, the bookmark has
    // to name that record.
    if (m_lookPtr && m_lookPtr == m_dataPtr && m_lookRec) return BookmarkOf(m_lookRec);
    if (!Active() || m_state == dsInsert) return {};
    TRecordData *rec = CurrentRecord();
    return rec ? BookmarkOf(rec) : QByteArray();
}

TBookmark TDataSet::BookmarkOf(const TRecordData *rec) const
{
    // The bookmark is the record's Id as decimal text, which HeldRecordOf turns back into a
    // number.
    return QByteArray::number(rec->Id);
}

// Gives null for text that is not a number or when there is no store. A record found here may
// still be outside the view, which is why callers also ask ViewIndexOf.
TRecordData *TDataSet::HeldRecordOf(const TBookmark &bookmark) const
{
    bool ok = false;
    const quint64 id = bookmark.toULongLong(&ok);
    return ok && m_store ? m_store->Find(id) : nullptr;
}

void TDataSet::GotoBookmark(const TBookmark &bookmark)
{
    CheckBrowseMode();
    TRecordData *rec = bookmark.isEmpty() ? nullptr : HeldRecordOf(bookmark);
    qsizetype idx = rec ? ViewIndexOf(rec) : -1;
    if (idx < 0 && !bookmark.isEmpty() && m_store && SeekBookmark(bookmark)) {
        // Seeking can change which rows are held, so both the record and its index are looked up
        // again instead of reusing the earlier results.
        rec = HeldRecordOf(bookmark);
        idx = rec ? ViewIndexOf(rec) : -1;
    }
    if (idx < 0) DatabaseError(kRecordNotFound, Name());
    MoveTo(idx, true);
}

bool TDataSet::BookmarkValid(const TBookmark &bookmark) const
{
    if (!Active() || bookmark.isEmpty() || !m_store) return false;
    // A row in the view settles the question without asking the source. Nothing moves here, unlike
    // in GotoBookmark.
    if (TRecordData *rec = HeldRecordOf(bookmark); rec && ViewIndexOf(rec) >= 0) return true;
    return SourceHasBookmark(bookmark);
}

int TDataSet::CompareBookmarks(const TBookmark &a, const TBookmark &b) const
{
    // An empty bookmark sorts before a filled one, and two empty ones are equal.
    if (a.isEmpty() || b.isEmpty()) return a.isEmpty() == b.isEmpty() ? 0 : (a.isEmpty() ? -1 : 1);
    if (a == b) return 0;
    // The place of each row: in the view when it is held, else in the source (a window's rows
    // are source rows from ViewBase on, once the view's place is known).
    const auto held = [this](const TBookmark &bookmark) {
        const TRecordData *rec = HeldRecordOf(bookmark);
        return rec && ViewIndexOf(rec) >= 0;
    };
    // Two held rows share the same view base, so their order is right even while that base is
    // unknown. It is worked out only when one of them must be compared by its place in the source.
    if (m_unplaced && !(held(a) && held(b))) KnowViewBase();
    const auto placeOf = [this](const TBookmark &bookmark) -> qint64 {
        if (TRecordData *rec = HeldRecordOf(bookmark)) {
            const qsizetype idx = ViewIndexOf(rec);
            // With a view base of 100, index 3 is source row 103, which can be compared directly
            // with a position the source reports for a row outside the view.
            if (idx >= 0) return ViewBase() + idx;
        }
        return Active() ? SourcePositionOf(bookmark) : -1;
    };
    const qint64 pa = placeOf(a), pb = placeOf(b);
    if (pa >= 0 && pb >= 0 && pa != pb) return pa < pb ? -1 : 1;
    // A row that has a place comes before one that has none.
    if ((pa >= 0) != (pb >= 0)) return pa >= 0 ? -1 : 1;
    // Neither is found (or both name one place): a fixed order all the same.
    bool oka = false, okb = false;
    // Numbers are compared by value, since as text "10" would come before "9". A bookmark that is
    // a number comes before one that is not.
    const quint64 ia = a.toULongLong(&oka), ib = b.toULongLong(&okb);
    if (oka && okb) return ia < ib ? -1 : 1;
    if (oka != okb) return oka ? -1 : 1;
    return a < b ? -1 : 1;
}

// --- searching -------------------------------------------------------------------------------

bool TDataSet::MatchesKeys(const TRecordData *rec, const std::vector<TField *> &fields,
                           const QVariantList &values, TLocateOptions options) const
{
    for (size_t i = 0; i < fields.size(); ++i) {
        const TField *f = fields[i];
        const QVariant &want = values[qsizetype(i)];
        QVariant have;
        const int bi = f->m_bufferIndex;
        // Indexes below m_dataFieldCount are stored values and those from there on are calculated.
        // With 8 data fields, index 10 is entry 2 of m_calcBuffer.
        if (bi >= 0 && bi < m_dataFieldCount) {
            have = bi < rec->Values.size() ? rec->Values[bi] : QVariant();
        } else {
            // Calculated key fields need the record's calculated values.
            auto *self = const_cast<TDataSet *>(this);
            // This overwrites m_calcBuffer with the values of the tested record, so FindMatching
            // has to calculate them again for the record shown before.
            self->CalculateFields(&rec->Values);
            have = m_calcBuffer[bi - m_dataFieldCount];
        }
        // A null matches only a null; it is never compared as a value.
        if (!want.isValid() || !have.isValid()) {
            if (want.isValid() != have.isValid()) return false;
            continue;
        }
        if (IsTextFieldType(f->DataType()) ||
            (want.typeId() == QMetaType::QString && have.typeId() == QMetaType::QString)) {
            const QString h = have.toString(), w = want.toString();
            const Qt::CaseSensitivity cs =
                options.Contains(loCaseInsensitive) ? Qt::CaseInsensitive : Qt::CaseSensitive;
            // With loPartialKey the wanted text must be the beginning of the stored one: "Sm"
            // finds "Smith", but "Smith" does not find "Sm". Fields that are not text ignore the
            // option and go to CompareValues.
            if (options.Contains(loPartialKey) ? !h.startsWith(w, cs) : h.compare(w, cs) != 0)
                return false;
        } else if (CompareValues(have, want, false) != 0) {
            return false;
        }
    }
    return true;
}

// Returns a view position, or -1 when nothing matches. It does not make the found row current:
// Locate scrolls to it, while Lookup only reads it.
qsizetype TDataSet::FindMatching(const QString &keyFields, const QVariant &keyValues,
                                 TLocateOptions options, std::vector<TField *> *fieldsOut)
{
    CheckActive();
    const std::vector<TField *> fields = GetFieldList(keyFields);
    if (fields.empty()) return -1;
    QVariantList values;
    if (fields.size() == 1) {
        // A single key field takes either a bare value or a list of one. Several fields need a
        // list of exactly the same length.
        if (keyValues.typeId() == QMetaType::QVariantList && keyValues.toList().size() == 1)
            values << keyValues.toList().first();
        else
            values << keyValues;
    } else {
        values = keyValues.toList();
        if (values.size() != qsizetype(fields.size()))
            DatabaseError(
                QStringLiteral("Number of key values does not match number of key fields"), Name());
    }
    for (size_t i = 0; i < fields.size(); ++i) {
        QVariant &v = values[qsizetype(i)];
        if (!v.isValid() || v.isNull()) {
            // A typed null is still valid to QVariant, so it is turned into an invalid one, the
            // only form MatchesKeys treats as null.
            v = QVariant();
            continue;
        }
        if (IsTextFieldType(fields[i]->DataType())) {
            v = v.toString();
            continue;
        }
        try {
            // Text for a date field is parsed into a number first. If that fails, NormalizeValue
            // gets the text and decides.
            if (IsDateTimeFieldType(fields[i]->DataType()) && v.typeId() == QMetaType::QString) {
                double dt = 0;
                if (ParseDateTimeText(v.toString(), dt)) {
                    v = dt;
                    continue;
                }
            }
            v = NormalizeValue(v, fields[i]->DataType());
        } catch (const EDatabaseError &) {
            return -1; // a value that cannot be of the field's type matches no record
        }
    }
    if (fieldsOut) *fieldsOut = fields;
    // When the view is ordered by an index that starts with the key fields, the first match
    // is found by binary search instead of a scan.
    bool indexed =
        !options.Contains(loPartialKey) && !m_nativeOrder && m_sortKeys.size() >= fields.size();
    // The key fields must be the leading sort keys in the same order, and stored, not calculated.
    // For text the index must also treat case as the search does, because otherwise the matches
    // would not lie where the binary search expects them.
    for (size_t i = 0; indexed && i < fields.size(); ++i) {
        const TSortKey &k = m_sortKeys[i];
        indexed = k.Field == fields[i]->m_bufferIndex && k.Field < m_dataFieldCount &&
                  (!IsTextFieldType(fields[i]->DataType()) ||
                   k.CaseInsensitive == options.Contains(loCaseInsensitive));
    }
    if (indexed) {
        FetchAll();
        const auto before = [&](const TRecordData *rec, int) {
            for (size_t i = 0; i < fields.size(); ++i) {
                const TSortKey &k = m_sortKeys[i];
                int c =
                    CompareValues(k.Field < rec->Values.size() ? rec->Values[k.Field] : QVariant(),
                                  values[qsizetype(i)], k.CaseInsensitive);
                if (k.Descending) c = -c;
                if (c != 0) return c < 0;
            }
            return false;
        };
        // The 0 is a dummy that `before` ignores, as the wanted values are captured. The result is
        // only the first record not before the key, so MatchesKeys still has to confirm that it is
        // equal.
        const auto it = std::lower_bound(m_view.begin(), m_view.end(), 0, before);
        if (it == m_view.end() || !MatchesKeys(*it, fields, values, options)) return -1;
        return qsizetype(it - m_view.begin());
    }
    const TDataSetState saved = m_state;
    const TRowValues *savedPtr = m_dataPtr;
    // A windowed view starts the scan at the source's first row, dropping rows behind it, and
    // goes back to the current row when nothing matches.
    const bool browsing = !isEditState(m_state);
    KnowViewBase(); // the row to go back to is named by its place
    const auto sourceRow = [this] { return m_cur >= 0 ? m_viewBase + m_cur : qint64(-1); };
    const qint64 current = sourceRow();
    // While a record is being edited or inserted the window is neither restarted nor trimmed, so
    // the scan covers the held rows and those after them, and the edited row stays in place.
    const bool restarted = browsing && m_viewBase > 0 && SeekSource(0);
    bool dropped = restarted;
    qsizetype found = -1;
    for (size_t i = 0; EnsureRow(i); ++i) {
        if (MatchesKeys(m_view[i], fields, values, options)) {
            found = qsizetype(i);
            break;
        }
        if (browsing) {
            const qsizetype n = TrimView(qsizetype(i));
            // After the trim the row just tested stands n places lower, so the index follows it
            // and the next step reaches the next untested row.
            i -= size_t(n);
            dropped = dropped || n > 0;
        }
    }
    m_state = saved;
    // Three outcomes are told apart. A miss that dropped rows goes back to the old row. If nothing
    // was dropped, the buffer pointer and calculated values are put back. A hit that dropped rows
    // is left as it is, because the caller now either scrolls to the row or returns to the old
    // one.
    if (found < 0 && dropped) {
        ReturnToSourceRow(current);
    } else if (!dropped) {
        m_dataPtr = savedPtr;
        if (m_calcFieldCount > 0) CalculateFields(m_dataPtr);
    }
    return found;
}

// Takes a row of the source, not of the view, since view indexes change as the window moves.
void TDataSet::ReturnToSourceRow(qint64 row)
{
    if (row >= 0) {
        // Only a row before the window needs a seek; a later one is reached by fetching on. With a
        // base of 200, row 150 seeks, and row 230 asks EnsureRow for index 30. If the row can no
        // longer be had, no record is current.
        if (row < m_viewBase) SeekSource(row);
        m_cur = row >= m_viewBase && EnsureRow(size_t(row - m_viewBase))
                    ? qsizetype(row - m_viewBase)
                    : -1;
    } else {
        m_cur = -1;
    }
    LoadBuffer(); // the row the buffer showed may have been dropped
}

bool TDataSet::Locate(const QString &keyFields, const QVariant &keyValues, TLocateOptions options)
{
    CheckBrowseMode();
    DoBeforeScroll();
    return ScrollToFound(FindMatching(keyFields, keyValues, options));
}

bool TDataSet::ScrollToFound(qsizetype index)
{
    // A miss leaves the position, the flags and the buffer alone and sends no event.
    if (index < 0) return false;
    m_cur = index;
    m_bof = m_eof = false;
    LoadBuffer();
    DataEvent(deDataSetChange);
    DoAfterScroll();
    return true;
}

QVariant TDataSet::Lookup(const QString &keyFields, const QVariant &keyValues,
                          const QString &resultFields)
{
    const auto sourceRow = [this] { return m_cur >= 0 ? m_viewBase + m_cur : qint64(-1); };
    const qint64 current = sourceRow();
    const qsizetype i = FindMatching(keyFields, keyValues, {});
    if (i < 0) return {};
    const std::vector<TField *> results = GetFieldList(resultFields);
    const TRecordData *rec = m_view[size_t(i)];
    QVariantList out;
    bool calcDone = false;
    for (TField *f : results) {
        const int bi = f->m_bufferIndex;
        if (bi >= 0 && bi < m_dataFieldCount) {
            out << (bi < rec->Values.size() ? rec->Values[bi] : QVariant());
        } else {
            // One calculation fills m_calcBuffer for all calculated result fields of the record,
            // so it is done once at most.
            if (!calcDone) CalculateFields(&rec->Values), calcDone = true;
            out << m_calcBuffer[bi - m_dataFieldCount];
        }
    }
    // Lookup does not move: a windowed scan that left the current row goes back to it.
    if (!isEditState(m_state) &&
        (sourceRow() != current || (m_cur >= 0 && m_dataPtr != &m_view[size_t(m_cur)]->Values)))
        ReturnToSourceRow(current);
    else if (calcDone)
        CalculateFields(m_dataPtr);
    // One result field gives its bare value and several give a list in the order asked for. An
    // invalid value comes back when no record matches.
    if (out.size() == 1) return out.first();
    return out;
}

// Looks for a row that passes the filter, starting with `from` itself and going by `step`, 1 or
// -1. The source is asked first; the scan below runs only when it cannot answer.
bool TDataSet::FindFiltered(qsizetype from, int step)
{
    // `from` is a source row: a windowed view fetches rows before or after what it holds.
    CheckBrowseMode();
    m_found = false;
    KnowViewBase(); // `from` is a place in the source
    const qint64 current = m_cur >= 0 ? m_viewBase + m_cur : -1;
    // Taken before the source is asked, so that a window moved during that attempt or the scan is
    // noticed at the end.
    const qint64 base = m_viewBase;
    switch (FindFilteredAtSource(from, step)) {
        case 1:
            return m_found = true;
        case 0:
            return false;
        default:
            break;
    }
    // The loop counts source rows and works out the view index afresh each time, so a trim or seek
    // needs no correction: row 305 with a base of 300 is index 5.
    for (qint64 row = from; row >= 0; row += step) {
        if (row < m_viewBase && !SeekSource(row)) break;
        const qsizetype i = qsizetype(row - m_viewBase);
        if (i < 0 || !EnsureRow(size_t(i))) break;
        if (PassesFilter(m_view[size_t(i)], true)) {
            MoveTo(i, true);
            m_found = true;
            break;
        }
        // Going forward, the rows already tested can be let go. Going backward nothing is trimmed.
        if (step > 0) TrimView(i);
    }
    // The old row is fetched again only when the window moved or the current row was lost.
    if (!m_found && (m_viewBase != base || (current >= 0 && m_cur < 0))) ReturnToSourceRow(current);
    return m_found;
}

// Returns 1 when a row was found and made current, 0 when the source reports that there is none,
// and -1 when the question must be settled by the scan in FindFiltered.
int TDataSet::FindFilteredAtSource(qsizetype from, int step)
{
    // The source answers for a condition it can evaluate itself over rows the view shows in
    // the source's order; the row it names is still checked here.
    if (!m_filterNode || m_filterUsesCalc || OnFilterRecord || !ViewIsSourceOrder()) return -1;
    const qint64 held = qint64(m_view.size());
    // A backward search from the last row of a fully fetched result needs no starting record.
    const bool fromEnd = step < 0 && m_fetchedAll && from >= m_viewBase + held - 1;
    const TRecordData *after = nullptr;
    if ((step > 0 && from > 0) || (step < 0 && !fromEnd)) {
        // The search is anchored on the row just before the first candidate, seen in its
        // direction. FindNext with `from` 12 takes row 11, and FindPrior with `from` 10 takes row
        // 11 too; with a base of 5 that is index 6. The anchor must be a held row.
        const qint64 i = (step > 0 ? from - 1 : from + 1) - m_viewBase;
        if (i < 0 || i >= held) return -1;
        after = m_view[size_t(i)];
    }
    const qint64 position = FindSourceRow(*m_filterNode, m_filterOptions, after, step < 0);
    if (position == TCursor::kRowNotInResult) return 0;
    // A row on the wrong side of `from` is not taken as an answer, as it would move the search
    // backwards.
    if (position < 0 || (step > 0 ? position < from : position > from)) return -1;
    if (position < m_viewBase || position >= m_viewBase + held) SeekSource(position);
    const qint64 i = position - m_viewBase;
    // A row that fails the local filter gives -1 and not 0, so the scan can still find a later
    // one.
    if (i < 0 || !EnsureRow(size_t(i)) || !PassesFilter(m_view[size_t(i)], true)) return -1;
    MoveTo(qsizetype(i), true);
    return 1;
}

bool TDataSet::FindFirst()
{
    return FindFiltered(0, 1);
}
bool TDataSet::FindNext()
{
    KnowViewBase();
    // With no current row the search starts at the window's first row, otherwise just after the
    // current one.
    return FindFiltered(m_cur < 0 ? m_viewBase : m_viewBase + m_cur + 1, 1);
}
bool TDataSet::FindPrior()
{
    KnowViewBase();
    // At the source's first row there is nothing before it, so the search ends without touching
    // the position.
    return m_viewBase + m_cur <= 0 ? (m_found = false) : FindFiltered(m_viewBase + m_cur - 1, -1);
}
bool TDataSet::FindLast()
{
    CheckBrowseMode();
    KnowViewBase();
    // Noted before FetchToEnd, which can move the window off the current row; FindFiltered would
    // record its return row too late for this.
    const qint64 current = m_cur >= 0 ? m_viewBase + m_cur : -1;
    FetchToEnd();
    if (FindFiltered(m_viewBase + qsizetype(m_view.size()) - 1, -1)) return true;
    ReturnToSourceRow(current);
    return false;
}

// --- filters --------------------------------------------------------------------------------

void TDataSet::BindFilter()
{
    // The old node and flag go first, so a text that fails to parse or bind leaves no earlier
    // expression in force.
    m_filterUsesCalc = false;
    m_filterNode.reset();
    auto node = m_filterText.trimmed().isEmpty() || m_fields.Count() == 0
                    ? nullptr
                    : ParseFilter(m_filterText);
    if (!node) {
        // Without an expression the source must still be told, so that it gives up a filter it
        // took before.
        PushFilter();
        return;
    }
    ::BindFilter(*node, [this](const QString &name, int &index, TFieldType &type) {
        TField *f = m_fields.FindField(name);
        if (!f || f->m_bufferIndex < 0) return false;
        index = f->m_bufferIndex;
        type = f->DataType();
        // One calculated field is enough to keep the whole expression local, because the source
        // does not know its value.
        if (index >= m_dataFieldCount) m_filterUsesCalc = true;
        return true;
    });
    // Stored only once every name has been bound, so PushFilter does not see a half-bound
    // expression.
    m_filterNode = std::move(node);
    PushFilter();
}

void TDataSet::PushFilter()
{
    // Only the expression goes to the source; OnFilterRecord and calculated fields stay local.
    const TFilterNode *node =
        m_filtered && m_filterNode && !m_filterUsesCalc ? m_filterNode.get() : nullptr;
    // With nothing to send and nothing in force at the source the call is spared. Otherwise a null
    // node withdraws the filter sent earlier.
    if (!node && !m_filterNative) return;
    // Requiring a node keeps the flag false after a withdrawal, even if the call reports success.
    m_filterNative = ApplyNativeFilter(node, m_filterOptions) && node;
}

void TDataSet::SetFilter(const QString &text)
{
    if (text == m_filterText) return;
    if (Active()) {
        CheckBrowseMode();
        const QString old = m_filterText;
        m_filterText = text;
        {
            // Binding the old text again restores the node, the calculated flag and what the
            // source was given, not just the text.
            TOnFailure undo([&] {
                m_filterText = old;
                BindFilter();
            });
            BindFilter();
        }
        // While filtering is off a new text changes no visible row, so the current record is kept.
        if (m_filtered) RebuildViewAndFirst();
    } else {
        // The parsed tree is not kept. If parsing throws, the old text stays.
        ParseFilter(text); // syntax errors show at once
        m_filterText = text;
    }
}

void TDataSet::SetFiltered(bool value)
{
    if (value == m_filtered) return;
    if (Active()) {
        CheckBrowseMode();
        m_filtered = value;
        // The source gets or loses the filter before the view is rebuilt, so the rebuild works
        // with the new setting.
        PushFilter();
        RebuildViewAndFirst();
    } else {
        m_filtered = value;
    }
}

void TDataSet::SetFilterOptions(TFilterOptions value)
{
    if (value == m_filterOptions) return;
    m_filterOptions = value;
    if (Active() && m_filtered) {
        CheckBrowseMode();
        // The options are sent along with the expression, so it has to be pushed again but not
        // bound again.
        PushFilter();
        RebuildViewAndFirst();
    }
}
