// Merging one bus into another of the same identity, copying nodes between buses with what they
// refer to, and the settings a node takes from its counterpart in another bus.

#include "lumivane/foundation/component_helpers.h"
#include "lumivane/foundation/folders.h"
#include "lumivane/model/bus/bus_about.h"
#include "lumivane/model/data/bus_container.h"
#include "lumivane/model/nodes/data_node.h"
#include "lumivane/model/data/data_sets.h"
#include "lumivane/model/bus/databus.h"
#include "lumivane/model/bus/field_sharing.h"
#include "lumivane/model/fields/field_ext.h"
#include "lumivane/model/settings/link_collections.h"
#include "lumivane/model/settings/node_style.h"
#include "lumivane/model/nodes/node_tree.h"
#include "lumivane/model/settings/refresh_rules.h"
#include "lumivane/model/settings/work_style.h"
#include "platform/classes/filer.h"
#include "platform/rtl/scope_guard.h"
#include "platform/rtl/streams.h"

#include <QList>
#include <QPair>

namespace {

/// Runs an action however the scope is left.
template <typename F>
class TAtExit {
public:
    // The action runs during unwinding too, so a throw between construction and the end of the
    // scope still triggers it. It must not throw itself: an exception leaving a destructor ends
    // the program. Copying is deleted so that the action runs once.
    explicit TAtExit(F action) : m_action(std::move(action)) {}
    ~TAtExit() { m_action(); }
    TAtExit(const TAtExit &) = delete;
    TAtExit &operator=(const TAtExit &) = delete;

private:
    F m_action;
};

/// Raises a bus state bit for a scope (leaves it alone when it was already set).
class TBusStateScope {
public:
    // Keeps just the bits that are still clear. With bits 0x6 on a bus whose state is 0x2, m_bits
    // becomes 0x4: the scope raises 0x4 and later clears 0x4, while 0x2 stays up for whoever set
    // it. Nested scopes for the same bit therefore leave the lowering to the outermost one.
    TBusStateScope(TDatabus *bus, quint32 bits) : m_bus(bus), m_bits(bits & ~bus->State())
    {
        m_bus->SetState(m_bits, true);
    }
    ~TBusStateScope() { m_bus->SetState(m_bits, false); }
    TBusStateScope(const TBusStateScope &) = delete;
    TBusStateScope &operator=(const TBusStateScope &) = delete;

private:
    TDatabus *m_bus;
    quint32 m_bits;
};

/// The databases of a bus.
QList<TMyDatabase *> BusDatabases(const TDatabus *bus)
{
    QList<TMyDatabase *> list;
    for (TComponent *c : bus->ComponentList())
        if (auto *db = dynamic_cast<TMyDatabase *>(c)) list.append(db);
    return list;
}

// The first database whose name matches in any case wins. An empty name matches nothing, so a data
// set without a database name never leads CopyDatabase to duplicate an unnamed one.
TMyDatabase *FindDatabase(const TDatabus *bus, const QString &name)
{
    if (name.isEmpty()) return nullptr;
    for (TMyDatabase *db : BusDatabases(bus))
        if (db->DatabaseName().compare(name, Qt::CaseInsensitive) == 0) return db;
    return nullptr;
}

/// The database of that name is duplicated into target when target lacks one.
void CopyDatabase(const TDatabus *source, TDatabus *target, const QString &name)
{
    TMyDatabase *db = FindDatabase(source, name);
    if (db && !FindDatabase(target, name)) DuplicateComponent(db, target);
}

QString GuidOf(const TComponent *component)
{
    const auto *unique = dynamic_cast<const TUnique *>(component);
    return unique ? unique->GetGUID() : QString();
}

/// The counterparts made while one copy runs: source object and its copy in the target bus.
class TCopyPairs {
public:
    explicit TCopyPairs(TDatabus *target) : m_target(target) {}

    TDatabus *Target() const { return m_target; }
    TComponent *CopyOf(const TComponent *source) const
    {
        for (const auto &pair : m_pairs)
            if (pair.first == source) return pair.second;
        return nullptr;
    }
    void Add(TComponent *source, TComponent *copy) { m_pairs.append(qMakePair(source, copy)); }

    /// The target's component of the value's identity, the copy already made, else a new
    /// duplicate in the target (its references copied in turn).
    TComponent *Counterpart(TComponent *value)
    {
        // The order matters. A value already in the target is used as it is; then comes the
        // target's object of the same GUID, but only when its class is the value's class or
        // descends from it, since the result is assigned to a property of that type; then the copy
        // made earlier in this run. Only when all three give nothing is a duplicate made.
        if (!value) return nullptr;
        if (BusOfComponent(value) == m_target || value->Owner() == m_target) return value;
        if (TUnique *same = m_target->FindUnique(GuidOf(value)))
            if (same->ClassType()->InheritsFrom(value->ClassType())) return same;
        if (TComponent *made = CopyOf(value)) return made;
        return Duplicate(value);
    }

    /// A duplicate of component in the target, listed and with its references copied.
    TComponent *Duplicate(TComponent *component)
    {
        TComponent *copy = DuplicateComponent(component, m_target);
        // The pair is recorded before the references are followed. If task A refers to B and B
        // back to A, the copy of B then finds the copy of A through CopyOf, and the recursion
        // through Counterpart ends instead of duplicating A again.
        Add(component, copy);
        CopyReferences(component, copy);
        return copy;
    }

    /// The copy's component references (tasks, access lists, latches) are pointed at the
    /// source's counterparts in the target.
    void CopyReferences(TObject *source, TObject *copy)
    {
        // The two lists run in parallel: values[i] is what the property infos[i] holds in the
        // source, and the same property is then set on the copy. Source and copy must therefore be
        // of the same class.
        std::vector<TComponent *> values;
        std::vector<const TPropInfo *> infos;
        GetComponentProps(source, nullptr, values, &infos);
        auto *unique = dynamic_cast<TUnique *>(copy);
        // Assigning is up while the references are set. Its earlier value is put back rather than
        // false, so a caller that had already raised it keeps it, also when Counterpart throws.
        const bool was = unique && unique->Assigning;
        if (unique) unique->Assigning = true;
        TAtExit restore([&] {
            if (unique) unique->Assigning = was;
        });
        for (size_t i = 0; i < values.size(); ++i) {
            TComponent *value = values[i];
            // References of other kinds are left as the copy has them, which keeps one copied node
            // from pulling further parts of its bus along. A null value fails all three casts, so
            // an empty reference in the source does not clear the copy's.
            if (!dynamic_cast<TProTask *>(value) && !dynamic_cast<TACL *>(value) &&
                !dynamic_cast<TLatch *>(value))
                continue;
            TComponent *counterpart = Counterpart(value);
            if (counterpart) infos[i]->SetObj(copy, counterpart);
        }
    }

    /// Task-link merge: each task of source joins target (the target bus's task of its
    /// identity, else a duplicate) unless a task of its identity is there.
    void MergeTaskLinks(TLinkCollection *source, TLinkCollection *target)
    {
        // Links are only added, never removed or reordered. A source with A, B, C merged into a
        // target with B, D gives B, D, A, C: the target's own order first, then the missing tasks
        // in the source's order.
        source->DropEmptyLinks();
        target->DropEmptyLinks();
        for (int i = 0; i < source->Count(); ++i) {
            TComponent *task = source->GetComponent(i);
            if (!task) continue;
            TComponent *counterpart = Counterpart(task);
            if (!counterpart) continue;
            bool present = false;
            for (int j = 0; j < target->Count() && !present; ++j)
                present =
                    GuidOf(target->GetComponent(j)).compare(GuidOf(task), Qt::CaseInsensitive) == 0;
            if (!present) target->AddComponent(counterpart);
        }
    }

private:
    TDatabus *m_target;
    QList<QPair<TComponent *, TComponent *>> m_pairs;
};

TFieldExt *MatchingExt(TDataNode *node, TFieldExt *source)
{
    return MatchingFieldExt(node, source);
}

/// The node-valued settings of a data node that name another node of the bus.
void CopyNodeLinks(TDataNode *source, TDataNode *copy, TDatabus *target)
{
    // The linked node is looked up by GUID and never duplicated. When the source has no link, or
    // the target lacks that node, the copy keeps its present setting.
    if (TDataNode *zoom = source->ZoomNode())
        if (TDataNode *found = target->FindDataNode(zoom->GetGUID())) copy->SetZoomNode(found);
    if (TDataNode *foliage = source->Foliage())
        if (TDataNode *found = target->FindDataNode(foliage->GetGUID())) copy->SetFoliage(found);
}

} // namespace

// ---- Settings a node takes from its counterpart -------------------------------------------------

int TProtoNode::CompareBusVersion(const TProtoNode *other) const
{
    // The other node's bus is the first argument, so a positive answer means that the other bus is
    // newer than this one. A missing node or bus gives 0, which callers treat as not newer.
    return TDatabus::CompareAboutVersion(other ? other->GetNodeBus() : nullptr, GetNodeBus());
}

void TProtoNode::AssignSettings(TProtoNode *source)
{
    if (!source || source == this) return;
    const bool sameBus = source->GetNodeBus() == GetNodeBus();
    Style()->Assign(source->Style());
    if (!sameBus) SetVisible(source->Visible());
    const bool sameLevel = source->Level() == Level();
    // From another bus the labels are always taken. Within one bus they are taken only from a node
    // of the same level under a different master; siblings keep their own, because a label must be
    // free among siblings.
    if (!sameBus || (source->MasterNode() != MasterNode() && sameLevel)) {
        SetDisplayLabel(source->StoredLabel());
        SetShortLabel(source->ShortLabel());
    }
    SetOpenOnDemand(source->OpenOnDemand());
    // A counterpart in another bus hands over its refresh rule only when its bus is newer; with
    // equal versions the rule here stays.
    if (sameBus || CompareBusVersion(source) > 0) RefreshRule()->Assign(source->RefreshRule());
}

void TDataNode::AssignSettings(TProtoNode *source)
{
    if (!source || source == this) return;
    TProtoNode::AssignSettings(source);
    TDataNode *data = source->AsDataNode();
    if (!data) return;
    // An empty work book in the source does not wipe the one kept here.
    if (data->WorkBook()->Count() > 0) WorkBook()->Assign(data->WorkBook());
    if (data->GetNodeBus() == GetNodeBus() || CompareBusVersion(data) > 0)
        Anchor()->Assign(data->Anchor());
    // Extensions are paired by MatchingFieldExt and copied only between equal classes. Those
    // without a partner, on either side, are left alone.
    for (TFieldExt *ext : data->FieldExts())
        if (TFieldExt *own = MatchingExt(this, ext); own && own->ClassType() == ext->ClassType())
            own->CopyFrom(ext);
}

TFieldExt *MatchingFieldExt(TDataNode *node, TFieldExt *source)
{
    // The whole list is searched by name, case-sensitively, before any field name is tried, so a
    // name match late in the list beats a field match early in it. An unnamed source goes straight
    // to its field, whose name is compared in any case.
    for (TFieldExt *ext : node->FieldExts())
        if (!source->Name().isEmpty() && ext->Name().compare(source->Name()) == 0) return ext;
    if (!source->Field()) return nullptr;
    for (TFieldExt *ext : node->FieldExts())
        if (ext->Field() && ext->Field()->FieldName().compare(source->Field()->FieldName(),
                                                              Qt::CaseInsensitive) == 0)
            return ext;
    return nullptr;
}

// ---- Bus operations ----------------------------------------------------------------------------

int TDatabus::CompareAboutVersion(const TDatabus *a, const TDatabus *b)
{
    if (!a || !b) return 0;
    return CompareVersionText(a->About()->Version(), b->About()->Version(), 4);
}

TDatabus *TDatabus::CloneBus(TDatabus *bus, TComponent *owner)
{
    if (!bus) return nullptr;
    auto *copy = static_cast<TDatabus *>(CloneComponent(bus, owner));
    // Under the same owner the copy cannot bear the original's name, since component names are
    // unique within an owner.
    if (owner != bus->Owner()) copy->SetName(bus->Name());
    return copy;
}

void TDatabus::DeleteNode(TProtoNode *&node)
{
    if (!node) return;
    TBusStateScope rebuilding(this, bsRebuilding);
    node->Close();
    BeginRebuild();
    // The guard is made after BeginRebuild, so a throw from Close leaves the depth untouched.
    // Being the later local it is destroyed first: EndRebuild runs while bsRebuilding is still up.
    TAtExit end([this] { EndRebuild(); });
    delete node;
    node = nullptr;
}

// Without targetBus the copy stays in the node's own bus. With existing given, nothing is
// duplicated or placed: that node only receives the references, links and menu tasks, and master
// serves merely as the default for stop.
TProtoNode *TDatabus::CopyNodeFrom(TDatabus *sourceBus, TProtoNode *node, TProtoNode *master,
                                   TProtoNode *existing, TProtoNode *stop, bool withSubtree,
                                   TDatabus *targetBus)
{
    if (!node) return nullptr;
    TDatabus *nodeBus = node->GetNodeBus();
    if (sourceBus) sourceBus->BeginUpdate();
    TAtExit endUpdate([sourceBus] {
        if (sourceBus) sourceBus->EndUpdate();
    });
    TDatabus *target = targetBus ? targetBus : nodeBus;
    if (!target) throw Exception(QStringLiteral("The node \"%1\" has no bus").arg(node->Name()));
    // 1.
    const bool fromOther = targetBus && node->Owner() != targetBus;
    const bool newer = targetBus && CompareAboutVersion(nodeBus, targetBus) > 0;
    TDataNode *sourceData = node->AsDataNode();
    // 2.
    if (fromOther && sourceData && nodeBus)
        CopyDatabase(nodeBus, target,
                     sourceData->DataSet() ? GetDataSetDatabaseName(sourceData->DataSet())
                                           : QString());
    // 3.
    TProtoNode *copy = existing;
    if (!copy) {
        // The GUID is kept when the node goes to another bus that has no node with it, so a later
        // merge can still pair the two. A copy within one bus gets a new GUID, as two nodes there
        // must not share one.
        const bool keepGuid = targetBus && nodeBus != targetBus && !node->GetGUID().isEmpty() &&
                              !targetBus->FindNode(node->GetGUID());
        copy = static_cast<TProtoNode *>(DuplicateComponent(node, target));
        // Until this block ends, any throw deletes the half-prepared copy.
        TOnFailure drop([&] { delete copy; });
        if (!keepGuid) copy->NewGUID();
        // 4.
        TDataNode *copyData = copy->AsDataNode();
        if (copyData) copyData->AssignDataSetName();
        // The stream left the copy at the top; its label must be free among its new siblings
        // also when that is where it stays.
        if (master && copy->MasterNode() != master)
            copy->SetMasterNode(master);
        else if (!copy->StoredLabel().isEmpty())
            copy->SetDisplayLabel(copy->StoredLabel());
        copy->Permission()->SetDefaultRemove(target);
        if (copyData && sourceData) {
            // Under the same master the copy can share the original's master source; under another
            // one the link has to be made anew.
            if (copy->MasterNode() == node->MasterNode())
                copyData->SetMasterSource(sourceData->MasterSource());
            else
                copyData->RelinkMaster();
        }
    }
    // 5. A copy made through a stream of its own loses its references to the rest of its bus:
    // within one bus they point at the same tasks again, from another bus at counterparts.
    TCopyPairs pairs(target);
    pairs.Add(node, copy);
    pairs.CopyReferences(node, copy);
    TDataNode *copyData = copy->AsDataNode();
    if (sourceData && copyData)
        for (TFieldExt *ext : sourceData->FieldExts())
            if (TFieldExt *own = MatchingExt(copyData, ext)) pairs.CopyReferences(ext, own);
    if (fromOther) {
        // A link to a node that has not reached the target yet finds nothing here. MergeFrom goes
        // over the links again once all nodes are in place.
        if (newer && sourceData && copyData) CopyNodeLinks(sourceData, copyData, target);
        pairs.MergeTaskLinks(node->Style()->ToolMenu(), copy->Style()->ToolMenu());
        pairs.MergeTaskLinks(node->Style()->TaskBar(), copy->Style()->TaskBar());
    }
    copy->DropEmptyRefreshLinks();
    // 6.
    if (withSubtree) {
        // Keeps a copy into the node's own subtree finite. Copying A under B, where A holds C and
        // C holds B, puts the new A below B; skip is B and is handed down through C, so the walk
        // never enters B and never meets the copy it is making.
        TProtoNode *skip = stop ? stop : master;
        const QList<TProtoNode *> children = node->Children();
        for (TProtoNode *child : children)
            if (child != copy && child != skip)
                CopyNodeFrom(sourceBus, child, copy, nullptr, skip, true, targetBus);
    }
    return copy;
}

// A null source, the bus itself or a bus of another GUID changes nothing. Otherwise tasks and
// nodes are paired by GUID, what is missing is copied in, and what only this bus has stays. On an
// exception the bus is read back from the stream written at the start and the error goes on to the
// caller.
void TDatabus::MergeFrom(TDatabus *source)
{
    // 1.
    if (!source || source == this || source->GetGUID() != GetGUID()) return;
    // 2.
    const bool newer = CompareAboutVersion(source, this) > 0;
    // What the bus was, to go back to when the merge fails half-way.
    TMemoryStream before;
    // Written before the depths are raised and outside the try block, so a failure here leaves the
    // bus as it was.
    WriteComponentStream(this, before, QString(), false);
    const QString path = m_url->FullPath();
    // 4.
    BeginRebuild();
    BeginUpdate();
    try {
        // Declared inside the try block so that bsMerging is lowered before the handler below
        // starts to reload the bus.
        TBusStateScope merging(this, bsMerging);
        TCopyPairs pairs(this);
        // 5.
        for (TMyDatabase *db : BusDatabases(source))
            if (!FindDatabase(this, db->DatabaseName())) DuplicateComponent(db, this);
        // 6.
        SetTitle(source->OwnTitle());
        // 7.
        if (newer)
            for (TProTask *task : source->Tasks())
                if (TProTask *own = FindTask(task->GetGUID())) {
                    // Assigning by stream can bring the source task's name along; the task keeps
                    // the name it has in this bus.
                    const QString name = own->Name();
                    AssignByStream(task, own);
                    if (own->Name() != name) own->SetName(name);
                    pairs.Add(task, own);
                    pairs.CopyReferences(task, own);
                }
        // 8.
        const QList<TProtoNode *> own = m_nodes;
        for (TProtoNode *node : own)
            if (TProtoNode *twin = source->FindNode(node->GetGUID());
                twin && !node->IsRootFolder()) {
                // The node itself is passed as existing and the subtree is left out: this call
                // merges references and menu tasks, AssignSettings then takes the settings, and
                // missing children follow through MergeChildrenInto.
                CopyNodeFrom(source, twin, node->MasterNode(), node, nullptr, false, this);
                node->AssignSettings(twin);
            }
        // 9.
        if (source->RootFolder()) source->RootFolder()->MergeChildrenInto(this);
        // 10.
        m_style->Assign(source->Style());
        // 11.
        pairs.MergeTaskLinks(source->Style()->MainMenu()->ToolMenu()->Items(),
                             m_style->MainMenu()->ToolMenu()->Items());
        pairs.MergeTaskLinks(source->Style()->TaskBar()->Items(), m_style->TaskBar()->Items());
        // 12.
        if (newer)
            for (TProtoNode *node : m_nodes)
                if (TProtoNode *twin = source->FindNode(node->GetGUID())) {
                    // The links are rebuilt with this bus's own nodes, in the twin's order; a
                    // linked node that is absent here is dropped. This comes after the missing
                    // nodes were copied in, so links to those are found too.
                    TNodeCollection *items = node->RefreshRule()->Items();
                    items->Clear();
                    for (int i = 0; i < twin->RefreshRule()->Items()->Count(); ++i)
                        if (TProtoNode *linked =
                                FindNode(GuidOf(twin->RefreshRule()->Items()->GetComponent(i))))
                            items->AddComponent(linked);
                }
        // 13.
        for (TProTask *task : source->Tasks())
            if (!task->Name().isEmpty() && !task->GetGUID().isEmpty() &&
                !FindTask(task->GetGUID()) && !pairs.CopyOf(task))
                pairs.Duplicate(task);
        // 14.
        const QList<TProtoNode *> sourceNodes = source->Nodes();
        // Each position is settled from the front. With source order A, B, C and own order C, A,
        // B, step 0 moves A before C (A, C, B) and step 1 moves B before C (A, B, C). A source
        // node missing here leaves its position as it is.
        for (int i = 0; i < sourceNodes.size() && i < m_nodes.size(); ++i) {
            if (m_nodes[i]->GetGUID().compare(sourceNodes[i]->GetGUID(), Qt::CaseInsensitive) == 0)
                continue;
            TProtoNode *moved = FindNode(sourceNodes[i]->GetGUID());
            if (moved) TProtoNode::MoveNodeBefore(moved, m_nodes[i], false);
        }
        // 15.
        for (TProtoNode *node : sourceNodes)
            if (TDataNode *data = node->AsDataNode())
                if (TDataNode *own = FindDataNode(data->GetGUID())) CopyNodeLinks(data, own, this);
        // 16.
        m_about->IncUpdate();
    } catch (...) {
        // The half-merged contents go; the bus reads back what it was.
        m_updateDepth = qMax(0, m_updateDepth - 1);
        {
            TBusStateScope loading(this, bsLoading);
            // Emptied first, so that the stream is not read on top of half-merged contents. The
            // stream stands at its end after writing, hence the rewind.
            ResetForLoad();
            before.SetPosition(0);
            ReadComponentStream(this, before, {});
            m_url->SetFullPath(path);
            StoreHash();
        }
        // Balances BeginRebuild once the reload is over and bsLoading is lowered again.
        EndRebuild();
        throw;
    }
    // 17.
    EndUpdate();
    // With a form the depth is set to zero directly and the bus is marked modified; EndRebuild
    // runs only for a bus without one.
    if (HasForm()) {
        m_rebuildDepth = 0;
        SetModified();
    } else {
        EndRebuild();
    }
}

void TProtoNode::MergeChildrenInto(TDatabus *bus)
{
    TDatabus *own = GetNodeBus();
    if (!bus || bus == own) return;
    // Walks both trees by GUID: a child the bus already has is only descended into, a missing one
    // is copied with its whole subtree, so nothing below it needs a visit.
    const QList<TProtoNode *> children = m_children;
    for (TProtoNode *child : children) {
        if (bus->FindNode(child->GetGUID())) {
            child->MergeChildrenInto(bus);
            continue;
        }
        // A child directly under the root folder, or one whose master has no counterpart, goes
        // under the bus's root folder.
        TProtoNode *master = nullptr;
        if (TProtoNode *source = child->MasterNode(); source && !source->IsRootFolder())
            master = bus->FindNode(source->GetGUID());
        bus->CopyNodeFrom(own, child, master ? master : bus->RootFolder(), nullptr, nullptr, true,
                          bus);
    }
}

// CopyNodeFrom calls this for new and existing copies alike, before it turns to the children.
void TProtoNode::DropEmptyRefreshLinks()
{
    m_refreshRule->Items()->DropEmptyLinks();
}
