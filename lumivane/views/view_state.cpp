#include "lumivane/views/view_state.h"

#include "lumivane/model/bus_client.h"
#include "lumivane/model/data_node.h"
#include "lumivane/model/databus.h"
#include "lumivane/model/node_style.h"
#include "lumivane/model/pro_task.h"
#include "platform/db/fields.h"

#include <algorithm>

namespace {

// Watches the nodes and buses the registry knows, and forgets them when they are freed.
class TViewStateRegistry : public TComponent {
public:
    TViewStateRegistry() : TComponent(nullptr) { InstallNodeHooks(); }
    ~TViewStateRegistry() override
    {
        NodeRowMarksHook = nullptr;
        NodeUnselectHook = nullptr;
        NodeCurrentFieldHook = nullptr;
        NodeSelectorHook = nullptr;
        for (auto &entry : m_states) entry.first->RemoveFreeNotification(this);
        for (auto &entry : m_selected) entry.first->RemoveFreeNotification(this);
    }

    TNodeViewState *StateOf(TDataNode *node)
    {
        auto it = m_states.find(node);
        if (it != m_states.end()) return it->second.get();
        node->FreeNotification(this);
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
        m_states.erase(static_cast<TDataNode *>(component));
        m_selected.erase(static_cast<TDatabus *>(component));
        for (auto &entry : m_selected)
            if (entry.second == component) entry.second = nullptr;
    }

private:
    // The model asks the views for the row marks and the current field of a node.
    void InstallNodeHooks()
    {
        NodeRowMarksHook = [this](TDataNode *node) {
            TNodeRowMarks marks;
            TNodeViewState *state = Find(node);
            if (!state) return marks;
            marks.AllSelected = state->AllSelected();
            TMySelector &selector = state->Selector();
            if (!selector.Inverted()) {
                marks.Bookmarks = selector.Marks();
                return marks;
            }
            // An inverted selector marks every row it does not hold.
            TDataSet *ds = node->DataSet();
            if (!ds || !ds->Active()) return marks;
            const QByteArray current = ds->IsEmpty() ? QByteArray() : ds->GetBookmark();
            ds->DisableControls();
            for (ds->First(); !ds->Eof(); ds->Next())
                if (selector.IsSelected(ds->GetBookmark())) marks.Bookmarks << ds->GetBookmark();
            if (!current.isEmpty()) ds->GotoBookmark(current);
            ds->EnableControls();
            return marks;
        };
        NodeUnselectHook = [this](TDataNode *node, bool marksToo) {
            if (TNodeViewState *state = Find(node)) {
                if (marksToo)
                    state->UnselectAllRows();
                else
                    state->LeaveSelectAll();
            }
        };
        NodeSelectorHook = [this](TDataNode *node) -> TMySelector * {
            TNodeViewState *state = Find(node);
            return state ? &state->Selector() : nullptr;
        };
        NodeCurrentFieldHook = [this](TDataNode *node) -> TFieldExt * {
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

// --- TMySelector ---------------------------------------------------------------------------------

TDataSet *TMySelector::DataSet() const
{
    return m_owner->Node() ? m_owner->Node()->DataSet() : nullptr;
}

QByteArray TMySelector::CurrentKey() const
{
    TDataSet *ds = DataSet();
    return ds && ds->Active() ? ds->GetBookmark() : QByteArray();
}

bool TMySelector::IsSelected(const QByteArray &bookmark) const
{
    const bool in = std::binary_search(m_marks.begin(), m_marks.end(), bookmark);
    return m_inverted ? !in : in;
}

bool TMySelector::IsCurrentMarked() const
{
    const QByteArray key = CurrentKey();
    return !key.isEmpty() && std::binary_search(m_marks.begin(), m_marks.end(), key);
}

void TMySelector::Toggle(const QByteArray &bookmark)
{
    if (bookmark.isEmpty()) return;
    auto it = std::lower_bound(m_marks.begin(), m_marks.end(), bookmark);
    if (it != m_marks.end() && *it == bookmark)
        m_marks.erase(it);
    else
        m_marks.insert(it, bookmark);
    m_owner->MarksChanged();
}

void TMySelector::ToggleCurrent()
{
    Toggle(CurrentKey());
}

void TMySelector::MarkCurrentIfNone(bool flag)
{
    if (flag && m_marks.isEmpty()) ToggleCurrent();
}

void TMySelector::ResetAndToggle()
{
    m_anchor.clear();
    m_inverted = false;
    ToggleCurrent();
}

void TMySelector::ExtendBegin(int direction)
{
    m_skipEnd = false;
    const QByteArray key = CurrentKey();
    if (key.isEmpty()) return;
    if (m_anchor.isEmpty()) {
        m_anchor = key;
        if (!IsCurrentMarked()) ToggleCurrent();
        return;
    }
    TDataSet *ds = DataSet();
    const int c = ds->CompareBookmarks(key, m_anchor);
    // Moving back towards the anchor unmarks the row being left.
    if (c == -direction) {
        if (IsCurrentMarked()) ToggleCurrent();
        m_skipEnd = true;
    }
}

void TMySelector::ExtendEnd()
{
    if (m_skipEnd) {
        m_skipEnd = false;
        return;
    }
    ToggleCurrent();
}

bool TMySelector::Clear()
{
    const bool any = !m_marks.isEmpty() || m_inverted;
    m_marks.clear();
    m_anchor.clear();
    m_inverted = false;
    m_skipEnd = false;
    return any;
}

// --- TNodeViewState ------------------------------------------------------------------------------

TNodeViewState::TNodeViewState(TDataNode *node) : m_node(node) {}

TNodeViewState::~TNodeViewState() = default;

TGridSetup *TNodeViewState::GridSetup(const QString &gridName)
{
    // The node's style keeps the setups, so that the bus file carries them.
    return m_node->Style()->Grids()->GridForName(gridName);
}

bool TNodeViewState::HasMarkedRows() const
{
    return m_node->IsOpen() && m_selector.MarkCount() > 0;
}

bool TNodeViewState::CanSelectAll() const
{
    return m_node->IsBrowsing() && !m_node->IsEmpty() && !m_allSelected;
}

bool TNodeViewState::HasSelectedRows() const
{
    return m_node->IsOpen() && (m_selector.MarkCount() > 0 || m_allSelected);
}

bool TNodeViewState::SingleSelected() const
{
    return m_node->IsOpen() && !m_allSelected && m_selector.MarkCount() == 1;
}

bool TNodeViewState::MultiSelected() const
{
    if (!m_node->IsOpen()) return false;
    if (m_allSelected) {
        TDataSet *ds = m_node->DataSet();
        // Two rows are enough to tell: no need to count them all.
        if (!ds || ds->IsEmpty()) return false;
        if (ds->RecordCountKnown()) return ds->RecordCount() > 1;
        const bool more = ds->LookAtRecord(1) || ds->LookAtRecord(-1);
        ds->LookAtRecord(0);
        return more;
    }
    return m_selector.MarkCount() > 1;
}

void TNodeViewState::SelectAllRows()
{
    if (m_node->IsEmpty()) return;
    m_selector.Clear();
    m_allSelected = true;
    MarksChanged();
}

void TNodeViewState::UnselectAllRows()
{
    const bool changed = m_selector.Clear() | m_allSelected;
    m_allSelected = false;
    if (changed) MarksChanged();
}

void TNodeViewState::LeaveSelectAll()
{
    if (!m_allSelected) return;
    m_allSelected = false;
    MarksChanged();
}

void TNodeViewState::MarksChanged()
{
    m_node->NotifyBus(bcMarksChanged);
}

TField *TNodeViewState::CurrentField() const
{
    TDataSet *ds = m_node->DataSet();
    if (!ds || !ds->Active()) return nullptr;
    TField *first = nullptr;
    for (TField *f : ds->Fields()) {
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
    for (TComponent *c = dataSet->Owner(); c; c = c->Owner())
        if (auto *node = dynamic_cast<TDataNode *>(c))
            return node->InState(csDestroying) ? nullptr : node;
    return nullptr;
}

void InstallTaskViewHooks()
{
    TTaskViewHooks &hooks = TaskViewHooks();
    hooks.MarkedRows = [](TDataNode *node) { return ViewStateOf(node)->Selector().Marks(); };
    hooks.AllSelected = [](TDataNode *node) { return ViewStateOf(node)->AllSelected(); };
    hooks.ClearMarks = [](TDataNode *node) { ViewStateOf(node)->UnselectAllRows(); };
    hooks.SelectedNode = [](TDatabus *bus) { return ViewSelectedNode(bus); };
    hooks.SelectRows = [](TDataNode *node, bool allRows, bool select) {
        TNodeViewState *state = ViewStateOf(node);
        if (allRows) {
            if (select)
                state->SelectAllRows();
            else
                state->UnselectAllRows();
            return;
        }
        if (state->AllSelected()) state->UnselectAllRows();
        if (state->Selector().IsCurrentMarked() != select) {
            state->Selector().ToggleCurrent();
            state->MarksChanged();
        }
    };
}
