#pragma once
// Small controls the views build on: the one-shot delay timer, the drag scroller that scrolls a
// list or tree while something is dragged near its top or bottom edge, and the program's hint
// window that stays on the desktop.

#include <QElapsedTimer>
#include <QLabel>
#include <QPointer>
#include <QTimer>

#include <functional>

/// A timer that runs its handler once per Restart, 250 ms after the last Restart.
class TDelayTimer : public QTimer {
public:
    TDelayTimer(QObject *owner, std::function<void()> handler);
    /// Starts the delay anew.
    void Restart();

private:
    std::function<void()> m_handler;
};

/// What a drag does over a control.
enum TDragState { dsDragEnter, dsDragLeave, dsDragMove };

/// Scrolls its owner one line every 200 ms while a drag hovers within 20 pixels of the owner's
/// top (up) or bottom (down).
class TDragScroller : public QTimer {
public:
    explicit TDragScroller(QWidget *owner);

    static constexpr int kEdgeZone = 20;
    enum TDirection { sdNone, sdUp, sdDown };

    /// Remembers the source and decides the direction from the point (owner coordinates);
    /// the timer runs while a direction is set.
    void TrackDrag(QObject *source, int x, int y, TDragState state);
    void Stop();
    TDirection Direction() const { return m_direction; }
    QObject *Source() const { return m_source; }

    /// Repaint the owner at once after each scroll step.
    bool RepaintAfterScroll = false;
    /// Replace the one-line scroll of the owner's scroll bar.
    std::function<void(TDragScroller *)> OnScrollUp;
    std::function<void(TDragScroller *)> OnScrollDown;
    /// Where the mouse is, in global coordinates (tests replace it).
    std::function<QPoint()> CursorPos;

    /// One tick of the timer.
    void Step();

private:
    QPointer<QWidget> m_owner;
    QPointer<QObject> m_source;
    TDirection m_direction = sdNone;
};

/// The program's hint window: sized to its text, kept on the desktop, shown without taking the
/// focus; fades in when shown seldom and briefly.
class THintBox : public QLabel {
public:
    explicit THintBox(QWidget *parent = nullptr);

    /// Shows hint in rect (global coordinates; its bottom grows by 4), moved onto the desktop.
    void ActivateHint(const QRect &rect, const QString &hint);
    void SetHintText(const QString &text);
    /// The last activation was animated.
    bool LastAnimated() const { return m_lastAnimated; }
    /// The place a rectangle takes on a desktop.
    static QRect KeepOnDesktop(QRect bounds, const QRect &desktop);

private:
    bool m_activating = false;
    bool m_lastAnimated = false;
    QElapsedTimer m_lastActivation;
};
