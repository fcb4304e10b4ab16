/*
 * Keeps a rubber-band selection as four edge coordinates and two flags, one for a shown band and
 * one for a drag in progress. A left press starts the band, moves shift its right and bottom
 * edges, and release goes through Finish, which orders and clamps the edges and then keeps or
 * drops the band. A kept band starts the timer, whose ticks advance the dash phase. State changes
 * merely request a repaint, so the owning control has to forward its mouse events and call Paint
 * from its paint event.
 */
#include "lumivane/forms/selection_band.h"

#include <QApplication>
#include <QClipboard>
#include <QMouseEvent>
#include <QPainter>
#include <QWidget>

#include <algorithm>
#include <utility>

TGraphClip::TGraphClip(QWidget *control) : QObject(control), m_control(control)
{
    m_timer.setInterval(100);
    connect(&m_timer, &QTimer::timeout, this, [this] { Tick(); });
}

// The two modes limit the band by different sizes, so a band made in the old mode is dropped
// before the switch.
void TGraphClip::SetClipMode(bool value)
{
    if (value == m_clipMode) return;
    Hide();
    m_clipMode = value;
}

bool TGraphClip::IsReady() const
{
    if (!m_enabled || !m_control || !Picture) return false;
    return !Picture().isNull();
}

QSize TGraphClip::Limits() const
{
    if (m_clipMode) return m_control->rect().size();
    return Picture ? Picture().size() : QSize();
}

void TGraphClip::MousePress(QMouseEvent *event)
{
    // A right click keeps the selection for the context menu.
    if (event->button() == Qt::RightButton && event->buttons() == Qt::RightButton) return;
    // A press drops the former selection even when the checks below keep a new band from starting.
    if (m_active) Hide();
    if (!IsReady() || event->button() != Qt::LeftButton || event->buttons() != Qt::LeftButton ||
        (event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier)))
        return;
    m_active = true;
    m_dragging = true;
    const QPoint at = event->position().toPoint();
    // The band starts with no size. While dragging, right may be less than left and bottom less
    // than top; Normalize puts them in order at the end.
    m_left = m_right = at.x();
    m_top = m_bottom = at.y();
    m_control->update();
}

void TGraphClip::MouseMove(QMouseEvent *event)
{
    if (!m_dragging || event->buttons() != Qt::LeftButton) return;
    const QPoint at = event->position().toPoint();
    m_right = at.x();
    m_bottom = at.y();
    m_control->update();
}

void TGraphClip::MouseRelease(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) return;
    Finish(!m_active);
}

void TGraphClip::Finish(bool cancelled)
{
    if (!m_active) return;
    m_dragging = false;
    if (!cancelled) {
        Normalize();
        if (IsValid()) {
            m_timer.start();
            m_control->update();
            return;
        }
    }
    m_active = false;
    m_control->update();
}

void TGraphClip::Hide()
{
    m_timer.stop();
    m_active = false;
    m_dragging = false;
    if (m_control) m_control->update();
}

// Orders the edges first and clamps them second. A drag from (50, 40) to (-10, 10) gives left -10
// and right 50, then left 0, with top 10 and bottom 40.
void TGraphClip::Normalize()
{
    m_phase = 0;
    if (!IsReady()) return;
    if (m_left > m_right) std::swap(m_left, m_right);
    if (m_top > m_bottom) std::swap(m_top, m_bottom);
    const QSize limits = Limits();
    m_left = std::max(m_left, 0);
    m_top = std::max(m_top, 0);
    m_right = std::min(m_right, limits.width());
    m_bottom = std::min(m_bottom, limits.height());
}

bool TGraphClip::IsValid() const
{
    return IsReady() && std::abs(m_right - m_left) > 4 && std::abs(m_bottom - m_top) > 4 &&
           m_left >= 0 && m_top >= 0 && m_right >= 0 && m_bottom >= 0;
}

bool TGraphClip::IsWhole() const
{
    return HasSelection() && m_left == 0 && m_top == 0 && m_right == m_control->width() &&
           m_bottom == m_control->height();
}

void TGraphClip::Tick()
{
    if (!HasSelection()) return;
    m_phase = (m_phase + 2) % 6;
    m_control->update();
}

void TGraphClip::SelectAll()
{
    Hide();
    if (!IsReady()) return;
    const QSize limits = Limits();
    m_left = 0;
    m_top = 0;
    m_right = limits.width();
    m_bottom = limits.height();
    m_active = true;
    // Finish applies the same size check as after a drag, so a picture 4 pixels wide or high ends
    // up without a selection.
    Finish(false);
}

QImage TGraphClip::Capture() const
{
    if (!HasSelection()) return QImage();
    const QRect part(m_left, m_top, m_right - m_left, m_bottom - m_top);
    if (!m_clipMode) return Picture().copy(part);
    // What the control shows, without the band drawn over it.
    auto *self = const_cast<TGraphClip *>(this);
    // The grab makes the control paint itself, and Paint draws nothing while the flag is off. The
    // flag must be restored afterwards or the selection would be lost.
    const bool was = std::exchange(self->m_active, false);
    const QImage shown = m_control->grab(part).toImage();
    self->m_active = was;
    return shown;
}

void TGraphClip::CopyToClipboard()
{
    // The capture comes before Hide, which clears the flag that Capture needs to see a selection.
    const QImage part = Capture();
    Hide();
    if (!part.isNull()) QApplication::clipboard()->setImage(part);
}

void TGraphClip::Paint(QPainter &painter) const
{
    if (!m_active) return;
    painter.save();
    painter.setBrush(Qt::NoBrush);
    if (m_dragging) {
        painter.setPen(QPen(Qt::black, 1, Qt::DotLine));
        painter.drawRect(QRect(QPoint(m_left, m_top), QPoint(m_right, m_bottom)).normalized());
    } else if (IsValid()) {
        // Running dashes: black on white, shifted by the phase at each tick.
        const QRect border(m_left, m_top, m_right - m_left - 1, m_bottom - m_top - 1);
        // The border is one pixel smaller each way because a one-pixel pen draws a rectangle one
        // pixel larger than its size.
        painter.setPen(QPen(Qt::white, 1));
        painter.drawRect(border);
        QPen dashes(Qt::black, 1, Qt::CustomDashLine);
        dashes.setDashPattern({2, 2});
        dashes.setDashOffset(m_phase);
        painter.setPen(dashes);
        painter.drawRect(border);
    }
    painter.restore();
}
