#pragma once
// The data bus actions: every command of a main window that works on its open bus, in one list
// addressed by index (menus, tool buttons, gestures and the window command message all use the
// index). Each action decides when it is updated or run what it works on: the view that has the
// focus when that view has commands of its own, else the bus's selected data node. Enabled and
// checked states are recomputed by the idle update pass (UpdateActions); an action whose target
// test fails is disabled. Targets that do not exist (tree guide, work-book switch, cool bar)
// leave their actions disabled.

#include "platform/gui/actions.h"

#include <QList>
#include <QString>
#include <functional>

class QAction;
class QWidget;
class TTreeMenu;
class TBookSwitch;
class TBusCoolBar;
class TBusActions;
class TDataNode;
class TDataTree;
class TDatabus;
class TMonoGrid;

/// Action indexes.
enum TBusActionIndex : int {
    baStop = 0,
    baRefresh = 1,
    baRefreshAll = 2,
    baAutoRefresh = 3,
    baFirst = 4,
    baPrior = 5,
    baNext = 6,
    baLast = 7,
    baBack = 8,
    baHistory = 9,
    baForward = 10,
    baUp = 11,
    baHome = 12,
    baInsert = 13,
    baDuplicate = 14,
    baEdit = 15,
    baDelete = 16,
    baPost = 17,
    baCancel = 18,
    baReplace = 19,
    baSpelling = 20,
    baDoIt = 21,
    baApply = 22,
    baPrint = 23,
    baFindBegin = 24,
    baFindFirst = 25,
    baFindPrior = 26,
    baFindNext = 27,
    baFindLast = 28,
    baFindFilter = 29,
    baColorMark = 30,
    baBatchMode = 31,
    baReadOnly = 32,
    baDynaFilter = 33,
    baUserFilter1 = 34,
    baUserFilter2 = 35,
    baNewReport = 36,
    baTaskEditor = 37,
    baFieldEditor = 38,
    baDesigner = 39,
    baSave = 40,
    baWorkBookNext = 41,
    baWorkBookPrior = 42,
    baSimpleSort = 43,
    baSetHome = 44,
    baDefHome = 45,
    baUpToTop = 46,
    baRecordFilter = 47,
    baActionCount = 48
};

/// Whether the bus editor is the active form; the designer installs it (false while empty).
extern std::function<bool()> BusEditorActiveHook;

/// The base of the 48 actions: the bus test, the hidden roller on execution, and the Qt action
/// that menus and tool bars show (its caption, hint, short cut, enabled, checked and visible
/// state follow the action's).
class TDataBusAction : public TAction {
    LV_CLASS(TDataBusAction)

public:
    TDataBusAction(TBusActions *list, int index);
    ~TDataBusAction() override;

    TBusActions *List() const { return m_list; }
    int Index() const { return m_index; }
    QAction *Handle() const { return m_handle; }

    void SetEnabledState(bool value);
    /// A locked action stays disabled whatever its target says (a sub-window's own choice).
    bool Locked() const { return m_locked; }
    void SetLocked(bool value)
    {
        m_locked = value;
        if (value) SetEnabledState(false);
    }
    bool Checked() const;
    void SetChecked(bool value);
    bool Visible() const;
    void SetVisible(bool value);
    QString Hint() const;
    void SetHint(const QString &value);
    QString ShortCutText() const;

    /// The list has a bus, the bus is active and the bus editor is not the active form.
    virtual bool HandlesTarget();
    /// Sets the enabled (and checked) state; called only when HandlesTarget holds.
    virtual void UpdateTarget();
    virtual void ExecuteTarget();
    /// The idle update: disabled when the target test fails, else UpdateTarget.
    void Update();
    /// Hides the roller, then runs ExecuteTarget when the target test holds and the action is
    /// enabled; false otherwise.
    bool Execute() override;

protected:
    TDatabus *Bus() const;
    TDataNode *Node() const;

private:
    TBusActions *m_list;
    int m_index;
    QAction *m_handle;
    bool m_locked = false;
};

/// Actions on the data tree (go up, back, forward, history, up to top).
class TDataTreeAction : public TDataBusAction {
    LV_CLASS(TDataTreeAction)
public:
    using TDataBusAction::TDataBusAction;
    bool HandlesTarget() override;
    void UpdateTarget() override;
    void ExecuteTarget() override;
    /// The tree is not at the top level.
    bool CanGoUp();
};

/// Home actions: go to the tree's home position, store the current one as home, or make the
/// position of the tree's last build home again.
class TTreeGuideAction : public TDataBusAction {
    LV_CLASS(TTreeGuideAction)
public:
    using TDataBusAction::TDataBusAction;
    bool HandlesTarget() override;
    void UpdateTarget() override;
    void ExecuteTarget() override;
};

/// Work-book sheet actions: need the work-book switch.
class TWorkBookAction : public TDataBusAction {
    LV_CLASS(TWorkBookAction)
public:
    using TDataBusAction::TDataBusAction;
    bool HandlesTarget() override;
    void UpdateTarget() override;
    void ExecuteTarget() override;
};

/// The property tuner: needs only a root folder.
class TDesignerAction : public TDataBusAction {
    LV_CLASS(TDesignerAction)
public:
    using TDataBusAction::TDataBusAction;
    bool HandlesTarget() override;
    void UpdateTarget() override;
    void ExecuteTarget() override;
};

/// Actions on the selected data node; refused while the node edits a record.
class TSelectedNodeAction : public TDataBusAction {
    LV_CLASS(TSelectedNodeAction)
public:
    using TDataBusAction::TDataBusAction;
    bool HandlesTarget() override;
    void UpdateTarget() override;
    void ExecuteTarget() override;
};

/// The action list of a window.
class TBusActions : public TComponent {
    LV_CLASS(TBusActions)

public:
    /// Creates the 48 actions in index order, each with its caption (also its hint), image
    /// index and short cut.
    explicit TBusActions(TComponent *owner);
    ~TBusActions() override;

    int Count() const { return int(m_actions.size()); }
    TDataBusAction *Actions(int index) const;
    /// Runs the action of that index; false for an index out of range or an action that did
    /// not run.
    bool ExecuteIndex(int index);

    TDatabus *DataBus() const { return m_dataBus; }
    void SetDataBus(TDatabus *bus);
    TDataTree *DataTree() const { return m_dataTree; }
    void SetDataTree(TDataTree *tree) { m_dataTree = tree; }
    /// The record grid whose data set the node actions fall back to.
    TMonoGrid *Grid() const { return m_grid; }
    void SetGrid(TMonoGrid *grid) { m_grid = grid; }
    /// The work-book switch that the next and prior sheet actions step (null: none).
    TBookSwitch *BookSwitch() const { return m_bookSwitch; }
    void SetBookSwitch(TBookSwitch *value) { m_bookSwitch = value; }
    /// The search text box of the tool bar (null when there is none).
    /// The cool bar's jump combo, whose typed text the find actions look for.
    TTreeMenu *SearchCombo() const { return m_searchCombo; }
    void SetSearchCombo(TTreeMenu *combo);
    /// Binds the actions to the cool bar's button and combo bars (again after a reload).
    TBusCoolBar *CoolBar() const { return m_coolBar; }
    void SetCoolBar(TBusCoolBar *bar);
    /// Without the button band the combo bar's extra buttons take up, back and forward.
    void UpdateComboButtons();
    /// The search text was typed since the last search started.
    bool SearchEdited() const { return m_searchEdited; }
    void SetSearchEdited(bool value) { m_searchEdited = value; }

    /// Whether editing is allowed now (the window: a data view is active); allowed while empty.
    std::function<bool()> OnEditTest;
    /// The colour mark was switched (the window stores or clears the marker text).
    std::function<void(TObject *sender)> MarkerChange;
    /// The control that has the bus's focus (the window's active control); null while empty.
    std::function<QWidget *()> FocusedControl;
    /// The keyboard modifiers held while an action runs (tests replace it).
    std::function<Qt::KeyboardModifiers()> KeyboardModifiers;
    /// Whether the window shows full screen (no border).
    std::function<bool()> IsFullScreen;
    /// The do-it handler a sub-window's creator sets (it receives the window's bus); with one
    /// set do it is offered. AfterDoIt runs after it (the window closes with OK).
    std::function<void(TDatabus *bus)> DoItHandler;
    std::function<void()> AfterDoIt;
    /// The apply handler: as the do-it handler, but the window stays open.
    std::function<void(TDatabus *bus)> ApplyHandler;

    bool EditTest() const { return !OnEditTest || OnEditTest(); }
    /// The bus's selected data node, which the focused view keeps; without one the node the
    /// views selected last, else the node of the grid's data set.
    TDataNode *SelectedNode() const;
    /// The idle update pass over every action.
    void UpdateActions();
    /// Visibility of the action groups after bus events.
    void UpdateRefreshVisibility();
    void UpdateSearchVisibility();
    void UpdateNavigationVisibility();
    void UpdateEditVisibility();
    void UpdateCommitVisibility();
    /// Do it and apply: shown while the bus floats and some node has an OnDoIt (OnApply)
    /// task, a handler is set or the bus's host task can do it (apply); their short cuts come
    /// from the bus's keyboard layout.
    void UpdateDoItApply();
    bool IsHistoryVisible() const;

    void Notification(TComponent *component, TOperation operation) override;

private:
    void SetGroupVisible(const QList<int> &indexes, bool visible);

    QList<TDataBusAction *> m_actions;
    TDatabus *m_dataBus = nullptr;
    TDataTree *m_dataTree = nullptr;
    TMonoGrid *m_grid = nullptr;
    TTreeMenu *m_searchCombo = nullptr;
    TBookSwitch *m_bookSwitch = nullptr;
    TBusCoolBar *m_coolBar = nullptr;
    bool m_searchEdited = false;
};
