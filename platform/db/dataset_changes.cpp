// TDataSet: index order, master/detail links, nested data sets and change tracking.
#include "platform/db/dataset.h"

#include "platform/db/data_source.h"
#include "platform/db/fields.h"
#include "platform/db/filter_expr.h"

#include <algorithm>
#include <unordered_set>

namespace {

bool isEditState(TDataSetState s)
{
    return s == dsEdit || s == dsInsert;
}

// Restores a value when a scope ends, also on exceptions.
template <typename T>
class Restore {
public:
    Restore(T &ref, T value) : ref_(ref), old_(ref) { ref_ = value; }
    ~Restore() { ref_ = old_; }
    Restore(const Restore &) = delete;
    Restore &operator=(const Restore &) = delete;

private:
    T &ref_;
    T old_;
};

} // namespace

// --- index and master/detail ----------------------------------------------------------------

void TDataSet::ResolveIndex()
{
    sortKeys_.clear();
    nativeOrder_ = false;
    QString fields;
    QStringList desc, caseIns;
    bool allDesc = false, allCaseIns = false;
    if (!indexFieldNames_.isEmpty()) {
        fields = indexFieldNames_;
    } else if (!indexName_.isEmpty()) {
        const TIndexDef *def = indexDefs_.Find(indexName_);
        if (!def) DatabaseError(QStringLiteral("Index '%1' not found").arg(indexName_), Name());
        fields = def->Fields;
        desc = SplitFieldNames(def->DescFields);
        caseIns = SplitFieldNames(def->CaseInsFields);
        allDesc = def->Options.Contains(ixDescending) && desc.isEmpty();
        allCaseIns = def->Options.Contains(ixCaseInsensitive) && caseIns.isEmpty();
    }
    for (const QString &name : SplitFieldNames(fields)) {
        TField *f = FieldByName(name);
        if (f->bufferIndex_ < 0 || f->bufferIndex_ >= dataFieldCount_)
            DatabaseError(QStringLiteral("Field '%1' cannot be used in an index").arg(name),
                          Name());
        TSortKey k;
        k.Field = f->bufferIndex_;
        k.Descending = allDesc || desc.contains(name, Qt::CaseInsensitive);
        k.CaseInsensitive = allCaseIns || caseIns.contains(name, Qt::CaseInsensitive);
        sortKeys_.push_back(k);
    }
}

void TDataSet::SetIndexFieldNames(const QString &value)
{
    if (value == indexFieldNames_ && indexName_.isEmpty()) return;
    const QString oldFields = indexFieldNames_, oldName = indexName_;
    indexFieldNames_ = value;
    indexName_.clear();
    if (!Active()) return;
    CheckBrowseMode();
    ClearRange(); // a range belongs to the index it was set on
    try {
        ResolveIndex();
    } catch (...) {
        indexFieldNames_ = oldFields;
        indexName_ = oldName;
        ResolveIndex();
        throw;
    }
    if (!sortKeys_.empty() && !(nativeOrder_ = ApplyNativeOrder(sortKeys_))) {
        Restore<bool> bulk(inView_, true); // Resync sorts them all at once
        FetchAll();
    }
    if (sortKeys_.empty()) nativeOrder_ = ApplyNativeOrder(sortKeys_) && false;
    Resync();
}

void TDataSet::SetIndexName(const QString &value)
{
    if (value == indexName_ && indexFieldNames_.isEmpty()) return;
    const QString oldFields = indexFieldNames_, oldName = indexName_;
    indexName_ = value;
    indexFieldNames_.clear();
    if (!Active()) {
        if (!value.isEmpty() && indexDefs_.Count() > 0 && !indexDefs_.Find(value)) {
            indexName_ = oldName;
            indexFieldNames_ = oldFields;
            DatabaseError(QStringLiteral("Index '%1' not found").arg(value), Name());
        }
        return;
    }
    CheckBrowseMode();
    ClearRange();
    try {
        ResolveIndex();
    } catch (...) {
        indexFieldNames_ = oldFields;
        indexName_ = oldName;
        ResolveIndex();
        throw;
    }
    if (!sortKeys_.empty() && !(nativeOrder_ = ApplyNativeOrder(sortKeys_))) {
        Restore<bool> bulk(inView_, true); // Resync sorts them all at once
        FetchAll();
    }
    Resync();
}

bool TDataSet::IsIndexField(const TField *field) const
{
    for (const TSortKey &k : sortKeys_)
        if (k.Field == field->bufferIndex_) return true;
    if (!Active()) {
        QString fields = indexFieldNames_;
        if (fields.isEmpty() && !indexName_.isEmpty())
            if (const TIndexDef *d = indexDefs_.Find(indexName_)) fields = d->Fields;
        return SplitFieldNames(fields).contains(field->FieldName(), Qt::CaseInsensitive);
    }
    return false;
}

TDataSource *TDataSet::MasterSource() const
{
    return masterLink_ ? masterLink_->DataSource() : nullptr;
}

void TDataSet::SetMasterSource(TDataSource *source)
{
    if (source && source->IsLinkedTo(this))
        DatabaseError(QStringLiteral("Circular datalinks are not allowed"), Name());
    if (!masterLink_) masterLink_ = std::make_unique<TMasterDataLink>(this);
    masterLink_->SetDataSource(source);
    if (Active()) {
        CheckBrowseMode();
        if (source) masterLink_->SetFieldNames(masterFields_);
        RebuildViewAndFirst();
    }
}

void TDataSet::SetMasterFields(const QString &value)
{
    masterFields_ = value;
    if (masterLink_) {
        masterLink_->SetFieldNames(value);
        if (Active()) {
            CheckBrowseMode();
            RebuildViewAndFirst();
        }
    }
}

void TDataSet::GetDetailLinkFields(std::vector<TField *> &masterFields,
                                   std::vector<TField *> &detailFields)
{
    masterFields.clear();
    detailFields.clear();
    if (!masterLink_ || !masterLink_->DataSet() || masterFields_.isEmpty()) return;
    masterFields = masterLink_->Fields();
    if (masterFields.empty()) return;
    QString detail = indexFieldNames_;
    if (detail.isEmpty() && !indexName_.isEmpty())
        if (const TIndexDef *d = indexDefs_.Find(indexName_)) detail = d->Fields;
    if (detail.isEmpty())
        if (const TIndexDef *d = indexDefs_.FindPrimary()) detail = d->Fields;
    for (const QString &n : SplitFieldNames(detail)) {
        if (detailFields.size() >= masterFields.size()) break;
        if (TField *f = fields_.FindField(n)) detailFields.push_back(f);
    }
}

void TDataSet::MasterChanged()
{
    if (!Active()) return;
    CheckBrowseMode();
    RebuildView(0);
    MoveTo(0, true);
    bof_ = true;
}

void TDataSet::MasterDisabled()
{
    if (!Active()) return;
    RebuildViewAndFirst();
}

// --- nested data sets ---------------------------------------------------------------------------

void TDataSet::LinkNested()
{
    if (!dataSetField_ || !Active()) return;
    TDataSet *parent = dataSetField_->DataSet();
    TRecordStorePtr nested = parent ? NestedStoreOf(parent->GetFieldValue(dataSetField_)) : nullptr;
    if (!nested) {
        nested = std::make_shared<TRecordStore>();
        nested->Defs = fieldDefs_;
        if (parent && isEditState(parent->state_)) {
            const int i = dataSetField_->bufferIndex_;
            if (i >= 0 && i < parent->editBuffer_.size())
                parent->editBuffer_[i] = NestedCell(nested);
        }
    }
    if (nested == store_) return;
    if (isEditState(state_)) {
        editRecord_ = nullptr;
        state_ = dsBrowse;
    }
    SetStore(nested);
    fetchedAll_ = true;
    RebuildView(0);
    MoveTo(0, false);
    DataEvent(deDataSetChange);
}

// --- change tracking --------------------------------------------------------------------------

TUpdateStatus TDataSet::UpdateStatus() const
{
    TRecordData *rec = state_ == dsEdit ? editRecord_ : CurrentRecord();
    if (state_ == dsInsert) return usInserted;
    if (!rec) return usUnmodified;
    if (rec->Deleted) return usDeleted;
    return rec->Status;
}

int TDataSet::ChangeCount() const
{
    if (!store_ || store_->Log.empty()) return 0;
    std::unordered_set<const TRecordData *> seen;
    int n = 0;
    for (const TChangeLogEntry &e : store_->Log) {
        const TRecordData *r = e.Record;
        if (!seen.insert(r).second) continue;
        const bool changed = r->Deleted ? r->Status != usInserted : r->Status != usUnmodified;
        if (changed) ++n;
    }
    return n;
}

bool TDataSet::UpdatesPending() const
{
    return ChangeCount() > 0;
}

void TDataSet::SetStatusFilter(TUpdateStatusSet value)
{
    if (value == statusFilter_) return;
    statusFilter_ = value;
    if (Active()) {
        CheckBrowseMode();
        RebuildViewAndFirst();
    }
}

void TDataSet::UndoEntry(const TChangeLogEntry &entry)
{
    TRecordData *rec = entry.Record;
    switch (entry.Kind) {
        case ukModify:
            rec->Values = entry.Before;
            rec->Status = entry.StatusBefore;
            if (!entry.HadOriginal) rec->Original.reset();
            break;
        case ukInsert:
            for (TDataSet *user : store_->Users) user->RemoveFromView(rec);
            store_->Remove(rec);
            break;
        case ukDelete:
            rec->Deleted = false;
            rec->Status = entry.StatusBefore;
            break;
    }
}

bool TDataSet::UndoLastChange(bool followChange)
{
    CheckActive();
    CheckBrowseMode();
    if (!store_ || store_->Log.empty()) return false;
    const TChangeLogEntry entry = std::move(store_->Log.back());
    store_->Log.pop_back();
    const quint64 id = entry.Kind == ukInsert ? 0 : entry.Record->Id;
    TRecordData *keep = CurrentRecord();
    const quint64 keepId = followChange ? id : (keep && keep != entry.Record ? keep->Id : 0);
    UndoEntry(entry);
    const qsizetype oldCur = cur_;
    RebuildView(keepId);
    if (!keepId && !view_.empty())
        cur_ = std::clamp<qsizetype>(oldCur, 0, qsizetype(view_.size()) - 1);
    if (view_.empty())
        bof_ = eof_ = true;
    else
        bof_ = eof_ = false;
    LoadBuffer();
    DataEvent(deDataSetChange);
    NotifyStoreUsers();
    return true;
}

void TDataSet::RevertRecord()
{
    CheckActive();
    if (isEditState(state_)) Cancel();
    TRecordData *rec = CurrentRecord();
    if (!rec || !store_) return;
    // Undo this record's entries newest first, leaving the other records' entries in place.
    for (qsizetype i = qsizetype(store_->Log.size()) - 1; i >= 0; --i) {
        if (store_->Log[size_t(i)].Record != rec) continue;
        const TChangeLogEntry entry = std::move(store_->Log[size_t(i)]);
        store_->Log.erase(store_->Log.begin() + i);
        UndoEntry(entry);
        if (entry.Kind == ukInsert) break;
    }
    Resync();
    NotifyStoreUsers();
}

int TDataSet::SavePoint() const
{
    return store_ ? int(store_->Log.size()) : 0;
}

void TDataSet::SetSavePoint(int value)
{
    CheckActive();
    CheckBrowseMode();
    if (!store_) return;
    if (value < 0 || value > int(store_->Log.size()))
        DatabaseError(QStringLiteral("Invalid save point"), Name());
    while (int(store_->Log.size()) > value) {
        const TChangeLogEntry entry = std::move(store_->Log.back());
        store_->Log.pop_back();
        UndoEntry(entry);
    }
    Resync();
    NotifyStoreUsers();
}

void TDataSet::MergeStore(TRecordStore &store, bool onlyApplied)
{
    std::vector<TRecordData *> gone;
    std::unordered_set<TRecordData *> merged;
    for (const auto &r : store.Records) {
        for (QVariant &cell : r->Values)
            if (TRecordStorePtr nested = NestedStoreOf(cell)) MergeStore(*nested, onlyApplied);
        if (onlyApplied && !r->Applied) continue;
        if (r->Deleted) {
            gone.push_back(r.get());
            continue;
        }
        r->Status = usUnmodified;
        r->Original.reset();
        r->Applied = false;
        merged.insert(r.get());
    }
    for (TRecordData *r : gone) {
        for (TDataSet *user : store.Users) user->RemoveFromView(r);
        store.Remove(r);
    }
    if (onlyApplied)
        store.Log.erase(
            std::remove_if(store.Log.begin(), store.Log.end(),
                           [&](const TChangeLogEntry &e) { return merged.count(e.Record) > 0; }),
            store.Log.end());
    else
        store.Log.clear();
}

void TDataSet::MergeChanges(bool onlyApplied)
{
    if (!store_) return;
    CheckBrowseMode();
    MergeStore(*store_, onlyApplied);
    Resync();
    NotifyStoreUsers();
}

void TDataSet::UndoAllChanges()
{
    if (!store_) return;
    if (isEditState(state_)) Cancel();
    while (!store_->Log.empty()) {
        const TChangeLogEntry entry = std::move(store_->Log.back());
        store_->Log.pop_back();
        UndoEntry(entry);
    }
    Resync();
    NotifyStoreUsers();
}

void TDataSet::PositionOn(TRecordData *rec)
{
    focusRecord_ = rec;
    dataPtr_ = rec ? &rec->Values : &emptyRow_;
    CalculateFields(dataPtr_);
}

int TDataSet::ApplyChanges(int maxErrors, const TUpdateRecordEvent &onUpdate,
                           TDataSetUpdateObject *updateObject, const TUpdateErrorEvent &onError)
{
    CheckActive();
    CheckBrowseMode();
    if (!store_) return 0;
    int errors = 0;
    std::vector<TRecordData *> pending;
    for (const auto &r : store_->Records) {
        const bool changed = r->Deleted ? r->Status != usInserted : r->Status != usUnmodified;
        if (changed && !r->Applied) pending.push_back(r.get());
    }
    Restore<bool> guard(applying_, true);
    struct Unfocus {
        TDataSet *ds;
        ~Unfocus()
        {
            ds->focusRecord_ = nullptr;
            ds->LoadBuffer();
        }
    } unfocus{this};
    for (TRecordData *rec : pending) {
        const TUpdateKind kind =
            rec->Deleted ? ukDelete : (rec->Status == usInserted ? ukInsert : ukModify);
        PositionOn(rec);
        TUpdateAction action = uaFail;
        for (;;) {
            try {
                if (onUpdate) {
                    action = uaFail;
                    onUpdate(this, kind, action);
                    if (action == uaFail) DatabaseError(QStringLiteral("Update failed"), Name());
                } else if (updateObject) {
                    updateObject->Apply(this, kind);
                    action = uaApplied;
                } else {
                    TRowValues values = rec->Values;
                    QByteArray key = rec->RowKey;
                    WriteThrough(kind, rec, values, key);
                    if (kind != ukDelete) {
                        rec->Values = std::move(values);
                        rec->RowKey = key;
                    }
                    action = uaApplied;
                }
            } catch (EDatabaseError &e) {
                action = uaFail;
                if (onError) onError(this, e, kind, action);
                if (action == uaFail) {
                    ++errors;
                    if (maxErrors >= 0 && errors > maxErrors) throw;
                    action = uaSkip;
                }
            }
            if (action != uaRetry) break;
        }
        if (action == uaAbort) Abort();
        if (action == uaApplied) rec->Applied = true;
    }
    return errors;
}

void TDataSet::PSStartTransaction()
{
    DatabaseError(QStringLiteral("Transactions are not supported"), Name());
}
void TDataSet::PSEndTransaction(bool)
{
    DatabaseError(QStringLiteral("Transactions are not supported"), Name());
}
