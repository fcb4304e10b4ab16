// The main window's side-view menus and the Tools menu's tracker on the shop bus: the
// favourites menu over the briefcase and the mark list menu enable their items from the view
// and run their commands; a right click on a task of the open Tools menu shows the task menu for
// that task instead of running it, and shows nothing over a separator; the task menu hides a task
// from the bus and node lists or shows it in the inspector, also over the task bar; the Tools
// menu arranges the common and the selected node's tasks.
#include "shop_bus_fixture.h"

#include "lumivane/forms/task_spreader.h"
#include "lumivane/foundation/environment.h"
#include "lumivane/foundation/testing/prompter_double.h"
#include "lumivane/mainwin/bus_cool_bar.h"
#include "lumivane/mainwin/side_view_menus.h"
#include "lumivane/mainwin/task_menus.h"
#include "lumivane/mainwin/tracker_menu.h"
#include "lumivane/model/nodes/agile_node.h"
#include "lumivane/model/nodes/node_data.h"
#include "lumivane/model/settings/link_collections.h"
#include "lumivane/model/settings/node_style.h"
#include "lumivane/model/settings/work_style.h"
#include "lumivane/tasks/pro_task.h"
#include "lumivane/views/briefcase.h"
#include "lumivane/views/mark_list.h"
#include "tests/screenshots.h"
#include "tests/user_events.h"

#include <QAction>
#include <QMenu>
#include <QPainter>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QToolBar>

namespace {

// A task that counts its runs.
class TCountedTask : public TProTask {
    LV_CLASS(TCountedTask)
public:
    explicit TCountedTask(TComponent *owner) : TProTask(owner) {}
    // Stays 0 as long as a click only opens the task menu.
    int Runs = 0;

protected:
    void Perform() override { ++Runs; }
};

} // namespace

LV_PUBLISHED(TCountedTask, TProTask) {}

namespace {

// Shared by the side-view menu tests and, through ToolTrackerTest, by the tracker tests. Items are
// found by object name, since captions such as "Go To" and "Delete" occur in more than one menu.
// Captions and Enabled flatten a whole menu into a list, so one comparison covers both content and
// order.
class WindowMenusTest : public ShopWindowTest {
protected:
    // The search also goes into submenus, and gives null when no action has that name.
    static QAction *Item(QMenu *menu, const char *name)
    {
        return menu->findChild<QAction *>(QString::fromLatin1(name));
    }
    // Separators become "-", so a comparison also fixes where the groups are divided.
    static QStringList Captions(QMenu *menu)
    {
        QStringList out;
        for (QAction *item : menu->actions())
            out << (item->isSeparator() ? QStringLiteral("-") : item->text());
        return out;
    }
    // Gives object names, not captions, and leaves separators out.
    static QStringList Enabled(QMenu *menu)
    {
        QStringList out;
        for (QAction *item : menu->actions())
            if (!item->isSeparator() && item->isEnabled()) out << item->objectName();
        return out;
    }
    // The menu drawn over the window where it opened.
    QImage WithMenu(QMenu *menu)
    {
        // An open menu is a window of its own, so grabbing the main window does not include it. It
        // is painted in afterwards, with its screen position mapped to the window's coordinates.
        QImage picture = window->grab().toImage();
        QPainter painter(&picture);
        painter.drawImage(window->mapFromGlobal(menu->pos()), menu->grab().toImage());
        return picture;
    }
};

TEST_F(WindowMenusTest, TheFavoritesMenuFollowsTheBriefcaseAndRunsItsCommands)
{
    // A bookmark is taken from the current record, so a data node must be selected before the
    // briefcase is filled.
    bus->SelectNode(customers);
    ds->First();
    window->SetMasterPage(mpgBriefcase);
    TBriefcase *briefcase = window->Briefcase();
    ASSERT_NE(briefcase, nullptr);
    auto *menu = window->findChild<QMenu *>(QStringLiteral("FvrtMenu"));
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(Captions(menu),
              (QStringList{"View", "Go To", "Open All", "Close All", "-", "New Folder",
                           "New Nested Folder", "Edit Caption", "Delete", "Move Up Level"}));
    // An empty briefcase: only the view settings and a new folder.
    UpdateFavoritesMenu(menu, briefcase);
    EXPECT_EQ(Enabled(menu), (QStringList{"mi_FvrtView", "mi_NewFolder"}));

    // A folder, then a bookmark in it: the bookmark can be opened and moved up.
    Item(menu, "mi_NewFolder")->trigger();
    // A new folder starts with its caption being edited. Cancelling ends the edit but keeps the
    // folder, as the count of 1 shows.
    briefcase->CancelEdit();
    ASSERT_EQ(briefcase->topLevelItemCount(), 1);
    QTreeWidgetItem *folder = briefcase->topLevelItem(0);
    // The item states are as fresh as the last update. The menu is not opened in this part, so
    // each change of the briefcase needs another call before the items are read.
    UpdateFavoritesMenu(menu, briefcase);
    EXPECT_FALSE(Item(menu, "mi_FvrtGo")->isEnabled()) << "a folder is no bookmark";
    EXPECT_TRUE(Item(menu, "mi_NewSubFolder")->isEnabled());
    EXPECT_FALSE(Item(menu, "mi_FvrtToTop")->isEnabled()) << "already at the top";
    EXPECT_FALSE(Item(menu, "mi_FvrtExpand")->isEnabled()) << "one item only";
    ds->First();
    // Two steps from the first record lead to the third, "Cedar Works", which Go To has to find
    // again below.
    ds->MoveBy(2);
    briefcase->AddCurrentRecord();
    // The bookmark lands inside the folder because the folder was the selected item.
    ASSERT_EQ(folder->childCount(), 1);
    briefcase->SelectNode(folder->child(0));
    UpdateFavoritesMenu(menu, briefcase);
    EXPECT_TRUE(Item(menu, "mi_FvrtGo")->isEnabled());
    // With the bookmark there are two items in the tree, so opening and closing all has become
    // possible.
    EXPECT_TRUE(Item(menu, "mi_FvrtExpand")->isEnabled());
    EXPECT_TRUE(Item(menu, "mi_FvrtCollapse")->isEnabled());
    EXPECT_TRUE(Item(menu, "mi_FvrtEdit")->isEnabled());
    EXPECT_TRUE(Item(menu, "mi_FvrtToTop")->isEnabled());

    // Go To finds the record again.
    ds->First();
    // The data set was moved back to the first record, so only this command can bring the third
    // one up.
    Item(menu, "mi_FvrtGo")->trigger();
    EXPECT_EQ(ds->FieldByName(QStringLiteral("name"))->AsString(), QStringLiteral("Cedar Works"));

    // Close All and Open All; then the bookmark moves to the top level.
    Item(menu, "mi_FvrtCollapse")->trigger();
    EXPECT_FALSE(folder->isExpanded());
    Item(menu, "mi_FvrtExpand")->trigger();
    EXPECT_TRUE(folder->isExpanded());
    // Move Up Level works on the selected item, so the bookmark is selected again after the folder
    // was closed and opened.
    briefcase->SelectNode(folder->child(0));
    Item(menu, "mi_FvrtToTop")->trigger();
    EXPECT_EQ(folder->childCount(), 0);
    // The emptied folder and the bookmark now stand side by side, and the stored directory must
    // count the same two entries as the tree.
    EXPECT_EQ(briefcase->topLevelItemCount(), 2);
    EXPECT_EQ(bus->Style()->Briefcase()->Directory()->Count(), 2) << "kept in the bus";

    // A right click opens the menu.
    briefcase->SelectNode(briefcase->topLevelItem(1));
    // This menu has to open without waiting for a choice. If it ran its own event loop, the signal
    // would not return until it closed and the visibility check would fail.
    emit briefcase->customContextMenuRequested(QPoint(20, 8));
    QApplication::processEvents();
    EXPECT_TRUE(menu->isVisible());
    EXPECT_TRUE(Item(menu, "mi_FvrtGo")->isEnabled());
    SaveScreenshot(WithMenu(menu), QStringLiteral("favorites_menu.png"));
    menu->hide();

    // Delete takes the selected item away.
    Item(menu, "mi_FvrtRemove")->trigger();
    EXPECT_EQ(briefcase->topLevelItemCount(), 1);
}

TEST_F(WindowMenusTest, TheMarkListMenuGoesEditsAndDeletesMarks)
{
    bus->SelectNode(customers);
    // The list made here must be the very one the page shows, so the pointers are compared below.
    TMarkList *list = window->MakeMarkList();
    window->SetMasterPage(mpgMarkList);
    QApplication::processEvents();
    ASSERT_EQ(window->MarkList(), list);
    auto *menu = window->findChild<QMenu *>(QStringLiteral("MarkListMenu"));
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(Captions(menu), (QStringList{"Go To", "Edit Caption", "Delete", "-", "View"}));
    EXPECT_EQ(Item(menu, "mi_MLGo")->shortcut(), QKeySequence(Qt::Key_Return));
    UpdateMarkListMenu(menu, list);
    EXPECT_EQ(Enabled(menu), QStringList{"mi_MLView"}) << "no marks yet";

    ds->First();
    // One step from the first record marks the second, "Birch Trading"; the three steps further
    // down mark the fourth, "Dogwood". The marks keep that order, so index 0 is Birch.
    ds->MoveBy(1);
    list->AddMarks();
    ds->First();
    ds->MoveBy(3);
    list->AddMarks();
    ASSERT_EQ(list->Count(), 2);
    list->SetItemIndex(0);
    ds->First();
    UpdateMarkListMenu(menu, list);
    EXPECT_EQ(Enabled(menu), (QStringList{"mi_MLGo", "mi_MLEdit", "mi_MLRemove", "mi_MLView"}));
    Item(menu, "mi_MLGo")->trigger();
    EXPECT_EQ(ds->FieldByName(QStringLiteral("name"))->AsString(), QStringLiteral("Birch Trading"));

    emit list->customContextMenuRequested(QPoint(20, 8));
    QApplication::processEvents();
    EXPECT_TRUE(menu->isVisible());
    SaveScreenshot(WithMenu(menu), QStringLiteral("mark_list_menu.png"));
    menu->hide();

    // Delete removes the mark from the node's lines.
    list->SetItemIndex(0);
    // Birch is removed, so the line left must begin with "Dogwood". Checking the node's bookmarks
    // as well as the list shows that the deletion reached the stored lines.
    Item(menu, "mi_MLRemove")->trigger();
    EXPECT_EQ(list->Count(), 1);
    EXPECT_EQ(customers->Data()->Bookmarks()->Count(), 1);
    EXPECT_TRUE(customers->Data()->Bookmarks()->Strings(0).startsWith(QStringLiteral("Dogwood")));
}

// Each test starts with the Tools menu open, a counted task in the common tool list, prompts
// answered by a double and every tracker popup recorded. A test that needs the menu closed hides
// it first.
class ToolTrackerTest : public WindowMenusTest {
protected:
    void TearDown() override
    {
        // googletest calls TearDown even after a failed SetUp, so this can run when no double was
        // installed.
        TPrompterDouble::Uninstall();
        WindowMenusTest::TearDown();
    }
    void SetUp() override
    {
        WindowMenusTest::SetUp();
        if (HasFatalFailure()) return;
        task = new TCountedTask(bus);
        task->SetName(QStringLiteral("Mailing"));
        task->SetTitle(QStringLiteral("Mailing"));
        bus->Style()->MainMenu()->ToolMenu()->Items()->AddComponent(task);
        bus->SelectNode(customers);
        // The menu entries are made from the task lists, so this has to follow both adding the
        // task and selecting the node.
        window->TaskSpreader()->Spread();
        tools = window->findChild<QMenu *>(QStringLiteral("mi_Tools"));
        ASSERT_NE(tools, nullptr);
        taskMenu = window->findChild<QMenu *>(QStringLiteral("TaskMenu"));
        ASSERT_NE(taskMenu, nullptr);
        hide = Item(taskMenu, "mi_HideTask");
        ASSERT_NE(hide, nullptr);
        prompts = TPrompterDouble::Install();
        // A question no test prepared for is answered No, so nothing is removed by accident. A
        // test that wants Yes pushes one answer for one question.
        prompts->DefaultAnswerScript = {kPromptNo};
        tracker = ToolMenuTracker(window);
        ASSERT_NE(tracker, nullptr);
        // The tracked task is copied while the popup is starting, because the tracker forgets its
        // item once the task menu has closed.
        tracker->OnPopup = [this](TTrackerMenu *sender) {
            ++popups;
            popupTask = sender->TrackedTask();
        };
        tools->popup(window->mapToGlobal(QPoint(40, 40)));
        QApplication::processEvents();
        ASSERT_TRUE(tools->isVisible());
    }
    // Looks through the menu anew at each call, since another spread may replace the actions and
    // leave an old pointer useless. Null means that the task has no entry.
    QAction *TaskItem() const
    {
        for (QAction *item : tools->actions())
            if (TTaskSpreader::ItemTask(item) == task) return item;
        return nullptr;
    }

    TCountedTask *task = nullptr;
    QMenu *tools = nullptr;
    QMenu *taskMenu = nullptr;
    QAction *hide = nullptr;
    TTrackerMenu *tracker = nullptr;
    int popups = 0;
    TProTask *popupTask = nullptr;
    TPrompterDouble *prompts = nullptr;
};

TEST_F(ToolTrackerTest, ARightClickOnATaskShowsTheTaskMenuForItAndRunsNothing)
{
    QAction *item = TaskItem();
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(tracker->PopupMenu(), taskMenu) << "found when the Tools menu opened";
    bool shown = false;
    QImage picture;
    // The click below does not return until the task menu closes, so whatever happens inside the
    // menu must be scheduled before it. The timer fires in the menu's own event loop, notes what
    // is shown and picks Hide with the Return key, which also ends that loop.
    QTimer::singleShot(50, [&] {
        shown = taskMenu->isVisible();
        if (shown) picture = WithMenu(taskMenu);
        taskMenu->setActiveAction(hide);
        KeyTo(taskMenu, Qt::Key_Return);
    });
    ClickAt(tools, Qt::RightButton, tools->actionGeometry(item).center());
    QApplication::processEvents();
    EXPECT_TRUE(shown);
    EXPECT_EQ(popups, 1);
    EXPECT_EQ(popupTask, task);
    ASSERT_EQ(prompts->Numbers(), std::vector<int>{50163}) << "Hide asks about the tracked task";
    EXPECT_EQ(prompts->Records[0].Arguments, QStringList{"Mailing"});
    EXPECT_EQ(bus->Style()->MainMenu()->ToolMenu()->Items()->IndexOfComponent(task), 0)
        << "answered No: the task stays";
    EXPECT_EQ(tracker->TrackedItem(), nullptr) << "only while the task menu runs";
    // One more round of events lets a delayed run happen before the runs are counted.
    QApplication::processEvents();
    EXPECT_EQ(task->Runs, 0) << "the right button does not run the entry";
    if (!picture.isNull()) SaveScreenshot(picture, QStringLiteral("tool_task_menu.png"));

    // Without a task menu the right click shows nothing.
    tracker->SetPopupMenu(nullptr);
    EXPECT_FALSE(tracker->CanTrack());
    // The same point worked before, so the refusal can come only from the missing task menu. The
    // popup count stays at 1.
    EXPECT_FALSE(tracker->TrackPopup(tools->mapToGlobal(tools->actionGeometry(item).center())));
    EXPECT_EQ(popups, 1);
}

TEST_F(ToolTrackerTest, ARightClickOnASeparatorShowsNothing)
{
    QAction *separator = nullptr;
    // Keeps the last visible separator; a hidden one has no place in the menu to click on.
    for (QAction *item : tools->actions())
        if (item->isSeparator() && item->isVisible()) separator = item;
    ASSERT_NE(separator, nullptr);
    const QPoint at = tools->actionGeometry(separator).center();
    // Tried directly and then with a real click, since the click has its own way to the tracker.
    EXPECT_FALSE(tracker->TrackPopup(tools->mapToGlobal(at)));
    ClickAt(tools, Qt::RightButton, at);
    QApplication::processEvents();
    EXPECT_EQ(popups, 0);
    EXPECT_FALSE(taskMenu->isVisible());
    // A closed Tools menu is not tracked either.
    tools->hide();
    QAction *item = TaskItem();
    // The point lies on the task's entry, which would be tracked if the menu were open, so only
    // the closed menu explains the refusal.
    EXPECT_FALSE(tracker->TrackPopup(tools->mapToGlobal(tools->actionGeometry(item).center())));
    EXPECT_EQ(popups, 0);
}

TEST_F(ToolTrackerTest, HideAnsweredYesTakesTheTrackedTaskOutOfTheBusAndNodeLists)
{
    // SetUp put the task into the common list only. With the node's list filled too, Hide has two
    // lists to clear.
    customers->Style()->ToolMenu()->AddComponent(task);
    window->TaskSpreader()->Spread();
    // The spread has changed the entries, so the menu is opened again and the task's item is
    // looked up afresh.
    tools->popup(window->mapToGlobal(QPoint(40, 40)));
    QApplication::processEvents();
    QAction *item = TaskItem();
    ASSERT_NE(item, nullptr);
    prompts->Answers.push_back({kPromptYes});
    QTimer::singleShot(50, [&] {
        EXPECT_TRUE(Item(taskMenu, "mi_HideTask")->isEnabled());
        EXPECT_TRUE(Item(taskMenu, "mi_TaskProps")->isEnabled());
        taskMenu->setActiveAction(hide);
        KeyTo(taskMenu, Qt::Key_Return);
    });
    ClickAt(tools, Qt::RightButton, tools->actionGeometry(item).center());
    QApplication::processEvents();
    // One question covers both lists.
    EXPECT_EQ(prompts->Numbers(), std::vector<int>{50163});
    EXPECT_EQ(bus->Style()->MainMenu()->ToolMenu()->Items()->IndexOfComponent(task), -1);
    EXPECT_EQ(customers->Style()->ToolMenu()->IndexOfComponent(task), -1);
    EXPECT_EQ(TaskItem(), nullptr) << "the Tools menu was spread again";
    EXPECT_TRUE(bus->IsModified());
    EXPECT_EQ(task->Runs, 0);
}

TEST_F(ToolTrackerTest, TheTaskBarsMenuShowsItsButtonsTaskAndHidesItFromTheTaskBarList)
{
    tools->hide();
    bus->Style()->TaskBar()->Items()->AddComponent(task);
    // The task band turning visible spreads the tasks after the event.
    window->CoolBar()->SetTaskBarShown(true);
    QApplication::processEvents();
    QList<TTaskButton *> buttons = window->TaskSpreader()->Buttons();
    ASSERT_EQ(buttons.size(), 1);
    QToolBar *bar = window->TaskSpreader()->TaskBar();
    QApplication::processEvents();

    TObject *inspected = nullptr;
    const auto keep = PropInspectorHook;
    // The hook is global and now refers to a local of this test. Use no fatal assertion before it
    // is put back, or an early return would leave it pointing at a dead variable.
    PropInspectorHook = [&](TObject *sender) { inspected = sender; };
    // The task bar's menu also holds up the signal until it closes, so the choice is again made
    // from a timer.
    QTimer::singleShot(50, [&] {
        EXPECT_EQ(TaskMenuTask(window), task);
        taskMenu->setActiveAction(Item(taskMenu, "mi_TaskProps"));
        KeyTo(taskMenu, Qt::Key_Return);
    });
    // Relative to the button's parent, as the bar's signal expects. It is taken once and used for
    // both requests, because the button stays until Hide removes it.
    const QPoint at = buttons[0]->geometry().center();
    emit bar->customContextMenuRequested(at);
    QApplication::processEvents();
    PropInspectorHook = keep;
    EXPECT_EQ(inspected, task) << "Properties shows the button's task";

    prompts->Answers.push_back({kPromptYes});
    QTimer::singleShot(50, [&] {
        taskMenu->setActiveAction(hide);
        KeyTo(taskMenu, Qt::Key_Return);
    });
    emit bar->customContextMenuRequested(at);
    QApplication::processEvents();
    // A single number for two menu runs shows that Properties asked nothing.
    EXPECT_EQ(prompts->Numbers(), std::vector<int>{50163});
    EXPECT_EQ(bus->Style()->TaskBar()->Items()->IndexOfComponent(task), -1);
    EXPECT_TRUE(window->TaskSpreader()->Buttons().isEmpty());

    // Over the bar's empty part the menu has no task: Hide and Properties rest.
    bool checked = false;
    QTimer::singleShot(50, [&] {
        // If the menu never opened, the timer's expectations might not run in time and the test
        // would pass without them. This flag makes that a failure.
        checked = true;
        EXPECT_EQ(TaskMenuTask(window), nullptr);
        EXPECT_FALSE(Item(taskMenu, "mi_HideTask")->isEnabled());
        EXPECT_FALSE(Item(taskMenu, "mi_TaskProps")->isEnabled());
        // Closes the menu without a choice, so that the signal below can return.
        taskMenu->hide();
    });
    // Two pixels from the right edge, where no button lies.
    emit bar->customContextMenuRequested(QPoint(bar->width() - 2, 2));
    QApplication::processEvents();
    EXPECT_TRUE(checked);
}

TEST_F(WindowMenusTest, ArrangeTasksInTheToolsMenuFollowsTheBusAndTheSelectedNode)
{
    QMenu *tools = window->findChild<QMenu *>(QStringLiteral("mi_Tools"));
    ASSERT_NE(tools, nullptr);
    QAction *arrange = Item(tools, "mi_ArrangeTask0");
    QAction *all = Item(tools, "mi_AllTasks0");
    QAction *mine = Item(tools, "mi_ThisTasks0");
    ASSERT_TRUE(arrange && all && mine);
    EXPECT_EQ(arrange->text(), QStringLiteral("Arrange Tasks"));
    EXPECT_EQ(all->text(), QStringLiteral("Common Tasks"));
    EXPECT_EQ(mine->text(), QStringLiteral("This Folder Tasks"));
    bus->SelectNode(customers);
    // Emitting the signal by hand refreshes the item states without opening the menu.
    emit tools->aboutToShow();
    EXPECT_TRUE(all->isEnabled());
    EXPECT_TRUE(mine->isEnabled()) << "a plain data node is selected";
    EXPECT_TRUE(arrange->isEnabled());
    bus->SelectNode(bus->GetAgileNodeA());
    emit tools->aboutToShow();
    EXPECT_FALSE(mine->isEnabled()) << "an agile node has no tasks of its own";
    // The common tasks can still be arranged, so the parent item stays enabled although one of its
    // two choices is not.
    EXPECT_TRUE(arrange->isEnabled());
}

} // namespace
