// The vector shape of object fields: its grid points laid out on the control (size, margin,
// rotation, kept centre), the brush its status picks, and its points through both stream forms.
#include "lumivane/forms/vci_controls.h"

#include "platform/classes/filer.h"
#include "platform/classes/text_form.h"
#include "platform/rtl/strings.h"
#include "tests/screenshots.h"

#include <QPainter>

#include <QWidget>
#include <gtest/gtest.h>

namespace {

// The outline of the whole grid, which runs from 0 to 10000 on both axes whatever the size on
// screen.
const std::vector<QPoint> kSquare = {{0, 0}, {10000, 0}, {10000, 10000}, {0, 10000}};

// Sets the same points as `kSquare`, but as text lines, so each test that uses it also goes
// through the parser.
void SetSquare(TVCIShape &shape)
{
    TStringList lines;
    for (const char *line : {"0;0", "10000;0", "10000;10000", "0;10000"}) lines.Add(line);
    shape.SetPoints(&lines);
}

// The caller owns the result. It is null when the stream's component is not a `TVCIShape`, so
// callers check it or rely on the data they wrote.
std::unique_ptr<TVCIShape> ReadShape(const QByteArray &binary)
{
    TMemoryStream in(binary);
    return std::unique_ptr<TVCIShape>(
        dynamic_cast<TVCIShape *>(ReadComponentFromStream(&in, nullptr)));
}

} // namespace

TEST(ShapeGeometry, MulDivRoundsToNearestAndRotationHalfToEven)
{
    EXPECT_EQ(ShapeMulDiv(1, 1, 2), 1);   // 0.5 → 1
    EXPECT_EQ(ShapeMulDiv(-1, 1, 2), -1); // −0.5 → −1
    // 3333 x 100 / 10000 = 33.33 goes down to 33, and 33.5 on the next line goes up to 34. Halves
    // move away from zero here, for negative values too.
    EXPECT_EQ(ShapeMulDiv(3333, 100, 10000), 33);
    EXPECT_EQ(ShapeMulDiv(3350, 100, 10000), 34);
    // A zero divisor gives -1 instead of a division error.
    EXPECT_EQ(ShapeMulDiv(5, 3, 0), -1);
    // Here a half goes to the even neighbour, so 1.5 and 2.5 both become 2. The two roundings must
    // not be exchanged: they differ on 0.5 and 2.5.
    EXPECT_EQ(RoundHalfEven(0.5), 0);
    EXPECT_EQ(RoundHalfEven(1.5), 2);
    EXPECT_EQ(RoundHalfEven(2.5), 2);
    EXPECT_EQ(RoundHalfEven(-2.5), -2);
}

TEST(ShapeGeometry, SquareGridAt100By100WithPen1)
{
    const TShapeRect rect = ShapeFigureRect(100, 100, 1);
    // A pen of 1 gives a margin of 1, so the figure runs from 1 to 1 + 100 = 101.
    EXPECT_EQ(rect, (TShapeRect{1, 1, 101, 101}));
    const TShapeLayout layout = LayoutShape(kSquare, ssPolygon, rect, 0, QRect(10, 20, 22, 22));
    EXPECT_EQ(layout.Points, (QList<QPoint>{{1, 1}, {101, 1}, {101, 101}, {1, 101}}));
    // 100 for the figure and a margin of 1 on each side.
    EXPECT_EQ(layout.Bounds.size(), QSize(102, 102));
    // The old centre is (10 + 11, 20 + 11). Half the new size, 51, is taken off it, so the control
    // grows evenly to all sides.
    EXPECT_EQ(layout.Bounds.topLeft(), QPoint(10 + 11 - 51, 20 + 11 - 51));
}

TEST(ShapeGeometry, RotatedRectangleTurnsOnItsSide)
{
    const TShapeRect rect = ShapeFigureRect(200, 100, 1);
    const TShapeLayout layout = LayoutShape(kSquare, ssPolygon, rect, 90, QRect(0, 0, 202, 102));
    // Turned by 90 degrees, 202 by 102 becomes 102 by 202. The centre (101, 51) stays, so the top
    // left corner is (50, -50).
    EXPECT_EQ(layout.Bounds, QRect(101 - 51, 51 - 101, 102, 202));
    // The smallest point lands on the margin.
    int minX = INT_MAX, minY = INT_MAX;
    for (const QPoint &p : layout.Points) {
        minX = std::min(minX, p.x());
        minY = std::min(minY, p.y());
    }
    // Turning about a centre can give negative positions, so the points have to be shifted back
    // until the smallest lies on the margin.
    EXPECT_EQ(QPoint(minX, minY), QPoint(1, 1));
}

TEST(ShapeGeometry, NoPointsForTooFewPointsAZeroRectOrABoxStyle)
{
    const TShapeRect rect = ShapeFigureRect(100, 100, 1);
    // Three separate reasons for an empty result: a single point, a figure without width, and a
    // style drawn from a box instead of points.
    EXPECT_TRUE(LayoutShape({{0, 0}}, ssPolygon, rect, 0, {}).Points.isEmpty());
    EXPECT_TRUE(
        LayoutShape(kSquare, ssPolygon, ShapeFigureRect(0, 100, 1), 0, {}).Points.isEmpty());
    EXPECT_TRUE(LayoutShape(kSquare, ssEllipse, rect, 0, {}).Points.isEmpty());
}

TEST(ShapeGeometry, BrushByStatus)
{
    // The limits belong to the outer brushes: at or below the minimum gives 1, at or above the
    // maximum gives 3, and 1 to 99 give 2.
    struct Case {
        int status, min, max, brush;
    } const cases[] = {{0, 0, 100, 1},  {-5, 0, 100, 1}, {100, 0, 100, 3}, {150, 0, 100, 3},
                       {50, 0, 100, 2}, {1, 0, 100, 2},  {99, 0, 100, 2}};
    for (const Case &c : cases)
        EXPECT_EQ(ShapeBrushIndex(c.status, c.min, c.max), c.brush) << c.status;
}

TEST(ShapeGeometry, BoxStylesUseTheClientSize)
{
    // A circle is centred as a square in the area; a rectangle fills it.
    const TShapeBox circle = ShapeBoxFor(ssCircle, QSize(60, 40), 1);
    // The shorter side, 40, sets the circle's square, and the spare 20 pixels across are split, so
    // it starts at 10.
    EXPECT_EQ(circle.Box, QRect(10, 0, 40, 40));
    // A quarter of the square's side, 40 / 4.
    EXPECT_EQ(circle.Corner, 10);
    // A pen of 2 moves the box in by 1 and makes it 1 smaller each way; without a pen it takes the
    // whole area.
    EXPECT_EQ(ShapeBoxFor(ssRectangle, QSize(60, 40), 2).Box, QRect(1, 1, 59, 39));
    EXPECT_EQ(ShapeBoxFor(ssRectangle, QSize(60, 40), 0).Box, QRect(0, 0, 60, 40));
}

TEST(VCIShape, SquareControlKeepsItsCentre)
{
    TVCIShape shape(nullptr);
    shape.setGeometry(100, 100, 22, 22); // centre (111, 111)
    SetSquare(shape);
    // Each change of the figure lays the control out again at once, so the sizes can be checked
    // without showing it.
    shape.Shape()->SetWidth(100);
    shape.Shape()->SetHeight(100);
    EXPECT_EQ(shape.size(), QSize(102, 102));
    EXPECT_EQ(shape.geometry().center(), QRect(100, 100, 22, 22).center());
    // Minimum and maximum equal the size, so nothing else can resize the control; only the
    // figure's own settings can.
    EXPECT_EQ(shape.minimumSize(), QSize(102, 102));
    EXPECT_EQ(shape.maximumSize(), QSize(102, 102));

    // Counted from the corner with half the size, because `QRect::center()` rounds down for even
    // sizes. The corner is at (60, 60), so this is (111, 111).
    const QPoint centre = shape.geometry().topLeft() + QPoint(51, 51);
    // The control passes through 202 by 102 before it turns to 102 by 202. Both steps must keep
    // the centre, or the error would add up.
    shape.Shape()->SetWidth(200);
    shape.Shape()->SetAngle(90);
    EXPECT_EQ(shape.size(), QSize(102, 202));
    EXPECT_EQ(shape.geometry().topLeft() + QPoint(51, 101), centre);
}

TEST(VCIShape, StatusPicksTheBrush)
{
    TVCIShape shape(nullptr);
    TShaper *shaper = shape.Shape();
    EXPECT_EQ(shaper->Min(), 0);
    EXPECT_EQ(shaper->Max(), 100);
    shape.SetStatus(0);
    // Compares the objects themselves, so a brush that merely has the same colour would not pass.
    EXPECT_EQ(shaper->CurrentBrush(), shaper->BrushMin());
    EXPECT_EQ(shaper->CurrentBrush()->Color(), clRed);
    shape.SetStatus(100);
    EXPECT_EQ(shaper->CurrentBrush(), shaper->BrushMax());
    EXPECT_EQ(shaper->CurrentBrush()->Color(), clLime);
    shape.SetStatus(50);
    EXPECT_EQ(shaper->CurrentBrush(), shaper->BrushMid());
    EXPECT_EQ(shape.GetStatus(), 50);
}

TEST(VCIShape, PointsFormatAndParse)
{
    TVCIShape shape(nullptr);
    SetSquare(shape);
    EXPECT_EQ(shape.Shape()->GridPoints(), kSquare);
    ASSERT_EQ(shape.Points()->Count(), 4);
    EXPECT_EQ(shape.Points()->Strings(2), QStringLiteral("10000;10000"));
    // The other direction: points set as numbers replace the four lines with one.
    shape.Shape()->SetGridPoints({{5, -7}});
    ASSERT_EQ(shape.Points()->Count(), 1);
    EXPECT_EQ(shape.Points()->Strings(0), QStringLiteral("5;-7"));
}

TEST(VCIShape, ALineWithoutSemicolonRaisesTheConversionError)
{
    TVCIShape shape(nullptr);
    // No semicolon, a first part that is no number, and an empty second part. The valid line
    // before each shows that later lines are checked as well.
    for (const char *bad : {"100", "x;5", "5;"}) {
        TStringList lines;
        lines.Add("1;2");
        lines.Add(bad);
        EXPECT_THROW(shape.SetPoints(&lines), EConvertError) << bad;
    }
}

TEST(VCIShape, PointsAndPointArrayRoundTripInBothStreamForms)
{
    // Reading finds the class by the name in the stream, so it has to be registered first.
    TVCIMetaData::RegisterClasses();
    TVCIShape shape(nullptr);
    shape.SetName("Lamp");
    SetSquare(shape);
    shape.Shape()->SetWidth(100);
    shape.Shape()->SetHeight(60);
    shape.Shape()->SetAngle(22.5);
    shape.SetStatus(70);
    const QByteArray binary = ComponentToBytes(&shape);
    const QString text = BinaryToText(binary);
    // The points are written twice, once as a binary block and once as text lines; the next check
    // looks for the lines.
    EXPECT_TRUE(text.contains("PointArray = {")) << qPrintable(text);
    EXPECT_TRUE(text.contains("'10000;10000'")) << qPrintable(text);
    // Compared as hex so that a difference can be read in the failure message.
    EXPECT_EQ(TextToBinary(text).toHex(), binary.toHex()) << qPrintable(text);

    for (const QByteArray &form : {binary, TextToBinary(text)}) {
        auto back = ReadShape(form);
        ASSERT_TRUE(back);
        EXPECT_EQ(back->Shape()->GridPoints(), kSquare);
        EXPECT_EQ(back->Shape()->Angle(), 22.5);
        EXPECT_EQ(back->GetStatus(), 70);
        EXPECT_EQ(back->size(), shape.size());
        // The placed points match as well, so reading has also laid out the figure with its size
        // and angle.
        EXPECT_EQ(back->Shape()->ScreenPoints(), shape.Shape()->ScreenPoints());
    }

    // Only one of the two forms stored reads the same points.
    QString onlyArray = text;
    const qsizetype at = onlyArray.indexOf("  Points.Strings");
    ASSERT_GE(at, 0);
    // Cuts from the property's name to the end of its list. The 4 covers the closing quote and
    // bracket and the line break of two characters after them.
    onlyArray.remove(at, onlyArray.indexOf("')", at) + 4 - at);
    EXPECT_FALSE(onlyArray.contains("Points.Strings")) << qPrintable(onlyArray);
    EXPECT_EQ(ReadShape(TextToBinary(onlyArray))->Shape()->GridPoints(), kSquare);
}

TEST(VCIShape, ABadPointsLineFailsTheRead)
{
    TVCIMetaData::RegisterClasses();
    // The second line, '30', has no semicolon. Its missing second part is the empty text that the
    // error message quotes.
    const QString text = "object S: TVCIShape\r\n"
                         "  Left = 0\r\n  Top = 0\r\n  Width = 22\r\n  Height = 22\r\n"
                         "  Points.Strings = (\r\n    '10;20'\r\n    '30')\r\nend\r\n";
    // The reader names the property and keeps the conversion error's text.
    try {
        ReadShape(TextToBinary(text));
        // Reached only when the read throws nothing, so a silent success fails the test too.
        ADD_FAILURE() << "the bad line was read";
    } catch (const Exception &e) {
        EXPECT_TRUE(e.Message().contains(QStringLiteral("'' is not a valid integer value")))
            << qPrintable(e.Message());
    }
}

TEST(VCIMetaData, RegistersAndNamesTheFiveClasses)
{
    TVCIMetaData::RegisterClasses();
    for (const char *name : {"TVCIImage", "TVCIShape", "TVCIPanel", "TVCILabel", "TVCIMemo"})
        EXPECT_TRUE(GetClass(QString::fromLatin1(name))) << name;
    TVCIMetaData::RegisterClasses(); // a second call is harmless
    TStringList names;
    names.Add("old");
    TVCIMetaData::ClassNames(names);
    // The old entry is gone: an empty name comes first, followed by the five classes.
    ASSERT_EQ(names.Count(), 6);
    EXPECT_EQ(names.Strings(0), QString());
    EXPECT_EQ(names.Strings(1), QStringLiteral("TVCIImage"));
    EXPECT_EQ(names.Strings(5), QStringLiteral("TVCIMemo"));
}

TEST(VCIShape, PaintsInTheStatusColour)
{
    // With the default range of 0 to 100, the statuses 0, 50 and 100 reach the three brushes: red,
    // yellow and lime.
    struct Case {
        TVCIShapeStyle style;
        int status;
        QRgb fill;
    } const cases[] = {{ssPolygon, 0, qRgb(255, 0, 0)},
                       {ssPolygon, 50, qRgb(255, 255, 0)},
                       {ssCircle, 100, qRgb(0, 255, 0)},
                       {ssRoundRect, 50, qRgb(255, 255, 0)}};
    // One cell of 110 pixels for each case, wide enough for the polygon's 102.
    QImage sheet(4 * 110, 110, QImage::Format_RGB32);
    sheet.fill(Qt::white);
    int column = 0;
    for (const Case &c : cases) {
        TVCIShape shape(nullptr);
        SetSquare(shape);
        shape.Shape()->SetStyle(c.style);
        shape.Shape()->SetWidth(100);
        shape.Shape()->SetHeight(60);
        // A polygon sizes its control from the figure, while the box styles are drawn to the
        // control's size and need it set by hand.
        if (!IsPointStyle(c.style)) shape.resize(100, 60);
        shape.SetStatus(c.status);
        const QImage drawn = shape.Shape()->Draw();
        ASSERT_EQ(drawn.size(), shape.size());
        // The centre lies inside each of these figures, so it shows the fill and not the pen.
        EXPECT_EQ(drawn.pixel(drawn.width() / 2, drawn.height() / 2), c.fill) << c.style;
        EXPECT_EQ(qAlpha(drawn.pixel(0, 0)), 0) << "the corner stays clear";
        // The painter is a temporary and ends with this statement, so the sheet is free again for
        // the next round and for saving.
        QPainter(&sheet).drawImage(column++ * 110, 0, drawn);
    }
    EXPECT_TRUE(SaveScreenshot(sheet, QStringLiteral("vci_shapes.png")));
}
