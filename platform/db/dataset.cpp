#include "platform/db/dataset.h"

#include "platform/db/data_source.h"
#include "platform/db/fields.h"
#include "platform/db/filter_expr.h"

#include <algorithm>
#include <limits>
#include <unordered_set>

namespace {

const QString kNotEditing = QStringLiteral("Dataset not in edit or insert mode");
const QString kClosed = QStringLiteral("Cannot perform this operation on a closed dataset");
const QString kOpen = QStringLiteral("Cannot perform this operation on an open dataset");
const QString kEmpty = QStringLiteral("Cannot perform this operation on an empty dataset");
const QString kReadOnly = QStringLiteral("Cannot modify a read-only dataset");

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

bool isEditState(TDataSetState s)
{
    return s == dsEdit || s == dsInsert;
}

} // namespace

// --- TFields -------------------------------------------------------------------------------

TField *TFields::FindField(const QString &name) const
{
    for (TField *f : list_)
        if (f->FieldName().compare(name, Qt::CaseInsensitive) == 0) return f;
    return nullptr;
}

TField *TFields::FieldByName(const QString &name) const
{
    TField *f = FindField(name);
    if (!f) DatabaseError(QStringLiteral("Field '%1' not found").arg(name));
    return f;
}

TField *TFields::FieldByNumber(int fieldNo) const
{
    for (TField *f : list_)
        if (f->FieldNo() == fieldNo) return f;
    return nullptr;
}

int TFields::IndexOf(const TField *field) const
{
    auto it = std::find(list_.begin(), list_.end(), field);
    return it == list_.end() ? -1 : int(it - list_.begin());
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
    for (TField *f : fields_)
        if (f->Owner() == root) proc(f);
}

void TDataSet::Loaded()
{
    TComponent::Loaded();
    if (streamedActive_) {
        streamedActive_ = false;
        Open();
    }
}

TDataSet::~TDataSet()
{
    // Destructors never throw: closing here only drops buffers and links.
    try {
        if (Active()) {
            state_ = dsInactive;
            CloseCursor();
        }
    } catch (...) {}
    for (TDataSet *nested : std::vector<TDataSet *>(nestedDataSets_)) {
        nested->dataSetField_ = nullptr;
        nested->nestedParent_ = nullptr;
    }
    if (dataSetField_) dataSetField_->SetNestedDataSet(nullptr);
    if (nestedParent_) {
        auto &list = nestedParent_->nestedDataSets_;
        list.erase(std::remove(list.begin(), list.end(), this), list.end());
    }
    for (TDataSource *s : std::vector<TDataSource *>(dataSources_)) s->SetDataSet(nullptr);
    masterLink_.reset();
    while (!fields_.list_.empty()) {
        TField *f = fields_.list_.back();
        fields_.list_.pop_back();
        f->dataSet_ = nullptr;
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

void TDataSet::SetState(TDataSetState value)
{
    if (state_ == value) return;
    state_ = value;
    modified_ = false;
    DataEvent(deUpdateState);
}

bool TDataSet::CanModify() const
{
    return Active() && GetCanModify();
}

bool TDataSet::IsEmpty() const
{
    if (!Active()) return true;
    if (state_ == dsInsert) return false;
    return !EnsureRow(0);
}

TField *TDataSet::FieldByName(const QString &name) const
{
    TField *f = fields_.FindField(name);
    if (!f) DatabaseError(QStringLiteral("Field '%1' not found").arg(name), Name());
    return f;
}

std::vector<TField *> TDataSet::GetFieldList(const QString &names) const
{
    std::vector<TField *> out;
    for (const QString &n : SplitFieldNames(names)) out.push_back(FieldByName(n));
    return out;
}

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
    const QVariantList values = value.toList();
    for (size_t i = 0; i < list.size(); ++i)
        list[i]->SetValue(i < size_t(values.size()) ? values[qsizetype(i)] : QVariant());
}

void TDataSet::UpdateFieldDefs()
{
    if (fieldDefs_.Count() == 0) InitFieldDefs();
}

void TDataSet::AddField(TField *field)
{
    if (fields_.IndexOf(field) >= 0) return;
    if (fields_.FindField(field->FieldName()) && !field->FieldName().isEmpty())
        DatabaseError(QStringLiteral("Duplicate field name '%1'").arg(field->FieldName()), Name());
    fields_.list_.push_back(field);
    field->dataSet_ = this;
}

void TDataSet::RemoveField(TField *field)
{
    auto &l = fields_.list_;
    l.erase(std::remove(l.begin(), l.end(), field), l.end());
    if (field->dataSet_ == this) field->dataSet_ = nullptr;
}

void TDataSet::AddDataSource(TDataSource *source)
{
    if (std::find(dataSources_.begin(), dataSources_.end(), source) == dataSources_.end())
        dataSources_.push_back(source);
}

void TDataSet::RemoveDataSource(TDataSource *source)
{
    dataSources_.erase(std::remove(dataSources_.begin(), dataSources_.end(), source),
                       dataSources_.end());
}

void TDataSet::SetDataSetField(TDataSetField *field)
{
    if (field == dataSetField_) return;
    CheckInactive();
    if (dataSetField_) dataSetField_->SetNestedDataSet(nullptr);
    if (nestedParent_) {
        auto &list = nestedParent_->nestedDataSets_;
        list.erase(std::remove(list.begin(), list.end(), this), list.end());
        nestedParent_ = nullptr;
    }
    dataSetField_ = field;
    if (field) {
        field->SetNestedDataSet(this);
        nestedParent_ = field->DataSet();
        if (nestedParent_) nestedParent_->nestedDataSets_.push_back(this);
    }
}

// --- opening and closing -----------------------------------------------------------------------

void TDataSet::SetActive(bool value)
{
    if (InState(csReading) || InState(csLoading)) {
        streamedActive_ = value;
        return;
    }
    if (value == Active()) return;
    if (value) {
        DoBeforeOpen();
        state_ = dsOpening;
        try {
            OpenCursor();
        } catch (...) {
            state_ = dsInactive;
            try {
                CloseCursor();
            } catch (...) {}
            throw;
        }
        state_ = dsInactive;
        SetState(dsBrowse);
        DataEvent(deDataSetChange);
        DoAfterOpen();
        if (!IsEmpty()) DoAfterScroll();
    } else {
        DoBeforeClose();
        for (TDataSet *nested : std::vector<TDataSet *>(nestedDataSets_)) nested->Close();
        SetState(dsInactive);
        CloseCursor();
        DoAfterClose();
    }
}

void TDataSet::OpenCursor()
{
    PrepareCursor();
    if (dataSetField_) {
        TDataSet *parent = dataSetField_->DataSet();
        if (!parent || !parent->Active())
            DatabaseError(QStringLiteral("Parent dataset is not open"), Name());
        const TFieldDef *def = parent->fieldDefs_.Find(dataSetField_->FieldName());
        if (fieldDefs_.Count() == 0 && def && def->ChildDefsIfAny())
            fieldDefs_ = *def->ChildDefsIfAny();
    }
    if (fieldDefs_.Count() == 0) InitFieldDefs();
    CreateFields();
    for (KeyBuffer &k : keyBuffers_) k = KeyBuffer{TRowValues(dataFieldCount_), 0, false};
    rangeActive_ = false;
    viewBase_ = 0;
    filterNative_ = false;
    InternalOpen();
    if (!store_) DatabaseError(QStringLiteral("Missing data provider or data packet"), Name());
    fetchedAll_ = false;
    BindFilter();
    ResolveIndex();
    if (masterLink_ && masterLink_->DataSource()) masterLink_->SetFieldNames(masterFields_);
    if (!sortKeys_.empty() && !(nativeOrder_ = ApplyNativeOrder(sortKeys_))) {
        Restore<bool> bulk(inView_, true); // the rebuild below sorts them all at once
        FetchAll();
    }
    RebuildView(0);
    MoveTo(0, false);
}

void TDataSet::CloseCursor()
{
    InternalClose();
    if (store_) {
        auto &users = store_->Users;
        users.erase(std::remove(users.begin(), users.end(), this), users.end());
    }
    store_.reset();
    sortedIds_ = {};
    sortedIdsStore_ = nullptr;
    view_.clear();
    viewBase_ = 0;
    filterNative_ = false;
    cur_ = -1;
    bof_ = eof_ = true;
    editRecord_ = nullptr;
    focusRecord_ = nullptr;
    dataPtr_ = nullptr;
    editBuffer_.clear();
    calcBuffer_.clear();
    for (KeyBuffer &k : keyBuffers_) k = KeyBuffer();
    rangeActive_ = false;
    DestroyDefaultFields();
}

void TDataSet::SetStore(TRecordStorePtr store)
{
    if (store_) {
        auto &users = store_->Users;
        users.erase(std::remove(users.begin(), users.end(), this), users.end());
    }
    store_ = std::move(store);
    if (store_) store_->Users.push_back(this);
}

void TDataSet::CreateFields()
{
    int dataCount = fieldDefs_.Count();
    if (fields_.Count() == 0) {
        defaultFields_ = true;
        for (int i = 0; i < fieldDefs_.Count(); ++i) {
            const TFieldDef &def = fieldDefs_[i];
            if (def.Attributes.Contains(faHiddenCol)) continue;
            TField *f = TField::CreateForType(def.DataType);
            f->SetFieldName(def.Name);
            if (FieldTypeHasSize(def.DataType)) f->SetSize(def.Size);
            f->SetRequired(def.Required());
            f->SetReadOnly(def.ReadOnly());
            if (def.DataType == ftAutoInc) f->SetAutoGenerateValue(arAutoInc);
            AddField(f);
        }
    } else {
        defaultFields_ = false;
    }
    int calc = 0;
    for (TField *f : fields_) {
        if (f->FieldKind() == fkData || f->FieldKind() == fkInternalCalc) {
            const int idx = fieldDefs_.IndexOf(f->FieldName());
            if (idx < 0)
                DatabaseError(QStringLiteral("Field '%1' not found").arg(f->FieldName()), Name());
            const TFieldDef &def = fieldDefs_[idx];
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
            if (f->Size() == 0 && FieldTypeHasSize(def.DataType)) f->SetSize(def.Size);
            f->Bind(idx + 1, idx);
        } else {
            f->Bind(0, dataCount + calc++);
        }
    }
    dataFieldCount_ = dataCount;
    calcFieldCount_ = calc;
    emptyRow_ = TRowValues(dataCount);
    calcBuffer_ = TRowValues(calc);
}

void TDataSet::DestroyDefaultFields()
{
    if (!defaultFields_) return;
    while (!fields_.list_.empty()) {
        TField *f = fields_.list_.back();
        fields_.list_.pop_back();
        f->dataSet_ = nullptr;
        delete f;
    }
    defaultFields_ = false;
}

// --- events ---------------------------------------------------------------------------------

#define LV_EVENT(name, member)                                                                     \
    void TDataSet::name()                                                                          \
    {                                                                                              \
        if (member) member(this);                                                                  \
    }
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
    if (event == deFieldChange) {
        TField *field = static_cast<TField *>(const_cast<void *>(info));
        if (field->FieldKind() == fkData || field->FieldKind() == fkInternalCalc) {
            modified_ = true;
            if (autoCalcFields_ && isEditState(state_)) CalculateFields(&editBuffer_);
        }
        field->Changed();
    }
    if (disableCount_ > 0 && event != deParentScroll) {
        if (event == deLayoutChange) enableEvent_ = deLayoutChange;
        return;
    }
    for (TDataSource *s : std::vector<TDataSource *>(dataSources_)) s->DataEvent(event, info);
}

void TDataSet::DisableControls()
{
    if (disableCount_ == 0) {
        disableState_ = state_;
        enableEvent_ = deDataSetChange;
    }
    ++disableCount_;
}

void TDataSet::EnableControls()
{
    if (disableCount_ == 0) return;
    if (--disableCount_ > 0) return;
    if (disableState_ != state_) DataEvent(deUpdateState);
    if (disableState_ != dsInactive && state_ != dsInactive) DataEvent(enableEvent_);
}

int TDataSet::ActiveBufferCount() const
{
    int n = 1;
    for (TDataSource *s : dataSources_)
        for (TDataLink *l : s->DataLinks()) n = std::max(n, l->BufferCount());
    return n;
}

// --- buffers --------------------------------------------------------------------------------

int TDataSet::BufferIndex(const TField *field) const
{
    return field->bufferIndex_;
}

TRecordData *TDataSet::CurrentRecord() const
{
    if (cur_ < 0 || cur_ >= qsizetype(view_.size())) return nullptr;
    return view_[size_t(cur_)];
}

void TDataSet::LoadBuffer()
{
    if (state_ == dsInactive) return;
    if (state_ == dsSetKey) {
        dataPtr_ = &keyBuffers_[keyIndex_].Values;
        return;
    }
    if (isEditState(state_)) {
        dataPtr_ = &editBuffer_;
    } else {
        TRecordData *rec = CurrentRecord();
        dataPtr_ = rec ? &rec->Values : &emptyRow_;
    }
    CalculateFields(dataPtr_);
    for (TDataSet *nested : nestedDataSets_)
        if (nested->Active()) nested->LinkNested();
}

void TDataSet::CalculateFields(const TRowValues *data)
{
    if (calcFieldCount_ == 0) return;
    std::fill(calcBuffer_.begin(), calcBuffer_.end(), QVariant());
    if (data == &emptyRow_ && !isEditState(state_)) return;
    const TDataSetState saved = state_;
    const TRowValues *savedPtr = dataPtr_;
    Restore<bool> guard(calculating_, true);
    state_ = dsCalcFields;
    dataPtr_ = data;
    try {
        for (TField *f : fields_) {
            if (f->FieldKind() != fkLookup || !f->LookupDataSet()) continue;
            TDataSet *ld = f->LookupDataSet();
            if (!ld->Active()) continue;
            const std::vector<TField *> keys = GetFieldList(f->KeyFields());
            QVariant keyValues;
            if (keys.size() == 1) {
                keyValues = keys[0]->Value();
            } else {
                QVariantList l;
                for (TField *k : keys) l << k->Value();
                keyValues = l;
            }
            bool anyNull = keys.empty();
            for (TField *k : keys) anyNull = anyNull || k->IsNull();
            calcBuffer_[f->bufferIndex_ - dataFieldCount_] =
                anyNull ? QVariant()
                        : ld->Lookup(f->LookupKeyFields(), keyValues, f->LookupResultField());
        }
        DoOnCalcFields();
    } catch (...) {
        state_ = saved;
        dataPtr_ = savedPtr;
        throw;
    }
    state_ = saved;
    dataPtr_ = savedPtr;
}

QVariant TDataSet::GetFieldValue(const TField *field) const
{
    const int i = field->bufferIndex_;
    if (i < 0 || state_ == dsInactive) return {};
    if (i < dataFieldCount_) {
        const TRowValues *d = dataPtr_;
        if (!d || i >= d->size()) return {};
        return (*d)[i];
    }
    const int k = i - dataFieldCount_;
    return k < calcBuffer_.size() ? calcBuffer_[k] : QVariant();
}

QVariant TDataSet::GetOldFieldValue(const TField *field) const
{
    const int i = field->bufferIndex_;
    if (i < 0 || i >= dataFieldCount_) return GetFieldValue(field);
    TRecordData *rec =
        focusRecord_
            ? focusRecord_
            : (state_ == dsEdit ? editRecord_ : (state_ == dsInsert ? nullptr : CurrentRecord()));
    if (!rec) return {};
    const TRowValues &v = rec->Original ? *rec->Original : rec->Values;
    return i < v.size() ? v[i] : QVariant();
}

QVariant TDataSet::GetCurFieldValue(const TField *field) const
{
    const int i = field->bufferIndex_;
    TRecordData *rec =
        focusRecord_ ? focusRecord_ : (state_ == dsEdit ? editRecord_ : CurrentRecord());
    if (!rec || i < 0 || i >= dataFieldCount_) return GetFieldValue(field);
    return i < rec->Values.size() ? rec->Values[i] : QVariant();
}

void TDataSet::SetFieldValue(TField *field, const QVariant &value)
{
    const int i = field->bufferIndex_;
    if (i < 0)
        DatabaseError(
            QStringLiteral("Field '%1' is not bound to an open dataset").arg(field->FieldName()),
            Name());
    const bool isCalc = i >= dataFieldCount_;
    if (isCalc) {
        if (state_ != dsCalcFields && !isEditState(state_)) DatabaseError(kNotEditing, Name());
    } else {
        if (!isEditState(state_) && state_ != dsSetKey) DatabaseError(kNotEditing, Name());
        if (field->ReadOnly() && state_ != dsSetKey)
            DatabaseError(QStringLiteral("Field '%1' cannot be modified").arg(field->DisplayName()),
                          Name());
    }
    SetFieldData(field, value);
    if (state_ != dsCalcFields) DataEvent(deFieldChange, field);
}

void TDataSet::SetFieldData(TField *field, const QVariant &value)
{
    const int i = field->bufferIndex_;
    QVariant *slot;
    if (state_ == dsSetKey) {
        // Keys take values as they are; validation is for record data.
        TRowValues &key = keyBuffers_[keyIndex_].Values;
        if (key.size() < dataFieldCount_) key.resize(dataFieldCount_);
        if (i < dataFieldCount_) key[i] = value;
        return;
    }
    if (i >= dataFieldCount_) {
        slot = &calcBuffer_[i - dataFieldCount_];
    } else {
        if (editBuffer_.size() < dataFieldCount_) editBuffer_.resize(dataFieldCount_);
        slot = &editBuffer_[i];
    }
    const QVariant old = *slot;
    *slot = value;
    if (field->OnValidate && !field->validating_) {
        Restore<bool> guard(field->validating_, true);
        try {
            field->OnValidate(field);
        } catch (...) {
            *slot = old;
            throw;
        }
    }
}

// --- view -----------------------------------------------------------------------------------

bool TDataSet::EnsureRow(size_t index) const
{
    auto *self = const_cast<TDataSet *>(this);
    while (index >= view_.size()) {
        if (fetchedAll_) return false;
        if (!self->FetchMore()) {
            fetchedAll_ = true;
            return index < view_.size();
        }
    }
    return true;
}

bool TDataSet::FetchAll() const
{
    auto *self = const_cast<TDataSet *>(this);
    while (!fetchedAll_)
        if (!self->FetchMore()) fetchedAll_ = true;
    return true;
}

void TDataSet::FetchToEnd()
{
    if (!isEditState(state_) && ViewIsSourceOrder()) SeekSource(std::numeric_limits<qint64>::max());
    while (!fetchedAll_) {
        if (!FetchMore()) {
            fetchedAll_ = true;
        } else if (!inView_ && !isEditState(state_) && !view_.empty()) {
            cur_ = qsizetype(view_.size()) - 1;
            TrimView(cur_);
        }
    }
}

bool TDataSet::ViewIsSourceOrder() const
{
    if (!statusFilter_.IsEmpty() || rangeActive_) return false;
    if (!sortKeys_.empty() && !nativeOrder_) return false;
    if (masterLink_ && masterLink_->Active() && !masterFields_.isEmpty()) return false;
    if (filtered_ && (OnFilterRecord || (filterNode_ && !filterNative_))) return false;
    if (rangeActive_) return false; // ranges are checked here even when the source took them
    return true;
}

void TDataSet::DropViewFront(qsizetype count)
{
    count = std::min<qsizetype>(count, qsizetype(view_.size()));
    if (count <= 0) return;
    // The view is the store's rows in their order here: the first rows of both go.
    bool sameOrder = qsizetype(store_->Records.size()) >= count;
    for (qsizetype i = 0; sameOrder && i < count; ++i)
        sameOrder = store_->Records[size_t(i)].get() == view_[size_t(i)];
    if (sameOrder) {
        store_->RemoveFirst(count);
    } else {
        for (qsizetype i = 0; i < count; ++i) store_->Remove(view_[size_t(i)]);
    }
    view_.erase(view_.begin(), view_.begin() + count);
    viewBase_ += count;
    cur_ = cur_ >= count ? cur_ - count : -1;
}

void TDataSet::SetViewIndex(qsizetype index)
{
    if (index >= 0) EnsureRow(size_t(index));
    cur_ = view_.empty() ? -1 : std::clamp<qsizetype>(index, 0, qsizetype(view_.size()) - 1);
    bof_ = cur_ <= 0 && viewBase_ == 0;
    eof_ = view_.empty();
    LoadBuffer();
}

void TDataSet::RestartView(qint64 base)
{
    view_.clear();
    cur_ = -1;
    viewBase_ = base;
    fetchedAll_ = false;
    if (!isEditState(state_)) dataPtr_ = &emptyRow_;
}

bool TDataSet::SeekSource(qint64)
{
    return false;
}
qsizetype TDataSet::TrimView(qsizetype)
{
    return 0;
}
bool TDataSet::SeekBookmark(quint64)
{
    return false;
}
bool TDataSet::SourceHasBookmark(quint64) const
{
    return false;
}
bool TDataSet::ApplyNativeFilter(const TFilterNode *, TFilterOptions)
{
    return false;
}

void TDataSet::AppendToView(TRecordData *rec)
{
    if (inView_) return;
    if (PassesView(rec)) {
        if (!sortKeys_.empty() && !nativeOrder_)
            PlaceInView(rec);
        else
            view_.push_back(rec);
    }
}

bool TDataSet::PassesFilter(const TRecordData *rec, bool evenWhenUnfiltered)
{
    if (!filtered_ && !evenWhenUnfiltered) return true;
    if (!filterNode_ && !OnFilterRecord) return true;
    if (filterNode_ && !filterNative_) {
        if (filterUsesCalc_) {
            CalculateFields(&rec->Values);
        }
        const bool pass = EvaluateFilter(
            *filterNode_,
            [&](int i) -> QVariant {
                if (i < dataFieldCount_)
                    return i < rec->Values.size() ? rec->Values[i] : QVariant();
                return calcBuffer_[i - dataFieldCount_];
            },
            filterOptions_);
        if (!pass) return false;
    }
    if (OnFilterRecord) {
        const TDataSetState saved = state_;
        const TRowValues *savedPtr = dataPtr_;
        if (calcFieldCount_ > 0) CalculateFields(&rec->Values);
        state_ = dsFilter;
        dataPtr_ = &rec->Values;
        bool accept = true;
        try {
            OnFilterRecord(this, accept);
        } catch (...) {
            state_ = saved;
            dataPtr_ = savedPtr;
            throw;
        }
        state_ = saved;
        dataPtr_ = savedPtr;
        if (!accept) return false;
    }
    return true;
}

bool TDataSet::PassesMasterRange(const TRecordData *rec) const
{
    if (!masterLink_ || !masterLink_->Active() || masterFields_.isEmpty()) return true;
    std::vector<TField *> masters, details;
    const_cast<TDataSet *>(this)->GetDetailLinkFields(masters, details);
    if (masters.empty() || masters.size() != details.size()) return true;
    TDataSet *master = masterLink_->DataSet();
    if (!master || master->IsEmpty()) return false;
    for (size_t i = 0; i < masters.size(); ++i) {
        const int di = details[i]->bufferIndex_;
        if (di < 0 || di >= dataFieldCount_) return false;
        QVariant mv = masters[i]->Value();
        const QVariant &dv = rec->Values[di];
        if (!mv.isValid() || !dv.isValid()) return false;
        try {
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
    if (rec->Deleted) return statusFilter_.Contains(usDeleted);
    if (!statusFilter_.IsEmpty() && !statusFilter_.Contains(rec->Status)) return false;
    if (!PassesMasterRange(rec)) return false;
    if (rangeActive_ && !PassesRange(rec)) return false;
    return PassesFilter(rec, false);
}

int TDataSet::CompareRecords(const TRecordData *a, const TRecordData *b) const
{
    for (const TSortKey &k : sortKeys_) {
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
    rows.reserve(store_->Records.size());
    const auto less = [this](const TRecordData *a, const TRecordData *b) {
        return CompareRecords(a, b) < 0;
    };
    bool hinted = sortedIdsStore_ == store_.get() && sameKeys(sortedIdsKeys_, sortKeys_) &&
                  !sortedIds_.empty();
    if (hinted) {
        // The order of the last rebuild, less the rows that went, plus the rows that came.
        const quint64 mark = NextRecordMark();
        for (const quint64 id : sortedIds_) {
            TRecordData *rec = store_->Find(id);
            if (rec && rec->Mark != mark) {
                rec->Mark = mark;
                rows.push_back(rec);
            }
        }
        std::vector<TRecordData *> added;
        for (const auto &r : store_->Records)
            if (r->Mark != mark) added.push_back(r.get());
        if (!std::is_sorted(rows.begin(), rows.end(), less)) {
            hinted = false; // values changed meanwhile
        } else if (!added.empty()) {
            SortView(added);
            const auto mid = qsizetype(rows.size());
            rows.insert(rows.end(), added.begin(), added.end());
            std::inplace_merge(rows.begin(), rows.begin() + mid, rows.end(), less);
        }
    }
    if (!hinted) {
        rows.clear();
        for (const auto &r : store_->Records) rows.push_back(r.get());
        SortView(rows);
    }
    sortedIds_.resize(rows.size());
    for (size_t i = 0; i < rows.size(); ++i) sortedIds_[i] = rows[i]->Id;
    sortedIdsKeys_ = sortKeys_;
    sortedIdsStore_ = store_.get();
}

void TDataSet::RebuildView(quint64 keepId)
{
    // A local filter, order or range needs every row: start again from the first one.
    if (viewBase_ > 0 && !ViewIsSourceOrder() && !isEditState(state_)) SeekSource(0);
    Restore<bool> guard(inView_, true);
    view_.clear();
    if (!store_) return;
    view_.reserve(store_->Records.size());
    if (sortKeys_.empty() || nativeOrder_) {
        for (const auto &r : store_->Records)
            if (PassesView(r.get())) view_.push_back(r.get());
    } else {
        std::vector<TRecordData *> rows;
        SortedRows(rows);
        auto from = rows.begin(), to = rows.end();
        if (rangeActive_) {
            // In index order a range is one run of rows.
            const KeyBuffer &start = keyBuffers_[kiCurRangeStart],
                            &end = keyBuffers_[kiCurRangeEnd];
            const int ns = KeyLength(start, true), ne = KeyLength(end, true);
            from = std::partition_point(rows.begin(), rows.end(), [&](const TRecordData *rec) {
                if (ns == 0) return false;
                const int c = CompareKey(rec, start, ns);
                return c < 0 || (c == 0 && start.Exclusive);
            });
            to = std::partition_point(from, rows.end(), [&](const TRecordData *rec) {
                if (ne == 0) return true;
                const int c = CompareKey(rec, end, ne);
                return c < 0 || (c == 0 && !end.Exclusive);
            });
        }
        for (auto it = from; it != to; ++it)
            if (PassesView(*it)) view_.push_back(*it);
    }
    cur_ = view_.empty() ? -1 : 0;
    if (keepId) {
        for (size_t i = 0; i < view_.size(); ++i)
            if (view_[i]->Id == keepId) {
                cur_ = qsizetype(i);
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
    // Most lookups are of the current record or of one just appended.
    if (cur_ >= 0 && cur_ < qsizetype(view_.size()) && view_[size_t(cur_)] == rec) return cur_;
    if (!view_.empty() && view_.back() == rec) return qsizetype(view_.size()) - 1;
    auto it = std::find(view_.begin(), view_.end(), rec);
    return it == view_.end() ? -1 : qsizetype(it - view_.begin());
}

void TDataSet::RemoveFromView(TRecordData *rec)
{
    const qsizetype i = ViewIndexOf(rec);
    if (i < 0) return;
    view_.erase(view_.begin() + i);
    // Deleting the last row held moves to the next row of the source, when there is one.
    if (cur_ > i || (cur_ >= qsizetype(view_.size()) && !EnsureRow(size_t(cur_)))) --cur_;
    if (cur_ < 0 && !view_.empty()) cur_ = 0;
}

qsizetype TDataSet::PlaceInView(TRecordData *rec)
{
    const qsizetype old = ViewIndexOf(rec);
    if (old >= 0) view_.erase(view_.begin() + old);
    auto it = std::upper_bound(
        view_.begin(), view_.end(), rec,
        [this](const TRecordData *a, const TRecordData *b) { return CompareRecords(a, b) < 0; });
    return qsizetype(view_.insert(it, rec) - view_.begin());
}

void TDataSet::MoveTo(qsizetype index, bool events)
{
    if (events) DoBeforeScroll();
    if (index >= 0) EnsureRow(size_t(index));
    if (view_.empty()) {
        cur_ = -1;
        bof_ = eof_ = true;
    } else {
        cur_ = std::clamp<qsizetype>(index, 0, qsizetype(view_.size()) - 1);
        bof_ = cur_ == 0 && viewBase_ == 0;
        eof_ = false;
        if (!isEditState(state_)) TrimView(cur_);
    }
    LoadBuffer();
    if (events) {
        DataEvent(deDataSetChange);
        DoAfterScroll();
    }
}

void TDataSet::Resync()
{
    CheckActive();
    TRecordData *rec = CurrentRecord();
    const quint64 keep = rec ? rec->Id : 0;
    const qsizetype oldCur = cur_;
    RebuildView(keep);
    if (keep && (cur_ < 0 || view_[size_t(cur_)]->Id != keep))
        cur_ = view_.empty() ? -1 : std::clamp<qsizetype>(oldCur, 0, qsizetype(view_.size()) - 1);
    if (view_.empty()) bof_ = eof_ = true;
    LoadBuffer();
    DataEvent(deDataSetChange);
}

void TDataSet::NotifyStoreUsers()
{
    if (!store_) return;
    for (TDataSet *other : std::vector<TDataSet *>(store_->Users))
        if (other != this && other->Active()) other->StoreChanged();
}

void TDataSet::DropView()
{
    view_.clear();
    cur_ = -1;
    if (!isEditState(state_)) dataPtr_ = &emptyRow_;
}

void TDataSet::StoreChanged()
{
    if (isEditState(state_)) return;
    Resync();
}

// --- navigation -------------------------------------------------------------------------------

void TDataSet::First()
{
    CheckBrowseMode();
    if (viewBase_ > 0) SeekSource(0);
    MoveTo(0, true);
    bof_ = true;
}

void TDataSet::Last()
{
    CheckBrowseMode();
    DoBeforeScroll();
    FetchToEnd();
    if (view_.empty()) {
        cur_ = -1;
        bof_ = true;
    } else {
        cur_ = qsizetype(view_.size()) - 1;
        bof_ = false;
    }
    eof_ = true;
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

int TDataSet::MoveBy(int distance)
{
    CheckBrowseMode();
    int moved = 0;
    DoBeforeScroll();
    if ((distance > 0 && !eof_) || (distance < 0 && !bof_)) {
        bof_ = eof_ = false;
        if (distance > 0) {
            const qsizetype target = cur_ + distance;
            if (EnsureRow(size_t(target))) {
                moved = distance;
                cur_ = target;
            } else {
                const qsizetype last = qsizetype(view_.size()) - 1;
                moved = int(last - cur_);
                cur_ = last;
                eof_ = true;
            }
        } else {
            const qint64 from = viewBase_ + cur_;
            const qint64 wanted = from + distance;
            if (cur_ + distance < 0 && viewBase_ > 0) SeekSource(std::max<qint64>(0, wanted));
            const qsizetype target = qsizetype(wanted - viewBase_);
            if (target >= 0 && EnsureRow(size_t(target))) {
                moved = distance;
                cur_ = target;
            } else {
                if (viewBase_ > 0) SeekSource(0);
                EnsureRow(0);
                moved = int(-from);
                cur_ = view_.empty() ? -1 : 0;
                bof_ = true;
            }
        }
        if (view_.empty()) bof_ = eof_ = true;
        if (cur_ >= 0) TrimView(cur_);
        LoadBuffer();
        DataEvent(deDataSetScroll, &moved);
    }
    DoAfterScroll();
    return moved;
}

int TDataSet::RecNo() const
{
    if (!Active() || state_ == dsInsert || cur_ < 0) return 0;
    return int(viewBase_ + cur_ + 1);
}

void TDataSet::SetRecNo(int value)
{
    CheckBrowseMode();
    if (value < 1) return;
    const qint64 pos = value - 1;
    if (!fetchedAll_ && ViewIsSourceOrder()) {
        const qint64 n = SourceRecordCount(); // a row past the end is not fetched for
        if (n >= 0 && pos >= n) return;
    }
    if (pos < viewBase_ || pos >= viewBase_ + qint64(view_.size())) SeekSource(pos);
    if (pos < viewBase_ || !EnsureRow(size_t(pos - viewBase_))) return;
    MoveTo(qsizetype(pos - viewBase_), true);
}

int TDataSet::RecordCount() const
{
    if (!Active()) return 0;
    const bool localFilter = filtered_ && (OnFilterRecord || (filterNode_ && !filterNative_));
    if (!fetchedAll_ && !localFilter && !rangeActive_ && statusFilter_.IsEmpty() &&
        (!masterLink_ || !masterLink_->Active())) {
        const qint64 n = SourceRecordCount();
        if (n >= 0) return int(n);
    }
    FetchAll();
    return int(viewBase_ + qint64(view_.size()));
}

// --- editing -----------------------------------------------------------------------------------

void TDataSet::CheckOperation(const std::function<void()> &op, const TDataSetErrorEvent &handler)
{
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
    if (isEditState(state_)) return;
    CheckActive();
    if (IsEmpty()) {
        Append();
        return;
    }
    CheckBrowseMode();
    if (!CanModify()) DatabaseError(kReadOnly, Name());
    if (dataSetField_ && dataSetField_->DataSet()) dataSetField_->DataSet()->Edit();
    DoBeforeEdit();
    CheckOperation(
        [this] {
            TRecordData *rec = CurrentRecord();
            if (!rec) DatabaseError(kEmpty, Name());
            editRecord_ = rec;
            editBuffer_ = rec->Values;
            editBuffer_.resize(dataFieldCount_);
        },
        OnEditError);
    state_ = dsEdit;
    modified_ = false;
    dataPtr_ = &editBuffer_;
    CalculateFields(&editBuffer_);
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
    if (dataSetField_ && dataSetField_->DataSet()) {
        dataSetField_->DataSet()->Edit();
        LinkNested();
    }
    DoBeforeInsert();
    DoBeforeScroll();
    if (append) {
        FetchToEnd();
        insertPos_ = -1;
    } else {
        insertPos_ = cur_ < 0 ? -1 : cur_;
    }
    editRecord_ = nullptr;
    editBuffer_ = TRowValues(dataFieldCount_);
    state_ = dsInsert;
    dataPtr_ = &editBuffer_;
    DataEvent(deUpdateState);
    try {
        InitRecord();
    } catch (...) {
        state_ = dsBrowse;
        LoadBuffer();
        DataEvent(deUpdateState);
        throw;
    }
    modified_ = false;
    DataEvent(deDataSetChange);
    DoAfterInsert();
    DoAfterScroll();
}

void TDataSet::InitRecord()
{
    // A new detail record belongs to the current master record.
    if (masterLink_ && masterLink_->Active()) {
        std::vector<TField *> masters, details;
        GetDetailLinkFields(masters, details);
        if (masters.size() == details.size())
            for (size_t i = 0; i < masters.size(); ++i)
                if (details[i]->bufferIndex_ >= 0 && details[i]->bufferIndex_ < dataFieldCount_)
                    editBuffer_[details[i]->bufferIndex_] =
                        NormalizeValue(masters[i]->Value(), details[i]->DataType());
    }
    // Default expressions go in before OnNewRecord, which may change them.
    for (TField *f : fields_) {
        if (f->DefaultExpression().isEmpty() || f->FieldKind() != fkData) continue;
        const int bi = f->bufferIndex_;
        if (bi < 0 || bi >= dataFieldCount_) continue;
        const QVariant v = EvaluateDefaultExpression(f->DefaultExpression());
        const bool blank = v.typeId() == QMetaType::QString && v.toString().isEmpty() &&
                           !IsTextFieldType(f->DataType());
        editBuffer_[bi] = v.isValid() && !blank ? f->Convert(v) : QVariant();
    }
    CalculateFields(&editBuffer_);
    DoOnNewRecord();
}

void TDataSet::UpdateRecord()
{
    if (!isEditState(state_) && state_ != dsSetKey) DatabaseError(kNotEditing, Name());
    DataEvent(deUpdateRecord);
}

void TDataSet::CheckRequiredFields()
{
    for (TField *f : fields_) {
        if (f->Required() && !f->ReadOnly() && f->FieldKind() == fkData && f->IsNull() &&
            f->AutoGenerateValue() != arAutoInc) {
            f->FocusControl();
            DatabaseError(QStringLiteral("Field '%1' must have a value").arg(f->DisplayName()));
        }
    }
}

void TDataSet::Post()
{
    UpdateRecord();
    if (state_ == dsSetKey) {
        PostKeyBuffer(true);
        return;
    }
    if (!isEditState(state_)) return;
    DataEvent(deCheckBrowseMode);
    DoBeforePost();
    CheckOperation([this] { InternalPost(); }, OnPostError);
    editRecord_ = nullptr;
    SetState(dsBrowse);
    LoadBuffer();
    DataEvent(deDataSetChange);
    NotifyStoreUsers();
    DoAfterPost();
}

void TDataSet::InternalPost()
{
    CheckRequiredFields();
    for (TField *f : fields_)
        if (f->FieldKind() == fkData && !f->EditMask().isEmpty()) f->CheckEditMask();
    TRecordData *rec;
    qsizetype at = -1; // where the record now stands in the view
    if (state_ == dsEdit) {
        rec = editRecord_;
        TRowValues values = editBuffer_;
        QByteArray key = rec->RowKey;
        WriteThrough(ukModify, rec, values, key);
        if (TracksChanges() && !applying_) {
            TChangeLogEntry e;
            e.Kind = ukModify;
            e.Record = rec;
            e.Before = rec->Values;
            e.StatusBefore = rec->Status;
            e.HadOriginal = rec->Original != nullptr;
            store_->Log.push_back(std::move(e));
            if (rec->Status == usUnmodified) {
                rec->Original = std::make_unique<TRowValues>(rec->Values);
                rec->Status = usModified;
            }
            rec->Applied = false;
        }
        rec->Values = std::move(values);
        rec->RowKey = key;
    } else {
        TRowValues values = editBuffer_;
        QByteArray key;
        WriteThrough(ukInsert, nullptr, values, key);
        qsizetype natural = -1;
        if (insertPos_ >= 0 && insertPos_ < qsizetype(view_.size()))
            natural = store_->NaturalIndexOf(view_[size_t(insertPos_)]);
        rec = store_->Add(std::move(values), natural, key);
        if (TracksChanges()) {
            rec->Status = usInserted;
            TChangeLogEntry e;
            e.Kind = ukInsert;
            e.Record = rec;
            store_->Log.push_back(std::move(e));
        }
        if (!sortKeys_.empty() && !nativeOrder_) {
            at = PlaceInView(rec);
        } else if (insertPos_ >= 0 && insertPos_ <= qsizetype(view_.size())) {
            view_.insert(view_.begin() + insertPos_, rec);
            at = insertPos_;
        } else {
            view_.push_back(rec);
            at = qsizetype(view_.size()) - 1;
        }
    }
    if (state_ == dsEdit)
        at = !sortKeys_.empty() && !nativeOrder_ ? PlaceInView(rec) : ViewIndexOf(rec);
    if (at >= 0 && !PassesView(rec)) {
        view_.erase(view_.begin() + at);
        cur_ = std::min<qsizetype>(at, qsizetype(view_.size()) - 1);
    } else if (at >= 0) {
        cur_ = at;
    }
    if (view_.empty()) {
        cur_ = -1;
        bof_ = eof_ = true;
    } else {
        bof_ = eof_ = false;
    }
}

void TDataSet::Cancel()
{
    if (state_ == dsSetKey) {
        PostKeyBuffer(false);
        return;
    }
    if (!isEditState(state_)) return;
    DataEvent(deCheckBrowseMode);
    DoBeforeCancel();
    editRecord_ = nullptr;
    editBuffer_.clear();
    if (cur_ >= qsizetype(view_.size())) cur_ = qsizetype(view_.size()) - 1;
    SetState(dsBrowse);
    LoadBuffer();
    DataEvent(deDataSetChange);
    DoAfterCancel();
}

void TDataSet::Delete()
{
    CheckActive();
    if (state_ == dsInsert || state_ == dsSetKey) {
        Cancel();
        return;
    }
    if (IsEmpty()) DatabaseError(kEmpty, Name());
    if (!CanModify()) DatabaseError(kReadOnly, Name());
    if (dataSetField_ && dataSetField_->DataSet()) {
        dataSetField_->DataSet()->Edit();
        LinkNested();
    }
    DataEvent(deCheckBrowseMode);
    DoBeforeDelete();
    DoBeforeScroll();
    CheckOperation([this] { InternalDelete(); }, OnDeleteError);
    editRecord_ = nullptr;
    SetState(dsBrowse);
    LoadBuffer();
    DataEvent(deDataSetChange);
    NotifyStoreUsers();
    DoAfterDelete();
    DoAfterScroll();
}

void TDataSet::InternalDelete()
{
    TRecordData *rec = state_ == dsEdit ? editRecord_ : CurrentRecord();
    if (!rec) DatabaseError(kEmpty, Name());
    TRowValues values = rec->Values;
    QByteArray key = rec->RowKey;
    WriteThrough(ukDelete, rec, values, key);
    RemoveFromView(rec);
    for (TDataSet *other : store_->Users)
        if (other != this) other->RemoveFromView(rec);
    if (TracksChanges()) {
        TChangeLogEntry e;
        e.Kind = ukDelete;
        e.Record = rec;
        e.StatusBefore = rec->Status;
        store_->Log.push_back(std::move(e));
        rec->Deleted = true;
        rec->Applied = false;
    } else {
        store_->Remove(rec);
    }
    if (view_.empty()) {
        cur_ = -1;
        bof_ = eof_ = true;
    } else {
        bof_ = eof_ = false;
    }
}

void TDataSet::WriteThrough(TUpdateKind, TRecordData *, TRowValues &, QByteArray &) {}

bool TDataSet::ApplyNativeOrder(const std::vector<TSortKey> &)
{
    return false;
}

TDataSet *TDataSet::CreateNestedDataSet(TDataSetField *)
{
    return nullptr;
}

void TDataSet::CheckBrowseMode()
{
    CheckActive();
    DataEvent(deCheckBrowseMode);
    switch (state_) {
        case dsEdit:
        case dsInsert:
            UpdateRecord();
            if (modified_)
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

void TDataSet::AppendRecord(const QVariantList &values)
{
    Append();
    for (int i = 0; i < values.size() && i < fields_.Count(); ++i)
        if (fields_[i]->FieldKind() == fkData && !(fields_[i]->ReadOnly() && !values[i].isValid()))
            fields_[i]->SetValue(values[i]);
    Post();
}

void TDataSet::InsertRecord(const QVariantList &values)
{
    Insert();
    for (int i = 0; i < values.size() && i < fields_.Count(); ++i)
        if (fields_[i]->FieldKind() == fkData && !(fields_[i]->ReadOnly() && !values[i].isValid()))
            fields_[i]->SetValue(values[i]);
    Post();
}

void TDataSet::ClearFields()
{
    if (!isEditState(state_)) DatabaseError(kNotEditing, Name());
    std::fill(editBuffer_.begin(), editBuffer_.end(), QVariant());
    CalculateFields(&editBuffer_);
    DataEvent(deRecordChange);
}

void TDataSet::Refresh()
{
    CheckBrowseMode();
    DoBeforeRefresh();
    TRecordData *rec = CurrentRecord();
    const QByteArray key = rec ? rec->RowKey : QByteArray();
    const quint64 id = rec ? rec->Id : 0;
    const qsizetype oldCur = cur_;
    InternalRefresh();
    // After a reload rows are new objects: find the old row again by its driver key.
    quint64 keep = id;
    if (store_ && !store_->Find(id)) {
        keep = 0;
        if (!key.isEmpty()) {
            // Rows are fetched again up to the old position; the row is looked for among them.
            EnsureRow(size_t(std::max<qsizetype>(oldCur, 0)));
            for (const auto &r : store_->Records)
                if (r->RowKey == key) {
                    keep = r->Id;
                    break;
                }
        }
    }
    RebuildView(keep);
    if (!keep && !view_.empty())
        cur_ = std::clamp<qsizetype>(oldCur, 0, qsizetype(view_.size()) - 1);
    if (view_.empty())
        bof_ = eof_ = true;
    else
        bof_ = eof_ = false;
    LoadBuffer();
    DataEvent(deDataSetChange);
    NotifyStoreUsers();
    DoAfterRefresh();
}

void TDataSet::InternalRefresh() {}
