/*
 * Builds the context menu of the task bar and the "Arrange Tasks" part of the Tools menu, and
 * carries out their commands on the task lists of the bus and of the selected node. A command
 * first settles which kind of list it means: Tools menu items while the tracker is tracking, task
 * bar items otherwise. The task comes from the tracker or from the button remembered in the
 * window's TTaskMenuState. Changed lists mark the bus as modified, and the task spreader then lays
 * the tasks out again. InstallTaskMenus connects it all and needs the window's spreader to exist
 * by then, or the menus are not attached.
 */
#include "lumivane/mainwin/task_menus.h"

#include "lumivane/controls/dual_list.h"
#include "lumivane/forms/task_spreader.h"
#include "lumivane/foundation/environment.h"
#include "lumivane/foundation/lexicon.h"
#include "lumivane/foundation/prompter.h"
#include "lumivane/mainwin/kestrom.h"
#include "lumivane/mainwin/tracker_menu.h"
#include "lumivane/model/bus/databus.h"
#include "lumivane/model/nodes/agile_node.h"
#include "lumivane/model/settings/link_collections.h"
#include "lumivane/model/settings/node_style.h"
#include "lumivane/model/settings/work_style.h"
#include "lumivane/tasks/pro_task.h"
#include "platform/gui/guarded.h"

#include <QAction>
#include <QMenu>
#include <QPointer>
#include <QToolBar>
#include <QToolButton>

namespace {

constexpr int kMsgHideTask = 50163;

// Per-window state of the task menu: the task bar button's task it was opened over.
class TTaskMenuState : public QObject {
public:
    explicit TTaskMenuState(QObject *parent) : QObject(parent)
    {
        // StateOf finds the object by this name among the window's direct children.
        setObjectName(QStringLiteral("TaskMenuState"));
    }
    // Turns null by itself if the button is destroyed while the menu is open.
    QPointer<TTaskButton> Button;
};

TTaskMenuState *StateOf(const TKestrom *window)
{
    return window->findChild<TTaskMenuState *>(QStringLiteral("TaskMenuState"),
                                               Qt::FindDirectChildrenOnly);
}

// Tells the two uses of the one context menu apart: true when it stands over an item of the Tools
// menu, false over the task bar.
bool FromTracker(const TKestrom *window)
{
    TTrackerMenu *tracker = ToolMenuTracker(window);
    return tracker && tracker->Tracking();
}

// The selected node unless it is an agile node.
TProtoNode *OwnSelectedNode(const TKestrom *window)
{
    TDatabus *bus = window->MainDataBus();
    TProtoNode *node = bus ? bus->SelectedNode() : nullptr;
    // Null also comes back when there is no bus or no selection, so callers need a single test.
    return dynamic_cast<TAgileNode *>(node) ? nullptr : node;
}

// The bus's list: its Tools menu items or its task bar items.
TLinkCollection *BusTaskList(TDatabus *bus, bool toolMenu)
{
    TWorkStyle *style = bus ? bus->Style() : nullptr;
    if (!style) return nullptr;
    // The cast gives both branches the same pointer type.
    return toolMenu ? static_cast<TLinkCollection *>(style->MainMenu()->ToolMenu()->Items())
                    : style->TaskBar()->Items();
}

// The node's list of the same kind.
TLinkCollection *NodeTaskList(TProtoNode *node, bool toolMenu)
{
    TNodeStyle *style = node ? node->Style() : nullptr;
    if (!style) return nullptr;
    return toolMenu ? style->ToolMenu() : style->TaskBar();
}

void Respread(TKestrom *window)
{
    if (TTaskSpreader *spreader = window->TaskSpreader()) spreader->Spread();
}

void ArrangeTasks(TKestrom *window, const QString &caption, TLinkCollection *list)
{
    // A cancelled dialog leaves the bus unmodified and the tasks where they are. A null list, as
    // from a bus or node without style, ends here too, before the dialog.
    if (!list || !ExecuteDualListDlg(caption, list)) return;
    if (TDatabus *bus = window->MainDataBus()) bus->SetModified();
    Respread(window);
}

void ArrangeAllTasks(TKestrom *window, bool toolMenu)
{
    TDatabus *bus = window->MainDataBus();
    if (bus) ArrangeTasks(window, bus->GetTitle(), BusTaskList(bus, toolMenu));
}

void ArrangeThisTasks(TKestrom *window, bool toolMenu)
{
    if (TProtoNode *node = OwnSelectedNode(window))
        ArrangeTasks(window, node->DisplayLabel(), NodeTaskList(node, toolMenu));
}

bool Unlink(TLinkCollection *list, TProTask *task)
{
    // A missing list and a task that isn't in it both give -1 and the answer false, which tells
    // HideTask that nothing changed.
    const int index = list ? list->IndexOfComponent(task) : -1;
    if (index < 0) return false;
    list->Delete(index);
    return true;
}

void HideTask(TKestrom *window, TProTask *task, bool toolMenu)
{
    if (!task || !GetPrompter()->Confirm({kMsgHideTask, task->GetTitle()})) return;
    TDatabus *bus = window->MainDataBus();
    // The task may be linked by the bus, by the selected node or by both, so both lists are
    // searched.
    bool changed = Unlink(BusTaskList(bus, toolMenu), task);
    if (TProtoNode *node = OwnSelectedNode(window))
        changed = Unlink(NodeTaskList(node, toolMenu), task) || changed;
    // The bus counts as modified when at least one link went; the spreading below runs in either
    // case.
    if (changed && bus) bus->SetModified();
    Respread(window);
}

// The task button under a point of the bar.
TTaskButton *ButtonAt(QToolBar *bar, const QPoint &pos)
{
    for (QToolButton *child : bar->findChildren<QToolButton *>())
        if (auto *button = dynamic_cast<TTaskButton *>(child);
            button && button->geometry().contains(pos))
            return button;
    return nullptr;
}

QAction *AddItem(QMenu *menu, const char *name, int lexicon)
{
    QAction *item = menu->addAction(LexiconText(lexicon));
    // The name identifies the command whatever language its caption is in. Names ending in 0
    // belong to the Tools menu, those without it to the context menu.
    item->setObjectName(QLatin1String(name));
    return item;
}

// The Tools menu's "Arrange Tasks" with its two lists of Tools menu tasks.
void AddArrangeItems(TKestrom *window, QMenu *tools)
{
    tools->addSeparator();
    QMenu *arrange = tools->addMenu(LexiconText(161));
    arrange->menuAction()->setObjectName(QStringLiteral("mi_ArrangeTask0"));
    QAction *all = AddItem(arrange, "mi_AllTasks0", 139);
    QAction *mine = AddItem(arrange, "mi_ThisTasks0", 140);
    // Enabled states are worked out afresh at each opening, because bus and selection change in
    // between. The submenu itself is grey when neither of its two commands can run.
    QObject::connect(tools, &QMenu::aboutToShow, arrange, [window, arrange, all, mine] {
        TDatabus *bus = window->MainDataBus();
        all->setEnabled(bus && !bus->IsEmpty());
        mine->setEnabled(IsPlainDataNode(bus ? bus->SelectedNode() : nullptr));
        arrange->menuAction()->setEnabled(all->isEnabled() || mine->isEnabled());
    });
    // These items sit in the Tools menu itself, so the kind of list is fixed to true and the
    // tracker is not asked.
    QObject::connect(all, &QAction::triggered, window,
                     [window] { RunGuarded([window] { ArrangeAllTasks(window, true); }); });
    QObject::connect(mine, &QAction::triggered, window,
                     [window] { RunGuarded([window] { ArrangeThisTasks(window, true); }); });
}

} // namespace

TProTask *TaskMenuTask(const TKestrom *window)
{
    // Tracking takes precedence over the remembered button. The result may be null, and callers
    // test for that.
    if (TTrackerMenu *tracker = ToolMenuTracker(window); tracker && tracker->Tracking())
        return tracker->TrackedTask();
    TTaskMenuState *state = StateOf(window);
    return state && state->Button ? state->Button->Task() : nullptr;
}

QMenu *InstallTaskMenus(TKestrom *window)
{
    auto *state = new TTaskMenuState(window);
    auto *menu = new QMenu(window);
    menu->setObjectName(QStringLiteral("TaskMenu"));
    QMenu *arrange = menu->addMenu(LexiconText(161));
    arrange->menuAction()->setObjectName(QStringLiteral("mi_ArrangeTask"));
    QAction *all = AddItem(arrange, "mi_AllTasks", 139);
    QAction *mine = AddItem(arrange, "mi_ThisTasks", 140);
    menu->addSeparator();
    QAction *hide = AddItem(menu, "mi_HideTask", 158);
    menu->addSeparator();
    QAction *props = AddItem(menu, "mi_TaskProps", 45);

    // Hiding and properties need a task under the menu, arranging the node's tasks needs a node
    // that is not agile. The item for the whole bus stays enabled; ArrangeAllTasks does nothing
    // without a bus.
    QObject::connect(menu, &QMenu::aboutToShow, menu, [window, mine, hide, props] {
        mine->setEnabled(OwnSelectedNode(window) != nullptr);
        hide->setEnabled(TaskMenuTask(window) != nullptr);
        props->setEnabled(hide->isEnabled());
    });
    QObject::connect(all, &QAction::triggered, window, [window] {
        const bool toolMenu = FromTracker(window);
        RunGuarded([window, toolMenu] { ArrangeAllTasks(window, toolMenu); });
    });
    QObject::connect(mine, &QAction::triggered, window, [window] {
        const bool toolMenu = FromTracker(window);
        RunGuarded([window, toolMenu] { ArrangeThisTasks(window, toolMenu); });
    });
    QObject::connect(hide, &QAction::triggered, window, [window] {
        // Task and kind of list are read first and captured by value, so the guarded call works on
        // what the menu stood over when the item was triggered, even if the tracker or the button
        // changes while the question is open.
        TProTask *task = TaskMenuTask(window);
        const bool toolMenu = FromTracker(window);
        RunGuarded([window, task, toolMenu] { HideTask(window, task, toolMenu); });
    });
    QObject::connect(props, &QAction::triggered, window, [window] {
        TProTask *task = TaskMenuTask(window);
        // The hook can be unset, and then the item has no effect.
        if (task && PropInspectorHook) RunGuarded([task] { PropInspectorHook(task); });
    });

    if (TTaskSpreader *spreader = window->TaskSpreader(); spreader && spreader->TaskBar()) {
        QToolBar *bar = spreader->TaskBar();
        // With this policy the bar emits the request signal used below instead of showing a menu
        // of its own.
        bar->setContextMenuPolicy(Qt::CustomContextMenu);
        QObject::connect(bar, &QWidget::customContextMenuRequested, menu,
                         [state, bar, menu](const QPoint &pos) {
                             // The button must be set before exec, which returns after the menu
                             // has closed: the handlers for showing and for the commands run
                             // inside it and read the button through TaskMenuTask. Clearing it
                             // afterwards keeps a later question from getting a stale task.
                             state->Button = ButtonAt(bar, pos);
                             menu->exec(bar->mapToGlobal(pos));
                             state->Button = nullptr;
                         });
    }
    if (TTaskSpreader *spreader = window->TaskSpreader(); spreader && spreader->ToolMenu())
        AddArrangeItems(window, spreader->ToolMenu());
    return menu;
}
