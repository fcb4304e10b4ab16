// The main window's cool bar over the demo bus: its bands as the bus's style lays them out,
// the combo bar standing in for a hidden button band, a layout the user dragged kept in the bus,
// the Insert and Edit buttons' menus and the task band the spreader fills.
#include "mainwin_fixture.h"

#include "lumivane/controls/gradient.h"
#include "lumivane/controls/image_module.h"
#include "lumivane/controls/number_edits.h"
#include "lumivane/forms/bottom_bar.h"
#include "lumivane/forms/task_spreader.h"
#include "lumivane/foundation/dialog_services.h"
#include "lumivane/mainwin/bus_actions.h"
#include "lumivane/mainwin/bus_but_menu.h"
#include "lumivane/mainwin/bus_cool_bar.h"
#include "lumivane/mainwin/jump_combo.h"
#include "lumivane/model/bus/databus.h"
#include "lumivane/model/nodes/data_node.h"
#include "lumivane/model/nodes/node_data.h"
#include "lumivane/model/settings/node_style.h"
#include "lumivane/model/settings/rights.h"
#include "lumivane/model/settings/settings.h"
#include "lumivane/model/settings/work_style.h"
#include "lumivane/tasks/pro_task.h"
#include "platform/classes/persistent.h"
#include "platform/graphics/bitmaps.h"
#include "platform/gui/image_list.h"
#include "tests/screenshots.h"

#include <QAction>
#include <QComboBox>
#include <QMenu>
#include <QPainter>
#include <QToolBar>
#include <QToolButton>

namespace {

using CoolBarWindowTest = DemoProgramTest;

// The picture of an image list as a button shows it.
QImage ListImage(const TImageList *list, int index)
{
    // The picture goes through a pixmap because a button's icon does too; the comparison is exact,
    // so both sides need the same conversions.
    return QPixmap::fromImage(list->Image(index)).toImage();
}

// Images in different formats don't compare equal, so this fixes the format, and callers convert
// the result of ListImage to the same one. The size picks the picture, 24 for the button bar and
// 20 for the smaller buttons.
QImage IconImage(const QIcon &icon, int size)
{
    return icon.pixmap(size, size).toImage().convertToFormat(QImage::Format_ARGB32);
}

// The button bar's controls, one per position: the action's button, a separator or the
// record up/down pair.
void CheckButtonBar(TBusCoolBar *bar, TBusActions *actions)
{
    // Markers used in place of an action number, both in the position table and in the lists of
    // drop-down items.
    constexpr int kSep = -1, kPair = -2;
    const struct {
        // The order is the layout itself, 23 positions in all. The images run from 0 to 16 over
        // the real buttons, while separators and the up/down pair use none, which is why the list
        // must hold at least 17.
        int Action, Image;
    } table[] = {{baDoIt, 0},    {baApply, 1},   {kSep, -1},     {baFirst, 2},   {kPair, -1},
                 {baLast, 3},    {kSep, -1},     {baBack, 4},    {baHistory, 5}, {baForward, 6},
                 {baUp, 7},      {kSep, -1},     {baRefresh, 8}, {baStop, 9},    {baHome, 10},
                 {kSep, -1},     {baInsert, 11}, {baEdit, 12},   {baDelete, 13}, {baPost, 14},
                 {baCancel, 15}, {kSep, -1},     {baPrint, 16}};
    QToolBar *buttons = bar->ButtonBar();
    const QList<QAction *> items = buttons->actions();
    // Must be fatal, because the loop below indexes the items by the table's positions. It returns
    // from this function alone; the calling test goes on.
    ASSERT_EQ(items.size(), int(std::size(table)));
    const TImageList *images = ZQ->AImages24();
    ASSERT_GE(images->Count(), 17);
    for (int pos = 0; pos < int(std::size(table)); ++pos) {
        QAction *item = items[pos];
        const auto &want = table[pos];
        if (want.Action == kSep) {
            EXPECT_TRUE(item->isSeparator()) << pos;
        } else if (want.Action == kPair) {
            // The pair is a widget holding two buttons, so it is checked through the widget, and
            // each half must be bound to its own record action.
            auto *pair = dynamic_cast<TToolUpDown *>(buttons->widgetForAction(item));
            ASSERT_NE(pair, nullptr) << pos;
            EXPECT_EQ(pair->UpButton()->defaultAction(), actions->Actions(baPrior)->Handle());
            EXPECT_EQ(pair->DownButton()->defaultAction(), actions->Actions(baNext)->Handle());
            EXPECT_EQ(pair->UpButton()->toolButtonStyle(), Qt::ToolButtonIconOnly);
        } else {
            // Compares the action object itself, not its caption: the button must share the
            // program's action so that its enabled and visible states follow along.
            EXPECT_EQ(item, actions->Actions(want.Action)->Handle()) << pos;
            auto *button = qobject_cast<QToolButton *>(buttons->widgetForAction(item));
            ASSERT_NE(button, nullptr) << pos;
            EXPECT_EQ(IconImage(button->icon(), 24),
                      ListImage(images, want.Image).convertToFormat(QImage::Format_ARGB32))
                << "position " << pos << " shows image " << want.Image;
        }
    }
    // The drop-downs: up to the top; auto refresh and refresh all; remember and default home.
    const struct {
        int Action;
        QList<int> Items;
    } menus[] = {{baUp, {baUpToTop}},
                 {baRefresh, {baAutoRefresh, baRefreshAll}},
                 {baHome, {baSetHome, kSep, baDefHome}},
                 {baInsert, {}}};
    for (const auto &m : menus) {
        auto *button = qobject_cast<QToolButton *>(
            buttons->widgetForAction(actions->Actions(m.Action)->Handle()));
        ASSERT_NE(button, nullptr);
        // An empty list means no attached drop-down. The Insert button does have a menu, but that
        // one is a TBusButMenu opened as a context menu, so it doesn't appear in menu().
        if (m.Items.isEmpty()) {
            EXPECT_EQ(button->menu(), nullptr) << m.Action;
            continue;
        }
        ASSERT_NE(button->menu(), nullptr) << m.Action;
        // In this mode the arrow opens the menu and a click on the button itself still runs its
        // action.
        EXPECT_EQ(button->popupMode(), QToolButton::MenuButtonPopup);
        const QList<QAction *> got = button->menu()->actions();
        ASSERT_EQ(got.size(), m.Items.size()) << m.Action;
        for (int i = 0; i < got.size(); ++i) {
            if (m.Items[i] == kSep)
                EXPECT_TRUE(got[i]->isSeparator());
            else
                EXPECT_EQ(got[i], actions->Actions(m.Items[i])->Handle());
        }
    }
}

// Checks the two layout calculations with plain numbers, without a window or a bus.
TEST(CoolBarRules, FirstClippedControlAndComboWidth)
{
    const struct {
        // The list holds the controls' right edges, and the answer is the index of the first edge
        // beyond the width, or -1. At width 70 the edges 30 and 60 fit and 90 doesn't, giving 2;
        // at 59 the edge 60 is already over by one, giving 1.
        QList<int> rights;
        int width, first;
    } cases[] = {
        {{30, 60, 90}, 100, -1},
        {{30, 60, 90}, 90, -1}, // the last one just fits
        {{30, 60, 90}, 70, 2},
        {{30, 60, 90}, 59, 1}, // partly visible: it is the first of the menu
        {{}, 10, -1},
    };
    for (const auto &c : cases)
        EXPECT_EQ(FirstClippedControl(c.rights, c.width), c.first) << c.width;
    // The combo gets what the bar has left after its own left offset, the widths of the other
    // controls and a margin of 5: 500 - 4 - (30 + 30 + 8) - 5 = 423. With no offset and no
    // controls, 300 leaves 295.
    EXPECT_EQ(FitComboWidth(500, 4, {30, 30, 8}), 500 - 4 - 68 - 5);
    EXPECT_EQ(FitComboWidth(300, 0, {}), 295);
}

// Walks one window through several states in turn, so the order matters: each block restores the
// bands or the style that the next one relies on.
TEST_F(CoolBarWindowTest, TheDemoShowsItsBandsAndTheButtonBandStandsInForTheExtraButtons)
{
    Arguments({demoBus});
    // The checks replace the program's message loop, because the main form exists only while
    // startup is running it. A failure to get that far would skip them without a sound, so loopRan
    // is checked at the end.
    host.RunMessageLoop = [&] {
        loopRan = true;
        // The size is fixed because the rows and the combo's width depend on it; the events must
        // be processed before positions are read.
        mainForm->resize(1000, 640);
        mainForm->show();
        QCoreApplication::processEvents();
        TBusCoolBar *bar = mainForm->CoolBar();
        TBusActions *actions = mainForm->BusActions();
        // The style's defaults: buttons and the indicator in the first row, the search box
        // in a row of its own, no task band.
        EXPECT_TRUE(bar->ButtonBand()->Visible());
        EXPECT_TRUE(bar->AnimateBand()->Visible());
        EXPECT_TRUE(bar->ComboBand()->Visible());
        EXPECT_FALSE(bar->TaskBand()->Visible());
        EXPECT_EQ(bar->ButtonBand()->Rect().top(), bar->AnimateBand()->Rect().top());
        EXPECT_GT(bar->ComboBand()->Rect().top(), bar->ButtonBand()->Rect().top());
        EXPECT_EQ(bar->ComboBand()->Text(), QStringLiteral("Go To"));
        // The bar is exactly as high as its rows need, neither cut nor with spare space.
        EXPECT_EQ(bar->height(), bar->NeededHeight());
        CheckButtonBar(bar, actions);
        EXPECT_TRUE(bar->ComboBar()->isAncestorOf(mainForm->JumpCombo()));
        const QImage picture = mainForm->grab().toImage();
        EXPECT_TRUE(SaveScreenshot(picture, QStringLiteral("cool_bar_demo.png")));

        // Kept as the reference for later: the combo must be narrower while extra buttons share
        // its bar and return to exactly this width afterwards.
        const int comboWidth = mainForm->JumpCombo()->width();
        bar->SetToolBarShown(false);
        QCoreApplication::processEvents();
        // Hiding the band through the bar also records it in the bus's style, so the choice can be
        // saved.
        EXPECT_FALSE(mainForm->Style()->ToolBar()->Visible());
        EXPECT_EQ(bar->ExtraButton(0)->defaultAction(), actions->Actions(baUp)->Handle());
        EXPECT_EQ(bar->ExtraButton(1)->defaultAction(), actions->Actions(baBack)->Handle());
        EXPECT_EQ(bar->ExtraButton(2)->defaultAction(), actions->Actions(baForward)->Handle());
        // Bound, the extra buttons show the 20-pixel images 7 to 9.
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(IconImage(bar->ExtraButton(i)->icon(), 20),
                      ListImage(ZQ->AImages20(), 7 + i).convertToFormat(QImage::Format_ARGB32))
                << i;
        }
        int shownExtras = 0;
        for (int i = 0; i < 3; ++i)
            if (bar->ExtraButton(i)->isVisible()) ++shownExtras;
        // An extra button shows only if its action is visible, so the expected count is worked out
        // from the actions and not fixed at three.
        EXPECT_EQ(shownExtras, int(actions->Actions(baUp)->Handle()->isVisible()) +
                                   int(actions->Actions(baBack)->Handle()->isVisible()) +
                                   int(actions->Actions(baForward)->Handle()->isVisible()));
        EXPECT_TRUE(bar->AnimateBand()->Visible()) << "the combo band is still there";
        if (shownExtras > 0)
            EXPECT_LT(mainForm->JumpCombo()->width(), comboWidth) << "room for the buttons";

        bar->SetToolBarShown(true);
        QCoreApplication::processEvents();
        for (int i = 0; i < 3; ++i) EXPECT_FALSE(bar->ExtraButton(i)->isVisible()) << i;
        // Once the button band is back, the extra buttons are released from their actions as well
        // as hidden.
        EXPECT_EQ(bar->ExtraButton(0)->defaultAction(), nullptr);
        EXPECT_EQ(mainForm->JumpCombo()->width(), comboWidth) << "the combo fills its bar";

        // Without the button, combo and task bands the indicator goes too.
        bar->SetToolBarShown(false);
        // The task band was hidden from the start, so this removes the last band the indicator
        // could accompany and the bar needs no height at all.
        bar->SetFolderGuideShown(false);
        EXPECT_FALSE(bar->AnimateBand()->Visible());
        EXPECT_EQ(bar->NeededHeight(), 0);
        bar->SetToolBarShown(true);
        bar->SetFolderGuideShown(true);
        EXPECT_TRUE(bar->AnimateBand()->Visible());

        // Showing a shown combo band does not apply the style again.
        mainForm->Style()->FolderGuide()->SetBreak(false);
        bar->SetFolderGuideShown(true);
        EXPECT_TRUE(bar->ComboBand()->Break());
        mainForm->Style()->FolderGuide()->SetBreak(true);

        // A style width of 0 keeps the band's width.
        bar->SetBandWidth(bar->ComboBand(), 333);
        mainForm->Style()->FolderGuide()->SetWidth(0);
        bar->ApplyStyle();
        EXPECT_EQ(bar->ComboBand()->Width(), 333);

        // Code 0 starts the busy indicator; the idle loop stops it.
        mainForm->MainDataBus()->NotifyUpdate();
        EXPECT_TRUE(bar->Indicator()->Animated());
        bar->Animate(false);
        EXPECT_FALSE(bar->Indicator()->Animated());
        mainForm->close();
        return 0;
    };
    EXPECT_EQ(RunStartupSteps(host), 0);
    EXPECT_TRUE(loopRan);
    EXPECT_TRUE(errorBoxes.isEmpty()) << errorBoxes.join(QLatin1Char('\n')).toStdString();
}

// Uses a window too narrow for the button band and works out by itself which button should head
// the chevron's menu, then compares that with the menu the bar builds.
TEST_F(CoolBarWindowTest, AChevronListsTheButtonsThatDoNotFit)
{
    Arguments({demoBus});
    host.RunMessageLoop = [&] {
        loopRan = true;
        mainForm->resize(260, 400);
        mainForm->show();
        QCoreApplication::processEvents();
        TBusCoolBar *bar = mainForm->CoolBar();
        bar->UpdateChevrons();
        TCoolBand *band = bar->ButtonBand();
        EXPECT_TRUE(band->ChevronShown()) << "the buttons need more room than the window has";
        // Filled directly, without opening the menu, so nothing waits for a user.
        bar->FillChevronMenu(band);
        const QList<QAction *> items = bar->ChevronMenu()->actions();
        EXPECT_FALSE(items.isEmpty());
        // The first item is the first button that is not wholly visible.
        QToolBar *buttons = bar->ButtonBar();
        // The buttons get the band's width less the grip on its left and the chevron itself.
        const int room = band->Rect().width() - TCoolBand::kGripWidth - band->Chevron()->width();
        QAction *first = nullptr;
        for (QAction *action : buttons->actions()) {
            QWidget *widget = buttons->widgetForAction(action);
            // QRect::right() is the last pixel inside, so one is added to get the edge. A button
            // that ends exactly at the available room still fits.
            if (action->isVisible() && widget && widget->geometry().right() + 1 > room) {
                first = action;
                break;
            }
        }
        // The fatal assertions return without a value and can't be used in a lambda that returns
        // int, so this check goes on and the next one guards against null itself.
        EXPECT_NE(first, nullptr);
        if (first && !items.isEmpty()) {
            // A separator is compared by kind, a button by the identity of its action.
            EXPECT_EQ(items.first()->isSeparator(), first->isSeparator());
            if (!first->isSeparator()) EXPECT_EQ(items.first(), first);
        }
        EXPECT_TRUE(items.contains(mainForm->BusActions()->Actions(baPrint)->Handle()))
            << "the last button is in the menu";
        mainForm->close();
        return 0;
    };
    EXPECT_EQ(RunStartupSteps(host), 0);
    EXPECT_TRUE(loopRan);
}

// Follows a drag from the bar to the bus's style and on to the file, then reads the file with a
// second bus.
TEST_F(CoolBarWindowTest, ADraggedBandIsKeptInTheBusFile)
{
    Arguments({demoBus});
    host.RunMessageLoop = [&] {
        loopRan = true;
        mainForm->resize(1000, 640);
        mainForm->show();
        QCoreApplication::processEvents();
        TBusCoolBar *bar = mainForm->CoolBar();
        // The user drags the search band up into the first row, after the indicator.
        TCoolBand *combo = bar->ComboBand();
        // The band is gripped 3 pixels inside its corner and dropped near the right end of the
        // first row, past the indicator, so it joins that row as its last band.
        bar->DragBand(combo, combo->Rect().topLeft() + QPoint(3, 3),
                      QPoint(bar->width() - 5, bar->ButtonBand()->Rect().top() + 3));
        EXPECT_FALSE(combo->Break());
        EXPECT_EQ(combo->Rect().top(), bar->ButtonBand()->Rect().top());
        const TJumpBarStyle *guide = mainForm->Style()->FolderGuide();
        EXPECT_FALSE(guide->Break());
        // The style must hold the index the band has now, since dragging it up may have changed
        // the order.
        EXPECT_EQ(guide->Index(), bar->IndexOf(combo));
        EXPECT_GT(guide->Width(), 0);
        EXPECT_TRUE(mainForm->MainDataBus()->URL()->CanSave());
        // The drag changes the style in memory only; this writes it to the file read below.
        mainForm->MainDataBus()->Save();
        mainForm->close();
        return 0;
    };
    EXPECT_EQ(RunStartupSteps(host), 0);
    ASSERT_TRUE(loopRan);
    {
        // Loaded anew from disk, so the result can't come from the window's own bus.
        std::unique_ptr<TDatabus> saved(TDatabus::CreateFromFile(nullptr, true, demoBus));
        EXPECT_FALSE(saved->Style()->FolderGuide()->Break()) << "the file keeps the layout";
    }

    EXPECT_TRUE(errorBoxes.isEmpty()) << errorBoxes.join(QLatin1Char('\n')).toStdString();
}

// The opposite way to the drag test: the layout is written into the file first and the window must
// build its bands from it.
TEST_F(CoolBarWindowTest, TheLayoutKeptInTheBusComesBackWhenItOpens)
{
    {
        // The bus as a user left it: the search band in the first row, 300 pixels wide.
        std::unique_ptr<TDatabus> bus(TDatabus::CreateFromFile(nullptr, true, demoBus));
        TJumpBarStyle *guide = bus->Style()->FolderGuide();
        guide->SetBreak(false);
        guide->SetIndex(1);
        guide->SetWidth(300);
        // The file must be complete before startup opens it, and the inner block also releases
        // this bus by then.
        ASSERT_TRUE(bus->URL()->SaveTo(demoBus));
    }
    Arguments({demoBus});
    host.RunMessageLoop = [&] {
        loopRan = true;
        mainForm->resize(1000, 640);
        mainForm->show();
        QCoreApplication::processEvents();
        TBusCoolBar *bar = mainForm->CoolBar();
        TCoolBand *combo = bar->ComboBand();
        EXPECT_FALSE(combo->Break());
        EXPECT_EQ(bar->IndexOf(combo), 1);
        EXPECT_EQ(combo->Width(), 300);
        EXPECT_EQ(combo->Rect().top(), bar->ButtonBand()->Rect().top());
        // The band begins on the pixel right after the button band, so index 1 means directly
        // beside it, without a gap.
        EXPECT_EQ(combo->Rect().left(), bar->ButtonBand()->Rect().right() + 1);
        mainForm->close();
        return 0;
    };
    EXPECT_EQ(RunStartupSteps(host), 0);
    EXPECT_TRUE(loopRan);
    EXPECT_TRUE(errorBoxes.isEmpty()) << errorBoxes.join(QLatin1Char('\n')).toStdString();
}

// Runs the indicator's property dialog twice, cancelled and then confirmed, and follows the
// accepted look to the style, the indicator and the file.
TEST_F(CoolBarWindowTest, TheIndicatorsPropertiesEditTheBusyLookKeptInTheBus)
{
    Arguments({demoBus});
    QString caption;
    host.RunMessageLoop = [&] {
        loopRan = true;
        mainForm->resize(1000, 640);
        mainForm->show();
        QCoreApplication::processEvents();
        TBusCoolBar *bar = mainForm->CoolBar();
        QAction *properties =
            bar->IndicatorMenu()->findChild<QAction *>(QStringLiteral("IndicatorProperties"));
        // The search above finds only children of the menu; an action may be shown in a menu and
        // belong to another object, so the menu's own list is tried next.
        if (!properties) {
            for (QAction *action : bar->IndicatorMenu()->actions())
                if (action->objectName() == QLatin1String("IndicatorProperties"))
                    properties = action;
        }
        EXPECT_NE(properties, nullptr);
        if (!properties) return 0;
        // Without the program's property dialog the menu has nothing to show.
        DialogServices().ShowPropertyDialog = nullptr;
        EXPECT_FALSE(bar->PrepareIndicatorMenu());
        // The dialog (the test's user) makes the second colour red and the style the next one;
        // Cancel changes nothing.
        bool confirm = false;
        // This stands for the dialog and its user. It changes the object it is given on both runs
        // and differs only in the returned answer, so a cancelled run shows whether those changes
        // were kept away from the style. The lambda refers to confirm, which it reads anew each
        // time.
        DialogServices().ShowPropertyDialog = [&](const QString &title, TObject *object, bool &) {
            caption = title;
            auto *look = dynamic_cast<TBusyStyle *>(object);
            EXPECT_NE(look, nullptr);
            if (!look) return false;
            look->SetColor2(clRed);
            look->SetStyle(1);
            return confirm;
        };
        bar->Animate(true);
        EXPECT_TRUE(bar->PrepareIndicatorMenu());
        EXPECT_FALSE(bar->Indicator()->Animated()) << "opening the menu stops the indicator";
        EXPECT_TRUE(properties->isVisible());
        EXPECT_TRUE(properties->isEnabled());
        properties->trigger();
        // The first run returned false after setting red, so the style must not have taken it.
        EXPECT_NE(mainForm->Style()->BusyStyle()->Color2(), clRed);
        confirm = true;
        properties->trigger();
        EXPECT_EQ(caption, QStringLiteral("Indicator"));
        EXPECT_EQ(mainForm->Style()->BusyStyle()->Color2(), clRed);
        EXPECT_EQ(mainForm->Style()->BusyStyle()->Style(), 1);
        // The running indicator takes the new look at once, without the style being applied again.
        EXPECT_EQ(bar->Indicator()->Color2(), clRed);
        EXPECT_EQ(int(bar->Indicator()->Style()), 1);
        // The hook refers to variables of this lambda, so it must be removed before they go out of
        // scope.
        DialogServices().ShowPropertyDialog = nullptr;
        EXPECT_TRUE(mainForm->MainDataBus()->URL()->SaveTo(demoBus));
        mainForm->close();
        return 0;
    };
    EXPECT_EQ(RunStartupSteps(host), 0);
    EXPECT_TRUE(loopRan);
    DialogServices().ShowPropertyDialog = nullptr;
    // Kept in the bus file.
    std::unique_ptr<TDatabus> bus(TDatabus::CreateFromFile(nullptr, true, demoBus));
    EXPECT_EQ(bus->Style()->BusyStyle()->Color2(), clRed);
    EXPECT_TRUE(errorBoxes.isEmpty()) << errorBoxes.join(QLatin1Char('\n')).toStdString();
}

} // namespace

// The bar and the actions are fetched once and used again after the reload, so the test also
// relies on the window keeping these objects and only filling them anew.
TEST_F(CoolBarWindowTest, AReloadKeepsTheBandsAndRefillsTheCombo)
{
    Arguments({demoBus});
    host.RunMessageLoop = [&] {
        loopRan = true;
        mainForm->resize(1000, 640);
        mainForm->show();
        QCoreApplication::processEvents();
        TBusCoolBar *bar = mainForm->CoolBar();
        TBusActions *actions = mainForm->BusActions();
        // The user put the search band into the first row and saved the bus.
        TCoolBand *combo = bar->ComboBand();
        bar->DragBand(combo, combo->Rect().topLeft() + QPoint(3, 3),
                      QPoint(bar->width() - 5, bar->ButtonBand()->Rect().top() + 3));
        EXPECT_FALSE(combo->Break());
        // Saved before the reload, so that the new layout is in the file when the bus is read
        // again.
        mainForm->MainDataBus()->Save();
        const int index = bar->IndexOf(combo);
        const QString shown = mainForm->JumpCombo()->text();
        EXPECT_FALSE(shown.isEmpty()) << "the combo names the selected row";
        // A text the user left in the combo gives way to the row shown after the reload.
        mainForm->JumpCombo()->setText(QStringLiteral("typed before the reload"));
        mainForm->ReloadBus();
        QCoreApplication::processEvents();
        EXPECT_FALSE(combo->Break()) << "the bands keep their places";
        EXPECT_EQ(bar->IndexOf(combo), index);
        EXPECT_EQ(combo->Rect().top(), bar->ButtonBand()->Rect().top());
        EXPECT_TRUE(bar->ButtonBand()->Visible());
        EXPECT_EQ(mainForm->JumpCombo()->text(), shown) << "the combo shows the row again";
        CheckButtonBar(bar, actions);
        // Each action stands once on the bars after the reload.
        int finds = 0;
        // Guards against a reload that adds the buttons to the combo bar a second time; the button
        // bar is covered by the position table above.
        for (QAction *action : bar->ComboBar()->actions())
            if (action == actions->Actions(baFindFirst)->Handle()) ++finds;
        EXPECT_EQ(finds, 1);
        mainForm->close();
        return 0;
    };
    EXPECT_EQ(RunStartupSteps(host), 0);
    EXPECT_TRUE(loopRan);
    EXPECT_TRUE(errorBoxes.isEmpty()) << errorBoxes.join(QLatin1Char('\n')).toStdString();
}

namespace {

// The visible items of a button menu by caption, separators as "-".
QStringList ShownItems(QMenu *menu)
{
    QStringList out;
    // Hidden items are skipped, so the result is what a user would see, separators included and in
    // menu order.
    for (QAction *item : menu->actions())
        if (item->isVisible()) out << (item->isSeparator() ? QStringLiteral("-") : item->text());
    return out;
}

// The window with the menu drawn where it stands over it.
QImage WindowWithMenu(QWidget *window, QMenu *menu)
{
    // An open menu is a window of its own and isn't part of the main window's picture. It is drawn
    // in afterwards at its screen position translated to the window's coordinates.
    QImage picture = window->grab().toImage();
    QPainter painter(&picture);
    painter.drawPixmap(window->mapFromGlobal(menu->pos()), menu->grab());
    return picture;
}

// Makes a task from its registered class name and returns null if that fails, so callers check the
// result before using it.
TProTask *NewTask(TDatabus *bus, const char *className, const QString &title)
{
    TProTask *task = TProTask::CreateNew(GetClass(QLatin1String(className)), bus);
    if (task) task->SetTitle(title);
    return task;
}

} // namespace

// One long sequence on the Orders node and then on Customers. Later steps build on tasks attached
// earlier, and the edit menu is checked beside the insert menu to show that each changes only its
// own kind.
TEST_F(CoolBarWindowTest, TheInsertAndEditButtonMenusFollowTheSelectedNode)
{
    Arguments({demoBus});
    host.RunMessageLoop = [&] {
        loopRan = true;
        mainForm->resize(1000, 640);
        mainForm->show();
        QCoreApplication::processEvents();
        // The checks run in a function of their own, so that a failed assertion still closes
        // the window.
        [&] {
            TDatabus *bus = mainForm->MainDataBus();
            TBusActions *actions = mainForm->BusActions();
            QToolBar *buttons = mainForm->CoolBar()->ButtonBar();
            // Gives null if the action has no tool button on the bar.
            auto buttonOf = [&](int action) {
                return qobject_cast<QToolButton *>(
                    buttons->widgetForAction(actions->Actions(action)->Handle()));
            };
            QToolButton *insertButton = buttonOf(baInsert);
            QToolButton *editButton = buttonOf(baEdit);
            ASSERT_NE(insertButton, nullptr);
            ASSERT_NE(editButton, nullptr);
            auto *insertMenu = insertButton->findChild<TBusButMenu *>();
            auto *editMenu = editButton->findChild<TBusButMenu *>();
            ASSERT_NE(insertMenu, nullptr);
            ASSERT_NE(editMenu, nullptr);
            EXPECT_FALSE(insertMenu->EditKind());
            EXPECT_TRUE(editMenu->EditKind());
            EXPECT_EQ(insertButton->contextMenuPolicy(), Qt::CustomContextMenu);
            // No other button has the menu.
            EXPECT_EQ(buttonOf(baDelete)->findChild<TBusButMenu *>(), nullptr);

            // Orders: the books may change and it has order lines to cascade to; no handbook, no
            // edit guide in the bus, no work book.
            TDataNode *orders = bus->FindDataNodeByName(QStringLiteral("Orders"));
            TDataNode *customers = bus->FindDataNodeByName(QStringLiteral("Customers"));
            ASSERT_NE(orders, nullptr);
            ASSERT_NE(customers, nullptr);
            orders->Open();
            bus->SelectNode(orders);
            QCoreApplication::processEvents();
            // The actions are brought up to date here at once, since the menu opens only on an
            // enabled button.
            actions->UpdateActions();
            ASSERT_TRUE(insertButton->isEnabled());
            ASSERT_TRUE(insertMenu->PopupFor(insertButton, QPoint(4, 4)));
            QCoreApplication::processEvents();
            EXPECT_TRUE(insertMenu->isVisible());
            EXPECT_EQ(
                ShownItems(insertMenu),
                (QStringList{QStringLiteral("Attach Handbook"), QStringLiteral("Add Handbook"),
                             QStringLiteral("-"), QStringLiteral("Cascade Processing")}));
            EXPECT_TRUE(insertMenu->AttachHandbookItem()->isEnabled());
            EXPECT_FALSE(insertMenu->AddHandbookItem()->isEnabled()) << "nothing to add to";
            EXPECT_TRUE(insertMenu->CascadeItem()->isEnabled());
            EXPECT_FALSE(insertMenu->CascadeItem()->isChecked());
            EXPECT_TRUE(SaveScreenshot(WindowWithMenu(mainForm, insertMenu),
                                       QStringLiteral("cool_bar_insert_menu.png")));
            insertMenu->close();
            // The view that takes the focus back selects its own node again.
            QCoreApplication::processEvents();
            bus->SelectNode(orders);
            ASSERT_EQ(bus->SelectedNode(), orders);

            // Attach Handbook: the bus's handbooks are offered after "<empty>"; the choice is
            // confirmed (50056) and becomes the node's insert task.
            TProTask *prices = NewTask(bus, "THandbook", QStringLiteral("Price list"));
            TProTask *suppliers = NewTask(bus, "THandbook", QStringLiteral("Suppliers"));
            ASSERT_NE(prices, nullptr);
            ASSERT_NE(suppliers, nullptr);
            QStringList offered;
            QString pick;
            // This stands for the user's choice in the list dialog: it records what was offered
            // and picks the entry named in pick. If that entry isn't offered, the index becomes
            // -1, so pick must be set before each trigger.
            bus->OnListDialog = [&](const QString &, const TStrings &list, int &index) {
                offered.clear();
                for (int i = 0; i < list.Count(); ++i) offered << list.Strings(i);
                index = int(offered.indexOf(pick));
            };
            // Cleared so that the numbers checked below hold the one confirmation and nothing from
            // earlier steps.
            prompts->Records.clear();
            pick = QStringLiteral("Price list");
            insertMenu->AttachHandbookItem()->trigger();
            EXPECT_EQ(offered.value(0), QStringLiteral("<empty>"));
            EXPECT_TRUE(offered.contains(QStringLiteral("Suppliers")));
            EXPECT_EQ(orders->DataTask(dteOnInsert), prices);
            EXPECT_EQ(orders->DataTask(dteOnEdit), nullptr) << "the Insert button's menu";
            EXPECT_EQ(prompts->Numbers(), (std::vector<int>{50056}));

            // Add Handbook: the attached one is not offered again; both become a task menu.
            insertMenu->UpdateItems(orders);
            // UpdateItems works out the states without opening the menu. The insert menu now has a
            // task to add to, while the edit menu still has none.
            EXPECT_TRUE(insertMenu->AddHandbookItem()->isEnabled());
            editMenu->UpdateItems(orders);
            EXPECT_FALSE(editMenu->AddHandbookItem()->isEnabled()) << "no edit task yet";
            pick = QStringLiteral("Suppliers");
            insertMenu->AddHandbookItem()->trigger();
            EXPECT_FALSE(offered.contains(QStringLiteral("Price list")));
            EXPECT_FALSE(offered.contains(QStringLiteral("<empty>")));
            // A second handbook needs a container, so the node's insert task changes from the
            // handbook itself to a new task menu that holds both.
            TProTask *menu = orders->DataTask(dteOnInsert);
            ASSERT_NE(menu, nullptr);
            EXPECT_TRUE(IsTaskOfClass(menu, "TTaskMenu"));
            QList<IProTask *> items;
            menu->GetTasks(items);
            QStringList titles;
            for (IProTask *item : items) titles << item->GetTitle();
            EXPECT_TRUE(titles.contains(QStringLiteral("Price list")))
                << titles.join(u',').toStdString();
            EXPECT_TRUE(titles.contains(QStringLiteral("Suppliers")))
                << titles.join(u',').toStdString();
            // A third handbook joins the menu; the two attached ones are not offered.
            TProTask *stock = NewTask(bus, "THandbook", QStringLiteral("Stock"));
            pick = QStringLiteral("Stock");
            insertMenu->AddHandbookItem()->trigger();
            EXPECT_FALSE(offered.contains(QStringLiteral("Suppliers")));
            // The same menu object must remain: the third handbook is added to it and no second
            // menu is wrapped around the first.
            EXPECT_EQ(orders->DataTask(dteOnInsert), menu);
            items.clear();
            menu->GetTasks(items);
            bool hasStock = false;
            for (IProTask *item : items) hasStock = hasStock || item->AsComponent() == stock;
            EXPECT_TRUE(hasStock);

            // Cascade Processing switches the insert cascade on the Insert menu, the edit cascade
            // on the Edit menu.
            insertMenu->CascadeItem()->trigger();
            EXPECT_TRUE(orders->Style()->Automation()->DataCascading().Contains(dctInsert));
            EXPECT_FALSE(orders->Style()->Automation()->DataCascading().Contains(dctEdit));
            insertMenu->UpdateItems(orders);
            editMenu->UpdateItems(orders);
            EXPECT_TRUE(insertMenu->CascadeItem()->isChecked());
            EXPECT_FALSE(editMenu->CascadeItem()->isChecked());
            // Starting with only the insert cascade on, this switches edit on and the next line
            // switches insert off, which leaves exactly the edit cascade. Each menu thus toggles
            // its own flag in a set they share.
            editMenu->CascadeItem()->trigger();
            insertMenu->CascadeItem()->trigger();
            EXPECT_EQ(orders->Style()->Automation()->DataCascading(), TDataCascading{dctEdit});
            // A cascade task of its own disables the switch.
            orders->SetDataTask(dteOnCascadeEdit, prices);
            editMenu->UpdateItems(orders);
            insertMenu->UpdateItems(orders);
            EXPECT_FALSE(editMenu->CascadeItem()->isEnabled());
            EXPECT_TRUE(insertMenu->CascadeItem()->isEnabled());
            orders->SetDataTask(dteOnCascadeEdit, nullptr);

            // Use Default Wizard shows with a work book of two pages and switches the form style
            // of its kind.
            EXPECT_FALSE(editMenu->WizardItem()->isVisible());
            // The item was hidden while the node had no work book; two pages are what make a
            // wizard worthwhile.
            orders->WorkBook()->AddCluster(QStringLiteral("Order"));
            orders->WorkBook()->AddCluster(QStringLiteral("Shipping"));
            ASSERT_TRUE(orders->CanEdit());
            ASSERT_TRUE(editButton->isEnabled());
            ASSERT_TRUE(editMenu->PopupFor(editButton, QPoint(4, 4)));
            QCoreApplication::processEvents();
            EXPECT_TRUE(editMenu->WizardItem()->isVisible());
            // The wizard is on by default, so the trigger below turns it off, and for the edit
            // form only.
            EXPECT_TRUE(editMenu->WizardItem()->isChecked());
            EXPECT_TRUE(SaveScreenshot(WindowWithMenu(mainForm, editMenu),
                                       QStringLiteral("cool_bar_edit_menu.png")));
            editMenu->close();
            QCoreApplication::processEvents();
            bus->SelectNode(orders);
            ASSERT_EQ(bus->SelectedNode(), orders);
            editMenu->WizardItem()->trigger();
            EXPECT_FALSE(orders->Style()->Form()->Edit()->AutoWizard());
            EXPECT_TRUE(orders->Style()->Form()->Insert()->AutoWizard());

            // Attach Edit Guide shows once the bus has an edit guide; the chosen guide becomes
            // the cascade task of the menu's kind.
            EXPECT_FALSE(editMenu->AttachEditGuideItem()->isVisible());
            TProTask *guide = NewTask(bus, "TEditGuide", QStringLiteral("Order guide"));
            ASSERT_NE(guide, nullptr);
            // The new guide shows up only when the items are worked out again, so this call must
            // come between creating it and the checks.
            editMenu->UpdateItems(orders);
            EXPECT_TRUE(editMenu->AttachEditGuideItem()->isVisible());
            EXPECT_TRUE(editMenu->AttachEditGuideItem()->isEnabled());
            pick = QStringLiteral("Order guide");
            editMenu->AttachEditGuideItem()->trigger();
            EXPECT_EQ(offered.value(0), QStringLiteral("<empty>"));
            EXPECT_EQ(orders->DataTask(dteOnCascadeEdit), guide);
            EXPECT_EQ(orders->DataTask(dteOnCascadeIns), nullptr) << "the Edit button's menu";
            orders->SetDataTask(dteOnCascadeEdit, nullptr);

            // Customers have no details to cascade to (the bus's edit guide may be attached).
            customers->Open();
            bus->SelectNode(customers);
            insertMenu->UpdateItems(customers);
            EXPECT_EQ(ShownItems(insertMenu), (QStringList{QStringLiteral("Attach Handbook"),
                                                           QStringLiteral("Add Handbook"),
                                                           QStringLiteral("Attach Edit Guide")}));
            // Without the right to change the books the items stay but are disabled.
            customers->Data()->Permission()->ChangeBooks()->Deny();
            insertMenu->UpdateItems(customers);
            EXPECT_FALSE(insertMenu->AttachHandbookItem()->isEnabled());
            EXPECT_FALSE(insertMenu->AddHandbookItem()->isEnabled());

            // The menu opens only on an enabled button and with a selected node.
            actions->Actions(baInsert)->Handle()->setEnabled(false);
            EXPECT_FALSE(insertMenu->PopupFor(insertButton, QPoint(4, 4)));
            // Enabled again first, so that the next refusal can be due only to the missing
            // selection.
            actions->Actions(baInsert)->Handle()->setEnabled(true);
            bus->SelectNode(nullptr);
            EXPECT_FALSE(insertMenu->PopupFor(insertButton, QPoint(4, 4)));
            EXPECT_FALSE(insertMenu->isVisible());
        }();
        mainForm->close();
        return 0;
    };
    EXPECT_EQ(RunStartupSteps(host), 0);
    EXPECT_TRUE(loopRan);
    EXPECT_TRUE(errorBoxes.isEmpty()) << errorBoxes.join(QLatin1Char('\n')).toStdString();
}

// Compares the hidden, shown and hidden-again band, since the spreader makes buttons only for a
// band that can be seen.
TEST_F(CoolBarWindowTest, TheTaskBandCarriesTheSpreadersButtonsOnlyWhileItShows)
{
    Arguments({demoBus});
    host.RunMessageLoop = [&] {
        loopRan = true;
        mainForm->resize(1000, 640);
        mainForm->show();
        QCoreApplication::processEvents();
        // The checks run in a function of their own, so that a failed assertion still closes
        // the window.
        [&] {
            TDatabus *bus = mainForm->MainDataBus();
            TBusCoolBar *bar = mainForm->CoolBar();
            TTaskSpreader *spreader = mainForm->TaskSpreader();
            TDataNode *customers = bus->FindDataNodeByName(QStringLiteral("Customers"));
            ASSERT_NE(customers, nullptr);
            customers->Open();
            bus->SelectNode(customers);
            TProTask *backup = NewTask(bus, "TTask", QStringLiteral("Backup"));
            ASSERT_NE(backup, nullptr);
            // The default picture is expected further down, which holds only if the task brings no
            // small glyph of its own.
            ASSERT_TRUE(!backup->Glyph20() || backup->Glyph20()->Empty());
            bus->Style()->TaskBar()->Items()->AddComponent(backup);

            // Hidden, the band takes no buttons.
            ASSERT_FALSE(bar->IsTaskBarShown());
            // Asked for explicitly while the band is hidden, so the empty result is the spreader's
            // decision and not a call that never came.
            spreader->Spread();
            EXPECT_TRUE(spreader->Buttons().isEmpty());
            EXPECT_EQ(bar->TaskBand()->IdealWidth(), 0xFFFF) << "no buttons, no chevron";

            // Shown, the band is filled after the event: the task without a 20-pixel glyph shows
            // the default task picture, and the chevron knows the buttons' width.
            bar->SetTaskBarShown(true);
            EXPECT_TRUE(bus->Style()->TaskBar()->Visible());
            // The buttons are made after the event that shows the band, not within
            // SetTaskBarShown, so they can be counted only once events have run.
            QCoreApplication::processEvents();
            const QList<TTaskButton *> buttons = spreader->Buttons();
            ASSERT_EQ(buttons.size(), 1);
            EXPECT_EQ(buttons[0]->text(), QStringLiteral("Backup"));
            EXPECT_EQ(IconImage(buttons[0]->icon(), 20),
                      ListImage(ZQ->AImages20(), 5).convertToFormat(QImage::Format_ARGB32));
            EXPECT_NE(bar->TaskBand()->IdealWidth(), 0xFFFF);
            // The bar grows to hold the filled band: its buttons are not cut.
            QCoreApplication::processEvents();
            EXPECT_GE(bar->height(), bar->NeededHeight());
            // The button's lower edge is translated to the bar's coordinates, which tests the real
            // position on screen and not just the sum of heights.
            EXPECT_GE(bar->height(), buttons[0]->mapTo(bar, QPoint(0, buttons[0]->height())).y());
            EXPECT_TRUE(SaveScreenshot(mainForm->grab().toImage(),
                                       QStringLiteral("cool_bar_task_band.png")));

            // Hiding the band clears it.
            bar->SetTaskBarShown(false);
            // Unlike the filling, the clearing is immediate: no events are processed before this
            // check.
            EXPECT_TRUE(spreader->Buttons().isEmpty());
            EXPECT_FALSE(bus->Style()->TaskBar()->Visible());
        }();
        mainForm->close();
        return 0;
    };
    EXPECT_EQ(RunStartupSteps(host), 0);
    EXPECT_TRUE(loopRan);
    EXPECT_TRUE(errorBoxes.isEmpty()) << errorBoxes.join(QLatin1Char('\n')).toStdString();
}

// Moves two actions between two bars and back, comparing the button bar with a copy of its list
// taken beforehand.
TEST_F(CoolBarWindowTest, TheBottomBarTakesDoItAndApplyOffTheButtonBarWhileItShows)
{
    Arguments({demoBus});
    host.RunMessageLoop = [&] {
        loopRan = true;
        mainForm->resize(1000, 640);
        mainForm->show();
        QCoreApplication::processEvents();
        // The checks run in a function of their own, so that a failed assertion still closes
        // the window.
        [&] {
            TBusActions *actions = mainForm->BusActions();
            QToolBar *buttons = mainForm->CoolBar()->ButtonBar();
            TBottomBar *bottom = mainForm->BottomBar();
            ASSERT_NE(bottom, nullptr);
            const QList<QAction *> before = buttons->actions();
            QAction *doIt = actions->Actions(baDoIt)->Handle();
            QAction *apply = actions->Actions(baApply)->Handle();
            // The order of the first two positions is checked now, because the expected list below
            // is cut from this one by position.
            ASSERT_EQ(before.mid(0, 2), (QList<QAction *>{doIt, apply}));

            // A window opened for a task's do it and apply.
            actions->DoItHandler = [](TDatabus *) {};
            actions->ApplyHandler = [](TDatabus *) {};
            actions->UpdateDoItApply();
            ASSERT_TRUE(doIt->isVisible());
            mainForm->Style()->BottomBar()->SetVisible(true);
            // Setting the style alone doesn't rearrange the window; applying it shows the bottom
            // bar and takes the buttons off the cool bar.
            mainForm->ApplyWorkStyle();
            QCoreApplication::processEvents();
            EXPECT_TRUE(bottom->isVisible());
            // Three entries leave though only two are buttons, because the separator at position 2
            // would otherwise open the bar.
            EXPECT_EQ(buttons->actions(), before.mid(3)) << "positions 0 to 2 leave the bar";
            EXPECT_EQ(bottom->DoItButton()->Action(), doIt);
            EXPECT_EQ(bottom->ApplyButton()->Action(), apply);
            EXPECT_TRUE(bottom->DoItButton()->isVisible());
            EXPECT_TRUE(bottom->ApplyButton()->isVisible());
            EXPECT_TRUE(SaveScreenshot(mainForm->grab().toImage(),
                                       QStringLiteral("cool_bar_bottom_bar.png")));

            // The bar is hidden as a plain widget here and not through the style, so the style and
            // the button bar must follow from that, and the bottom buttons must give up their
            // actions.
            bottom->hide();
            EXPECT_FALSE(mainForm->Style()->BottomBar()->Visible());
            EXPECT_EQ(buttons->actions(), before) << "back on the cool bar";
            EXPECT_EQ(bottom->DoItButton()->Action(), nullptr);
        }();
        mainForm->close();
        return 0;
    };
    EXPECT_EQ(RunStartupSteps(host), 0);
    EXPECT_TRUE(loopRan);
    EXPECT_TRUE(errorBoxes.isEmpty()) << errorBoxes.join(QLatin1Char('\n')).toStdString();
}
