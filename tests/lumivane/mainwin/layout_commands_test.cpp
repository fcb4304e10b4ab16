// The main window's layout commands over the shop bus: the split balance across window state
// changes and the end of a move or resize, the theme editor, the status bar menu's "View", a
// column dropped on a fixed work book, the view output of a grid and clock changes.
#include "shop_bus_fixture.h"

#include "lumivane/controls/split_panel.h"
#include "lumivane/controls/uh_form.h"
#include "lumivane/foundation/proc_queue.h"
#include "lumivane/foundation/view_adapter.h"
#include "lumivane/foundation/dialog_services.h"
#include "lumivane/mainwin/image_suite_dialog.h"
#include "lumivane/mainwin/layout_commands.h"
#include "lumivane/model/settings/dialog_info.h"
#include "lumivane/model/settings/field_collections.h"
#include "lumivane/model/settings/work_style.h"
#include "lumivane/views/mono_grid.h"
#include "lumivane/model/settings/settings.h"
#include "lumivane/views/side_bar.h"
#include "platform/graphics/graphics.h"

#include <QAction>
#include <QKeyEvent>
#include <QPixmap>
#include <QBoxLayout>
#include <QStackedWidget>
#include <QMenu>
#include <QStatusBar>
#include <QTabBar>
#include <QTimer>
#include <QWindowStateChangeEvent>

namespace {

// The balance is read back from the divider's place: one pixel of the window's width.
constexpr int kPixel = 15;

// Commands are driven through the window's own objects, such as its layout watcher, split panel,
// menus and actions, and checked both on the widgets and in the style that stores the layout.
// Hooks stand in for the property, view and frame bar dialogs: they record or change the object
// they are handed, and their result tells the command how the dialog ended. The watcher and the
// split panel are borrowed from the window. SetUp lets pending events run so that a test starts
// from a finished layout, and TearDown clears the hooks, which may refer to locals of the finished
// test.
class LayoutCommandsTest : public ShopWindowTest {
protected:
    void SetUp() override
    {
        ShopWindowTest::SetUp();
        if (HasFatalFailure()) return;
        watcher = window->findChild<TLayoutWatcher *>(QStringLiteral("LayoutWatcher"));
        ASSERT_NE(watcher, nullptr);
        split = window->MainSplitPan();
        ASSERT_NE(split, nullptr);
        QApplication::processEvents();
    }
    void TearDown() override
    {
        // The hooks are cleared before the base class takes the window down, so nothing done while
        // closing can call a lambda whose captured locals are gone.
        DialogServices().ShowPropertyDialog = nullptr;
        DialogServices().EditViewSettingsDialog = nullptr;
        TFocusPan::FrameBarDialog() = nullptr;
        ShopWindowTest::TearDown();
    }
    void StateChangedFrom(Qt::WindowStates old)
    {
        // The event carries only the old state. The window's real state does not change, so a
        // handler sees a return from `old` to whatever the window is now. sendEvent delivers it
        // before returning.
        QWindowStateChangeEvent event(old);
        QApplication::sendEvent(window, &event);
    }
    QAction *StatusItem(const char *name)
    {
        QMenu *menu = window->StatusMenu();
        // The menu brings its items up to date when it is about to show. Emitting the signal by
        // hand does that without a popup; otherwise the caller would read the visibility and
        // enabled state of an earlier moment.
        emit menu->aboutToShow();
        return menu->findChild<QAction *>(QString::fromLatin1(name));
    }
    /// Puts the divider where the balance reads `balance` (as a drag leaves it).
    void DropDivider(int balance)
    {
        const QRect inner = split->contentsRect();
        // A balance is a share of the free width in ten-thousandths. With 1000 free pixels, 9990
        // gives 999, and the added pixel makes up for what the integer division may drop, so the
        // divider stands at 1000.
        const int free = inner.width() - TBalancer::kThickness;
        split->Balancer()->move(inner.left() + free * balance / 10000 + 1, split->Balancer()->y());
    }

    TLayoutWatcher *watcher = nullptr;
    TSplitPan *split = nullptr;
};

TEST_F(LayoutCommandsTest, RestoringFromMinimisedKeepsTheBalanceFromMaximisedRestoresIt)
{
    window->Style()->Window()->SetBalance(5000);
    struct Case {
        Qt::WindowStates old;
        int expected;
    } cases[] = {{Qt::WindowMinimized, 3000}, {Qt::WindowMaximized, 5000}};
    for (const Case &c : cases) {
        // Set to differ from the stored 5000, and set again in each round. After minimised the
        // 3000 has to survive; after maximised the style's 5000 has to come back. The second round
        // also fails if the first one wrote 3000 into the style.
        split->SetBalance(3000);
        StateChangedFrom(c.old);
        EXPECT_NEAR(split->Balance(), c.expected, kPixel) << int(c.old);
    }
}

TEST_F(LayoutCommandsTest, ADividerDroppedAt9990EndsAt9780)
{
    DropDivider(9990);
    // Nothing has corrected the divider yet. The limit is a little below 9990 because the value is
    // read back from a whole pixel.
    ASSERT_GT(split->Balance(), 9980);
    // The end of the move comes when the window has been still for a moment.
    window->resize(window->width() + 1, window->height());
    ASSERT_TRUE(watcher->SettleTimer()->isActive());
    // The resize lays the split panel out again and may shift the divider, so it is dropped a
    // second time before the move counts as ended.
    DropDivider(9990);
    // With interval 0 and a fresh start the pending wait is replaced by one that ends in the next
    // round of events, so the test need not sit through the real delay.
    watcher->SettleTimer()->setInterval(0);
    watcher->SettleTimer()->start();
    // The rounds are limited to 20, so a timer that stays active leads to failed checks below
    // instead of a test that hangs.
    for (int i = 0; i < 20 && watcher->SettleTimer()->isActive(); ++i)
        QApplication::processEvents();
    // The corrected balance has to reach both the divider and the style; were only the divider
    // moved, the stored 9990 could come back later.
    EXPECT_NEAR(split->Balance(), 9780, kPixel);
    EXPECT_NEAR(window->Style()->Window()->Balance(), 9780, kPixel);
    // A balance in range is kept as it is.
    split->SetBalance(4200);
    // Called directly, without a resize and the timer, since just the handling of a balance in
    // range matters here.
    watcher->ExitSizeMove();
    EXPECT_NEAR(split->Balance(), 4200, kPixel);
    // Compared exactly, unlike the line before: the style must store what the split panel reads
    // back, including any rounding to a pixel.
    EXPECT_EQ(window->Style()->Window()->Balance(), split->Balance());
}

TEST_F(LayoutCommandsTest, ThemeEditorRunsOverTheThreeSuites)
{
    QMenu *view = window->findChild<QMenu *>(QStringLiteral("mi_View"));
    ASSERT_NE(view, nullptr);
    QAction *theme = view->findChild<QAction *>(QStringLiteral("mi_Theme"));
    ASSERT_NE(theme, nullptr);
    emit view->aboutToShow();
    EXPECT_TRUE(theme->isVisible());
    EXPECT_TRUE(theme->isEnabled());
    QStringList tabs;
    QString caption;
    // The dialog is modal, so trigger() below does not return until it closes. The timer is
    // therefore queued first and fires inside the dialog's own event loop, where it reads the tabs
    // and closes it.
    QTimer::singleShot(0, [&] {
        auto *dialog = dynamic_cast<TWidgetDlg *>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        caption = dialog->windowTitle();
        for (int i = 0; i < dialog->TabSet()->count(); ++i) tabs << dialog->TabSet()->tabText(i);
        dialog->close();
    });
    theme->trigger();
    EXPECT_EQ(tabs, QStringList({"i24x24", "i20x20", "i16x16"}));
    EXPECT_EQ(caption, theme->text());
    bus->Close();
    // The enabled state is worked out when the menu is about to show, so the signal is needed
    // again after the bus has closed.
    emit view->aboutToShow();
    EXPECT_FALSE(theme->isEnabled()) << "no active bus";
}

TEST_F(LayoutCommandsTest, StatusViewIsOffWithoutABusAndFollowsTheDialog)
{
    QStatusBar *status = window->findChild<QStatusBar *>(QStringLiteral("Status"));
    ASSERT_NE(status, nullptr);
    ASSERT_TRUE(status->isVisible());
    EXPECT_FALSE(StatusItem("mi_StatusView")->isVisible()) << "no property dialog yet";

    int shown = 0;
    bool confirm = false;
    // One lambda plays both endings: `confirm` is captured by reference, so setting it to true
    // later turns the same hook from Cancel into OK.
    DialogServices().ShowPropertyDialog = [&](const QString &, TObject *object, bool &) {
        ++shown;
        auto *setup = dynamic_cast<TStatusSetup *>(object);
        EXPECT_NE(setup, nullptr);
        if (setup && confirm) setup->SetVisible(false);
        return confirm;
    };
    // Fetched again because the item appears only once a property dialog is installed, and that is
    // looked at when the menu is about to show.
    QAction *item = StatusItem("mi_StatusView");
    ASSERT_TRUE(item->isVisible());
    ASSERT_TRUE(item->isEnabled());
    EXPECT_EQ(window->StatusMenu()->actions().value(0), item) << "View comes first";
    item->trigger();
    EXPECT_EQ(shown, 1);
    EXPECT_TRUE(status->isVisible()) << "cancelled";
    confirm = true;
    item->trigger();
    EXPECT_EQ(shown, 2);
    EXPECT_FALSE(status->isVisible());
    EXPECT_FALSE(window->Style()->Status()->Visible());

    bus->Close();
    EXPECT_FALSE(StatusItem("mi_StatusView")->isEnabled());
    // Qt ignores trigger() on an action that was explicitly disabled, so the count has to stay at
    // 2.
    item->trigger();
    EXPECT_EQ(shown, 2) << "nothing without an active bus";
}

TEST_F(LayoutCommandsTest, AColumnDroppedOnAFixedWorkBookOnlyReports50128)
{
    bus->SelectNode(customers);
    ASSERT_EQ(bus->SelectedNode(), customers);
    customers->WorkBook()->SetFixed(true);
    EXPECT_FALSE(DropColumnOnBookTab(window, 1, QPoint(10, 10)));
    // The size is asserted first, since the next two lines index the record. The refused drop
    // tells the user through the message service, with the node's label as its one argument.
    ASSERT_EQ(prompts->Records.size(), 1u);
    EXPECT_EQ(prompts->Records[0].Number, 50128);
    EXPECT_EQ(prompts->Records[0].Arguments, QStringList({customers->DisplayLabel()}));
    EXPECT_EQ(window->findChild<QMenu *>(QStringLiteral("DBTMenu")), nullptr) << "no menu";

    customers->WorkBook()->SetFixed(false);
    EXPECT_TRUE(DropColumnOnBookTab(window, 1, QPoint(10, 10)));
    QMenu *menu = window->findChild<QMenu *>(QStringLiteral("DBTMenu"));
    ASSERT_NE(menu, nullptr);
    // The menu keeps the number given to the drop, here 1, in its Tag property.
    EXPECT_EQ(menu->property("Tag").toInt(), 1);
    EXPECT_EQ(menu->actions().size(), 3);
    menu->close();
    // Still the one record from the refused drop: the accepted one asks through its menu and adds
    // no message.
    EXPECT_EQ(prompts->Records.size(), 1u);
}

TEST_F(LayoutCommandsTest, PrintOnAGridWithoutTheSpreadsheetExportReportsIt)
{
    TMonoGrid *grid = window->DetailGrid();
    ASSERT_NE(grid, nullptr);
    // Printing goes by the active view, so the grid gets the focus and the events run before the
    // command is called.
    grid->setFocus();
    QApplication::processEvents();
    try {
        window->PrintActiveView();
        // Reached only if nothing was thrown; without it a silent return would pass as success.
        ADD_FAILURE() << "no error";
    } catch (const Exception &e) {
        EXPECT_TRUE(e.Message().startsWith(QStringLiteral("No export service"))) << e.what();
    }
}

TEST_F(LayoutCommandsTest, AClockChangeRunsOnceThroughTheQueue)
{
    int changes = 0;
    watcher->OnTimeChanged = [&] { ++changes; };
    watcher->TimeChanged();
    EXPECT_EQ(changes, 0) << "deferred";
    // The queue is run by hand, which shows that TimeChanged only placed the call there and that
    // one change leads to one call.
    GetProcQueue()->RunQueued();
    EXPECT_EQ(changes, 1);
    EXPECT_TRUE(watcher->WatchesClock());
}

TEST_F(LayoutCommandsTest, TheViewDialogsChangesReachTheStyle)
{
    TWorkStyle *style = window->Style();
    // Each case names an adapter property, the text the dialog would leave in it, and a test of
    // the resulting style. The set texts are complete: a member left out is switched off, so
    // "pbvCaption" shows the caption bar and hides the tabs. The cases share one window without a
    // reset, so each starts from the layout the one before it left.
    struct Case {
        const char *property, *value;
        std::function<bool()> reached;
    } cases[] = {
        {"FolderBar", "True", [&] { return style->FolderBar()->Visible(); }},
        {"PanelReverse", "True", [&] { return style->MainPanel()->Reverse(); }},
        {"PageBar1", "pbvCaption",
         [&] { return style->MasterBar()->Visible() && !style->Tabset()->Visible(); }},
        {"PageBar2", "pbvTabs",
         [&] { return !style->DetailBar()->Visible() && style->Tabset2()->Visible(); }},
        {"ToolBar", "tbvEditor,tbvNavigator",
         [&] {
             // tbvStatus is missing from the text, so the status bar has to go. isHidden() is true
             // only for a widget hidden itself, while a false isVisible() could also come from a
             // hidden parent.
             auto *status = window->findChild<QStatusBar *>(QStringLiteral("Status"));
             return !style->Status()->Visible() && status && status->isHidden();
         }},
        {"MasterPages", "mpgDataTree,mpgMasterGrid",
         [&] {
             return style->MainPanel()->MasterPages() == TMasterPages({mpgDataTree, mpgMasterGrid});
         }},
    };
    QAction *panels = nullptr;
    for (const Case &c : cases) {
        bool opened = false;
        // Installed anew in each round, because it refers to that round's `c` and `opened`.
        DialogServices().EditViewSettingsDialog = [&](TObject *object, bool) {
            opened = true;
            auto *adapter = dynamic_cast<TViewAdapter *>(object);
            EXPECT_NE(adapter, nullptr);
            if (adapter) SetPropValueText(adapter, QString::fromLatin1(c.property), c.value);
            return true;
        };
        QMenu *view = window->findChild<QMenu *>(QStringLiteral("mi_View"));
        emit view->aboutToShow();
        // The menu and one of its actions share the name mi_View; the type given to findChild
        // tells them apart.
        panels = view->findChild<QAction *>(QStringLiteral("mi_View"));
        ASSERT_NE(panels, nullptr);
        ASSERT_TRUE(panels->isEnabled());
        panels->trigger();
        EXPECT_TRUE(opened) << c.property;
        EXPECT_TRUE(c.reached()) << c.property;
    }
}

TEST_F(LayoutCommandsTest, TheViewDialogStartsFromTheWindowsLayout)
{
    TViewAdapter seen;
    DialogServices().EditViewSettingsDialog = [&](TObject *object, bool) {
        // Blank sets come first, so if the object handed over is not a TViewAdapter, the checks
        // for tbvStatus and pbvTabs below fail. The values are copied out because the adapter
        // belongs to the command and need not outlive the call.
        seen.Load(false, false, false, spBoth, {}, {}, {}, {}, {});
        auto *adapter = dynamic_cast<TViewAdapter *>(object);
        if (adapter)
            seen.Load(adapter->HeadBar(), adapter->FolderBar(), adapter->PanelReverse(),
                      adapter->DataBar(), adapter->ToolBar(), adapter->PageBar1(),
                      adapter->PageBar2(), adapter->MasterPages(), adapter->DetailPages());
        // Answers as a cancelled dialog, since only the values it starts from are of interest.
        return false;
    };
    // The two tab sets get opposite states, so mixing up master and detail in the adapter would
    // show.
    window->Style()->Tabset()->SetVisible(true);
    window->Style()->Tabset2()->SetVisible(false);
    EditViewSettings(window);
    EXPECT_TRUE(seen.ToolBar().Contains(tbvStatus));
    EXPECT_TRUE(seen.PageBar1().Contains(pbvTabs));
    EXPECT_FALSE(seen.PageBar2().Contains(pbvTabs));
    EXPECT_EQ(seen.MasterPages(), window->Style()->MainPanel()->MasterPages());
    EXPECT_EQ(seen.DataBar(), spBoth);
}

TEST_F(LayoutCommandsTest, ShowingTheDetailTabsKeepsTheWorkBookTabsBelow)
{
    auto *tabs = window->findChild<QTabBar *>(QStringLiteral("DetailTabSet"));
    QTabBar *book = window->BookTabSet();
    ASSERT_NE(tabs, nullptr);
    auto *layout = qobject_cast<QBoxLayout *>(tabs->parentWidget()->layout());
    ASSERT_NE(layout, nullptr);
    // Hidden first, so that showing them later is a real change that has to find a place in the
    // layout.
    SetDetailTabsVisible(window, false);
    // The work-book tabs sit at the bottom, under the pages.
    layout->removeWidget(book);
    // The frame's index plus one is the place right after it: with the frame at 1, the work-book
    // tabs go in at 2.
    layout->insertWidget(layout->indexOf(window->DetailFrame()) + 1, book);
    book->addTab(QStringLiteral("Page 1"));
    book->show();
    SetDetailTabsVisible(window, true);
    // Geometry is up to date only after the layout has run, and the comparison of the two tops
    // depends on it.
    QApplication::processEvents();
    EXPECT_TRUE(tabs->isVisible());
    EXPECT_TRUE(book->isVisible());
    EXPECT_GT(book->geometry().top(), tabs->geometry().top());
    EXPECT_TRUE(window->Style()->Tabset2()->Visible());
    // Work-book tabs at the top are left where they are.
    layout->removeWidget(book);
    layout->insertWidget(0, book);
    SetDetailTabsVisible(window, false);
    SetDetailTabsVisible(window, true);
    EXPECT_EQ(layout->indexOf(book), 0);
}

TEST_F(LayoutCommandsTest, TabKeysToggleAndStepTheFocusedSidesTabSet)
{
    auto *tabs = window->findChild<QTabBar *>(QStringLiteral("DetailTabSet"));
    ASSERT_NE(tabs, nullptr);
    // The keys act on the side that has the focus. With the grid focused that is the detail side,
    // whose tabs are stored as Tabset2.
    window->DetailGrid()->setFocus();
    QApplication::processEvents();
    ASSERT_TRUE(window->DetailFrame()->isAncestorOf(QApplication::focusWidget()));
    const bool before = tabs->isVisible();
    window->findChild<QAction *>(QStringLiteral("ToggleTabSetUp"))->trigger();
    EXPECT_EQ(tabs->isVisible(), !before);
    EXPECT_EQ(window->Style()->Tabset2()->Visible(), !before);
    // Up and Down both toggle, whatever their names suggest: the first flips the tabs, the second
    // flips them back to `before`.
    window->findChild<QAction *>(QStringLiteral("ToggleTabSetDown"))->trigger();
    EXPECT_EQ(tabs->isVisible(), before);
    ASSERT_GE(tabs->count(), 2);
    // From the grid's page: back wraps to the last tab, forward goes to the next one.
    const int n = tabs->count();
    // With three tabs, going back from 0 gives 2 and going forward gives 1. With only two, both
    // end at 1.
    struct Case {
        const char *key;
        int expected;
    } cases[] = {{"PriorTab", n - 1}, {"NextTab", 1}};
    for (const Case &c : cases) {
        // A step changes the page and may move the focus, so each case begins again from tab 0
        // with the grid focused.
        tabs->setCurrentIndex(0);
        window->DetailGrid()->setFocus();
        QApplication::processEvents();
        window->findChild<QAction *>(QString::fromLatin1(c.key))->trigger();
        EXPECT_EQ(tabs->currentIndex(), c.expected) << c.key;
    }
}

TEST_F(LayoutCommandsTest, AnIconGivenToTheWindowGivesWayToTheProgramsIcon)
{
    QPixmap red(16, 16);
    red.fill(Qt::red);
    window->setWindowIcon(QIcon(red));
    // Qt sets this attribute when a widget is given an icon of its own. It has to be off again for
    // the window to take the application's icon.
    EXPECT_FALSE(window->testAttribute(Qt::WA_SetWindowIcon));
    // Equal cache keys mean the very same icon data, not just a similar picture.
    EXPECT_EQ(window->windowIcon().cacheKey(), QApplication::windowIcon().cacheKey());
}

TEST_F(LayoutCommandsTest, F1AsksForTheHelpOfTheFocusedControl)
{
    int asked = -1;
    auto saved = TUHForm::HelpFileHook();
    TUHForm::HelpFileHook() = [&](int context) { asked = context; };
    QWidget *grid = window->DetailGrid();
    grid->setFocus();
    QApplication::processEvents();
    grid->setProperty("helpContext", 77); // a control with its own help page
    // The key goes to the window, not to the grid, so the window itself has to find the focused
    // control and read its helpContext.
    QKeyEvent f1(QEvent::KeyPress, Qt::Key_F1, Qt::NoModifier);
    QApplication::sendEvent(window, &f1);
    TUHForm::HelpFileHook() = saved;
    EXPECT_TRUE(f1.isAccepted());
    EXPECT_EQ(asked, 77);
}

} // namespace

TEST_F(LayoutCommandsTest, TheFocusPanelsPaintWithTheStylesSetupsAndViewCanGiveBoth)
{
    // dynamic_cast of a null pointer gives null, so the one assertion below covers both a missing
    // widget and one of another type.
    auto *master =
        dynamic_cast<TFocusPan *>(window->findChild<QWidget *>(QStringLiteral("MasterBar")));
    auto *detail =
        dynamic_cast<TFocusPan *>(window->findChild<QWidget *>(QStringLiteral("DetailBar")));
    ASSERT_TRUE(master && detail);
    TWorkStyle *style = window->Style();
    // Compared as pointers: the panels use the style's own setup objects, so a colour changed
    // there needs no copying to reach them.
    EXPECT_EQ(master->Setup(), style->MasterBar());
    EXPECT_EQ(detail->Setup(), style->DetailBar());
    // Opposite states on purpose. Copying a whole setup from master to detail would also copy the
    // visibility, and the last checks would notice.
    style->MasterBar()->SetVisible(true);
    style->DetailBar()->SetVisible(false);

    const TColor green = QColorToColor(QColor(Qt::green));
    QString caption;
    bool offered = false, both = false;
    // The third argument says whether the dialog may offer to change both bars; the result says
    // whether the user asked for that.
    TFocusPan::FrameBarDialog() = [&](const QString &text, TFrameBarSetup *bar, bool offer) {
        caption = text;
        offered = offer;
        bar->SetActiveColor(green);
        return both;
    };
    master->EditView();
    EXPECT_EQ(caption, QStringLiteral("MasterBar"));
    EXPECT_TRUE(offered) << "a master panel offers both";
    EXPECT_EQ(style->MasterBar()->ActiveColor(), green);
    EXPECT_NE(style->DetailBar()->ActiveColor(), green) << "not asked for both";
    both = true;
    master->EditView();
    EXPECT_EQ(style->DetailBar()->ActiveColor(), green);
    EXPECT_TRUE(style->MasterBar()->Visible());
    EXPECT_FALSE(style->DetailBar()->Visible()) << "each keeps its own visibility";
    master->SetFocused(true);
    QColor background, text;
    // StateColors fills both arguments. With the focus set, the background has to be the active
    // colour chosen in the dialog.
    master->StateColors(background, text);
    EXPECT_EQ(background, QColor(Qt::green));
}
