// The date dialog by kind of value, its keys and double click, and the analogue clock's face,
// offsets and events.
#include "lumivane/controls/clock.h"
#include "lumivane/controls/date_dialog.h"
#include "lumivane/controls/number_edits.h"
#include "lumivane/controls/week_grid.h"
#include "platform/rtl/datetime.h"
#include "platform/rtl/variant.h"

#include "tests/key_input.h"
#include "tests/screenshots.h"

#include <QApplication>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

#include <cmath>

namespace {

// Answers the next modal dialog with the step once it shows.
void WhenShown(std::function<void(TDateDlg *)> step)
{
    // The timer has no parent and outlives this call, because the function returns before the
    // dialog exists. Call it before the Execute function: that call blocks in the dialog's modal
    // loop, and the timer fires inside that loop.
    auto *timer = new QTimer;
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, [timer, step] {
        auto *dialog = dynamic_cast<TDateDlg *>(QApplication::activeModalWidget());
        // No dialog of this type yet, or not visible yet: return and try again at the next 5 ms
        // tick.
        if (!dialog || !dialog->isVisible()) return;
        // Stopped before the step runs, since the step may process events and would otherwise be
        // entered a second time. Deletion is deferred because the timer is still emitting its
        // signal.
        timer->stop();
        timer->deleteLater();
        step(dialog);
    });
    timer->start();
}

// Drops the date part, so values with and without a day compare by time alone.
QTime TimeOf(double value)
{
    return DateTimeToQDateTime(value).time();
}

} // namespace

TEST(DateDialogTest, ADateComesBackAsTheMenusDay)
{
    Variant value =
        Variant::FromDateTime(QDateTimeToDateTime(QDateTime(QDate(2011, 5, 5), QTime(9, 15))));
    bool timeShown = true;
    // The step may capture locals by reference, as it runs while ExecuteDateDialog below is still
    // blocking in this scope.
    WhenShown([&](TDateDlg *dlg) {
        timeShown = dlg->TimeEdit()->isVisible();
        EXPECT_EQ(dlg->DateMenu()->Date(), QDate(2011, 5, 5));
        EXPECT_EQ(dlg->focusWidget(), dlg->DateMenu()->Grid());
        EXPECT_EQ(dlg->windowTitle(), QStringLiteral("Doc Date"));
        // Right moves the menu from 5 to 6 May and Return accepts that day.
        KeyClick(dlg->DateMenu()->Grid(), Qt::Key_Right);
        KeyClick(dlg->DateMenu()->Grid(), Qt::Key_Return);
    });
    ASSERT_TRUE(ExecuteDateDialog(QStringLiteral("Doc Date"), kDateKind, value));
    EXPECT_FALSE(timeShown);
    // The 9:15 of the initial value is gone: with kDateKind the result is the bare day.
    EXPECT_EQ(value.AsDateTime(), QDateToDateTime(QDate(2011, 5, 6)));
}

TEST(DateDialogTest, ATimeShowsInTheTimeEditAndOnlyItComesBack)
{
    // A time is a fraction of a day, so 0.75 is 18:00. Setting the minutes to 30 then makes 18:30.
    Variant value = Variant::FromDateTime(0.75);
    WhenShown([&](TDateDlg *dlg) {
        EXPECT_FALSE(dlg->DateMenu()->isEnabled());
        EXPECT_TRUE(dlg->TimeEdit()->isVisible());
        EXPECT_EQ(TimeOf(dlg->TimeEdit()->GetTime()), QTime(18, 0, 0));
        dlg->TimeEdit()->Minutes()->SetValue(30);
        dlg->DoItButton()->click();
    });
    ASSERT_TRUE(ExecuteDateDialog(QStringLiteral("Time"), kTimeKind, value));
    const double result = value.AsDateTime();
    EXPECT_LT(result, 1.0); // no date part
    EXPECT_EQ(TimeOf(result), QTime(18, 30, 0));
}

TEST(DateDialogTest, ANullValueKeepsTheControlsAndOkCombinesThem)
{
    Variant value = Variant::Null();
    QDate shownDate;
    WhenShown([&](TDateDlg *dlg) {
        // Read before SetDate changes it, to catch the day the menu shows for a null value, which
        // is today.
        shownDate = dlg->DateMenu()->Date();
        // Milliseconds since midnight divided by those of a day: 7:45:10 is 27,910,000 of
        // 86,400,000, about 0.323.
        dlg->TimeEdit()->SetTime(QTime(7, 45, 10).msecsSinceStartOfDay() / 86400000.0);
        dlg->DateMenu()->SetDate(QDate(2020, 2, 29));
        // A double click on a day is OK.
        auto *grid = dlg->DateMenu()->Grid();
        // The centre of the current cell, which SetDate has just moved to 29 February, so the
        // double click lands on the chosen day.
        const QPointF at(grid->CellRect(grid->Col(), grid->Row()).center());
        QMouseEvent dbl(QEvent::MouseButtonDblClick, at, grid->mapToGlobal(at), Qt::LeftButton,
                        Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(grid, &dbl);
        ClickAt(grid, at.toPoint());
    });
    ASSERT_TRUE(ExecuteDateDialog(QStringLiteral("When"), kDateTimeKind, value));
    EXPECT_EQ(shownDate, QDate::currentDate());
    const QDateTime result = DateTimeToQDateTime(value.AsDateTime());
    EXPECT_EQ(result.date(), QDate(2020, 2, 29));
    EXPECT_EQ(result.time(), QTime(7, 45, 10));
}

TEST(DateDialogTest, EscapeAndCancelLeaveTheValue)
{
    const double start = QDateTimeToDateTime(QDateTime(QDate(2011, 5, 5), QTime(12, 0)));
    for (bool escape : {true, false}) {
        Variant value = Variant::FromDateTime(start);
        WhenShown([&](TDateDlg *dlg) {
            EXPECT_EQ(DateTimeToQDate(dlg->Result()), QDate(2011, 5, 5));
            // Left changes the day first, so the dialog holds an edit that Escape or Cancel has to
            // discard. An unchanged `value` then means more than that nothing was touched.
            KeyClick(dlg->DateMenu()->Grid(), Qt::Key_Left);
            if (escape)
                KeyClick(dlg->DateMenu()->Grid(), Qt::Key_Escape);
            else
                dlg->CancelButton()->click();
        });
        EXPECT_FALSE(ExecuteDateDialog(QStringLiteral("When"), kDateTimeKind, value));
        EXPECT_EQ(value.AsDateTime(), start);
    }
}

TEST(DateDialogTest, Screenshot)
{
    // Driven directly, without ExecuteDateDialog, so there is no modal loop and the events must be
    // processed by hand before grabbing.
    TDateDlg dlg(nullptr);
    dlg.SetCaption(QStringLiteral("Order Date"));
    dlg.SetValue(kDateTimeKind, Variant::FromDateTime(QDateTimeToDateTime(
                                    QDateTime(QDate(2011, 5, 5), QTime(10, 10, 30)))));
    // A fixed time, so the hands in the picture do not depend on when the test runs.
    dlg.Clock()->LocalTime = [] { return QTime(10, 10, 30); };
    dlg.show();
    QApplication::processEvents();
    const QImage shot = dlg.grab().toImage();
    EXPECT_TRUE(SaveScreenshot(shot, QStringLiteral("date_dialog.png")));
    EXPECT_GT(SampledColours(shot), 4);
    dlg.close();
}

TEST(ClockTest, TheFaceGeometryFollowsTheSize)
{
    // The radius is half the side less the mark size less 2: for 200 that is 100 - 12 - 2 = 86,
    // for 66 it is 33 - 6 - 2 = 25. In these cases the mark size is 6 up to a side of 100 and 12
    // at 200.
    struct TCase {
        int Size, Centre, MarkSize, Radius;
    } cases[] = {{66, 33, 6, 25}, {200, 100, 12, 86}, {100, 50, 6, 42}, {96, 48, 6, 40}};
    for (const TCase &c : cases) {
        TClock clock;
        clock.resize(c.Size, c.Size);
        // The clock is never shown, so the geometry is computed by a direct call after resize.
        clock.ComputeGeometry();
        EXPECT_EQ(clock.Centre(), QPoint(c.Centre, c.Centre)) << c.Size;
        EXPECT_EQ(clock.MarkSize(), c.MarkSize) << c.Size;
        EXPECT_EQ(clock.Radius(), c.Radius) << c.Size;
    }
    TClock wide;
    // When the sides differ the smaller one counts: half of 80 is 40.
    wide.resize(200, 80);
    wide.ComputeGeometry();
    EXPECT_EQ(wide.Radius(), 40 - 6 - 2);
}

TEST(ClockTest, OffsetsKeepTheirRemainderAndWrapTheDay)
{
    TClock clock;
    // Hours keep the remainder of 12 with its sign, so 13 becomes 1 and -14 becomes -2; 1:30:05
    // less two hours wraps back to 23:30:05. Minutes keep the remainder of 60, so 75 becomes 15.
    // Each call replaces the earlier offset instead of adding to it.
    clock.SetDifHour(13);
    EXPECT_EQ(clock.DifHour(), 1);
    clock.SetDifHour(-14);
    EXPECT_EQ(clock.DifHour(), -2);
    EXPECT_EQ(clock.ClockTime(QTime(1, 30, 5)), QTime(23, 30, 5));
    clock.SetDifMinute(75);
    EXPECT_EQ(clock.DifMinute(), 15);
    EXPECT_EQ(clock.ClockTime(QTime(1, 30)), QTime(23, 45));
    clock.SetDifHour(3);
    clock.SetDifMinute(0);
    EXPECT_EQ(clock.ClockTime(QTime(22, 10)), QTime(1, 10));
}

TEST(ClockTest, TicksRaiseMinuteAndHourOnWrapAndMoveTheHands)
{
    TClock clock;
    // The clock's own timer is stopped, so only the Tick calls below are counted.
    clock.Timer()->stop();
    QTime now(10, 58, 58);
    // Reads `now` by reference: assigning it sets the time the next Tick will see.
    clock.LocalTime = [&] { return now; };
    int seconds = 0, minutes = 0, hours = 0;
    clock.OnSecond = [&] { ++seconds; };
    clock.OnMinute = [&] { ++minutes; };
    clock.OnHour = [&] { ++hours; };
    clock.Tick();
    for (QTime t : {QTime(10, 58, 59), QTime(10, 59, 0), QTime(10, 59, 1), QTime(10, 59, 59),
                    QTime(11, 0, 0)}) {
        now = t;
        clock.Tick();
    }
    // The first Tick counts as a second too, which makes six with the five in the loop. Two of
    // them land on second zero, 10:59:00 and 11:00:00, and the latter also begins an hour.
    EXPECT_EQ(seconds, 6);
    EXPECT_EQ(minutes, 2);
    EXPECT_EQ(hours, 1);
    // Without the second hand the hands move once a minute.
    clock.SetSecArrow(false);
    // Taken after the second hand is switched off, so that any drawing caused by the switch is not
    // counted. The 59 ticks within minute 11:00 must then add nothing, and 11:01:00 exactly one.
    const int drawn = clock.HandsDrawn();
    for (int s = 1; s <= 59; ++s) {
        now = QTime(11, 0, s);
        clock.Tick();
    }
    EXPECT_EQ(clock.HandsDrawn(), drawn);
    now = QTime(11, 1, 0);
    clock.Tick();
    EXPECT_EQ(clock.HandsDrawn(), drawn + 1);
    // The timer still runs every second without the second hand; only the drawing becomes rarer.
    EXPECT_EQ(clock.Timer()->interval(), 1000);
}
