// The main window's keyboard indicator and layout menu over the shop bus, with a keyboard of
// one layout and of two (US English and Russian).
#include "shop_bus_fixture.h"

#include "lumivane/controls/kbd_menu.h"
#include "lumivane/model/bus/bus_client.h"
#include "lumivane/model/settings/node_style.h"
#include "lumivane/model/settings/work_style.h"
#include "tests/layout_backend_double.h"
#include "tests/screenshots.h"

#include <QAction>
#include <QLabel>

namespace {

// The desktop back end is swapped for a double with a chosen list of layouts, then the window's
// menu, panel and bus notifications are driven, and the outcome is read from the double's Group
// and the panel's text. SetUp leaves customers as the selected node, which the properties and
// auto-change tests work on. The first Install of a test has to be given `previous`: it takes the
// replaced back end, and TearDown puts that back.
class KeyboardLayoutTest : public ShopWindowTest {
protected:
    void TearDown() override
    {
        // The window goes first, while the double is still installed, so whatever it asks of the
        // desktop on its way out does not reach the restored back end.
        ShopWindowTest::TearDown();
        ReplaceDesktopBackEnd(std::move(previous));
    }
    void SetUp() override
    {
        ShopWindowTest::SetUp();
        // A failed ASSERT in the base SetUp only returns from that function, so without this check
        // the next line could use a bus that was never made.
        if (HasFatalFailure()) return;
        bus->SelectNode(customers);
        ASSERT_EQ(bus->SelectedNode(), customers);
    }
    QLabel *Panel() const { return window->findChild<QLabel *>(QStringLiteral("StatusPanel0")); }

    std::unique_ptr<TDesktopBackEnd> previous;
};

} // namespace

TEST_F(KeyboardLayoutTest, WithOneLayoutThereIsNoMenuAndNoIndicator)
{
    // An empty list plays the keyboard that offers nothing to choose from.
    TLayoutBackEndDouble::Install({}, previous);
    window->UpdateKeyboardPanel();
    ASSERT_NE(Panel(), nullptr);
    EXPECT_TRUE(Panel()->text().isEmpty());
    EXPECT_EQ(Panel()->width(), 0);
    EXPECT_FALSE(window->PopupKeyboardMenu());
    EXPECT_FALSE(window->KBDMenu()->isVisible());
}

TEST_F(KeyboardLayoutTest, ChoosingRussianMovesTheGroupAndThePanelFollows)
{
    TLayoutBackEndDouble *desktop =
        TLayoutBackEndDouble::Install(TLayoutBackEndDouble::UsRu(), previous);
    window->UpdateKeyboardPanel();
    EXPECT_EQ(Panel()->text(), QStringLiteral("EN"));
    EXPECT_GT(Panel()->width(), 0);

    ASSERT_TRUE(window->PopupKeyboardMenu());
    TKBDMenu *menu = window->KBDMenu();
    QStringList captions;
    // Separators have no caption of their own and are left out, so the list compared holds just
    // the entries a user can pick.
    for (QAction *action : menu->actions())
        if (!action->isSeparator()) captions << action->text();
    EXPECT_EQ(captions, (QStringList{QStringLiteral("English (US)"), QStringLiteral("Russian"),
                                     QStringLiteral("Properties")}));
    // Unlike the captions, actions() counts separators too. The two layouts come first, so
    // positions 0 and 1 here equal the layout groups.
    EXPECT_TRUE(menu->actions().at(0)->isChecked());
    // The bus is open: "Properties" is there, for the selected plain data node.
    auto *properties = menu->findChild<QAction *>(QStringLiteral("KBDProperties"));
    ASSERT_NE(properties, nullptr);
    EXPECT_TRUE(properties->isEnabled());
    EXPECT_TRUE(SaveScreenshot(menu->grab(), QStringLiteral("main_window_kbd_menu.png")));

    // trigger() runs the action at once but does not close a menu that has popped up, hence the
    // explicit close.
    menu->actions().at(1)->trigger();
    menu->close();
    EXPECT_EQ(desktop->Group, 1);
    EXPECT_EQ(Panel()->text(), QStringLiteral("RU"));
    // A change made outside the program is heard of too.
    desktop->Group = 0;
    // Setting Group on the double tells nobody. This notification makes the window read the layout
    // again, and the panel goes from RU back to EN.
    NotifyKeyboardLayoutChanged();
    EXPECT_EQ(Panel()->text(), QStringLiteral("EN"));
}

TEST_F(KeyboardLayoutTest, PropertiesEditTheBusAndNodeSettings)
{
    TLayoutBackEndDouble *desktop =
        TLayoutBackEndDouble::Install(TLayoutBackEndDouble::UsRu(), previous);
    // Group 1 is Russian, so turning UseTableKBDL on below has to store 00000419 in the node.
    desktop->Group = 1;
    // The hook is shared by the program and the lambda refers to locals of this test, so the old
    // one is put back as soon as EditProperties returns.
    auto saved = TKBDMenu::SettingsDialog();
    TKBDAdapter seen;
    TKBDMenu::SettingsDialog() = [&](TKBDAdapter &settings) {
        // Copied before the changes, so `seen` holds what the dialog was offered, not what it gave
        // back.
        seen = settings;
        settings.UseTableKBDL = true;
        settings.AutoKBDL = true;
        settings.InitKBDL = false;
        return true;
    };
    window->KBDMenu()->SetDataBus(bus);
    window->KBDMenu()->EditProperties();
    TKBDMenu::SettingsDialog() = saved;
    EXPECT_TRUE(seen.InitKBDL);
    EXPECT_FALSE(seen.AutoKBDL);
    EXPECT_FALSE(seen.UseTableKBDL);
    EXPECT_EQ(bus->SelectedNode(), customers);
    // The answers land in two places: UseTableKBDL becomes a layout in the node's own style, the
    // other two go to the keyboard style of the bus.
    EXPECT_EQ(customers->Style()->KeyboardLayout(), QStringLiteral("00000419"));
    EXPECT_TRUE(bus->Style()->Keyboard()->AutoChange());
    EXPECT_FALSE(bus->Style()->Keyboard()->Initialize());
}

TEST_F(KeyboardLayoutTest, AutoChangeFollowsTheSelectedNodesLayout)
{
    TLayoutBackEndDouble *desktop =
        TLayoutBackEndDouble::Install(TLayoutBackEndDouble::UsRu(), previous);
    customers->Style()->SetKeyboardLayout(QStringLiteral("00000419"));
    // customers is selected since SetUp, so the test sends the selection event itself instead of
    // relying on a new selection to cause one.
    bus->NotifyClients(bcSelectionChanged, customers);
    EXPECT_EQ(desktop->Group, 0); // AutoChange is off
    bus->Style()->Keyboard()->SetAutoChange(true);
    bus->NotifyClients(bcSelectionChanged, customers);
    EXPECT_EQ(desktop->Group, 1);
    EXPECT_EQ(Panel()->text(), QStringLiteral("RU"));
    // A node without a layout of its own leaves the layout alone.
    customers->Style()->SetKeyboardLayout(QString());
    bus->NotifyClients(bcSelectionChanged, customers);
    EXPECT_EQ(desktop->Group, 1);
}

TEST_F(KeyboardLayoutTest, CtrlKPopsTheMenuUpOnlyWithSeveralLayouts)
{
    auto *key = window->findChild<QAction *>(QStringLiteral("KeyboardMenuKey"));
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(key->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_K));
    TLayoutBackEndDouble::Install({}, previous);
    key->trigger();
    EXPECT_FALSE(window->KBDMenu()->isVisible()) << "one layout: nothing";
    // The second Install hands out the first double. It goes to `single`, because passing
    // `previous` again would overwrite the original back end that TearDown needs.
    std::unique_ptr<TDesktopBackEnd> single;
    TLayoutBackEndDouble::Install(TLayoutBackEndDouble::UsRu(), single);
    window->UpdateKeyboardPanel();
    key->trigger();
    EXPECT_TRUE(window->KBDMenu()->isVisible());
    window->KBDMenu()->close();
}
