#pragma once
// The node tree of a bus. Every node is a component owned by its bus; the tree is expressed by
// each node's MasterNode reference, not by ownership. TProtoNode is the base of all nodes,
// TFolder a node without data that groups others, TRootNode the one folder at the top of a bus.
// Data nodes derive from TProtoNode and override its virtual interface.

#include "lumivane/tasks/pro_task.h"
#include "lumivane/model/settings/rights.h"
#include "lumivane/model/settings/unique.h"
#include "platform/rtl/datetime.h"

#include <QList>
#include <QString>
#include <functional>
#include <memory>

class TDatabus;
class TDataNode;
class TNodeStyle;
class TRefreshRule;

/// The node state flags.
enum : quint32 {
    nsOpening = 0x1,
    nsPosting = 0x2,
    nsApplying = 0x4,
    nsQuickSearch = 0x8,
    nsClosing = 0x10,
    nsEditing = 0x20,
    nsAfterPost = 0x40,
    nsEndingEdit = 0x80,
    nsDataRefresh = 0x100,
    nsTreeRefresh = 0x200,
    nsCopyingRecords = 0x400,
    nsTaskRequery = 0x800,
    nsDuplicating = 0x1000,
    nsSorting = 0x2000,
    nsFiltering = 0x4000,
    nsSelectionNotify = 0x8000
};

/// The seventeen task events of a node, in their published order.
enum TNodeTaskEvent {
    nteOnDoIt,
    nteOnApply,
    nteOnShare,
    nteOnExpire,
    nteOnExpand,
    nteOnExplore,
    nteAfterSend,
    nteAfterOpen,
    nteAfterClose,
    nteBeforeOpen,
    nteOnDblClick,
    nteOnDataCard,
    nteBeforeClose,
    nteOnExpireTest,
    nteOnExpandTest,
    nteOnHeadBarText,
    nteOnTerminalTest,
    nteCount
};

class TProtoNode;
using TNodeProc = std::function<void(TProtoNode *node)>;

/// The common base of all nodes.
class TProtoNode : public TProtected, public IExpiryHost {
    LV_CLASS(TProtoNode)

public:
    /// owner is the bus; the node is listed in the bus's node list.
    explicit TProtoNode(TComponent *owner);
    /// Unless it goes with its bus: closes the node and frees every child node (so the whole
    /// subtree goes); then leaves its master's lists and the bus's node list.
    ~TProtoNode() override;

    /// The bus that owns the node, or null.
    TDatabus *GetNodeBus() const;

    // ---- State flags
    quint32 NodeState() const { return m_nodeState; }
    bool HasNodeState(quint32 bits) const { return (m_nodeState & bits) != 0; }
    void SetNodeState(quint32 bits, bool on)
    {
        if (on)
            m_nodeState |= bits;
        else
            m_nodeState &= ~bits;
    }

    // ---- Published properties
    /// Depth of the node: the root folder is 0, its children 1. A node cut off from the root
    /// counts the masters it has.
    int Level() const;
    TNodePermission *Permission() const { return m_permission.get(); }
    void SetPermission(TNodePermission *value) { m_permission->Assign(value); }
    QString ShortLabel() const { return m_shortLabel; }
    /// While streaming stores; otherwise stores when changed and tells the bus.
    void SetShortLabel(const QString &value);
    /// The stored label, else the component Name.
    QString DisplayLabel() const;
    /// While streaming stores the text as it is. Otherwise a blank text clears the stored
    /// label and any other text is stored; a changed visible label is told to the bus.
    void SetDisplayLabel(const QString &value);
    /// The label as stored (empty when the Name is shown).
    const QString &StoredLabel() const { return m_displayLabel; }
    TProtoNode *MasterNode() const { return m_masterNode; }
    /// Ignored for the node itself and the current master. Moves the node from the old
    /// master's lists into the new one's; null stands for the bus's root folder (except for the
    /// root folder itself). Outside loading the label is made unique among the new siblings and
    /// the structure change is announced. Outside streaming a node below this one is refused
    /// (EInvalidOperation): a node is never its own ancestor.
    void SetMasterNode(TProtoNode *value);
    bool Visible() const { return m_visible; }
    /// The value is also limited by the View right of the node's permission.
    virtual void SetVisible(bool value);
    bool VisibleStored() const { return m_visibleStored; }
    void SetVisibleStored(bool value) { m_visibleStored = value; }
    bool OpenOnDemand() const { return m_openOnDemand; }
    void SetOpenOnDemand(bool value);
    qint32 HelpContext() const { return m_helpContext; }
    void SetHelpContext(qint32 value) { m_helpContext = value; }
    /// The look of the node (glyphs, grids, dialogs, task links); an agile node answers the
    /// look of the node whose children it lists.
    virtual TNodeStyle *Style() const { return m_style.get(); }
    /// Removes task from the style's task bar and tool menu.
    void RemoveTaskLinks(TComponent *task);
    /// The node's own style object, whoever's look it answers with.
    TNodeStyle *OwnStyle() const { return m_style.get(); }
    void SetStyle(TNodeStyle *value);
    /// When the node refreshes and which nodes it refreshes with it.
    TRefreshRule *RefreshRule() const { return m_refreshRule.get(); }
    void SetRefreshRule(TRefreshRule *value);

    TProTask *TaskEvent(TNodeTaskEvent event) const { return m_tasks[event]; }
    void SetTaskEvent(TNodeTaskEvent event, TProTask *task);
    /// Accessors of one task event, as the published properties use them.
    template <int E>
    TProTask *TaskEventGetter() const
    {
        return m_tasks[E];
    }
    template <int E>
    void TaskEventSetter(TProTask *task)
    {
        SetTaskEvent(TNodeTaskEvent(E), task);
    }
    /// Runs the node's browser (OnExpand) with the node; a hidden browser titled with the
    /// display label is made for it first when it has none.
    void RunExpand();
    /// Frees the node's browser when it may be removed, and deletes the copy it showed when
    /// that copy is a file the program made (in the user's temporary or internet cache folder).
    void DropExpandBrowser();

    // ---- Tree structure
    /// The nodes whose MasterNode is this node, in the order they were linked.
    const QList<TProtoNode *> &Children() const { return m_children; }
    /// The children whose Visible is true.
    const QList<TProtoNode *> &VisibleChildList() const { return m_visibleChildren; }
    bool HasChildNodes() const { return !m_children.isEmpty(); }
    /// The visible descendants in place: each visible child, and for an invisible child its
    /// own visible descendants, recursively.
    QList<TProtoNode *> GetVisibleChildren() const;
    bool IsRootFolder() const;
    /// node is this node's master or any master above it.
    bool HasMaster(const TProtoNode *node) const;
    /// This node is above node.
    bool IsMasterOf(const TProtoNode *node) const { return node && node->HasMaster(this); }
    /// The node below the root folder on the way up to it.
    TProtoNode *GetTopNode();
    /// Level() is 1: the node hangs from the root folder or from no node at all.
    bool IsTopLevel() const;
    /// Adds the node (unless it is the root folder) and then, depth first, every node below it
    /// that is not listed yet.
    void CollectSubtree(QList<TProtoNode *> &list);
    /// Adds the node and its masters upward, stopping before the root folder (visible ones
    /// only for the second).
    void CollectMasterChain(QList<TProtoNode *> &list);
    void CollectVisibleMasterChain(QList<TProtoNode *> &list);
    /// The nearest visible master, else the root folder.
    TProtoNode *GetVisibleParent() const;
    bool SameVisibleParent(const TProtoNode *node) const;
    int DirectVisibleCount() const { return int(m_visibleChildren.size()); }
    int VisibleChildCount() const { return int(GetVisibleChildren().size()); }
    void ForEachVisibleChild(const TNodeProc &proc) const;
    /// Moves node to target's place (component index, its master's lists, the bus's node
    /// list) when both have the same master; with announce the structure change is told.
    static void MoveNodeBefore(TProtoNode *node, TProtoNode *target, bool announce);
    /// Orders the children by display label (any case).
    void SortChildren();
    /// node (below this one) becomes a direct child, and every other child goes under it.
    void InsertLevel(TProtoNode *node);
    void BeginStructureUpdate();
    void EndStructureUpdate();
    /// The master's tree path and the display label, joined by the data tree's separator;
    /// empty for a node right below the root folder.
    virtual QString GetTreePath() const;

    // ---- Labels
    /// The text, or, when a sibling shows the same label (any case), its base without a
    /// numeric tail followed by "(1)", "(2)" ... until the label is free.
    QString MakeUniqueLabel(const QString &text) const;
    /// Re-applies the display label of every child, last child first.
    void RefreshChildLabels();

    // ---- Visibility
    /// Sets Visible without it being stored; returns the previous visibility.
    bool SetTempVisible(bool value);
    void HideTree();
    void ShowTree();
    /// Hides the node, sets OpenOnDemand and clears the View account of its permission.
    void Conceal();
    void ConcealTree();
    void ClearOpenOnDemand();
    /// Calls proc for node and then, depth first in children order, for every node below it;
    /// stops when the program is shutting down.
    static void WalkNodeTree(TProtoNode *node, const TNodeProc &proc);

    // ---- Data state (folder behaviour; data nodes override)
    virtual bool IsOpen() const { return m_open; }
    /// Nothing when open or opening; runs BeforeOpen, stamps the open time, runs AfterOpen; the
    /// node is open afterwards even when a task raised.
    virtual void Open();
    /// Nothing while closing; runs BeforeClose, closes every child (last first), runs
    /// AfterClose; the node is closed afterwards even when a step raised.
    virtual void Close();
    virtual bool GetReadOnly() const { return true; }
    virtual void SetReadOnly(bool) {}
    /// The node as a data node, or null.
    virtual TDataNode *AsDataNode() { return nullptr; }
    TDateTime LastOpenTime() const { return m_lastOpenTime; }
    /// A nesting count: the outermost begin on an open node closes it for the reopen, the
    /// outermost end reopens it.
    void BeginReopen();
    void EndReopen();
    bool IsReopenPending() const { return m_reopenCount > 0; }
    virtual void Refresh();
    /// The node is not being destroyed.
    virtual bool IsReady() const { return !InState(csDestroying); }
    bool IsRefreshing() const { return HasNodeState(nsDataRefresh | nsTreeRefresh); }
    virtual bool CanRefresh() const { return IsReady() && IsOpen() && !IsRefreshing(); }
    /// Stamps the refresh time and requeries every child.
    virtual void Requery();
    /// A refresh asked for by a task; a nested one is ignored.
    void TaskRequery();
    /// Copies the records of the nodes below into the same-named data nodes of bus: progress
    /// runs first, then each child without a master link, or linked to a node above this one,
    /// copies its records. Nothing while this node is already copying; the walk stops when the
    /// program is shutting down or WaitDialogCancelled is set.
    virtual void CopyRecordsTo(TDatabus *bus, const std::function<void()> &progress);

    /// Runs the task with the node as sender and answers its result (unassigned without a task).
    Variant TaskResult(TProTask *task);
    /// The task's result when it is not null, else the default.
    Variant TaskResultOr(TProTask *task, const Variant &defaultValue);

    // ---- Copies and merges between buses (bus_merge.cpp)
    /// Takes the settings of its counterpart: style, labels, OpenOnDemand; from another bus
    /// also Visible; the refresh rule from the same bus or a newer release.
    virtual void AssignSettings(TProtoNode *source);
    /// The comparison of other's bus version with this node's bus version (four parts).
    int CompareBusVersion(const TProtoNode *other) const;
    /// Each child the other bus has (same identity) is descended into; every other child is
    /// copied with its subtree under the node of its master's identity, else at the top.
    void MergeChildrenInto(TDatabus *bus);
    /// Deletes the refresh links whose node is gone.
    void DropEmptyRefreshLinks();

    // ---- Copies within the bus and shortcuts (node_duplicates.cpp)
    /// Copies every child but node, each with its subtree, under node (one structure update).
    void CopyChildrenTo(TProtoNode *node);
    /// A copy of the node with its subtree, with a new identity and a free label, under the
    /// node's own master (Duplicate) or under the node itself (DuplicateAsChild).
    TProtoNode *Duplicate();
    TProtoNode *DuplicateAsChild();
    /// Duplicate, labelled label (else the node's display label, made free among the copy's
    /// siblings); with mergeFilter the copy adds its user filter to its stored filter. The
    /// node then sends code 54 with the copy.
    TProtoNode *DuplicateAs(const QString &label, bool mergeFilter);
    /// Adds the user filter to the stored filter (a folder has none).
    virtual void MergeUserFilter() {}
    /// A shortcut to this node needs a bus of its own: the node is below the top level, or
    /// the root folder shows more than one child, or it is a data node selected in its bus.
    bool NeedsOwnBus();
    /// A free "Bus_.zqm" name in the bus folder gets the node as a bus of its own (when it
    /// needs one, titled title), else the whole bus (a bus file is copied as it is). Answers
    /// the file.
    QString SaveForShortcut(const QString &title);
    /// A desktop (or start menu) shortcut that starts the program on the file of
    /// SaveForShortcut, named title (the export title when empty) with every "\" a blank.
    /// A failure is kept as the bus's last error and shown as message 50043; the operation
    /// then ends with the silent abort.
    void CreateShortcut(const QString &title, bool onDesktop);

    /// Forgets master, children and tasks without telling anybody: the bus does this for every
    /// node before it frees them all at once.
    void DropLinks();

    /// Sends a notification through the bus with subject, or the node itself when null.
    void NotifyBus(int code, TObject *subject = nullptr);

    // ---- Rights and references
    /// Not latched, and the Remove right granted, no bus, or the bus in design mode.
    bool CanRemove() override;
    /// Unless the bus was built from a list of files or the node may be removed: message 50199
    /// with the display label, then the silent abort.
    void CheckRemove();
    /// Adds the tasks of the node's task events and style, and every task of the bus that
    /// works with the node, each once.
    virtual void GetTasks(QList<TProTask *> &list);
    /// Adds the node and its subtree (data nodes also the nodes their look-ups read).
    virtual void GetReferencedNodes(QList<TProtoNode *> &list);
    /// Adds the data nodes below, depth first (a data node lists itself first).
    virtual void GetDataNodes(QList<TDataNode *> &list);

    // IExpiryHost
    IProTask *ExpireTestTask() const override { return m_tasks[nteOnExpireTest]; }
    void RunTaskFor(IProTask *task) override;

    void Loaded() override;
    void Notification(TComponent *component, TOperation operation) override;

protected:
    /// Closes the node before a reopen (folder: Close).
    virtual void CloseForReopen() { Close(); }
    /// Opens the node after a reopen (folder: nothing).
    virtual void OpenAfterReopen() {}
    /// Frees every child node.
    void FreeChildren();
    void StructureChanged();

private:
    void Unlink();
    void LinkTo(TProtoNode *master);
    bool IsDisplayLabelStored() const;
    bool IsMasterNodeStored() const;
    bool IsVisibleStored() const { return m_visibleStored; }
    /// The master chain leads back to the node.
    bool IsInMasterCycle() const;

public:
    /// How deep a bus may nest its nodes (the root folder is level 0).
    static constexpr int kMaxNodeDepth = 10000;
    /// Checks the master chains of all `nodes` once, after a load has linked them: marks the
    /// nodes that lie on a cycle (each node's Loaded then breaks its cycle without walking the
    /// chain again) and raises EInvalidOperation when a chain is deeper than kMaxNodeDepth. A
    /// node without a master other than `root` counts as below `root`, where loading puts it.
    static void CheckMasterChains(const QList<TProtoNode *> &nodes,
                                  const TProtoNode *root = nullptr);

private:
    // Set by CheckMasterChains for the nodes of a load; Loaded takes it.
    enum class TChainMark : quint8 { Unchecked, Clear, OnCycle };
    TChainMark m_chainMark = TChainMark::Unchecked;

    quint32 m_nodeState = 0;
    QList<TProtoNode *> m_children;
    QList<TProtoNode *> m_visibleChildren;
    QString m_shortLabel;
    QString m_displayLabel;
    qint32 m_helpContext = 0;
    bool m_open = false;
    bool m_visible = true;
    bool m_openOnDemand = true;
    bool m_visibleStored = true;
    TProtoNode *m_masterNode = nullptr;
    std::unique_ptr<TNodePermission> m_permission;
    std::unique_ptr<TNodeStyle> m_style;
    std::unique_ptr<TRefreshRule> m_refreshRule;
    TDateTime m_lastOpenTime = 0;
    int m_reopenCount = 0;
    TProTask *m_tasks[nteCount] = {};
};

/// A node without data that groups other nodes.
class TFolder : public TProtoNode {
    LV_CLASS(TFolder)
public:
    explicit TFolder(TComponent *owner) : TProtoNode(owner) {}
};

/// The folder at the top of every bus (published by the bus as RootFolder); never visible.
class TRootNode : public TFolder {
    LV_CLASS(TRootNode)
public:
    explicit TRootNode(TComponent *owner);
    /// Always stores false.
    void SetVisible(bool value) override;
};

/// Registers the node classes of this library for streaming.
void RegisterNodeClasses();
