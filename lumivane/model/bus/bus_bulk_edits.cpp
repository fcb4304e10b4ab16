// Edits a bus applies to many of its nodes at once: settings shared by nodes over the same
// data, database and table names, field labels and structures; and the task lists of a bus,
// a node or a field extension.

#include "lumivane/model/bus/config_man.h"
#include "lumivane/model/nodes/data_node.h"
#include "lumivane/model/bus/databus.h"
#include "lumivane/model/bus/field_sharing.h"
#include "lumivane/model/settings/dialog_info.h"
#include "lumivane/model/fields/field_ext.h"
#include "lumivane/model/settings/link_collections.h"
#include "lumivane/model/settings/node_style.h"
#include "lumivane/model/nodes/node_tree.h"
#include "lumivane/model/settings/work_style.h"
#include "platform/db/dataset.h"

namespace {

/// Runs body inside a rebuild (and an update) of the bus. The bus reopens at the end; when body
/// fails it still reopens, and body's error is the one passed on.
template <typename F>
void InRebuild(TDatabus *bus, bool update, F body)
{
    // The update is nested inside the rebuild, so both ways out end it first. On success the ends
    // run outside the try, and their errors reach the caller.
    bus->BeginRebuild();
    if (update) bus->BeginUpdate();
    try {
        body();
    } catch (...) {
        try {
            if (update) bus->EndUpdate();
            bus->EndRebuild();
        } catch (...) {
            // The body's error is the one to report; a failing end must not hide it.
        }
        // The inner handler is done by now, so the bare throw passes on the body's exception, not
        // one from the ends.
        throw;
    }
    if (update) bus->EndUpdate();
    bus->EndRebuild();
}

/// Both nodes read tables of the same structure. A node whose structure is not known (its
/// field definitions could not be read) is like no other.
bool SameTable(TDataNode *a, TDataNode *b)
{
    if (!a || !b || !a->IsReady() || !b->IsReady()) return false;
    // Equal signatures are not enough: each side must also have at least one field definition,
    // otherwise two nodes of unknown structure could match each other.
    const QString signature = a->GetStructureSignature();
    if (a->DataSet()->FieldDefs().Count() == 0 || b->GetStructureSignature() != signature)
        return false;
    return b->DataSet()->FieldDefs().Count() > 0;
}

bool SharesWith(TDataNode *node, TDataNode *other)
{
    // A node is not its own sharer, which keeps the source out of the propagations and removals
    // below. Structures are compared only when SharesDataWith says no.
    return node != other && (node->SharesDataWith(other) || SameTable(node, other));
}

QList<TDataNode *> DataNodesOf(const TDatabus *bus)
{
    QList<TDataNode *> list;
    for (TProtoNode *node : bus->Nodes())
        if (TDataNode *data = node->AsDataNode()) list.append(data);
    return list;
}

void AddTasks(const QList<TProTask *> &tasks, QList<TProTask *> &list)
{
    for (TProTask *task : tasks) AddTaskWithChained(task, list);
}

} // namespace

// ---- Task lists ---------------------------------------------------------------------------------

void TDatabus::CollectTasks(QList<TProTask *> &list)
{
    CollectPropertyTasks(this, list);
    m_style->CollectTasks(list);
}

QList<TProTask *> TDatabus::NewTaskList()
{
    QList<TProTask *> list;
    CollectTasks(list);
    return list;
}

// A null object or one of another class gives an empty list, as the casts then fail. For a node
// the list joins the tasks of its properties, its style and group dialog, its field extensions,
// and those tasks of its bus that use it.
QList<TProTask *> TDatabus::NewTaskListOf(TObject *object)
{
    QList<TProTask *> list;
    if (auto *bus = dynamic_cast<TDatabus *>(object)) {
        bus->CollectTasks(list);
    } else if (auto *node = dynamic_cast<TProtoNode *>(object)) {
        CollectPropertyTasks(node, list);
        node->Style()->CollectTasks(list);
        node->Style()->GroupDialog()->CollectTasks(list);
        if (TDataNode *data = node->AsDataNode())
            for (TFieldExt *ext : data->FieldExts()) AddTasks(ext->GetTasks(), list);
        if (TDatabus *bus = node->GetNodeBus())
            for (TProTask *task : bus->Tasks())
                if (task->UsesNode(node)) AddTaskWithChained(task, list);
    } else if (auto *ext = dynamic_cast<TFieldExt *>(object)) {
        AddTasks(ext->GetTasks(), list);
    }
    return list;
}

// ---- Settings shared by nodes over the same data -----------------------------------------------

void TDatabus::PropagateSettings(const QList<TDataNode *> &nodes)
{
    // Nodes in the given list are sources and are not overwritten. With sources A and B and a
    // third node C sharing with both, C takes A's settings, then B's, so the later source prevails
    // where both assign.
    InRebuild(this, true, [&] {
        const QList<TDataNode *> all = DataNodesOf(this);
        for (TDataNode *source : nodes) {
            if (!source) continue;
            for (TDataNode *node : all)
                if (!nodes.contains(node) && SharesWith(node, source)) node->AssignSettings(source);
        }
    });
}

// Changes only nodes from the given list and, unlike PropagateSettings, opens no rebuild of its
// own.
void TDatabus::PropagateSettingsFrom(TDataNode *node, const QList<TDataNode *> &nodes)
{
    if (!node) return;
    for (TDataNode *each : nodes)
        if (each && SharesWith(each, node)) each->AssignSettings(node);
}

// Returns how many matching extensions were overwritten; 0 also when ext is null or its node
// stands in no bus.
int PropagateFieldSettings(TFieldExt *ext)
{
    TDataNode *source = ext ? ext->Node() : nullptr;
    TDatabus *bus = source ? source->GetNodeBus() : nullptr;
    if (!bus) return 0;
    int count = 0;
    for (TDataNode *node : DataNodesOf(bus)) {
        if (!SharesWith(node, source)) continue;
        TFieldExt *own = MatchingFieldExt(node, ext);
        // The classes must be identical; an extension of a derived class is passed over as well.
        if (!own || own->ClassType() != ext->ClassType()) continue;
        own->CopyFrom(ext);
        ++count;
    }
    if (count > 0) bus->SetModified();
    return count;
}

// The source node keeps ext, because SharesWith refuses a node paired with itself; only the
// counterparts in other nodes are removed and counted.
int RemoveFieldFromSharers(TFieldExt *ext)
{
    TDataNode *source = ext ? ext->Node() : nullptr;
    TDatabus *bus = source ? source->GetNodeBus() : nullptr;
    if (!bus) return 0;
    int count = 0;
    for (TDataNode *node : DataNodesOf(bus)) {
        if (!SharesWith(node, source)) continue;
        if (TFieldExt *own = MatchingFieldExt(node, ext)) {
            node->RemoveFieldExt(own, true, true);
            ++count;
        }
    }
    if (count > 0) bus->SetModified();
    return count;
}

// ---- Names, labels and structures --------------------------------------------------------------

int TDatabus::ReplaceDatabaseName(TProtoNode *node, const QString &oldName, const QString &newName)
{
    // An empty bus is left before the rebuild, which would close and reopen it for nothing.
    if (IsEmpty()) return 0;
    // Null means the whole tree. The subtree is gathered before the rebuild begins, and the result
    // counts changed nodes, not single replacements.
    if (!node) node = m_rootFolder;
    QList<TProtoNode *> subtree;
    node->CollectSubtree(subtree);
    int changed = 0;
    InRebuild(this, false, [&] {
        for (TProtoNode *each : subtree)
            if (TDataNode *data = each->AsDataNode();
                data && data->ReplaceDatabaseName(oldName, newName))
                ++changed;
    });
    return changed;
}

int TDatabus::ReplaceTableName(const QString &oldName, const QString &newName)
{
    int changed = 0;
    InRebuild(this, false, [&] {
        for (TDataNode *data : DataNodesOf(this))
            if (data->ReplaceTableName(oldName, newName)) ++changed;
    });
    return changed;
}

void TDatabus::ApplyFieldLabels(const QString &language)
{
    if (!ConfigMan) return;
    for (TDataNode *data : DataNodesOf(this)) ConfigMan->ApplyFieldLabels(language, data);
}

void TDatabus::RenameFieldLabel(const QString &oldLabel, const QString &newLabel)
{
    for (TDataNode *data : DataNodesOf(this)) data->RenameLabel(oldLabel, newLabel);
}

void TDatabus::CorrectNodeStructures()
{
    for (TDataNode *data : DataNodesOf(this)) data->SyncPersistentFields();
}

void TDatabus::CorrectStructures()
{
    // Clients are told only after the rebuild has ended; if a node fails, the error leaves here
    // and no notification goes out.
    InRebuild(this, false, [this] { CorrectNodeStructures(); });
    NotifyClients(bcStructuresCorrected);
}

// ---- Main panel presets -------------------------------------------------------------------------

namespace {

const TMasterPages kMasterPages{mpgDataTree,   mpgMasterGrid, mpgMasterRoster,
                                mpgMasterForm, mpgBriefcase,  mpgVCIView};

} // namespace

bool TDatabus::AreMasterPagesShown() const
{
    // The product is the set intersection: one of the six pages is enough for true.
    return !(m_style->MainPanel()->MasterPages() * kMasterPages).IsEmpty();
}

void TDatabus::ShowMasterPages(bool value)
{
    // A state already reached is left alone. As one page counts as shown, asking for true with
    // just mpgBriefcase present adds none of the others.
    if (AreMasterPagesShown() == value) return;
    TMainPanelSetup *panel = m_style->MainPanel();
    if (value) {
        panel->SetMasterPages(panel->MasterPages() + kMasterPages);
        panel->SetPageMaster(0);
        return;
    }
    // Page numbers below 4 move to 7, so 3 becomes 7 while 4 stays; this happens before the master
    // pages are taken out of the set.
    if (panel->PageMaster() < 4) panel->SetPageMaster(7);
    panel->SetMasterPages(panel->MasterPages() - kMasterPages);
    panel->SetPageDetail(0);
    panel->SetPanels(spSecond);
    m_style->Tabset2()->SetVisible(false);
}
