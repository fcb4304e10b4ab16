/*
 * Provides three independent helpers for delays, scrolling during a drag, and hints. The scroller
 * works in two halves: drag events enter TrackDrag, which picks a direction and starts or stops
 * the timer, and the ticks run Step, which scrolls in that remembered direction, so a motionless
 * mouse keeps scrolling. The hint box places itself in ActivateHint and notes the time, which
 * decides whether the next hint fades in or appears at once.
 */
#include "lumivane/controls/small_controls.h"

#include "platform/rtl/scope_guard.h"

#include <QAbstractScrollArea>
#include <QCursor>
#include <QGuiApplication>
#include <QPropertyAnimation>
#include <QScreen>
#include <QScrollBar>

// ---- TDelayTimer -------------------------------------------------------------------------------

TDelayTimer::TDelayTimer(QObject *owner, std::function<void()> handler)
    : QTimer(owner), m_handler(std::move(handler))
{
    setInterval(250);
    setSingleShot(true);
    connect(this, &QTimer::timeout, this, [this] {
        stop();
        if (m_handler) m_handler();
    });
}

// Drops the pending delay first, so calls at 0, 100 and 200 ms run the handler once, at about 450
// ms.
void TDelayTimer::Restart()
{
    stop();
    start();
}

// ---- TDragScroller -----------------------------------------------------------------------------

TDragScroller::TDragScroller(QWidget *owner) : QTimer(owner), m_owner(owner)
{
    setInterval(200);
    CursorPos = [] { return QCursor::pos(); };
    connect(this, &QTimer::timeout, this, [this] { Step(); });
}

void TDragScroller::TrackDrag(QObject *source, int, int y, TDragState state)
{
    m_source = source;
    m_direction = sdNone;
    if (state == dsDragMove && m_owner) {
        const int height = m_owner->height();
        if (y < kEdgeZone)
            m_direction = sdUp;
        else if (y > height - kEdgeZone)
            m_direction = sdDown;
    }
    // A running timer is left alone: start() would begin the 200 ms anew, and a steady flow of
    // drag moves could hold off the tick for good.
    if (m_direction == sdNone)
        stop();
    else if (!isActive())
        start();
}

void TDragScroller::Stop()
{
    stop();
    m_source = nullptr;
    m_direction = sdNone;
}

void TDragScroller::Step()
{
    if (!m_owner) {
        Stop();
        return;
    }
    // Read afresh, since the last TrackDrag may be old by now. A pointer above or below the owner
    // ends the scrolling; its horizontal place is not checked.
    const QPoint point = m_owner->mapFromGlobal(CursorPos());
    if (point.y() < 0 || point.y() > m_owner->height()) {
        Stop();
        return;
    }
    auto scroll = [this](QAbstractSlider::SliderAction action) {
        if (auto *area = qobject_cast<QAbstractScrollArea *>(m_owner.data()))
            area->verticalScrollBar()->triggerAction(action);
    };
    if (m_direction == sdUp) {
        if (OnScrollUp)
            OnScrollUp(this);
        else
            scroll(QAbstractSlider::SliderSingleStepSub);
    } else if (m_direction == sdDown) {
        if (OnScrollDown)
            OnScrollDown(this);
        else
            scroll(QAbstractSlider::SliderSingleStepAdd);
    }
    if (RepaintAfterScroll && m_owner) m_owner->repaint();
}

// ---- THintBox ----------------------------------------------------------------------------------

THintBox::THintBox(QWidget *parent)
    : QLabel(parent, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus)
{
    setObjectName(QStringLiteral("HintBox"));
    setAttribute(Qt::WA_ShowWithoutActivating);
    setForegroundRole(QPalette::ToolTipText);
    setBackgroundRole(QPalette::ToolTipBase);
    setAutoFillBackground(true);
    setFrameStyle(QFrame::Box | QFrame::Plain);
    setMargin(1);
}

void THintBox::SetHintText(const QString &text)
{
    setText(text);
    if (m_activating) return;
    const QFontMetrics fm(font());
    resize(fm.horizontalAdvance(text) + 6, fm.height() + 4);
}

QRect THintBox::KeepOnDesktop(QRect bounds, const QRect &desktop)
{
    // Left and top are corrected last, so a rectangle larger than the desktop keeps its top left
    // corner visible. QRect's right() is the last pixel inside, hence the + 1: on a desktop ending
    // at x 1919, a width of 200 moves to 1720.
    if (bounds.bottom() > desktop.bottom()) bounds.moveTop(desktop.bottom() + 1 - bounds.height());
    if (bounds.right() > desktop.right()) bounds.moveLeft(desktop.right() + 1 - bounds.width());
    if (bounds.left() < desktop.left()) bounds.moveLeft(desktop.left());
    if (bounds.top() < desktop.top()) bounds.moveTop(desktop.top());
    return bounds;
}

void THintBox::ActivateHint(const QRect &rect, const QString &hint)
{
    // While this is set, SetHintText leaves the size alone, which setGeometry takes from rect
    // below.
    TRestore<bool> activating(m_activating, true);
    SetHintText(hint);
    QRect bounds = rect;
    bounds.setBottom(bounds.bottom() + 4);
    QScreen *screen = QGuiApplication::screenAt(bounds.center());
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (screen) bounds = KeepOnDesktop(bounds, screen->geometry());
    setGeometry(bounds);
    // The clock restarts on each activation, so in a run of hints at most 250 ms apart only the
    // first can fade in.
    const bool seldom = !m_lastActivation.isValid() || m_lastActivation.elapsed() > 250;
    m_lastAnimated = seldom && hint.size() < 100;
    if (m_lastAnimated) {
        setWindowOpacity(0.0);
        show();
        raise();
        auto *fade = new QPropertyAnimation(this, "windowOpacity", this);
        fade->setDuration(200);
        fade->setStartValue(0.0);
        fade->setEndValue(1.0);
        fade->start(QAbstractAnimation::DeleteWhenStopped);
    } else {
        setWindowOpacity(1.0);
        show();
        raise();
        update();
    }
    m_lastActivation.start();
}
