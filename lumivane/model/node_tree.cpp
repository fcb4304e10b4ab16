#include "lumivane/model/node_tree.h"

#include "lumivane/foundation/component_helpers.h"
#include "lumivane/foundation/environment.h"
#include "lumivane/model/databus.h"

namespace {

const char *const kTaskEventNames[nteCount] = {
    "OnDoIt",      "OnApply",      "OnShare",      "OnExpire",      "OnExpand",      "OnExplore",
    "AfterSend",   "AfterOpen",    "AfterClose",   "BeforeOpen",    "OnDblClick",    "OnDataCard",
    "BeforeClose", "OnExpireTest", "OnExpandTest", "OnHeadBarText", "OnTerminalTest"};

template <int... E>
void PublishNodeTasks(TClassBuilder<TProtoNode> &c, std::integer_sequence<int, E...>)
{
    (c.Prop(kTaskEventNames[E], &TProtoNode::TaskEventGetter<E>, &TProtoNode::TaskEventSetter<E>),
     ...);
}

} // namespace

// ---- TProtoNode --------------------------------------------------------------------------------

LV_PUBLISHED(TProtoNode, TProtected)
{
    c.Prop("Level", &Self::Level, nullptr).Stored(false);
    c.Prop("Permission", &Self::Permission, &Self::SetPermission);
    c.Prop("ShortLabel", &Self::ShortLabel, &Self::SetShortLabel);
    c.Prop("DisplayLabel", &Self::DisplayLabel, &Self::SetDisplayLabel)
        .Stored(&Self::IsDisplayLabelStored);
    c.Prop("MasterNode", &Self::MasterNode, &Self::SetMasterNode).Stored(&Self::IsMasterNodeStored);
    c.Prop("Visible", &Self::Visible, &Self::SetVisible)
        .Default(true)
        .Stored(&Self::IsVisibleStored);
    c.Prop("VisibleStored", &Self::VisibleStored, &Self::SetVisibleStored).Stored(false);
    c.Prop("OpenOnDemand", &Self::OpenOnDemand, &Self::SetOpenOnDemand).Default(true);
    c.Prop("HelpContext", &Self::HelpContext, &Self::SetHelpContext).Default(0);
    PublishNodeTasks(c, std::make_integer_sequence<int, nteCount>());
}

TProtoNode::TProtoNode(TComponent *owner)
    : TProtected(owner), m_permission(std::make_unique<TNodePermission>(this))
{
    if (TDatabus *bus = GetNodeBus()) bus->ListNode(this);
}

TProtoNode::~TProtoNode()
{
    TDatabus *bus = GetNodeBus();
    const bool busGoing = bus && bus->InState(csDestroying);
    if (!busGoing) {
        try {
            Close();
        } catch (...) {}
        FreeChildren();
    }
    Unlink();
    // Children that outlive the node (the bus is going) forget it.
    for (TProtoNode *child : std::as_const(m_children)) child->m_masterNode = nullptr;
    m_children.clear();
    m_visibleChildren.clear();
    if (bus) bus->UnlistNode(this);
}

TDatabus *TProtoNode::GetNodeBus() const
{
    return dynamic_cast<TDatabus *>(Owner());
}

void TProtoNode::SetNodeState(quint32 bits, bool on)
{
    if (on)
        m_nodeState |= bits;
    else
        m_nodeState &= ~bits;
}

int TProtoNode::Level() const
{
    // A cycle of masters must not hang the count: no chain is longer than the bus's nodes.
    const TDatabus *bus = GetNodeBus();
    const int limit = bus ? int(bus->Nodes().size()) + 1 : 1 << 16;
    int level = 0;
    const TProtoNode *root = bus ? bus->RootFolder() : nullptr;
    for (const TProtoNode *n = this; n && n != root && level <= limit; n = n->m_masterNode) ++level;
    return level;
}

void TProtoNode::SetShortLabel(const QString &value)
{
    if (IsStreaming()) {
        m_shortLabel = value;
        return;
    }
    if (m_shortLabel == value) return;
    m_shortLabel = value;
    if (TDatabus *bus = GetNodeBus()) bus->NodeLabelChanged(this);
}

QString TProtoNode::DisplayLabel() const
{
    return m_displayLabel.isEmpty() ? Name() : m_displayLabel;
}

void TProtoNode::SetDisplayLabel(const QString &value)
{
    if (IsStreaming()) {
        m_displayLabel = value;
        return;
    }
    const QString old = DisplayLabel();
    m_displayLabel = value.trimmed().isEmpty() ? QString() : value;
    const QString now = DisplayLabel();
    if (now != old)
        if (TDatabus *bus = GetNodeBus()) bus->NodeLabelChanged(this, now);
}

bool TProtoNode::IsDisplayLabelStored() const
{
    return !m_displayLabel.isEmpty() && m_displayLabel != Name() &&
           m_displayLabel != QLatin1String("/");
}

bool TProtoNode::IsRootFolder() const
{
    const TDatabus *bus = GetNodeBus();
    return bus && bus->RootFolder() == this;
}

void TProtoNode::Unlink()
{
    if (!m_masterNode) return;
    m_masterNode->m_children.removeAll(this);
    m_masterNode->m_visibleChildren.removeAll(this);
}

void TProtoNode::LinkTo(TProtoNode *master)
{
    m_masterNode = master;
    if (!master) return;
    if (!master->m_children.contains(this)) master->m_children.append(this);
    if (m_visible && !master->m_visibleChildren.contains(this))
        master->m_visibleChildren.append(this);
}

void TProtoNode::SetMasterNode(TProtoNode *value)
{
    if (value == this || value == m_masterNode) return;
    TDatabus *bus = GetNodeBus();
    if (!value && bus && bus->RootFolder() != this) value = bus->RootFolder();
    if (value == m_masterNode) return;
    Unlink();
    LinkTo(value);
    if (!IsStreaming() && !(bus && bus->IsLoading())) {
        SetDisplayLabel(m_displayLabel);
        StructureChanged();
    }
}

void TProtoNode::SetVisible(bool value)
{
    value = value && m_permission->View()->IsGranted();
    if (value == m_visible) return;
    m_visible = value;
    if (m_masterNode) {
        m_masterNode->m_visibleChildren.removeAll(this);
        // The visible list keeps the order of the children list.
        if (value) {
            QList<TProtoNode *> ordered;
            for (TProtoNode *child : std::as_const(m_masterNode->m_children))
                if (child->m_visible) ordered.append(child);
            m_masterNode->m_visibleChildren = ordered;
        }
    }
    if (IsStreaming()) return;
    m_visibleStored = true;
    StructureChanged();
}

void TProtoNode::SetOpenOnDemand(bool value)
{
    m_openOnDemand = value;
    if (value && !IsStreaming())
        for (TProtoNode *child : std::as_const(m_children)) child->SetOpenOnDemand(true);
}

void TProtoNode::SetTaskEvent(TNodeTaskEvent event, TProTask *task)
{
    m_tasks[event] = task;
}

QList<TProtoNode *> TProtoNode::GetVisibleChildren() const
{
    QList<TProtoNode *> result;
    std::function<void(const TProtoNode *, int)> collect = [&](const TProtoNode *node, int depth) {
        if (depth > 4096) return;
        for (TProtoNode *child : node->m_children) {
            if (child->m_visible)
                result.append(child);
            else
                collect(child, depth + 1);
        }
    };
    collect(this, 0);
    return result;
}

void TProtoNode::WalkNodeTree(TProtoNode *node, const TNodeProc &proc)
{
    if (!node || IsShuttingDown()) return;
    proc(node);
    // A copy: the procedure may relink or free nodes.
    const QList<TProtoNode *> children = node->m_children;
    for (TProtoNode *child : children) {
        if (IsShuttingDown()) return;
        if (node->m_children.contains(child)) WalkNodeTree(child, proc);
    }
}

void TProtoNode::Open()
{
    if (m_open || HasNodeState(nsOpening)) return;
    SetNodeState(nsOpening, true);
    try {
        FireTask(m_tasks[nteBeforeOpen], this);
        m_lastOpenTime = Now();
        FireTask(m_tasks[nteAfterOpen], this);
    } catch (...) {
        SetNodeState(nsOpening, false);
        m_open = true;
        throw;
    }
    SetNodeState(nsOpening, false);
    m_open = true;
}

void TProtoNode::Close()
{
    if (HasNodeState(nsClosing)) return;
    SetNodeState(nsClosing, true);
    try {
        FireTask(m_tasks[nteBeforeClose], this);
        const QList<TProtoNode *> children = m_children;
        for (qsizetype i = children.size() - 1; i >= 0; --i)
            if (m_children.contains(children[i])) children[i]->Close();
        FireTask(m_tasks[nteAfterClose], this);
    } catch (...) {
        SetNodeState(nsClosing, false);
        m_open = false;
        throw;
    }
    SetNodeState(nsClosing, false);
    m_open = false;
}

void TProtoNode::NotifyBus(int code, TObject *subject)
{
    if (TDatabus *bus = GetNodeBus()) bus->NotifyClients(code, subject ? subject : this);
}

void TProtoNode::RunTaskFor(IProTask *task)
{
    if (task) task->Execute(this);
}

void TProtoNode::Loaded()
{
    TProtected::Loaded();
    TDatabus *bus = GetNodeBus();
    if (!m_masterNode && bus && bus->RootFolder() && bus->RootFolder() != this)
        LinkTo(bus->RootFolder());
    m_permission->ApplyExpiry();
    if (m_visible && !m_permission->View()->IsGranted()) SetVisible(false);
}

void TProtoNode::Notification(TComponent *component, TOperation operation)
{
    TProtected::Notification(component, operation);
    if (operation != opRemove || InState(csDestroying)) return;
    for (TProTask *&task : m_tasks)
        if (task && static_cast<TComponent *>(task) == component) task = nullptr;
    if (m_masterNode && static_cast<TComponent *>(m_masterNode) == component)
        m_masterNode = nullptr;
}

void TProtoNode::FreeChildren()
{
    while (!m_children.isEmpty()) {
        TProtoNode *child = m_children.takeLast();
        m_visibleChildren.removeAll(child);
        child->m_masterNode = nullptr;
        delete child;
    }
}

void TProtoNode::StructureChanged()
{
    if (TDatabus *bus = GetNodeBus()) bus->StructureChanged();
}

// ---- TFolder, TRootNode ------------------------------------------------------------------------

LV_PUBLISHED(TFolder, TProtoNode) {}

LV_PUBLISHED(TRootNode, TFolder)
{
    c.Redeclare("Visible").Default(false);
}

TRootNode::TRootNode(TComponent *owner) : TFolder(owner)
{
    TProtoNode::SetVisible(false);
}

void TRootNode::SetVisible(bool)
{
    TProtoNode::SetVisible(false);
}

void RegisterNodeClasses()
{
    RegisterClasses({TFolder::StaticClassInfo(), TRootNode::StaticClassInfo()});
}
