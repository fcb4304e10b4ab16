#pragma once
// TWeekGrid: a month calendar of weeks, painted as 7 rows (a header of weekday letters and six
// week rows) of 7 day columns, optionally after a column of ISO week numbers. The user steps
// through days, months and years by mouse and keys; days of the neighbouring months are shown
// but cannot be selected. TDateMenu frames one grid with a month box, a year edit and a row of
// navigation buttons, and follows the locale's first day of the week and month names.
//
// The cell arithmetic is given as free functions so that it can be checked without a widget.
// Weekdays there count 0 (Sunday) to 6 (Saturday).

#include <QDate>
#include <QFont>
#include <QFrame>
#include <QWidget>

#include <functional>

class QToolButton;
class TCalendarStyle;
class TIntEdit;
class TMyComboBox;

// ---- cell arithmetic -----------------------------------------------------------------------------

/// The number of day 1 of the month's first week row counted from that row's first day column:
/// 2 - a, where a = (weekday of the 1st - startOfWeek + 7) mod 7; -5 when a is 0 (the 1st then
/// stands in the last column of the first week row).
int WeekGridMonthOffset(const QDate &date, int startOfWeek);
/// The day number of a cell (row 0 is the header): below 1 for the previous month, above the
/// month's length for the next.
int WeekGridCellDay(int col, int row, int monthOffset, int fixedCols);
/// The column and row of a day of the month.
void WeekGridDayCell(int day, int monthOffset, int fixedCols, int &col, int &row);
/// The month step of the grid: the day is kept, or the new month's last day when it has fewer.
QDate WeekGridShiftMonth(const QDate &date, int delta);
/// The year step of the grid: 29 February first becomes 28 February.
QDate WeekGridShiftYear(const QDate &date, int delta);
/// The locale's first day of the week as a grid weekday (0 Sunday .. 6 Saturday).
int LocaleStartOfWeek(const QLocale &locale);

// ---- TWeekGrid -------------------------------------------------------------------------------------

class TWeekGrid : public QWidget {
public:
    explicit TWeekGrid(QWidget *parent = nullptr);

    QDate Date() const { return m_date; }
    /// Takes the day (a time part is dropped); OnChange when it differs.
    void SetDate(const QDate &value);
    /// 1 year, 2 month, 3 day; -1 for any other kind.
    int DatePart(int kind) const;
    /// Sets one part; a value below 1, a month above 12 or a day beyond the month is ignored,
    /// and so is an unchanged value. The day is lowered until it fits the month.
    void SetDatePart(int kind, int value);
    static int DaysInMonth(int year, int month);

    void PrevMonth() { SetDate(WeekGridShiftMonth(m_date, -1)); }
    void NextMonth() { SetDate(WeekGridShiftMonth(m_date, 1)); }
    void ShiftYear(int delta) { SetDate(WeekGridShiftYear(m_date, delta)); }

    /// 0 (Sunday) .. 6 (Saturday): the weekday of the first day column.
    int StartOfWeek() const { return m_startOfWeek; }
    void SetStartOfWeek(int value);
    bool WeekNumbers() const { return m_fixedCols > 0; }
    void SetWeekNumbers(bool value);
    int FixedCols() const { return m_fixedCols; }
    int ColCount() const { return 7 + m_fixedCols; }
    int MonthOffset() const { return m_monthOffset; }

    /// The current cell (the selected day).
    int Col() const { return m_col; }
    int Row() const { return m_row; }
    /// The text a cell shows: a weekday letter in row 0, the day number (of the neighbouring
    /// month outside this one) or, in the week column, the ISO week number.
    QString CellText(int col, int row) const;
    /// The date a day cell stands for (also in the neighbouring months); invalid for others.
    QDate CellDate(int col, int row) const;
    /// The cell's day lies in the month shown.
    bool IsMonthCell(int col, int row) const;
    QRect CellRect(int col, int row) const;
    bool CellAt(const QPoint &pos, int &col, int &row) const;

    QFont WeekFont;
    QFont TitleFont;
    QFont TrailFont;
    QColor TrailColor{Qt::gray};
    QColor FixedColor;
    QColor Color;

    /// The look of the grid (not owned); null for none.
    TCalendarStyle *Style() const { return m_style; }
    void SetStyle(TCalendarStyle *style);
    /// Takes the look of its style again (after the style changed).
    void ApplyStyle();
    /// Fits the grid to its font.
    void AutoSize();
    /// Edits the grid's style in the calendar-style dialog, each change applied at once; false
    /// without a style or an editor.
    bool EditStyle();
    /// The calendar-style dialog of the designer: edits the style, calling apply after every
    /// change; empty while no designer is installed.
    static std::function<bool(TCalendarStyle *style, const std::function<void()> &apply)>
        CalendarStyleEditor;

    std::function<void()> OnChange;
    std::function<void()> OnDblUp;
    std::function<void()> OnEnter;
    bool Updating() const { return m_updating; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    void UpdateCalendar();
    void StoreDate(const QDate &value);
    bool HandleKey(int key, Qt::KeyboardModifiers mods);

    QDate m_date;
    int m_startOfWeek = 0;
    int m_fixedCols = 0;
    int m_monthOffset = 0;
    int m_col = 0;
    int m_row = 1;
    bool m_updating = false;
    bool m_doubleClicked = false;
    QPoint m_pressPos;
    bool m_pressed = false;
    TCalendarStyle *m_style = nullptr;
};

// ---- TDateMenu -------------------------------------------------------------------------------------

class TDateMenu : public QFrame {
public:
    explicit TDateMenu(QWidget *parent = nullptr);
    ~TDateMenu() override;

    TWeekGrid *Grid() const { return m_grid; }
    TMyComboBox *MonthBox() const { return m_monthBox; }
    TIntEdit *YearEdit() const { return m_yearEdit; }
    QToolButton *Button(int index) const { return m_buttons[index]; }
    /// The second-calendar toggle.
    QToolButton *PeriodButton() const { return m_buttons[5]; }

    QDate Date() const;
    void SetDate(const QDate &value);
    bool ShowPeriodButton() const;
    void SetShowPeriodButton(bool value);
    TCalendarStyle *CalendarStyle() const;
    void SetCalendarStyle(TCalendarStyle *style);
    /// Focuses the grid when it can take the focus.
    void FocusGrid();
    void Layout();
    /// The panel, month box, year edit or grid has the focus.
    bool Focused() const;
    /// Month names and first day of the week from the locale.
    void LocaleRefresh();

    std::function<void()> OnChange;
    std::function<void()> OnDblUp;

protected:
    void changeEvent(QEvent *event) override;

private:
    void Synchronize();

    TMyComboBox *m_monthBox = nullptr;
    TIntEdit *m_yearEdit = nullptr;
    TWeekGrid *m_grid = nullptr;
    QWidget *m_buttonPanel = nullptr;
    QToolButton *m_buttons[6] = {};
    bool m_syncing = false;
};
