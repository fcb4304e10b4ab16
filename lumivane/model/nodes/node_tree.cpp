/*
 * Keeps the tree of a bus's nodes: the master links, the lists of children, labels, visibility,
 * opening and closing, and the tasks fired along the way. The links are plain pointers held on
 * both sides: a node stands in its master's m_children, and in m_visibleChildren while it is
 * visible. During streaming the setters take most values as they come, and Loaded then mends
 * cycles and missing masters, helped by the marks of CheckMasterChains. Afterwards the setters
 * check, relink and tell the bus, and BeginStructureUpdate and EndStructureUpdate bracket groups
 * of such changes.
 */
#include "lumivane/model/nodes/node_tree.h"

#include "lumivane/foundation/component_helpers.h"
#include "lumivane/foundation/environment.h"
#include "lumivane/foundation/prompter.h"
#include "lumivane/foundation/str_utils.h"
#include "lumivane/model/bus/bus_url.h"
#include "lumivane/model/nodes/data_node.h"
#include "lumivane/model/nodes/node_relabel.h"
#include "lumivane/model/bus/databus.h"
#include "lumivane/model/settings/node_style.h"
#include "lumivane/model/settings/refresh_rules.h"
#include "lumivane/foundation/folders.h"
#include "lumivane/tasks/guide_tasks.h"
#include "platform/rtl/cached_cast.h"
#include "platform/rtl/scope_guard.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

constexpr int kMsgCannotRemoveNode = 50199;

// Entry E names the property bound to event number E, so the order has to follow the event
// enumeration. An entry left out at the end would give a null name.
const char *const kTaskEventNames[nteCount] = {
    "OnDoIt",      "OnApply",      "OnShare",      "OnExpire",      "OnExpand",      "OnExplore",
    "AfterSend",   "AfterOpen",    "AfterClose",   "BeforeOpen",    "OnDblClick",    "OnDataCard",
    "BeforeClose", "OnExpireTest", "OnExpandTest", "OnHeadBarText", "OnTerminalTest"};

// The fold makes one Prop call for each event from 0 to nteCount - 1. The number has to be a
// template argument, because it picks the getter and setter at compile time.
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
    c.Prop("Style", &Self::Style, &Self::SetStyle);
    c.Prop("RefreshRule", &Self::RefreshRule, &Self::SetRefreshRule);
    c.Prop("HelpContext", &Self::HelpContext, &Self::SetHelpContext).Default(0);
    PublishNodeTasks(c, std::make_integer_sequence<int, nteCount>());
}

// The node enters the bus's list here and leaves it in the destructor through UnlistNode. Without
// a bus as owner it is listed nowhere.
TProtoNode::TProtoNode(TComponent *owner)
    : TProtected(owner), m_permission(std::make_unique<TNodePermission>(this)),
      m_style(std::make_unique<TNodeStyle>(this)),
      m_refreshRule(std::make_unique<TRefreshRule>(this))
{
    if (TDatabus *bus = GetNodeBus()) bus->ListNode(this);
}

void TProtoNode::SetStyle(TNodeStyle *value)
{
    m_style->Assign(value);
}

// The IfMade getters may give null, and then there is no link to remove.
void TProtoNode::RemoveTaskLinks(TComponent *task)
{
    if (TTaskCollection *bar = m_style->TaskBarIfMade()) bar->RemoveComponent(task);
    if (TTaskCollection *menu = m_style->ToolMenuIfMade()) menu->RemoveComponent(task);
}

void TProtoNode::SetRefreshRule(TRefreshRule *value)
{
    m_refreshRule->Assign(value);
}

// The order counts: Close runs while children and tasks still exist, then the children go, then
// the node leaves its master's lists and the bus's list, and the update ends last. Under
// csDestroying neither Close nor FreeChildren runs.
TProtoNode::~TProtoNode()
{
    // A node freed together with its bus was marked by the bus, which has already dropped the
    // tree's links (its owner reference is gone by now).
    TDatabus *bus = GetNodeBus();
    // A node freed on its own leaves the tree: the bus's clients hear of it once, after the node
    // and its subtree are gone, so no view keeps a row over a freed node.
    const bool announce = bus && !InState(csDestroying) && !bus->InState(csDestroying);
    if (announce) bus->BeginUpdate();
    if (!InState(csDestroying)) {
        // An exception that left the destructor would end the program.
        try {
            Close();
        } catch (...) {
            // The node goes whatever closing it raised.
        }
        FreeChildren();
    }
    Unlink();
    if (bus) bus->UnlistNode(this);
    if (announce) bus->EndUpdate();
}

// The bus is looked up from the owner each time and may be null, so callers have to test it.
TDatabus *TProtoNode::GetNodeBus() const
{
    return CachedCast<TDatabus>(Owner());
}

// The root folder is at level 0 and a node directly below it at 1, as is a node that has no master
// yet.
int TProtoNode::Level() const
{
    // A cycle of masters must not hang the count: no chain is longer than the bus's nodes.
    const TDatabus *bus = GetNodeBus();
    // With three nodes in the bus the limit is 4, so a walk round a cycle stops once the level has
    // reached 5.
    const int limit = bus ? int(bus->Nodes().size()) + 1 : 1 << 16;
    int level = 0;
    const TProtoNode *root = bus ? bus->RootFolder() : nullptr;
    for (const TProtoNode *n = this; n && n != root && level <= limit; n = n->m_masterNode) ++level;
    return level;
}

// Level() without its walk up the chain: both are asked once per node while a bus streams.
bool TProtoNode::IsTopLevel() const
{
    const TDatabus *bus = GetNodeBus();
    const TProtoNode *root = bus ? bus->RootFolder() : nullptr;
    // Agrees with Level() being 1: a missing master counts as top level, the root folder itself
    // does not.
    return this != root && (!m_masterNode || m_masterNode == root);
}

// A link to the root folder need not be stored, since Loaded puts a node without a master there
// anyway.
bool TProtoNode::IsMasterNodeStored() const
{
    const TDatabus *bus = GetNodeBus();
    const TProtoNode *root = bus ? bus->RootFolder() : nullptr;
    return this != root && m_masterNode && m_masterNode != root;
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

// The hook is made on the first call, so it can be filled at any time, even while other units
// initialise their statics.
TNodeRelabelled &NodeRelabelledHook()
{
    static TNodeRelabelled hook;
    return hook;
}

QString TProtoNode::DisplayLabel() const
{
    return m_displayLabel.isEmpty() ? Name() : m_displayLabel;
}

// Compares the label shown before and after, not the stored text, so a change nobody can see is
// not announced. Blank text clears the stored label and the name shows again; other text is first
// made unique among the siblings. The hook hears of the change before the bus does.
void TProtoNode::SetDisplayLabel(const QString &value)
{
    if (IsStreaming()) {
        m_displayLabel = value;
        return;
    }
    const QString old = DisplayLabel();
    m_displayLabel = value.trimmed().isEmpty() ? QString() : MakeUniqueLabel(value);
    const QString now = DisplayLabel();
    if (now == old) return;
    if (const TNodeRelabelled &hook = NodeRelabelledHook()) hook(this, old, now);
    if (TDatabus *bus = GetNodeBus()) bus->NodeLabelChanged(this, now);
}

// A label equal to the name is what DisplayLabel gives without a stored text, so it can be left
// out.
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

// Takes the node out of both lists but leaves m_masterNode as it was. The caller has to set it
// next, through LinkTo or by hand, unless the node is being destroyed.
void TProtoNode::Unlink()
{
    if (!m_masterNode) return;
    m_masterNode->m_children.removeAll(this);
    m_masterNode->m_visibleChildren.removeAll(this);
}

void TProtoNode::LinkTo(TProtoNode *master)
{
    // A node stands in its master's lists exactly while that is its master, and it comes
    // here unlinked: the lists (of maybe very many siblings) need not be searched.
    m_masterNode = master;
    if (!master) return;
    master->m_children.append(this);
    // Both lists are appended to, so the visible one keeps the order of the full one.
    if (m_visible) master->m_visibleChildren.append(this);
}

void TProtoNode::SetMasterNode(TProtoNode *value)
{
    if (value == this || value == m_masterNode) return;
    TDatabus *bus = GetNodeBus();
    // Null stands for the root folder, except for the root folder itself.
    if (!value && bus && bus->RootFolder() != this) value = bus->RootFolder();
    // Tested again, because the root folder put in for null may already be the master.
    if (value == m_masterNode) return;
    // While streaming the references are taken as they come; Loaded breaks a cycle.
    if (value && !IsStreaming() && value->HasMaster(this))
        throw EInvalidOperation(QStringLiteral("\"%1\" cannot be placed below \"%2\", which lies "
                                               "below it")
                                    .arg(DisplayLabel(), value->DisplayLabel()));
    Unlink();
    LinkTo(value);
    if (!IsStreaming() && !(bus && bus->IsLoading())) {
        // The label was unique among the old siblings. Setting the stored text again checks it
        // against the new ones, so a moved "Sales" that meets another "Sales" becomes "Sales(1)".
        SetDisplayLabel(m_displayLabel);
        StructureChanged();
    }
}

void TProtoNode::SetVisible(bool value)
{
    // Without the View right a request to show the node turns into one to hide it. The comparison
    // comes after this, so asking a hidden node without the right to show itself changes nothing.
    value = value && m_permission->View()->IsGranted();
    if (value == m_visible) return;
    m_visible = value;
    if (m_masterNode) {
        m_masterNode->m_visibleChildren.removeAll(this);
        // The visible list keeps the order of the children list.
        if (value) {
            // With children A, B, C of which A and C are visible, showing B has to give A, B, C;
            // appending it would give A, C, B.
            QList<TProtoNode *> ordered;
            for (TProtoNode *child : std::as_const(m_masterNode->m_children))
                if (child->m_visible) ordered.append(child);
            m_masterNode->m_visibleChildren = ordered;
        }
    }
    if (IsStreaming()) return;
    // Marks a visibility set outside streaming; SetTempVisible takes the mark back.
    m_visibleStored = true;
    StructureChanged();
}

// True spreads down the whole subtree, while false stays with this node; ClearOpenOnDemand is the
// call that clears it all the way down. While streaming, neither spreads.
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

// The first run makes a browser and keeps it as the OnExpand task, and later runs fire that same
// one. A task already assigned there is fired as it is.
void TProtoNode::RunExpand()
{
    TDatabus *bus = GetNodeBus();
    if (!bus) return;
    if (!m_tasks[nteOnExpand]) {
        TProTask *browser = TProTask::CreateNew(TNodeBrowser::StaticClassInfo(), bus);
        if (!browser) return;
        browser->SetTitle(DisplayLabel());
        // The browser is the node's own: it goes with the node and browses it between runs.
        browser->SetPossessor(this);
        TProTaskOptions options;
        options.Include(toHidden);
        options.Include(toShowStatus);
        browser->SetOptions(options);
        SetTaskEvent(nteOnExpand, browser);
    }
    FireTask(m_tasks[nteOnExpand], this);
}

void TProtoNode::DropExpandBrowser()
{
    TProTask *task = m_tasks[nteOnExpand];
    // A task that may not be removed stays, and so does its file.
    if (!task || !task->CanRemove()) return;
    auto *browser = dynamic_cast<TNodeBrowser *>(task);
    // The path is read before the delete, as the browser cannot be asked afterwards.
    const QString file = browser ? browser->ShownFile() : QString();
    delete task;
    m_tasks[nteOnExpand] = nullptr;
    // Only a copy the program made goes with the browser: a bus file of the user's that the
    // browser was pointed at stays.
    if (file.isEmpty() || !QFileInfo(file).isFile()) return;
    const QString path = QDir::cleanPath(QFileInfo(file).absoluteFilePath());
    // The added slash ends the match at a folder boundary: a file in /tmp/ab is not under /tmp/a.
    // An empty folder name matches nothing; without that test it would turn into a bare slash and
    // match absolute paths.
    const auto under = [&path](const QString &folder) {
        return !folder.isEmpty() && path.startsWith(QDir::cleanPath(folder) + QLatin1Char('/'));
    };
    if (under(GetUserTempFolder()) || under(GetInetCacheFolder())) QFile::remove(file);
}

// A hidden child is replaced, in its place, by its own visible children: A, hidden B with X and Y,
// then C gives A, X, Y, C. Below a visible child the search does not go on. The depth limit ends
// the descent should hidden nodes hang in a circle.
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

// The node comes before its children, and their list is copied after the procedure has run, so
// children it adds to the node are visited too. The procedure must not free the node it is given,
// whose children are read next.
void TProtoNode::WalkNodeTree(TProtoNode *node, const TNodeProc &proc)
{
    if (!node || IsShuttingDown()) return;
    proc(node);
    // A copy: the procedure may relink or free nodes. Each child is visited while it is still
    // one; the list is searched only once it has changed (a folder may have many thousand
    // children).
    const QList<TProtoNode *> children = node->m_children;
    for (qsizetype i = 0; i < children.size(); ++i) {
        if (IsShuttingDown()) return;
        TProtoNode *child = children[i];
        // Both tests compare pointers without following them, so a child freed meanwhile is left
        // out without being touched.
        const bool unchanged = i < node->m_children.size() && node->m_children.at(i) == child;
        if (unchanged || node->m_children.contains(child)) WalkNodeTree(child, proc);
    }
}

// The nsOpening state turns away an open task that opens the node again, and m_open stays false
// until both tasks have run. If a task throws, the guard still marks the node open and the
// exception goes on to the caller.
void TProtoNode::Open()
{
    if (m_open || HasNodeState(nsOpening)) return;
    SetNodeState(nsOpening, true);
    {
        TOnFailure end([&] {
            SetNodeState(nsOpening, false);
            m_open = true;
        });
        FireTask(m_tasks[nteBeforeOpen], this);
        m_lastOpenTime = Now();
        FireTask(m_tasks[nteAfterOpen], this);
    }
    SetNodeState(nsOpening, false);
    m_open = true;
}

// Closes from the bottom up: BeforeClose, then the children from last to first, then AfterClose.
// The nsClosing state stops a task that closes the node again, and after an exception the node
// counts as closed too.
void TProtoNode::Close()
{
    if (HasNodeState(nsClosing)) return;
    SetNodeState(nsClosing, true);
    {
        TOnFailure end([&] {
            SetNodeState(nsClosing, false);
            m_open = false;
        });
        FireTask(m_tasks[nteBeforeClose], this);
        // A close task may move or free children: each is closed while it is still one. The list
        // is searched only once it has changed (a folder may have many thousand children).
        const QList<TProtoNode *> children = m_children;
        for (qsizetype i = children.size() - 1; i >= 0; --i) {
            TProtoNode *child = children[i];
            const bool unchanged = i < m_children.size() && m_children.at(i) == child;
            if (unchanged || m_children.contains(child)) child->Close();
        }
        FireTask(m_tasks[nteAfterClose], this);
    }
    SetNodeState(nsClosing, false);
    m_open = false;
}

// A null subject stands for the node itself.
void TProtoNode::NotifyBus(int code, TObject *subject)
{
    if (TDatabus *bus = GetNodeBus()) bus->NotifyClients(code, subject ? subject : this);
}

// ---- rights and references ----------------------------------------------------------------------

bool TProtoNode::CanRemove()
{
    // A latched node stays even in design mode. Otherwise the right, a missing bus or design mode
    // is each enough.
    if (IsLatched()) return false;
    TDatabus *bus = GetNodeBus();
    return m_permission->Remove()->IsGranted() || !bus || bus->IsInDesignMode();
}

void TProtoNode::CheckRemove()
{
    // The nodes of a bus built from a list of files are the user's own view of those files.
    TDatabus *bus = GetNodeBus();
    if ((bus && TBusURL::IsAdHocPathList(bus->URL()->FullPath())) || CanRemove()) return;
    GetPrompter()->Fail({kMsgCannotRemoveNode, DisplayLabel()});
}

// Gathers from three sources: the node's published task properties, its own style, and the tasks
// of the bus that say they use this node. A task found in several of them is listed once.
void TProtoNode::GetTasks(QList<TProTask *> &list)
{
    const auto add = [&list](TProTask *task) {
        if (task && !list.contains(task)) list.append(task);
    };
    // Every published task property, so that a data node's record events count too.
    std::vector<TComponent *> held;
    GetComponentProps(this, TProTask::StaticClassInfo(), held);
    for (TComponent *component : held) add(static_cast<TProTask *>(component));
    QList<TProTask *> styleTasks;
    OwnStyle()->CollectTasks(styleTasks);
    for (TProTask *task : styleTasks) add(task);
    if (TDatabus *bus = GetNodeBus())
        for (TProTask *task : bus->Tasks())
            if (task->UsesNode(this)) add(task);
}

void TProtoNode::GetReferencedNodes(QList<TProtoNode *> &list)
{
    CollectSubtree(list);
}

void TProtoNode::GetDataNodes(QList<TDataNode *> &list)
{
    for (TProtoNode *child : m_children) child->GetDataNodes(list);
}

void TProtoNode::RunTaskFor(IProTask *task)
{
    if (task) task->Execute(this);
}

void TProtoNode::Loaded()
{
    TProtected::Loaded();
    TDatabus *bus = GetNodeBus();
    // The mark serves for one load and is then reset. Unchecked means CheckMasterChains has not
    // passed this node, so the chain is walked here instead.
    const TChainMark mark = m_chainMark;
    m_chainMark = TChainMark::Unchecked;
    const bool onCycle = mark == TChainMark::OnCycle ||
                         (mark == TChainMark::Unchecked && m_masterNode && IsInMasterCycle());
    if (m_masterNode && onCycle) {
        // A stream whose masters go round in a circle: the node moves under the root folder,
        // and the bus keeps a note of it. The other nodes of the circle are no longer on one.
        for (TProtoNode *n = m_masterNode; n && n != this; n = n->m_masterNode)
            n->m_chainMark = TChainMark::Clear;
        // Taken now, since the link is cleared before the note is written.
        const QString former = m_masterNode->Name();
        Unlink();
        m_masterNode = nullptr;
        if (bus)
            bus->SetLastError(QStringLiteral("The master nodes of \"%1\" formed a cycle through "
                                             "\"%2\"; it was moved under the root folder")
                                  .arg(Name(), former));
    }
    // Serves both a cycle just broken and a stream that named no master. With A below B and B
    // below A, A is loaded first and goes under the root folder, and B stays below A.
    if (!m_masterNode && bus && bus->RootFolder() && bus->RootFolder() != this)
        LinkTo(bus->RootFolder());
    m_permission->ApplyExpiry();
    // Comes after ApplyExpiry, so that a View right changed there counts for the visibility.
    if (m_visible && !m_permission->View()->IsGranted()) SetVisible(false);
}

// The task and master links are plain pointers, so they have to be cleared here when their target
// goes. The target is just compared by address.
void TProtoNode::Notification(TComponent *component, TOperation operation)
{
    TProtected::Notification(component, operation);
    if (operation != opRemove) return;
    for (TProTask *&task : m_tasks)
        if (task && static_cast<TComponent *>(task) == component) task = nullptr;
    // The group dialog's event tasks are plain references too.
    if (m_style)
        if (TWizardDialog *dialog = m_style->GroupDialogIfMade()) dialog->ForgetTask(component);
    if (m_masterNode && static_cast<TComponent *>(m_masterNode) == component)
        m_masterNode = nullptr;
}

// Clears this node's side only. With no master left, the Unlink in the destructor touches no other
// node, so nodes whose links were dropped can be freed in any order.
void TProtoNode::DropLinks()
{
    m_masterNode = nullptr;
    m_children.clear();
    m_visibleChildren.clear();
    for (TProTask *&task : m_tasks) task = nullptr;
}

// The child is out of the lists and has no master before it is deleted, so its own Unlink finds
// nothing to do. The loop looks at the list anew each round, because a close task of one child may
// have moved or freed others.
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

// Tells a node on the cycle from one that merely leads into it. With A below B, B below C and C
// below B, the answer is true for B and C and false for A.
bool TProtoNode::IsInMasterCycle() const
{
    // The fast walk meets the slow one only when the chain runs into a cycle; the node is on
    // it when one round of that cycle passes the node.
    const TProtoNode *slow = m_masterNode;
    const TProtoNode *fast = m_masterNode;
    for (;;) {
        if (!fast || !fast->m_masterNode) return false;
        fast = fast->m_masterNode->m_masterNode;
        slow = slow->m_masterNode;
        if (slow == fast) break;
    }
    const TProtoNode *n = slow;
    do {
        if (n == this) return true;
        n = n->m_masterNode;
    } while (n != slow);
    return false;
}

// The node itself does not count as its own master unless the chain comes back to it.
// SetMasterNode relies on this to refuse a place below one of the node's own descendants.
bool TProtoNode::HasMaster(const TProtoNode *node) const
{
    if (!node) return false;
    // Up the chain, with a second walk twice as fast that meets the first inside a cycle.
    const TProtoNode *fast = m_masterNode;
    for (const TProtoNode *n = m_masterNode; n; n = n->m_masterNode) {
        if (n == node) return true;
        for (int step = 0; step < 2 && fast; ++step) fast = fast->m_masterNode;
        if (fast == n) {
            // In a cycle: every node of it is checked once more, then the chain has no end.
            for (const TProtoNode *c = n->m_masterNode; c != n; c = c->m_masterNode)
                if (c == node) return true;
            return false;
        }
    }
    return false;
}

// Leaves a mark on each node it walks, which spares Loaded a search of its own. With B below A and
// A below the root, a walk from B gives the root depth 0, A 1 and B 2; a later walk from a child
// of B stops at B and starts at 3.
void TProtoNode::CheckMasterChains(const QList<TProtoNode *> &nodes, const TProtoNode *root)
{
    // Each node is walked up until a node of known depth: every node is passed once. A walk
    // that comes back to a node of its own walk has found a cycle.
    QHash<const TProtoNode *, int> depth; // -1: on the current walk
    depth.reserve(nodes.size());
    std::vector<TProtoNode *> walk;
    for (TProtoNode *start : nodes) {
        if (depth.contains(start)) continue;
        walk.clear();
        TProtoNode *n = start;
        int base = 0;
        for (;;) {
            // The chain has ended. If its last node is the root folder, depths start at 0,
            // otherwise at 1 for the place under the root that the node will get.
            if (!n) {
                // A node without a master goes under the root folder when it is loaded.
                if (root && !walk.empty() && walk.back() != root) base = 1;
                break;
            }
            const auto known = depth.constFind(n);
            if (known != depth.cend()) {
                if (*known >= 0) {
                    base = *known + 1;
                    break;
                }
                // Back at a node of this walk: it and the nodes after it form a cycle.
                auto at = std::find(walk.begin(), walk.end(), n);
                // For X below A, A below B and B below A, the walk is X, A, B and comes back to A.
                // A and B are marked and get depth 0, while X just leads into the cycle and gets
                // 1.
                for (auto it = at; it != walk.end(); ++it) {
                    (*it)->m_chainMark = TChainMark::OnCycle;
                    depth[*it] = 0;
                }
                walk.erase(at, walk.end());
                base = 1;
                break;
            }
            depth.insert(n, -1);
            walk.push_back(n);
            n = n->m_masterNode;
        }
        // Goes backwards, from the node nearest the root to the one the walk began at, so the
        // depth grows by one each step.
        for (auto it = walk.rbegin(); it != walk.rend(); ++it) {
            if ((*it)->m_chainMark != TChainMark::OnCycle) (*it)->m_chainMark = TChainMark::Clear;
            depth[*it] = base;
            // A depth of exactly kMaxNodeDepth is still accepted. Methods such as Close and
            // FreeChildren go one call deeper for each level, so this limit also bounds their use
            // of the stack.
            if (base > kMaxNodeDepth)
                throw EInvalidOperation(
                    QStringLiteral("The bus nests its nodes more than %1 levels deep (\"%2\")")
                        .arg(kMaxNodeDepth)
                        .arg((*it)->Name()));
            ++base;
        }
    }
}

// A node directly under the root folder, or one without a master, is its own top node. The list of
// nodes seen ends the walk in a cycle.
TProtoNode *TProtoNode::GetTopNode()
{
    const TDatabus *bus = GetNodeBus();
    const TProtoNode *root = bus ? bus->RootFolder() : nullptr;
    TProtoNode *node = this;
    QList<const TProtoNode *> seen;
    while (node->m_masterNode && node->m_masterNode != root && !seen.contains(node)) {
        seen.append(node);
        node = node->m_masterNode;
    }
    return node;
}

// The root folder leaves itself out but still passes the call to its children. A child already in
// the list is not entered again, which also ends a cycle, so a list handed in with entries cuts
// off their subtrees.
void TProtoNode::CollectSubtree(QList<TProtoNode *> &list)
{
    if (!IsRootFolder() && !list.contains(this)) list.append(this);
    for (TProtoNode *child : std::as_const(m_children))
        if (!list.contains(child)) child->CollectSubtree(list);
}

// Nearest first, the node itself included. The walk ends at a node already listed, so chains of
// several nodes can be gathered into one list without repeating their common part.
void TProtoNode::CollectMasterChain(QList<TProtoNode *> &list)
{
    for (TProtoNode *n = this; n && !n->IsRootFolder() && !list.contains(n); n = n->m_masterNode)
        list.append(n);
}

void TProtoNode::CollectVisibleMasterChain(QList<TProtoNode *> &list)
{
    // Hidden nodes do not go into the list, so it cannot serve to notice a cycle; this second list
    // does.
    QList<TProtoNode *> seen;
    for (TProtoNode *n = this; n && !n->IsRootFolder() && !seen.contains(n); n = n->m_masterNode) {
        seen.append(n);
        if (n->m_visible && !list.contains(n)) list.append(n);
    }
}

// Falls back to the root folder although that one is hidden itself; without a bus the fallback is
// null.
TProtoNode *TProtoNode::GetVisibleParent() const
{
    const TDatabus *bus = GetNodeBus();
    TProtoNode *root = bus ? bus->RootFolder() : nullptr;
    QList<const TProtoNode *> seen;
    for (TProtoNode *n = m_masterNode; n && !seen.contains(n); n = n->m_masterNode) {
        if (n == root) break;
        if (n->m_visible) return n;
        seen.append(n);
    }
    return root;
}

bool TProtoNode::SameVisibleParent(const TProtoNode *node) const
{
    return node && node->GetVisibleParent() == GetVisibleParent();
}

// The list is made before the first call, so the procedure may hide or move children. It must not
// free one that is still to come.
void TProtoNode::ForEachVisibleChild(const TNodeProc &proc) const
{
    for (TProtoNode *child : GetVisibleChildren()) proc(child);
}

// Keeps four orders in step: the owner's components, the master's two lists and the bus's own
// list. With A, B, C, moving C to A gives C, A, B. Without announce the caller has to report the
// change, as SortChildren does.
void TProtoNode::MoveNodeBefore(TProtoNode *node, TProtoNode *target, bool announce)
{
    if (!node || !target || node == target || !node->m_masterNode) return;
    TProtoNode *master = node->m_masterNode;
    if (TComponent *owner = node->Owner(); owner && owner == target->Owner())
        node->SetComponentIndex(target->ComponentIndex());
    auto move = [node, target](QList<TProtoNode *> &list) {
        const qsizetype to = list.indexOf(target);
        const qsizetype from = list.indexOf(node);
        if (to >= 0 && from >= 0) list.move(from, to);
    };
    move(master->m_children);
    move(master->m_visibleChildren);
    if (TDatabus *bus = node->GetNodeBus()) bus->MoveListedNode(node, target);
    if (announce) node->StructureChanged();
}

// After step i the first i + 1 places are final, so the node to move stands behind its target. C,
// A, B becomes A, C, B and then A, B, C. Labels that differ just in case keep their order, and the
// bus is told once at the end.
void TProtoNode::SortChildren()
{
    QList<TProtoNode *> sorted = m_children;
    std::stable_sort(sorted.begin(), sorted.end(), [](TProtoNode *a, TProtoNode *b) {
        return a->DisplayLabel().compare(b->DisplayLabel(), Qt::CaseInsensitive) < 0;
    });
    for (qsizetype i = 0; i < sorted.size(); ++i)
        if (m_children.at(i) != sorted.at(i)) MoveNodeBefore(sorted.at(i), m_children.at(i), false);
    StructureChanged();
}

void TProtoNode::InsertLevel(TProtoNode *node)
{
    if (!node || node == this || !node->HasMaster(this)) return;
    BeginStructureUpdate();
    {
        TOnFailure end([&] { EndStructureUpdate(); });
        // The node is lifted out first. If it lay below a sibling, placing that sibling under it
        // before this step would be refused as a cycle. With A and B here and N below B, the
        // result is N here with A and B below it.
        node->SetMasterNode(this);
        // A copy, because each move takes a child out of m_children.
        const QList<TProtoNode *> children = m_children;
        for (TProtoNode *child : children)
            if (child != node) child->SetMasterNode(node);
    }
    EndStructureUpdate();
}

void TProtoNode::BeginStructureUpdate()
{
    if (TDatabus *bus = GetNodeBus()) bus->BeginUpdate();
}

void TProtoNode::EndStructureUpdate()
{
    if (TDatabus *bus = GetNodeBus()) bus->EndUpdate();
}

// A top-level node has an empty path, so its label is put in by the node below it. With Lines
// below Orders below the top-level Sales, Orders gives Sales\Orders and Lines gives
// Sales\Orders\Lines.
QString TProtoNode::GetTreePath() const
{
    if (!m_masterNode || m_masterNode->IsRootFolder()) return QString();
    // Ends the recursion: a chain that runs into a cycle reaches a node on it, and that one
    // answers with its label alone.
    if (IsInMasterCycle()) return DisplayLabel();
    // The data tree's own separator comes with the bus's work style; until then the
    // backslash that an empty setting stands for.
    const QString separator = QStringLiteral("\\");
    const QString masterPath = m_masterNode->GetTreePath();
    return (masterPath.isEmpty() ? m_masterNode->DisplayLabel() : masterPath) + separator +
           DisplayLabel();
}

// Compares without regard to case and against the labels shown, so a sibling's plain name counts
// as well. With siblings "Orders" and "orders(1)", the text "Orders" becomes "Orders(2)".
QString TProtoNode::MakeUniqueLabel(const QString &text) const
{
    if (!m_masterNode) return text;
    auto taken = [this](const QString &label) {
        for (const TProtoNode *sibling : std::as_const(m_masterNode->m_children))
            if (sibling != this && sibling->DisplayLabel().compare(label, Qt::CaseInsensitive) == 0)
                return true;
        return false;
    };
    if (!taken(text)) return text;
    const QString base = StripNumberSuffix(text);
    for (int n = 1;; ++n) {
        const QString label = QStringLiteral("%1(%2)").arg(base).arg(n);
        if (!taken(label)) return label;
    }
}

// Setting each child's stored text again runs it through MakeUniqueLabel. Going from last to
// first, the later of two equal labels gets the number and the earlier one keeps its text.
void TProtoNode::RefreshChildLabels()
{
    const QList<TProtoNode *> children = m_children;
    for (qsizetype i = children.size() - 1; i >= 0; --i)
        children[i]->SetDisplayLabel(children[i]->m_displayLabel);
}

bool TProtoNode::SetTempVisible(bool value)
{
    const bool previous = m_visible;
    SetVisible(value);
    // Has to follow SetVisible, which sets the mark. The old value goes back to the caller, who
    // can restore it later.
    m_visibleStored = false;
    return previous;
}

// Reaches this node and its direct children; deeper nodes keep their own visibility.
void TProtoNode::HideTree()
{
    BeginStructureUpdate();
    const QList<TProtoNode *> children = m_children;
    for (qsizetype i = children.size() - 1; i >= 0; --i) children[i]->SetVisible(false);
    SetVisible(false);
    EndStructureUpdate();
}

void TProtoNode::ShowTree()
{
    BeginStructureUpdate();
    SetVisible(true);
    // A child without the View right stays hidden, since SetVisible turns the request down.
    for (TProtoNode *child : QList<TProtoNode *>(m_children)) child->SetVisible(true);
    EndStructureUpdate();
}

// Denying the View right makes the hiding last: a later SetVisible(true) is turned down while the
// right is missing.
void TProtoNode::Conceal()
{
    SetVisible(false);
    SetOpenOnDemand(true);
    m_permission->View()->Deny();
}

// Goes down the whole subtree, unlike HideTree, with the children before the node. Each level
// opens an update of its own inside the outer one.
void TProtoNode::ConcealTree()
{
    BeginStructureUpdate();
    const QList<TProtoNode *> children = m_children;
    for (qsizetype i = children.size() - 1; i >= 0; --i) children[i]->ConcealTree();
    Conceal();
    EndStructureUpdate();
}

void TProtoNode::ClearOpenOnDemand()
{
    m_openOnDemand = false;
    for (TProtoNode *child : std::as_const(m_children)) child->ClearOpenOnDemand();
}

// Pairs may nest, and just the outermost one closes and opens the node. On a closed node the count
// stays 0, so the matching EndReopen does not open it.
void TProtoNode::BeginReopen()
{
    if (m_reopenCount > 0) {
        ++m_reopenCount;
        return;
    }
    if (!IsOpen()) return;
    // Counted before the close, so a nested pair called during it merely counts up and down.
    m_reopenCount = 1;
    CloseForReopen();
}

void TProtoNode::EndReopen()
{
    if (m_reopenCount <= 0) return;
    if (--m_reopenCount == 0) OpenAfterReopen();
}

void TProtoNode::Refresh()
{
    {
        TOnFailure end([&] { EndReopen(); });
        BeginReopen();
    }
    // Stands outside the guard's scope, so that an exception raised here does not run EndReopen a
    // second time.
    EndReopen();
}

// A node that cannot refresh stops the call for its whole subtree. Otherwise it renews its open
// time and passes the call on to a copy of its child list.
void TProtoNode::Requery()
{
    if (!CanRefresh()) return;
    SetNodeState(nsTreeRefresh, true);
    {
        TOnFailure end([&] { SetNodeState(nsTreeRefresh, false); });
        m_lastOpenTime = Now();
        for (TProtoNode *child : QList<TProtoNode *>(m_children)) child->Requery();
    }
    SetNodeState(nsTreeRefresh, false);
}

// The state turns away a task that asks for the same requery while it is still running.
void TProtoNode::TaskRequery()
{
    if (HasNodeState(nsTaskRequery)) return;
    SetNodeState(nsTaskRequery, true);
    {
        TOnFailure end([&] { SetNodeState(nsTaskRequery, false); });
        Requery();
    }
    SetNodeState(nsTaskRequery, false);
}

Variant TProtoNode::TaskResult(TProTask *task)
{
    if (!task) return Variant();
    FireTask(task, this);
    return task->ResultValue();
}

// The default stands in both for a missing task and for one that ran but left a null or empty
// result.
Variant TProtoNode::TaskResultOr(TProTask *task, const Variant &defaultValue)
{
    if (!task) return defaultValue;
    const Variant result = TaskResult(task);
    return result.IsNull() || result.IsEmpty() ? defaultValue : result;
}

// ---- TFolder, TRootNode ------------------------------------------------------------------------

LV_PUBLISHED(TFolder, TProtoNode) {}

LV_PUBLISHED(TRootNode, TFolder)
{
    // Matches the constructor, which hides the root folder from the start.
    c.Redeclare("Visible").Default(false);
}

TRootNode::TRootNode(TComponent *owner) : TFolder(owner)
{
    TProtoNode::SetVisible(false);
}

// The argument is ignored, so neither a stream nor a caller can show the root folder.
void TRootNode::SetVisible(bool)
{
    TProtoNode::SetVisible(false);
}

void RegisterNodeClasses()
{
    RegisterNodeStyleClasses();
    RegisterRefreshRuleClasses();
    RegisterClasses({TFolder::StaticClassInfo(), TRootNode::StaticClassInfo()});
}
