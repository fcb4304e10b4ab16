// The delay timer, the drag scroller, the hint box and the edit command probes.

#include "lumivane/controls/edit_commands.h"
#include "lumivane/controls/small_controls.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QListWidget>
#include <QScrollBar>
#include <gtest/gtest.h>

namespace {

// Keeps the event loop running for at least ms milliseconds. A plain sleep would block the thread,
// and the timers under test could not fire.
void Wait(int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 5);
}

TEST(DelayTimer, RunsOnceAfterTheLastRestart)
{
    // The callback holds runs by reference, so it is declared before the timer and outlives it.
    int runs = 0;
    QObject owner;
    TDelayTimer timer(&owner, [&] { ++runs; });
    EXPECT_EQ(timer.interval(), 250);
    EXPECT_FALSE(timer.isActive());
    // The restarts come about 60 ms apart, well inside the 250 ms delay, so no run is due when the
    // loop ends.
    for (int i = 0; i < 4; ++i) {
        timer.Restart();
        Wait(60);
    }
    EXPECT_EQ(runs, 0) << "each restart starts the delay anew";
    // This is longer than the delay, so the run started by the last restart has to happen here.
    Wait(400);
    EXPECT_EQ(runs, 1);
    EXPECT_FALSE(timer.isActive());
}

TEST(DragScroller, ScrollsNearTheEdgesOnly)
{
    QListWidget list;
    for (int i = 0; i < 100; ++i) list.addItem(QString::number(i));
    list.resize(200, 200);
    list.show();
    // Row 50 of 100 leaves room to scroll both ways.
    list.verticalScrollBar()->setValue(50);
    TDragScroller scroller(list.viewport());
    QPoint cursor(50, 100);
    // Stands in for the real mouse. The lambda holds cursor by reference, so assigning to cursor
    // moves the simulated pointer for the next step.
    scroller.CursorPos = [&] { return list.viewport()->mapToGlobal(cursor); };
    int ups = 0, downs = 0;
    scroller.OnScrollUp = [&](TDragScroller *) { ++ups; };
    scroller.OnScrollDown = [&](TDragScroller *) { ++downs; };
    QObject source;

    scroller.TrackDrag(&source, 50, 100, dsDragMove);
    EXPECT_EQ(scroller.Direction(), TDragScroller::sdNone);
    EXPECT_FALSE(scroller.isActive()) << "the middle does not scroll";

    // The position is set in two places: TrackDrag takes its coordinates as arguments, while Step
    // asks CursorPos.
    cursor = QPoint(50, 10);
    scroller.TrackDrag(&source, 50, 10, dsDragMove);
    EXPECT_EQ(scroller.Direction(), TDragScroller::sdUp);
    EXPECT_EQ(scroller.interval(), 200);
    // Step is called directly instead of waiting for the 200 ms interval, which makes the number
    // of callbacks exact.
    scroller.Step();
    scroller.Step();
    EXPECT_EQ(ups, 2);

    // The height is read from the viewport, since the list's frame can make it smaller than the
    // 200 given to resize.
    const int h = list.viewport()->height();
    scroller.TrackDrag(&source, 50, h - 5, dsDragMove);
    EXPECT_EQ(scroller.Direction(), TDragScroller::sdDown);
    cursor = QPoint(50, h - 5);
    scroller.Step();
    EXPECT_EQ(downs, 1);

    cursor = QPoint(50, h + 40); // the cursor left the owner: the scroller stops
    scroller.Step();
    EXPECT_FALSE(scroller.isActive());
    // Stopping also drops the drag source, so no pointer to it is kept after the drag.
    EXPECT_EQ(scroller.Source(), nullptr);

    // With dsDragMove the same point started scrolling up, so the drag state alone makes the
    // difference.
    scroller.TrackDrag(&source, 50, 10, dsDragLeave);
    EXPECT_FALSE(scroller.isActive()) << "only while the drag moves over the owner";
}

TEST(HintBox, StaysOnTheDesktopAndAnimatesOnlySeldomShortHints)
{
    const QRect desktop(0, 0, 1000, 800);
    // QRect edges are inclusive: this one ends at 780 + 40 - 1 = 819, which is 20 below the
    // desktop's last row, 799. The next one ends at 980 + 50 - 1 = 1029, which is 30 past column
    // 999.
    EXPECT_EQ(THintBox::KeepOnDesktop(QRect(100, 780, 50, 40), desktop).bottom(), 799);
    EXPECT_EQ(THintBox::KeepOnDesktop(QRect(980, 100, 50, 20), desktop).right(), 999);
    EXPECT_EQ(THintBox::KeepOnDesktop(QRect(-20, -5, 50, 20), desktop).topLeft(), QPoint(0, 0));

    THintBox hint;
    hint.ActivateHint(QRect(10, 10, 80, 16), QStringLiteral("short"));
    EXPECT_TRUE(hint.LastAnimated());
    EXPECT_EQ(hint.height(), 20) << "the bottom grows by 4";
    hint.ActivateHint(QRect(10, 10, 80, 16), QStringLiteral("again"));
    EXPECT_FALSE(hint.LastAnimated()) << "within 250 ms of the last one";
    // 300 ms is more than the 250 ms pause, so only the length of the text can stop the next
    // animation.
    Wait(300);
    hint.ActivateHint(QRect(10, 10, 80, 16), QString(100, QLatin1Char('x')));
    EXPECT_FALSE(hint.LastAnimated()) << "100 characters or more";
}

// A control that answers the interface, with a selection that Deselect drops.
class TSelectingList : public QListWidget, public IEditCommands {
public:
    bool SpellCheck() override { return false; }
    bool CanCut() override { return false; }
    bool CanCopy() override { return !selectedItems().isEmpty(); }
    bool CanPaste() override { return false; }
    // The result tells the caller whether there was something to drop; false leaves the command
    // open for another use.
    bool Deselect() override
    {
        if (selectedItems().isEmpty()) return false;
        clearSelection();
        return true;
    }
    bool CanSpellCheck() override { return false; }
    bool CanDeselect() override { return !selectedItems().isEmpty(); }
    bool CanSelectAll() override { return count() > 0; }
};

TEST(EditCommands, ProbesAskTheFocusedControl)
{
    EXPECT_FALSE(ControlCanCopy(nullptr));
    EXPECT_FALSE(ControlDeselect(nullptr));
    QLineEdit plain;
    // QLineEdit can select and copy by itself, but the probes go by the interface, which it does
    // not implement.
    EXPECT_EQ(EditCommandsOf(&plain), nullptr);
    EXPECT_FALSE(ControlCanSelectAll(&plain)) << "a control without the interface takes no part";

    TSelectingList list;
    list.addItem(QStringLiteral("one"));
    EXPECT_TRUE(ControlCanSelectAll(&list));
    EXPECT_FALSE(ControlCanDeselect(&list));
    EXPECT_FALSE(ControlDeselect(&list)) << "nothing to drop: the command falls through";
    // One selected row is enough to turn both copying and deselecting on.
    list.item(0)->setSelected(true);
    EXPECT_TRUE(ControlCanCopy(&list));
    EXPECT_TRUE(ControlCanDeselect(&list));
    EXPECT_TRUE(ControlDeselect(&list));
    EXPECT_TRUE(list.selectedItems().isEmpty());
    // These answers are fixed to false in the list and must come through the probes unchanged,
    // even with a real control behind them.
    EXPECT_FALSE(ControlCanCut(&list));
    EXPECT_FALSE(ControlCanPaste(&list));
    EXPECT_FALSE(ControlCanSpellCheck(&list));
    EXPECT_FALSE(ControlSpellCheck(&list));
}

} // namespace
