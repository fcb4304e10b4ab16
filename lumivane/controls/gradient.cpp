/*
 * Draws two-colour gradients from a table of 256 colours and a formula per style that gives each
 * pixel its index into the table. TGradient keeps the resulting small pattern and stretches it
 * over the widget when painting. Setters only mark the pattern dirty; the next paint, Pattern call
 * or animation step rebuilds it. While animated, a TGradientThread advances the motion, builds the
 * pattern and queues repaints, so the settings, the motion and the pattern are shared between
 * threads under m_lock. The thread must be joined before the gradient goes.
 */
#include "lumivane/controls/gradient.h"

#include "platform/gui/guarded.h"

#include <QPainter>

#include <cmath>

namespace {

// a * b / c rounded to the nearest integer, halves away from zero.
int MulDiv(int a, int b, int c)
{
    // The product is formed in double, so it cannot overflow an int. MulDiv(255, 50, 100) is 127.5
    // and gives 128.
    return c == 0 ? -1 : int(std::llround(double(a) * b / c));
}

// Plain ints, so that differences and intermediate values may leave 0 to 255 until Join bounds
// them.
struct TRgb {
    int c[3];
};

TRgb Split(QRgb color)
{
    return {{qRed(color), qGreen(color), qBlue(color)}};
}

QRgb Join(const TRgb &rgb)
{
    return qRgb(qBound(0, rgb.c[0], 255), qBound(0, rgb.c[1], 255), qBound(0, rgb.c[2], 255));
}

// The far corner of a 181 by 181 quarter is 180 away both ways: 254.56 rounds to 255, the last
// table entry.
int Distance(int dx, int dy)
{
    return int(std::lround(std::sqrt(double(dx) * dx + double(dy) * dy)));
}

// The distance from the centre column of the radial figures: 180 - x left of it, else x - 181.
int Across(int x)
{
    // Columns 180 and 181 both give 0, so the two halves of 362 columns mirror each other.
    return x < 181 ? 180 - x : x - 181;
}

QRgb TColorRgb(TColor color)
{
    return ColorToQColor(color).rgb();
}

} // namespace

TGradientTable GradientColorTable(QRgb color1, QRgb color2, bool reversed, int colorShift,
                                  int rotationOffset)
{
    TRgb s = Split(reversed ? color2 : color1);
    TRgb e = Split(reversed ? color1 : color2);
    colorShift = qBound(-100, colorShift, 100);
    for (int k = 0; k < 3; ++k) {
        // The shift carries the sign of colorShift, so adding it moves either end towards the
        // other. From 0 to 200, a shift of 50 starts the table at 100 and one of -50 ends it at
        // 100; at 100 or -100 both ends meet in one colour.
        const int shift = MulDiv(e.c[k] - s.c[k], colorShift, 100);
        if (colorShift > 0) s.c[k] += shift;
        if (colorShift < 0) e.c[k] += shift;
    }
    // The offset in percent becomes a table distance from -255 to 255, which places the turning
    // point of the blend.
    const int h = MulDiv(255, qBound(-100, rotationOffset, 100), 100);
    TGradientTable table;
    for (int i = 0; i < 256; ++i) {
        TRgb entry;
        for (int k = 0; k < 3; ++k) {
            const int d = e.c[k] - s.c[k];
            if (h == 0) {
                entry.c[k] = s.c[k] + d * i / 255;
            } else if (h > 0) {
                const int n = 255 - h;
                // Rises to the end colour at index n, then falls back to the start colour at 255.
                // Offset 20 gives h = 51 and n = 204. At offset 100 n is 0, but then no index is
                // below it, so the division by n is not reached.
                entry.c[k] = i < n ? s.c[k] + d * i / n : s.c[k] + d * (255 - i) / h;
            } else {
                const int m = -h;
                // The mirror case: from the end colour down to the start colour at index m, then
                // up again. At offset -100 m is 255 and the first branch takes every index, so 255
                // - m is not used as a divisor.
                entry.c[k] = i <= m ? e.c[k] - d * i / m : e.c[k] - d * (255 - i) / (255 - m);
            }
        }
        table[i] = Join(entry);
    }
    return table;
}

// Each size is just large enough for its style to run through the table; a linear one needs a
// single row or column. In the 128 by 129 diagonals, y - x + 127 and x + y both span exactly 0 to
// 255.
QSize GradientPatternSize(TGradientStyle style)
{
    switch (style) {
        case gRadial1:
            return {362, 362};
        case gRadial2:
        case gRadial3:
            return {362, 181};
        case gRadial4:
        case gRadial5:
            return {181, 362};
        case gRadial6:
        case gRadial7:
        case gRadial8:
        case gRadial9:
            return {181, 181};
        case gLinear1:
            return {1, 256};
        case gLinear2:
            return {256, 1};
        case gReflect1:
            return {1, 512};
        case gReflect2:
            return {512, 1};
        case gDiagonal1:
        case gDiagonal2:
            return {128, 129};
        case gArrow1:
        case gArrow2:
            return {129, 256};
        case gArrow3:
        case gArrow4:
            return {256, 129};
        case gDiagonal3:
        case gDiagonal4:
        case gDiamond:
        case gButterfly:
            return {256, 256};
    }
    return {1, 1};
}

int GradientIndex(TGradientStyle style, int x, int y)
{
    int index = 0;
    switch (style) {
        case gRadial1:
            index = Distance(Across(x), 180 - y);
            break;
        case gRadial2:
            index = Distance(Across(x), y);
            break;
        case gRadial3:
            index = Distance(Across(x), 180 - y);
            break;
        case gRadial4:
            index = Distance(x, Across(y));
            break;
        case gRadial5:
            index = Distance(180 - x, Across(y));
            break;
        case gRadial6:
            index = Distance(x, y);
            break;
        case gRadial7:
            index = Distance(180 - x, y);
            break;
        case gRadial8:
            index = Distance(x, 180 - y);
            break;
        case gRadial9:
            index = Distance(180 - x, 180 - y);
            break;
        case gLinear1:
            index = y;
            break;
        case gLinear2:
            index = x;
            break;
        case gReflect1:
            // Rows 255 and 256 both give 0, so the start of the table lies in the middle and its
            // end at both edges.
            index = y < 256 ? 255 - y : y - 256;
            break;
        case gReflect2:
            index = x < 256 ? 255 - x : x - 256;
            break;
        case gDiagonal1:
            index = y - x + 127;
            break;
        case gDiagonal2:
            index = x + y;
            break;
        case gDiagonal3:
            index = std::abs(x - y);
            break;
        case gDiagonal4:
            index = std::abs(x + y - 255);
            break;
        case gArrow1:
            // Index 0 lies at half height on the right edge and 255 in the two left corners;
            // gArrow2 is the mirror image.
            index = y < 128 ? 255 - x - y : y - x;
            break;
        case gArrow2:
            index = y < 128 ? x - y + 127 : x + y - 128;
            break;
        case gArrow3:
            index = x < 128 ? 255 - x - y : x - y;
            break;
        case gArrow4:
            index = x < 128 ? y - x + 127 : x + y - 128;
            break;
        case gDiamond:
            // The four quadrants meet at index 1 in the centre and reach 255 in the corners.
            if (y < 128)
                index = x < 128 ? 255 - x - y : x - y;
            else
                index = x < 128 ? y - x : x + y - 255;
            break;
        case gButterfly:
            // The index peaks at the middle of the top and bottom edges, is lowest at the middle
            // of the left and right edges, and is about 128 in the centre and corners.
            if (y < 128)
                index = x < 128 ? x - y + 128 : 383 - x - y;
            else
                index = x < 128 ? x + y - 128 : y - x + 128;
            break;
    }
    // Coordinates inside GradientPatternSize already give 0 to 255; the bound keeps other
    // coordinates from indexing outside the table.
    return qBound(0, index, 255);
}

QImage GradientPattern(TGradientStyle style, const TGradientTable &table)
{
    const QSize size = GradientPatternSize(style);
    QImage pattern(size, QImage::Format_RGB888);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            pattern.setPixel(x, y, table[GradientIndex(style, x, y)]);
    return pattern;
}

TGradientMotion GradientAnimationStep(TROP rop, TGradientMotion motion)
{
    if (rop == ropRotate) {
        // Without a colour shift, offset 100 looks like offset 0 with the colours swapped, so the
        // cycle continues from there with Reversed flipped. It resumes at 5 because 0 would show
        // the same picture twice.
        if (motion.RotationOffset == 100) {
            motion.RotationOffset = 5;
            motion.Reversed = !motion.Reversed;
        } else {
            motion.RotationOffset = qMin(100, motion.RotationOffset + 5);
        }
    } else {
        // The shift swings between the two limits. The bound lands exactly on them, for example 98
        // + 5 becomes 100, which these equality tests need in order to turn round.
        if (motion.ColorShift == -100) motion.ShiftStep = 5;
        if (motion.ColorShift == 100) motion.ShiftStep = -5;
        motion.ColorShift = qBound(-100, motion.ColorShift + motion.ShiftStep, 100);
    }
    return motion;
}

// ---- TGradientThread ---------------------------------------------------------------------------

TGradientThread::TGradientThread(TGradient *gradient) : m_gradient(gradient) {}

TGradientThread::~TGradientThread()
{
    Stop();
}

// Blocks until the step in progress and the current slice of sleep are over. It must not be called
// from the thread itself, which could not wait for its own end.
void TGradientThread::Stop()
{
    m_stop = true;
    if (isRunning()) wait();
}

void TGradientThread::run()
{
    while (!m_stop) {
        try {
            m_gradient->AnimationStep();
        } catch (...) {
            // A failed step ends the animation; the gradient keeps its last picture.
            return;
        }
        // Painting belongs to the GUI thread: the repaint is queued to the gradient, and a
        // queued call to a gradient destroyed meanwhile is dropped with it.
        QMetaObject::invokeMethod(m_gradient, qOverload<>(&QWidget::update), Qt::QueuedConnection);
        // The pause is slept in ten slices so that Stop waits for one at most: an Interval of 50
        // gives slices of 5 ms. Below 10 each slice is still 1 ms.
        for (int i = 0; i < 10 && !m_stop; ++i) msleep(qMax(1, Interval / 10));
    }
}

// ---- TGradient ---------------------------------------------------------------------------------

TGradient::TGradient(QWidget *parent) : QWidget(parent)
{
    // paintEvent covers the whole rectangle, so Qt need not erase the background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    resize(40, 30);
}

TGradient::~TGradient()
{
    // The thread is joined before the pattern and the lock go.
    StopThread();
}

TGradientStyle TGradient::Style() const
{
    std::lock_guard lock(m_lock);
    return m_style;
}

// No repaint is scheduled here, nor by the other property setters: the caller calls update, as
// AssignTo does, or a running animation shows the change.
void TGradient::SetStyle(TGradientStyle value)
{
    std::lock_guard lock(m_lock);
    if (m_style == value) return;
    m_style = value;
    m_dirty = true;
}

TColor TGradient::Color1() const
{
    std::lock_guard lock(m_lock);
    return m_color1;
}

void TGradient::SetColor1(TColor value)
{
    std::lock_guard lock(m_lock);
    if (m_color1 == value) return;
    m_color1 = value;
    m_dirty = true;
}

TColor TGradient::Color2() const
{
    std::lock_guard lock(m_lock);
    return m_color2;
}

void TGradient::SetColor2(TColor value)
{
    std::lock_guard lock(m_lock);
    if (m_color2 == value) return;
    m_color2 = value;
    m_dirty = true;
}

TROP TGradient::ROP() const
{
    std::lock_guard lock(m_lock);
    return m_rop;
}

void TGradient::SetROP(TROP value)
{
    std::lock_guard lock(m_lock);
    if (m_rop == value) return;
    m_rop = value;
    // The new mode starts from a neutral motion; Reversed keeps its value.
    m_motion.ShiftStep = 5;
    m_motion.RotationOffset = 0;
    m_motion.ColorShift = 0;
    m_dirty = true;
}

TGradientMotion TGradient::Motion() const
{
    std::lock_guard lock(m_lock);
    return m_motion;
}

void TGradient::SetRotationOffset(int value)
{
    std::lock_guard lock(m_lock);
    // Bounded before the comparison, so 150 changes nothing when the offset is already 100.
    value = qBound(-100, value, 100);
    if (m_motion.RotationOffset == value) return;
    m_motion.RotationOffset = value;
    m_dirty = true;
}

void TGradient::SetColorShift(int value)
{
    std::lock_guard lock(m_lock);
    value = qBound(-100, value, 100);
    if (m_motion.ColorShift == value) return;
    m_motion.ColorShift = value;
    m_dirty = true;
}

void TGradient::SetReversed(bool value)
{
    std::lock_guard lock(m_lock);
    if (m_motion.Reversed == value) return;
    m_motion.Reversed = value;
    m_dirty = true;
}

// The caller must not hold m_lock: the thread may be waiting for it in AnimationStep, and the join
// would never end. The join comes before the delete because a running QThread must not be
// destroyed.
void TGradient::StopThread()
{
    if (!m_thread) return;
    TGradientThread *thread = m_thread;
    m_thread = nullptr;
    thread->Stop();
    delete thread;
}

void TGradient::SetAnimated(bool value)
{
    if (Animated() == value) return;
    if (value) {
        StopThread();
        m_thread = new TGradientThread(this);
        m_thread->start();
        return;
    }
    // Joined before the reset, so that no late step can move the motion away from zero again.
    StopThread();
    {
        std::lock_guard lock(m_lock);
        m_motion.ColorShift = 0;
        m_motion.RotationOffset = 0;
        m_motion.Reversed = false;
        m_dirty = true;
    }
    update();
}

// Ends the animation of both gradients, the source included, and does not copy the motion. Each
// value is read before the target is locked, so the two locks are not held together.
void TGradient::AssignTo(TGradient *target)
{
    if (!target || target == this) return;
    SetAnimated(false);
    target->SetAnimated(false);
    target->SetROP(ROP());
    target->SetStyle(Style());
    target->SetColor1(Color1());
    target->SetColor2(Color2());
    target->update();
}

void TGradient::AnimationStep()
{
    // Runs on the animation thread and before the lock is taken, so a slow handler does not hold
    // up painting.
    if (OnStep) OnStep();
    std::lock_guard lock(m_lock);
    const TGradientMotion next = GradientAnimationStep(m_rop, m_motion);
    if (!(next == m_motion)) {
        m_motion = next;
        m_dirty = true;
    }
    // Building here keeps that work off the GUI thread; paintEvent then usually finds the pattern
    // ready.
    if (m_dirty) BuildBitmap();
}

// Callers hold m_lock, since this reads the settings and replaces the pattern.
void TGradient::BuildBitmap()
{
    const TGradientTable table =
        GradientColorTable(TColorRgb(m_color1), TColorRgb(m_color2), m_motion.Reversed,
                           m_motion.ColorShift, m_motion.RotationOffset);
    m_pattern = GradientPattern(m_style, table);
    m_dirty = false;
}

QImage TGradient::Pattern()
{
    std::lock_guard lock(m_lock);
    if (m_dirty) BuildBitmap();
    // The returned QImage shares its pixels, so the copy is cheap, and a later rebuild assigns a
    // new image without touching it.
    return m_pattern;
}

void TGradient::paintEvent(QPaintEvent *)
{
    RunGuarded([this] {
        QPainter painter(this);
        // Held until the drawing is done, so the animation thread cannot replace the pattern
        // halfway.
        std::lock_guard lock(m_lock);
        if (m_dirty) BuildBitmap();
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(rect(), m_pattern);
    });
}
