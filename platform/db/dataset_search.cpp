// TDataSet: bookmarks, Locate/Lookup, Find*, filters.
#include "platform/db/dataset.h"

#include "platform/db/data_source.h"
#include "platform/db/fields.h"
#include "platform/db/filter_expr.h"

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
    if (!Active() || state_ == dsInsert) return {};
    TRecordData *rec = CurrentRecord();
    return rec ? QByteArray::number(rec->Id) : QByteArray();
}

void TDataSet::GotoBookmark(const TBookmark &bookmark)
{
    CheckBrowseMode();
    bool ok = false;
    const quint64 id = bookmark.toULongLong(&ok);
    TRecordData *rec = ok && store_ ? store_->Find(id) : nullptr;
    if (!rec && ok && store_ && SeekBookmark(id)) rec = store_->Find(id);
    const qsizetype idx = rec ? ViewIndexOf(rec) : -1;
    if (idx < 0) DatabaseError(kRecordNotFound, Name());
    MoveTo(idx, true);
}

bool TDataSet::BookmarkValid(const TBookmark &bookmark) const
{
    if (!Active() || bookmark.isEmpty()) return false;
    bool ok = false;
    const quint64 id = bookmark.toULongLong(&ok);
    TRecordData *rec = ok && store_ ? store_->Find(id) : nullptr;
    if (!rec) return ok && store_ && SourceHasBookmark(id);
    return ViewIndexOf(rec) >= 0;
}

int TDataSet::CompareBookmarks(const TBookmark &a, const TBookmark &b) const
{
    if (a.isEmpty() || b.isEmpty()) return a.isEmpty() == b.isEmpty() ? 0 : (a.isEmpty() ? -1 : 1);
    const quint64 ia = a.toULongLong(), ib = b.toULongLong();
    if (ia == ib) return 0;
    TRecordData *ra = store_ ? store_->Find(ia) : nullptr;
    TRecordData *rb = store_ ? store_->Find(ib) : nullptr;
    const qsizetype pa = ra ? ViewIndexOf(ra) : -1, pb = rb ? ViewIndexOf(rb) : -1;
    if (pa >= 0 && pb >= 0) return pa < pb ? -1 : 1;
    return ia < ib ? -1 : 1;
}

// --- searching -------------------------------------------------------------------------------

bool TDataSet::MatchesKeys(const TRecordData *rec, const std::vector<TField *> &fields,
                           const QVariantList &values, TLocateOptions options) const
{
    for (size_t i = 0; i < fields.size(); ++i) {
        const TField *f = fields[i];
        const QVariant &want = values[qsizetype(i)];
        QVariant have;
        const int bi = f->bufferIndex_;
        if (bi >= 0 && bi < dataFieldCount_) {
            have = bi < rec->Values.size() ? rec->Values[bi] : QVariant();
        } else {
            // Calculated key fields need the record's calculated values.
            auto *self = const_cast<TDataSet *>(this);
            self->CalculateFields(&rec->Values);
            have = calcBuffer_[bi - dataFieldCount_];
        }
        if (!want.isValid() || !have.isValid()) {
            if (want.isValid() != have.isValid()) return false;
            continue;
        }
        if (IsTextFieldType(f->DataType()) ||
            (want.typeId() == QMetaType::QString && have.typeId() == QMetaType::QString)) {
            const QString h = have.toString(), w = want.toString();
            const Qt::CaseSensitivity cs =
                options.Contains(loCaseInsensitive) ? Qt::CaseInsensitive : Qt::CaseSensitive;
            if (options.Contains(loPartialKey) ? !h.startsWith(w, cs) : h.compare(w, cs) != 0)
                return false;
        } else if (CompareValues(have, want, false) != 0) {
            return false;
        }
    }
    return true;
}

qsizetype TDataSet::FindMatching(const QString &keyFields, const QVariant &keyValues,
                                 TLocateOptions options, std::vector<TField *> *fieldsOut)
{
    CheckActive();
    const std::vector<TField *> fields = GetFieldList(keyFields);
    if (fields.empty()) return -1;
    QVariantList values;
    if (fields.size() == 1) {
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
            v = QVariant();
            continue;
        }
        if (IsTextFieldType(fields[i]->DataType())) {
            v = v.toString();
            continue;
        }
        try {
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
        !options.Contains(loPartialKey) && !nativeOrder_ && sortKeys_.size() >= fields.size();
    for (size_t i = 0; indexed && i < fields.size(); ++i) {
        const TSortKey &k = sortKeys_[i];
        indexed = k.Field == fields[i]->bufferIndex_ && k.Field < dataFieldCount_ &&
                  (!IsTextFieldType(fields[i]->DataType()) ||
                   k.CaseInsensitive == options.Contains(loCaseInsensitive));
    }
    if (indexed) {
        FetchAll();
        const auto before = [&](const TRecordData *rec, int) {
            for (size_t i = 0; i < fields.size(); ++i) {
                const TSortKey &k = sortKeys_[i];
                int c =
                    CompareValues(k.Field < rec->Values.size() ? rec->Values[k.Field] : QVariant(),
                                  values[qsizetype(i)], k.CaseInsensitive);
                if (k.Descending) c = -c;
                if (c != 0) return c < 0;
            }
            return false;
        };
        const auto it = std::lower_bound(view_.begin(), view_.end(), 0, before);
        if (it == view_.end() || !MatchesKeys(*it, fields, values, options)) return -1;
        return qsizetype(it - view_.begin());
    }
    const TDataSetState saved = state_;
    const TRowValues *savedPtr = dataPtr_;
    // A windowed view starts the scan at the source's first row, dropping rows behind it, and
    // goes back to the current row when nothing matches.
    const bool browsing = !isEditState(state_);
    const auto sourceRow = [this] { return cur_ >= 0 ? viewBase_ + cur_ : qint64(-1); };
    const qint64 current = sourceRow();
    const bool restarted = browsing && viewBase_ > 0 && SeekSource(0);
    bool dropped = restarted;
    qsizetype found = -1;
    for (size_t i = 0; EnsureRow(i); ++i) {
        if (MatchesKeys(view_[i], fields, values, options)) {
            found = qsizetype(i);
            break;
        }
        if (browsing) {
            const qsizetype n = TrimView(qsizetype(i));
            i -= size_t(n);
            dropped = dropped || n > 0;
        }
    }
    state_ = saved;
    if (found < 0 && dropped) {
        ReturnToSourceRow(current);
    } else if (!dropped) {
        dataPtr_ = savedPtr;
        if (calcFieldCount_ > 0) CalculateFields(dataPtr_);
    }
    return found;
}

void TDataSet::ReturnToSourceRow(qint64 row)
{
    if (row >= 0) {
        if (row < viewBase_) SeekSource(row);
        cur_ = row >= viewBase_ && EnsureRow(size_t(row - viewBase_)) ? qsizetype(row - viewBase_)
                                                                      : -1;
    } else {
        cur_ = -1;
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
    if (index < 0) return false;
    cur_ = index;
    bof_ = eof_ = false;
    LoadBuffer();
    DataEvent(deDataSetChange);
    DoAfterScroll();
    return true;
}

QVariant TDataSet::Lookup(const QString &keyFields, const QVariant &keyValues,
                          const QString &resultFields)
{
    const auto sourceRow = [this] { return cur_ >= 0 ? viewBase_ + cur_ : qint64(-1); };
    const qint64 current = sourceRow();
    const qsizetype i = FindMatching(keyFields, keyValues, {});
    if (i < 0) return {};
    const std::vector<TField *> results = GetFieldList(resultFields);
    const TRecordData *rec = view_[size_t(i)];
    QVariantList out;
    bool calcDone = false;
    for (TField *f : results) {
        const int bi = f->bufferIndex_;
        if (bi >= 0 && bi < dataFieldCount_) {
            out << (bi < rec->Values.size() ? rec->Values[bi] : QVariant());
        } else {
            if (!calcDone) CalculateFields(&rec->Values), calcDone = true;
            out << calcBuffer_[bi - dataFieldCount_];
        }
    }
    // Lookup does not move: a windowed scan that left the current row goes back to it.
    if (!isEditState(state_) &&
        (sourceRow() != current || (cur_ >= 0 && dataPtr_ != &view_[size_t(cur_)]->Values)))
        ReturnToSourceRow(current);
    else if (calcDone)
        CalculateFields(dataPtr_);
    if (out.size() == 1) return out.first();
    return out;
}

bool TDataSet::FindFiltered(qsizetype from, int step)
{
    // `from` is a source row: a windowed view fetches rows before or after what it holds.
    CheckBrowseMode();
    found_ = false;
    const qint64 current = cur_ >= 0 ? viewBase_ + cur_ : -1;
    const qint64 base = viewBase_;
    for (qint64 row = from; row >= 0; row += step) {
        if (row < viewBase_ && !SeekSource(row)) break;
        const qsizetype i = qsizetype(row - viewBase_);
        if (i < 0 || !EnsureRow(size_t(i))) break;
        if (PassesFilter(view_[size_t(i)], true)) {
            MoveTo(i, true);
            found_ = true;
            break;
        }
        if (step > 0) TrimView(i);
    }
    if (!found_ && (viewBase_ != base || (current >= 0 && cur_ < 0))) ReturnToSourceRow(current);
    return found_;
}

bool TDataSet::FindFirst()
{
    return FindFiltered(0, 1);
}
bool TDataSet::FindNext()
{
    return FindFiltered(cur_ < 0 ? viewBase_ : viewBase_ + cur_ + 1, 1);
}
bool TDataSet::FindPrior()
{
    return viewBase_ + cur_ <= 0 ? (found_ = false) : FindFiltered(viewBase_ + cur_ - 1, -1);
}
bool TDataSet::FindLast()
{
    CheckBrowseMode();
    const qint64 current = cur_ >= 0 ? viewBase_ + cur_ : -1;
    FetchToEnd();
    if (FindFiltered(viewBase_ + qsizetype(view_.size()) - 1, -1)) return true;
    ReturnToSourceRow(current);
    return false;
}

// --- filters --------------------------------------------------------------------------------

void TDataSet::BindFilter()
{
    filterUsesCalc_ = false;
    filterNode_.reset();
    auto node = filterText_.trimmed().isEmpty() || fields_.Count() == 0 ? nullptr
                                                                        : ParseFilter(filterText_);
    if (!node) {
        PushFilter();
        return;
    }
    ::BindFilter(*node, [this](const QString &name, int &index, TFieldType &type) {
        TField *f = fields_.FindField(name);
        if (!f || f->bufferIndex_ < 0) return false;
        index = f->bufferIndex_;
        type = f->DataType();
        if (index >= dataFieldCount_) filterUsesCalc_ = true;
        return true;
    });
    filterNode_ = std::move(node);
    PushFilter();
}

void TDataSet::PushFilter()
{
    // Only the expression goes to the source; OnFilterRecord and calculated fields stay local.
    const TFilterNode *node =
        filtered_ && filterNode_ && !filterUsesCalc_ ? filterNode_.get() : nullptr;
    if (!node && !filterNative_) return;
    filterNative_ = ApplyNativeFilter(node, filterOptions_) && node;
}

void TDataSet::SetFilter(const QString &text)
{
    if (text == filterText_) return;
    if (Active()) {
        CheckBrowseMode();
        const QString old = filterText_;
        filterText_ = text;
        try {
            BindFilter();
        } catch (...) {
            filterText_ = old;
            BindFilter();
            throw;
        }
        if (filtered_) RebuildViewAndFirst();
    } else {
        ParseFilter(text); // syntax errors show at once
        filterText_ = text;
    }
}

void TDataSet::SetFiltered(bool value)
{
    if (value == filtered_) return;
    if (Active()) {
        CheckBrowseMode();
        filtered_ = value;
        PushFilter();
        RebuildViewAndFirst();
    } else {
        filtered_ = value;
    }
}

void TDataSet::SetFilterOptions(TFilterOptions value)
{
    if (value == filterOptions_) return;
    filterOptions_ = value;
    if (Active() && filtered_) {
        CheckBrowseMode();
        PushFilter();
        RebuildViewAndFirst();
    }
}
