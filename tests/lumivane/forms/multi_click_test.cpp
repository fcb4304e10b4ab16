// The triple-click detector.
#include "lumivane/views/multi_click.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <gtest/gtest.h>

namespace {

// Qt's button state on a press includes the button going down, so it is added to those already
// held.
QMouseEvent Press(Qt::MouseButton button, Qt::KeyboardModifiers mods,
                  Qt::MouseButtons held = Qt::NoButton)
{
    return QMouseEvent(QEvent::MouseButtonPress, QPointF(1, 1), QPointF(1, 1), button,
                       held | button, mods);
}

} // namespace

TEST(MultiClickTest, ThirdLeftPressFiresWhateverElseIsHeld)
{
    int fired = 0;
    TMultiClick click([&] { ++fired; });
    // Ten seconds, so that a slow machine cannot split a series.
    click.SetInterval(10000);
    const struct {
        Qt::KeyboardModifiers mods;
        Qt::MouseButtons held;
    } states[] = {{Qt::NoModifier, Qt::NoButton},
                  {Qt::ShiftModifier, Qt::NoButton},
                  {Qt::ControlModifier, Qt::RightButton}};
    // The count starts afresh after each third press: nine presses in three rounds fire three
    // times, and no first or second press of a round does.
    for (const auto &state : states) {
        const QMouseEvent e1 = Press(Qt::LeftButton, state.mods, state.held);
        EXPECT_FALSE(click.MouseDown(&e1));
        const QMouseEvent e2 = Press(Qt::LeftButton, state.mods, state.held);
        EXPECT_FALSE(click.MouseDown(&e2));
        const QMouseEvent e3 = Press(Qt::LeftButton, state.mods, state.held);
        EXPECT_TRUE(click.MouseDown(&e3));
    }
    EXPECT_EQ(fired, 3);
}

TEST(MultiClickTest, OtherButtonsAndPausesStartTheCountAgain)
{
    int fired = 0;
    TMultiClick click([&] { ++fired; });
    click.SetInterval(10000);
    click.MouseDown(Qt::LeftButton);
    click.MouseDown(Qt::LeftButton);
    // The right button breaks the series, so the left press after it counts as one, not three.
    click.MouseDown(Qt::RightButton);
    click.MouseDown(Qt::LeftButton);
    EXPECT_EQ(fired, 0);
    click.SetInterval(0);
    click.MouseDown(Qt::LeftButton);
    QElapsedTimer t;
    t.start();
    // The pause leaves two left presses before it and two after it. Neither side reaches three,
    // even if neighbours fall within the same millisecond.
    while (t.elapsed() < 5) {}
    click.MouseDown(Qt::LeftButton);
    click.MouseDown(Qt::LeftButton);
    EXPECT_EQ(fired, 0) << "presses further apart than the interval do not add up";
}
