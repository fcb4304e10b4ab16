#include "lumivane/controls/clock.h"

#include "platform/gui/guarded.h"

#include <QPainter>
#include <QTimer>

#include <cmath>

TClock::TClock(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("Clock"));
    resize(66, 66);
    m_faceColor = palette().color(QPalette::Button);
    m_timer = new QTimer(this);
    m_timer->setInterval(1000);
    QObject::connect(m_timer, &QTimer::timeout, this, [this] { RunGuarded([this] { Tick(); }); });
    m_timer->start();
}

void TClock::SetClkFaceColor(const QColor &value)
{
    if (value == m_faceColor) return;
    m_faceColor = value;
    update();
}

void TClock::SetClkArrowColor(const QColor &value)
{
    if (value == m_arrowColor) return;
    m_arrowColor = value;
    update();
}

void TClock::SetSecArrow(bool value)
{
    if (value == m_secArrow) return;
    m_secArrow = value;
    m_lastTick = QTime(0, 0);
    update();
}

void TClock::SetDifHour(int value)
{
    m_difHour = value % 12;
    ShowHands();
}

void TClock::SetDifMinute(int value)
{
    m_difMinute = value % 60;
    ShowHands();
}

QTime TClock::ClockTime(const QTime &local) const
{
    int minutes = local.hour() * 60 + local.minute() + m_difHour * 60 + m_difMinute;
    if (minutes < 0) minutes += 1440;
    minutes %= 1440;
    return QTime(minutes / 60, minutes % 60, local.second());
}

void TClock::ComputeGeometry()
{
    m_centre = QPoint(width() / 2, height() / 2);
    const int r = std::min(m_centre.x(), m_centre.y());
    m_markSize = r < 48 ? 6 : r / 8;
    m_radius = r - m_markSize - 2;
}

void TClock::DrawFace()
{
    m_face = QPixmap(size().expandedTo(QSize(1, 1)));
    m_face.fill(m_faceColor);
    QPainter p(&m_face);
    const QColor light = palette().color(QPalette::Light);
    const QColor shadow = palette().color(QPalette::Dark);
    for (int minute = 0; minute < 60; minute += 5) {
        const double a = minute * 2 * M_PI / 60;
        const int dist = m_markSize / 2 + m_radius;
        const QPoint c = m_centre + QPoint(int(dist * std::sin(a)), int(-dist * std::cos(a)));
        const int half = minute % 15 == 0 ? m_markSize / 2 : 2;
        const QRect mark(c.x() - half, c.y() - half, 2 * half, 2 * half);
        // A raised frame: light at the top and left, shadow at the bottom and right.
        p.setPen(light);
        p.drawLine(mark.topLeft(), mark.topRight());
        p.drawLine(mark.topLeft(), mark.bottomLeft());
        p.setPen(shadow);
        p.drawLine(mark.bottomLeft(), mark.bottomRight());
        p.drawLine(mark.topRight(), mark.bottomRight());
    }
}

void TClock::DrawHands()
{
    ++m_handsDrawn;
    if (m_face.size() != size()) {
        ComputeGeometry();
        DrawFace();
    }
    m_hands = m_face;
    QPainter p(&m_hands);
    p.setRenderHint(QPainter::Antialiasing);
    const QTime t = ClockTime(Now());
    auto hand = [&](int width, double factor, double a) {
        p.setPen(QPen(m_arrowColor, width, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(m_centre, m_centre + QPoint(int(m_radius * factor * std::sin(a)),
                                               int(-m_radius * factor * std::cos(a))));
    };
    const double minuteAngle = t.minute() * 2 * M_PI / 60;
    if (m_secArrow) hand(1, 1.0, t.second() * 2 * M_PI / 60);
    hand(3, 0.95, minuteAngle);
    hand(6, 0.6, (t.hour() % 12) * M_PI / 6 + minuteAngle / 12);
}

void TClock::ShowHands()
{
    DrawHands();
    m_handsOnly = true;
    update();
}

void TClock::Tick()
{
    const QTime now = Now();
    const QTime clock = ClockTime(now);
    const QTime last = ClockTime(m_lastTick);
    if (OnSecond) OnSecond();
    const bool newMinute = clock.second() < last.second();
    if (newMinute && OnMinute) OnMinute();
    if (clock.minute() < last.minute() && OnHour) OnHour();
    m_lastTick = now;
    if (m_secArrow || newMinute) ShowHands();
}

void TClock::paintEvent(QPaintEvent *)
{
    RunGuarded([this] {
        if (!m_handsOnly || m_hands.size() != size()) {
            ComputeGeometry();
            DrawFace();
            m_lastTick = QTime(0, 0);
            DrawHands();
        }
        m_handsOnly = false;
        QPainter(this).drawPixmap(0, 0, m_hands);
    });
}
