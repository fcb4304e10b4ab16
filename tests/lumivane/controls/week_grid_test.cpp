// The week grid: where the days of a month stand, month and year steps, the key table, week
// numbers, and the date menu following the locale.
#include "lumivane/controls/field_combo.h"
#include "lumivane/controls/number_edits.h"
#include "lumivane/controls/week_grid.h"
#include "lumivane/foundation/proc_queue.h"
#include "lumivane/model/settings/settings.h"

#include "tests/key_input.h"

#include <QToolButton>
#include <gtest/gtest.h>

namespace {

struct TPlacement {
    QDate Date;
    int StartOfWeek;
    int Col, Row, Offset;
};

} // namespace

TEST(WeekGridMath, DayOneStandsWhereTheWeekdayPutsIt)
{
    const TPlacement cases[] = {
        {QDate(2011, 5, 17), 1, 6, 1, -5}, // a Sunday with Monday first: last column
        {QDate(2010, 3, 9), 1, 0, 1, 1},   // a Monday with Monday first: first column
        {QDate(2011, 5, 17), 0, 0, 1, 1},  // a Sunday with Sunday first
        {QDate(2010, 3, 9), 0, 1, 1, 0},   // a Monday with Sunday first
        {QDate(2026, 8, 1), 6, 0, 1, 1},   // a Saturday with Saturday first
    };
    for (const TPlacement &c : cases) {
        const int offset = WeekGridMonthOffset(c.Date, c.StartOfWeek);
        EXPECT_EQ(offset, c.Offset) << c.Date.toString().toStdString();
        int col = -1, row = -1;
        WeekGridDayCell(1, offset, 0, col, row);
        EXPECT_EQ(col, c.Col) << c.Date.toString().toStdString();
        EXPECT_EQ(row, c.Row) << c.Date.toString().toStdString();
        EXPECT_EQ(WeekGridCellDay(c.Col, c.Row, offset, 0), 1);
        // With a week column every day moves one column right.
        WeekGridDayCell(1, offset, 1, col, row);
        EXPECT_EQ(col, c.Col + 1);
        EXPECT_EQ(WeekGridCellDay(c.Col + 1, c.Row, offset, 1), 1);
    }
}

TEST(WeekGridMath, MonthAndYearStepsKeepTheDayWhereItExists)
{
    EXPECT_EQ(WeekGridShiftMonth(QDate(2011, 1, 31), 1), QDate(2011, 2, 28));
    EXPECT_EQ(WeekGridShiftMonth(QDate(2012, 1, 31), 1), QDate(2012, 2, 29));
    EXPECT_EQ(WeekGridShiftMonth(QDate(2011, 3, 31), -1), QDate(2011, 2, 28));
    EXPECT_EQ(WeekGridShiftMonth(QDate(2012, 3, 31), -1), QDate(2012, 2, 29));
    EXPECT_EQ(WeekGridShiftMonth(QDate(2011, 12, 15), 1), QDate(2012, 1, 15));
    EXPECT_EQ(WeekGridShiftYear(QDate(2012, 2, 29), 1), QDate(2013, 2, 28));
    // Even into another leap year the 29th became the 28th first.
    EXPECT_EQ(WeekGridShiftYear(QDate(2012, 2, 29), 4), QDate(2016, 2, 28));
    EXPECT_EQ(WeekGridShiftYear(QDate(2012, 5, 31), -1), QDate(2011, 5, 31));
}

class WeekGridTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        grid.setLocale(QLocale(QLocale::English, QLocale::UnitedKingdom));
        grid.SetStartOfWeek(1);
        grid.OnChange = [this] { ++changes; };
    }
    TWeekGrid grid;
    int changes = 0;
};

TEST_F(WeekGridTest, May2011ShowsTheEndOfAprilBeforeDayOne)
{
    grid.SetDate(QDate(2011, 5, 5));
    EXPECT_EQ(grid.MonthOffset(), -5);
    QStringList firstRow;
    for (int c = 0; c < 7; ++c) firstRow << grid.CellText(c, 1);
    EXPECT_EQ(firstRow, QStringList({"25", "26", "27", "28", "29", "30", "1"}));
    for (int c = 0; c < 6; ++c) EXPECT_FALSE(grid.IsMonthCell(c, 1)) << c;
    EXPECT_TRUE(grid.IsMonthCell(6, 1));
    EXPECT_EQ(grid.CellDate(0, 1), QDate(2011, 4, 25));
    // The header shows the weekday letters from Monday on.
    QStringList header;
    for (int c = 0; c < 7; ++c) header << grid.CellText(c, 0);
    EXPECT_EQ(header.join(QString()), QStringLiteral("MTWTFSS"));
    // The 5th, a Thursday, is the current cell; the last row runs into June.
    EXPECT_EQ(grid.Col(), 3);
    EXPECT_EQ(grid.Row(), 2);
    EXPECT_EQ(grid.CellText(6, 6), QStringLiteral("5"));
    EXPECT_EQ(grid.CellDate(6, 6), QDate(2011, 6, 5));
}

TEST_F(WeekGridTest, WeekNumbersAreTheIsoWeeksOfEachRowsFirstDay)
{
    grid.SetDate(QDate(2011, 1, 10));
    grid.SetWeekNumbers(true);
    EXPECT_EQ(grid.ColCount(), 8);
    EXPECT_EQ(grid.CellText(0, 0), QString());
    // 1 January 2011 is a Saturday: its row starts on Monday 27 December 2010, ISO week 52.
    QStringList weeks;
    for (int r = 1; r < 7; ++r) weeks << grid.CellText(0, r);
    EXPECT_EQ(weeks, QStringList({"52", "1", "2", "3", "4", "5"}));
    EXPECT_EQ(grid.Col(), 1);
    EXPECT_EQ(grid.CellText(grid.Col(), grid.Row()), QStringLiteral("10"));
    grid.SetWeekNumbers(false);
    EXPECT_EQ(grid.ColCount(), 7);
    EXPECT_EQ(grid.Col(), 0);
}

TEST_F(WeekGridTest, SetDatePartIgnoresWhatDoesNotFit)
{
    grid.SetDate(QDate(2011, 4, 10));
    changes = 0;
    grid.SetDatePart(3, 31); // April has 30 days
    grid.SetDatePart(2, 13);
    grid.SetDatePart(1, 0);
    grid.SetDatePart(3, 10); // unchanged
    grid.SetDatePart(4, 1);  // no such part
    EXPECT_EQ(grid.Date(), QDate(2011, 4, 10));
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(grid.DatePart(4), -1);
    grid.SetDate(QDate(2011, 3, 31));
    grid.SetDatePart(2, 4); // the 31st becomes the 30th
    EXPECT_EQ(grid.Date(), QDate(2011, 4, 30));
    grid.SetDatePart(1, 2012);
    EXPECT_EQ(grid.Date(), QDate(2012, 4, 30));
    EXPECT_EQ(changes, 3);
}

TEST_F(WeekGridTest, TheKeyTable)
{
    struct TKeyCase {
        QDate From;
        int Key;
        Qt::KeyboardModifiers Mods;
        QDate To;
    };
    const Qt::KeyboardModifiers none = Qt::NoModifier, ctrl = Qt::ControlModifier;
    // May 2011 with Monday first: the 1st is a Sunday in the last column of row 1.
    const TKeyCase cases[] = {
        {QDate(2011, 5, 10), Qt::Key_Left, none, QDate(2011, 5, 9)},
        {QDate(2011, 5, 9), Qt::Key_Left, none, QDate(2011, 5, 8)},    // first column: a day back
        {QDate(2011, 5, 1), Qt::Key_Left, none, QDate(2011, 4, 1)},    // day 1: previous month
        {QDate(2011, 5, 8), Qt::Key_Right, none, QDate(2011, 5, 9)},   // last column: a day on
        {QDate(2011, 5, 31), Qt::Key_Right, none, QDate(2011, 6, 30)}, // last day: next month
        {QDate(2011, 5, 10), Qt::Key_Up, none, QDate(2011, 5, 3)},
        {QDate(2011, 5, 3), Qt::Key_Up, none, QDate(2012, 5, 3)}, // no day above: a year on
        {QDate(2011, 5, 20), Qt::Key_Down, none, QDate(2011, 5, 27)},
        {QDate(2011, 5, 27), Qt::Key_Down, none, QDate(2010, 5, 27)}, // a year back
        {QDate(2011, 5, 12), Qt::Key_Home, none, QDate(2011, 5, 9)},
        {QDate(2011, 5, 1), Qt::Key_Home, none, QDate(2011, 5, 1)},  // not in the first column
        {QDate(2011, 5, 30), Qt::Key_End, none, QDate(2011, 5, 31)}, // row ends early: last day
        {QDate(2011, 5, 12), Qt::Key_End, none, QDate(2011, 5, 15)},
        {QDate(2011, 5, 12), Qt::Key_PageUp, none, QDate(2012, 5, 12)},
        {QDate(2011, 5, 12), Qt::Key_PageDown, none, QDate(2010, 5, 12)},
        {QDate(2011, 5, 31), Qt::Key_Left, ctrl, QDate(2011, 4, 30)},
        {QDate(2011, 1, 31), Qt::Key_Right, ctrl, QDate(2011, 2, 28)},
        {QDate(2011, 5, 12), Qt::Key_Up, ctrl, QDate(2012, 5, 12)},
        {QDate(2011, 5, 12), Qt::Key_Down, ctrl, QDate(2010, 5, 12)},
        {QDate(2011, 5, 12), Qt::Key_Home, ctrl, QDate(2011, 5, 1)},
        {QDate(2011, 5, 12), Qt::Key_End, ctrl, QDate(2011, 5, 31)},
        {QDate(2011, 5, 12), Qt::Key_PageUp, ctrl, QDate(2021, 5, 12)},
        {QDate(2011, 5, 12), Qt::Key_PageDown, ctrl, QDate(2001, 5, 12)},
        {QDate(2011, 5, 12), Qt::Key_Left, Qt::ShiftModifier, QDate(2011, 5, 12)},
    };
    for (const TKeyCase &c : cases) {
        grid.SetDate(c.From);
        KeyClick(&grid, c.Key, c.Mods);
        EXPECT_EQ(grid.Date(), c.To) << c.From.toString(Qt::ISODate).toStdString() << " key "
                                     << std::hex << c.Key << " mods " << int(c.Mods);
    }
}

TEST_F(WeekGridTest, AClickSelectsOnlyDaysOfTheMonthAndADoubleClickEndsOnRelease)
{
    grid.resize(175, 140);
    grid.SetDate(QDate(2011, 5, 5));
    int dblUps = 0;
    grid.OnDblUp = [&] { ++dblUps; };
    ClickAt(&grid, grid.CellRect(0, 1).center()); // 25 April
    EXPECT_EQ(grid.Date(), QDate(2011, 5, 5));
    ClickAt(&grid, grid.CellRect(4, 3).center());
    EXPECT_EQ(grid.Date(), QDate(2011, 5, 13));
    const QPointF at(grid.CellRect(2, 2).center());
    QMouseEvent dbl(QEvent::MouseButtonDblClick, at, grid.mapToGlobal(at), Qt::LeftButton,
                    Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&grid, &dbl);
    EXPECT_EQ(dblUps, 0);
    ClickAt(&grid, at.toPoint());
    EXPECT_EQ(dblUps, 1);
    EXPECT_EQ(grid.Date(), QDate(2011, 5, 4));
}

TEST_F(WeekGridTest, AStyleGivesWeekNumbersAndColours)
{
    TCalendarStyle style;
    style.SetWeekNumbers(true);
    style.SetFixedColor(clRed);
    grid.SetStyle(&style);
    EXPECT_TRUE(grid.WeekNumbers());
    EXPECT_EQ(grid.FixedColor, QColor(Qt::red));
    // The style editor applies each change at once.
    EXPECT_FALSE(TWeekGrid::CalendarStyleEditor);
    EXPECT_FALSE(grid.EditStyle());
    TWeekGrid::CalendarStyleEditor = [](TCalendarStyle *s, const std::function<void()> &apply) {
        s->SetWeekNumbers(false);
        apply();
        return true;
    };
    EXPECT_TRUE(grid.EditStyle());
    TWeekGrid::CalendarStyleEditor = nullptr;
    EXPECT_FALSE(grid.WeekNumbers());
    grid.SetStyle(nullptr);
    EXPECT_FALSE(grid.EditStyle());
}

TEST(DateMenuTest, ALocaleChangeMovesTheFirstColumnAndRenamesTheMonths)
{
    TDateMenu menu;
    menu.setLocale(QLocale(QLocale::German, QLocale::Germany));
    GetProcQueue()->RunQueued();
    menu.SetDate(QDate(2011, 5, 5));
    EXPECT_EQ(menu.Grid()->StartOfWeek(), 1);
    EXPECT_EQ(menu.Grid()->Col(), 3); // Thursday with Monday first
    EXPECT_EQ(menu.MonthBox()->currentText(), QStringLiteral("Mai"));
    menu.setLocale(QLocale(QLocale::English, QLocale::UnitedStates));
    GetProcQueue()->RunQueued();
    EXPECT_EQ(menu.Grid()->StartOfWeek(), 0);
    EXPECT_EQ(menu.Grid()->Col(), 4); // Thursday with Sunday first
    EXPECT_EQ(menu.Grid()->CellText(0, 0), QStringLiteral("S"));
    EXPECT_EQ(menu.MonthBox()->currentText(), QStringLiteral("May"));
    EXPECT_EQ(menu.MonthBox()->count(), 12);
}

TEST(DateMenuTest, MonthBoxYearEditAndButtonsMoveTheDate)
{
    TDateMenu menu;
    int changes = 0;
    menu.OnChange = [&] { ++changes; };
    menu.SetDate(QDate(2011, 1, 31));
    menu.MonthBox()->setCurrentIndex(1);
    EXPECT_EQ(menu.Date(), QDate(2011, 2, 28));
    menu.YearEdit()->SetValue(2012);
    EXPECT_EQ(menu.Date(), QDate(2012, 2, 28));
    menu.Button(4)->click(); // ">>"
    EXPECT_EQ(menu.Date(), QDate(2013, 2, 28));
    menu.Button(1)->click(); // "<"
    EXPECT_EQ(menu.Date(), QDate(2013, 1, 28));
    EXPECT_EQ(menu.YearEdit()->Value(), 2013);
    EXPECT_EQ(menu.MonthBox()->currentIndex(), 0);
    menu.Button(2)->click(); // Today
    EXPECT_EQ(menu.Date(), QDate::currentDate());
    EXPECT_GE(changes, 5);
    EXPECT_FALSE(menu.ShowPeriodButton());
    menu.SetShowPeriodButton(true);
    EXPECT_TRUE(menu.ShowPeriodButton());
    EXPECT_GT(menu.Button(2)->width(), 10);
    EXPECT_EQ(menu.PeriodButton()->geometry().left(), menu.Button(4)->geometry().right() + 2);
}
