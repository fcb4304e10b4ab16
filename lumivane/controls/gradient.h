#pragma once
// The gradient control: one of 23 two-colour figures stretched over its client area, animated
// by a worker thread of its own. The colour table, the figures and the animation step are plain
// functions; the thread only steps and rebuilds the pattern under the gradient's lock and asks
// the GUI thread for a repaint, and stopping the animation joins the thread.

#include "platform/graphics/graphics.h"

#include <QImage>
#include <QThread>
#include <QWidget>

#include <array>
#include <atomic>
#include <functional>
#include <mutex>

enum TGradientStyle {
    gRadial1,
    gRadial2,
    gRadial3,
    gRadial4,
    gRadial5,
    gRadial6,
    gRadial7,
    gRadial8,
    gRadial9,
    gLinear1,
    gLinear2,
    gReflect1,
    gReflect2,
    gDiagonal1,
    gDiagonal2,
    gDiagonal3,
    gDiagonal4,
    gArrow1,
    gArrow2,
    gArrow3,
    gArrow4,
    gDiamond,
    gButterfly
};
inline constexpr int kGradientStyleCount = 23;

/// The kind of animation: the figure sweeps (rotate) or the colours move toward each other.
enum TROP { ropRotate, ropShift };

using TGradientTable = std::array<QRgb, 256>;

/// The 256 colours of the figure from color1 to color2 (swapped when reversed), with the colour
/// shift (-100..100) and rotation offset (-100..100) applied.
TGradientTable GradientColorTable(QRgb color1, QRgb color2, bool reversed, int colorShift,
                                  int rotationOffset);
/// The size of the figure's pattern.
QSize GradientPatternSize(TGradientStyle style);
/// The table index (0..255) of the pattern's pixel at column x, row y.
int GradientIndex(TGradientStyle style, int x, int y);
/// The pattern of the figure painted from the table.
QImage GradientPattern(TGradientStyle style, const TGradientTable &table);

/// The animation parameters a step changes.
struct TGradientMotion {
    int RotationOffset = 0;
    int ColorShift = 0;
    bool Reversed = false;
    int ShiftStep = 5;
    bool operator==(const TGradientMotion &) const = default;
};
/// One animation step: rotate sweeps the offset up by 5 and flips the colours after 100; shift
/// bounces the colour shift between -100 and 100 in steps of 5.
TGradientMotion GradientAnimationStep(TROP rop, TGradientMotion motion);

class TGradient;

/// Steps its gradient about every Interval ms until stopped.
class TGradientThread : public QThread {
public:
    explicit TGradientThread(TGradient *gradient);
    ~TGradientThread() override;
    int Interval = 100;
    /// Ends the thread and waits until it has left its step.
    void Stop();

protected:
    void run() override;

private:
    TGradient *m_gradient;
    std::atomic<bool> m_stop{false};
};

/// A control filled with a two-colour gradient figure, optionally animated.
class TGradient : public QWidget {
public:
    explicit TGradient(QWidget *parent = nullptr);
    ~TGradient() override;

    TGradientStyle Style() const;
    void SetStyle(TGradientStyle value);
    TColor Color1() const;
    void SetColor1(TColor value);
    TColor Color2() const;
    void SetColor2(TColor value);
    TROP ROP() const;
    void SetROP(TROP value);
    TGradientMotion Motion() const;
    void SetRotationOffset(int value);
    void SetColorShift(int value);
    void SetReversed(bool value);

    bool Animated() const { return m_thread != nullptr; }
    void SetAnimated(bool value);
    /// Copies the look into target (animation of both stopped).
    void AssignTo(TGradient *target);

    /// One animation step: the parameters move and the pattern is rebuilt (any thread).
    void AnimationStep();
    /// The pattern as the next paint stretches it (rebuilt when dirty).
    QImage Pattern();
    /// Called inside every animation step, with the lock not held (tests slow a step with it).
    std::function<void()> OnStep;

    QSize sizeHint() const override { return QSize(40, 30); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void BuildBitmap(); // with m_lock held
    void StopThread();

    mutable std::mutex m_lock;
    TGradientStyle m_style = gRadial1;
    TColor m_color1 = clWhite;
    TColor m_color2 = clSilver;
    TROP m_rop = ropRotate;
    TGradientMotion m_motion;
    bool m_dirty = true;
    QImage m_pattern;
    TGradientThread *m_thread = nullptr;
};
