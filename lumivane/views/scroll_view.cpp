/*
 * Shows a window of consecutive data set records as rows of cells, and turns keys, clicks and
 * scroll bar actions into moves of the current record. TDataScroller keeps the window as two
 * numbers, the current record's row (m_active) and the rows filled (m_count), and PlaceActive
 * recomputes both after data set events. It then calls back into TScrollView, which rebuilds its
 * layout or moves its selected row. User input takes the opposite path: the view asks the scroller
 * to move the data set, and the display follows from the resulting events. Two flags, m_layoutLock
 * and m_mouseDown, keep these two directions from feeding each other, and TDbListView supplies a
 * one-column list on top.
 */
#include "lumivane/views/scroll_view.h"

#include "lumivane/foundation/component_helpers.h"
#include "lumivane/views/grid_base.h"
#include "platform/db/dataset.h"
#include "platform/db/fields.h"
#include "platform/gui/guarded.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QScreen>
#include <QScrollBar>
#include <QTimer>
#include <QWheelEvent>

#include <algorithm>

namespace {

// Runs its action however the scope ends.
template <typename F>
struct ScopeGuard {
    explicit ScopeGuard(F f) : Action(std::move(f)) {}
    // Runs during exception unwinding as well. Destructors are noexcept by default, so an action
    // that throws would end the program.
    ~ScopeGuard() { Action(); }
    F Action;
};

// Returns the data set to its current record when the looking ends.
struct LookGuard {
    // May be null, in which case the guard does nothing.
    TDataSet *DataSet;
    ~LookGuard()
    {
        if (DataSet) DataSet->LookAtRecord(0);
    }
};

} // namespace

// ---- TDataScroller -------------------------------------------------------------------------------

TDataScroller::TDataScroller(QAbstractScrollArea *control) : m_control(control)
{
    SetReadOnly(true);
}

void TDataScroller::SetFieldName(const QString &name)
{
    if (m_fieldName == name) return;
    m_fieldName = name;
    LayoutChanged();
}

// Null unless the link is active, has a data set and names a field found there. IsLinked rests on
// this, so most moves below do nothing until a field is set.
TField *TDataScroller::Field() const
{
    TDataSet *ds = DataSet();
    if (!Active() || !ds || m_fieldName.isEmpty()) return nullptr;
    return ds->FindField(m_fieldName);
}

bool TDataScroller::IsLinked() const
{
    return Field() != nullptr;
}

void TDataScroller::SetScrollBarKind(int kind)
{
    if (kind == m_scrollBarKind) return;
    m_scrollBarKind = kind;
    if (!m_control) return;
    // The view's own scroll bars stay hidden unless the scroller drives them.
    m_control->setHorizontalScrollBarPolicy(kind == 1 ? Qt::ScrollBarAlwaysOn
                                                      : Qt::ScrollBarAlwaysOff);
    m_control->setVerticalScrollBarPolicy(kind == 2 ? Qt::ScrollBarAlwaysOn
                                                    : Qt::ScrollBarAlwaysOff);
    UpdateScrollBar();
}

// Kind 1 is the horizontal bar and kind 2 the vertical one; any other kind means no bar is driven.
QScrollBar *TDataScroller::ScrollBar() const
{
    if (!m_control || (m_scrollBarKind != 1 && m_scrollBarKind != 2)) return nullptr;
    return m_scrollBarKind == 1 ? m_control->horizontalScrollBar() : m_control->verticalScrollBar();
}

void TDataScroller::UpdateScrollBar()
{
    QScrollBar *bar = ScrollBar();
    if (!bar || !IsLinked()) return;
    TDataSet *ds = DataSet();
    // The position starts as the bar's present value and keeps it when the count is known but the
    // data set is neither browsing nor editing.
    int minimum, maximum, page, position = bar->value();
    if (ds->RecordCountKnown()) {
        // Record numbers: the bar runs from the first to the last record, a page is the
        // rows on screen.
        minimum = 1;
        // With 50 records, 10 rows on screen and record 7 current, the bar gets range 1 to 50,
        // page step 10 and value 7.
        page = std::max(1, BufferCount());
        maximum = std::max(1, ds->RecordCount());
        if (ds->State() == dsBrowse || ds->State() == dsEdit) position = std::max(1, ds->RecNo());
    } else {
        // Without a count the bar has five positions: 0 at the start, 4 at the end and 2 anywhere
        // between. Positions 1 and 3 are left for ScrollMessage to read as a page up or down.
        minimum = 0;
        maximum = 4;
        page = 1;
        position = ds->Bof() ? 0 : (ds->Eof() ? 4 : 2);
    }
    if (bar->minimum() == minimum && bar->maximum() == maximum && bar->pageStep() == page &&
        bar->value() == position)
        return;
    // ScrollMessage returns at once while this is set, so adjusting the bar cannot move the data
    // set.
    m_settingBar = true;
    const ScopeGuard done([this] { m_settingBar = false; });
    bar->setRange(minimum, maximum);
    bar->setPageStep(page);
    bar->setValue(position);
}

// Moves the current record, not the window; the window follows through the data set's events. Keys
// not listed are ignored.
void TDataScroller::KeyMove(int key)
{
    if (!IsLinked()) return;
    TDataSet *ds = DataSet();
    switch (key) {
        case Qt::Key_PageUp:
            ds->MoveBy(-BufferCount());
            break;
        case Qt::Key_PageDown:
            ds->MoveBy(BufferCount());
            break;
        case Qt::Key_End:
            ds->Last();
            break;
        case Qt::Key_Home:
            ds->First();
            break;
        case Qt::Key_Up:
            ds->MoveBy(-1);
            break;
        case Qt::Key_Down:
            ds->MoveBy(1);
            break;
        default:
            break;
    }
}

void TDataScroller::ScrollMessage(TScrollCode code, int position)
{
    if (!IsLinked() || m_settingBar) return;
    TDataSet *ds = DataSet();
    switch (code) {
        case scLineUp:
            // Steps to the record just above the window, wherever the current row is. With
            // m_active 3 and m_count 10 this moves by -4, while scLineDown moves by 10 - 3 = 7, to
            // the record just below the last row.
            ds->MoveBy(-(m_active + 1));
            break;
        case scLineDown:
            ds->MoveBy(m_count - m_active);
            break;
        case scPageUp:
            ds->MoveBy(-BufferCount());
            break;
        case scPageDown:
            ds->MoveBy(BufferCount());
            break;
        case scPosition:
        case scTrack:
            // With a known count the position is a record number. Both ends go through First and
            // Last, so a position outside the range never reaches SetRecNo.
            if (ds->RecordCountKnown()) {
                const int count = ds->RecordCount();
                if (position >= count)
                    ds->Last();
                else if (position <= 1)
                    ds->First();
                else
                    ds->SetRecNo(position);
            } else {
                // Position 2 is the resting place in the middle and moves nothing.
                switch (position) {
                    case 0:
                        ds->First();
                        break;
                    case 1:
                        ds->MoveBy(-BufferCount());
                        break;
                    case 3:
                        ds->MoveBy(BufferCount());
                        break;
                    case 4:
                        ds->Last();
                        break;
                    default:
                        break;
                }
            }
            break;
        case scTop:
            ds->First();
            break;
        case scBottom:
            ds->Last();
            break;
        default:
            break;
    }
    // Runs even if no record moved, so the bar returns to the data set's real position.
    UpdateScrollBar();
}

void TDataScroller::GoToRow(int row)
{
    // Rows lie at fixed distances from the current record: from active row 2, going to row 5 moves
    // by 3.
    if (IsLinked() && row != m_active) DataSet()->MoveBy(row - m_active);
}

// Leaves the data set looking at another record without making it current. The caller must end the
// look with LookAtRecord(0), as LookGuard does.
bool TDataScroller::LookAtRow(int index) const
{
    TDataSet *ds = DataSet();
    if (!Active() || !ds || index < 0 || index >= m_count) return false;
    return ds->LookAtRecord(index - m_active);
}

QString TDataScroller::RowText(int index) const
{
    TField *field = Field();
    if (!field || index < 0 || index >= m_count) return {};
    // The guard is set before the look, so the current record is restored on failure too. The
    // returned text is built before the guard runs.
    LookGuard guard{DataSet()};
    return LookAtRow(index) ? GridCellText(field) : QString();
}

bool TDataScroller::LocateByFilter(const QString &condition)
{
    if (!IsLinked() || condition.isEmpty()) return false;
    TDataSet *ds = DataSet();
    const QString previous = ds->Filter();
    // Puts the old filter back on every way out. The result of FindFirst is worked out before that
    // happens.
    const ScopeGuard restore([&] {
        if (ds->Filter() != previous) ds->SetFilter(previous);
    });
    ds->SetFilter(previous.isEmpty() ? condition : previous + QStringLiteral(" and ") + condition);
    return ds->FindFirst();
}

void TDataScroller::NextOrFirst(bool first)
{
    if (!IsLinked()) return;
    TDataSet *ds = DataSet();
    if (first || ds->Eof()) {
        ds->First();
        return;
    }
    // Eof may show only after the step, so it is tested again to wrap from the end to the first
    // record.
    ds->Next();
    if (ds->Eof()) ds->First();
}

// Fits the window around the current record without moving it. Take 5 rows and 8 records, with
// record 7 current in row 1. One record fits above and one below, which fills 3 rows. The last
// loop then adds records 5 and 4 on top, leaving m_active at 3, m_count at 5 and records 4 to 8 on
// screen.
void TDataScroller::PlaceActive()
{
    TDataSet *ds = DataSet();
    if (!Active() || !ds || ds->IsEmpty()) {
        m_active = 0;
        m_count = 0;
        return;
    }
    LookGuard guard{ds};
    const int buffer = std::max(1, BufferCount());
    // DataSetScrolled may have pushed the row out of the window. In a 5-row window, row 4 plus a
    // distance of 1 gives 5 and is held at 4, so the contents shift up by one row instead.
    m_active = std::clamp(m_active, 0, buffer - 1);
    // Only rows the data set holds before the current one can stand above it.
    int before = 0;
    while (before < m_active && ds->LookAtRecord(-(before + 1))) ++before;
    m_active = before;
    int after = 0;
    while (m_active + 1 + after < buffer && ds->LookAtRecord(after + 1)) ++after;
    // At the end of the data the window is filled from above.
    while (m_active + 1 + after < buffer && ds->LookAtRecord(-(m_active + 1))) ++m_active;
    // The rows above, the current row and the rows below; never more than the buffer.
    m_count = m_active + 1 + after;
}

void TDataScroller::ActiveChanged()
{
    // The field stays only for the same data set that still has it.
    TDataSet *ds = Active() ? DataSet() : nullptr;
    if (ds && (ds != m_lastDataSet || !ds->FindField(m_fieldName))) m_fieldName.clear();
    // Not reset when the link goes inactive, so closing and reopening the same data set keeps the
    // field name.
    if (ds) m_lastDataSet = ds;
    m_active = 0;
    PlaceActive();
    if (OnActiveChanged) OnActiveChanged(this);
}

void TDataScroller::DataSetChanged()
{
    // Must come before the callback, because the view reads the active row and record count while
    // rebuilding.
    PlaceActive();
    if (OnDataSetChanged) OnDataSetChanged(this);
    UpdateScrollBar();
}

void TDataScroller::DataSetScrolled(int distance)
{
    // Lets the selection travel within the window; PlaceActive corrects the row if it left the
    // window or the data.
    m_active += distance;
    PlaceActive();
    if (OnScrolled) OnScrolled(this);
    UpdateScrollBar();
}

void TDataScroller::LayoutChanged()
{
    PlaceActive();
    if (m_control) m_control->viewport()->update();
    if (OnLayoutChanged) OnLayoutChanged(this);
}

// Values changed but no record moved, so a repaint is enough.
void TDataScroller::RecordChanged(TField *)
{
    if (m_control) m_control->viewport()->update();
}

// ---- TScrollView ---------------------------------------------------------------------------------

LV_PUBLISHED(TScrollView, TComponent) {}
LV_PUBLISHED(TDbListView, TScrollView) {}

TScrollView::TScrollView(TComponent *owner, QWidget *parent)
    : QAbstractScrollArea(parent), TComponent(owner),
      m_scroller(std::make_unique<TDataScroller>(this))
{
    setFocusPolicy(Qt::StrongFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_scroller->OnActiveChanged = [this](TDataScroller *) { DataActiveChanged(); };
    m_scroller->OnDataSetChanged = [this](TDataScroller *) { Rebuild(); };
    m_scroller->OnScrolled = [this](TDataScroller *) { SyncRow(); };
    for (QScrollBar *bar : {horizontalScrollBar(), verticalScrollBar()})
        connect(bar, &QAbstractSlider::actionTriggered, this,
                [this, bar](int action) { RunGuarded([&] { ScrollBarAction(bar, action); }); });
    m_rowHeight = FontRowHeight();
    // Stays disabled until a Rebuild finds a linked field.
    setEnabled(false);
}

TScrollView::~TScrollView()
{
    // The callbacks are dropped before the source, because detaching may fire them into a view
    // that is being destroyed.
    m_scroller->OnActiveChanged = nullptr;
    m_scroller->OnDataSetChanged = nullptr;
    m_scroller->OnScrolled = nullptr;
    m_scroller->SetDataSource(nullptr);
}

void TScrollView::SetDataSource(TDataSource *source)
{
    if (source == m_scroller->DataSource()) return;
    m_scroller->SetFieldName(QString());
    // The link turns inactive first, so that the view binds anew to an open data set.
    m_scroller->SetDataSource(nullptr);
    m_scroller->SetDataSource(source);
    // Without a source the view still has to be disabled and cut to one row, which Rebuild does.
    if (!source) Rebuild();
    viewport()->update();
}

void TScrollView::SetDataField(const QString &name)
{
    if (name == m_scroller->FieldName()) return;
    m_scroller->SetFieldName(name);
    // The field name decides whether the scroller is linked, so layout and enabled state are
    // worked out again before FieldChanged runs.
    Rebuild();
    FieldChanged();
    viewport()->update();
}

QString TScrollView::GetFieldText() const
{
    TField *field = m_scroller->Field();
    return field ? GridCellText(field) : QString();
}

bool TScrollView::LocateText(const QString &text, const QString &condition)
{
    // A current record that already matches, ignoring case, is kept without a search. With no
    // linked field the text is empty, so just an empty search text counts as found.
    if (GetFieldText().compare(text, Qt::CaseInsensitive) == 0) return true;
    return m_scroller->LocateByFilter(condition);
}

void TScrollView::SetRowCount(int value)
{
    m_rowCount = std::max(1, value);
    // Keeps the selected row inside the grid; SetColCount does the same for the column.
    if (m_row >= m_rowCount) m_row = m_rowCount - 1;
}

void TScrollView::SetColCount(int value)
{
    m_colCount = std::max(1, value);
    if (m_col >= m_colCount) m_col = m_colCount - 1;
}

void TScrollView::SetLines(bool vert, bool horz)
{
    // Line settings reach the row height at the next Rebuild, through FontRowHeight.
    m_linesVert = vert;
    m_linesHorz = horz;
}

void TScrollView::SetCell(int col, int row)
{
    if (col < 0 || row < 0 || col >= m_colCount || row >= m_rowCount) return;
    // During a rebuild the selection merely follows the data, so SelectCell is not asked and
    // cannot refuse.
    if (!InRebuild() && !SelectCell(col, row)) return;
    m_col = col;
    m_row = row;
    viewport()->update();
}

int TScrollView::VisibleRowCount() const
{
    // Counts whole rows: 205 pixels at 20 per row give 10. The result is at least 1, even for a
    // viewport lower than one row.
    return std::max(1, viewport()->height() / std::max(1, m_rowHeight));
}

void TScrollView::MouseToCell(const QPoint &point, int &col, int &row) const
{
    // Integer division rounds toward zero, so -5 / 20 would land in cell 0; negative points are
    // therefore caught first. -1 means no cell, and CellRect answers it with an empty rectangle.
    col = point.x() < 0 ? -1 : point.x() / m_colWidth;
    row = point.y() < 0 ? -1 : point.y() / m_rowHeight;
    if (col >= m_colCount) col = -1;
    if (row >= m_rowCount) row = -1;
}

QRect TScrollView::CellRect(int col, int row) const
{
    if (col < 0 || row < 0 || col >= m_colCount || row >= m_rowCount) return {};
    return QRect(col * m_colWidth, row * m_rowHeight, m_colWidth, m_rowHeight);
}

QRect TScrollView::CellRectAt(const QPoint &point) const
{
    int col, row;
    MouseToCell(point, col, row);
    return CellRect(col, row);
}

int TScrollView::FontRowHeight() const
{
    const QFont f = font();
    const double dpi = logicalDpiY() > 0 ? logicalDpiY() : 96.0;
    // Qt reports a pixel size of -1 for fonts set in points, which are then converted. 9 points at
    // 96 dpi are 12 pixels; 120 percent of that is 14.4, cut to 14, plus 2 gives 16, or 17 with
    // horizontal lines.
    const double pixels = f.pixelSize() > 0 ? f.pixelSize() : f.pointSizeF() * dpi / 72.0;
    return int(pixels * 120 / 100) + 2 + (m_linesHorz ? 1 : 0);
}

void TScrollView::SetRowHeight()
{
    m_rowHeight = FontRowHeight();
}

void TScrollView::Rebuild()
{
    // A call made while the lock is held is dropped, not queued. This stops recursion when the
    // layout work itself causes events that ask for a rebuild.
    if (m_layoutLock > 0) return;
    ++m_layoutLock;
    const ScopeGuard done([this] {
        --m_layoutLock;
        // Runs on each path out of the work below, so the view is enabled exactly when a field is
        // linked.
        setEnabled(m_scroller->IsLinked());
    });
    ++m_rebuilds;
    if (!IsDestroying(this)) {
        SetRowHeight();
        if (m_scroller->IsLinked() && m_scroller->RecordCount() > 0) {
            Relayout();
            // SyncRow takes the lock itself, so this hold is given up around the call and the
            // depth stays at one.
            --m_layoutLock;
            SyncRow();
            ++m_layoutLock;
            m_scroller->UpdateScrollBar();
        } else {
            // With no link or no records, one row remains, because the grid never has fewer.
            SetRowCount(1);
        }
    }
    viewport()->update();
}

void TScrollView::SyncRow()
{
    // During a click the selected row is already the one clicked, and the data set is still on its
    // way to it.
    if (m_mouseDown) return;
    // Holding the lock keeps a Rebuild from starting while the row is being set.
    ++m_layoutLock;
    const ScopeGuard done([this] { --m_layoutLock; });
    SetCurrentRow(m_scroller->ActiveRow());
    viewport()->update();
}

void TScrollView::ScrollBarAction(QScrollBar *bar, int action)
{
    // Actions of a bar the scroller does not drive are ignored.
    if (bar != m_scroller->ScrollBar()) return;
    TScrollCode code = scEndScroll;
    switch (action) {
        case QAbstractSlider::SliderSingleStepAdd:
            code = scLineDown;
            break;
        case QAbstractSlider::SliderSingleStepSub:
            code = scLineUp;
            break;
        case QAbstractSlider::SliderPageStepAdd:
            code = scPageDown;
            break;
        case QAbstractSlider::SliderPageStepSub:
            code = scPageUp;
            break;
        case QAbstractSlider::SliderToMinimum:
            code = scTop;
            break;
        case QAbstractSlider::SliderToMaximum:
            code = scBottom;
            break;
        case QAbstractSlider::SliderMove:
            code = scTrack;
            break;
        default:
            return;
    }
    // While actionTriggered is being emitted, Qt has already moved sliderPosition but not yet
    // value, so the target is read from the former.
    const int position = bar->sliderPosition();
    // The bar shows where the data set stands, not where the user dragged it.
    QTimer::singleShot(0, this, [this] { m_scroller->UpdateScrollBar(); });
    // The bar update is queued before this call, so it still happens if the move throws. It runs
    // from the event loop, after Qt has finished applying its own value.
    m_scroller->ScrollMessage(code, position);
}

// The base class calls this when a scroll bar value changes.
void TScrollView::scrollContentsBy(int, int)
{
    // The cells never scroll by pixels: the scroller moves the records instead.
}

void TScrollView::paintEvent(QPaintEvent *)
{
    QPainter painter(viewport());
    painter.fillRect(viewport()->rect(), palette().color(QPalette::Base));
    if (!m_scroller->IsLinked()) return;
    const QColor line = palette().color(QPalette::Mid);
    for (int r = 0; r < m_rowCount; ++r) {
        for (int c = 0; c < m_colCount; ++c) {
            QRect rect = CellRect(c, r);
            if (rect.top() > viewport()->height() || rect.left() > viewport()->width()) continue;
            // Leaves the right column and bottom row of pixels free for the grid lines, so cell
            // backgrounds do not cover them.
            QRect inner = rect.adjusted(0, 0, m_linesVert ? -1 : 0, m_linesHorz ? -1 : 0);
            // DrawCell may change the pen or other painter state; restoring it keeps one cell from
            // affecting the next.
            painter.save();
            DrawCell(painter, c, r, inner, c == m_col && r == m_row);
            painter.restore();
            painter.setPen(line);
            if (m_linesVert) painter.drawLine(rect.topRight(), rect.bottomRight());
            if (m_linesHorz) painter.drawLine(rect.bottomLeft(), rect.bottomRight());
        }
    }
}

void TScrollView::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    // The number of visible rows depends on the height, so the record window has to be sized anew.
    RunGuarded([&] { Rebuild(); });
}

void TScrollView::showEvent(QShowEvent *event)
{
    QAbstractScrollArea::showEvent(event);
    RunGuarded([&] { Rebuild(); });
}

void TScrollView::changeEvent(QEvent *event)
{
    QAbstractScrollArea::changeEvent(event);
    // The row height comes from the font. This is also how a Ctrl+wheel zoom reaches the layout.
    if (event->type() == QEvent::FontChange) RunGuarded([&] { Rebuild(); });
}

void TScrollView::mousePressEvent(QMouseEvent *event)
{
    RunGuarded([&] {
        int col, row;
        MouseToCell(event->position().toPoint(), col, row);
        if (col >= 0 && row >= 0) SetCell(col, row);
        // SetCell has already selected the row. With the lock and m_mouseDown set, the events
        // caused by GoToRow reach Rebuild and SyncRow but both return early, so the clicked row
        // stays where it is.
        ++m_layoutLock;
        m_mouseDown = true;
        const ScopeGuard done([this] {
            m_mouseDown = false;
            --m_layoutLock;
        });
        // If the click hit no cell or SelectCell refused it, the current row is unchanged and the
        // data set goes to that row.
        m_scroller->GoToRow(GetCurrentRow());
    });
}

void TScrollView::wheelEvent(QWheelEvent *event)
{
    // Accepting first keeps the wheel from also scrolling a parent widget.
    event->accept();
    RunGuarded([&] {
        const int delta = event->angleDelta().y();
        if (delta == 0) return;
        if (event->modifiers() & Qt::ControlModifier) {
            QFont f = font();
            // One point per wheel event, and never below 4 points.
            f.setPointSizeF(std::max(4.0, f.pointSizeF() + (delta > 0 ? 1 : -1)));
            setFont(f);
            return;
        }
        // Each wheel event becomes one arrow key whatever the size of its delta, so a subclass
        // handles wheel and keyboard in one place.
        QKeyEvent key(QEvent::KeyPress, delta < 0 ? Qt::Key_Down : Qt::Key_Up, Qt::NoModifier);
        keyPressEvent(&key);
    });
}

// ---- TDbListView ---------------------------------------------------------------------------------

TDbListView::TDbListView(TComponent *owner, QWidget *parent) : TScrollView(owner, parent)
{
    SetColCount(1);
    SetRowCount(1);
    SetLines(false, false);
    setWindowFlags(windowFlags() | Qt::Tool | Qt::WindowStaysOnTopHint);
    setFrameShape(QFrame::Box);
    Scroller()->OnLayoutChanged = [this](TDataScroller *) {
        if (OnDataChange) OnDataChange(this);
    };
    // The base constructor's handler is saved and called first. Assigning a new one alone would
    // lose the Rebuild, and OnDataChange would run before the layout is up to date.
    auto rebuild = Scroller()->OnDataSetChanged;
    Scroller()->OnDataSetChanged = [this, rebuild](TDataScroller *s) {
        rebuild(s);
        if (OnDataChange) OnDataChange(this);
    };
}

void TDbListView::Relayout()
{
    SetDefaultColWidth(viewport()->width() - 1);
    SetRowCount(1000);
    // The order matters: PlaceActive fills as many rows as the buffer count allows, and the final
    // row count is read from its outcome. Fewer records than visible rows give a shorter grid.
    Scroller()->SetBufferCount(VisibleRowCount());
    Scroller()->PlaceActive();
    SetRowCount(Scroller()->RecordCount());
}

void TDbListView::DrawCell(QPainter &painter, int, int row, const QRect &rect, bool selected)
{
    if (selected) {
        painter.fillRect(rect, palette().color(QPalette::Highlight));
        painter.setPen(palette().color(QPalette::HighlightedText));
    } else {
        painter.setPen(palette().color(QPalette::Text));
    }
    const QRect text = rect.adjusted(3, 0, 0, 0);
    painter.drawText(
        text, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
        painter.fontMetrics().elidedText(Scroller()->RowText(row), Qt::ElideRight, text.width()));
}

void TDbListView::keyPressEvent(QKeyEvent *event)
{
    // The base handler is not called; keys that KeyMove does not know have no effect here.
    RunGuarded([&] { Scroller()->KeyMove(event->key()); });
}
