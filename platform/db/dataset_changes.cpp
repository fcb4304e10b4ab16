// TDataSet: index order, master/detail links, nested data sets and change tracking.
#include "platform/db/dataset.h"

#include "platform/db/data_source.h"
#include "platform/db/fields.h"
#include "platform/db/filter_expr.h"
#include "platform/rtl/scope_guard.h"

#include <algorithm>
#include <unordered_set>

namespace {

bool isEditState(TDataSetState s)
{
    return s == dsEdit || s == dsInsert;
}

} // namespace

// --- index and master/detail ----------------------------------------------------------------

void TDataSet::ResolveIndex()
{
    m_sortKeys.clear();
    m_nativeOrder = false;
    QString fields;
    QStringList desc, caseIns;
    bool allDesc = false, allCaseIns = false;
    if (!m_indexFieldNames.isEmpty()) {
        fields = m_indexFieldNames;
    } else if (!m_indexName.isEmpty()) {
        const TIndexDef *def = m_indexDefs.Find(m_indexName);
        if (!def) DatabaseError(QStringLiteral("Index '%1' not found").arg(m_indexName), Name());
        fields = def->Fields;
        desc = SplitFieldNames(def->DescFields);
        caseIns = SplitFieldNames(def->CaseInsFields);
        // A descending or case-insensitive option covers the whole index only when the definition
        // lists no fields for it. With fields A and B and DescFields holding B, only B sorts
        // descending, even if ixDescending is set.
        allDesc = def->Options.Contains(ixDescending) && desc.isEmpty();
        allCaseIns = def->Options.Contains(ixCaseInsensitive) && caseIns.isEmpty();
    }
    for (const QString &name : SplitFieldNames(fields)) {
        TField *f = FieldByName(name);
        // Sort keys address a value by its slot in the row, so a field without a slot among the
        // data fields can't be a key.
        if (f->m_bufferIndex < 0 || f->m_bufferIndex >= m_dataFieldCount)
            DatabaseError(QStringLiteral("Field '%1' cannot be used in an index").arg(name),
                          Name());
        TSortKey k;
        k.Field = f->m_bufferIndex;
        k.Descending = allDesc || desc.contains(name, Qt::CaseInsensitive);
        k.CaseInsensitive = allCaseIns || caseIns.contains(name, Qt::CaseInsensitive);
        m_sortKeys.push_back(k);
    }
}

void TDataSet::SetIndexFieldNames(const QString &value)
{
    SetIndex(value, QString());
}

void TDataSet::SetIndexName(const QString &value)
{
    SetIndex(QString(), value);
}

// Shared by both index setters. Each passes an empty string for the other's property, so setting a
// field list clears the index name and the reverse.
void TDataSet::SetIndex(const QString &fields, const QString &name)
{
    if (fields == m_indexFieldNames && name == m_indexName) return;
    const QString oldFields = m_indexFieldNames, oldName = m_indexName;
    m_indexFieldNames = fields;
    m_indexName = name;
    if (!Active()) {
        // While closed, the name can be checked only if index definitions are already loaded. With
        // none loaded it is accepted here, and ResolveIndex raises the error later if it is still
        // unknown.
        if (!name.isEmpty() && m_indexDefs.Count() > 0 && !m_indexDefs.Find(name)) {
            m_indexName = oldName;
            m_indexFieldNames = oldFields;
            DatabaseError(QStringLiteral("Index '%1' not found").arg(name), Name());
        }
        return;
    }
    CheckBrowseMode();
    ClearRange(); // a range belongs to the index it was set on
    {
        // If ResolveIndex throws, both names go back and the keys are rebuilt from them, so names
        // and m_sortKeys keep describing the same index.
        TOnFailure undo([&] {
            m_indexFieldNames = oldFields;
            m_indexName = oldName;
            ResolveIndex();
        });
        ResolveIndex();
    }
    if (m_sortKeys.empty()) {
        // Source order: the engine drops the order it was given for the last index.
        ApplyNativeOrder(m_sortKeys);
        // An assignment inside the condition: m_nativeOrder records whether the engine took over
        // the ordering. If it did not, the rows must be sorted here, which needs all of them
        // fetched first.
        m_nativeOrder = false;
    } else if (!(m_nativeOrder = ApplyNativeOrder(m_sortKeys))) {
        TRestore<bool> bulk(m_inView, true); // Resync sorts them all at once
        FetchAll();
    }
    PlaceAfterReorder();
    Resync();
}

bool TDataSet::IsIndexField(const TField *field) const
{
    for (const TSortKey &k : m_sortKeys)
        if (k.Field == field->m_bufferIndex) return true;
    // A closed data set may not have resolved its keys yet, so the answer comes from the names in
    // the field list or the index definition.
    if (!Active()) {
        QString fields = m_indexFieldNames;
        if (fields.isEmpty() && !m_indexName.isEmpty())
            if (const TIndexDef *d = m_indexDefs.Find(m_indexName)) fields = d->Fields;
        return SplitFieldNames(fields).contains(field->FieldName(), Qt::CaseInsensitive);
    }
    return false;
}

TDataSource *TDataSet::MasterSource() const
{
    return m_masterLink ? m_masterLink->DataSource() : nullptr;
}

void TDataSet::SetMasterSource(TDataSource *source)
{
    // Checked before the link is touched, so a refused source leaves the present master in place.
    if (source && source->IsLinkedTo(this))
        DatabaseError(QStringLiteral("Circular datalinks are not allowed"), Name());
    if (!m_masterLink) m_masterLink = std::make_unique<TMasterDataLink>(this);
    m_masterLink->SetDataSource(source);
    if (Active()) {
        CheckBrowseMode();
        // MasterFields may have been set before the link existed, when SetMasterFields could only
        // store the text, so it is handed over now.
        if (source) m_masterLink->SetFieldNames(m_masterFields);
        RebuildViewAndFirst();
    }
}

void TDataSet::SetMasterFields(const QString &value)
{
    m_masterFields = value;
    if (m_masterLink) {
        m_masterLink->SetFieldNames(value);
        if (Active()) {
            CheckBrowseMode();
            RebuildViewAndFirst();
        }
    }
}

// Pairs master and detail fields by position. The detail side comes from the index field list,
// then the named index, then the primary index, whichever is found first. The detail list can end
// up shorter than the master list, or empty, so compare the sizes before indexing both.
void TDataSet::GetDetailLinkFields(std::vector<TField *> &masterFields,
                                   std::vector<TField *> &detailFields)
{
    masterFields.clear();
    detailFields.clear();
    if (!m_masterLink || !m_masterLink->DataSet() || m_masterFields.isEmpty()) return;
    masterFields = m_masterLink->Fields();
    if (masterFields.empty()) return;
    QString detail = m_indexFieldNames;
    if (detail.isEmpty() && !m_indexName.isEmpty())
        if (const TIndexDef *d = m_indexDefs.Find(m_indexName)) detail = d->Fields;
    if (detail.isEmpty())
        if (const TIndexDef *d = m_indexDefs.FindPrimary()) detail = d->Fields;
    for (const QString &n : SplitFieldNames(detail)) {
        // Extra index fields play no part in the link: two master fields against an index on A, B
        // and C give just A and B.
        if (detailFields.size() >= masterFields.size()) break;
        if (TField *f = m_fields.FindField(n)) detailFields.push_back(f);
    }
}

void TDataSet::MasterChanged()
{
    if (!Active()) return;
    CheckBrowseMode();
    // Zero stands for no record to stay on; the rows of the previous master record no longer
    // apply, so the cursor goes to the first row.
    RebuildView(0);
    MoveTo(0, true);
    m_bof = true;
}

void TDataSet::MasterDisabled()
{
    if (!Active()) return;
    RebuildViewAndFirst();
}

// --- nested data sets ---------------------------------------------------------------------------

void TDataSet::LinkNested()
{
    if (!m_dataSetField || !Active()) return;
    TDataSet *parent = m_dataSetField->DataSet();
    TRecordStorePtr nested =
        parent ? NestedStoreOf(parent->GetFieldValue(m_dataSetField)) : nullptr;
    if (!nested) {
        nested = std::make_shared<TRecordStore>();
        nested->Defs = m_fieldDefs;
        // The new store goes into the parent row only while that row is being edited. Otherwise it
        // stays with this data set alone, and merely looking at a parent record doesn't change it.
        if (parent && isEditState(parent->m_state)) {
            const int i = m_dataSetField->m_bufferIndex;
            if (i >= 0 && i < parent->m_editBuffer.size())
                parent->m_editBuffer[i] = NestedCell(nested);
        }
    }
    // Same store as before: returning here keeps the cursor and any edit in progress.
    if (nested == m_store) return;
    // The unfinished edit belongs to the old store's record, so it is dropped without posting
    // before the stores are swapped.
    if (isEditState(m_state)) {
        m_editRecord = nullptr;
        m_state = dsBrowse;
    }
    SetStore(nested);
    m_fetchedAll = true;
    RebuildView(0);
    MoveTo(0, false);
    DataEvent(deDataSetChange);
}

// --- change tracking --------------------------------------------------------------------------

TUpdateStatus TDataSet::UpdateStatus() const
{
    // During an edit the status comes from the record being edited. An insert is answered before
    // the null check, since it counts as inserted whatever record is found here.
    TRecordData *rec = m_state == dsEdit ? m_editRecord : CurrentRecord();
    if (m_state == dsInsert) return usInserted;
    if (!rec) return usUnmodified;
    if (rec->Deleted) return usDeleted;
    return rec->Status;
}

// Counts changed records, not log entries: a record modified twice has two entries but adds one. A
// record inserted and then deleted adds nothing, because its status is still usInserted and the
// two changes cancel out.
int TDataSet::ChangeCount() const
{
    if (!m_store || m_store->Log.empty()) return 0;
    std::unordered_set<const TRecordData *> seen;
    int n = 0;
    for (const TChangeLogEntry &e : m_store->Log) {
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
    if (value == m_statusFilter) return;
    m_statusFilter = value;
    if (Active()) {
        CheckBrowseMode();
        RebuildViewAndFirst();
    }
}

// Reverses one log entry. The caller must already have taken it out of the log, and must go newest
// first for any one record, because Before holds the row as it stood just before that change.
void TDataSet::UndoEntry(const TChangeLogEntry &entry)
{
    TRecordData *rec = entry.Record;
    switch (entry.Kind) {
        case ukModify:
            rec->Values = entry.Before;
            rec->Status = entry.StatusBefore;
            // The change being undone was the one that created the saved original, so that copy
            // goes too; otherwise an earlier change still needs it.
            if (!entry.HadOriginal) rec->Original.reset();
            break;
        case ukInsert:
            // Views must let go of the record before the store does. After this case the caller
            // must not use the entry's record again.
            for (TDataSet *user : m_store->Users) user->RemoveFromView(rec);
            m_store->Remove(rec);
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
    if (!m_store || m_store->Log.empty()) return false;
    const TChangeLogEntry entry = std::move(m_store->Log.back());
    m_store->Log.pop_back();
    // Read before UndoEntry, which removes the record when the entry is an insert.
    const quint64 id = entry.Kind == ukInsert ? 0 : entry.Record->Id;
    TRecordData *keep = CurrentRecord();
    // The undone record is followed only on request. Otherwise the current record is kept, unless
    // it is the one being undone; then the position is kept instead.
    const quint64 keepId = followChange ? id : (keep && keep != entry.Record ? keep->Id : 0);
    UndoEntry(entry);
    const qsizetype oldCur = m_cur;
    RebuildView(keepId);
    // With no record to return to, the cursor stays at its old row number, limited to the view:
    // position 4 in a view now holding 4 rows becomes 3.
    if (!keepId && !m_view.empty())
        m_cur = std::clamp<qsizetype>(oldCur, 0, qsizetype(m_view.size()) - 1);
    if (m_view.empty())
        m_bof = m_eof = true;
    else
        m_bof = m_eof = false;
    LoadBuffer();
    DataEvent(deDataSetChange);
    NotifyStoreUsers();
    return true;
}

void TDataSet::RevertRecord()
{
    CheckActive();
    if (isEditState(m_state)) Cancel();
    TRecordData *rec = CurrentRecord();
    if (!rec || !m_store) return;
    // Undo this record's entries newest first, leaving the other records' entries in place.
    for (qsizetype i = qsizetype(m_store->Log.size()) - 1; i >= 0; --i) {
        if (m_store->Log[size_t(i)].Record != rec) continue;
        const TChangeLogEntry entry = std::move(m_store->Log[size_t(i)]);
        m_store->Log.erase(m_store->Log.begin() + i);
        UndoEntry(entry);
        // Undoing the insert removed the record, so rec must not be compared or used any more.
        if (entry.Kind == ukInsert) break;
    }
    Resync();
    NotifyStoreUsers();
}

// A save point is simply the log's length. Taken at 3, with two changes after it, SetSavePoint(3)
// undoes those two. It is no lasting marker: RevertRecord and MergeChanges also remove entries,
// which shifts its meaning or puts it out of range.
int TDataSet::SavePoint() const
{
    return m_store ? int(m_store->Log.size()) : 0;
}

void TDataSet::SetSavePoint(int value)
{
    CheckActive();
    CheckBrowseMode();
    if (!m_store) return;
    if (value < 0 || value > int(m_store->Log.size()))
        DatabaseError(QStringLiteral("Invalid save point"), Name());
    while (int(m_store->Log.size()) > value) {
        const TChangeLogEntry entry = std::move(m_store->Log.back());
        m_store->Log.pop_back();
        UndoEntry(entry);
    }
    Resync();
    NotifyStoreUsers();
}

// Makes the current values the new baseline, so merged changes can no longer be undone. With
// onlyApplied, just the records marked by ApplyChanges are merged.
void TDataSet::MergeStore(TRecordStore &store, bool onlyApplied)
{
    std::vector<TRecordData *> gone;
    std::unordered_set<TRecordData *> merged;
    for (const auto &r : store.Records) {
        // Nested stores are handled before the Applied test, so applied detail rows are merged
        // even under a master row that is itself still pending.
        for (QVariant &cell : r->Values)
            if (TRecordStorePtr nested = NestedStoreOf(cell)) MergeStore(*nested, onlyApplied);
        if (onlyApplied && !r->Applied) continue;
        if (r->Deleted) {
            // Collected for later, since removing records here would disturb the loop over
            // store.Records.
            gone.push_back(r.get());
            continue;
        }
        r->Status = usUnmodified;
        r->Original.reset();
        // Cleared so that a later change to this record is picked up by ApplyChanges again.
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
    if (!m_store) return;
    CheckBrowseMode();
    MergeStore(*m_store, onlyApplied);
    Resync();
    NotifyStoreUsers();
}

void TDataSet::UndoAllChanges()
{
    if (!m_store) return;
    // An edit in progress is discarded rather than posted, since everything is being undone
    // anyway.
    if (isEditState(m_state)) Cancel();
    while (!m_store->Log.empty()) {
        const TChangeLogEntry entry = std::move(m_store->Log.back());
        m_store->Log.pop_back();
        UndoEntry(entry);
    }
    Resync();
    NotifyStoreUsers();
}

// Makes field reads see the given record without moving the cursor, so even a deleted record can
// be shown to the update handlers. ApplyChanges puts the focus back afterwards.
void TDataSet::PositionOn(TRecordData *rec)
{
    m_focusRecord = rec;
    m_dataPtr = rec ? &rec->Values : &m_emptyRow;
    CalculateFields(m_dataPtr);
}

// Sends each pending record to the handler, the update object or WriteThrough, in that order of
// preference, and returns the number of failures. Success only sets Applied; status and log stay
// until MergeChanges runs.
int TDataSet::ApplyChanges(int maxErrors, const TUpdateRecordEvent &onUpdate,
                           TDataSetUpdateObject *updateObject, const TUpdateErrorEvent &onError)
{
    CheckActive();
    CheckBrowseMode();
    if (!m_store) return 0;
    int errors = 0;
    std::vector<TRecordData *> pending;
    for (const auto &r : m_store->Records) {
        const bool changed = r->Deleted ? r->Status != usInserted : r->Status != usUnmodified;
        if (changed && !r->Applied) pending.push_back(r.get());
    }
    TRestore<bool> guard(m_applying, true);
    // Restores the cursor's buffer on every way out, exceptions included. Declared after guard, it
    // is destroyed first, while m_applying is still set.
    struct Unfocus {
        TDataSet *ds;
        ~Unfocus()
        {
            ds->m_focusRecord = nullptr;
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
                    // Reset on every attempt, so a handler that returns without setting an action
                    // counts as a failure.
                    action = uaFail;
                    onUpdate(this, kind, action);
                    if (action == uaFail) DatabaseError(QStringLiteral("Update failed"), Name());
                } else if (updateObject) {
                    updateObject->Apply(this, kind);
                    action = uaApplied;
                } else {
                    // The write works on copies, so a failed attempt leaves the record as it was.
                    // After success, values and key changed by the write are stored back, except
                    // for a delete.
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
                    // With maxErrors 0 the first failure ends the run, with 2 the third does, and
                    // a negative value sets no limit.
                    if (maxErrors >= 0 && errors > maxErrors) throw;
                    action = uaSkip;
                }
            }
            if (action != uaRetry) break;
        }
        // Records applied before an abort keep their Applied mark, so a later run does not send
        // them twice.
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
