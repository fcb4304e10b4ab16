// What the user is looking at in a bus: the selected node, the current master and detail of the
// main window's panes, the focused control and two remembered focus objects; and the connection
// cache policy that closes the tables the user left so that no more than the table limit stay
// open.

#include "lumivane/model/bus/databus.h"

#include "lumivane/foundation/environment.h"
#include "lumivane/foundation/proc_queue.h"
#include "lumivane/model/nodes/agile_node.h"
#include "lumivane/model/nodes/data_node.h"
#include "lumivane/model/fields/field_ext.h"
#include "lumivane/model/data/data_sets.h"
#include "lumivane/model/nodes/node_data.h"
#include "lumivane/model/nodes/node_tree.h"
#include "lumivane/model/settings/refresh_rules.h"
#include "lumivane/model/settings/rights.h"
#include "lumivane/model/settings/settings.h"
#include "lumivane/model/settings/work_style.h"
#include "platform/db/dataset.h"

#include <algorithm>
#include <functional>

namespace {

// The code identity of the bus's own deferred work: one per bus, so that a second request
// before the first ran moves it to the end instead of queueing it twice.
void RunBusCall() {}

bool isBeingDestroyed(const TComponent *component)
{
    return component && component->InState(csDestroying);
}

// Inserting counts as editing, since a new record is just as unsaved. Null, a plain folder and a
// node without a data set all give false.
bool isEditing(TProtoNode *node)
{
    TDataNode *data = node ? node->AsDataNode() : nullptr;
    TDataSet *ds = data ? data->DataSet() : nullptr;
    return ds && (ds->State() == dsEdit || ds->State() == dsInsert);
}

// Sets a state bit for the call when asked, and restores it afterwards.
class TKeepGuard {
public:
    // m_set is true only when this guard itself turns the bit on. A guard nested in another finds
    // the bit set, does nothing, and leaves the clearing to the outer one.
    TKeepGuard(TDatabus *bus, bool keep) : m_bus(bus), m_set(keep && !bus->HasState(bsKeepMarks))
    {
        if (m_set) m_bus->SetState(bsKeepMarks, true);
    }
    ~TKeepGuard()
    {
        if (m_set) m_bus->SetState(bsKeepMarks, false);
    }
    // A copy would clear the bit a second time, possibly while the first guard still needs it, so
    // copying is forbidden.
    TKeepGuard(const TKeepGuard &) = delete;
    TKeepGuard &operator=(const TKeepGuard &) = delete;

private:
    TDatabus *m_bus;
    bool m_set;
};

} // namespace

// Drops every selection and focus reference to the component. The pointers are simply set to null,
// without SelectNode or client notices, so nothing is posted, closed or called on the component
// itself.
void TDatabus::ClearSelectionRefs(TComponent *component)
{
    for (TProtoNode **ref : {&m_selectedNode, &m_prevSelected, &m_lastSelected,
                             &m_lastAgileSelected, &m_currentMaster, &m_currentDetail})
        if (*ref && static_cast<TComponent *>(*ref) == component) *ref = nullptr;
    for (TComponent *&focus : m_focusObjects)
        if (focus == component) focus = nullptr;
    for (TComponent *&object : m_vciObjects)
        if (object == component) object = nullptr;
    if (static_cast<TComponent *>(m_loadingNode) == component) m_loadingNode = nullptr;
    if (static_cast<TComponent *>(m_currentFieldExt) == component) m_currentFieldExt = nullptr;
    // The component need not be a node at all: the cast pointer is only compared with the list's
    // entries and never used. Removing it here keeps RunEnterRefreshes from requerying a node that
    // is gone.
    m_enterRefreshes.removeAll(static_cast<TProtoNode *>(component));
}

// ---- Refresh on entering a node ------------------------------------------------------------------

bool TDatabus::IsFormShowing() const
{
    // The form is reached as a QObject and its "visible" property is read by name, so no widget
    // header is needed. A bus without a form counts as not showing.
    auto *form = dynamic_cast<QObject *>(GetForm());
    return form && form->isWidgetType() && form->property("visible").toBool();
}

void TDatabus::ApplyEnterRefresh(TProtoNode *node)
{
    TDataNode *data = node->AsDataNode();
    const bool marked = data && data->RefreshPending();
    const bool onEnter = node->RefreshRule() && node->RefreshRule()->This().Contains(rtOnEnter);
    // The pending mark is used up by entering the node, whether or not the tests below let a
    // refresh through.
    if (data) data->SetRefreshPending(false);
    if ((!marked && !onEnter) || !IsFormShowing() || !node->CanRefresh()) return;
    if (!m_enterRefreshes.contains(node)) m_enterRefreshes.append(node);
    // The requery is queued instead of run here because this is called in the middle of SelectNode
    // and SetCurrentDetail, which still have work to do. Entering several nodes quickly adds each
    // to the list once and leaves one queued call.
    GetProcQueue()->PostCall(this, &RunBusCall, [this] { RunEnterRefreshes(); });
}

void TDatabus::RunEnterRefreshes()
{
    while (!m_enterRefreshes.isEmpty() && IsAlive()) {
        // The node is taken off the list before its requery, so a node that is entered meanwhile,
        // even the same one, can be added again and is handled by this same loop. IsAlive is asked
        // anew before each node.
        TProtoNode *node = m_enterRefreshes.takeFirst();
        if (node->CanRefresh()) node->Requery();
    }
    // Matters when the loop ended because the bus is no longer alive: the remaining nodes are
    // dropped.
    m_enterRefreshes.clear();
}

// ---- Selection -----------------------------------------------------------------------------------

void TDatabus::SelectNode(TProtoNode *node)
{
    if (node == m_selectedNode) return;
    if (!IsAlive()) {
        m_selectedNode = nullptr;
        return;
    }
    // Zero if the bit is already set, and then both SetState calls change nothing. A nested
    // SelectNode therefore does not end the selecting state of the outer one.
    const quint32 selecting = bsSelecting & ~State();
    SetState(selecting, true);
    try {
        m_searchText.clear();
        SetCurrentField(nullptr);
        if (m_selectedNode && !isBeingDestroyed(m_selectedNode)) {
            // The edit is finished while the old node is still selected, because PostSelectedNode
            // works on m_selectedNode. If posting throws, the handler below leaves nothing
            // selected and passes the exception on.
            PostSelectedNode();
            m_prevSelected = m_selectedNode;
        }
        m_selectedNode = isBeingDestroyed(node) ? nullptr : node;
        if (m_selectedNode) {
            // Agile nodes and ordinary nodes are remembered apart, so selecting one kind does not
            // lose the last one of the other. A node is remembered here even if it turns out below
            // to be closed.
            if (dynamic_cast<TAgileNode *>(m_selectedNode))
                m_lastAgileSelected = m_selectedNode;
            else
                m_lastSelected = m_selectedNode;
            // Only an open node stays selected. For a closed one the selection ends up null, so
            // callers must not assume that m_selectedNode is the node they passed.
            if (m_selectedNode->IsOpen())
                ApplyEnterRefresh(m_selectedNode);
            else
                m_selectedNode = nullptr;
        }
        NotifyClients(bcSelectionChanged);
        NotifyClients(bcHeadBar);
    } catch (...) {
        m_selectedNode = nullptr;
        SetState(selecting, false);
        throw;
    }
    SetState(selecting, false);
}

void TDatabus::SelectDataSet(TDataSet *dataSet)
{
    if (!IsAlive()) {
        SelectNode(nullptr);
        return;
    }
    // The table that is already current needs no search. A null data set, or one that belongs to
    // no node, ends at the last line and clears the selection.
    if (dataSet && dataSet == GetCurrentTable()) return;
    for (TProtoNode *node : m_nodes)
        if (TDataNode *data = node->AsDataNode(); data && dataSet && data->DataSet() == dataSet) {
            SelectNode(data);
            return;
        }
    // The node lists of the tree are no nodes of the bus's list, but they own their data sets.
    for (TAgileNode *agile : m_agileNodes)
        if (agile && dataSet && static_cast<TDataNode *>(agile)->DataSet() == dataSet) {
            SelectNode(agile);
            return;
        }
    SelectNode(nullptr);
}

void TDatabus::SelectCurrent(bool master)
{
    SelectNode(master ? m_currentMaster : m_currentDetail);
}

TDataSet *TDatabus::GetCurrentTable() const
{
    TDataNode *data = m_selectedNode ? m_selectedNode->AsDataNode() : nullptr;
    return data ? data->DataSet() : nullptr;
}

QString TDatabus::GetSelectedDatabaseName() const
{
    TDataSet *ds = GetCurrentTable();
    return ds ? GetDataSetDatabaseName(ds) : QString();
}

QString TDatabus::GetSelectedTreePath() const
{
    return m_selectedNode ? m_selectedNode->GetTreePath() : QStringLiteral("Unknown");
}

bool TDatabus::IsMasterSelected() const
{
    return m_selectedNode && m_selectedNode == m_currentMaster;
}

bool TDatabus::IsDetailSelected() const
{
    // Detail here means any selected node other than the current master; it is not compared with
    // m_currentDetail. With nothing selected both this and IsMasterSelected are false.
    return m_selectedNode && m_selectedNode != m_currentMaster;
}

// ---- Current master and detail -------------------------------------------------------------------

void TDatabus::SetCurrentDetail(TProtoNode *node)
{
    // A bus or node that is going away only clears the pointer: no table is closed, no refresh
    // queued and no task run.
    if (!IsAlive() || isBeingDestroyed(node)) {
        m_currentDetail = nullptr;
        return;
    }
    // The old target has to be read before m_currentDetail changes, because ApplyConnectionCache
    // compares it with the target after the change.
    TProtoNode *old = GetCurrentDetailTarget();
    if (node == m_currentDetail) return;
    m_currentDetail = node;
    ApplyConnectionCache(old);
    if (node) ApplyEnterRefresh(node);
    // With bsKeepMarks set, the rows selected in the node being left stay selected, and the scroll
    // task of the new node is not run either.
    if (old && !HasState(bsKeepMarks))
        if (TDataNode *data = old->AsDataNode()) data->UnselectAllRows();
    if (node && !HasState(bsKeepMarks))
        if (TDataNode *data = node->AsDataNode()) RunEventTask(data->DataTask(dteOnMasterScroll));
}

void TDatabus::SetCurrentMaster(TProtoNode *node)
{
    if (!IsAlive() || isBeingDestroyed(node)) {
        m_currentMaster = nullptr;
        return;
    }
    if (node == m_currentMaster) {
        // Setting the same master again is not a no-op: the current detail's master scroll task
        // runs, which serves a move to another record of that master. A changed master only stores
        // the pointer.
        if (m_currentDetail && !HasState(bsKeepMarks))
            if (TDataNode *data = m_currentDetail->AsDataNode())
                RunEventTask(data->DataTask(dteOnMasterScroll));
        return;
    }
    m_currentMaster = node;
}

void TDatabus::SetCurrentMasterKeepingSelections(TProtoNode *node, bool keep)
{
    // The guard lasts until the method returns, so the bit covers everything SetCurrentMaster
    // triggers and is restored even if that throws.
    TKeepGuard guard(this, keep);
    SetCurrentMaster(node);
}

void TDatabus::SetCurrentDetailKeepingSelections(TProtoNode *node, bool keep)
{
    TKeepGuard guard(this, keep);
    SetCurrentDetail(node);
}

// ---- Connection cache ----------------------------------------------------------------------------

void TDatabus::ApplyConnectionCache(TProtoNode *old)
{
    TConnectionCache *cache = m_connectionCache.get();
    if (!cache || !cache->Enabled() || !old) return;
    if (HasState(bsLoading | bsDesign | bsKeepMarks)) return;
    TProtoNode *now = GetCurrentDetailTarget();
    // Moving down from a master to one of its details closes nothing, because the detail depends
    // on the open master.
    if (!now || now->HasMaster(old)) return;
    TIntelligence intelligence = cache->Intelligence();
    if (intelligence == intLow) {
        ApplyTableLimit();
        return;
    }
    // High intelligence spares likely returns: between two nodes of level 1 only the table limit
    // applies, and between nodes with the same visible parent nothing is closed. Every other case
    // goes on to close the branch.
    if (intelligence == intHigh) {
        if (old->Level() == 1 && now->Level() == 1) {
            ApplyTableLimit();
            return;
        }
        if (old->SameVisibleParent(now)) return;
    }
    // The branch the user left: its highest node that the new node does not share is closed.
    QList<TProtoNode *> oldChain;
    QList<TProtoNode *> newChain;
    old->CollectMasterChain(oldChain);
    now->CollectMasterChain(newChain);
    TProtoNode *highest = nullptr;
    // The chain runs from the node up to its top master, so the last hit is the highest one. With
    // an old chain C, B, A and a new chain D, A, the loop ends on B and A stays open.
    for (TProtoNode *node : oldChain)
        if (!newChain.contains(node)) highest = node;
    if (highest) highest->Close();
}

void TDatabus::ApplyTableLimit()
{
    const int limit = m_connectionCache->TableLimit();
    // A limit of zero or less means no limit.
    if (limit <= 0 || !m_rootFolder || !IsAlive()) return;
    TProtoNode *current = GetCurrentDetailTarget();
    if (!current) return;
    const QList<TProtoNode *> children = current->Children();
    // The children of the current node are closed whatever the limit, even when few tables are
    // open. Only the two steps below depend on the count.
    for (qsizetype i = children.size() - 1; i >= 0; --i) children[i]->Close();
    TProtoNode *top = current->GetTopNode();
    if (!top) return;
    // Never the current node or one of its masters.
    const auto keeps = [current](TProtoNode *node) {
        return node == current || current->HasMaster(node);
    };
    if (limit < m_openCount) {
        QList<TProtoNode *> subtree;
        top->CollectSubtree(subtree);
        // Walks from the end of the subtree and leaves out index 0. The open count is read again
        // at each step, so closing stops as soon as it is within the limit: with a limit of 10 and
        // 12 open, two fewer are enough.
        for (qsizetype i = subtree.size() - 1; i >= 1 && limit < m_openCount; --i)
            if (!keeps(subtree[i])) subtree[i]->Close();
    }
    // Only if the current branch could not give enough are the other top nodes closed, last first.
    // The current top node is left out because it holds the current node.
    if (limit < m_openCount) {
        const QList<TProtoNode *> tops = m_rootFolder->Children();
        for (qsizetype i = tops.size() - 1; i >= 0 && limit < m_openCount; --i)
            if (tops[i] != top) tops[i]->Close();
    }
}

// ---- Focus ---------------------------------------------------------------------------------------

void TDatabus::SetActiveControl(QObject *control)
{
    if (m_activeControl.data() == control) return;
    m_activeControl = control;
    NotifyClients(bcActiveControl);
}

void TDatabus::SetFocusObjectA(TComponent *component)
{
    if (m_focusObjects[0] == component) return;
    // Both slots may hold the same component under one registration. It is withdrawn only when the
    // other slot does not still need it; SetFocusObjectB and the two setters for m_vciObjects
    // follow the same rule.
    if (m_focusObjects[0] && m_focusObjects[0] != m_focusObjects[1])
        m_focusObjects[0]->RemoveFreeNotification(this);
    m_focusObjects[0] = component;
    if (component) component->FreeNotification(this);
}

void TDatabus::SetLoadedObject(TComponent *component)
{
    TComponent *&slot = m_vciObjects[0];
    if (slot == component) return;
    if (slot && slot != m_vciObjects[1]) slot->RemoveFreeNotification(this);
    slot = component;
    if (component) component->FreeNotification(this);
}

void TDatabus::SetSelectedObject(TComponent *component)
{
    TComponent *&slot = m_vciObjects[1];
    if (slot == component) return;
    if (slot && slot != m_vciObjects[0]) slot->RemoveFreeNotification(this);
    slot = component;
    if (component) component->FreeNotification(this);
}

void TDatabus::SetFocusObjectB(TComponent *component)
{
    if (m_focusObjects[1] == component) return;
    if (m_focusObjects[1] && m_focusObjects[1] != m_focusObjects[0])
        m_focusObjects[1]->RemoveFreeNotification(this);
    m_focusObjects[1] = component;
    if (component) component->FreeNotification(this);
}

// ---- Edits and refreshes of the selected node ----------------------------------------------------

void TDatabus::PostSelectedNode()
{
    if (!isEditing(m_selectedNode)) return;
    TDataSet *ds = m_selectedNode->AsDataNode()->DataSet();
    // While shutting down the edit is thrown away, because posting could run checks or raise
    // errors at a time when the user can no longer answer them.
    if (IsShuttingDown())
        ds->Cancel();
    else
        ds->Post();
}

void TDatabus::FinishSelectedEdit()
{
    if (!isEditing(m_selectedNode)) return;
    // Clients are told while the data set is still in its edit state. PostSelectedNode tests the
    // state again, so it does no harm if a client has already ended the edit.
    NotifyClients(bcFinishEdit);
    PostSelectedNode();
}

void TDatabus::RefreshSelected()
{
    if (m_selectedNode && IsAlive()) m_selectedNode->Requery();
}

void TDatabus::EnableSelectedControls()
{
    TDataNode *data = m_selectedNode ? m_selectedNode->AsDataNode() : nullptr;
    if (!data) return;
    try {
        data->EnableControls();
    } catch (...) {
        // A node whose controls cannot come back is not left half selected.
        SelectNode(nullptr);
    }
}

bool TDatabus::IsTerminalNode(TProtoNode *node)
{
    // The exact class is compared, so a class derived from TAgileNode is not caught here. A node
    // without children is terminal; one with children is so only if its test task can run and
    // answers true, with false as the fallback.
    if (!node || node->ClassType() == TAgileNode::StaticClassInfo()) return false;
    if (!node->HasChildNodes()) return true;
    TProTask *test = node->TaskEvent(nteOnTerminalTest);
    if (!test || !test->CanExecute()) return false;
    return node->TaskResultOr(test, Variant(false)).AsBoolean();
}

bool TDatabus::IsCurrentExpandable()
{
    // The current detail goes before the selected node, which is used only when there is no
    // detail.
    TProtoNode *node = m_currentDetail ? m_currentDetail : m_selectedNode;
    return node && node->HasChildNodes() && node->IsOpen() && !IsTerminalNode(node);
}

void TDatabus::MoveTask(TProTask *task, int index)
{
    const int from = int(m_taskList.indexOf(task));
    if (from < 0) return;
    // An index out of range is pulled to the nearest end: in a list of five tasks 9 becomes 4 and
    // -3 becomes 0. A task that is not in the list is ignored above.
    m_taskList.move(from, std::clamp(index, 0, int(m_taskList.size()) - 1));
}

void TDatabus::ClearSelectedQuickFilter()
{
    auto *node = dynamic_cast<TDataNode *>(m_selectedNode);
    if (node && node->Data()) node->Data()->SetQuickFilter(QString());
}

bool TDatabus::HasPendingEdits() const
{
    // The selected node is tested on its own because it may be an agile node, which is not in
    // m_nodes.
    if (isEditing(m_selectedNode)) return true;
    for (TProtoNode *node : m_nodes)
        if (isEditing(node)) return true;
    return false;
}

// ---- Timer refresh of the selected node ----------------------------------------------------------

bool TDatabus::IsSelectedTimerRefreshed() const
{
    return IsAlive() && m_selectedNode && m_selectedNode->RefreshRule()->This().Contains(rtByTimer);
}

void TDatabus::SetSelectedTimerRefreshed(bool value)
{
    if (!m_selectedNode) return;
    TRefreshRule *rule = m_selectedNode->RefreshRule();
    // The triggers are copied, changed and handed back as a whole, so the other triggers of the
    // rule stay as they were and the change goes through the rule's setter.
    TRefreshTriggers triggers = rule->This();
    if (value)
        triggers.Include(rtByTimer);
    else
        triggers.Exclude(rtByTimer);
    rule->SetThis(triggers);
}

void TDatabus::TimerRefreshSelected()
{
    if (!IsSelectedTimerRefreshed()) return;
    bool proceed = true;
    // A handler can veto this one refresh by setting proceed to false. Without a handler the
    // refresh goes ahead.
    if (RefreshQuery) RefreshQuery(this, proceed);
    if (proceed) RefreshSelected();
}

// ---- Main panel presets --------------------------------------------------------------------------

bool TDatabus::IsFormOnlyLayout() const
{
    const TMainPanelSetup *panel = m_style->MainPanel();
    // The page sets must match exactly: one more page on either side and the layout no longer
    // counts as form only. The tool bar and the master and detail bars are not looked at.
    return panel->MasterPages() == TMasterPages{mpgDataTree} &&
           panel->DetailPages() == TDetailPages{dpgDetailForm} && panel->Panels() == spSecond &&
           !m_style->FolderGuide()->Visible();
}

void TDatabus::SetFormLayoutNoReshape()
{
    // Besides denying reshaping, this sets all four values that IsFormOnlyLayout tests, so the two
    // must be changed together. The bars hidden below go beyond that test.
    m_permission->Reshape()->Deny();
    TMainPanelSetup *panel = m_style->MainPanel();
    panel->SetMasterPages({mpgDataTree});
    panel->SetDetailPages({dpgDetailForm});
    panel->SetPanels(spSecond);
    m_style->ToolBar()->SetVisible(false);
    m_style->FolderGuide()->SetVisible(false);
    m_style->MasterBar()->SetVisible(false);
    m_style->DetailBar()->SetVisible(false);
}
