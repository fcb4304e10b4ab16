// The menu bar's picture item: hidden until shown, then a square at the bar's right end whose
// shortcut runs its command only while it shows; its hint comes after a pause below the cursor
// and goes with the next tick or a click. The visible cursor height reads the cursor's mask.
#include "lumivane/mainwin/inet_menu_item.h"

#include "tests/screenshots.h"
#include "tests/user_events.h"

#include <QApplication>
#include <QBitmap>
#include <QLabel>
#include <QMainWindow>
#include <QMenuBar>
#include <QPainter>
#include <QKeyEvent>
#include <QMouseEvent>
#include <gtest/gtest.h>

namespace {

// Places the item in the menu bar of a real window, where its position and size can be measured.
// Every way of running its command ends in the same callback, so clicks counts them all.
class InetMenuItemTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        window.resize(400, 200);
        window.menuBar()->addMenu(QStringLiteral("&File"));
        window.menuBar()->addMenu(QStringLiteral("&Help"));
        item = new TInetMenuItem(
            window.menuBar(), [this] { ++clicks; }, &window, QStringLiteral("Ctrl+U"),
            QStringLiteral("Download the update"));
        QPixmap picture(16, 16);
        picture.fill(Qt::darkGreen);
        item->SetPicture(picture);
        window.show();
        window.activateWindow();
        QApplication::setActiveWindow(&window);
        QApplication::processEvents();
    }

    QMainWindow window;
    TInetMenuItem *item = nullptr;
    int clicks = 0;
};

TEST_F(InetMenuItemTest, HiddenItsShortcutDoesNothingShownItIsASquareAtTheRightEnd)
{
    EXPECT_FALSE(item->isVisible());
    // The hint is the text given at construction, two spaces and the shortcut.
    EXPECT_EQ(item->Hint(), QStringLiteral("Download the update  Ctrl+U"));
    EXPECT_EQ(item->Action()->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_U));
    // Qt ignores the shortcut of an action that is disabled or invisible, so one of the two being
    // off is enough.
    EXPECT_FALSE(item->Action()->isEnabled() && item->Action()->isVisible())
        << "the shortcut rests while the item is hidden";
    EXPECT_EQ(clicks, 0);

    item->ShowItem();
    QApplication::processEvents();
    EXPECT_TRUE(item->isVisible());
    EXPECT_EQ(window.menuBar()->cornerWidget(Qt::TopRightCorner), item);
    EXPECT_EQ(item->width(), item->height());
    // The item's left edge must lie in the right half of the window.
    EXPECT_GT(item->mapTo(&window, QPoint(0, 0)).x(), window.width() / 2);
    ASSERT_TRUE(item->Action()->isEnabled() && item->Action()->isVisible());
    // The action and then a mouse click on the item each add one to the count: two routes, one
    // command.
    item->Action()->trigger();
    EXPECT_EQ(clicks, 1);
    ClickAt(item, Qt::LeftButton, item->rect().center());
    EXPECT_EQ(clicks, 2);
    SaveScreenshot(window.grab(), QStringLiteral("inet_menu_item.png"));

    item->HideItem();
    EXPECT_FALSE(item->Action()->isEnabled() && item->Action()->isVisible());
    EXPECT_EQ(clicks, 2);
}

TEST_F(InetMenuItemTest, TheCursorIsOnTheIconOnlyInsideTheSquareOfAShownItem)
{
    // The height is used for both coordinates, because the sensitive area is a square with the
    // item's height as its side.
    const QPoint centre = item->mapToGlobal(QPoint(item->height() / 2, item->height() / 2));
    EXPECT_FALSE(item->IsPointOnIcon(centre)) << "hidden";
    item->ShowItem();
    QApplication::processEvents();
    // Worked out again, because showing the item lets the menu bar lay it out and its size and
    // place may change.
    const QPoint inside = item->mapToGlobal(QPoint(item->height() / 2, item->height() / 2));
    EXPECT_TRUE(item->IsPointOnIcon(inside));
    // Just past the square, first to the right and then below.
    EXPECT_FALSE(item->IsPointOnIcon(item->mapToGlobal(QPoint(item->height() + 1, 1))));
    EXPECT_FALSE(item->IsPointOnIcon(item->mapToGlobal(QPoint(1, item->height() + 1))));
}

TEST_F(InetMenuItemTest, TheHintShowsAfterThePauseOnceAndGoesAtTheNextTickOrAClick)
{
    item->ShowItem();
    QApplication::processEvents();
    // Only starts the pause; the hint window does not exist until ShowHint has run.
    item->SetHintActive(true);
    THintTimer *timer = item->HintTimer();
    ASSERT_NE(timer, nullptr);
    EXPECT_TRUE(timer->isActive()) << "the hint pause runs";
    EXPECT_EQ(timer->Hint, item->Hint());
    EXPECT_EQ(timer->HintWindow(), nullptr) << "no hint before the pause";

    // Called directly instead of waiting for the pause to run out; Tick below is called by hand
    // for the same reason.
    timer->ShowHint();
    ASSERT_NE(timer->HintWindow(), nullptr);
    EXPECT_TRUE(timer->HintShowing());
    EXPECT_EQ(timer->HintWindow()->text(), item->Hint());
    EXPECT_GE(timer->HintWindow()->y(), QCursor::pos().y()) << "below the cursor";
    // One timer serves both pauses: the one before the hint and the one after which it hides.
    EXPECT_TRUE(timer->isActive()) << "the hide pause runs";
    QImage picture = window.grab().toImage();
    {
        // The hint is a window of its own and so is missing from the main window's grab; it is
        // painted in at its place.
        QPainter painter(&picture);
        const QPoint at = window.mapFromGlobal(timer->HintWindow()->pos());
        painter.drawImage(at, timer->HintWindow()->grab().toImage());
    }
    SaveScreenshot(picture, QStringLiteral("inet_menu_item_hint.png"));
    timer->Tick();
    EXPECT_FALSE(timer->HintShowing());

    // The same cursor position shows it no second time.
    timer->ShowHint();
    EXPECT_FALSE(timer->HintShowing());

    // A click switches the hint off.
    item->SetHintActive(true);
    EXPECT_TRUE(timer->isActive());
    // Click stops the pending hint and runs the command as well, hence the single count at the
    // end.
    item->Click();
    EXPECT_FALSE(timer->isActive());
    EXPECT_EQ(clicks, 1);
}

TEST(VisibleCursorHeight, TheLastOpaqueRowBelowTheHotSpot)
{
    struct TCase {
        int LastRow; // the last row with an opaque pixel; -1 none
        int HotY;
        int Expected;
    };
    // The height runs from the hot spot to the last opaque row, both included: row 20 with hot
    // spot 5 gives 20 - 5 + 1 = 16. An empty mask gives the full 32.
    const TCase cases[] = {{20, 0, 21}, {20, 5, 16}, {31, 0, 32}, {0, 0, 1}, {-1, 0, 32}};
    for (const TCase &c : cases) {
        QBitmap mask(32, 32);
        // Starts with no pixel set, which is also the finished mask for the case of -1.
        mask.clear();
        if (c.LastRow >= 0) {
            QPainter painter(&mask);
            painter.setPen(Qt::color1);
            painter.drawLine(0, 0, 0, c.LastRow);
            painter.drawPoint(7, c.LastRow);
        }
        EXPECT_EQ(VisibleCursorHeight(mask.toImage(), c.HotY, 32), c.Expected)
            << "last row " << c.LastRow << ", hot spot " << c.HotY;
    }
    // Without a mask the given height comes back unchanged; the hot spot of 3 is not taken off.
    EXPECT_EQ(VisibleCursorHeight(QImage(), 3, 32), 32) << "no mask";
}

} // namespace
