/*
 * Keeps the views' state of each node they touch and the last selected node of each bus, and lends
 * both to the model and the tasks through hooks. The free functions reach one shared registry,
 * which makes a node's state on first request and drops entries when free notifications report
 * that their node or bus is going. Row marks and grid setups stay with the node, and
 * TNodeViewState passes those calls on. The current-field hook is set when the registry is first
 * built, but the task hooks need a call to InstallTaskViewHooks.
 */
#include "lumivane/views/view_state.h"

#include "lumivane/model/bus/bus_client.h"
#include "lumivane/model/nodes/data_node.h"
#include "lumivane/model/bus/databus.h"
#include "lumivane/model/settings/node_style.h"
#include "lumivane/tasks/pro_task.h"
#include "platform/db/fields.h"
#include "platform/gui/forms.h"

#include <algorithm>

namespace {

// Watches the nodes and buses the registry knows, and forgets them when they are freed.
class TViewStateRegistry : public TComponent {
public:
    TViewStateRegistry() : TComponent(nullptr) { InstallNodeHooks(); }
    // The hook goes first because its lambda holds this registry. The remaining keys then drop
    // their links, or a node or bus freed later would notify a destroyed object.
    ~TViewStateRegistry() override
    {
        NodeCurrentFieldHook = nullptr;
        for (auto &entry : m_states) entry.first->RemoveFreeNotification(this);
        for (auto &entry : m_selected) entry.first->RemoveFreeNotification(this);
    }

    TNodeViewState *StateOf(TDataNode *node)
    {
        auto it = m_states.find(node);
        if (it != m_states.end()) return it->second.get();
        node->FreeNotification(this);
        // The state sits on the heap, so the pointer handed out stays good while the map grows; it
        // ends when the node's removal erases the entry.
        return m_states.emplace(node, std::make_unique<TNodeViewState>(node)).first->second.get();
    }

    /// The state of a node the views have touched, else null.
    TNodeViewState *Find(TDataNode *node) const
    {
        auto it = m_states.find(node);
        return it == m_states.end() ? nullptr : it->second.get();
    }

    TDataNode *Selected(TDatabus *bus) const
    {
        auto it = m_selected.find(bus);
        return it == m_selected.end() ? nullptr : it->second;
    }

    void SetSelected(TDatabus *bus, TDataNode *node)
    {
        if (!bus) return;
        if (!m_selected.count(bus)) bus->FreeNotification(this);
        m_selected[bus] = node;
        if (node) node->FreeNotification(this);
    }

    void Notification(TComponent *component, TOperation operation) override
    {
        TComponent::Notification(component, operation);
        if (operation != opRemove) return;
        // The component can be a node or a bus; the casts serve as map keys, and an absent key
        // erases nothing.
        m_states.erase(static_cast<TDataNode *>(component));
        m_selected.erase(static_cast<TDatabus *>(component));
        // A bus that outlives its selected node keeps its entry with null, which Selected reports
        // just as it does for an unknown bus.
        for (auto &entry : m_selected)
            if (entry.second == component) entry.second = nullptr;
    }

private:
    // The model asks the views for the current field of a node.
    void InstallNodeHooks()
    {
        NodeCurrentFieldHook = [this](TDataNode *node) -> TFieldExt * {
            // Find, unlike StateOf, adds no entry, so a question from the model about a node the
            // views have not touched gets null and leaves no trace.
            TNodeViewState *state = Find(node);
            TField *field = state ? state->CurrentField() : nullptr;
            return field ? node->FindFieldExt(field) : nullptr;
        };
    }

    std::map<TDataNode *, std::unique_ptr<TNodeViewState>> m_states;
    std::map<TDatabus *, TDataNode *> m_selected;
};

TViewStateRegistry &Registry()
{
    static TViewStateRegistry registry;
    return registry;
}

} // namespace

// --- TNodeViewState ------------------------------------------------------------------------------

TNodeViewState::TNodeViewState(TDataNode *node) : m_node(node) {}

TNodeViewState::~TNodeViewState() = default;

TGridSetup *TNodeViewState::GridSetup(const QString &gridName)
{
    // The node's style keeps the setups, so that the bus file carries them.
    return m_node->Style()->Grids()->GridForName(gridName);
}

TRowSelector &TNodeViewState::Selector() const
{
    return *m_node->RowSelector();
}

bool TNodeViewState::HasMarkedRows() const
{
    return m_node->HasMarkedRows();
}

bool TNodeViewState::AllSelected() const
{
    return m_node->AllSelected();
}

bool TNodeViewState::CanSelectAll() const
{
    return m_node->CanSelectAll();
}

bool TNodeViewState::HasSelectedRows() const
{
    return m_node->HasSelectedRows();
}

bool TNodeViewState::SingleSelected() const
{
    return m_node->SingleSelected();
}

bool TNodeViewState::MultiSelected() const
{
    return m_node->MultiSelected();
}

void TNodeViewState::SelectAllRows()
{
    m_node->SelectAllRows();
}

void TNodeViewState::UnselectAllRows()
{
    m_node->UnselectAllRows();
}

void TNodeViewState::MarksChanged()
{
    m_node->AnnounceSelection();
}

TField *TNodeViewState::CurrentField() const
{
    TDataSet *ds = m_node->DataSet();
    if (!ds || !ds->Active()) return nullptr;
    TField *first = nullptr;
    for (TField *f : ds->Fields()) {
        // The remembered pointer is only compared, never followed, so one to a field since removed
        // is simply not found. A match wins even when hidden: with A visible and C hidden but
        // current, C is returned; once C is gone from the data set, A is.
        if (f == m_currentField) return f;
        if (!first && f->Visible()) first = f;
    }
    return first;
}

TNodeViewState *ViewStateOf(TDataNode *node)
{
    return node ? Registry().StateOf(node) : nullptr;
}

TDataNode *ViewSelectedNode(TDatabus *bus)
{
    return bus ? Registry().Selected(bus) : nullptr;
}

void SetViewSelectedNode(TDatabus *bus, TDataNode *node)
{
    Registry().SetSelected(bus, node);
}

TDataNode *GetOwningDataNode(TDataSet *dataSet)
{
    if (!dataSet || dataSet->InState(csDestroying)) return nullptr;
    // The nearest data node up the owner chain decides: when it is being destroyed the answer is
    // null, and owners above it are not tried.
    for (TComponent *c = dataSet->Owner(); c; c = c->Owner())
        if (auto *node = dynamic_cast<TDataNode *>(c))
            return node->InState(csDestroying) ? nullptr : node;
    return nullptr;
}

void InstallTaskViewHooks()
{
    TTaskViewHooks &hooks = TaskViewHooks();
    hooks.MarkedRows = [](TDataNode *node) { return node->RowMarks().Bookmarks; };
    hooks.AllSelected = [](TDataNode *node) { return node->AllSelected(); };
    hooks.ClearMarks = [](TDataNode *node) { node->UnselectAllRows(); };
    hooks.SelectedNode = [](TDatabus *bus) { return ViewSelectedNode(bus); };
    hooks.CloseFloatingForm = [](TComponent *component) {
        auto *form = dynamic_cast<TForm *>(component);
        // A component that is no form, or a form that is not floating, is left open and gives
        // false; otherwise the result is the form's own answer to close.
        if (!form || !form->Floating()) return false;
        return form->close();
    };
    hooks.SelectRows = [](TDataNode *node, bool allRows, bool select) {
        if (!allRows)
            node->MarkCurrent(select);
        else if (select)
            node->SelectAllRows();
        else
            node->UnselectAllRows();
    };
}
