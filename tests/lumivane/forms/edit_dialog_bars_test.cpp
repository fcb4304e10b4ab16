// The record edit dialog's task bar and bottom bar over the demo customers: the node's dialog
// tasks become buttons that run after the click, Hide takes a task off the bar, and the bottom
// bar carries Do It and Apply in place of the tool bar's buttons; Properties shows the clicked task
// in the inspector.
#include "forms_fixture.h"

#include "lumivane/designer/prop_dialog.h"
#include "lumivane/designer/prop_form.h"
#include "lumivane/designer/prop_proxies.h"
#include "lumivane/forms/bottom_bar.h"
#include "lumivane/forms/duty_form.h"
#include "lumivane/forms/form_menus.h"
#include "lumivane/forms/edit_dialog.h"
#include "lumivane/forms/form_settings.h"
#include "lumivane/forms/task_spreader.h"
#include "lumivane/foundation/environment.h"
#include "lumivane/model/settings/dialog_info.h"
#include "lumivane/model/settings/link_collections.h"
#include "lumivane/tasks/pro_task.h"
#include "tests/screenshots.h"

#include <QAction>
#include <QListWidget>
#include <QMenu>
#include <QToolBar>
#include <QToolButton>

namespace {

// A task that counts its runs.
class TCountingTask : public TProTask {
    LV_CLASS(TCountingTask)
public:
    explicit TCountingTask(TComponent *owner) : TProTask(owner) {}
    // Read right after a click and again after event processing, to tell a deferred run from an
    // immediate one.
    int Runs = 0;

protected:
    void Perform() override { ++Runs; }
};

} // namespace

LV_PUBLISHED(TCountingTask, TProTask) {}

namespace {

// Works on the dialog settings of the opened Customers node. Tests change those settings before
// they open the dialog, and each test starts again from a fresh SetUp.
class EditDialogBarsTest : public DemoBusFixture {
protected:
    void SetUp() override
    {
        DemoBusFixture::SetUp();
        node = OpenNode("Customers");
        ASSERT_NE(node, nullptr);
    }
    // The state picks the collection that gets the link: a dsEdit task shows when a record is
    // edited, a dsInsert task when one is inserted. The bus owns the task.
    TCountingTask *AddTask(int state, const QString &name, const QString &title)
    {
        auto *task = new TCountingTask(bus.get());
        task->SetName(name);
        task->SetTitle(title);
        EditDialogInfoOf(node, state)->Tasks()->AddComponent(task);
        return task;
    }
    static QStringList Captions(TEditDialog *dialog)
    {
        QStringList captions;
        for (TTaskButton *button : dialog->TaskSpreader()->Buttons()) captions << button->text();
        return captions;
    }
    // Finds a widget by object name at any depth. The callers use the result unchecked, so the
    // name has to exist in the dialog.
    static QWidget *Child(TEditDialog *dialog, const char *name)
    {
        return dialog->findChild<QWidget *>(QString::fromLatin1(name));
    }

    TDataNode *node = nullptr;
};

} // namespace

// Opens the dialog three times over the same node, for editing, inserting and information, to show
// that the bar follows the state's own task collection.
TEST_F(EditDialogBarsTest, TaskBarShowsTheStatesTasksAndAClickRunsTheTaskAfterIt)
{
    TCountingTask *mail = AddTask(dsEdit, QStringLiteral("MailTask"), QStringLiteral("Mail"));
    AddTask(dsEdit, QStringLiteral("CallTask"), QStringLiteral("Call"));
    AddTask(dsInsert, QStringLiteral("WelcomeTask"), QStringLiteral("Welcome"));

    QStringList editCaptions;
    bool bandShown = false;
    // Starts at -1 so that a missing button, which skips the click, cannot pass for the expected 0
    // runs.
    int runsInsideClick = -1;
    WhenModal<TEditDialog>([&](TEditDialog *dialog) {
        editCaptions = Captions(dialog);
        bandShown = Child(dialog, "TaskBand")->isVisible();
        TTaskButton *button = dialog->TaskSpreader()->Buttons().value(0);
        if (button) {
            // The click queues the run: the counter is still 0 when click returns and reaches 1
            // once the events are processed. Without processEvents here the dialog would be
            // rejected before the run was due.
            button->click();
            runsInsideClick = mail->Runs;
            QCoreApplication::processEvents();
        }
        dialog->reject();
    });
    ExecuteEditDialog(bus.get(), node, false);
    EXPECT_EQ(editCaptions, (QStringList{QStringLiteral("Mail"), QStringLiteral("Call")}));
    EXPECT_TRUE(bandShown);
    EXPECT_EQ(runsInsideClick, 0) << "the task waits for the click to end";
    EXPECT_EQ(mail->Runs, 1);

    QStringList insertCaptions;
    WhenModal<TEditDialog>([&](TEditDialog *dialog) {
        insertCaptions = Captions(dialog);
        dialog->reject();
    });
    // Passing true inserts a record, so the two dsEdit tasks stay away and the dsInsert one is the
    // whole bar.
    ExecuteEditDialog(bus.get(), node, true);
    EXPECT_EQ(insertCaptions, QStringList{QStringLiteral("Welcome")});

    // The information dialog has no tasks: its band stays hidden.
    bool infoBand = true;
    WhenModal<TEditDialog>([&](TEditDialog *dialog) {
        infoBand = Child(dialog, "TaskBand")->isVisible();
        dialog->reject();
    });
    ShowRecordDialog(bus.get(), node);
    EXPECT_FALSE(infoBand);
}

// Covers two ways a button can leave the bar: the Hide command, which removes the link, and the
// deletion of the task itself.
TEST_F(EditDialogBarsTest, HideTakesTheClickedTaskOffAndAFreedTaskLosesItsButton)
{
    AddTask(dsEdit, QStringLiteral("MailTask"), QStringLiteral("Mail"));
    TCountingTask *call = AddTask(dsEdit, QStringLiteral("CallTask"), QStringLiteral("Call"));
    TCountingTask *fax = AddTask(dsEdit, QStringLiteral("FaxTask"), QStringLiteral("Fax"));
    bool hideOffBeside = true, hideOnButton = false;
    QStringList afterHide, afterFree;
    WhenModal<TEditDialog>([&](TEditDialog *dialog) {
        QToolBar *bar = dialog->TaskBar();
        QAction *hide = dialog->TaskMenu()->findChild<QAction *>(QStringLiteral("mi_HideTask"));
        // Beside the buttons there is no task to hide.
        dialog->PopupTaskMenu(QPoint(bar->width() - 2, bar->height() / 2));
        hideOffBeside = hide->isEnabled();
        dialog->TaskMenu()->hide();
        TTaskButton *mail = dialog->TaskSpreader()->Buttons().value(0);
        // The point is in the task bar's coordinates, and the menu items are enabled according to
        // what lies under it. The state is therefore read after each popup.
        dialog->PopupTaskMenu(mail->geometry().center());
        hideOnButton = hide->isEnabled();
        dialog->TaskMenu()->hide();
        // The menu is already hidden here, so the command works on the task remembered from the
        // last popup, which is Mail.
        hide->trigger();
        afterHide = Captions(dialog);
        // The captions are read with no event processing in between, so the button has to go
        // during the deletion. The pointer must not be used after this.
        delete call;
        afterFree = Captions(dialog);
        dialog->reject();
    });
    ExecuteEditDialog(bus.get(), node, false);
    EXPECT_FALSE(hideOffBeside);
    EXPECT_TRUE(hideOnButton);
    EXPECT_EQ(afterHide, (QStringList{QStringLiteral("Call"), QStringLiteral("Fax")}));
    EXPECT_EQ(afterFree, QStringList{QStringLiteral("Fax")});
    // Mail was hidden and Call freed, so Fax has to be the last link left, whatever index that is.
    TTaskCollection *links = EditDialogInfoOf(node, dsEdit)->Tasks();
    EXPECT_EQ(links->IndexOfComponent(fax), links->Count() - 1) << "the links keep the rest";
    // Hiding a task counts as a change to the bus even though the record dialog was rejected.
    EXPECT_TRUE(bus->IsModified());
}

// The inspector is replaced by a hook that notes the objects it is given, so the test sees which
// task Properties passes on without opening a window.
TEST_F(EditDialogBarsTest, PropertiesShowTheClickedTaskInTheInspector)
{
    AddTask(dsEdit, QStringLiteral("MailTask"), QStringLiteral("Mail"));
    TCountingTask *call = AddTask(dsEdit, QStringLiteral("CallTask"), QStringLiteral("Call"));
    // The hook is global and the replacement refers to a local list, so the old one is put back
    // once the dialog has closed.
    const auto saved = PropInspectorHook;
    QList<TObject *> inspected;
    PropInspectorHook = [&](TObject *object) { inspected << object; };
    // Each flag starts as the opposite of what is expected, so a handler that did not run would
    // fail the checks.
    bool offBeside = true, onButton = false, offWithoutInspector = true;
    WhenModal<TEditDialog>([&](TEditDialog *dialog) {
        QToolBar *bar = dialog->TaskBar();
        QAction *props = dialog->TaskMenu()->findChild<QAction *>(QStringLiteral("mi_TaskProps"));
        ASSERT_NE(props, nullptr);
        EXPECT_EQ(props->text(), QStringLiteral("Properties"));
        dialog->PopupTaskMenu(QPoint(bar->width() - 2, bar->height() / 2));
        offBeside = props->isEnabled();
        dialog->TaskMenu()->hide();
        TTaskButton *second = dialog->TaskSpreader()->Buttons().value(1);
        ASSERT_NE(second, nullptr);
        dialog->PopupTaskMenu(second->geometry().center());
        onButton = props->isEnabled();
        dialog->TaskMenu()->hide();
        // Runs with the menu closed and has to pass on the task under the last popup: the button
        // at index 1, which is Call.
        props->trigger();
        // Without an inspector the item is off.
        const auto hook = PropInspectorHook;
        // The item's state is worked out when the menu pops up, so the menu has to be opened again
        // after the hook is cleared.
        PropInspectorHook = nullptr;
        dialog->PopupTaskMenu(second->geometry().center());
        offWithoutInspector = props->isEnabled();
        dialog->TaskMenu()->hide();
        PropInspectorHook = hook;
        dialog->reject();
    });
    ExecuteEditDialog(bus.get(), node, false);
    PropInspectorHook = saved;
    EXPECT_FALSE(offBeside);
    EXPECT_TRUE(onButton);
    EXPECT_FALSE(offWithoutInspector);
    // One entry means that Properties was the one command to reach the inspector, and that it
    // passed the task itself.
    EXPECT_EQ(inspected, QList<TObject *>{call});
}

// The first dialog checks layout and posting with all three buttons; the second repeats the layout
// without Apply and leaves through Close.
TEST_F(EditDialogBarsTest, BottomBarCarriesDoItAndApplyRightAlignedAndPosts)
{
    TEditDialogInfo *info = EditDialogInfoOf(node, dsEdit);
    // The tool bar stays among the panels, so its missing Do It, Apply and Cancel buttons are due
    // to the bottom bar and not to a hidden tool bar.
    info->SetPanels(TEditDlgPanels{edpToolBar, edpStatus, edpBottomBar});
    AddTask(dsEdit, QStringLiteral("MailTask"), QStringLiteral("Mail"));
    const int custNo = node->DataSet()->FieldByName(QStringLiteral("CustNo"))->AsInteger();
    QStringList toolButtons;
    QRect doIt, apply, close;
    int barWidth = 0;
    QImage picture;
    WhenModal<TEditDialog>([&](TEditDialog *dialog) {
        for (const char *name : {"btnDoIt", "btnApply", "btnCancel"})
            if (Child(dialog, name)->isVisible()) toolButtons << QString::fromLatin1(name);
        TBottomBar *bar = dialog->BottomBar();
        barWidth = bar->width();
        doIt = bar->DoItButton()->geometry();
        apply = bar->ApplyButton()->geometry();
        close = bar->CloseButton()->geometry();
        picture = dialog->grab().toImage();
        // The value goes straight into the dataset, which the dialog has put into edit state; the
        // click on Do It then has to post it.
        node->DataSet()->FieldByName(QStringLiteral("City"))->SetAsString(QStringLiteral("Oslo"));
        bar->DoItButton()->click();
    });
    EXPECT_TRUE(ExecuteEditDialog(bus.get(), node, false));
    EXPECT_TRUE(toolButtons.isEmpty()) << qPrintable(toolButtons.join(QLatin1Char(',')));
    // QRect::right() is the last pixel inside the rectangle, so adding 1 gives the edge. In a bar
    // 400 pixels wide Close ends at 395; if it starts at 295, Apply ends at 292, leaving gaps of 5
    // and 3 pixels.
    EXPECT_EQ(close.right() + 1, barWidth - 5);
    EXPECT_EQ(apply.right() + 1, close.left() - 3);
    EXPECT_EQ(doIt.right() + 1, apply.left() - 3);
    EXPECT_EQ(doIt.size(), QSize(100, 34));
    // The record is looked up by its key again, so the check does not depend on where the dataset
    // stands after the dialog.
    node->DataSet()->Locate(QStringLiteral("CustNo"), custNo);
    EXPECT_EQ(node->DataSet()->FieldByName(QStringLiteral("City"))->AsString(),
              QStringLiteral("Oslo"));
    ASSERT_FALSE(picture.isNull());
    EXPECT_TRUE(SaveScreenshot(picture, QStringLiteral("record_edit_dialog_bars.png")));

    // Without Apply, Do It moves up to Close; Close closes like the window's close box.
    info->SetRepetition(drpOneShot);
    QRect oneShotDoIt, oneShotClose;
    bool applyShown = true;
    WhenModal<TEditDialog>([&](TEditDialog *dialog) {
        TBottomBar *bar = dialog->BottomBar();
        applyShown = bar->ApplyButton()->isVisible();
        oneShotDoIt = bar->DoItButton()->geometry();
        oneShotClose = bar->CloseButton()->geometry();
        bar->CloseButton()->click();
    });
    // Close ends the dialog without posting, so the result is false and the dataset is back in
    // browse state.
    EXPECT_FALSE(ExecuteEditDialog(bus.get(), node, false));
    EXPECT_FALSE(applyShown);
    EXPECT_EQ(oneShotDoIt.right() + 1, oneShotClose.left() - 3);
    EXPECT_EQ(node->DataSet()->State(), dsBrowse);
}

// Uses the bar in a plain window, without the bus or the dialog, to pin down when OnShow and
// OnHide fire and what hiding does to the button's action.
TEST(BottomBarTest, HidingTakesTheActionsAwayAndTheToolBarButtonsReturn)
{
    QWidget window;
    auto *bar = new TBottomBar(&window);
    QAction doIt(QStringLiteral("Do It"));
    int shows = 0, hides = 0;
    // Hiding the bar detaches the action, so the owner has to attach it each time the bar is
    // shown, as this handler does.
    bar->OnShow = [&](TBottomBar *) {
        ++shows;
        bar->DoItButton()->SetAction(&doIt);
    };
    bar->OnHide = [&](TBottomBar *) { ++hides; };
    window.resize(400, 100);
    window.show();
    bar->resize(400, 42);
    bar->show();
    EXPECT_EQ(shows, 1);
    EXPECT_EQ(bar->DoItButton()->Action(), &doIt);
    doIt.setEnabled(false);
    EXPECT_FALSE(bar->DoItButton()->isEnabled()) << "the button follows its action";
    bar->hide();
    EXPECT_EQ(hides, 1);
    // The action is still disabled at this point; the button is enabled because it has let go of
    // the action and no longer follows it.
    EXPECT_EQ(bar->DoItButton()->Action(), nullptr);
    EXPECT_TRUE(bar->DoItButton()->isEnabled());
    bar->hide();
    EXPECT_EQ(hides, 1) << "hiding a hidden bar says nothing";
    // Alone, the Close button sits 5 pixels from the right edge.
    bar->DoItButton()->hide();
    bar->ApplyButton()->hide();
    // Both other buttons are hidden before the bar is shown, so the layout has Close alone to
    // place. The bar is 400 wide, which puts the right edge of Close at 395.
    bar->show();
    EXPECT_EQ(bar->CloseButton()->geometry().right() + 1, bar->width() - 5);
}

// Changes the panels through the settings page while the record dialog is open behind it, then
// checks both the live dialog and the stored settings.
TEST_F(EditDialogBarsTest, PanelsPageChangesTheDialogAtOnceAndKeepsTheSettings)
{
    TEditDialogInfo *info = EditDialogInfoOf(node, dsEdit);
    // Starts without the bottom bar, so that ticking it on the page makes a visible difference.
    info->SetPanels(TEditDlgPanels{edpToolBar, edpStatus});
    // Remembers whether a change handler was set before the page opens, because the page links
    // itself to the settings while it is open.
    const bool linkedBefore = bool(info->OnChange);
    QStringList panelItems, buttonItems;
    bool menuShown = false, barBefore = true, barAfter = false, commitShown = true;
    WhenModal<TEditDialog>([&](TEditDialog *dialog) {
        barBefore = dialog->BottomBar()->isVisible();
        TDutyForm *form = dialog->DutyForm();
        // The form menu is not popped up here, so it is prepared by hand before the visibility of
        // its items is read.
        form->Menus()->PrepareFormMenu();
        QAction *panels =
            form->Menus()->FormMenu()->findChild<QAction *>(QStringLiteral("mi_Panels"));
        menuShown = panels && panels->isVisible();
        WhenModal<TPropDialog>([&](TPropDialog *page) {
            commitShown = page->Commit()->isVisible();
            // Rows whose control is not a list, or that have no proxy, are skipped. The list for
            // Panels fills panelItems and any other list fills buttonItems, so a further list on
            // the page would break the expected 0 to 6.
            for (const auto &row : page->PropForm()->Rows()) {
                auto *list = qobject_cast<QListWidget *>(row->Control());
                if (!list || !row->Proxy()) continue;
                QStringList &items =
                    row->Proxy()->GetName() == QLatin1String("Panels") ? panelItems : buttonItems;
                for (int i = 0; i < list->count(); ++i)
                    items << QString::number(list->item(i)->data(Qt::UserRole).toInt());
                // The addresses are compared, so this is true for the Panels row alone, and the
                // bottom bar is ticked there.
                if (&items == &panelItems)
                    for (int i = 0; i < list->count(); ++i)
                        if (list->item(i)->data(Qt::UserRole).toInt() == edpBottomBar)
                            list->item(i)->setCheckState(Qt::Checked);
            }
            // The dialog behind follows while the page is still open.
            barAfter = dialog->BottomBar()->isVisible();
            // Leaving by Cancel does not take the change back: the settings still contain the
            // bottom bar afterwards.
            page->findChild<QToolButton *>(QStringLiteral("btCancel"))->click();
        });
        if (panels) panels->trigger();
        dialog->reject();
    });
    ExecuteEditDialog(bus.get(), node, false);
    EXPECT_TRUE(menuShown) << "the record dialog tunes its panels";
    EXPECT_FALSE(commitShown);
    EXPECT_FALSE(barBefore);
    EXPECT_TRUE(barAfter);
    // A floating dialog offers every panel; an editing one every button.
    EXPECT_EQ(panelItems, QStringList({"0", "1", "2"}));
    EXPECT_EQ(buttonItems, QStringList({"0", "1", "2", "3", "4", "5", "6"}));
    EXPECT_TRUE(info->Panels().Contains(edpBottomBar)) << "changes are made at once";
    EXPECT_EQ(bool(info->OnChange), linkedBefore) << "the live link ends with the page";
}
