/*
 * Relays a data set's state and events through a data source to the links attached to it, and
 * carries edit requests back the other way. The source caches the data set's state, reporting
 * dsInactive while disabled or without a data set, and each link derives its active and editing
 * flags from that cache. Flags change before their virtual hooks run, and a hook runs only on a
 * real change. The master link uses the same hooks to make a detail data set follow its master's
 * record.
 */
#include "platform/db/data_source.h"

#include "platform/db/fields.h"
#include "platform/rtl/scope_guard.h"

#include <QVarLengthArray>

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
    // Walks a copy, because SetDataSource(nullptr) calls back into RemoveLink and erases from
    // m_links.
    for (TDataLink *l : std::vector<TDataLink *>(m_links)) l->SetDataSource(nullptr);
    if (m_dataSet) m_dataSet->RemoveDataSource(this);
}

bool TDataSource::IsLinkedTo(TDataSet *dataSet) const
{
    // Follows the master chain of this source's data set; reaching `dataSet` would make a cycle.
    const TDataSource *source = this;
    // The bound ends the walk if the chain loops without passing through `dataSet`; the answer is
    // then false.
    for (int guard = 0; source && guard < 1000; ++guard) {
        TDataSet *ds = source->m_dataSet;
        if (!ds) return false;
        if (ds == dataSet) return true;
        source = ds->MasterSource();
    }
    return false;
}

void TDataSource::SetDataSet(TDataSet *dataSet)
{
    if (dataSet == m_dataSet) return;
    // Both cycle checks run before anything is changed, so a refused data set leaves the present
    // connection intact. This one catches a master chain that returns to the new data set itself.
    if (dataSet && dataSet->MasterSource() && dataSet->MasterSource()->IsLinkedTo(dataSet))
        DatabaseError(QStringLiteral("Circular datalinks are not allowed"));
    if (dataSet) {
        // Looks for this source among the new data set's masters. If detail D has source S as its
        // MasterSource, giving D to S stops at the first step, since m is already S.
        for (TDataSource *m = dataSet->MasterSource(); m;
             m = m->m_dataSet ? m->m_dataSet->MasterSource() : nullptr)
            if (m == this) DatabaseError(QStringLiteral("Circular datalinks are not allowed"));
    }
    if (m_dataSet) m_dataSet->RemoveDataSource(this);
    m_dataSet = dataSet;
    if (m_dataSet) m_dataSet->AddDataSource(this);
    UpdateState();
}

void TDataSource::SetEnabled(bool value)
{
    if (value == m_enabled) return;
    m_enabled = value;
    UpdateState();
}

void TDataSource::Edit()
{
    // Only browsing can turn into editing here; a data set already in dsEdit or dsInsert keeps its
    // state.
    if (m_autoEdit && m_dataSet && m_dataSet->State() == dsBrowse) m_dataSet->Edit();
}

void TDataSource::UpdateState()
{
    const TDataSetState s = m_enabled && m_dataSet ? m_dataSet->State() : dsInactive;
    if (s == m_state) return;
    m_state = s;
    // The links as they stand now (a link may leave while it is told); on the stack, as this
    // runs twice for every row inserted or posted.
    const QVarLengthArray<TDataLink *, 8> told(m_links.begin(), m_links.end());
    for (TDataLink *l : told) l->UpdateState();
    if (OnStateChange) OnStateChange(this);
}

void TDataSource::AddLink(TDataLink *link)
{
    m_links.push_back(link);
    // A link joining late takes on the current state at once instead of waiting for the next
    // change.
    link->UpdateState();
}

void TDataSource::RemoveLink(TDataLink *link)
{
    m_links.erase(std::remove(m_links.begin(), m_links.end(), link), m_links.end());
}

void TDataSource::NotifyLinks(TDataEvent event, const void *info)
{
    // A single link is told directly; of several, each still linked when its turn comes.
    if (m_links.size() == 1)
        m_links.front()->DataEvent(event, info);
    else if (!m_links.empty())
        TellEachLink(m_links, event, info);
}

// Kept out of line: the usual single link is told without this frame.
Q_NEVER_INLINE void TDataSource::TellEachLink(const std::vector<TDataLink *> &links,
                                              TDataEvent event, const void *info)
{
    // Each link still linked when its turn comes.
    const QVarLengthArray<TDataLink *, 8> told(links.begin(), links.end());
    // The copy fixes who is considered and the lookup in the live list skips links removed by an
    // earlier one; links added meanwhile miss this event.
    for (TDataLink *l : told)
        if (std::find(links.begin(), links.end(), l) != links.end()) l->DataEvent(event, info);
}

void TDataSource::DataEvent(TDataEvent event, const void *info)
{
    // Handled ahead of the inactive test, since an inactive source could otherwise never learn
    // that its data set has opened.
    if (event == deUpdateState) {
        UpdateState();
        return;
    }
    if (m_state == dsInactive) return;
    NotifyLinks(event, info);
    switch (event) {
        case deFieldChange:
        case deRecordChange:
        case deDataSetChange:
        case deDataSetScroll:
        case deLayoutChange:
            // Links have been told by now, so the handler runs after them. `info` is a field only
            // for the two events tested here; a scroll, for one, carries an int, so the handler
            // gets null.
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
    if (m_dataSource) m_dataSource->RemoveLink(this);
}

void TDataLink::SetDataSource(TDataSource *source)
{
    if (source == m_dataSource) return;
    if (m_dataSource) m_dataSource->RemoveLink(this);
    // Set before AddLink, which calls this link's UpdateState and so reads the new source's state.
    // With no source, UpdateState is called directly and turns the link inactive.
    m_dataSource = source;
    if (m_dataSource)
        m_dataSource->AddLink(this);
    else
        UpdateState();
}

TDataSet *TDataLink::DataSet() const
{
    return m_dataSource ? m_dataSource->DataSet() : nullptr;
}

void TDataLink::SetReadOnly(bool value)
{
    if (m_readOnly == value) return;
    m_readOnly = value;
    UpdateState();
}

void TDataLink::SetBufferCount(int value)
{
    m_bufferCount = std::max(1, value);
}

bool TDataLink::Edit()
{
    // The result is the flag kept by UpdateState, so it tells whether editing is really on, not
    // whether it was requested.
    if (!m_readOnly && m_dataSource) m_dataSource->Edit();
    return m_editing;
}

void TDataLink::UpdateRecord()
{
    // While the flag is set, DataEvent drops field and record changes, so values written by
    // UpdateData don't come back as RecordChanged halfway through. The previous value returns on
    // leaving the scope.
    TRestore<bool> updating(m_updating, true);
    UpdateData();
}

void TDataLink::UpdateState()
{
    const TDataSetState s = m_dataSource ? m_dataSource->State() : dsInactive;
    SetActive(s != dsInactive);
    // dsSetKey counts as editing because key values are entered through the fields too. Activity
    // is settled first: when an edited data set closes, ActiveChanged runs while the editing flag
    // is still true.
    SetEditing((s == dsEdit || s == dsInsert || s == dsSetKey) && !m_readOnly);
}

void TDataLink::SetActive(bool value)
{
    if (value == m_active) return;
    m_active = value;
    ActiveChanged();
}

void TDataLink::SetEditing(bool value)
{
    if (value == m_editing) return;
    m_editing = value;
    EditingChanged();
}

void TDataLink::DataEvent(TDataEvent event, const void *info)
{
    switch (event) {
        case deFieldChange:
        case deRecordChange:
            if (!m_updating) RecordChanged(static_cast<TField *>(const_cast<void *>(info)));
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
    m_fieldNames = value;
    ResolveFields();
}

void TMasterDataLink::ResolveFields()
{
    // Cleared first, so no field pointers of an earlier master remain when the master is missing
    // or closed.
    m_fields.clear();
    TDataSet *master = DataSet();
    if (!master || !master->Active()) return;
    m_fields = master->GetFieldList(m_fieldNames);
}

void TMasterDataLink::ActiveChanged()
{
    ResolveFields();
    if (Active())
        m_detail->MasterChanged();
    else
        m_detail->MasterDisabled();
}

void TMasterDataLink::CheckBrowseMode()
{
    if (m_detail->Active()) m_detail->CheckBrowseMode();
}

void TMasterDataLink::LayoutChanged()
{
    // Link fields are looked up again before the detail is told, as a layout change can replace
    // the field list.
    ResolveFields();
    m_detail->MasterChanged();
}

void TMasterDataLink::RecordChanged(TField *field)
{
    // A master in dsSetKey holds search values rather than a record, so the detail stays where it
    // is.
    if (!m_detail->Active() || !Active() || (DataSource() && DataSource()->State() == dsSetKey))
        return;
    // A null field means the whole record changed and always passes; a named field matters only if
    // it is a link field.
    if (field && std::find(m_fields.begin(), m_fields.end(), field) == m_fields.end()) return;
    // The master's own edits of link fields move the detail only once they are posted.
    if (field && DataSource()->State() != dsBrowse) return;
    m_detail->MasterChanged();
}
