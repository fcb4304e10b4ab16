// The colour rules and the painters of cells, drawn into images and read back pixel by pixel.

#include "lumivane/controls/cell_drawing.h"

#include <QFont>
#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

namespace {

// Tests colour arithmetic directly and painters by their pixels. Canvas gives each drawing test a
// filled image without transparency, so an untouched pixel still has the ground colour and can be
// compared exactly. Most painters live in a block of their own, which ends the painting before the
// pixels are read. Sample points lie just inside and just outside the expected edges, so a shape
// that is shifted or too long is noticed.
QImage Canvas(int w, int h, QColor ground = Qt::white)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(ground);
    return image;
}

TEST(CellColours, HighlightAndFrameRules)
{
    // Colours are written as blue, green, red. Darkening takes 0x40 from each channel and stops at
    // zero: 0x30A0F0 gives 0x00, 0x60 and 0xB0, so 0x0060B0. White and navy do not follow this and
    // get silver with a gray frame.
    const TColor grey = 0x808080;
    struct Case {
        TColor colour, font, background, frame;
    } cases[] = {
        {clWhite, clBlack, clSilver, clGray},
        {clNavy, clBlack, clSilver, clGray},
        {grey, clWhite, 0x404040, 0x404040},
        {0x30A0F0, clWhite, 0x0060B0, 0x0060B0},
    };
    for (const Case &c : cases) {
        TColor font = 0, back = 0;
        MatchHighlightColors(false, c.colour, font, back);
        EXPECT_EQ(font, c.font) << std::hex << c.colour;
        EXPECT_EQ(back, c.background) << std::hex << c.colour;
        EXPECT_EQ(CellFrameColorFor(false, c.colour), c.frame) << std::hex << c.colour;
    }
    TColor font = 0, back = 0;
    // With the flag set the background is the system highlight colour whatever the cell colour is,
    // and the frame takes the cell colour unchanged.
    MatchHighlightColors(true, clWhite, font, back);
    EXPECT_EQ(back, clHighlight);
    EXPECT_EQ(CellFrameColorFor(true, clNavy), clNavy);
    EXPECT_EQ(DarkenColor(0x102030), 0x000000);
    EXPECT_EQ(ContrastTextColor(clWhite), clBlack);
    EXPECT_EQ(ContrastTextColor(clNavy), clWhite);
    EXPECT_EQ(ContrastTextColor(0x00FF00), clBlack) << "2 x 0 + 5 x 255 + 0 >= 1024";
}

TEST(CellDrawing, GradientRunsFromTheEdgesToTheMiddle)
{
    // With 256 rows each half has 128, so the two middle rows are 127 and 128. The bounds are
    // loose because the colour steps need not hit pure black or white; the last table entry
    // checked below is 254, not 255.
    QImage image = Canvas(10, 256);
    {
        QPainter p(&image);
        FillGradient(p, QRect(0, 0, 10, 256), clBlack, false, clWhite);
    }
    EXPECT_LT(qGray(image.pixel(5, 0)), 8);
    EXPECT_LT(qGray(image.pixel(5, 255)), 8);
    EXPECT_GT(qGray(image.pixel(5, 127)), 245);
    EXPECT_GT(qGray(image.pixel(5, 128)), 245);
    EXPECT_EQ(GradientTable()[0], QColor(Qt::black));
    EXPECT_EQ(GradientTable()[255].red(), 254);
}

TEST(CellDrawing, HorizontalBarTakesItsShareOfTheInnerWidth)
{
    QImage image = Canvas(100, 20);
    {
        QPainter p(&image);
        // The value is 5 of 10, so the bar takes half of the inner width: 100 less 3 at each side
        // is 94, half is 47, and 3 + 47 gives the right edge 50. The divisor 4 takes 20 / 4 = 5
        // rows off the top, which leaves row 4 white.
        DrawHorzBar(p, QRect(0, 0, 100, 20), clRed, 5, 10, 4, false);
    }
    // Frame from x = 3 to x = 49 (the right edge 50 is outside), filled red inside.
    EXPECT_EQ(image.pixelColor(2, 10), QColor(Qt::white));
    EXPECT_EQ(image.pixelColor(3, 10), QColor(Qt::black));
    EXPECT_EQ(image.pixelColor(20, 10), QColor(Qt::red));
    EXPECT_EQ(image.pixelColor(49, 10), QColor(Qt::black));
    EXPECT_EQ(image.pixelColor(50, 10), QColor(Qt::white));
    EXPECT_EQ(image.pixelColor(20, 4), QColor(Qt::white)) << "height / divisor off the top";

    QImage narrow = Canvas(20, 20);
    {
        QPainter p(&narrow);
        DrawHorzBar(p, QRect(0, 0, 20, 20), clRed, 5, 10, 4, false);
    }
    EXPECT_EQ(narrow, Canvas(20, 20)) << "20 pixels or less draw nothing";
}

TEST(CellDrawing, SpanBarAbove100PercentFillsTheSpan)
{
    QImage image = Canvas(100, 20);
    {
        QPainter p(&image);
        // The scale 0 to 100 matches the 100 pixels, so the span runs from about 20 to 60. Without
        // a limit, 150 percent of its 40 pixels would reach 80 and colour the sample at 70.
        DrawSpanBar(p, QRect(0, 0, 100, 20), clBlue, 20, 60, 150, 0, 100, clWhite);
    }
    EXPECT_EQ(image.pixelColor(10, 10), QColor(Qt::white));
    EXPECT_EQ(image.pixelColor(40, 10), QColor(Qt::blue));
    EXPECT_EQ(image.pixelColor(58, 10), QColor(Qt::blue));
    EXPECT_EQ(image.pixelColor(70, 10), QColor(Qt::white));
}

TEST(CellDrawing, PieGaugeShowsOnlyOneColourAtTheEnds)
{
    auto pie = [](double value) {
        QImage image = Canvas(140, 95);
        QPainter p(&image);
        DrawPieGauge(p, clRed, clBlue, value, 10);
        return image;
    };
    // At 0 the second colour fills the pie and at 10 of 10 the first one does. The samples lie
    // near the top middle, where a stray sliver of the other colour would show.
    const QImage empty = pie(0), full = pie(10);
    EXPECT_EQ(empty.pixelColor(67, 30), QColor(Qt::blue));
    EXPECT_EQ(full.pixelColor(67, 30), QColor(Qt::red));
    EXPECT_EQ(full.pixelColor(67, 10), QColor(Qt::red));
    const QImage half = pie(5); // the left half of the top (over the top clockwise)
    EXPECT_EQ(half.pixelColor(30, 30), QColor(Qt::red));
    EXPECT_EQ(half.pixelColor(100, 50), QColor(Qt::blue));
}

TEST(CellDrawing, PictureFittedIntoACell)
{
    QImage picture(40, 20, QImage::Format_RGB32);
    picture.fill(Qt::red);
    QImage image = Canvas(20, 20);
    {
        QPainter p(&image);
        // The 40 by 20 picture is halved to 20 by 10 and starts at row 5, so rows 2 and 17 show
        // the black ground and row 10 the picture.
        DrawPictureFitted(picture, p, QRect(0, 0, 20, 20), clBlack, true);
    }
    // Wider than tall: full width, half the height, centred down.
    EXPECT_EQ(image.pixelColor(10, 2), QColor(Qt::black));
    EXPECT_EQ(image.pixelColor(10, 10), QColor(Qt::red));
    EXPECT_EQ(image.pixelColor(10, 17), QColor(Qt::black));
}

TEST(CellDrawing, TextMatchesAreMarkedInAnyCaseAndOverlapping)
{
    QImage image = Canvas(300, 20);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(12);
    {
        QPainter p(&image);
        p.setFont(font);
        p.setPen(Qt::black);
        // "aa" occurs in "xAAAx" at positions 1 and 2, so the marks together cover all three
        // letters. A search that went on after the first match would miss the second and leave the
        // last A unmarked.
        DrawTextWithMatches(p, QRect(0, 0, 300, 20), 0, QStringLiteral("xAAAx"),
                            QStringLiteral("aa"), 0x00FFFF, clBlack, 0);
    }
    const QFontMetrics fm(font);
    const int start = fm.horizontalAdvance(QStringLiteral("x"));
    const int end = fm.horizontalAdvance(QStringLiteral("xAAA"));
    // The whole column is searched because the black letters cover part of the yellow ground. The
    // few pixels of distance from the edges below allow for rounding of the text widths.
    auto yellowAt = [&](int x) {
        for (int y = 0; y < 20; ++y)
            if (image.pixelColor(x, y) == QColor(Qt::yellow)) return true;
        return false;
    };
    EXPECT_FALSE(yellowAt(start - 2));
    EXPECT_TRUE(yellowAt(start + 1));
    EXPECT_TRUE(yellowAt(end - 2)) << "the second, overlapping occurrence is marked too";
    EXPECT_FALSE(yellowAt(end + 3));
}

} // namespace
