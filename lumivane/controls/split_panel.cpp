/*
 * Lays out two panes and a divider inside a panel. A new balance, size, orientation, pane or
 * choice of shown panes ends in ApplyBalance, which turns the stored balance into rectangles and
 * calls OnChange. A drag starts on the bar, which hands it to the glyph; the glyph follows the
 * grabbed mouse while the panes stay put, and on release queues its coordinate to GlyphMoved,
 * which makes a balance of it. Balance() goes the other way and reads the bar's real position, so
 * pixel rounding can make it differ from the stored value.
 */
#include "lumivane/controls/split_panel.h"

#include "lumivane/foundation/lexicon.h"
#include "lumivane/foundation_gui/update_lock.h"

#include <QElapsedTimer>
#include <QEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOption>
#include <QThread>

#include <cmath>
#include <unistd.h>

namespace {

// Animation of the divider only where the machine has more than 20000 KB of memory.
bool HasAnimationCapacity()
{
    // sysconf returns -1 on failure, which counts here as too little memory.
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGE_SIZE);
    return pages > 0 && pageSize > 0 && double(pages) * double(pageSize) / 1024.0 > 20000.0;
}

} // namespace

// ---- TBalancer ---------------------------------------------------------------------------------

TBalancer::TBalancer(TSplitPan *panel) : QWidget(panel), m_panel(panel)
{
    setObjectName(QStringLiteral("Balancer"));
    setAutoFillBackground(false);
}

void TBalancer::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), palette().color(QPalette::Button));
    if (m_panel->Orientation() == orHorizontal) {
        p.setPen(Qt::white);
        p.drawLine(0, 1, width(), 1);
        p.setPen(Qt::gray);
        p.drawLine(0, kThickness - 1, width(), kThickness - 1);
    } else {
        p.setPen(Qt::white);
        p.drawLine(1, 0, 1, height());
        p.setPen(Qt::gray);
        p.drawLine(kThickness - 1, 0, kThickness - 1, height());
    }
}

void TBalancer::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) return;
    // The bar and the glyph share a parent, so the bar's geometry fits the glyph unchanged.
    m_panel->Glyph()->StartDrag(geometry(), m_panel->Orientation() == orVertical,
                                event->globalPosition().toPoint());
}

// ---- TSplitGlyph -------------------------------------------------------------------------------

TSplitGlyph::TSplitGlyph(TSplitPan *panel) : QWidget(panel), m_panel(panel)
{
    setObjectName(QStringLiteral("SplitGlyph"));
    setFocusPolicy(Qt::StrongFocus);
    hide();
}

void TSplitGlyph::StartDrag(const QRect &barBounds, bool upright, const QPoint &globalPress)
{
    m_upright = upright;
    m_escapeDown = false;
    setGeometry(barBounds);
    m_fixed = upright ? barBounds.top() : barBounds.left();
    const QPoint local = m_panel->mapFromGlobal(globalPress);
    // Keeps the ghost from jumping to the pointer: with the bar at 100 and the press at 103 the
    // offset is 3, and a mouse at 150 puts the ghost at 147.
    m_grabOffset = upright ? local.x() - barBounds.left() : local.y() - barBounds.top();
    show();
    raise();
    m_dragging = true;
    // Qt lets only a visible widget grab the mouse, so show() has to come first. The keyboard is
    // grabbed so that Esc reaches the glyph.
    grabMouse();
    grabKeyboard();
}

void TSplitGlyph::MoveTo(const QPoint &global)
{
    const QPoint local = m_panel->mapFromGlobal(global);
    // The moving coordinate stays inside the panel, the other one does not change.
    const int border = 0;
    if (m_upright) {
        const int limit = m_panel->width() - width() - border;
        // qBound needs its upper bound not to be below the lower one; qMax ensures that when the
        // panel is narrower than the bar.
        move(qBound(border, local.x() - m_grabOffset, qMax(border, limit)), m_fixed);
    } else {
        const int limit = m_panel->height() - height() - border;
        move(m_fixed, qBound(border, local.y() - m_grabOffset, qMax(border, limit)));
    }
}

void TSplitGlyph::mouseMoveEvent(QMouseEvent *event)
{
    if (m_dragging) MoveTo(event->globalPosition().toPoint());
}

void TSplitGlyph::mouseReleaseEvent(QMouseEvent *event)
{
    if (!m_dragging) return;
    // The button may come up beyond the last move event, so this position counts too.
    MoveTo(event->globalPosition().toPoint());
    EndDrag(m_escapeDown);
}

void TSplitGlyph::keyPressEvent(QKeyEvent *event)
{
    // Only noted here and read when the button is released, so letting go of Esc before that makes
    // the move count again.
    if (event->key() == Qt::Key_Escape) m_escapeDown = true;
}

void TSplitGlyph::keyReleaseEvent(QKeyEvent *event)
{
    // A held key can send repeated releases as well; accepting those would clear the flag while
    // Esc is still down.
    if (event->key() == Qt::Key_Escape && !event->isAutoRepeat()) m_escapeDown = false;
}

void TSplitGlyph::EndDrag(bool cancelled)
{
    m_dragging = false;
    releaseMouse();
    releaseKeyboard();
    hide();
    if (cancelled) return;
    // The result reaches the panel after the mouse message is done with.
    const int coordinate = m_upright ? x() : y();
    QPointer<TSplitPan> panel(m_panel);
    QMetaObject::invokeMethod(
        m_panel,
        [panel, coordinate] {
            if (panel) panel->GlyphMoved(coordinate);
        },
        Qt::QueuedConnection);
}

void TSplitGlyph::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    QRect r = rect();
    if (m_upright)
        r.adjust(1, 0, -1, 0);
    else
        r.adjust(0, 1, 0, -1);
    p.fillRect(r, palette().color(QPalette::Mid));
    p.setPen(palette().color(QPalette::Dark));
    p.drawRect(r.adjusted(0, 0, -1, -1));
}

// ---- TSplitPan ---------------------------------------------------------------------------------

TSplitPan::TSplitPan(QWidget *parent) : QWidget(parent)
{
    m_balancer = new TBalancer(this);
    m_glyph = new TSplitGlyph(this);
    m_balancer->setCursor(Qt::SizeHorCursor);
}

TSplitPan::~TSplitPan()
{
    for (auto &control : m_controls)
        if (control) control->removeEventFilter(this);
}

QRect TSplitPan::InnerRect() const
{
    return contentsRect();
}

int TSplitPan::InnerStart() const
{
    const QRect r = InnerRect();
    return m_orientation == orHorizontal ? r.top() : r.left();
}

int TSplitPan::InnerExtent() const
{
    const QRect r = InnerRect();
    return m_orientation == orHorizontal ? r.height() : r.width();
}

int TSplitPan::Balance() const
{
    const int free = InnerExtent() - TBalancer::kThickness;
    // The bar's position means something only after ApplyBalance has placed it, which takes a
    // first pane and both sides shown; otherwise the stored value stands in.
    if (InnerRect().isEmpty() || free <= 0 || m_windows != spBoth || !m_controls[0])
        return m_balance;
    const int position = m_orientation == orHorizontal ? m_balancer->geometry().top()
                                                       : m_balancer->geometry().left();
    // With 506 pixels inside, 500 are free, and a bar 125 pixels in reads as 2500.
    return int(qint64(position - InnerStart()) * 10000 / free);
}

void TSplitPan::SetBalance(int value)
{
    m_balance = qBound(kMinBalance, value, kMaxBalance);
    ApplyBalance();
}

void TSplitPan::FixBalance()
{
    // Rounding can pass the limits: with 100 free pixels a stored 9980 gives the first pane all
    // 100 and reads as 10000. It then becomes 9780, which is 98 pixels and leaves 2 for the second
    // pane.
    const int balance = Balance();
    if (balance > kMaxBalance)
        SetBalance(9780);
    else if (balance < kMinBalance)
        SetBalance(kMinBalance);
}

void TSplitPan::FixHorizontalBalance()
{
    if (m_orientation == orHorizontal) FixBalance();
}

void TSplitPan::StepBalance(bool backwards)
{
    if (m_windows != spBoth) return;
    const int sign = backwards ? -1 : 1;
    if (!HasAnimationCapacity()) {
        SetBalance(Balance() + sign * 200);
        return;
    }
    QElapsedTimer clock;
    for (int step = 0; step < 10; ++step) {
        clock.start();
        SetBalance(Balance() + sign * 20);
        // Paints at once, as the loop does not return to the event loop between steps. Each step
        // is padded to 20 ms, so the calling thread is held for about 200 ms or more.
        repaint();
        const qint64 spent = clock.elapsed();
        if (spent < 20) QThread::msleep(quint64(20 - spent));
    }
}

void TSplitPan::SetOrientation(TOrientation value)
{
    if (value == m_orientation) return;
    m_orientation = value;
    Relayout();
    if (OnNewLayout) OnNewLayout(this);
}

void TSplitPan::ToggleOrientation()
{
    SetOrientation(m_orientation == orVertical ? orHorizontal : orVertical);
}

QString TSplitPan::GetOrientationCaption() const
{
    return LexiconText(m_orientation == orHorizontal ? 210 : 211);
}

void TSplitPan::SetWindows(TSplitPanels value)
{
    if (value == m_windows) return;
    TFormUpdateLock lock(this);
    m_windows = value;
    Relayout();
    if (OnNewLayout) OnNewLayout(this);
}

void TSplitPan::SetControl(int index, QWidget *control)
{
    if (control) {
        if (control == this || control == parentWidget() || control == m_controls[0] ||
            control == m_controls[1])
            return;
    }
    if (m_controls[index]) m_controls[index]->removeEventFilter(this);
    m_controls[index] = control;
    if (!control) return;
    // If the control was a pane of another split panel, this parent change makes that panel's
    // event filter forget it. A new parent also hides a widget; Relayout shows it again if its
    // side is shown.
    control->setParent(this);
    control->installEventFilter(this);
    // A new child is stacked on top, so the bar is raised above it again.
    m_balancer->raise();
    Relayout();
}

void TSplitPan::SwapControls()
{
    TFormUpdateLock lock(this);
    QWidget *first = m_controls[0];
    QWidget *second = m_controls[1];
    // Both slots are emptied first because SetControl refuses a widget that already is a pane. The
    // balance stays, so the widget that comes first takes over the first place's share.
    SetControl(1, nullptr);
    SetControl(0, nullptr);
    SetControl(0, second);
    SetControl(1, first);
}

bool TSplitPan::GetGlyphState() const
{
    return m_glyph->Dragging();
}

void TSplitPan::GlyphMoved(int coordinate)
{
    const int free = InnerExtent() - TBalancer::kThickness;
    if (free <= 0) return;
    // The inverse of ApplyBalance: 250 pixels in, with 500 free, gives 5000. With contents margins
    // the ghost can lie outside the inner area, and SetBalance clamps the result.
    SetBalance(int(std::lround(double(coordinate - InnerStart()) / free * 10000.0)));
}

bool TSplitPan::eventFilter(QObject *watched, QEvent *event)
{
    // A pane that goes away is forgotten (QPointer clears itself); a pane shown or hidden by
    // someone else keeps the panel's idea of what is shown.
    if (event->type() == QEvent::ParentChange) {
        // Qt sends ParentChange after the change, so parentWidget() already gives the new parent.
        for (auto &control : m_controls)
            if (control == watched && control->parentWidget() != this) {
                control->removeEventFilter(this);
                control = nullptr;
            }
    }
    return QWidget::eventFilter(watched, event);
}

void TSplitPan::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    ApplyBalance();
}

void TSplitPan::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    Relayout();
}

void TSplitPan::Relayout()
{
    m_balancer->setCursor(m_orientation == orHorizontal ? Qt::SizeVerCursor : Qt::SizeHorCursor);
    const bool both = m_windows == spBoth;
    m_balancer->setVisible(both);
    if (m_controls[0]) m_controls[0]->setVisible(m_windows != spSecond);
    if (m_controls[1]) m_controls[1]->setVisible(m_windows != spFirst);
    ApplyBalance();
}

void TSplitPan::ApplyBalance()
{
    const QRect inner = InnerRect();
    const int free = qMax(0, InnerExtent() - TBalancer::kThickness);
    const bool horizontal = m_orientation == orHorizontal;
    QWidget *first = m_controls[0];
    QWidget *second = m_controls[1];
    if (first) {
        if (m_windows == spBoth) {
            m_firstExtent = int(std::lround(double(free) * m_balance / 10000.0));
            QRect firstRect = inner, barRect = inner, secondRect = inner;
            // Each edge builds on the one before, so the parts meet without gap or overlap: with
            // 506 pixels across and a balance of 2500, the first pane takes 0 to 124, the bar 125
            // to 130 and the second pane 131 to 505. setTop and setLeft keep the opposite edge and
            // so change the size, which is why the bar's thickness is set after them.
            if (horizontal) {
                firstRect.setHeight(m_firstExtent);
                barRect.setTop(inner.top() + m_firstExtent);
                barRect.setHeight(TBalancer::kThickness);
                secondRect.setTop(barRect.bottom() + 1);
            } else {
                firstRect.setWidth(m_firstExtent);
                barRect.setLeft(inner.left() + m_firstExtent);
                barRect.setWidth(TBalancer::kThickness);
                secondRect.setLeft(barRect.right() + 1);
            }
            first->setGeometry(firstRect);
            m_balancer->setGeometry(barRect);
            if (second) second->setGeometry(secondRect);
        } else if (m_windows == spFirst) {
            first->setGeometry(inner);
        } else if (second) {
            second->setGeometry(inner);
        }
    } else if (second) {
        second->setGeometry(inner);
    }
    // Runs on each pass, even when nothing moved, so a handler that calls SetBalance gets called
    // again and must end that recursion itself.
    if (OnChange) OnChange(this);
}
