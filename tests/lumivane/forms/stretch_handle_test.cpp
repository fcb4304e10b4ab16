// Moving and sizing a control with the stretch handle.
#include "lumivane/forms/stretch_handle.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <gtest/gtest.h>

namespace {

// `sendEvent` delivers at once, so the handle has finished its work when this returns. A move
// carries the button only as held, not as changed.
void Mouse(QWidget *w, QEvent::Type type, QPoint p, Qt::MouseButton button = Qt::LeftButton)
{
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton
                                  : type == QEvent::MouseMove        ? Qt::MouseButtons(button)
                                                                     : Qt::MouseButtons(button);
    QMouseEvent e(type, QPointF(p), QPointF(w->mapToGlobal(p)),
                  type == QEvent::MouseMove ? Qt::NoButton : button, held, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

// The event goes directly to the widget, so it needs no keyboard focus.
void Key(QWidget *w, int key, Qt::KeyboardModifiers mods = {})
{
    QKeyEvent e(QEvent::KeyPress, key, mods);
    QApplication::sendEvent(w, &e);
}

class StretchHandleTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        parent.resize(400, 300);
        // The parent owns this control and deletes it.
        control = new QWidget(&parent);
        control->setGeometry(40, 50, 100, 30);
        parent.show();
    }
    QWidget parent;
    QWidget *control = nullptr;
    // Must stay declared after `parent`. Attaching makes the handle a child of `parent`, and a
    // parent deletes the children it still has; as the later member, the handle is destroyed first
    // and has left by then.
    TStretchHandle handle;
};

} // namespace

TEST_F(StretchHandleTest, AttachLaysTheHandleOverTheControl)
{
    handle.Attach(control, false);
    ASSERT_TRUE(handle.IsAttached());
    // The handle starts 2 pixels left of and above the control and is 5 larger each way: 40 - 2 =
    // 38, 50 - 2 = 48, 100 + 5 = 105, 30 + 5 = 35.
    EXPECT_EQ(handle.geometry(), QRect(38, 48, 105, 35));
    EXPECT_EQ(handle.parentWidget(), &parent);
    EXPECT_TRUE(handle.isVisible());
    // Detaching hands back the control it was laid over and hides the handle.
    EXPECT_EQ(handle.Detach(), control);
    EXPECT_FALSE(handle.IsAttached());
    EXPECT_FALSE(handle.isVisible());
}

TEST_F(StretchHandleTest, ModesByPosition)
{
    handle.Attach(control, false);
    const int w = handle.width(), h = handle.height();
    // Modes 1 to 4 are the corners: top left, top right, bottom left, bottom right. Modes 5 to 8
    // are the middles of the top, left, bottom and right edges, and 0 means moving. The last case
    // lies on the top edge but 10 pixels beside its middle, so it moves as well.
    const struct {
        QPoint at;
        int mode;
    } cases[] = {{{1, 1}, 1},         {{w - 1, h - 1}, 4}, {{w - 1, 1}, 2}, {{1, h - 1}, 3},
                 {{w / 2, 1}, 5},     {{w / 2, h - 1}, 7}, {{1, h / 2}, 6}, {{w - 1, h / 2}, 8},
                 {{w / 2, h / 2}, 0}, {{w / 2 + 10, 1}, 0}};
    for (const auto &c : cases)
        EXPECT_EQ(handle.DetectMode(c.at), c.mode) << c.at.x() << "," << c.at.y();
}

TEST_F(StretchHandleTest, GridTwoSnapsElevenToEight)
{
    // The grid is set before attaching, and the start position is noted afterwards, because
    // attaching places the handle.
    handle.SetGridX(2);
    handle.SetGridY(2);
    handle.Attach(control, false);
    const QPoint start = handle.pos();
    // Drag in move mode from (20, 10) to (31, 10): the points snap to 18 and 28.
    Mouse(&handle, QEvent::MouseMove, QPoint(20, 10));
    // The move before the press settles the mode; (20, 10) is on no corner or edge middle.
    ASSERT_EQ(handle.DragMode(), 0);
    Mouse(&handle, QEvent::MouseButtonPress, QPoint(20, 10));
    // No move is sent in between, so the release alone must apply the drag.
    Mouse(&handle, QEvent::MouseButtonRelease, QPoint(31, 10));
    // The distance is taken between the snapped points, 28 - 18 = 10, although the mouse went 11.
    EXPECT_EQ(handle.pos(), start + QPoint(10, 0));
    EXPECT_EQ(control->pos(), QPoint(50, 50));
    // A single point: 11 snaps to 11 div 2 x 2 - 2 = 8.
    Mouse(&handle, QEvent::MouseButtonPress, QPoint(20, 10));
    Mouse(&handle, QEvent::MouseButtonRelease, QPoint(11, 10));
    // From 18 to 8 is 10 to the left, which takes the control from 50 back to 40.
    EXPECT_EQ(control->pos(), QPoint(40, 50));
}

TEST_F(StretchHandleTest, ResizingStopsAtFiveByFive)
{
    handle.Attach(control, false);
    // The last pixel inside the handle, (104, 34), is the bottom right corner.
    const QPoint corner(handle.width() - 1, handle.height() - 1);
    Mouse(&handle, QEvent::MouseMove, corner);
    ASSERT_EQ(handle.DragMode(), 4);
    Mouse(&handle, QEvent::MouseButtonPress, corner);
    // This drag would take off 104 and 34 pixels. The handle stops at 5 by 5, which leaves nothing
    // for the control.
    Mouse(&handle, QEvent::MouseButtonRelease, QPoint(0, 0));
    EXPECT_EQ(handle.size(), QSize(5, 5));
    EXPECT_EQ(control->size(), QSize(0, 0)) << "the control is five pixels smaller than the handle";
}

TEST_F(StretchHandleTest, KeysNudgeResizePostAndCancel)
{
    int posted = 0, cancelled = 0;
    // The comparison adds 1 only when the callback gets the attached control, so a wrong argument
    // would leave the count at 0.
    handle.OnPost = [&](QWidget *c) { posted += c == control; };
    handle.OnCancel = [&](QWidget *c) { cancelled += c == control; };
    handle.Attach(control, false);
    Key(&handle, Qt::Key_Right);
    // An arrow key alone moves by one pixel; with Shift it changes the size instead, here the
    // width from 100 to 101.
    EXPECT_EQ(control->geometry(), QRect(41, 50, 100, 30));
    Key(&handle, Qt::Key_Right, Qt::ShiftModifier);
    EXPECT_EQ(control->geometry(), QRect(41, 50, 101, 30));
    Key(&handle, Qt::Key_Escape);
    EXPECT_EQ(cancelled, 1);
    // Both steps are undone, back to the bounds the control had when it was attached.
    EXPECT_EQ(control->geometry(), QRect(40, 50, 100, 30)) << "Cancel restores the bounds";
    handle.Attach(control, false);
    Key(&handle, Qt::Key_Down);
    Key(&handle, Qt::Key_Return);
    EXPECT_EQ(posted, 1);
    EXPECT_FALSE(handle.IsAttached());
    // Posting keeps the step down, 50 + 1 = 51, and detaches the handle.
    EXPECT_EQ(control->geometry(), QRect(40, 51, 100, 30));
}

TEST_F(StretchHandleTest, FixedHeightKeepsTheHeight)
{
    handle.Attach(control, true);
    // The asked height of 80 is refused: the handle stays at 30 + 5 = 35. Shift with Down, the key
    // that would make the control taller, has no effect either.
    handle.SetHandleBounds(QRect(38, 48, 105, 80));
    EXPECT_EQ(control->height(), 30);
    EXPECT_EQ(handle.height(), 35);
    Key(&handle, Qt::Key_Down, Qt::ShiftModifier);
    EXPECT_EQ(control->height(), 30);
}

TEST_F(StretchHandleTest, TwoHandlesOnOneParentTurnGreyAndMoveTogether)
{
    auto *other = new QWidget(&parent);
    other->setGeometry(200, 100, 50, 20);
    TStretchHandle second;
    handle.Attach(control, false);
    // A lone handle shows its primary colour. Attaching the second one recolours the first without
    // a call to it.
    EXPECT_EQ(handle.CurrentColor(), handle.PrimaryColor());
    second.Attach(other, false);
    EXPECT_EQ(handle.CurrentColor(), handle.SecondaryColor());
    EXPECT_EQ(second.CurrentColor(), second.SecondaryColor());
    // The same point gives mode 1, the top left corner, for a single handle.
    EXPECT_EQ(second.DetectMode(QPoint(1, 1)), 0) << "no resizing with several handles";
    // The key goes to the second handle only, yet both controls move one pixel to the left.
    Key(&second, Qt::Key_Left);
    EXPECT_EQ(other->pos(), QPoint(199, 100));
    EXPECT_EQ(control->pos(), QPoint(39, 50));
    second.Detach();
}

TEST(StretchHandleScrollTest, CancelRestoresTheScrollPositions)
{
    TBaseScroller area;
    area.resize(200, 100);
    auto *page = new QWidget;
    page->resize(600, 600);
    area.setWidget(page);
    auto *control = new QWidget(page);
    control->setGeometry(300, 300, 60, 20);
    area.show();
    // Set before attaching, so 120 down and 0 across are the positions that Cancel has to bring
    // back, whatever the bars show by then.
    area.verticalScrollBar()->setValue(120);
    TStretchHandle handle;
    handle.Attach(control, false);
    // This moves the control away from its place, so Cancel has bounds to restore as well as
    // scroll positions.
    handle.SetHandleBounds(QRect(100, 100, 70, 30));
    area.verticalScrollBar()->setValue(250);
    area.horizontalScrollBar()->setValue(80);
    handle.Cancel();
    EXPECT_EQ(area.verticalScrollBar()->value(), 120);
    EXPECT_EQ(area.horizontalScrollBar()->value(), 0);
    EXPECT_EQ(control->geometry(), QRect(300, 300, 60, 20));
}

TEST(BaseScrollerTest, ArrowsStepByTheBarIncrement)
{
    TBaseScroller area;
    area.resize(200, 100);
    auto *page = new QWidget;
    page->resize(600, 600);
    area.setWidget(page);
    area.show();
    // Two presses of 7 give 14, which shows that the step is read from the bar and is not a fixed
    // size.
    area.verticalScrollBar()->setSingleStep(7);
    Key(&area, Qt::Key_Down);
    Key(&area, Qt::Key_Down);
    EXPECT_EQ(area.verticalScrollBar()->value(), 14);
    area.ScrollHome();
    EXPECT_EQ(area.verticalScrollBar()->value(), 0);
}
