/*
 * Lays a frame of small squares round a control so that the user can move and resize it with the
 * mouse or the arrow keys. Attach remembers the control's bounds and the scroll position; hovering
 * picks a drag mode, BoundsFor turns the drag into new bounds shown as an outline, and
 * SetHandleBounds applies them on release. Post keeps the result and Cancel restores the start,
 * and both detach the handle. Attached handles with the same parent move together. TBaseScroller
 * is a scroll area with its own arrow-key steps and a focus change that doesn't scroll.
 */
#include "lumivane/forms/stretch_handle.h"

#include "lumivane/foundation/lexicon.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QRubberBand>
#include <QScrollBar>
#include <cmath>

QScrollArea *ScrollAreaOf(QWidget *parent)
{
    // The content widget sits in the viewport of its scroll area.
    if (!parent || !parent->parentWidget()) return nullptr;
    auto *area = qobject_cast<QScrollArea *>(parent->parentWidget()->parentWidget());
    // Other children of a viewport, such as one placed there by hand, are ruled out by comparing
    // with the area's content widget.
    return area && area->widget() == parent ? area : nullptr;
}

TStretchHandle::TStretchHandle(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("StretchHandle"));
    resize(24, 24);
    setEnabled(false);
    hide();
    // Without tracking, no move events would arrive before a button is pressed, and the drag mode
    // and cursor are chosen from those.
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_NoSystemBackground);
    m_currentColor = m_primaryColor;
    m_menu = new QMenu(this);
    m_menu->addAction(LexiconText(71), this, [this] { Cancel(); });
    m_menu->addAction(LexiconText(162), this, [this] { Post(); });
}

TStretchHandle::~TStretchHandle()
{
    m_destroying = true;
}

void TStretchHandle::Changed(QWidget *control)
{
    // Null stands for the attached control. Cancel passes its control explicitly because it has
    // already detached by then.
    if (!control) control = m_control;
    if (!m_destroying && control && OnChange) OnChange(control);
}

// Detach takes the parent away, so a detached handle drops out of its former siblings' lists.
QList<TStretchHandle *> TStretchHandle::Siblings() const
{
    QList<TStretchHandle *> others;
    if (!parentWidget()) return others;
    for (QObject *child : parentWidget()->children()) {
        auto *handle = dynamic_cast<TStretchHandle *>(child);
        if (handle && handle != this && handle->IsAttached()) others << handle;
    }
    return others;
}

void TStretchHandle::SetColor(const QColor &color)
{
    m_currentColor = color;
    update();
}

void TStretchHandle::Attach(QWidget *control, bool fixedHeight)
{
    if (IsAttached()) Detach();
    if (!control) return;
    m_fixedHeight = fixedHeight;
    m_control = control;
    m_startBounds = control->geometry();
    // The handle must share the control's parent because its geometry is computed in the same
    // coordinates. Changing the parent hides a widget, hence the show below.
    setParent(control->parentWidget());
    m_hasSavedScroll = false;
    if (QScrollArea *area = ScrollAreaOf(parentWidget())) {
        m_savedScroll =
            QPoint(area->horizontalScrollBar()->value(), area->verticalScrollBar()->value());
        m_hasSavedScroll = true;
    }
    // The frame starts 2 pixels outside the control and is 5 larger: a control at 10, 10 of 100 by
    // 50 gets a handle at 8, 8 of 105 by 55. SetHandleBounds uses the same numbers in reverse.
    setGeometry(control->x() - 2, control->y() - 2, control->width() + 5, control->height() + 5);
    m_currentColor = m_primaryColor;
    const QList<TStretchHandle *> others = Siblings();
    // Once several controls are selected, the handles already there change to the secondary colour
    // together with the new one.
    if (!others.isEmpty()) {
        m_currentColor = m_secondaryColor;
        for (TStretchHandle *other : others) other->SetColor(other->m_secondaryColor);
    }
    m_outline = QRect();
    setEnabled(true);
    show();
    // The control rises above its siblings first and the handle then above the control; the other
    // order would cover the frame.
    control->raise();
    raise();
    setFocus();
}

QWidget *TStretchHandle::Detach()
{
    QWidget *former = m_control;
    m_control = nullptr;
    setEnabled(false);
    hide();
    // The band is a child of the parent and not of the handle, so hiding the handle doesn't hide
    // it.
    if (m_band) m_band->hide();
    setParent(nullptr);
    m_fixedHeight = false;
    m_outline = QRect();
    if (former && former->focusPolicy() != Qt::NoFocus && former->isEnabled()) former->setFocus();
    return former;
}

void TStretchHandle::Post()
{
    if (!IsAttached() || m_dragging) return;
    QWidget *control = m_control;
    // OnPost runs while the control is still attached, unlike OnCancel, which runs after the
    // detaching.
    if (OnPost) OnPost(control);
    Detach();
}

void TStretchHandle::Cancel()
{
    if (!IsAttached() || m_dragging) return;
    // Detach clears m_control, so the pointer is kept for the steps that follow.
    QWidget *control = m_control;
    const bool restoreScroll = m_hasSavedScroll;
    const QPoint scroll = m_savedScroll;
    Detach();
    if (restoreScroll) {
        if (QScrollArea *area = ScrollAreaOf(control->parentWidget())) {
            area->horizontalScrollBar()->setValue(scroll.x());
            area->verticalScrollBar()->setValue(scroll.y());
        }
    }
    control->setGeometry(m_startBounds);
    Changed(control);
    if (OnCancel) OnCancel(control);
}

void TStretchHandle::SetHandleBounds(const QRect &b)
{
    if (!IsAttached()) {
        setGeometry(b);
        return;
    }
    m_control->setGeometry(b.left() + 2, b.top() + 2, b.width() - 5,
                           m_fixedHeight ? m_startBounds.height() : b.height() - 5);
    // The control's size limits may have altered the requested size, so the frame is laid round
    // the geometry it really took.
    const QRect c = m_control->geometry();
    setGeometry(c.left() - 2, c.top() - 2, c.width() + 5, c.height() + 5);
    Changed();
}

// Modes: 0 moves; 1 to 4 are the top-left, top-right, bottom-left and bottom-right corners; 5 to 8
// the middles of the top, left, bottom and right sides. Later tests overrule earlier ones where
// the zones overlap on a small handle. On a 105 by 55 handle the point (103, 2) gives 2. With
// siblings the answer is 0, since a group can be moved but not resized with the mouse.
int TStretchHandle::DetectMode(const QPoint &p) const
{
    if (!Siblings().isEmpty()) return 0;
    const double w = width(), h = height();
    const double x = p.x(), y = p.y();
    auto near = [](double a, double b) { return std::abs(a - b) < 5; };
    auto middle = [](double a, double b) { return std::abs(a - b) < 3; };
    int mode = 0;
    if (near(x, 0) && near(y, 0)) mode = 1;
    if (near(x, w) && near(y, h)) mode = 4;
    if (near(x, w) && near(y, 0)) mode = 2;
    if (near(x, 0) && near(y, h)) mode = 3;
    if (near(y, 0) && middle(x, w / 2)) mode = 5;
    if (near(y, h) && middle(x, w / 2)) mode = 7;
    if (near(x, 0) && middle(y, h / 2)) mode = 6;
    if (near(x, w) && middle(y, h / 2)) mode = 8;
    return mode;
}

QPoint TStretchHandle::Snap(QPoint p, bool limit) const
{
    // With a grid of 8, x 21 becomes 16 - 2 = 14. The start of the drag is snapped in the same
    // way, so the 2 cancels out in the difference and the unclamped steps are multiples of the
    // grid.
    if (m_gridX > 1) p.setX(p.x() / m_gridX * m_gridX - 2);
    if (m_gridY > 1) p.setY(p.y() / m_gridY * m_gridY - 2);
    if (limit && parentWidget()) {
        // The point is relative to the handle, so the parent's edges lie at -x and width - x: a
        // handle at 30 in a parent 200 wide allows -30 to 170.
        p.setX(std::clamp(p.x(), -x(), parentWidget()->width() - x()));
        p.setY(std::clamp(p.y(), -y(), parentWidget()->height() - y()));
    }
    return p;
}

// Dragging a left or top edge moves the origin and shrinks the size by the same amount, which
// keeps the opposite edge still: left 8, width 105 and a step of 10 give 18 and 95, still ending
// at 113.
QRect TStretchHandle::BoundsFor(int mode, QPoint p) const
{
    const int L = x(), T = y(), W = width(), H = height();
    const int dx = p.x() - m_dragStart.x(), dy = p.y() - m_dragStart.y();
    int l = L, t = T, w = W, h = H;
    switch (mode) {
        case 0:
            l = L + dx;
            t = T + dy;
            break;
        case 1:
            l = L + dx;
            t = T + dy;
            w = W - dx;
            h = H - dy;
            break;
        case 2:
            t = T + dy;
            w = W + dx;
            h = H - dy;
            break;
        case 3:
            l = L + dx;
            w = W - dx;
            h = H + dy;
            break;
        case 4:
            w = W + dx;
            h = H + dy;
            break;
        case 5:
            t = T + dy;
            h = H - dy;
            break;
        case 6:
            l = L + dx;
            w = W - dx;
            break;
        case 7:
            h = H + dy;
            break;
        case 8:
            w = W + dx;
            break;
        default:
            break;
    }
    // SetHandleBounds takes 5 off the size, so this minimum keeps the control's size from going
    // negative.
    return QRect(l, t, std::max(w, 5), std::max(h, 5));
}

void TStretchHandle::DrawOutline(const QRect &bounds)
{
    m_outline = bounds;
    if (!parentWidget()) return;
    if (!m_band) m_band = new QRubberBand(QRubberBand::Rectangle, parentWidget());
    if (m_band->parentWidget() != parentWidget()) m_band->setParent(parentWidget());
    // A null rectangle means no outline; BoundsFor can't produce one because of its minimum size.
    if (bounds.isNull()) {
        m_band->hide();
        return;
    }
    // The insets make the outline run through the centres of the corner squares that paintEvent
    // draws.
    m_band->setGeometry(
        QRect(QPoint(bounds.left() + 2, bounds.top() + 2),
              QPoint(bounds.left() + bounds.width() - 3, bounds.top() + bounds.height() - 3)));
    m_band->show();
}

void TStretchHandle::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !IsAttached()) {
        QWidget::mousePressEvent(event);
        return;
    }
    m_dragStart = Snap(event->position().toPoint(), false);
    m_dragging = true;
    // The mode comes from the last hover. The control itself stays where it is until release; the
    // outline alone follows the mouse.
    DrawOutline(BoundsFor(m_dragMode, m_dragStart));
}

void TStretchHandle::mouseMoveEvent(QMouseEvent *event)
{
    // Indexed by the drag mode, so the order must match DetectMode.
    static const Qt::CursorShape cursors[] = {
        Qt::SizeAllCursor,   Qt::SizeFDiagCursor, Qt::SizeBDiagCursor,
        Qt::SizeBDiagCursor, Qt::SizeFDiagCursor, Qt::SizeVerCursor,
        Qt::SizeHorCursor,   Qt::SizeVerCursor,   Qt::SizeHorCursor};
    const QPoint p = event->position().toPoint();
    if (m_dragging) {
        DrawOutline(BoundsFor(m_dragMode, Snap(p, true)));
    } else {
        m_dragMode = DetectMode(p);
        // With a fixed height the top and bottom middles act as a move. The corners remain usable
        // because SetHandleBounds keeps the height.
        if (m_fixedHeight && (m_dragMode == 5 || m_dragMode == 7)) m_dragMode = 0;
    }
    setCursor(cursors[m_dragMode]);
}

void TStretchHandle::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    releaseMouse();
    if (!m_dragging) return;
    const QPoint p = Snap(event->position().toPoint(), true);
    const QRect bounds = BoundsFor(m_dragMode, p);
    DrawOutline(QRect());
    if (m_dragMode == 0) {
        // Measured before this handle moves, while pos() is still the old position, so the
        // siblings get the same offset.
        const QPoint offset = bounds.topLeft() - pos();
        for (TStretchHandle *other : Siblings())
            other->SetHandleBounds(other->geometry().translated(offset));
    }
    // Cleared before the new bounds are applied because Post and Cancel do nothing during a drag,
    // and OnChange runs from the next call.
    m_dragging = false;
    SetHandleBounds(bounds);
    setFocus();
}

void TStretchHandle::keyPressEvent(QKeyEvent *event)
{
    if (!IsAttached() || m_dragging) {
        QWidget::keyPressEvent(event);
        return;
    }
    const int key = event->key();
    // The keypad flag is removed so that Shift with a keypad arrow compares equal to plain Shift.
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    if (key == Qt::Key_Return || key == Qt::Key_Enter ||
        (key == Qt::Key_M && mods == Qt::ControlModifier)) {
        Post();
        return;
    }
    if (key == Qt::Key_Escape) {
        Cancel();
        return;
    }
    int dx = 0, dy = 0;
    if (key == Qt::Key_Left) dx = -1;
    if (key == Qt::Key_Right) dx = 1;
    if (key == Qt::Key_Up) dy = -1;
    if (key == Qt::Key_Down) dy = 1;
    if (dx == 0 && dy == 0) {
        QWidget::keyPressEvent(event);
        return;
    }
    m_control->update();
    update();
    if (mods == Qt::ShiftModifier) {
        // Shift resizes this handle alone. Key steps don't go through Snap, so they are one pixel
        // whatever the grid.
        SetHandleBounds(QRect(x(), y(), width() + dx, height() + dy));
        return;
    }
    SetHandleBounds(geometry().translated(dx, dy));
    for (TStretchHandle *other : Siblings())
        other->SetHandleBounds(other->geometry().translated(dx, dy));
}

void TStretchHandle::contextMenuEvent(QContextMenuEvent *event)
{
    m_menu->popup(event->globalPos());
}

void TStretchHandle::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const int w = width() - 1, h = height() - 1;
    const int cx = w / 2, cy = h / 2;
    // Squares of 5 pixels centred 2 from the edge just touch it: a width of 105 gives w = 104, a
    // right centre of 102 and a square from 100 to 104.
    QList<QPoint> centres{{2, 2}, {w - 2, 2}, {2, h - 2}, {w - 2, h - 2}, {2, cy}, {w - 2, cy}};
    // The top and bottom middles are left out with a fixed height, in keeping with the modes that
    // mouseMoveEvent turns into a move.
    if (!m_fixedHeight) centres << QPoint(cx, 2) << QPoint(cx, h - 2);
    for (const QPoint &c : centres) painter.fillRect(c.x() - 2, c.y() - 2, 5, 5, m_currentColor);
}

// ---- TBaseScroller -----------------------------------------------------------------------------

TBaseScroller::TBaseScroller(QWidget *parent) : QScrollArea(parent)
{
    setFrameShape(QFrame::NoFrame);
    resize(width(), width() / 2);
}

void TBaseScroller::ScrollHome()
{
    verticalScrollBar()->setValue(0);
    horizontalScrollBar()->setValue(0);
}

void TBaseScroller::SetScrollBarsVisible(bool value)
{
    // Hidden bars keep their range and value, so ScrollHome and the arrow keys go on working.
    const Qt::ScrollBarPolicy policy = value ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff;
    setHorizontalScrollBarPolicy(policy);
    setVerticalScrollBarPolicy(policy);
}

void TBaseScroller::keyPressEvent(QKeyEvent *event)
{
    // The arrows step by each bar's increment (the area's own arrow handling is replaced).
    QScrollBar *h = horizontalScrollBar();
    QScrollBar *v = verticalScrollBar();
    switch (event->key()) {
        case Qt::Key_Left:
            // The bar limits the value to its range, so no check is needed at the ends.
            h->setValue(h->value() - h->singleStep());
            break;
        case Qt::Key_Right:
            h->setValue(h->value() + h->singleStep());
            break;
        case Qt::Key_Up:
            v->setValue(v->value() - v->singleStep());
            break;
        case Qt::Key_Down:
            v->setValue(v->value() + v->singleStep());
            break;
        default:
            QScrollArea::keyPressEvent(event);
            return;
    }
    // Accepting the event keeps the arrow from being passed on to the parent widget as well.
    event->accept();
}

bool TBaseScroller::focusNextPrevChild(bool next)
{
    // Moving the focus never scrolls the new child into view.
    return QWidget::focusNextPrevChild(next);
}
