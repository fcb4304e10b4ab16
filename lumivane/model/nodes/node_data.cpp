/*
 * Publishes a node's data settings and carries changes of them through to the node and its bus.
 * The setters of the stored filter, the quick filter and the mark switch share one path: an equal
 * value returns at once, a new one is stored first and then the node is asked to apply its
 * filters. A new display format goes another way, through the node's labels and a structure notice
 * on the bus. The nested permission, sort and cache objects live as long as their owner, so the
 * setters copy contents into them and leave the pointers alone.
 */
#include "lumivane/model/nodes/node_data.h"

#include "lumivane/model/bus/bus_client.h"

#include "lumivane/model/nodes/data_node.h"
#include "lumivane/model/bus/databus.h"
#include "lumivane/model/settings/field_collections.h"
#include "platform/db/cursor_dataset.h"

#include <QScopeGuard>
#include <mutex>

LV_DEFINE_ENUM(TFieldShow, esReqOnly, esRobot, esReadOnly);
LV_DEFINE_SET(TEditShows, TFieldShow);

// ---- TUpdateCache ----------------------------------------------------------------------------

LV_PUBLISHED(TUpdateCache, TAssignable)
{
    // These defaults repeat the initial values given with the settings in the header, so the two
    // places have to change together.
    c.Prop("Size", &Self::Size, &Self::SetSize).Default(0);
    c.Prop("AutoSync", &Self::AutoSync, &Self::SetAutoSync).Default(false);
    c.Prop("Transact", &Self::Transact, &Self::SetTransact).Default(false);
    c.Prop("Fixed", &Self::Fixed, &Self::SetFixed).Stored(&Self::IsSwitchStored);
    c.Prop("Enabled", &Self::Enabled, &Self::SetEnabled).Stored(&Self::IsSwitchStored);
}

// One answer serves both properties: with Fixed on and Enabled off it is true for Enabled as well.
// Without a node there is nothing else to ask, and the two values alone decide.
bool TUpdateCache::IsSwitchStored() const
{
    if (!m_node) return m_Fixed || m_Enabled;
    if (m_node->DataTask(dteOnUpdateRecord)) return false;
    // A data set of another class, or none, gives a null cursor here and falls through to the
    // values of the switches.
    auto *cursor = dynamic_cast<TCursorDataSet *>(m_node->DataSet());
    if (cursor && cursor->UpdateObject()) return false;
    return m_Fixed || m_Enabled;
}

// ---- TNodeData -------------------------------------------------------------------------------

LV_PUBLISHED(TNodeData, TAssignable)
{
    c.Prop("Permission", &Self::Permission, &Self::SetPermission);
    c.Prop("FetchAll", &Self::FetchAll, &Self::SetFetchAll).Default(false);
    c.Prop("Shortcuts", &Self::Shortcuts, &Self::SetShortcuts).Default(false);
    c.Prop("HasRecycleBin", &Self::HasRecycleBin, &Self::SetHasRecycleBin).Default(false);
    c.Prop("DeleteMode", &Self::DeleteMode, &Self::SetDeleteMode).Default(ddmDefault);
    c.Prop("ByClientCascade", &Self::ByClientCascade, &Self::SetByClientCascade).Default(false);
    c.Prop("DisplayFormat", &Self::DisplayFormat, &Self::SetDisplayFormat);
    c.Prop("Bookmarks", &Self::Bookmarks, &Self::SetBookmarks);
    c.Prop("MasterMap", &Self::MasterMap, &Self::SetMasterMap);
    c.Prop("SQLCheckMsgs", &Self::SQLCheckMsgs, &Self::SetSQLCheckMsgs);
    c.Prop("ExceptionMsgs", &Self::ExceptionMsgs, &Self::SetExceptionMsgs);
    c.Prop("EditShow", &Self::EditShow, &Self::SetEditShow).Default(TEditShows{esRobot});
    c.Prop("StoredFilter", &Self::StoredFilter, &Self::SetStoredFilter);
    c.Prop("MarkFilterActive", &Self::MarkFilterActive, &Self::SetMarkFilterActive).Default(false);
    c.Prop("RequiredSort", &Self::RequiredSort, &Self::SetRequiredSort)
        .Stored(&Self::IsRequiredSortStored);
    c.Prop("UpdateCache", &Self::UpdateCache, &Self::SetUpdateCache);
}

// The node may be null, as the default argument allows, so the methods below test it before they
// use it.
TNodeData::TNodeData(TDataNode *node)
    : m_node(node), m_permission(std::make_unique<TDataPermission>(node)),
      m_requiredSort(std::make_unique<TFieldCollection>(node)),
      m_updateCache(std::make_unique<TUpdateCache>(node))
{}

// Defined here because the header only declares TFieldCollection, and the unique_ptr needs the
// complete type to delete it.
TNodeData::~TNodeData() = default;

// Copies the contents, so whoever holds the list's pointer keeps a valid one. Null empties the
// list, and a list given back to itself is left untouched.
void TNodeData::AssignList(TStrings *target, TStrings *value)
{
    if (value == target) return;
    if (value)
        target->Assign(*value);
    else
        target->Clear();
}

void TNodeData::SetPermission(TDataPermission *value)
{
    m_permission->Assign(value);
}

void TNodeData::SetRequiredSort(TFieldCollection *value)
{
    if (value != m_requiredSort.get()) m_requiredSort->Assign(value);
}

bool TNodeData::IsRequiredSortStored() const
{
    return m_requiredSort->Count() > 0;
}

void TNodeData::SetUpdateCache(TUpdateCache *value)
{
    if (value != m_updateCache.get()) m_updateCache->Assign(value);
}

void TNodeData::Reapply()
{
    // While the node composes its filter it sets the switches itself.
    if (m_node && !m_node->IsStreaming() && !m_node->HasNodeState(nsFiltering))
        m_node->ApplyFilters();
}

// While the node streams, or without a node, the text is just kept and nobody is told.
void TNodeData::SetDisplayFormat(const QString &value)
{
    if (value == m_displayFormat) return;
    m_displayFormat = value;
    if (!m_node || m_node->IsStreaming()) return;
    // The label field is picked anew from the new format.
    m_node->ForgetLabels();
    // The rows show the labels anew. It is announced as a change of the bus's structure, with
    // the bus in that state for the call, so that the views go back to where the user was.
    TDatabus *bus = m_node->GetNodeBus();
    // Just the call that sets the state clears it again: if the bus is already in
    // bsStructureChange, an outer caller owns that state. The guard also clears it when a client
    // throws during the notice.
    const bool marking = bus && !bus->HasState(bsStructureChange);
    if (marking) bus->SetState(bsStructureChange, true);
    const auto unmark = qScopeGuard([&] {
        if (marking) bus->SetState(bsStructureChange, false);
    });
    m_node->NotifyBus(bcStructureChanged, m_node);
}

void TNodeData::SetStoredFilter(const QString &value)
{
    if (value == m_storedFilter) return;
    m_storedFilter = value;
    Reapply();
}

void TNodeData::SetMarkFilterActive(bool value)
{
    if (value == m_markFilterActive) return;
    m_markFilterActive = value;
    Reapply();
}

void TNodeData::SetQuickFilter(const QString &value)
{
    if (value == m_quickFilter) return;
    m_quickFilter = value;
    Reapply();
}

void RegisterNodeDataClasses()
{
    // Repeated or concurrent calls register the classes once. If the registration throws,
    // call_once leaves the flag open and the next call tries again.
    static std::once_flag once;
    std::call_once(once, [] {
        RegisterClasses({TUpdateCache::StaticClassInfo(), TNodeData::StaticClassInfo()});
    });
}
