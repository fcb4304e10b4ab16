// The task spreader over the demo customers: the bus's and the node's tasks become task bar
// buttons and Tools menu items in front of the menu's own items, a record dialog's tasks take
// their place while the node edits, rebuild requests collapse into one, and a freed task leaves
// at once.
#include "forms_fixture.h"

#include "lumivane/forms/form_settings.h"
#include "lumivane/forms/task_spreader.h"
#include "lumivane/model/settings/dialog_info.h"
#include "lumivane/model/settings/link_collections.h"
#include "lumivane/model/settings/node_style.h"
#include "lumivane/tasks/pro_task.h"
#include "lumivane/model/settings/work_style.h"

#include <QAction>
#include <QMenu>
#include <QToolBar>

namespace {

// A task that counts its runs.
class TTallyTask : public TProTask {
    LV_CLASS(TTallyTask)
public:
    explicit TTallyTask(TComponent *owner) : TProTask(owner) {}
    // Tests read this before and after the event loop runs, to tell a deferred run from an
    // immediate one.
    int Runs = 0;

protected:
    void Perform() override { ++Runs; }
};

} // namespace

LV_PUBLISHED(TTallyTask, TProTask) {}

namespace {

// Each test adds its tasks to the bus's or the node's style and then asks for a spread; the set-up
// itself asks for none.
class TaskSpreaderTest : public DemoBusFixture {
protected:
    void SetUp() override
    {
        // Has to come first: the lines below use the bus and open a node on it.
        DemoBusFixture::SetUp();
        node = OpenNode("Customers");
        ASSERT_NE(node, nullptr);
        bus->SelectNode(node);
        ASSERT_EQ(bus->SelectedNode(), node);
        bar.show();
        menu.setObjectName(QStringLiteral("mi_Tools"));
        // These two stand for the menu's own items. They must survive each spread and stay at the
        // end.
        menu.addAction(QStringLiteral("Report"));
        menu.addAction(QStringLiteral("Designer"));
        spreader.SetDataBus(bus.get());
        spreader.SetTaskBar(&bar);
        spreader.SetToolMenu(&menu);
    }
    void TearDown() override
    {
        // The spreader is a member and lives on after this method, so it lets go of the bus before
        // the base fixture's teardown runs.
        spreader.SetDataBus(nullptr);
        DemoBusFixture::TearDown();
    }
    TTallyTask *Task(const QString &name)
    {
        // The bus is the owner, so tests do not delete the tasks they make, except where freeing
        // one is the point. Name and title are equal, so captions can be compared with the name.
        auto *task = new TTallyTask(bus.get());
        task->SetName(name);
        task->SetTitle(name);
        return task;
    }
    QStringList ButtonTexts() const
    {
        QStringList texts;
        for (TTaskButton *button : spreader.Buttons()) texts << button->text();
        return texts;
    }
    // The menu as shown: captions, "-" for a separator.
    QStringList MenuTexts() const
    {
        QStringList texts;
        // Separators appear in the list as well, so a missing or doubled one fails the comparison.
        for (QAction *item : menu.actions()) texts << (item->isSeparator() ? "-" : item->text());
        return texts;
    }

    TDataNode *node = nullptr;
    QToolBar bar;
    QMenu menu;
    TTaskSpreader spreader;
};

} // namespace

TEST_F(TaskSpreaderTest, BusAndNodeTasksGoOntoTheBarAndBeforeTheMenusOwnItems)
{
    // Four tasks in four places: bus and node, each with one for the bar and one for the menu. The
    // bus's task comes first in both.
    bus->Style()->TaskBar()->Items()->AddComponent(Task(QStringLiteral("Backup")));
    bus->Style()->MainMenu()->ToolMenu()->Items()->AddComponent(Task(QStringLiteral("Mailing")));
    node->Style()->TaskBar()->AddComponent(Task(QStringLiteral("Call")));
    node->Style()->ToolMenu()->AddComponent(Task(QStringLiteral("Letter")));
    spreader.Spread();
    EXPECT_EQ(ButtonTexts(), (QStringList{"Backup", "Call"}));
    // Each group of tasks is closed by its own separator, so the menu's own items start after the
    // second one.
    EXPECT_EQ(MenuTexts(), (QStringList{"Mailing", "-", "Letter", "-", "Report", "Designer"}));
    // Only task items are counted, not the separators or the menu's own two.
    EXPECT_EQ(spreader.MenuItems().size(), 2);
    EXPECT_TRUE(menu.isEnabled());

    // A second spread replaces what the first made.
    spreader.Spread();
    // Without removal of the first result there would be four buttons and the groups would stand
    // twice in the menu.
    EXPECT_EQ(ButtonTexts(), (QStringList{"Backup", "Call"}));
    EXPECT_EQ(MenuTexts(), (QStringList{"Mailing", "-", "Letter", "-", "Report", "Designer"}));

    // No node selected: only the menu's own items stay.
    bus->SelectNode(nullptr);
    spreader.Spread();
    // The bus's tasks go too, although the bus itself is still set.
    EXPECT_TRUE(ButtonTexts().isEmpty());
    EXPECT_EQ(MenuTexts(), (QStringList{"Report", "Designer"}));
}

TEST_F(TaskSpreaderTest, WhileTheNodeEditsTheEditDialogsTasksAreButtonsOnly)
{
    node->Style()->ToolMenu()->AddComponent(Task(QStringLiteral("Letter")));
    node->Style()->TaskBar()->AddComponent(Task(QStringLiteral("Call")));
    // This task belongs to the dialog for editing a record, not to the node's style.
    EditDialogInfoOf(node, dsEdit)->Tasks()->AddComponent(Task(QStringLiteral("Check")));
    node->StartEdit();
    spreader.Spread();
    // While the edit lasts, Check replaces Call on the bar, and Letter leaves the menu with its
    // separator. Check does not take Letter's place there.
    EXPECT_EQ(ButtonTexts(), QStringList{"Check"});
    EXPECT_EQ(MenuTexts(), (QStringList{"Report", "Designer"}));
    // Once the edit is cancelled, the next spread shows the node's own tasks again.
    node->CancelEdits();
    spreader.Spread();
    EXPECT_EQ(ButtonTexts(), QStringList{"Call"});
    EXPECT_EQ(MenuTexts(), (QStringList{"Letter", "-", "Report", "Designer"}));
}

TEST_F(TaskSpreaderTest, QueuedRequestsRebuildOnceAfterTheEvent)
{
    node->Style()->TaskBar()->AddComponent(Task(QStringLiteral("Call")));
    int rebuilds = 0;
    // Counts finished rebuilds, so three requests handled one by one would show as 3.
    spreader.OnChanged = [&](TObject *) { ++rebuilds; };
    spreader.QueueSpread();
    spreader.QueueSpread();
    spreader.QueueSpread();
    // The requests are only noted so far: no rebuild has happened and the bar is still empty.
    EXPECT_TRUE(spreader.IsSpreadQueued());
    EXPECT_EQ(rebuilds, 0);
    EXPECT_TRUE(ButtonTexts().isEmpty());
    QApplication::processEvents();
    EXPECT_EQ(rebuilds, 1);
    EXPECT_EQ(ButtonTexts(), QStringList{"Call"});
}

TEST_F(TaskSpreaderTest, AnItemRunsItsTaskAfterTheClickAndAFreedTaskLeavesAtOnce)
{
    TTallyTask *letter = Task(QStringLiteral("Letter"));
    TTallyTask *call = Task(QStringLiteral("Call"));
    node->Style()->ToolMenu()->AddComponent(letter);
    node->Style()->ToolMenu()->AddComponent(call);
    // Call sits in the menu and on the bar, so a new title or its removal must reach both places.
    node->Style()->TaskBar()->AddComponent(call);
    spreader.Spread();
    ASSERT_EQ(spreader.MenuItems().size(), 2);
    spreader.MenuItems().first()->trigger();
    // The click has returned, but the run waits for the event loop.
    EXPECT_EQ(letter->Runs, 0);
    QApplication::processEvents();
    EXPECT_EQ(letter->Runs, 1);

    // A new title reaches the item and the button.
    call->SetTitle(QStringLiteral("Ring"));
    // The spreader is told of the new title directly; no new spread is needed for the texts to
    // change.
    spreader.TaskTitleChanged(call);
    EXPECT_EQ(spreader.MenuItems().at(1)->text(), QStringLiteral("Ring"));
    EXPECT_EQ(ButtonTexts(), QStringList{"Ring"});

    // No spread or event loop follows, so the button and the item must go during the deletion
    // itself. Letter keeps its item and the separator.
    delete call;
    EXPECT_TRUE(ButtonTexts().isEmpty());
    EXPECT_EQ(MenuTexts(), (QStringList{"Letter", "-", "Report", "Designer"}));
}
