// The main window's status bar over the shop bus: the state pictures of record changes, the
// keyboard indicator, the path panel and its menu.
#include "shop_bus_fixture.h"

#include "lumivane/controls/image_module.h"
#include "lumivane/mainwin/bus_actions.h"
#include "lumivane/model/bus/bus_client.h"
#include "platform/gui/image_list.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QStatusBar>
#include <QToolButton>

namespace {

class StatusBarTest : public ShopWindowTest {
protected:
    void SetUp() override
    {
        ShopWindowTest::SetUp();
        // A failed ASSERT in the base leaves only the base's SetUp; without this check the lookups
        // below would run on a half-made fixture.
        if (HasFatalFailure()) return;
        stateImg = window->findChild<QLabel *>(QStringLiteral("StateImg"));
        ASSERT_NE(stateImg, nullptr);
        ASSERT_NE(ZQ, nullptr);
    }
    QImage ShownPicture() const { return stateImg->pixmap().toImage(); }
    QImage MenuPicture(int index) const
    {
        // The expected image takes the same way through QPixmap as the shown one. That conversion
        // can change the pixel format, and QImage counts a different format as a difference.
        return QPixmap::fromImage(ZQ->MMImages()->Image(index)).toImage();
    }

    QLabel *stateImg = nullptr;
};

} // namespace

TEST_F(StatusBarTest, RecordChangesShowTheirStatePictures)
{
    // An index of -1 means no picture, and the label is hidden with it.
    EXPECT_EQ(window->StateImageIndex(), -1);
    EXPECT_TRUE(stateImg->isHidden());
    // What the node's record operations announce, and the picture each shows.
    const struct {
        int code;
        // Puts the node into insert state for the notification. The same bcBeforePost shows
        // picture 1 without it and picture 0 with it.
        bool inserting;
        int image;
    } cases[] = {
        {bcEditStarts, false, 1},   {bcInsertStarts, false, 0},  {bcDuplicateStarts, false, 0},
        {bcBeforeDelete, false, 2}, {bcBeforeRefresh, false, 5}, {bcSearchStep, false, 14},
        {bcBeforePost, false, 1},   {bcBeforePost, true, 0},
    };
    for (const auto &c : cases) {
        // Neighbouring cases share a picture, such as 0 for insert and duplicate. Without this
        // reset a code that did nothing would pass on what the case before it left.
        window->ShowStateImage(20); // a picture none of the cases shows
        if (c.inserting) customers->StartInsert();
        bus->NotifyClients(c.code, customers);
        // Ends the insert before the next case. The checks below still expect the case's picture,
        // so cancelling must not change it.
        if (c.inserting) customers->CancelEdits();
        EXPECT_EQ(window->StateImageIndex(), c.image) << c.code;
        EXPECT_FALSE(stateImg->isHidden()) << c.code;
        EXPECT_EQ(ShownPicture(), MenuPicture(c.image)) << c.code;
    }
}

TEST_F(StatusBarTest, TheEditActionShowsTheEditPicture)
{
    // The action asks the bus for editing through this hook, and the hook puts Customers into edit
    // state.
    bus->OnNeedEdit = [this](TObject *) { customers->StartEdit(); };
    window->BusActions()->OnEditTest = [] { return true; };
    // The actions are brought up to date after the edit test is set, so that they take its answer
    // into account.
    window->BusActions()->UpdateActions();
    ASSERT_TRUE(window->BusActions()->ExecuteIndex(baEdit));
    EXPECT_EQ(window->StateImageIndex(), 1);
    customers->CancelEdits();
}

TEST_F(StatusBarTest, AHiddenStatusBarShowsNoPicture)
{
    auto *status = window->findChild<QStatusBar *>(QStringLiteral("Status"));
    ASSERT_NE(status, nullptr);
    status->hide();
    bus->NotifyClients(bcBeforeDelete, customers);
    // The index stays at -1 as well: the change is not recorded for later, not merely left
    // undrawn.
    EXPECT_EQ(window->StateImageIndex(), -1);
    EXPECT_TRUE(stateImg->isHidden());
}

TEST_F(StatusBarTest, KeyboardPanelShowsTheInputLanguage)
{
    auto *panel = window->findChild<QLabel *>(QStringLiteral("StatusPanel0"));
    ASSERT_NE(panel, nullptr);
    // The language with several layouts; nothing with one.
    const QString text = TKestrom::KeyboardLayoutText();
    // The layouts of the machine decide the text, so the test accepts nothing or two capitals and
    // then compares the panel with the same function.
    EXPECT_TRUE(text.isEmpty() || (text.size() == 2 && text == text.toUpper()));
    EXPECT_EQ(panel->text(), text);
}

TEST_F(StatusBarTest, PathPanelShortensLongPathsAndItsMenuCopiesThePath)
{
    auto *panel = window->findChild<QLabel *>(QStringLiteral("StatusPanel3"));
    auto *status = window->findChild<QStatusBar *>(QStringLiteral("Status"));
    ASSERT_NE(panel, nullptr);
    window->UpdatePathPanel();
    // The path joins folder and node with a backslash and leaves out the bus title.
    EXPECT_EQ(panel->text(), QStringLiteral("Sales\\Customers"));
    EXPECT_EQ(status->toolTip(), QStringLiteral("Sales\\Customers"));

    // A narrow window leaves room for part of the path only; the tip keeps all of it.
    window->resize(260, 600);
    // The panel is fitted to its new width while events are processed, so the text is read only
    // after this.
    QCoreApplication::processEvents();
    EXPECT_NE(panel->text(), QStringLiteral("Sales\\Customers"));
    // U+2026 is the ellipsis that marks the part left out.
    EXPECT_TRUE(panel->text().contains(QChar(0x2026))) << panel->text().toStdString();
    EXPECT_EQ(status->toolTip(), QStringLiteral("Sales\\Customers"));

    QMenu *menu = window->StatusMenu();
    ASSERT_NE(menu, nullptr);
    auto *copy = menu->findChild<QAction *>(QStringLiteral("mi_StatusCopy"));
    ASSERT_NE(copy, nullptr);
    // A known text beforehand shows that the action really wrote to the clipboard.
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    copy->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("Sales\\Customers"));
}

TEST_F(StatusBarTest, FilterIndicatorSwitchesTheNodesFiltersOff)
{
    auto *button = window->findChild<QToolButton *>(QStringLiteral("btFilterInd"));
    ASSERT_NE(button, nullptr);
    TBusActions *actions = window->BusActions();
    actions->UpdateActions();
    EXPECT_FALSE(button->isEnabled()) << "no filter is on";
    // Setting the filter text does not switch it on; that is the next call.
    customers->SetUserFilter(QStringLiteral("city = 'Oslo'"));
    customers->SetUserFilterActive(true);
    ASSERT_EQ(ColumnValues(*ds, QStringLiteral("name")), QStringList{"Alder & Sons"});
    actions->UpdateActions();
    ASSERT_TRUE(button->isEnabled());
    button->click();
    // One customer of four passed the filter, and the click brings back all four.
    EXPECT_EQ(ColumnValues(*ds, QStringLiteral("name")).size(), 4);
    EXPECT_FALSE(customers->UserFilterOn());
}
