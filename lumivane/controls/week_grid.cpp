/*
 * Shows one month as a grid of a header row and six week rows, and wraps that grid in a panel with
 * a month list, a year field and step buttons. The grid's date is the one state the rest follows:
 * SetDate and SetDatePart check a new value and pass it to StoreDate, which recomputes the month
 * offset and the selected cell before it calls OnChange. The panel answers OnChange by copying the
 * date back into its month and year controls, with a flag that stops those controls from writing
 * to the grid again. Drawing, hit testing and cell movement all convert between days and cells
 * through the same offset.
 */
#include "lumivane/controls/week_grid.h"

#include "lumivane/controls/field_combo.h"
#include "lumivane/controls/number_edits.h"
#include "lumivane/foundation/lexicon.h"
#include "lumivane/foundation/proc_queue.h"
#include "lumivane/model/settings/settings.h"
#include "platform/graphics/graphics.h"
#include "platform/gui/guarded.h"

#include <QApplication>
#include <QDrag>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLocale>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QToolButton>
#include <QWheelEvent>

// ---- cell arithmetic -----------------------------------------------------------------------------

namespace {

// QDate counts Monday 1 .. Sunday 7; the grid Sunday 0 .. Saturday 6.
int gridWeekday(const QDate &date)
{
    // Only Sunday changes: 7 % 7 is 0, while Monday to Saturday keep 1 to 6.
    return date.dayOfWeek() % 7;
}

// Rounds down for a negative a, where C++ division would round towards zero: -1 by 7 gives -1, not
// 0. WeekGridDayCell needs this for days that lie before the first week row. b must be positive.
int floorDiv(int a, int b)
{
    return a >= 0 ? a / b : -((-a + b - 1) / b);
}

} // namespace

// The offset is the day number in the first day column of row 1, so it runs from -5 to 1. For a
// month that begins on a Wednesday with weeks from Monday, a is (3 + 1 - 1 + 7) % 7 = 3 and the
// offset -1: Monday is day -1, Tuesday day 0, Wednesday day 1.
int WeekGridMonthOffset(const QDate &date, int startOfWeek)
{
    const QDate first(date.year(), date.month(), 1);
    const int a = (gridWeekday(first) + 1 - startOfWeek + 7) % 7;
    // a is 0 when the 1st falls in the last column. 2 - a would then put it in the header row; -5
    // puts it at the end of row 1, and day 31 still fits into row 6.
    return a == 0 ? -5 : 2 - a;
}

// Inverse of WeekGridDayCell. The result may be 0, negative or beyond the month's end; CellDate
// turns such numbers into days of the neighbouring months.
int WeekGridCellDay(int col, int row, int monthOffset, int fixedCols)
{
    return col + monthOffset + 7 * row - fixedCols - 7;
}

// With offset -1 and no fixed column, day 1 gives n = 2, so column 2 of row 1; day 31 gives n =
// 32, so column 4 of row 5. The column formula adds 7 before the second remainder to keep a
// negative n in range.
void WeekGridDayCell(int day, int monthOffset, int fixedCols, int &col, int &row)
{
    const int n = day - monthOffset;
    col = (n % 7 + 7) % 7 + fixedCols;
    row = floorDiv(n, 7) + 1;
}

// 31 January moved on by one month becomes 28 or 29 February.
QDate WeekGridShiftMonth(const QDate &date, int delta)
{
    // QDate keeps the day and falls back to the month's last day, as the grid does.
    return date.addMonths(delta);
}

QDate WeekGridShiftYear(const QDate &date, int delta)
{
    int day = date.day();
    // A QDate built from 29 February in a common year is invalid, so the day drops to 28 first. It
    // does so for a leap target year as well.
    if (date.month() == 2 && day == 29) day = 28;
    return QDate(date.year() + delta, date.month(), day);
}

int LocaleStartOfWeek(const QLocale &locale)
{
    // Qt counts Monday 1 to Sunday 7; the remainder turns Sunday into the grid's 0.
    return int(locale.firstDayOfWeek()) % 7;
}

// ---- TWeekGrid -------------------------------------------------------------------------------------

std::function<bool(TCalendarStyle *, const std::function<void()> &)> TWeekGrid::CalendarStyleEditor;

TWeekGrid::TWeekGrid(QWidget *parent) : QWidget(parent), m_date(QDate::currentDate())
{
    setObjectName(QStringLiteral("Grid"));
    setFocusPolicy(Qt::StrongFocus);
    // Qt no longer clears the background before painting, so paintEvent has to cover the whole
    // widget itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    resize(172, 123);
    WeekFont = font();
    TitleFont = font();
    TrailFont = font();
    FixedColor = palette().color(QPalette::Button);
    Color = palette().color(QPalette::Base);
    UpdateCalendar();
}

// Recomputes what depends on the date, the first weekday and the number of fixed columns. It must
// run after a change to any of them, or painting and hit testing would use a stale offset and
// selection.
void TWeekGrid::UpdateCalendar()
{
    m_updating = true;
    m_monthOffset = WeekGridMonthOffset(m_date, m_startOfWeek);
    WeekGridDayCell(m_date.day(), m_monthOffset, m_fixedCols, m_col, m_row);
    m_updating = false;
    update();
}

// Stores without checking, so callers must pass a valid date. OnChange comes last, when the offset
// and selected cell already match the new date, and is left out when the date is the same.
void TWeekGrid::StoreDate(const QDate &value)
{
    const bool changed = value != m_date;
    m_date = value;
    UpdateCalendar();
    if (changed && OnChange) OnChange();
}

void TWeekGrid::SetDate(const QDate &value)
{
    if (!value.isValid()) return;
    StoreDate(value);
}

// Kinds are 1 for the year, 2 for the month and 3 for the day; another kind gives -1.
int TWeekGrid::DatePart(int kind) const
{
    switch (kind) {
        case 1:
            return m_date.year();
        case 2:
            return m_date.month();
        case 3:
            return m_date.day();
        default:
            return -1;
    }
}

// Changes one part of the date and silently ignores values out of range. A day is checked against
// the current month, so it is refused rather than carried over into the next one.
void TWeekGrid::SetDatePart(int kind, int value)
{
    if (value < 1 || kind < 1 || kind > 3) return;
    if (kind == 2 && value > 12) return;
    if (kind == 3 && value > DaysInMonth(m_date.year(), m_date.month())) return;
    if (kind == 1 && value > 9999) return;
    if (DatePart(kind) == value) return;
    int y = m_date.year(), m = m_date.month(), d = m_date.day();
    (kind == 1 ? y : kind == 2 ? m : d) = value;
    // A new month or year may be too short for the old day: 31 March set to month 2 becomes 28 or
    // 29 February.
    d = std::min(d, DaysInMonth(y, m));
    StoreDate(QDate(y, m, d));
}

int TWeekGrid::DaysInMonth(int year, int month)
{
    return QDate(year, month, 1).daysInMonth();
}

void TWeekGrid::SetStartOfWeek(int value)
{
    // Brings any value into 0 to 6, negative ones too: -1 becomes 6, Saturday.
    value = ((value % 7) + 7) % 7;
    if (value == m_startOfWeek) return;
    m_startOfWeek = value;
    UpdateCalendar();
}

void TWeekGrid::SetWeekNumbers(bool value)
{
    if (value == WeekNumbers()) return;
    // The week numbers take column 0 and push the days one column to the right, so the selected
    // column has to be computed again.
    m_fixedCols = value ? 1 : 0;
    UpdateCalendar();
}

QString TWeekGrid::CellText(int col, int row) const
{
    if (row == 0) {
        if (col < m_fixedCols) return {};
        // With weeks from Monday and no fixed column, column 6 gives (6 + 1) % 7 = 0, Sunday,
        // which QLocale knows as 7.
        const int weekday = (col + m_startOfWeek - m_fixedCols) % 7; // 0 Sunday
        const QString name = locale().dayName(weekday == 0 ? 7 : weekday, QLocale::ShortFormat);
        return name.left(1);
    }
    if (col < m_fixedCols) {
        // The row's number is the ISO week of the date in its first day column, even when that
        // date belongs to the previous month.
        const QDate first = CellDate(m_fixedCols, row);
        return first.isValid() ? QString::number(first.weekNumber()) : QString();
    }
    const QDate d = CellDate(col, row);
    return d.isValid() ? QString::number(d.day()) : QString();
}

// Gives an invalid date for the header, the week number column and cells outside the grid; callers
// rely on that as their range check.
QDate TWeekGrid::CellDate(int col, int row) const
{
    if (row < 1 || row > 6 || col < m_fixedCols || col >= ColCount()) return {};
    const int day = WeekGridCellDay(col, row, m_monthOffset, m_fixedCols);
    // Counting from the 1st lets the day run over either end of the month: day -1 is two days
    // before the 1st.
    return QDate(m_date.year(), m_date.month(), 1).addDays(day - 1);
}

// Also false for header and week number cells, whose date is invalid. Mouse and key handling use
// it to keep the selection inside the shown month.
bool TWeekGrid::IsMonthCell(int col, int row) const
{
    const QDate d = CellDate(col, row);
    return d.isValid() && d.month() == m_date.month() && d.year() == m_date.year();
}

QRect TWeekGrid::CellRect(int col, int row) const
{
    const int colWidth = width() / ColCount();
    const int rowHeight = height() / 7;
    const int x = col * colWidth;
    // The last column takes what is left of the width.
    const int w = col == ColCount() - 1 ? width() - x : colWidth;
    return QRect(x, row * rowHeight, w, rowHeight);
}

// Matches CellRect: at width 172 a column is 24 wide, so x = 170 would be column 7 and is cut back
// to 6. Pixels left over below the seventh row give false. col and row may have been written even
// then.
bool TWeekGrid::CellAt(const QPoint &pos, int &col, int &row) const
{
    // At least 1, so that a very small widget does not cause a division by zero.
    const int colWidth = std::max(1, width() / ColCount());
    const int rowHeight = std::max(1, height() / 7);
    if (pos.x() < 0 || pos.y() < 0) return false;
    col = std::min(pos.x() / colWidth, ColCount() - 1);
    row = pos.y() / rowHeight;
    return row < 7;
}

// Null detaches the style but leaves the fonts and colours it has set. Setting the same style
// again does not apply it anew.
void TWeekGrid::SetStyle(TCalendarStyle *style)
{
    if (style == m_style) return;
    m_style = style;
    if (style) ApplyStyle();
}

// Copies the style's values into the grid, so later changes to the style show only after another
// call.
void TWeekGrid::ApplyStyle()
{
    if (!m_style) return;
    auto fontOf = [](TFontInfo *info, QColor *color) {
        TFont font;
        info->AssignToFont(&font);
        if (color) *color = ColorToQColor(font.Color());
        return font.ToQFont();
    };
    // This repaints only when the week number column changes, hence the separate update at the
    // end.
    SetWeekNumbers(m_style->WeekNumbers());
    setFont(fontOf(m_style->Font(), nullptr));
    WeekFont = fontOf(m_style->WeekFont(), nullptr);
    TitleFont = fontOf(m_style->TitleFont(), nullptr);
    TrailFont = fontOf(m_style->TrailFont(), &TrailColor);
    FixedColor = ColorToQColor(m_style->FixedColor());
    Color = ColorToQColor(m_style->Color());
    update();
}

void TWeekGrid::AutoSize()
{
    const QFontMetrics fm(font());
    // Room for two digits plus 12 pixels in each of seven columns, and the font height plus 4 in
    // each row.
    resize(fm.horizontalAdvance(QStringLiteral("00")) * 7 + 84, fm.height() * 7 + 28);
}

bool TWeekGrid::EditStyle()
{
    if (!m_style || !CalendarStyleEditor) return false;
    // The editor receives a callback with which it can show changes in the grid while it is still
    // open.
    return CalendarStyleEditor(m_style, [this] { ApplyStyle(); });
}

void TWeekGrid::paintEvent(QPaintEvent *)
{
    RunGuarded([this] {
        QPainter p(this);
        // Also covers the strip that the division of the height by 7 leaves below the last row.
        p.fillRect(rect(), Color);
        const QColor text = palette().color(QPalette::Text);
        for (int row = 0; row < 7; ++row)
            for (int col = 0; col < ColCount(); ++col) {
                const QRect r = CellRect(col, row);
                const bool fixed = row == 0 || col < m_fixedCols;
                QColor pen = text;
                if (fixed) {
                    p.fillRect(r, FixedColor);
                    p.setFont(row == 0 ? TitleFont : WeekFont);
                } else if (!IsMonthCell(col, row)) {
                    p.setFont(TrailFont);
                    pen = TrailColor;
                } else {
                    p.setFont(font());
                }
                // Painted after the cell's font is chosen and before its text, so the highlight
                // lies under the number.
                if (!fixed && col == m_col && row == m_row) {
                    // A selected cell of an unfocused grid is silver.
                    p.fillRect(r, hasFocus() ? palette().color(QPalette::Highlight)
                                             : QColor(Qt::lightGray));
                    if (hasFocus()) pen = palette().color(QPalette::HighlightedText);
                }
                p.setPen(pen);
                p.drawText(r, Qt::AlignCenter, CellText(col, row));
            }
    });
}

// Returns true when the key is used up, even if the date stays as it was. Plain keys first try to
// move within the visible cells and fall back to a day, month or year step when the target is
// outside the month.
bool TWeekGrid::HandleKey(int key, Qt::KeyboardModifiers mods)
{
    const int day = m_date.day();
    const int last = m_date.daysInMonth();
    const QDate first(m_date.year(), m_date.month(), 1);
    if (mods == Qt::ControlModifier) {
        switch (key) {
            case Qt::Key_Left:
                PrevMonth();
                return true;
            case Qt::Key_Right:
                NextMonth();
                return true;
            case Qt::Key_Up:
                ShiftYear(1);
                return true;
            case Qt::Key_Down:
                ShiftYear(-1);
                return true;
            case Qt::Key_Home:
                SetDate(first);
                return true;
            case Qt::Key_End:
                SetDate(first.addDays(last - 1));
                return true;
            case Qt::Key_PageUp:
                ShiftYear(10);
                return true;
            case Qt::Key_PageDown:
                ShiftYear(-10);
                return true;
            default:
                return false;
        }
    }
    // Keypad arrows carry KeypadModifier and must work like the others; combinations such as Shift
    // with an arrow are left to the caller.
    if (mods != Qt::NoModifier && mods != Qt::KeypadModifier) return false;
    // The cell movement of a grid whose cells outside the month cannot be selected; where it
    // cannot move, the day steps on as the table of keys says.
    auto moveTo = [this](int col, int row) {
        if (!IsMonthCell(col, row)) return false;
        SetDate(CellDate(col, row));
        return true;
    };
    switch (key) {
        case Qt::Key_Left:
            if (m_col > m_fixedCols && moveTo(m_col - 1, m_row)) return true;
            // Reached from the first column or from day 1. In the first column a step of one day
            // wraps to the end of the row above; on day 1 PrevMonth makes the move instead.
            if (day == 1)
                PrevMonth();
            else
                SetDate(m_date.addDays(-1));
            return true;
        case Qt::Key_Right:
            if (m_col < ColCount() - 1 && moveTo(m_col + 1, m_row)) return true;
            // Mirror of Key_Left: the last column wraps to the next row, and the month's last day
            // goes through NextMonth.
            if (day == last)
                NextMonth();
            else
                SetDate(m_date.addDays(1));
            return true;
        case Qt::Key_Up:
            // The row above lacks a day of this month for days 1 to 7, and then the year changes.
            // Key_Down does the same for the last seven days.
            if (moveTo(m_col, m_row - 1)) return true;
            ShiftYear(1);
            return true;
        case Qt::Key_Down:
            if (moveTo(m_col, m_row + 1)) return true;
            ShiftYear(-1);
            return true;
        case Qt::Key_Home:
            if (m_col != m_fixedCols && moveTo(m_fixedCols, m_row)) return true;
            // The week begins in the previous month, so the 1st is the leftmost day that can be
            // selected in this row. Key_End uses the last day in the same way.
            if (m_col != m_fixedCols) SetDate(first);
            return true;
        case Qt::Key_End:
            if (m_col != ColCount() - 1 && moveTo(ColCount() - 1, m_row)) return true;
            if (m_col != ColCount() - 1) SetDate(first.addDays(last - 1));
            return true;
        case Qt::Key_PageUp:
            ShiftYear(1);
            return true;
        case Qt::Key_PageDown:
            ShiftYear(-1);
            return true;
        default:
            return false;
    }
}

void TWeekGrid::keyPressEvent(QKeyEvent *event)
{
    bool handled = false;
    RunGuarded([&] { handled = HandleKey(event->key(), event->modifiers()); });
    // The base class ignores the event, which lets the parent widget see the key.
    if (!handled) QWidget::keyPressEvent(event);
}

void TWeekGrid::mousePressEvent(QMouseEvent *event)
{
    RunGuarded([&] {
        setFocus(Qt::MouseFocusReason);
        int col = 0, row = 0;
        // Any mouse button selects a day, but headers, week numbers and days of other months do
        // nothing. Only the left button prepares a drag.
        if (CellAt(event->position().toPoint(), col, row) && IsMonthCell(col, row))
            SetDate(CellDate(col, row));
        if (event->button() == Qt::LeftButton) {
            m_pressed = true;
            m_pressPos = event->position().toPoint();
        }
    });
}

void TWeekGrid::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_pressed || !(event->buttons() & Qt::LeftButton)) return;
    if ((event->position().toPoint() - m_pressPos).manhattanLength() <
        QApplication::startDragDistance())
        return;
    // Cleared before exec, which runs the drag to its end and may keep the release from arriving
    // here; otherwise later moves could start a second drag.
    m_pressed = false;
    // The selected day dragged onto another control.
    auto *drag = new QDrag(this);
    auto *data = new QMimeData;
    data->setText(locale().toString(m_date, QLocale::ShortFormat));
    // The drag takes ownership of the data.
    drag->setMimeData(data);
    drag->exec(Qt::CopyAction);
}

void TWeekGrid::mouseReleaseEvent(QMouseEvent *)
{
    m_pressed = false;
    if (!m_doubleClicked) return;
    // Reset before the callback, so one double click reports once. The callback waits for the
    // button release after the double click.
    m_doubleClicked = false;
    RunGuarded([this] {
        if (OnDblUp) OnDblUp();
    });
}

// Does not call the base class, which would treat the double click as another press and prepare a
// drag.
void TWeekGrid::mouseDoubleClickEvent(QMouseEvent *event)
{
    int col = 0, row = 0;
    if (CellAt(event->position().toPoint(), col, row) && IsMonthCell(col, row))
        m_doubleClicked = true;
}

void TWeekGrid::wheelEvent(QWheelEvent *event)
{
    // Ctrl and the wheel are the panel's (its font size).
    if (event->modifiers() & Qt::ControlModifier) {
        event->ignore();
        return;
    }
    RunGuarded([&] {
        // One wheel notch is 120 units and moves one week, upwards to earlier dates; a single
        // event below 120 moves nothing.
        const int steps = event->angleDelta().y() / 120;
        if (steps != 0) SetDate(m_date.addDays(-7 * steps));
    });
}

void TWeekGrid::focusInEvent(QFocusEvent *event)
{
    QWidget::focusInEvent(event);
    // The selected cell has other colours with focus than without, so both focus events repaint.
    update();
    RunGuarded([this] {
        if (OnEnter) OnEnter();
    });
}

void TWeekGrid::focusOutEvent(QFocusEvent *event)
{
    QWidget::focusOutEvent(event);
    update();
}

// ---- TDateMenu -------------------------------------------------------------------------------------

namespace {

// The body is empty because only the address is used, as an argument of PostCall in changeEvent.
void localeRefreshIdentity() {}

// In the order of m_buttons. The 0 belongs to the today button, whose width Layout computes from
// the space left.
const int kButtonWidths[6] = {20, 16, 0, 16, 20, 28};

} // namespace

TDateMenu::TDateMenu(QWidget *parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("DateMenu"));
    setFrameStyle(QFrame::Panel | QFrame::Raised);
    setMinimumSize(183, 173);
    m_monthBox = new TMyComboBox(this);
    m_monthBox->setObjectName(QStringLiteral("MonthBox"));
    m_yearEdit = new TIntEdit(this);
    m_yearEdit->setObjectName(QStringLiteral("YearEdit"));
    m_yearEdit->SetKind(1);
    m_yearEdit->setMaxLength(4);
    m_grid = new TWeekGrid(this);
    m_buttonPanel = new QWidget(this);
    m_buttonPanel->setObjectName(QStringLiteral("ButtonPanel"));
    m_buttonPanel->setFixedHeight(21);
    const QString texts[6] = {QStringLiteral("<<"), QStringLiteral("<"),  LexiconText(89),
                              QStringLiteral(">"),  QStringLiteral(">>"), QStringLiteral(">..<")};
    for (int i = 0; i < 6; ++i) {
        auto *b = new QToolButton(m_buttonPanel);
        b->setAutoRaise(true);
        b->setText(texts[i]);
        // A click on a button leaves the keyboard focus where it was, for example in the grid.
        b->setFocusPolicy(Qt::NoFocus);
        m_buttons[i] = b;
    }
    m_buttons[2]->setObjectName(QStringLiteral("TodayButton"));
    m_buttons[5]->setObjectName(QStringLiteral("PeriodButton"));
    m_buttons[5]->setCheckable(true);
    m_buttons[5]->setToolTip(LexiconText(338));
    m_buttons[5]->setVisible(false);
    QObject::connect(m_buttons[0], &QToolButton::clicked, this,
                     [this] { RunGuarded([this] { m_grid->ShiftYear(-1); }); });
    QObject::connect(m_buttons[1], &QToolButton::clicked, this,
                     [this] { RunGuarded([this] { m_grid->PrevMonth(); }); });
    QObject::connect(m_buttons[2], &QToolButton::clicked, this,
                     [this] { RunGuarded([this] { m_grid->SetDate(QDate::currentDate()); }); });
    QObject::connect(m_buttons[3], &QToolButton::clicked, this,
                     [this] { RunGuarded([this] { m_grid->NextMonth(); }); });
    QObject::connect(m_buttons[4], &QToolButton::clicked, this,
                     [this] { RunGuarded([this] { m_grid->ShiftYear(1); }); });
    QObject::connect(m_monthBox, &QComboBox::currentIndexChanged, this, [this](int index) {
        // Index -1 means no selection; m_syncing marks a change that came from the grid and must
        // not be sent back.
        if (m_syncing || index < 0) return;
        RunGuarded([&] { m_grid->SetDatePart(2, index + 1); });
    });
    m_yearEdit->OnChange = [this] {
        if (!m_syncing) m_grid->SetDatePart(1, m_yearEdit->Value());
    };
    // The month and year controls are brought up to date first, so an outside handler finds the
    // whole panel consistent.
    m_grid->OnChange = [this] {
        Synchronize();
        if (OnChange) OnChange();
    };
    m_grid->OnDblUp = [this] {
        if (OnDblUp) OnDblUp();
    };
    // The month list must be filled before Synchronize can select an entry in it.
    LocaleRefresh();
    Layout();
    Synchronize();
}

TDateMenu::~TDateMenu()
{
    // A posted locale refresh holds a pointer to this menu and must not run after it is gone.
    if (ProcQueueExists()) GetProcQueue()->RemoveBound(this);
}

QDate TDateMenu::Date() const
{
    return m_grid->Date();
}

void TDateMenu::SetDate(const QDate &value)
{
    m_grid->SetDate(value);
    // The grid reports only real changes; this call also resets the month and year controls when
    // the date was equal or refused.
    Synchronize();
}

bool TDateMenu::ShowPeriodButton() const
{
    // isHidden tells the button's own setting, while isVisible would be false as long as the menu
    // itself is not shown.
    return !m_buttons[5]->isHidden();
}

void TDateMenu::SetShowPeriodButton(bool value)
{
    if (value == ShowPeriodButton()) return;
    m_buttons[5]->setVisible(value);
    Layout();
}

TCalendarStyle *TDateMenu::CalendarStyle() const
{
    return m_grid->Style();
}

void TDateMenu::SetCalendarStyle(TCalendarStyle *style)
{
    m_grid->SetStyle(style);
}

void TDateMenu::FocusGrid()
{
    if (m_grid->isEnabled() && m_grid->focusPolicy() != Qt::NoFocus) m_grid->setFocus();
}

// Works outwards from the grid's current size, so it has to run again after the grid is resized.
// For a grid 172 wide the month box gets 24 * 4 + 2 = 98, the year field starts at 108 and is 69
// wide, ending level with the grid, and the menu becomes 183 wide.
void TDateMenu::Layout()
{
    const int gridWidth = m_grid->width();
    m_monthBox->setGeometry(5, 5, gridWidth / 7 * 4 + 2, m_monthBox->sizeHint().height());
    const int yearLeft = m_monthBox->geometry().right() + 1 + 5;
    m_yearEdit->setGeometry(yearLeft, 5, std::max(20, 5 + gridWidth - yearLeft),
                            m_monthBox->height());
    const int top =
        std::max(m_monthBox->geometry().bottom(), m_yearEdit->geometry().bottom()) + 1 + 7;
    m_grid->move(5, top);
    const int w = gridWidth + 11;
    const int h = m_grid->geometry().bottom() + 1 + m_buttonPanel->height() + 3;
    // The minimum must drop before resize, or a menu around a smaller grid could not shrink below
    // 183 by 173.
    setMinimumSize(std::min(183, w), std::min(173, h));
    resize(w, h);
    m_buttonPanel->setGeometry(2, h - 2 - m_buttonPanel->height(), w - 4, m_buttonPanel->height());
    const bool period = ShowPeriodButton();
    const int arrows = kButtonWidths[0] + kButtonWidths[1] + kButtonWidths[3] + kButtonWidths[4];
    // In a panel 179 wide the arrows take 72, which leaves today 100 without the period button and
    // 71 with it.
    const int today = m_buttonPanel->width() - (period ? kButtonWidths[5] + 2 : 1) - arrows - 6;
    int x = 1;
    for (int i = 0; i < 6; ++i) {
        if (i == 5 && !period) break;
        const int bw = i == 2 ? std::max(today, 10) : kButtonWidths[i];
        m_buttons[i]->setGeometry(x, 1, bw, 19);
        x += bw + 1;
    }
}

bool TDateMenu::Focused() const
{
    // The buttons are left out because they never accept focus.
    return hasFocus() || m_monthBox->hasFocus() || m_yearEdit->hasFocus() || m_grid->hasFocus();
}

void TDateMenu::LocaleRefresh()
{
    const QLocale loc = locale();
    // Clearing and refilling the list changes its current index; without the blocker the first
    // added item would switch the grid to January.
    const QSignalBlocker quiet(m_monthBox);
    const int index = m_monthBox->currentIndex();
    m_monthBox->clear();
    for (int m = 1; m <= 12; ++m) m_monthBox->addItem(loc.standaloneMonthName(m));
    // The first call finds an empty list with index -1 and takes the month from the grid.
    m_monthBox->setCurrentIndex(index >= 0 ? index : m_grid->Date().month() - 1);
    m_grid->SetStartOfWeek(LocaleStartOfWeek(loc));
    m_grid->update();
}

void TDateMenu::changeEvent(QEvent *event)
{
    QFrame::changeEvent(event);
    if (event->type() == QEvent::LocaleChange)
        GetProcQueue()->PostCall(this, &localeRefreshIdentity, [this] { LocaleRefresh(); });
}

void TDateMenu::Synchronize()
{
    // The old value is restored at the end, so a nested call does not lift the guard of the outer
    // one.
    const bool was = m_syncing;
    m_syncing = true;
    {
        const QSignalBlocker quiet(m_monthBox);
        m_monthBox->setCurrentIndex(m_grid->Date().month() - 1);
    }
    // When the user types a year, the grid's OnChange leads back here with that same year;
    // skipping SetValue leaves the text being typed alone.
    if (m_yearEdit->Value() != m_grid->Date().year()) m_yearEdit->SetValue(m_grid->Date().year());
    m_syncing = was;
}
