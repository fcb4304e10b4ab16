// The work-book tab set: which arrow keys leave it by the side its tabs stand on, and in the
// main window such a key takes the focus to the detail frame's page.
#include "shop_bus_fixture.h"

#include "lumivane/mainwin/my_tab_set.h"

#include <QKeyEvent>
#include <QStackedWidget>

// The expectations hold for the position alone: IsLeaveKey is asked directly, with no tabs added,
// no window shown and no key event sent.
TEST(MyTabSetTest, TheLeaveKeysFollowThePosition)
{
    // The keys that leave are the arrows pointing across the row of tabs. With tpTop, Up and Down
    // leave while Left and Right stay for stepping; with tpLeft it is the other way round. The
    // last row checks that Tab does not count as one.
    const struct {
        TTabPosition Position;
        int Key;
        bool Leaves;
    } cases[] = {
        {tpTop, Qt::Key_Up, true},      {tpTop, Qt::Key_Down, true},
        {tpTop, Qt::Key_Left, false},   {tpTop, Qt::Key_Right, false},
        {tpBottom, Qt::Key_Down, true}, {tpBottom, Qt::Key_Left, false},
        {tpLeft, Qt::Key_Left, true},   {tpLeft, Qt::Key_Right, true},
        {tpLeft, Qt::Key_Up, false},    {tpRight, Qt::Key_Right, true},
        {tpRight, Qt::Key_Down, false}, {tpTop, Qt::Key_Tab, false},
    };
    for (const auto &c : cases) {
        TMyTabSet tabs;
        tabs.SetTabPosition(c.Position);
        EXPECT_EQ(tabs.IsLeaveKey(c.Key), c.Leaves) << int(c.Position) << " " << c.Key;
    }
    TMyTabSet side;
    side.SetTabPosition(tpLeft);
    // The position also sets Qt's own shape, so tpLeft gives a tab bar standing on the west side.
    EXPECT_EQ(side.shape(), QTabBar::RoundedWest);
}

TEST(MyTabSetTest, OnlyAPlainLeaveKeyCallsTheOwner)
{
    // No position is set, so the checks below also rely on the default: Down leaves and Right
    // steps.
    TMyTabSet tabs;
    tabs.addTab(QStringLiteral("One"));
    tabs.addTab(QStringLiteral("Two"));
    int leaves = 0;
    tabs.OnLeaveKey = [&] { ++leaves; };
    // sendEvent delivers the key before it returns, so the counter can be read straight after each
    // press without running the event loop.
    auto press = [&](int key, Qt::KeyboardModifiers mods) {
        QKeyEvent event(QEvent::KeyPress, key, mods);
        QApplication::sendEvent(&tabs, &event);
    };
    press(Qt::Key_Down, Qt::NoModifier);
    EXPECT_EQ(leaves, 1);
    press(Qt::Key_Down, Qt::ShiftModifier);
    press(Qt::Key_Right, Qt::NoModifier);
    EXPECT_EQ(leaves, 1);
    EXPECT_EQ(tabs.currentIndex(), 1) << "Right still steps through the tabs";
}

namespace {
class BookTabWindowTest : public ShopWindowTest {};
} // namespace

TEST_F(BookTabWindowTest, DownOnTheBookTabsFocusesTheDetailPage)
{
    auto *tabs = dynamic_cast<TMyTabSet *>(window->BookTabSet());
    ASSERT_NE(tabs, nullptr);
    tabs->addTab(QStringLiteral("Page"));
    // A hidden widget cannot take the focus, so the tab set is shown before setFocus, and the
    // events are processed before the key is sent.
    tabs->show();
    window->activateWindow();
    tabs->setFocus();
    QApplication::processEvents();
    QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
    QApplication::sendEvent(tabs, &down);
    QApplication::processEvents();
    QWidget *page = window->DetailFrame()->currentWidget();
    ASSERT_NE(page, nullptr);
    // The page may pass the focus on to one of its children, so either counts.
    EXPECT_TRUE(page == QApplication::focusWidget() ||
                page->isAncestorOf(QApplication::focusWidget()))
        << "focus on "
        << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName().toStdString()
                                        : "none");
}
