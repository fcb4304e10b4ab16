#pragma once
// TClock: a small analogue clock with second, minute and hour events. It shows local time
// moved by a fixed number of hours and minutes, ticks once a second and redraws its hands every
// second while the second hand shows, else once a minute.

#include <QColor>
#include <QPixmap>
#include <QTime>
#include <QWidget>

#include <functional>

class QTimer;

class TClock : public QWidget {
public:
    explicit TClock(QWidget *parent = nullptr);

    QColor ClkFaceColor() const { return m_faceColor; }
    void SetClkFaceColor(const QColor &value);
    QColor ClkArrowColor() const { return m_arrowColor; }
    void SetClkArrowColor(const QColor &value);
    bool SecArrow() const { return m_secArrow; }
    void SetSecArrow(bool value);
    /// Hours added to local time, kept as the remainder of 12 (with its sign).
    int DifHour() const { return m_difHour; }
    void SetDifHour(int value);
    /// Minutes added to local time, kept as the remainder of 60 (with its sign).
    int DifMinute() const { return m_difMinute; }
    void SetDifMinute(int value);

    std::function<void()> OnSecond;
    std::function<void()> OnMinute;
    std::function<void()> OnHour;
    /// The local time; the system clock unless replaced (tests).
    std::function<QTime()> LocalTime;

    /// Local time moved by DifHour and DifMinute, within one day.
    QTime ClockTime(const QTime &local) const;
    /// The face geometry for the current size.
    void ComputeGeometry();
    QPoint Centre() const { return m_centre; }
    int Radius() const { return m_radius; }
    int MarkSize() const { return m_markSize; }
    /// One tick of the timer: the events, then the hands when they must move.
    void Tick();
    /// How often the hands were drawn.
    int HandsDrawn() const { return m_handsDrawn; }
    QTimer *Timer() const { return m_timer; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QTime Now() const { return LocalTime ? LocalTime() : QTime::currentTime(); }
    void DrawFace();
    void DrawHands();
    void ShowHands();

    QColor m_faceColor;
    QColor m_arrowColor{Qt::darkCyan};
    bool m_secArrow = true;
    int m_difHour = 0;
    int m_difMinute = 0;
    QTimer *m_timer = nullptr;
    QTime m_lastTick{0, 0};
    QPoint m_centre;
    int m_radius = 0;
    int m_markSize = 0;
    QPixmap m_face;
    QPixmap m_hands;
    bool m_handsOnly = false;
    int m_handsDrawn = 0;
};
