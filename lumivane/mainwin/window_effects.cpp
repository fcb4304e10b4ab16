/*
 * Plays short window animations, each in two stages: plain arithmetic works out the positions,
 * then a temporary top-level widget is moved through them. The playing functions block until the
 * last step, with Pause running the event loop between steps so that the widget gets painted.
 * ShrinkToTray and ShrinkScreenToWindow only choose the two end rectangles and leave the drawing
 * to MorphRectangle.
 */
#include "lumivane/mainwin/window_effects.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace {

// Rounds to the nearest integer, halves away from zero: 805 * 3 / 10 is 241.5 and gives 242. The
// product is formed in double, so it cannot overflow int.
int MulDiv(int value, int numerator, int denominator)
{
    return int(std::lround(double(value) * numerator / denominator));
}

TScreenRect RectOf(const QWidget *window)
{
    const QRect frame = window->frameGeometry();
    // QRect::right() is left + width - 1, so the exclusive edges are built from the size: left 100
    // and width 800 give Right 900, not 899.
    return {frame.left(), frame.top(), frame.left() + frame.width(), frame.top() + frame.height()};
}

QSize ScreenSizeOf(const QWidget *window)
{
    const QScreen *screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    return screen ? screen->size() : QSize(1024, 768);
}

// Waits while the event loop keeps the effect's window painted.
void Pause(int ms)
{
    QElapsedTimer clock;
    clock.start();
    // Events are processed at least once, even for 0 ms, so each frame gets a chance to paint.
    // processEvents may return early when nothing is pending, hence the loop on the clock. User
    // input is held back until later, not dropped.
    do {
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, ms);
    } while (clock.elapsed() < ms);
}

// A frameless, input-transparent outline of 2 pixels.
class TOutline : public QWidget {
public:
    TOutline()
        : QWidget(nullptr, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                               Qt::WindowTransparentForInput)
    {
        setAttribute(Qt::WA_TranslucentBackground);
        setAttribute(Qt::WA_ShowWithoutActivating);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setPen(QPen(Qt::black, 2));
        // The 2-pixel pen is centred on the rectangle's edge, so the inset of 1 keeps the whole
        // stroke inside the widget: at width 100 it covers 0 to 2 and 98 to 100.
        painter.drawRect(rect().adjusted(1, 1, -1, -1));
    }
};

} // namespace

TThumbnailFlight PlanThumbnailFlight(const TScreenRect &window, const QSize &screen, int steps)
{
    TThumbnailFlight flight;
    // Keeps the divisions below from dividing by zero.
    steps = std::max(steps, 1);
    flight.StartX = std::max(window.Left, 0);
    flight.StartY = std::max(window.Top, 0);
    // Integer division drops the remainder: from 100 on a screen 1920 wide, 30 steps move 1820 /
    // 30 = 60 pixels each.
    flight.StepX = (screen.width() - flight.StartX) / steps;
    flight.StepY = (screen.height() - flight.StartY) / steps;
    // Spreads about half a second over the flight: 30 steps pause 16 ms each, and more than 500
    // steps do not pause.
    flight.PauseMs = 500 / steps;
    flight.PictureSize =
        QSize(MulDiv(window.Right - window.Left, 3, 10), MulDiv(window.Bottom - window.Top, 3, 10));
    return flight;
}

QList<TScreenRect> MorphFrames(const TScreenRect &from, const TScreenRect &to, int steps)
{
    QList<TScreenRect> frames;
    if (steps < 1) return frames;
    auto edge = [](int a, int b, double f) { return int(std::trunc(a + f * (b - a))); };
    // Both ends are included: 4 steps from 0 to 100 give the five edges 0, 25, 50, 75 and 100.
    for (int i = 0; i <= steps; ++i) {
        const double f = double(i) / steps;
        frames.append({edge(from.Left, to.Left, f), edge(from.Top, to.Top, f),
                       edge(from.Right, to.Right, f), edge(from.Bottom, to.Bottom, f)});
    }
    return frames;
}

void TrayShrinkRects(const TScreenRect &window, const QSize &screen, TScreenRect &from,
                     TScreenRect &to)
{
    const int width = window.Right - window.Left;
    const int height = window.Bottom - window.Top;
    const int left = std::max(window.Left, 0);
    const int top = std::max(window.Top, 0);
    // A window from (100, 50) to (900, 650) on a 1920 x 1080 screen starts as (100, 50, 500, 350)
    // and ends as (1840, 1020, 1920, 1080).
    from = {left, top, left + width / 2, top + height / 2};
    to = {screen.width() - width / 10, screen.height() - height / 10, screen.width(),
          screen.height()};
}

void FlyThumbnail(QWidget *window, int steps)
{
    if (!window || steps < 1) return;
    const TThumbnailFlight flight =
        PlanThumbnailFlight(RectOf(window), ScreenSizeOf(window), steps);
    // A window 1 pixel wide or high rounds to a picture size of 0, which leaves nothing to fly.
    if (flight.PictureSize.isEmpty()) return;
    QLabel picture(nullptr, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                                Qt::WindowTransparentForInput);
    picture.setAttribute(Qt::WA_ShowWithoutActivating);
    // The picture is taken once, before the flight, and rendered from the widget rather than
    // copied from the screen.
    picture.setPixmap(
        window->grab().scaled(flight.PictureSize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    picture.resize(flight.PictureSize);
    int x = flight.StartX;
    int y = flight.StartY;
    picture.move(x, y);
    picture.show();
    // The move comes before the addition, so the first step shows the start point and the last one
    // stops one step short of the full distance.
    for (int i = 0; i < steps; ++i) {
        picture.move(x, y);
        x += flight.StepX;
        y += flight.StepY;
        Pause(flight.PauseMs);
    }
}

void MorphRectangle(const TScreenRect &from, const TScreenRect &to, int steps, int delayMs)
{
    const QList<TScreenRect> frames = MorphFrames(from, to, steps);
    if (frames.isEmpty()) return;
    TOutline outline;
    for (const TScreenRect &frame : frames) {
        // At least 2 pixels each way keep the outline's geometry valid when a frame's edges meet.
        // It is set before show(), so the outline first appears in place.
        outline.setGeometry(frame.Left, frame.Top, std::max(frame.Right - frame.Left, 2),
                            std::max(frame.Bottom - frame.Top, 2));
        outline.show();
        Pause(delayMs);
    }
}

// Only draws the outline; the window itself is neither hidden nor moved here. Steps below 1 give
// no frames, so nothing is shown.
void ShrinkToTray(QWidget *window, int steps, int delayMs)
{
    if (!window) return;
    TScreenRect from;
    TScreenRect to;
    TrayShrinkRects(RectOf(window), ScreenSizeOf(window), from, to);
    MorphRectangle(from, to, steps, delayMs);
}

void ShrinkScreenToWindow(QWidget *window, int steps, int delayMs)
{
    if (!window) return;
    const QSize screen = ScreenSizeOf(window);
    MorphRectangle({0, 0, screen.width(), screen.height()}, RectOf(window), steps, delayMs);
}
