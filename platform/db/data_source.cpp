#include "platform/db/data_source.h"

#include "platform/db/fields.h"

#include <algorithm>

// --- TDataSource ---------------------------------------------------------------------------------

TDataSource::TDataSource(TComponent *owner) : TComponent(owner) {}

LV_PUBLISHED(TDataSource, TComponent)
{
    c.Prop("AutoEdit", &Self::AutoEdit, &Self::SetAutoEdit).Default(true);
    c.Prop("DataSet", &Self::DataSet, &Self::SetDataSet);
    c.Prop("Enabled", &Self::Enabled, &Self::SetEnabled).Default(true);
}

TDataSource::~TDataSource()
{
    for (TDataLink *l : std::vector<TDataLink *>(links_)) l->SetDataSource(nullptr);
    if (dataSet_) dataSet_->RemoveDataSource(this);
}

bool TDataSource::IsLinkedTo(TDataSet *dataSet) const
{
    // Follows the master chain of this source's data set; reaching `dataSet` would make a cycle.
    const TDataSource *source = this;
    for (int guard = 0; source && guard < 1000; ++guard) {
        TDataSet *ds = source->dataSet_;
        if (!ds) return false;
        if (ds == dataSet) return true;
        source = ds->MasterSource();
    }
    return false;
}

void TDataSource::SetDataSet(TDataSet *dataSet)
{
    if (dataSet == dataSet_) return;
    if (dataSet && dataSet->MasterSource() && dataSet->MasterSource()->IsLinkedTo(dataSet))
        DatabaseError(QStringLiteral("Circular datalinks are not allowed"));
    if (dataSet) {
        for (TDataSource *m = dataSet->MasterSource(); m;
             m = m->dataSet_ ? m->dataSet_->MasterSource() : nullptr)
            if (m == this) DatabaseError(QStringLiteral("Circular datalinks are not allowed"));
    }
    if (dataSet_) dataSet_->RemoveDataSource(this);
    dataSet_ = dataSet;
    if (dataSet_) dataSet_->AddDataSource(this);
    UpdateState();
}

void TDataSource::SetEnabled(bool value)
{
    if (value == enabled_) return;
    enabled_ = value;
    UpdateState();
}

void TDataSource::Edit()
{
    if (autoEdit_ && dataSet_ && dataSet_->State() == dsBrowse) dataSet_->Edit();
}

void TDataSource::UpdateState()
{
    const TDataSetState s = enabled_ && dataSet_ ? dataSet_->State() : dsInactive;
    if (s == state_) return;
    const bool wasActive = state_ != dsInactive;
    state_ = s;
    for (TDataLink *l : std::vector<TDataLink *>(links_)) l->UpdateState();
    (void)wasActive;
    if (OnStateChange) OnStateChange(this);
}

void TDataSource::AddLink(TDataLink *link)
{
    links_.push_back(link);
    link->UpdateState();
}

void TDataSource::RemoveLink(TDataLink *link)
{
    links_.erase(std::remove(links_.begin(), links_.end(), link), links_.end());
}

void TDataSource::NotifyLinks(TDataEvent event, const void *info)
{
    for (TDataLink *l : std::vector<TDataLink *>(links_))
        if (std::find(links_.begin(), links_.end(), l) != links_.end()) l->DataEvent(event, info);
}

void TDataSource::DataEvent(TDataEvent event, const void *info)
{
    if (event == deUpdateState) {
        UpdateState();
        return;
    }
    if (state_ == dsInactive) return;
    NotifyLinks(event, info);
    switch (event) {
        case deFieldChange:
        case deRecordChange:
        case deDataSetChange:
        case deDataSetScroll:
        case deLayoutChange:
            if (OnDataChange)
                OnDataChange(this, event == deFieldChange || event == deRecordChange
                                       ? static_cast<TField *>(const_cast<void *>(info))
                                       : nullptr);
            break;
        case deUpdateRecord:
            if (OnUpdateData) OnUpdateData(this);
            break;
        default:
            break;
    }
}

// --- TDataLink --------------------------------------------------------------------------------

TDataLink::TDataLink() = default;

TDataLink::~TDataLink()
{
    if (dataSource_) dataSource_->RemoveLink(this);
}

void TDataLink::SetDataSource(TDataSource *source)
{
    if (source == dataSource_) return;
    if (dataSource_) dataSource_->RemoveLink(this);
    dataSource_ = source;
    if (dataSource_)
        dataSource_->AddLink(this);
    else
        UpdateState();
}

TDataSet *TDataLink::DataSet() const
{
    return dataSource_ ? dataSource_->DataSet() : nullptr;
}

void TDataLink::SetReadOnly(bool value)
{
    if (readOnly_ == value) return;
    readOnly_ = value;
    UpdateState();
}

void TDataLink::SetBufferCount(int value)
{
    bufferCount_ = std::max(1, value);
}

bool TDataLink::Edit()
{
    if (!readOnly_ && dataSource_) dataSource_->Edit();
    return editing_;
}

void TDataLink::UpdateRecord()
{
    updating_ = true;
    try {
        UpdateData();
    } catch (...) {
        updating_ = false;
        throw;
    }
    updating_ = false;
}

void TDataLink::UpdateState()
{
    const TDataSetState s = dataSource_ ? dataSource_->State() : dsInactive;
    SetActive(s != dsInactive);
    SetEditing((s == dsEdit || s == dsInsert || s == dsSetKey) && !readOnly_);
}

void TDataLink::SetActive(bool value)
{
    if (value == active_) return;
    active_ = value;
    ActiveChanged();
}

void TDataLink::SetEditing(bool value)
{
    if (value == editing_) return;
    editing_ = value;
    EditingChanged();
}

void TDataLink::DataEvent(TDataEvent event, const void *info)
{
    switch (event) {
        case deFieldChange:
        case deRecordChange:
            if (!updating_) RecordChanged(static_cast<TField *>(const_cast<void *>(info)));
            break;
        case deDataSetChange:
            DataSetChanged();
            break;
        case deDataSetScroll:
            DataSetScrolled(info ? *static_cast<const int *>(info) : 0);
            break;
        case deLayoutChange:
            LayoutChanged();
            break;
        case deUpdateRecord:
            UpdateRecord();
            break;
        case deCheckBrowseMode:
            CheckBrowseMode();
            break;
        case deFocusControl:
            FocusControl(static_cast<TField *>(const_cast<void *>(info)));
            break;
        default:
            break;
    }
}

// --- TMasterDataLink ----------------------------------------------------------------------------

void TMasterDataLink::SetFieldNames(const QString &value)
{
    fieldNames_ = value;
    ResolveFields();
}

void TMasterDataLink::ResolveFields()
{
    fields_.clear();
    TDataSet *master = DataSet();
    if (!master || !master->Active()) return;
    fields_ = master->GetFieldList(fieldNames_);
}

void TMasterDataLink::ActiveChanged()
{
    ResolveFields();
    if (Active())
        detail_->MasterChanged();
    else
        detail_->MasterDisabled();
}

void TMasterDataLink::CheckBrowseMode()
{
    if (detail_->Active()) detail_->CheckBrowseMode();
}

void TMasterDataLink::LayoutChanged()
{
    ResolveFields();
    detail_->MasterChanged();
}

void TMasterDataLink::RecordChanged(TField *field)
{
    if (!detail_->Active() || !Active() || (DataSource() && DataSource()->State() == dsSetKey))
        return;
    if (field && std::find(fields_.begin(), fields_.end(), field) == fields_.end()) return;
    // The master's own edits of link fields move the detail only once they are posted.
    if (field && DataSource()->State() != dsBrowse) return;
    detail_->MasterChanged();
}
