// The split panel: balance rules, layout of the panes, orientation, shown panes, pane
// assignment and the drag of the divider.

#include "lumivane/controls/split_panel.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <gtest/gtest.h>

namespace {

// Each test builds its own, so balance, orientation and shown panes do not carry over from one
// test to the next.
struct Panel {
    Panel()
    {
        pan.resize(1006, 406); // a free length of 1000 across, 400 down
        first = new QWidget;
        second = new QWidget;
        pan.SetFirstControl(first);
        pan.SetSecondControl(second);
        // A child counts as visible only when its parents are shown, and the tests check isVisible
        // on the panes and the bar.
        pan.show();
    }
    TSplitPan pan;
    QWidget *first;
    QWidget *second;
};

// Delivers a mouse event straight to w, with the local position and the matching global one. On
// release the set of held buttons is empty, as it is in a real release.
void Send(QWidget *w, QEvent::Type type, const QPoint &local, Qt::MouseButton button)
{
    const QPointF l(local), g(w->mapToGlobal(local));
    QMouseEvent e(type, l, g, button, type == QEvent::MouseButtonRelease ? Qt::NoButton : button,
                  Qt::NoModifier);
    // sendEvent returns after the handler has run, so an event on the stack is enough and direct
    // effects can be checked at once.
    QApplication::sendEvent(w, &e);
}

// Handles work that was posted rather than done at once; several rounds also catch events posted
// by the handlers themselves.
void Settle()
{
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
}

TEST(SplitPanel, BalanceIsClampedAndApplied)
{
    Panel p;
    // The balance counts ten-thousandths of the free length, so 2500 gives 1000 * 2500 / 10000 =
    // 250 pixels. The limits are 20 and 9980, which leave 2 pixels to the smaller pane.
    struct Case {
        int written, stored, firstWidth;
    } cases[] = {{0, 20, 2}, {10000, 9980, 998}, {5000, 5000, 500}, {2500, 2500, 250}};
    for (const Case &c : cases) {
        p.pan.SetBalance(c.written);
        EXPECT_EQ(p.pan.Balance(), c.stored) << c.written;
        EXPECT_EQ(p.first->width(), c.firstWidth) << c.written;
        EXPECT_EQ(p.pan.Balancer()->x(), c.firstWidth);
        EXPECT_EQ(p.second->x(), c.firstWidth + TBalancer::kThickness);
        // With 5000 the first pane takes 500, the bar 6, and the second starts at 506 with the
        // remaining 500.
        EXPECT_EQ(p.second->width(), 1006 - c.firstWidth - TBalancer::kThickness);
    }
}

TEST(SplitPanel, FixBalanceBringsAResizedLayoutBack)
{
    Panel p;
    // The balance is read back from the layout as it is (here: a bar moved behind its back).
    p.pan.Balancer()->move(1000, 0);
    // The bar at 1000 of 1000 free pixels reads as about 10000, beyond the upper limit.
    EXPECT_GT(p.pan.Balance(), 9980);
    p.pan.FixBalance();
    // The two ends are treated differently: from above, the balance comes back to 9780, which is
    // 200 inside the limit, but from below it comes back to the limit of 20 itself.
    EXPECT_EQ(p.pan.Balance(), 9780);
    p.pan.Balancer()->move(0, 0);
    EXPECT_LT(p.pan.Balance(), 20);
    p.pan.FixBalance();
    EXPECT_EQ(p.pan.Balance(), 20);
    p.pan.SetBalance(4000);
    p.pan.FixBalance();
    EXPECT_EQ(p.pan.Balance(), 4000) << "inside the range nothing changes";
    p.pan.FixHorizontalBalance();
    EXPECT_EQ(p.pan.Balance(), 4000);
}

TEST(SplitPanel, OrientationAndShownPanes)
{
    Panel p;
    int layouts = 0, changes = 0;
    p.pan.OnNewLayout = [&](TSplitPan *) { ++layouts; };
    p.pan.OnChange = [&](TSplitPan *) { ++changes; };
    EXPECT_EQ(p.pan.Orientation(), orVertical);
    // The caption names the orientation that a switch would lead to, not the present one.
    EXPECT_EQ(p.pan.GetOrientationCaption(), QStringLiteral("Horizontal"));
    p.pan.SetOrientation(orHorizontal);
    EXPECT_EQ(layouts, 1);
    // One switch may report several changes but exactly one new layout, so only the layouts are
    // counted exactly.
    EXPECT_GT(changes, 0);
    EXPECT_EQ(p.pan.GetOrientationCaption(), QStringLiteral("Vertical"));
    // The free height is 406 - 6 = 400, and half of it goes to the first pane; the second follows
    // after the bar at 200 + 6 = 206.
    EXPECT_EQ(p.first->height(), 200);
    EXPECT_EQ(p.first->width(), 1006);
    EXPECT_EQ(p.second->y(), 206);
    p.pan.SetOrientation(orHorizontal);
    EXPECT_EQ(layouts, 1) << "the same value changes nothing";

    p.pan.SetWindows(spFirst);
    EXPECT_EQ(layouts, 2);
    EXPECT_TRUE(p.first->isVisible());
    EXPECT_FALSE(p.second->isVisible());
    EXPECT_FALSE(p.pan.Balancer()->isVisible());
    // A pane shown alone also takes the space of the hidden bar.
    EXPECT_EQ(p.first->geometry(), p.pan.rect());
    const int before = p.pan.Balance();
    p.pan.StepBalance(false);
    EXPECT_EQ(p.pan.Balance(), before) << "stepping needs both panes";
    p.pan.SetWindows(spSecond);
    EXPECT_FALSE(p.first->isVisible());
    EXPECT_EQ(p.second->geometry(), p.pan.rect());
    p.pan.SetWindows(spBoth);
    EXPECT_TRUE(p.first->isVisible() && p.second->isVisible() && p.pan.Balancer()->isVisible());
    p.pan.ToggleOrientation();
    EXPECT_EQ(p.pan.Orientation(), orVertical);
}

TEST(SplitPanel, StepBalanceMovesTwoHundredUnits)
{
    Panel p;
    p.pan.SetBalance(5000);
    p.pan.StepBalance(false);
    // The balance is read back from whole pixels, and one pixel is 10 units here, hence the
    // tolerance. The two steps back end near 5200 - 400 = 4800 with room for two pixels.
    EXPECT_NEAR(p.pan.Balance(), 5200, 10);
    p.pan.StepBalance(true);
    p.pan.StepBalance(true);
    EXPECT_NEAR(p.pan.Balance(), 4800, 20);
}

TEST(SplitPanel, PaneAssignmentRefusesWhatCannotBeAPane)
{
    Panel p;
    p.pan.SetSecondControl(p.first);
    EXPECT_EQ(p.pan.SecondControl(), p.second) << "the first pane cannot also be the second";
    // The panel cannot be its own pane; the call is ignored and the old pane stays.
    p.pan.SetFirstControl(&p.pan);
    EXPECT_EQ(p.pan.FirstControl(), p.first);
    p.pan.SwapControls();
    EXPECT_EQ(p.pan.FirstControl(), p.second);
    EXPECT_EQ(p.pan.SecondControl(), p.first);
    EXPECT_EQ(p.second->x(), 0);
    // After the swap this widget is the second pane, so that is the side that must become null.
    delete p.first;
    EXPECT_EQ(p.pan.SecondControl(), nullptr) << "a freed pane is forgotten";
    // Clearing a side that is already empty must be harmless.
    p.pan.SetSecondControl(nullptr);
}

TEST(SplitPanel, DraggingTheBarSetsTheBalanceUnlessEscIsHeld)
{
    Panel p;
    p.pan.SetBalance(5000);
    TBalancer *bar = p.pan.Balancer();
    // The press goes to the bar, but the moves and the release that follow go to the ghost, which
    // is what the drag moves.
    Send(bar, QEvent::MouseButtonPress, QPoint(3, 10), Qt::LeftButton);
    EXPECT_TRUE(p.pan.GetGlyphState());
    TSplitGlyph *ghost = p.pan.Glyph();
    // The pointer goes 200 left of the point where it was pressed, so the ghost moves from 500 to
    // 300.
    Send(ghost, QEvent::MouseMove, QPoint(3 - 200, 10), Qt::LeftButton);
    EXPECT_EQ(ghost->x(), 300);
    EXPECT_EQ(ghost->y(), bar->y()) << "the ghost keeps its fixed coordinate";
    // The release is at the grabbed point of the ghost and adds no further movement: 300 of 1000
    // pixels is a balance of 3000.
    Send(ghost, QEvent::MouseButtonRelease, QPoint(3, 10), Qt::LeftButton);
    EXPECT_FALSE(p.pan.GetGlyphState());
    Settle();
    EXPECT_EQ(p.pan.Balance(), 3000);

    // Held inside the panel, and cancelled by Esc.
    Send(bar, QEvent::MouseButtonPress, QPoint(3, 10), Qt::LeftButton);
    Send(ghost, QEvent::MouseMove, QPoint(-5000, 10), Qt::LeftButton);
    // The ghost stops at the panel's edge, however far the pointer goes.
    EXPECT_EQ(ghost->x(), 0);
    QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(ghost, &esc);
    Send(ghost, QEvent::MouseButtonRelease, QPoint(3, 10), Qt::LeftButton);
    Settle();
    // Without the Esc, the ghost at 0 would have taken the balance down to its lower end.
    EXPECT_EQ(p.pan.Balance(), 3000);
}

} // namespace
