/*
 * Presents a list of records from a store that several data sets may share, one record at a time,
 * through a set of fields. Opening binds the fields to their definitions, has InternalOpen supply
 * the store, and builds m_view, the filtered and ordered record pointers that m_cur indexes. Field
 * reads follow m_dataPtr, which LoadBuffer aims at the current record, the edit buffer, a key
 * buffer or an empty row, so code that moves m_cur or changes m_state has to call it afterwards.
 * Edits collect in m_editBuffer and reach the record only in InternalPost. Rows can arrive in
 * blocks and leave at the front; m_viewBase is the source position of the first row still in the
 * view.
 */
#include "platform/db/dataset.h"

#include "platform/db/data_source.h"
#include "platform/db/field_read_check.h"
#include "platform/db/fields.h"
#include "platform/db/filter_expr.h"
#include "platform/rtl/scope_guard.h"

#include <QVarLengthArray>

#include <algorithm>
#include <limits>
#include <memory>
#include <unordered_set>

namespace {

const QString kNotEditing = QStringLiteral("Dataset not in edit or insert mode");
const QString kClosed = QStringLiteral("Cannot perform this operation on a closed dataset");
const QString kOpen = QStringLiteral("Cannot perform this operation on an open dataset");
const QString kEmpty = QStringLiteral("Cannot perform this operation on an empty dataset");
const QString kReadOnly = QStringLiteral("Cannot modify a read-only dataset");

// True only while m_editBuffer holds a record in progress. Key entry has its own buffers, and
// while CalculateFields runs, even during an edit, the state is dsCalcFields, so both give false.
bool isEditState(TDataSetState s)
{
    return s == dsEdit || s == dsInsert;
}

} // namespace

// --- TFields -------------------------------------------------------------------------------

TField *TFields::FindField(const QString &name) const
{
    // The name index is built on the first lookup after it was invalidated, so setting up many
    // fields does not pay for it repeatedly.
    if (!m_indexed) {
        m_index.clear();
        m_index.reserve(qsizetype(m_list.size()));
        for (TField *f : m_list) {
            const QString key = f->FieldName().toCaseFolded();
            // Of two names that differ only in case the first in the list wins, the same field a
            // scan from the front would find.
            if (!m_index.contains(key)) m_index.insert(key, f);
        }
        m_indexed = true;
    }
    // A name that is not in the index gives a null pointer, the hash's default value.
    return m_index.value(name.toCaseFolded());
}

void TFields::Appended(TField *field)
{
    // With no index yet there is nothing to maintain. With one, the field is added in place:
    // AddField looks a name up before each append, so discarding the index here would rebuild it
    // for every field.
    if (!m_indexed) return;
    const QString key = field->FieldName().toCaseFolded();
    if (!m_index.contains(key)) m_index.insert(key, field);
}

TField *TFields::FieldByName(const QString &name) const
{
    TField *f = FindField(name);
    if (!f) DatabaseError(QStringLiteral("Field '%1' not found").arg(name));
    return f;
}

TField *TFields::FieldByNumber(int fieldNo) const
{
    for (TField *f : m_list)
        if (f->FieldNo() == fieldNo) return f;
    return nullptr;
}

// Returns -1 when the field is not in the list; AddField relies on that to recognise a field it
// already holds.
int TFields::IndexOf(const TField *field) const
{
    auto it = std::find(m_list.begin(), m_list.end(), field);
    return it == m_list.end() ? -1 : int(it - m_list.begin());
}

// --- construction ----------------------------------------------------------------------------

TDataSet::TDataSet(TComponent *owner) : TComponent(owner) {}

LV_PUBLISHED(TDataSetUpdateObject, TComponent) {}

LV_PUBLISHED(TDataSet, TComponent)
{
    c.Prop("Active", &Self::Active, &Self::SetActive).Default(false);
    c.Prop("AutoCalcFields", &Self::AutoCalcFields, &Self::SetAutoCalcFields).Default(true);
    c.Prop("Filter", &Self::Filter, &Self::SetFilter);
    c.Prop("Filtered", &Self::Filtered, &Self::SetFiltered).Default(false);
    c.Prop("FilterOptions", &Self::FilterOptions, &Self::SetFilterOptions)
        .Default(TFilterOptions());
}

void TDataSet::GetChildren(const TGetChildProc &proc, TComponent *root)
{
    // Fields with another owner than root are left out.
    for (TField *f : m_fields)
        if (f->Owner() == root) proc(f);
}

void TDataSet::Loaded()
{
    // The base call goes first, because SetActive only records the request while the component is
    // being read or loaded.
    TComponent::Loaded();
    if (m_streamedActive) {
        // Cleared before opening, so that a failing open is not tried again by a later call.
        m_streamedActive = false;
        Open();
    }
}

TDataSet::~TDataSet()
{
    // Destructors never throw: closing here only drops buffers and links.
    try {
        // The state is set directly and not through SetState, so no event goes out to links from a
        // half-destroyed object.
        if (Active()) {
            m_state = dsInactive;
            CloseCursor();
        }
    } catch (...) {
        // A cursor that fails to close is dropped with the data set.
    }
    // Nested data sets can outlive this one. Both of their pointers back to it are cleared, or
    // their own destructors would reach into freed memory.
    for (TDataSet *nested : std::vector<TDataSet *>(m_nestedDataSets)) {
        nested->m_dataSetField = nullptr;
        nested->m_nestedParent = nullptr;
    }
    if (m_dataSetField) m_dataSetField->SetNestedDataSet(nullptr);
    if (m_nestedParent) {
        auto &list = m_nestedParent->m_nestedDataSets;
        list.erase(std::remove(list.begin(), list.end(), this), list.end());
    }
    // Runs over a copy, because a source that lets go takes itself out of m_dataSources through
    // RemoveDataSource.
    for (TDataSource *s : std::vector<TDataSource *>(m_dataSources)) s->SetDataSet(nullptr);
    m_masterLink.reset();
    m_fields.Changed();
    // Each field leaves the list and loses its pointer to the data set before it is deleted, so
    // nothing run by its destruction can come back here and change the list being emptied.
    while (!m_fields.m_list.empty()) {
        TField *f = m_fields.m_list.back();
        m_fields.m_list.pop_back();
        f->m_dataSet = nullptr;
        delete f;
    }
}

void TDataSet::CheckActive() const
{
    if (!Active()) DatabaseError(kClosed, Name());
}

void TDataSet::CheckInactive() const
{
    if (Active()) DatabaseError(kOpen, Name());
}

// Changes the state and tells the links, but does nothing when the state is already the same. Each
// real change also clears m_modified. Code that must prepare buffers before the links look, such
// as Edit, sets m_state itself and sends deUpdateState later.
void TDataSet::SetState(TDataSetState value)
{
    if (m_state == value) return;
    m_state = value;
    m_modified = false;
    DataEvent(deUpdateState);
}

bool TDataSet::CanModify() const
{
    return Active() && GetCanModify();
}

// A record being inserted counts, although it is not in the view yet. Otherwise the answer may
// cost a fetch, since EnsureRow reads from the source until one row passes or the rows run out.
bool TDataSet::IsEmpty() const
{
    if (!Active()) return true;
    if (m_state == dsInsert) return false;
    return !EnsureRow(0);
}

TField *TDataSet::FieldByName(const QString &name) const
{
    TField *f = m_fields.FindField(name);
    if (!f) DatabaseError(QStringLiteral("Field '%1' not found").arg(name), Name());
    return f;
}

std::vector<TField *> TDataSet::GetFieldList(const QString &names) const
{
    std::vector<TField *> out;
    for (const QString &n : SplitFieldNames(names)) out.push_back(FieldByName(n));
    return out;
}

// One name gives the bare value, several give a list in the order of the names. SetFieldValues
// takes the same two shapes.
QVariant TDataSet::FieldValues(const QString &names) const
{
    const std::vector<TField *> list = GetFieldList(names);
    if (list.size() == 1) return list[0]->Value();
    QVariantList values;
    for (TField *f : list) values << f->Value();
    return values;
}

void TDataSet::SetFieldValues(const QString &names, const QVariant &value)
{
    const std::vector<TField *> list = GetFieldList(names);
    if (list.size() == 1) {
        list[0]->SetValue(value);
        return;
    }
    // A value that does not convert to a list yields an empty one. Fields without a matching value
    // are set to null: three names with two values clear the third field.
    const QVariantList values = value.toList();
    for (size_t i = 0; i < list.size(); ++i)
        list[i]->SetValue(i < size_t(values.size()) ? values[qsizetype(i)] : QVariant());
}

void TDataSet::UpdateFieldDefs()
{
    if (m_fieldDefs.Count() == 0) InitFieldDefs();
}

// Takes a field into the list; adding it twice has no effect. The duplicate check ignores case and
// lets empty names repeat. It raises before anything is changed, so on failure the field still
// belongs to the caller, which CreateFields depends on.
void TDataSet::AddField(TField *field)
{
    if (m_fields.IndexOf(field) >= 0) return;
    if (m_fields.FindField(field->FieldName()) && !field->FieldName().isEmpty())
        DatabaseError(QStringLiteral("Duplicate field name '%1'").arg(field->FieldName()), Name());
    m_fields.m_list.push_back(field);
    m_fields.Appended(field);
    field->m_dataSet = this;
}

// Only detaches the field; deleting it is left to the caller.
void TDataSet::RemoveField(TField *field)
{
    auto &l = m_fields.m_list;
    l.erase(std::remove(l.begin(), l.end(), field), l.end());
    m_fields.Changed();
    if (field->m_dataSet == this) field->m_dataSet = nullptr;
}

void TDataSet::AddDataSource(TDataSource *source)
{
    if (std::find(m_dataSources.begin(), m_dataSources.end(), source) == m_dataSources.end())
        m_dataSources.push_back(source);
}

void TDataSet::RemoveDataSource(TDataSource *source)
{
    m_dataSources.erase(std::remove(m_dataSources.begin(), m_dataSources.end(), source),
                        m_dataSources.end());
}

// Makes this data set the nested one behind a field of a parent. Allowed only while closed,
// because an open cursor has already taken its definitions from the parent. The old field and
// parent are let go before the new ones are entered.
void TDataSet::SetDataSetField(TDataSetField *field)
{
    if (field == m_dataSetField) return;
    CheckInactive();
    if (m_dataSetField) m_dataSetField->SetNestedDataSet(nullptr);
    if (m_nestedParent) {
        auto &list = m_nestedParent->m_nestedDataSets;
        list.erase(std::remove(list.begin(), list.end(), this), list.end());
        m_nestedParent = nullptr;
    }
    m_dataSetField = field;
    if (field) {
        field->SetNestedDataSet(this);
        // The parent is remembered apart from the field, so that this method and the destructor
        // can leave the parent's list without asking the field. It stays null if the field has no
        // data set yet.
        m_nestedParent = field->DataSet();
        if (m_nestedParent) m_nestedParent->m_nestedDataSets.push_back(this);
    }
}

// --- opening and closing -----------------------------------------------------------------------

void TDataSet::SetActive(bool value)
{
    // While the component is read from a stream its other properties may still be missing, so the
    // wish to open is only noted; Loaded acts on it.
    if (InState(csReading) || InState(csLoading)) {
        m_streamedActive = value;
        return;
    }
    if (value == Active()) return;
    if (value) {
        DoBeforeOpen();
        m_state = dsOpening;
        {
            // If any step of opening raises, the half-open cursor is taken down and the state
            // returns to inactive before the exception goes on.
            TOnFailure close([this] {
                m_state = dsInactive;
                CloseCursor();
            });
            OpenCursor();
        }
        m_state = dsInactive;
        // The links first hear of the opening here, when the fields, the store and the first row
        // are all in place.
        SetState(dsBrowse);
        DataEvent(deDataSetChange);
        DoAfterOpen();
        // An empty data set has no record to have scrolled to, so AfterScroll is not raised for
        // it.
        if (!IsEmpty()) DoAfterScroll();
    } else {
        DoBeforeClose();
        // Nested data sets close first, while the parent record they belong to still exists.
        for (TDataSet *nested : std::vector<TDataSet *>(m_nestedDataSets)) nested->Close();
        // The links learn of the closing before CloseCursor frees the records, so they stop
        // reading in time.
        SetState(dsInactive);
        CloseCursor();
        DoAfterClose();
    }
}

// The order of the steps matters: definitions give the fields, CreateFields gives the counts that
// size the key buffers, InternalOpen must hand over a store, and only then can filter, index and
// master link be resolved and the view built. No events are raised here; SetActive sends them once
// all has succeeded.
void TDataSet::OpenCursor()
{
    PrepareCursor();
    if (m_dataSetField) {
        TDataSet *parent = m_dataSetField->DataSet();
        if (!parent || !parent->Active())
            DatabaseError(QStringLiteral("Parent dataset is not open"), Name());
        // A nested data set without definitions of its own takes those its parent's definition
        // keeps for the field.
        const TFieldDef *def = parent->m_fieldDefs.Find(m_dataSetField->FieldName());
        if (m_fieldDefs.Count() == 0 && def && def->ChildDefsIfAny())
            m_fieldDefs = *def->ChildDefsIfAny();
    }
    if (m_fieldDefs.Count() == 0) InitFieldDefs();
    CreateFields();
    // Each key buffer gets one empty slot per data field; CreateFields has just set that number.
    for (KeyBuffer &k : m_keyBuffers) k = KeyBuffer{TRowValues(m_dataFieldCount), 0, false};
    m_rangeActive = false;
    m_viewBase = 0;
    m_filterNative = false;
    InternalOpen();
    // InternalOpen reports its result only through SetStore, so a missing store means there is
    // nothing to read from.
    if (!m_store) DatabaseError(QStringLiteral("Missing data provider or data packet"), Name());
    m_fetchedAll = false;
    BindFilter();
    ResolveIndex();
    if (m_masterLink && m_masterLink->DataSource()) m_masterLink->SetFieldNames(m_masterFields);
    // The source is asked to sort first. When it cannot, every row has to be fetched, because a
    // local sort of part of the rows could put a wrong record first.
    if (!m_sortKeys.empty() && !(m_nativeOrder = ApplyNativeOrder(m_sortKeys))) {
        TRestore<bool> bulk(m_inView, true); // the rebuild below sorts them all at once
        FetchAll();
    }
    // The id 0 stands for no record to keep, so the first row becomes current.
    RebuildView(0);
    MoveTo(0, false);
}

// Releases what OpenCursor set up, and must also work when opening stopped half way, with no store
// yet. InternalClose runs while the store still exists. After the store is let go, each pointer to
// a record or its values is cleared, since those records may be gone.
void TDataSet::CloseCursor()
{
    InternalClose();
    if (m_store) {
        auto &users = m_store->Users;
        users.erase(std::remove(users.begin(), users.end(), this), users.end());
    }
    m_store.reset();
    m_sortedIds = {};
    m_sortedIdsStore = nullptr;
    m_view.clear();
    m_viewBase = 0;
    m_filterNative = false;
    m_cur = -1;
    m_bof = m_eof = true;
    m_editRecord = nullptr;
    m_focusRecord = nullptr;
    m_dataPtr = nullptr;
    m_editBuffer.clear();
    m_calcBuffer.clear();
    for (KeyBuffer &k : m_keyBuffers) k = KeyBuffer();
    m_rangeActive = false;
    DestroyDefaultFields();
}

// Keeps the store's Users list in step: the data set leaves the old store before it enters the new
// one. InternalDelete and NotifyStoreUsers use that list to reach the data sets that show the same
// records.
void TDataSet::SetStore(TRecordStorePtr store)
{
    if (m_store) {
        auto &users = m_store->Users;
        users.erase(std::remove(users.begin(), users.end(), this), users.end());
    }
    m_store = std::move(store);
    if (m_store) m_store->Users.push_back(this);
}

// Binds each field to a slot in the row. Definitions own slots 0 up to dataCount - 1 in record
// values, and calculated and lookup fields follow in m_calcBuffer. Default fields are created only
// when the list is empty; fields already there are checked against the definitions and bound.
void TDataSet::CreateFields()
{
    int dataCount = m_fieldDefs.Count();
    if (m_fields.Count() == 0) {
        m_defaultFields = true;
        for (int i = 0; i < m_fieldDefs.Count(); ++i) {
            const TFieldDef &def = m_fieldDefs[i];
            // A hidden column gets no field, but its definition keeps its number, so the slots of
            // later columns do not shift.
            if (def.Attributes.Contains(faHiddenCol)) continue;
            // Held until the data set takes it: a bad definition (a duplicate name, a negative
            // size) must not leak the field.
            std::unique_ptr<TField> f(TField::CreateForType(def.DataType));
            f->SetFieldName(def.Name);
            if (FieldTypeHasSize(def.DataType)) f->SetSize(def.Size);
            f->SetRequired(def.Required());
            f->SetReadOnly(def.ReadOnly());
            // This mark lets CheckRequiredFields accept a null here, as the value may come only
            // when the record is written.
            if (def.DataType == ftAutoInc) f->SetAutoGenerateValue(arAutoInc);
            AddField(f.get());
            f.release();
        }
    } else {
        m_defaultFields = false;
    }
    int calc = 0;
    // Each field finds its definition by name: through a hash, for data sets of many fields.
    QHash<QString, int> defIndex;
    defIndex.reserve(m_fieldDefs.Count());
    for (int i = 0; i < m_fieldDefs.Count(); ++i) {
        const QString key = m_fieldDefs[i].Name.toCaseFolded();
        if (!defIndex.contains(key)) defIndex.insert(key, i);
    }
    for (TField *f : m_fields) {
        // Internally calculated fields are stored with the record like data, so they too need a
        // definition and a data slot.
        if (f->FieldKind() == fkData || f->FieldKind() == fkInternalCalc) {
            const int idx = defIndex.value(f->FieldName().toCaseFolded(), -1);
            if (idx < 0)
                DatabaseError(QStringLiteral("Field '%1' not found").arg(f->FieldName()), Name());
            const TFieldDef &def = m_fieldDefs[idx];
            // Types count as equal when their values are of the same kind. A variant field takes
            // any definition, and integer and auto-increment fields stand in for each other.
            const bool sameKind = ValueKindOf(def.DataType) == ValueKindOf(f->DataType()) ||
                                  f->DataType() == ftVariant ||
                                  (def.DataType == ftAutoInc && f->DataType() == ftInteger) ||
                                  (def.DataType == ftInteger && f->DataType() == ftAutoInc);
            if (!sameKind)
                DatabaseError(
                    QStringLiteral("Type mismatch for field '%1', expecting: %2 actual: %3")
                        .arg(f->FieldName(), FieldTypeName(f->DataType()).mid(2),
                             FieldTypeName(def.DataType).mid(2)),
                    Name());
            // A size set on the field beforehand is kept; only a size of 0 is filled in from the
            // definition.
            if (f->Size() == 0 && FieldTypeHasSize(def.DataType)) f->SetSize(def.Size);
            // The slot is the definition's index, not the field's place in the list. With
            // definitions A, hidden B and C, field C is bound with 3 and 2, so it reads the third
            // value of a row.
            f->Bind(idx + 1, idx);
        } else {
            // With three definitions the first calculated or lookup field gets slot 3 and the
            // second slot 4, which is m_calcBuffer[1] after m_dataFieldCount is taken off.
            f->Bind(0, dataCount + calc++);
        }
    }
    m_dataFieldCount = dataCount;
    m_calcFieldCount = calc;
    m_emptyRow = TRowValues(dataCount);
    m_calcBuffer = TRowValues(calc);
}

// Deletes the fields only if CreateFields made them. Fields that were there before opening stay
// for the next one.
void TDataSet::DestroyDefaultFields()
{
    if (!m_defaultFields) return;
    m_fields.Changed();
    while (!m_fields.m_list.empty()) {
        TField *f = m_fields.m_list.back();
        m_fields.m_list.pop_back();
        f->m_dataSet = nullptr;
        delete f;
    }
    m_defaultFields = false;
}

// --- events ---------------------------------------------------------------------------------

#define LV_EVENT(name, member)                                                                     \
    void TDataSet::name()                                                                          \
    {                                                                                              \
        if (member) member(this);                                                                  \
    }
// A handler runs inside the operation, and its exception leaves through the caller. One raised in
// BeforePost, for example, stops Post before InternalPost runs, with the record still being
// edited.
LV_EVENT(DoBeforeOpen, BeforeOpen)
LV_EVENT(DoAfterOpen, AfterOpen)
LV_EVENT(DoBeforeClose, BeforeClose)
LV_EVENT(DoAfterClose, AfterClose)
LV_EVENT(DoBeforeInsert, BeforeInsert)
LV_EVENT(DoAfterInsert, AfterInsert)
LV_EVENT(DoBeforeEdit, BeforeEdit)
LV_EVENT(DoAfterEdit, AfterEdit)
LV_EVENT(DoBeforePost, BeforePost)
LV_EVENT(DoAfterPost, AfterPost)
LV_EVENT(DoBeforeCancel, BeforeCancel)
LV_EVENT(DoAfterCancel, AfterCancel)
LV_EVENT(DoBeforeDelete, BeforeDelete)
LV_EVENT(DoAfterDelete, AfterDelete)
LV_EVENT(DoBeforeScroll, BeforeScroll)
LV_EVENT(DoAfterScroll, AfterScroll)
LV_EVENT(DoBeforeRefresh, BeforeRefresh)
LV_EVENT(DoAfterRefresh, AfterRefresh)
LV_EVENT(DoOnNewRecord, OnNewRecord)
LV_EVENT(DoOnCalcFields, OnCalcFields)
#undef LV_EVENT

void TDataSet::DataEvent(TDataEvent event, const void *info)
{
    // For a field change info is the field itself. Its bookkeeping comes before the check for
    // disabled controls, so m_modified, the calculated fields and the field's own notice are right
    // even when no link is told.
    if (event == deFieldChange) {
        TField *field = static_cast<TField *>(const_cast<void *>(info));
        if (field->FieldKind() == fkData || field->FieldKind() == fkInternalCalc) {
            m_modified = true;
            // Recalculated before the field and the links are told, so that they already read the
            // new calculated values.
            if (m_autoCalcFields && isEditState(m_state)) CalculateFields(&m_editBuffer);
        }
        field->Changed();
    }
    // While controls are disabled events are dropped, except deParentScroll. A layout change is
    // remembered, and EnableControls then sends it in place of the plain data change.
    if (m_disableCount > 0 && event != deParentScroll) {
        if (event == deLayoutChange) m_enableEvent = deLayoutChange;
        return;
    }
    // Runs for every value set and every row passed. A single source is told directly:
    // nothing is read of the list after it.
    if (m_dataSources.size() == 1)
        m_dataSources.front()->DataEvent(event, info);
    else if (!m_dataSources.empty())
        TellEachSource(m_dataSources, event, info);
}

// Kept out of line: the usual single source is told without this frame.
Q_NEVER_INLINE void TDataSet::TellEachSource(const std::vector<TDataSource *> &sources,
                                             TDataEvent event, const void *info)
{
    // The sources as they stand now (a source may leave while it is told); on the stack.
    const QVarLengthArray<TDataSource *, 8> told(sources.begin(), sources.end());
    for (TDataSource *s : told) s->DataEvent(event, info);
}

void TDataSet::DisableControls()
{
    // Calls nest, and only the outermost one records the state and resets the event to send later.
    // Two calls here need two calls of EnableControls.
    if (m_disableCount == 0) {
        m_disableState = m_state;
        m_enableEvent = deDataSetChange;
    }
    ++m_disableCount;
}

void TDataSet::EnableControls()
{
    // A surplus call is ignored, so the counter cannot fall below zero.
    if (m_disableCount == 0) return;
    if (--m_disableCount > 0) return;
    // However many events were held back, the links get at most two: a state change if the state
    // now differs, then one data or layout change if the data set was open before and still is.
    if (m_disableState != m_state) DataEvent(deUpdateState);
    if (m_disableState != dsInactive && m_state != dsInactive) DataEvent(m_enableEvent);
}

// The largest window a link asks for, and at least 1 when there are no links.
int TDataSet::ActiveBufferCount() const
{
    int n = 1;
    for (TDataSource *s : m_dataSources)
        for (TDataLink *l : s->DataLinks()) n = std::max(n, l->BufferCount());
    return n;
}

// Aims field reads at the row offset places from the current one without moving m_cur, and returns
// whether that row exists. A call with offset 0 goes through LoadBuffer and so brings the reads
// back to the current record.
bool TDataSet::LookAtRecord(int offset)
{
    m_lookPtr = nullptr;
    if (!Active()) return false;
    if (offset == 0) {
        LoadBuffer();
        return m_state == dsInsert || m_state == dsEdit || m_cur >= 0;
    }
    if (m_state != dsBrowse && m_state != dsEdit && m_state != dsInsert) return false;
    // The record the offsets count from: the current one, or where a new record is placed.
    qint64 index;
    if (m_state == dsInsert) {
        // The new record stands before the row at m_insertPos but is not in the view. With
        // m_insertPos 3, offset -1 is row 2 and offset 1 is row 3, the one the new record pushes
        // down. A negative position means the new record comes last.
        const qint64 anchor = m_insertPos < 0 ? qint64(m_view.size()) : m_insertPos;
        index = offset < 0 ? anchor + offset : anchor + offset - 1;
        if (m_insertPos < 0 && offset > 0) return false;
    } else {
        if (m_cur < 0) return false;
        index = m_cur + offset;
    }
    // Until a row is found, reads see an empty row, so a place before the first or after the last
    // row shows nulls instead of an old record.
    m_dataPtr = &m_emptyRow;
    if (index < 0 || !EnsureRow(size_t(index))) {
        CalculateFields(m_dataPtr);
        return false;
    }
    TRecordData *rec = m_view[size_t(index)];
    m_dataPtr = &rec->Values;
    CalculateFields(m_dataPtr);
    // Set only when a stored record was found. LoadBuffer and the next call clear it first.
    m_lookPtr = m_dataPtr;
    m_lookRec = rec;
    return true;
}

// --- buffers --------------------------------------------------------------------------------

int TDataSet::BufferIndex(const TField *field) const
{
    return field->m_bufferIndex;
}

// Null when m_cur is outside the view, as in an empty data set. During an insert it gives the row
// m_cur still stands on, not the new record.
TRecordData *TDataSet::CurrentRecord() const
{
    if (m_cur < 0 || m_cur >= qsizetype(m_view.size())) return nullptr;
    return m_view[size_t(m_cur)];
}

// Aims m_dataPtr at the values that fit the state, then refreshes what depends on them: the
// calculated fields and the open nested data sets. Key entry ends early because key values have no
// calculated fields or nested rows.
void TDataSet::LoadBuffer()
{
    m_lookPtr = nullptr;
    if (m_state == dsInactive) return;
    if (m_state == dsSetKey) {
        m_dataPtr = &m_keyBuffers[m_keyIndex].Values;
        return;
    }
    if (isEditState(m_state)) {
        m_dataPtr = &m_editBuffer;
    } else {
        TRecordData *rec = CurrentRecord();
        m_dataPtr = rec ? &rec->Values : &m_emptyRow;
    }
    CalculateFields(m_dataPtr);
    for (TDataSet *nested : m_nestedDataSets)
        if (nested->Active()) nested->LinkNested();
}

// Fills m_calcBuffer for the given row: first the lookup fields, then OnCalcFields, whose handler
// can therefore read the lookup results. There is only one such buffer, so after testing or
// showing another row LoadBuffer has to run again for the current one.
void TDataSet::CalculateFields(const TRowValues *data)
{
    if (m_calcFieldCount == 0) return;
    // Cleared first, so a value the handler does not set is null and not left over from the row
    // before.
    std::fill(m_calcBuffer.begin(), m_calcBuffer.end(), QVariant());
    if (data == &m_emptyRow && !isEditState(m_state)) return;
    TRestore<bool> guard(m_calculating, true);
    // The dsCalcFields state lets SetFieldValue write calculated fields outside an edit, and
    // m_dataPtr makes field reads come from the given row. The guards put both back even if a
    // handler raises.
    TRestore<TDataSetState> state(m_state, dsCalcFields);
    TRestore<const TRowValues *> row(m_dataPtr, data);
    for (TField *f : m_fields) {
        if (f->FieldKind() != fkLookup || !f->LookupDataSet()) continue;
        TDataSet *ld = f->LookupDataSet();
        if (!ld->Active()) continue;
        const std::vector<TField *> keys = GetFieldList(f->KeyFields());
        QVariant keyValues;
        // A single key is passed as a bare value and several as a list, in the order of the key
        // fields.
        if (keys.size() == 1) {
            keyValues = keys[0]->Value();
        } else {
            QVariantList l;
            for (TField *k : keys) l << k->Value();
            keyValues = l;
        }
        // A null in any key field, or no key field at all, gives a null result without searching.
        bool anyNull = keys.empty();
        for (TField *k : keys) anyNull = anyNull || k->IsNull();
        m_calcBuffer[f->m_bufferIndex - m_dataFieldCount] =
            anyNull ? QVariant()
                    : ld->Lookup(f->LookupKeyFields(), keyValues, f->LookupResultField());
    }
    DoOnCalcFields();
}

namespace {
TFieldReadCheck g_fieldReadCheck;
}

TFieldReadCheck SetFieldReadCheck(TFieldReadCheck check)
{
    // After the swap, check holds the previous function, which is returned so that the caller can
    // put it back.
    std::swap(g_fieldReadCheck, check);
    TDataSet::s_fieldReadChecked = bool(g_fieldReadCheck);
    return check;
}

void TDataSet::CheckFieldRead(const TField *field)
{
    if (g_fieldReadCheck) g_fieldReadCheck(field);
}

const QVariant &TDataSet::GetFieldValue(const TField *field) const
{
    return ValueAt(field->m_bufferIndex, field);
}

// The value before the change. During an edit the record still has its stored values, since the
// new ones are in m_editBuffer. If it has an Original, kept from the first tracked change, that is
// used. A new record has no old values, and a calculated field gives its present value.
QVariant TDataSet::GetOldFieldValue(const TField *field) const
{
    const int i = field->m_bufferIndex;
    if (i < 0 || i >= m_dataFieldCount) return GetFieldValue(field);
    TRecordData *rec =
        m_focusRecord ? m_focusRecord
                      : (m_state == dsEdit ? m_editRecord
                                           : (m_state == dsInsert ? nullptr : CurrentRecord()));
    if (!rec) return {};
    const TRowValues &v = rec->Original ? *rec->Original : rec->Values;
    return i < v.size() ? v[i] : QVariant();
}

// The value the record holds in the store now, after earlier posts but without what is being typed
// in m_editBuffer.
QVariant TDataSet::GetCurFieldValue(const TField *field) const
{
    const int i = field->m_bufferIndex;
    TRecordData *rec =
        m_focusRecord ? m_focusRecord : (m_state == dsEdit ? m_editRecord : CurrentRecord());
    if (!rec || i < 0 || i >= m_dataFieldCount) return GetFieldValue(field);
    return i < rec->Values.size() ? rec->Values[i] : QVariant();
}

// Checks that the field may be written in this state before SetFieldData stores the value.
// Calculated fields accept values during calculation or an edit, data fields during an edit or key
// entry. The read-only mark is not applied to keys, because they search and do not alter records.
void TDataSet::SetFieldValue(TField *field, const QVariant &value)
{
    const int i = field->m_bufferIndex;
    if (i < 0)
        DatabaseError(
            QStringLiteral("Field '%1' is not bound to an open dataset").arg(field->FieldName()),
            Name());
    const bool isCalc = i >= m_dataFieldCount;
    if (isCalc) {
        if (m_state != dsCalcFields && !isEditState(m_state)) DatabaseError(kNotEditing, Name());
    } else {
        if (!isEditState(m_state) && m_state != dsSetKey) DatabaseError(kNotEditing, Name());
        if (field->ReadOnly() && m_state != dsSetKey)
            DatabaseError(QStringLiteral("Field '%1' cannot be modified").arg(field->DisplayName()),
                          Name());
    }
    SetFieldData(field, value);
    // Values set during calculation are part of loading a row, so they neither mark the record as
    // modified nor call the links.
    if (m_state != dsCalcFields) DataEvent(deFieldChange, field);
}

void TDataSet::SetFieldData(TField *field, const QVariant &value)
{
    const int i = field->m_bufferIndex;
    QVariant *slot;
    if (m_state == dsSetKey) {
        // Keys take values as they are; validation is for record data.
        TRowValues &key = m_keyBuffers[m_keyIndex].Values;
        // The buffer may still be empty or short, so it grows to one slot per data field.
        // Calculated fields have no slot in a key, and their values are dropped.
        if (key.size() < m_dataFieldCount) key.resize(m_dataFieldCount);
        if (i < m_dataFieldCount) key[i] = value;
        return;
    }
    if (i >= m_dataFieldCount) {
        slot = &m_calcBuffer[i - m_dataFieldCount];
    } else {
        if (m_editBuffer.size() < m_dataFieldCount) m_editBuffer.resize(m_dataFieldCount);
        slot = &m_editBuffer[i];
    }
    // If the OnValidate handler assigns its own field, m_validating is set and the value is stored
    // without calling the handler again, which would otherwise recurse.
    if (!field->OnValidate || field->m_validating) {
        *slot = value;
        return;
    }
    // The new value goes in before the handler runs, so the handler reads it through the field. If
    // the handler raises, the old value returns to the slot.
    const QVariant old = *slot;
    *slot = value;
    TRestore<bool> guard(field->m_validating, true);
    TOnFailure undo([&] { *slot = old; });
    field->OnValidate(field);
}

// --- view -----------------------------------------------------------------------------------

bool TDataSet::EnsureRow(size_t index) const
{
    // Fetches until the view has a row at index. It has to loop, because a fetched block may add
    // nothing to a filtered view. The method is const to its callers, though the view can grow.
    auto *self = const_cast<TDataSet *>(this);
    while (index >= m_view.size()) {
        if (m_fetchedAll) return false;
        if (!self->FetchMore()) {
            m_fetchedAll = true;
            // The last fetch may have added rows and still reported the end, so the size is tested
            // once more.
            return index < m_view.size();
        }
    }
    return true;
}

bool TDataSet::FetchAll() const
{
    auto *self = const_cast<TDataSet *>(this);
    while (!m_fetchedAll)
        if (!self->FetchMore()) m_fetchedAll = true;
    return true;
}

void TDataSet::FetchToEnd()
{
    // Lets a source that can seek go straight to its last rows. The result is not needed, as the
    // loop below fetches whatever remains in either case.
    if (!isEditState(m_state) && ViewIsSourceOrder())
        SeekSource(std::numeric_limits<qint64>::max());
    while (!m_fetchedAll) {
        if (!FetchMore()) {
            m_fetchedAll = true;
        } else if (!m_inView && !isEditState(m_state) && !m_view.empty()) {
            // The last row becomes current after every block, so that TrimView may drop those
            // before it and a long run to the end need not hold every row. This is left out during
            // an edit or a rebuild.
            m_cur = qsizetype(m_view.size()) - 1;
            TrimView(m_cur);
        }
    }
}

bool TDataSet::ViewIsSourceOrder() const
{
    // True when the view has the source's rows in the source's order, so that m_viewBase plus an
    // index is a source position. A status filter, a range, a local sort, an active master link
    // with field names, or a filter evaluated here breaks that.
    if (!m_statusFilter.IsEmpty() || m_rangeActive) return false;
    if (!m_sortKeys.empty() && !m_nativeOrder) return false;
    if (m_masterLink && m_masterLink->Active() && !m_masterFields.isEmpty()) return false;
    if (m_filtered && (OnFilterRecord || (m_filterNode && !m_filterNative))) return false;
    if (m_rangeActive) return false; // ranges are checked here even when the source took them
    return true;
}

void TDataSet::DropViewFront(qsizetype count)
{
    count = std::min<qsizetype>(count, qsizetype(m_view.size()));
    if (count <= 0) return;
    // The view is the store's rows in their order here: the first rows of both go.
    bool sameOrder = qsizetype(m_store->Records.size()) >= count;
    for (qsizetype i = 0; sameOrder && i < count; ++i)
        sameOrder = m_store->Records[size_t(i)].get() == m_view[size_t(i)];
    // When the rows to drop are also the first in the store they go in one step; otherwise each is
    // removed singly.
    if (sameOrder) {
        m_store->RemoveFirst(count);
    } else {
        for (qsizetype i = 0; i < count; ++i) m_store->Remove(m_view[size_t(i)]);
    }
    m_view.erase(m_view.begin(), m_view.begin() + count);
    // Positions in the source stay the same: with base 100 and m_cur 60, dropping 50 rows gives
    // base 150 and m_cur 10, still position 160. If the current row was among those dropped, m_cur
    // becomes -1.
    m_viewBase += count;
    m_cur = m_cur >= count ? m_cur - count : -1;
}

// Moves to a row without events and without trimming. An index out of range ends on the nearest
// row. BOF needs both the first row of the view and a view that starts at the source's first row.
void TDataSet::SetViewIndex(qsizetype index)
{
    if (index >= 0) EnsureRow(size_t(index));
    m_cur = m_view.empty() ? -1 : std::clamp<qsizetype>(index, 0, qsizetype(m_view.size()) - 1);
    m_bof = m_cur <= 0 && m_viewBase == 0;
    m_eof = m_view.empty();
    LoadBuffer();
}

// Empties the view so that fetching goes on with base as the position of its first row. m_dataPtr
// may point into a record that is leaving, so it falls back to the empty row, except in an edit,
// where it points at m_editBuffer.
void TDataSet::RestartView(qint64 base)
{
    m_view.clear();
    m_cur = -1;
    m_viewBase = base;
    m_unplaced = false;
    m_fetchedAll = false;
    if (!isEditState(m_state)) m_dataPtr = &m_emptyRow;
}

void TDataSet::RestartViewUnplaced()
{
    // Far from every real position, and far below the positions' limit: the view's rows count
    // on from here among themselves, and nothing takes the view for the first rows.
    constexpr qint64 kUnplacedBase = qint64(1) << 38;
    RestartView(kUnplacedBase);
    m_unplaced = true;
}

void TDataSet::KnowViewBase() const
{
    if (!m_unplaced) return;
    auto *self = const_cast<TDataSet *>(this);
    // Cleared before PlaceView is called, so that a call back into this method from there returns
    // at once.
    self->m_unplaced = false;
    const qint64 old = m_viewBase;
    const qint64 base = self->PlaceView();
    if (base >= 0) {
        self->m_viewBase = base;
        // The sum of all corrections lets MoveBy move positions it worked out earlier onto the new
        // base.
        self->m_placeShift += base - old;
    } else if (m_viewBase == old) {
        // Nothing tells the place (the rows were written meanwhile): counted from the start.
        self->m_viewBase = 0;
    }
}

qint64 TDataSet::PlaceView()
{
    // A result of -1 means the place cannot be told. This and the following defaults are for a
    // source without such abilities: their callers then fetch, filter or count the rows
    // themselves.
    return -1;
}

bool TDataSet::SeekSource(qint64)
{
    return false;
}
qsizetype TDataSet::TrimView(qsizetype)
{
    // Nothing is dropped by default, so every fetched row stays in memory.
    return 0;
}
bool TDataSet::SeekBookmark(const TBookmark &)
{
    return false;
}
bool TDataSet::SourceHasBookmark(const TBookmark &) const
{
    return false;
}
qint64 TDataSet::SourcePositionOf(const TBookmark &) const
{
    return -1;
}
bool TDataSet::ApplyNativeFilter(const TFilterNode *, TFilterOptions)
{
    return false;
}
qint64 TDataSet::FindSourceRow(const TFilterNode &, TFilterOptions, const TRecordData *, bool)
{
    return -1;
}

void TDataSet::AppendToView(TRecordData *rec)
{
    // During a rebuild the store's rows are collected in one go, so adding a record here as well
    // would list it twice.
    if (m_inView) return;
    if (PassesView(rec)) {
        if (!m_sortKeys.empty() && !m_nativeOrder)
            PlaceInView(rec);
        else
            m_view.push_back(rec);
    }
}

// The filter expression and OnFilterRecord must both accept the record. An expression the source
// has taken over is not evaluated again, but the handler is still asked. With evenWhenUnfiltered
// the test applies although Filtered is off. The calculated fields may be left holding the tested
// row's values.
bool TDataSet::PassesFilter(const TRecordData *rec, bool evenWhenUnfiltered)
{
    if (!m_filtered && !evenWhenUnfiltered) return true;
    if (!m_filterNode && !OnFilterRecord) return true;
    if (m_filterNode && !m_filterNative) {
        if (m_filterUsesCalc) {
            CalculateFields(&rec->Values);
        }
        const bool pass = EvaluateFilter(
            *m_filterNode,
            [&](int i) -> QVariant {
                // Indexes below m_dataFieldCount read the record and those above read
                // m_calcBuffer, which is why it is filled first when the filter uses calculated
                // fields.
                if (i < m_dataFieldCount)
                    return i < rec->Values.size() ? rec->Values[i] : QVariant();
                return m_calcBuffer[i - m_dataFieldCount];
            },
            m_filterOptions);
        if (!pass) return false;
    }
    if (OnFilterRecord) {
        if (m_calcFieldCount > 0) CalculateFields(&rec->Values);
        bool accept = true;
        {
            // The handler reads fields as usual, so for the length of the call they are aimed at
            // the tested record and the state says that a filter is running.
            TRestore<TDataSetState> state(m_state, dsFilter);
            TRestore<const TRowValues *> row(m_dataPtr, &rec->Values);
            OnFilterRecord(this, accept);
        }
        if (!accept) return false;
    }
    return true;
}

// True when the detail row's link fields equal those of the current master record. No active link,
// or numbers of master and detail fields that differ, put no limit on the rows, while an empty
// master has no detail rows at all.
bool TDataSet::PassesMasterRange(const TRecordData *rec) const
{
    if (!m_masterLink || !m_masterLink->Active() || m_masterFields.isEmpty()) return true;
    std::vector<TField *> masters, details;
    const_cast<TDataSet *>(this)->GetDetailLinkFields(masters, details);
    if (masters.empty() || masters.size() != details.size()) return true;
    TDataSet *master = m_masterLink->DataSet();
    if (!master || master->IsEmpty()) return false;
    for (size_t i = 0; i < masters.size(); ++i) {
        const int di = details[i]->m_bufferIndex;
        if (di < 0 || di >= m_dataFieldCount) return false;
        QVariant mv = masters[i]->Value();
        const QVariant &dv = rec->Values[di];
        // Null matches nothing, not even another null.
        if (!mv.isValid() || !dv.isValid()) return false;
        try {
            // The master value is converted to the detail field's type before comparing. If it
            // cannot be converted, the row simply does not match.
            mv = NormalizeValue(mv, details[i]->DataType());
        } catch (const EDatabaseError &) {
            return false;
        }
        if (CompareValues(mv, dv, false) != 0) return false;
    }
    return true;
}

bool TDataSet::PassesView(const TRecordData *rec)
{
    // Deleted records are shown only when the status filter asks for them, and then no other
    // condition applies.
    if (rec->Deleted) return m_statusFilter.Contains(usDeleted);
    if (!m_statusFilter.IsEmpty() && !m_statusFilter.Contains(rec->Status)) return false;
    if (!PassesMasterRange(rec)) return false;
    if (m_rangeActive && !PassesRange(rec)) return false;
    // The filter comes last, so its handler is not called for rows that the other tests have
    // already refused.
    return PassesFilter(rec, false);
}

int TDataSet::CompareRecords(const TRecordData *a, const TRecordData *b) const
{
    // The first key that differs decides, with its sign turned for a descending key. A row too
    // short to have the field compares as null.
    for (const TSortKey &k : m_sortKeys) {
        static const QVariant null; // no copies of values here: this runs inside sorts
        const QVariant &x = k.Field < a->Values.size() ? a->Values.at(k.Field) : null;
        const QVariant &y = k.Field < b->Values.size() ? b->Values.at(k.Field) : null;
        int c = CompareValues(x, y, k.CaseInsensitive);
        if (c != 0) return k.Descending ? -c : c;
    }
    return 0;
}

void TDataSet::SortView(std::vector<TRecordData *> &rows)
{
    // A stable sort keeps records with equal keys in the order they came in.
    std::stable_sort(rows.begin(), rows.end(), [this](const TRecordData *a, const TRecordData *b) {
        return CompareRecords(a, b) < 0;
    });
}

namespace {

bool sameKeys(const std::vector<TSortKey> &a, const std::vector<TSortKey> &b)
{
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].Field != b[i].Field || a[i].Descending != b[i].Descending ||
            a[i].CaseInsensitive != b[i].CaseInsensitive)
            return false;
    return true;
}

} // namespace

void TDataSet::SortedRows(std::vector<TRecordData *> &rows)
{
    rows.clear();
    rows.reserve(m_store->Records.size());
    const auto less = [this](const TRecordData *a, const TRecordData *b) {
        return CompareRecords(a, b) < 0;
    };
    // The order of the last rebuild is reused only for the same store and the same keys. Ids are
    // kept instead of pointers, since records may have been freed since then.
    bool hinted = m_sortedIdsStore == m_store.get() && sameKeys(m_sortedIdsKeys, m_sortKeys) &&
                  !m_sortedIds.empty();
    if (hinted) {
        // The order of the last rebuild, less the rows that went, plus the rows that came.
        const quint64 mark = NextRecordMark();
        for (const quint64 id : m_sortedIds) {
            TRecordData *rec = m_store->Find(id);
            // A record removed since is not found and falls out, and the mark prevents one from
            // being listed twice. Records left without the mark are new.
            if (rec && rec->Mark != mark) {
                rec->Mark = mark;
                rows.push_back(rec);
            }
        }
        std::vector<TRecordData *> added;
        for (const auto &r : m_store->Records)
            if (r->Mark != mark) added.push_back(r.get());
        // A linear check tells whether values edited since have broken the old order; if so,
        // everything is sorted afresh.
        if (!std::is_sorted(rows.begin(), rows.end(), less)) {
            hinted = false; // values changed meanwhile
        } else if (!added.empty()) {
            // Only the new rows are sorted and then merged in. With 1000 rows in order and 3
            // added, that is a sort of 3 and one merge. Among equal keys the older rows stay in
            // front.
            SortView(added);
            const auto mid = qsizetype(rows.size());
            rows.insert(rows.end(), added.begin(), added.end());
            std::inplace_merge(rows.begin(), rows.begin() + mid, rows.end(), less);
        }
    }
    if (!hinted) {
        rows.clear();
        for (const auto &r : m_store->Records) rows.push_back(r.get());
        SortView(rows);
    }
    m_sortedIds.resize(rows.size());
    for (size_t i = 0; i < rows.size(); ++i) m_sortedIds[i] = rows[i]->Id;
    m_sortedIdsKeys = m_sortKeys;
    m_sortedIdsStore = m_store.get();
}

void TDataSet::RebuildView(quint64 keepId)
{
    // A local filter, order or range needs every row: start again from the first one.
    if (m_viewBase > 0 && !ViewIsSourceOrder() && !isEditState(m_state)) SeekSource(0);
    // Rows that arrive while the view is rebuilt are not placed in it one by one.
    TRestore<bool> guard(m_inView, true);
    m_view.clear();
    if (!m_store) return;
    m_view.reserve(m_store->Records.size());
    // Without a local sort the store's order is the view's order.
    if (m_sortKeys.empty() || m_nativeOrder) {
        for (const auto &r : m_store->Records)
            if (PassesView(r.get())) m_view.push_back(r.get());
    } else {
        std::vector<TRecordData *> rows;
        SortedRows(rows);
        auto from = rows.begin(), to = rows.end();
        if (m_rangeActive) {
            // In index order a range is one run of rows.
            const KeyBuffer &start = m_keyBuffers[kiCurRangeStart],
                            &end = m_keyBuffers[kiCurRangeEnd];
            const int ns = KeyLength(start, true), ne = KeyLength(end, true);
            // Finds the first row inside the range by bisection. With keys 10, 20, 20, 30 and
            // start 20, it is the first 20, or 30 when the start is exclusive. An empty start key
            // sets no lower limit.
            from = std::partition_point(rows.begin(), rows.end(), [&](const TRecordData *rec) {
                if (ns == 0) return false;
                const int c = CompareKey(rec, start, ns);
                return c < 0 || (c == 0 && start.Exclusive);
            });
            // Finds the row after the last one in the range. With the same keys and end 20 it is
            // 30, or the first 20 when the end is exclusive. An empty end key lets all remaining
            // rows in.
            to = std::partition_point(from, rows.end(), [&](const TRecordData *rec) {
                if (ne == 0) return true;
                const int c = CompareKey(rec, end, ne);
                return c < 0 || (c == 0 && !end.Exclusive);
            });
        }
        for (auto it = from; it != to; ++it)
            if (PassesView(*it)) m_view.push_back(*it);
    }
    // Falls back to the first row if keepId is 0 or no longer in the view. m_dataPtr is not
    // updated here, so callers go on to LoadBuffer, directly or through MoveTo.
    m_cur = m_view.empty() ? -1 : 0;
    if (keepId) {
        for (size_t i = 0; i < m_view.size(); ++i)
            if (m_view[i]->Id == keepId) {
                m_cur = qsizetype(i);
                break;
            }
    }
}

void TDataSet::RebuildViewAndFirst()
{
    RebuildView(0);
    MoveTo(0, false);
    DataEvent(deDataSetChange);
}

qsizetype TDataSet::ViewIndexOf(const TRecordData *rec) const
{
    // Most lookups are of a record found before (the marks a selector compares with), of the
    // current record, of rows painted around it, or of one just appended: look there first,
    // then outwards from the current row.
    const qsizetype n = qsizetype(m_view.size());
    if (n == 0 || !rec) return -1;
    // The hint can be out of date after rows were inserted or removed, so it counts only if that
    // place still holds this record.
    if (rec->ViewHint >= 0 && rec->ViewHint < n && m_view[size_t(rec->ViewHint)] == rec)
        return rec->ViewHint;
    if (m_view.back() == rec) return rec->ViewHint = n - 1;
    const qsizetype cur = std::clamp<qsizetype>(m_cur, 0, n - 1);
    // Searches alternately after and before the current row: from 5 it tries 5, 6, 4, 7, 3. A
    // record that is not in the view costs a pass over all of it.
    for (qsizetype d = 0; cur - d >= 0 || cur + d < n; ++d) {
        if (cur + d < n && m_view[size_t(cur + d)] == rec) return rec->ViewHint = cur + d;
        if (d > 0 && cur - d >= 0 && m_view[size_t(cur - d)] == rec) return rec->ViewHint = cur - d;
    }
    return -1;
}

// Removes a record and keeps m_cur on a sensible row. With A, B, C and C current, removing A
// leaves C current at index 1. Removing the current B leaves the index, where C now stands.
// Removing the current C steps back to B unless another row can be fetched.
void TDataSet::RemoveFromView(TRecordData *rec)
{
    const qsizetype i = ViewIndexOf(rec);
    if (i < 0) return;
    m_view.erase(m_view.begin() + i);
    // Deleting the last row held moves to the next row of the source, when there is one.
    if (m_cur > i || (m_cur >= qsizetype(m_view.size()) && !EnsureRow(size_t(m_cur)))) --m_cur;
    if (m_cur < 0 && !m_view.empty()) m_cur = 0;
}

// Puts a record where its keys belong, behind those with equal keys, and returns its index. It is
// taken out first, because changed keys in the old place would break the sorted order that the
// bisection needs.
qsizetype TDataSet::PlaceInView(TRecordData *rec)
{
    const qsizetype old = ViewIndexOf(rec);
    if (old >= 0) m_view.erase(m_view.begin() + old);
    auto it = std::upper_bound(
        m_view.begin(), m_view.end(), rec,
        [this](const TRecordData *a, const TRecordData *b) { return CompareRecords(a, b) < 0; });
    // The insertion may move the rows: take the start only after it.
    const auto placed = m_view.insert(it, rec);
    return qsizetype(placed - m_view.begin());
}

void TDataSet::MoveTo(qsizetype index, bool events)
{
    if (events) DoBeforeScroll();
    if (index >= 0) EnsureRow(size_t(index));
    if (m_view.empty()) {
        m_cur = -1;
        m_bof = m_eof = true;
    } else {
        m_cur = std::clamp<qsizetype>(index, 0, qsizetype(m_view.size()) - 1);
        // The first row of the view is the beginning of the data only if no rows were dropped or
        // skipped before it.
        m_bof = m_cur == 0 && m_viewBase == 0;
        m_eof = false;
        // Trimming frees records, so it is left out during an edit, when m_editRecord must stay
        // valid. It comes before LoadBuffer because it can shift m_cur.
        if (!isEditState(m_state)) TrimView(m_cur);
    }
    LoadBuffer();
    if (events) {
        DataEvent(deDataSetChange);
        DoAfterScroll();
    }
}

// Rebuilds the view and stays on the same record if it is still there. The record is remembered by
// id, since a rebuild may reload the rows. If it has gone, the row now at the old index becomes
// current, or the last one.
void TDataSet::Resync()
{
    CheckActive();
    TRecordData *rec = CurrentRecord();
    const quint64 keep = rec ? rec->Id : 0;
    const qsizetype oldCur = m_cur;
    RebuildView(keep);
    if (keep && (m_cur < 0 || m_view[size_t(m_cur)]->Id != keep))
        m_cur =
            m_view.empty() ? -1 : std::clamp<qsizetype>(oldCur, 0, qsizetype(m_view.size()) - 1);
    // A source that reloaded its rows (a new order taken by the engine) left no current record:
    // the first row becomes current rather than none while rows exist.
    if (m_cur < 0 && !isEditState(m_state) && EnsureRow(0)) {
        m_cur = 0;
        m_bof = m_viewBase == 0;
        m_eof = false;
    }
    if (m_view.empty()) m_bof = m_eof = true;
    LoadBuffer();
    DataEvent(deDataSetChange);
}

void TDataSet::NotifyStoreUsers()
{
    // With no other user of the store there is no one to tell.
    if (!m_store || (m_store->Users.size() == 1 && m_store->Users.front() == this)) return;
    for (TDataSet *other : std::vector<TDataSet *>(m_store->Users))
        if (other != this && other->Active()) other->StoreChanged();
}

void TDataSet::DropView()
{
    m_view.clear();
    m_cur = -1;
    if (!isEditState(m_state)) m_dataPtr = &m_emptyRow;
}

void TDataSet::StoreChanged()
{
    // A rebuild would shift the rows that m_cur and m_insertPos refer to while the edit still
    // needs them.
    if (isEditState(m_state)) return;
    Resync();
}

// --- navigation -------------------------------------------------------------------------------

void TDataSet::First()
{
    CheckBrowseMode();
    // The source's first rows may have been dropped from the view, so index 0 alone would not be
    // the beginning.
    if (m_viewBase > 0) SeekSource(0);
    MoveTo(0, true);
    m_bof = true;
}

void TDataSet::Last()
{
    CheckBrowseMode();
    DoBeforeScroll();
    FetchToEnd();
    if (m_view.empty()) {
        m_cur = -1;
        m_bof = true;
    } else {
        m_cur = qsizetype(m_view.size()) - 1;
        m_bof = false;
    }
    // EOF is already set on the last row, so a Next from here moves nowhere.
    m_eof = true;
    LoadBuffer();
    DataEvent(deDataSetChange);
    DoAfterScroll();
}

void TDataSet::Next()
{
    MoveBy(1);
}
void TDataSet::Prior()
{
    MoveBy(-1);
}

// Moves by up to distance rows and returns how many it really moved, negative when going back. The
// scroll events are raised even if BOF or EOF prevents any move.
int TDataSet::MoveBy(int distance)
{
    CheckBrowseMode();
    int moved = 0;
    DoBeforeScroll();
    if ((distance > 0 && !m_eof) || (distance < 0 && !m_bof)) {
        m_bof = m_eof = false;
        if (distance > 0) {
            // Counted in source rows: the view may be restarted or trimmed on the way (and its
            // place learnt, which moves both).
            qint64 from = m_viewBase + m_cur;
            // With base 100, m_cur 5 and distance 10, from is 105 and wanted 115. If the view has
            // 12 rows it ends at position 111, so more must be fetched.
            qint64 wanted = from + distance;
            if (wanted >= m_viewBase + qint64(m_view.size())) {
                // If the seek makes the view's true place known, the base jumps; both positions
                // are moved by the same amount so that their distance stays right.
                const qint64 shift = m_placeShift;
                SeekSource(wanted);
                from += m_placeShift - shift;
                wanted += m_placeShift - shift;
            }
            // Rows passed on the way are dropped as blocks come in, so a long move holds a
            // window rather than every row up to the target.
            while (wanted >= m_viewBase + qint64(m_view.size()) && !m_fetchedAll) {
                if (!EnsureRow(m_view.size())) break;
                TrimView(qsizetype(m_view.size()) - 1);
            }
            const qsizetype target = qsizetype(wanted - m_viewBase);
            if (target < qsizetype(m_view.size())) {
                moved = distance;
                m_cur = target;
            } else {
                // The rows end before the target, so the move stops on the last one and sets EOF.
                // In the example, with nothing after position 111, moved is 111 - 105 = 6.
                const qsizetype last = qsizetype(m_view.size()) - 1;
                moved = m_view.empty() ? 0 : int(m_viewBase + last - from);
                m_cur = last;
                m_eof = true;
            }
        } else {
            if (m_cur + distance < 0) KnowViewBase(); // rows before the view: from their place
            const qint64 from = m_viewBase + m_cur;
            const qint64 wanted = from + distance;
            if (m_cur + distance < 0 && m_viewBase > 0) SeekSource(std::max<qint64>(0, wanted));
            const qsizetype target = qsizetype(wanted - m_viewBase);
            if (target >= 0 && EnsureRow(size_t(target))) {
                moved = distance;
                m_cur = target;
            } else {
                // The target lies before the first row, so the move ends there and sets BOF. From
                // position 2 with distance -5, moved is -2.
                if (m_viewBase > 0) SeekSource(0);
                EnsureRow(0);
                moved = int(-from);
                m_cur = m_view.empty() ? -1 : 0;
                m_bof = true;
            }
        }
        if (m_view.empty()) m_bof = m_eof = true;
        if (m_cur >= 0) TrimView(m_cur);
        LoadBuffer();
        // The links get the distance really moved, as a pointer to a local variable that is valid
        // only during the call.
        DataEvent(deDataSetScroll, &moved);
    }
    DoAfterScroll();
    return moved;
}

int TDataSet::RecNo() const
{
    if (!Active() || m_state == dsInsert || m_cur < 0) return 0;
    KnowViewBase();
    // m_cur is tested again because finding the view's place can restart the view. Record numbers
    // start at 1, and 0 means no current record.
    return m_cur < 0 ? 0 : int(m_viewBase + m_cur + 1);
}

void TDataSet::SetRecNo(int value)
{
    CheckBrowseMode();
    // A number outside the rows leaves the position as it is and raises no scroll event.
    if (value < 1) return;
    KnowViewBase();
    const qint64 pos = value - 1;
    if (!m_fetchedAll && ViewIsSourceOrder()) {
        const qint64 n = SourceRecordCount(); // a row past the end is not fetched for
        if (n >= 0 && pos >= n) return;
    }
    if (pos < m_viewBase || pos >= m_viewBase + qint64(m_view.size())) SeekSource(pos);
    if (pos < m_viewBase || !EnsureRow(size_t(pos - m_viewBase))) return;
    MoveTo(qsizetype(pos - m_viewBase), true);
}

int TDataSet::RecordCount() const
{
    if (!Active()) return 0;
    // The source's own count is used when it counts the same rows as the view. Otherwise every row
    // is fetched, and rows dropped at the front are still counted through m_viewBase.
    if (!m_fetchedAll && SourceCountsView()) {
        const qint64 n = SourceRecordCount();
        if (n >= 0) return int(n);
    }
    KnowViewBase();
    FetchAll();
    return int(m_viewBase + qint64(m_view.size()));
}

bool TDataSet::RecordCountKnown() const
{
    if (!Active()) return false;
    return m_fetchedAll || (SourceCountsView() && SourceRecordCount() >= 0);
}

// Asks whether the source's row count also holds for the view. Unlike ViewIsSourceOrder it does
// not look at sorting, since order does not change the count.
bool TDataSet::SourceCountsView() const
{
    const bool localFilter = m_filtered && (OnFilterRecord || (m_filterNode && !m_filterNative));
    return !localFilter && !m_rangeActive && m_statusFilter.IsEmpty() &&
           (!m_masterLink || !m_masterLink->Active());
}

// --- editing -----------------------------------------------------------------------------------

void TDataSet::CheckOperation(const std::function<void()> &op, const TDataSetErrorEvent &handler)
{
    // Runs op until it succeeds or the error handler gives up. The handler may change the default
    // daFail; an answer other than daFail or daAbort runs op again from the start, so op must bear
    // being repeated after it failed.
    for (;;) {
        try {
            op();
            return;
        } catch (EDatabaseError &e) {
            TDataAction action = daFail;
            if (handler) handler(this, e, action);
            if (action == daFail) throw;
            if (action == daAbort) Abort();
        }
    }
}

void TDataSet::Edit()
{
    if (isEditState(m_state)) return;
    CheckActive();
    // With no record to edit, a new one is started instead.
    if (IsEmpty()) {
        Append();
        return;
    }
    CheckBrowseMode();
    if (!CanModify()) DatabaseError(kReadOnly, Name());
    // Nested rows are part of a field of the parent record, so the parent has to be in edit as
    // well.
    if (m_dataSetField && m_dataSetField->DataSet()) m_dataSetField->DataSet()->Edit();
    DoBeforeEdit();
    CheckOperation(
        [this] {
            TRecordData *rec = CurrentRecord();
            if (!rec) DatabaseError(kEmpty, Name());
            InternalEdit(rec);
            m_editRecord = rec;
            // Works on a copy: the stored record stays as it was until InternalPost, so Cancel
            // only has to drop the buffer. A short row is padded with nulls to the full number of
            // fields.
            m_editBuffer = rec->Values;
            m_editBuffer.resize(m_dataFieldCount);
        },
        OnEditError);
    // Set directly, because SetState would call the links before m_dataPtr and the calculated
    // fields match the edit buffer.
    m_state = dsEdit;
    m_modified = false;
    m_dataPtr = &m_editBuffer;
    CalculateFields(&m_editBuffer);
    DataEvent(deUpdateState);
    DataEvent(deRecordChange);
    DoAfterEdit();
}

void TDataSet::Insert()
{
    BeginInsertAppend(false);
}
void TDataSet::Append()
{
    BeginInsertAppend(true);
}

void TDataSet::BeginInsertAppend(bool append)
{
    CheckBrowseMode();
    if (!CanModify()) DatabaseError(kReadOnly, Name());
    if (m_dataSetField && m_dataSetField->DataSet()) {
        m_dataSetField->DataSet()->Edit();
        LinkNested();
    }
    DoBeforeInsert();
    DoBeforeScroll();
    if (append) {
        // Done while the state is still browsing, since FetchToEnd neither seeks nor trims during
        // an edit. The position -1 then means the new record goes after the last row.
        FetchToEnd();
        m_insertPos = -1;
    } else {
        m_insertPos = m_cur < 0 ? -1 : m_cur;
    }
    m_editRecord = nullptr;
    // A list of a row the window dropped holds the new record where there is one.
    m_editBuffer = m_store ? m_store->NewValues(m_dataFieldCount) : TRowValues(m_dataFieldCount);
    m_state = dsInsert;
    m_dataPtr = &m_editBuffer;
    DataEvent(deUpdateState);
    {
        // An error in a default expression or in OnNewRecord returns to browsing on the old row
        // instead of leaving a half-filled new record.
        TOnFailure undo([&] {
            m_state = dsBrowse;
            LoadBuffer();
            DataEvent(deUpdateState);
        });
        InitRecord();
    }
    // Values filled in so far do not count as changes, so CheckBrowseMode cancels a new record
    // that nobody touched instead of posting it.
    m_modified = false;
    DataEvent(deDataSetChange);
    DoAfterInsert();
    DoAfterScroll();
}

// Fills the new record in a fixed order: link values from the master, default expressions,
// calculated fields, then OnNewRecord. A later step overrides an earlier one, so a default on a
// link field replaces the master's value.
void TDataSet::InitRecord()
{
    // A new detail record belongs to the current master record.
    if (m_masterLink && m_masterLink->Active()) {
        std::vector<TField *> masters, details;
        GetDetailLinkFields(masters, details);
        if (masters.size() == details.size())
            for (size_t i = 0; i < masters.size(); ++i)
                if (details[i]->m_bufferIndex >= 0 && details[i]->m_bufferIndex < m_dataFieldCount)
                    m_editBuffer[details[i]->m_bufferIndex] =
                        NormalizeValue(masters[i]->Value(), details[i]->DataType());
    }
    // Default expressions go in before OnNewRecord, which may change them.
    for (TField *f : m_fields) {
        if (f->DefaultExpression().isEmpty() || f->FieldKind() != fkData) continue;
        const int bi = f->m_bufferIndex;
        if (bi < 0 || bi >= m_dataFieldCount) continue;
        const QVariant v = EvaluateDefaultExpression(f->DefaultExpression());
        // An empty text result for a field that is not a text type becomes null instead of being
        // converted.
        const bool blank = v.typeId() == QMetaType::QString && v.toString().isEmpty() &&
                           !IsTextFieldType(f->DataType());
        m_editBuffer[bi] = v.isValid() && !blank ? f->Convert(v) : QVariant();
    }
    CalculateFields(&m_editBuffer);
    DoOnNewRecord();
}

void TDataSet::UpdateRecord()
{
    if (!isEditState(m_state) && m_state != dsSetKey) DatabaseError(kNotEditing, Name());
    DataEvent(deUpdateRecord);
}

void TDataSet::CheckRequiredFields()
{
    for (TField *f : m_fields) {
        // Read-only fields cannot be filled in and auto-increment ones may get their value on
        // writing, so neither is demanded.
        if (f->Required() && !f->ReadOnly() && f->FieldKind() == fkData && f->IsNull() &&
            f->AutoGenerateValue() != arAutoInc) {
            f->FocusControl();
            DatabaseError(QStringLiteral("Field '%1' must have a value").arg(f->DisplayName()));
        }
    }
}

void TDataSet::Post()
{
    // Controls write their pending input into the fields first, or it would be missing from the
    // record. This call also raises if there is nothing to post.
    UpdateRecord();
    if (m_state == dsSetKey) {
        PostKeyBuffer(true);
        return;
    }
    if (!isEditState(m_state)) return;
    DataEvent(deCheckBrowseMode);
    DoBeforePost();
    // If posting fails for good, the exception leaves with the state and m_editBuffer unchanged,
    // so the values can be corrected and posted again.
    CheckOperation([this] { InternalPost(); }, OnPostError);
    if (m_state == dsEdit) InternalEditEnd();
    m_editRecord = nullptr;
    SetState(dsBrowse);
    LoadBuffer();
    DataEvent(deDataSetChange);
    // Other data sets on the same store rebuild their views only after this one is back in browse
    // state.
    NotifyStoreUsers();
    DoAfterPost();
}

// Checks the fields, has WriteThrough pass the change on, then updates store, change log and view.
// WriteThrough comes before any change here, so an error from it leaves record and view as they
// were. It gets values and key by reference, so what it changes in them is what is stored.
void TDataSet::InternalPost()
{
    CheckRequiredFields();
    for (TField *f : m_fields)
        if (f->FieldKind() == fkData && !f->EditMask().isEmpty()) f->CheckEditMask();
    TRecordData *rec;
    qsizetype at = -1; // where the record now stands in the view
    if (m_state == dsEdit) {
        rec = m_editRecord;
        TRowValues values = m_editBuffer;
        QByteArray key = rec->RowKey;
        WriteThrough(ukModify, rec, values, key);
        if (TracksChanges() && !m_applying) {
            TChangeLogEntry e;
            e.Kind = ukModify;
            e.Record = rec;
            e.Before = rec->Values;
            e.StatusBefore = rec->Status;
            e.HadOriginal = rec->Original != nullptr;
            m_store->Log.push_back(std::move(e));
            // Original is saved only on the first change, so it keeps the values from before all
            // of them. A record that was inserted stays inserted when it is changed.
            if (rec->Status == usUnmodified) {
                rec->Original = std::make_unique<TRowValues>(rec->Values);
                rec->Status = usModified;
            }
            rec->Applied = false;
        }
        rec->Values = std::move(values);
        rec->RowKey = key;
    } else {
        TRowValues values = m_editBuffer;
        QByteArray key;
        WriteThrough(ukInsert, nullptr, values, key);
        // The new record takes the place in the store of the row it was inserted before; -1 adds
        // it at the end.
        qsizetype natural = -1;
        if (m_insertPos >= 0 && m_insertPos < qsizetype(m_view.size()))
            natural = m_store->NaturalIndexOf(m_view[size_t(m_insertPos)]);
        rec = m_store->Add(std::move(values), natural, key);
        if (TracksChanges()) {
            rec->Status = usInserted;
            TChangeLogEntry e;
            e.Kind = ukInsert;
            e.Record = rec;
            m_store->Log.push_back(std::move(e));
        }
        // A local sort decides the place whatever row the insert started on. Without one the
        // record goes to m_insertPos, or to the end.
        if (!m_sortKeys.empty() && !m_nativeOrder) {
            at = PlaceInView(rec);
        } else if (m_insertPos >= 0 && m_insertPos <= qsizetype(m_view.size())) {
            m_view.insert(m_view.begin() + m_insertPos, rec);
            at = m_insertPos;
        } else {
            m_view.push_back(rec);
            at = qsizetype(m_view.size()) - 1;
        }
    }
    if (m_state == dsEdit)
        at = !m_sortKeys.empty() && !m_nativeOrder ? PlaceInView(rec) : ViewIndexOf(rec);
    // The new values may no longer fit the filter, range or master. The record then leaves the
    // view but stays in the store, and the next row becomes current: with five rows and at 4,
    // m_cur becomes 3.
    if (at >= 0 && !PassesView(rec)) {
        m_view.erase(m_view.begin() + at);
        m_cur = std::min<qsizetype>(at, qsizetype(m_view.size()) - 1);
    } else if (at >= 0) {
        m_cur = at;
    }
    if (m_view.empty()) {
        m_cur = -1;
        m_bof = m_eof = true;
    } else {
        m_bof = m_eof = false;
    }
}

// Drops the buffer and returns to the row at m_cur, which was never moved to a new record. During
// key entry it ends that instead.
void TDataSet::Cancel()
{
    if (m_state == dsSetKey) {
        PostKeyBuffer(false);
        return;
    }
    if (!isEditState(m_state)) return;
    DataEvent(deCheckBrowseMode);
    DoBeforeCancel();
    if (m_state == dsEdit) InternalEditEnd();
    m_editRecord = nullptr;
    m_editBuffer.clear();
    if (m_cur >= qsizetype(m_view.size())) m_cur = qsizetype(m_view.size()) - 1;
    SetState(dsBrowse);
    LoadBuffer();
    DataEvent(deDataSetChange);
    DoAfterCancel();
}

void TDataSet::Delete()
{
    CheckActive();
    // A new record is not stored yet, so cancelling it is enough.
    if (m_state == dsInsert || m_state == dsSetKey) {
        Cancel();
        return;
    }
    if (IsEmpty()) DatabaseError(kEmpty, Name());
    if (!CanModify()) DatabaseError(kReadOnly, Name());
    if (m_dataSetField && m_dataSetField->DataSet()) {
        m_dataSetField->DataSet()->Edit();
        LinkNested();
    }
    DataEvent(deCheckBrowseMode);
    DoBeforeDelete();
    DoBeforeScroll();
    CheckOperation([this] { InternalDelete(); }, OnDeleteError);
    // The record may have been freed, so the pointer must not outlive the call.
    m_editRecord = nullptr;
    SetState(dsBrowse);
    LoadBuffer();
    DataEvent(deDataSetChange);
    NotifyStoreUsers();
    DoAfterDelete();
    DoAfterScroll();
}

void TDataSet::InternalDelete()
{
    TRecordData *rec = m_state == dsEdit ? m_editRecord : CurrentRecord();
    if (!rec) DatabaseError(kEmpty, Name());
    TRowValues values = rec->Values;
    QByteArray key = rec->RowKey;
    WriteThrough(ukDelete, rec, values, key);
    // The record leaves this view and those of the other data sets on the store before Remove can
    // free it, so no view is left with a dead pointer.
    RemoveFromView(rec);
    for (TDataSet *other : m_store->Users)
        if (other != this) other->RemoveFromView(rec);
    if (TracksChanges()) {
        TChangeLogEntry e;
        e.Kind = ukDelete;
        e.Record = rec;
        e.StatusBefore = rec->Status;
        m_store->Log.push_back(std::move(e));
        // With change tracking the record is only marked, as the log entry still points to it.
        rec->Deleted = true;
        rec->Applied = false;
    } else {
        m_store->Remove(rec);
    }
    if (m_view.empty()) {
        m_cur = -1;
        m_bof = m_eof = true;
    } else {
        m_bof = m_eof = false;
    }
}

// By default a change goes no further than the store.
void TDataSet::WriteThrough(TUpdateKind, TRecordData *, TRowValues &, QByteArray &) {}

bool TDataSet::ApplyNativeOrder(const std::vector<TSortKey> &)
{
    return false;
}

TDataSet *TDataSet::CreateNestedDataSet(TDataSetField *)
{
    return nullptr;
}

// Ends a pending edit or key entry, and is called before moves and other operations that need a
// settled record. Changed records are posted, untouched ones cancelled; a failing post raises and
// so stops the operation.
void TDataSet::CheckBrowseMode()
{
    CheckActive();
    DataEvent(deCheckBrowseMode);
    switch (m_state) {
        case dsEdit:
        case dsInsert:
            // Input still held by controls is written first, because it can set m_modified, on
            // which the next line decides.
            UpdateRecord();
            if (m_modified)
                Post();
            else
                Cancel();
            break;
        case dsSetKey:
            PostKeyBuffer(true);
            break;
        default:
            break;
    }
}

// Assigns the values to the fields in list order and posts. Surplus values are ignored, and fields
// without a value keep their defaults. An invalid value for a read-only field is skipped, since
// setting it would raise; for other fields it sets null.
void TDataSet::AppendRecord(const QVariantList &values)
{
    Append();
    for (int i = 0; i < values.size() && i < m_fields.Count(); ++i)
        if (m_fields[i]->FieldKind() == fkData &&
            !(m_fields[i]->ReadOnly() && !values[i].isValid()))
            m_fields[i]->SetValue(values[i]);
    Post();
}

void TDataSet::InsertRecord(const QVariantList &values)
{
    Insert();
    for (int i = 0; i < values.size() && i < m_fields.Count(); ++i)
        if (m_fields[i]->FieldKind() == fkData &&
            !(m_fields[i]->ReadOnly() && !values[i].isValid()))
            m_fields[i]->SetValue(values[i]);
    Post();
}

void TDataSet::ClearFields()
{
    if (!isEditState(m_state)) DatabaseError(kNotEditing, Name());
    // The buffer is cleared directly, so read-only marks and OnValidate play no part and the links
    // get one event for the whole record.
    std::fill(m_editBuffer.begin(), m_editBuffer.end(), QVariant());
    CalculateFields(&m_editBuffer);
    DataEvent(deRecordChange);
}

void TDataSet::Refresh()
{
    CheckBrowseMode();
    DoBeforeRefresh();
    TRecordData *rec = CurrentRecord();
    const QByteArray key = rec ? rec->RowKey : QByteArray();
    const quint64 id = rec ? rec->Id : 0;
    const qsizetype oldCur = m_cur;
    InternalRefresh();
    // After a reload rows are new objects: find the old row again by its driver key. Rows are
    // fetched again up to the old position: the row is looked for among them, and a row without
    // a key gives its place to the row that stands there now.
    quint64 keep = id;
    // If the id is still in the store the rows were not reloaded, and the record can be kept by
    // its id.
    if (m_store && !m_store->Find(id)) {
        keep = 0;
        EnsureRow(size_t(std::max<qsizetype>(oldCur, 0)));
        if (!key.isEmpty()) {
            for (const auto &r : m_store->Records)
                if (r->RowKey == key) {
                    keep = r->Id;
                    break;
                }
        }
    }
    RebuildView(keep);
    // The old record was not found again, so the same index is used, or the last row if there are
    // fewer now.
    if (!keep && !m_view.empty())
        m_cur = std::clamp<qsizetype>(oldCur, 0, qsizetype(m_view.size()) - 1);
    if (m_view.empty())
        m_bof = m_eof = true;
    else
        m_bof = m_eof = false;
    LoadBuffer();
    DataEvent(deDataSetChange);
    NotifyStoreUsers();
    DoAfterRefresh();
}

void TDataSet::InternalRefresh() {}
