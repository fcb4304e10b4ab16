// The gradient: its colour table, figures and animation step as plain functions, the control
// painting and animating in its thread; the splash window built on it.

#include "lumivane/controls/gradient.h"
#include "lumivane/controls/splash_form.h"
#include "lumivane/foundation/dialog_services.h"
#include "lumivane/foundation/environment.h"
#include "tests/screenshots.h"

#include <QApplication>
#include <QLabel>
#include <QSemaphore>
#include <QThread>
#include <gtest/gtest.h>

namespace {

TEST(GradientTable, EntriesForRotationAndShift)
{
    // The three channels differ, so a mix-up between them would show. Steps are truncated: entry
    // 128 of the plain ramp has red 200 x 128 / 255 = 100.4, which becomes 100. The reversed ramp
    // at 128 has 127 steps left, 99.6, which becomes 99.
    const QRgb black = qRgb(0, 0, 0), colour = qRgb(200, 100, 50);
    const struct {
        bool reversed;
        int shift, rotation, entry;
        QRgb expected;
    } cases[] = {
        {false, 0, 0, 0, black},
        {false, 0, 0, 128, qRgb(100, 50, 25)},
        {false, 0, 0, 255, colour},
        {false, 0, 100, 0, colour}, // h 255: the reversed ramp
        {false, 0, 100, 128, qRgb(99, 49, 24)},
        {false, 0, 100, 255, black},
        {false, 0, -100, 0, colour}, // h -255: from E to S
        {false, 0, -100, 128, qRgb(100, 50, 25)},
        {false, 0, -100, 255, black},
        {false, 0, 50, 126, qRgb(198, 99, 49)}, // h 128: up to E at 127, then back
        {false, 0, 50, 127, colour},
        {false, 0, 50, 255, black},
        {false, 50, 0, 0, qRgb(100, 50, 25)}, // the start moves half way
        {false, 50, 0, 255, colour},
        {false, -50, 0, 0, black}, // the end moves half way back
        {false, -50, 0, 255, qRgb(100, 50, 25)},
        {true, 0, 0, 0, colour},
        {true, 0, 0, 255, black},
    };
    for (const auto &c : cases) {
        // Shift and rotation are percentages from -100 to 100. A rotation of 50 puts the full
        // colour at entry 127, so entry 126 has red 200 x 126 / 127 = 198.4, cut to 198.
        const TGradientTable table =
            GradientColorTable(black, colour, c.reversed, c.shift, c.rotation);
        // QColor made from a QRgb ignores the alpha byte, so only red, green and blue are
        // compared.
        EXPECT_EQ(QColor(table[c.entry]), QColor(c.expected))
            << "shift " << c.shift << " rotation " << c.rotation << " entry " << c.entry
            << (c.reversed ? " reversed" : "");
    }
}

TEST(GradientFigures, IndexesAtKnownPixels)
{
    // The expected values can be worked out from distances. In gRadial1 both 180 and 181 give 0
    // and both far corners give 255, which fits a centre between the pixels: 180.5 x 1.414 =
    // 255.3. In gRadial6 the point (30, 40) is 50 away from the origin, and in gDiagonal3 the
    // index 240 is 250 - 10.
    const struct {
        TGradientStyle style;
        int x, y, index;
    } cases[] = {
        {gRadial1, 180, 180, 0},   {gRadial1, 181, 180, 0},     {gRadial1, 0, 0, 255},
        {gRadial1, 361, 361, 255}, {gRadial2, 180, 0, 0},       {gRadial3, 180, 180, 0},
        {gRadial4, 0, 180, 0},     {gRadial5, 180, 181, 0},     {gRadial6, 30, 40, 50},
        {gRadial9, 180, 180, 0},   {gLinear1, 0, 200, 200},     {gLinear2, 77, 0, 77},
        {gReflect1, 0, 0, 255},    {gReflect1, 0, 256, 0},      {gReflect2, 511, 0, 255},
        {gDiagonal1, 0, 0, 127},   {gDiagonal2, 127, 128, 255}, {gDiagonal3, 10, 250, 240},
        {gDiagonal4, 0, 0, 255},   {gArrow1, 0, 0, 255},        {gArrow2, 128, 255, 255},
        {gArrow3, 200, 100, 100},  {gArrow4, 0, 0, 127},        {gDiamond, 0, 0, 255},
        {gDiamond, 128, 128, 1},   {gButterfly, 0, 0, 128},     {gButterfly, 255, 0, 128},
    };
    for (const auto &c : cases)
        EXPECT_EQ(GradientIndex(c.style, c.x, c.y), c.index)
            << "style " << int(c.style) << " at " << c.x << "," << c.y;
}

TEST(GradientFigures, EveryFigureFitsTheTable)
{
    TGradientTable table;
    // Red equals the entry's number, so the red of a painted pixel tells which table entry the
    // figure used there.
    for (int i = 0; i < 256; ++i) table[i] = qRgb(i, 255 - i, 0);
    // The cast below relies on the styles being numbered from 0 without gaps, so a new style is
    // covered as soon as the count includes it.
    for (int s = 0; s < kGradientStyleCount; ++s) {
        const auto style = TGradientStyle(s);
        const QImage pattern = GradientPattern(style, table);
        EXPECT_EQ(pattern.size(), GradientPatternSize(style)) << s;
        // The figure spans the table: its darkest red is entry 0 or near it, its brightest 255.
        int low = 255, high = 0;
        // The two bounds start at the wrong ends, 255 and 0, so that the first pixel already
        // replaces them.
        for (int y = 0; y < pattern.height(); ++y)
            for (int x = 0; x < pattern.width(); ++x) {
                low = qMin(low, qRed(pattern.pixel(x, y)));
                high = qMax(high, qRed(pattern.pixel(x, y)));
            }
        EXPECT_LE(low, 1) << s;
        EXPECT_GE(high, 254) << s;
    }
}

TEST(GradientAnimation, ShiftBouncesAndRotateSwapsTheColours)
{
    TGradientMotion shift;
    // A step is 5, so 20 steps lead from 0 to 100 and the next one turns back to 95. From there 39
    // steps take off 195 and reach -100. A shift of 95 can be on its way up or down, so the motion
    // that is fed back must carry the direction too.
    for (int i = 0; i < 20; ++i) shift = GradientAnimationStep(ropShift, shift);
    EXPECT_EQ(shift.ColorShift, 100);
    shift = GradientAnimationStep(ropShift, shift);
    EXPECT_EQ(shift.ColorShift, 95);
    for (int i = 0; i < 39; ++i) shift = GradientAnimationStep(ropShift, shift);
    EXPECT_EQ(shift.ColorShift, -100);
    shift = GradientAnimationStep(ropShift, shift);
    EXPECT_EQ(shift.ColorShift, -95);

    TGradientMotion rotate;
    for (int i = 0; i < 20; ++i) rotate = GradientAnimationStep(ropRotate, rotate);
    EXPECT_EQ(rotate.RotationOffset, 100);
    EXPECT_FALSE(rotate.Reversed);
    // At a rotation of 100 the table is the reversed ramp, the same as swapped colours at rotation
    // 0. The step therefore swaps the colours and goes on to 5 instead of 0, which keeps the
    // movement even and shows no picture twice.
    rotate = GradientAnimationStep(ropRotate, rotate);
    EXPECT_EQ(rotate.RotationOffset, 5);
    EXPECT_TRUE(rotate.Reversed);
    EXPECT_EQ(rotate.ColorShift, 0);
}

TEST(GradientControl, NewGradientIsWhiteInTheCentreAndSilverAtTheCorners)
{
    TGradient gradient;
    EXPECT_EQ(gradient.Style(), gRadial1);
    EXPECT_EQ(gradient.ROP(), ropRotate);
    // With an odd side of 181 pixel 90 is the exact middle, with 90 pixels on either side. The
    // control is painted by grab() and need not be shown.
    gradient.resize(181, 181);
    const QImage picture = gradient.grab().toImage();
    EXPECT_EQ(QColor(picture.pixel(90, 90)), QColor(Qt::white));
    // The stretched corner holds the last entries of the table: silver, give or take the
    // truncation of the table's steps.
    for (QRgb corner : {picture.pixel(0, 0), picture.pixel(180, 180)}) {
        // Silver is 0xC0 or 192, so 190 to 194 will do. Equal red and blue on the next line make
        // sure that the deviation does not tint the grey.
        EXPECT_NEAR(qRed(corner), 0xC0, 2);
        EXPECT_EQ(qRed(corner), qBlue(corner));
    }
    EXPECT_TRUE(SaveScreenshot(picture, QStringLiteral("gradient.png")));
}

TEST(GradientControl, SettersClampAndRopResetsTheMotion)
{
    TGradient gradient;
    gradient.SetRotationOffset(300);
    gradient.SetColorShift(-300);
    EXPECT_EQ(gradient.Motion().RotationOffset, 100);
    EXPECT_EQ(gradient.Motion().ColorShift, -100);
    // Choosing an animation clears the offsets that the other one may have left, here 100 and
    // -100, so the new one starts from rest.
    gradient.SetROP(ropShift);
    EXPECT_EQ(gradient.Motion(), TGradientMotion());
    TGradient target;
    gradient.SetStyle(gDiamond);
    gradient.SetColor1(clBlack);
    gradient.AssignTo(&target);
    EXPECT_EQ(target.Style(), gDiamond);
    EXPECT_EQ(target.ROP(), ropShift);
    EXPECT_EQ(target.Color1(), clBlack);
    // Color2 was not set on either gradient, so the default silver is expected.
    EXPECT_EQ(target.Color2(), clSilver);
}

TEST(GradientControl, SwitchingTheAnimationOffRestoresTheFigure)
{
    TGradient gradient;
    gradient.resize(60, 60);
    // The picture is taken at rest, before any step, and serves as the measure for what switching
    // off must bring back.
    const QImage still = gradient.Pattern();
    // OnStep runs in the animation's thread, so a semaphore carries the signal to the test. It is
    // declared after the gradient and so destroyed before it, which is why the animation has to be
    // off by the end of the test.
    QSemaphore stepped;
    gradient.OnStep = [&] { stepped.release(); };
    gradient.SetAnimated(true);
    EXPECT_TRUE(gradient.Animated());
    stepped.acquire(2); // the thread has stepped at least once past its first step
    gradient.SetAnimated(false);
    EXPECT_FALSE(gradient.Animated());
    EXPECT_EQ(gradient.Motion(), TGradientMotion());
    EXPECT_EQ(gradient.Pattern(), still);
}

TEST(GradientControl, DestroyingDuringAStepWaitsForIt)
{
    QSemaphore inStep;
    // A plain bool is enough: it is written in the thread and read only after the delete has
    // joined that thread, which puts the two in order.
    bool stepFinished = false;
    auto *gradient = new TGradient;
    gradient->OnStep = [&] {
        inStep.release();
        QThread::msleep(30); // the step is still running while the gradient is destroyed
        stepFinished = true;
    };
    gradient->SetAnimated(true);
    // Waits until a step has begun. Without this the gradient could be deleted before its first
    // step, and the check below would fail without having tested the wait.
    inStep.acquire();
    delete gradient; // joins the thread: the step completes against a live gradient
    EXPECT_TRUE(stepFinished);
}

TEST(SplashForm, SmallPictureIsCentredOverTheStrip)
{
    TSplashForm splash;
    QImage picture(20, 20, QImage::Format_RGB32);
    picture.fill(Qt::red);
    splash.SetPicture(picture);
    // The picture is smaller than the smallest area of 261 x 121, so that area stays and the strip
    // of 16 rows is added: 121 + 16 = 137. Integer division puts the picture at (120, 50). The
    // larger photo below sets the size itself, 300 x 200, and the strip again adds 16.
    EXPECT_EQ(splash.size(), QSize(261, 137));
    EXPECT_EQ(splash.ProgressRect(), QRect(0, 121, 261, 16)); // rows 121..136, bottom 137
    EXPECT_EQ(splash.PictureControl()->geometry(), QRect((261 - 20) / 2, (121 - 20) / 2, 20, 20));

    TSplashForm large;
    QImage photo(300, 200, QImage::Format_RGB32);
    photo.fill(Qt::blue);
    large.SetPicture(photo);
    EXPECT_EQ(large.size(), QSize(300, 216));
    EXPECT_EQ(large.ProgressTop(), 200);
}

TEST(SplashForm, StepProgressStopsAtTheStepCount)
{
    TSplashForm splash;
    splash.StepCount = 4;
    // Two steps more than announced are made on purpose. The count stops at 4, so the bar ends at
    // the window's right edge and does not run past it. The second splash has no step count set
    // and counts nothing.
    for (int i = 0; i < 6; ++i) splash.StepProgress();
    EXPECT_EQ(splash.StepsDone(), 4);
    EXPECT_EQ(splash.ProgressRight(), splash.width());
    TSplashForm none;
    none.StepProgress();
    EXPECT_EQ(none.StepsDone(), 0);
}

TEST(SplashForm, ContrastColour)
{
    // A TColor holds red in its lowest byte, so 0x0000FF is red. The weighted sums are 1275 for
    // green and 510 for red, and the limit between black and white lies somewhere between them.
    const struct {
        TColor base, contrast;
    } cases[] = {
        {clWhite, clBlack},
        {clBlack, clWhite},
        {TColor(0x00FF00), clBlack}, // 5 x 255 green
        {TColor(0x0000FF), clWhite}, // 2 x 255 red
    };
    for (const auto &c : cases) EXPECT_EQ(SplashContrastColor(c.base), c.contrast) << c.base;
}

TEST(SplashForm, BuiltInSplashAnimatesItsFigureAndFollowsTheSlots)
{
    // Created on the heap because the test deletes it halfway and then checks that the global
    // pointer is cleared.
    auto *splash = new TSplashForm;
    splash->Build();
    EXPECT_EQ(SplashForm(), splash);
    ASSERT_NE(splash->Figure(), nullptr);
    EXPECT_TRUE(splash->Figure()->Animated());
    EXPECT_FALSE(splash->Band()->Animated());
    EXPECT_EQ(splash->Figure()->ROP(), ropShift);
    EXPECT_NE(splash->Figure()->Style(), gButterfly);
    EXPECT_EQ(splash->Band()->Style(), splash->Figure()->Style());
    EXPECT_EQ(splash->ProgressTop(), 121);
    // QRect::bottom() is the last row inside, top + height - 1, so one is added to get the row
    // where the progress strip begins.
    EXPECT_EQ(splash->Figure()->geometry().bottom() + 1, 121);
    EXPECT_NEAR(splash->windowOpacity(), 220.0 / 255.0, 0.01);
    auto *label = splash->findChild<QLabel *>(QStringLiteral("ProgramLabel"));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), ProgramName() + QLatin1Char(' '));
    splash->StepCount = 3;
    splash->StepProgress();

    // This connects the splash to the dialog service slots, through which HideSplash and
    // ShowSplash then reach it. It has to come before the first of those calls.
    InstallSplashServices();
    splash->show();
    HideSplash();
    EXPECT_FALSE(splash->isVisible());
    ShowSplash();
    EXPECT_TRUE(splash->isVisible());
    QApplication::processEvents();
    EXPECT_TRUE(SaveScreenshot(splash->grab(), QStringLiteral("splash.png")));
    splash->hide();
    // The flag is global and is cleared again right after the check, or later tests would run as
    // if the user had asked to break.
    BreakRequested = true;
    ShowSplash();
    EXPECT_FALSE(splash->isVisible()) << "no splash after the user asked to break";
    BreakRequested = false;
    delete splash;
    EXPECT_EQ(SplashForm(), nullptr);
    EXPECT_NO_THROW(ShowSplash());
    // The slots are still filled after the splash is gone, and ShowSplash has just coped with
    // that. They are emptied so that later tests do not reach the splash code through them.
    DialogServices().ShowSplash = nullptr;
    DialogServices().HideSplash = nullptr;
}

} // namespace
