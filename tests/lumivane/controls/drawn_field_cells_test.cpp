// Drawn fields painting grid cells and pictures with the control kit's painters, read back
// pixel by pixel.

#include "lumivane/controls/cell_drawing.h"
#include "lumivane/model/data/client_table.h"
#include "lumivane/model/data/drawn_fields.h"
#include "platform/db/fields.h"
#include "platform/graphics/bitmaps.h"

#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

#include <memory>

namespace {

// True if at least one pixel has exactly this colour. QRect's right and bottom are the last pixels
// inside, hence the `<=`. The area must lie within the image.
bool Holds(const QImage &image, const QRect &area, const QColor &colour)
{
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (image.pixelColor(x, y) == colour) return true;
    return false;
}

// Stops at the first pixel that is not pure white, so it also catches blended edges that Holds
// would miss when looking for a full colour.
bool AllWhite(const QImage &image, const QRect &area)
{
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (image.pixelColor(x, y) != Qt::white) return false;
    return true;
}

// A new QImage has undefined pixels, so it is filled before anything is painted or compared.
QImage White(int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(Qt::white);
    return image;
}

// Tests first add and bind their drawn fields, then call Open, which creates the data set from the
// definitions made in SetUp. The drawing services are installed first, as the fields paint through
// them.
class DrawnFieldCells : public ::testing::Test {
protected:
    void SetUp() override
    {
        InstallCellDrawingServices();
        RegisterDbClasses();
        RegisterClientTableClasses();
        RegisterOwnFieldClasses();
        table = std::make_unique<TClientTable>();
        Data("Item", ftString, 20);
        Data("Sold", ftInteger, 0);
        Data("Made", ftInteger, 0);
        Data("Start", ftDateTime, 0);
        Data("Finish", ftDateTime, 0);
    }
    // Adds both a definition, from which CreateDataSet makes the column, and the field object that
    // reads it. The field gets its name and size before it joins the table; a size of 0 means the
    // type needs none.
    void Data(const QString &name, TFieldType type, int size)
    {
        table->FieldDefs().Add(name, type, size);
        TField *field = TField::CreateForType(type, table.get());
        field->SetFieldName(name);
        if (size > 0) field->SetSize(size);
        field->SetDataSet(table.get());
    }
    // Adds a drawn field with the table as its owner. It makes no entry in FieldDefs, unlike Data,
    // because such a field is drawn from other columns and stores nothing itself.
    template <class T>
    T *Own(const QString &name)
    {
        auto *field = new T(table.get());
        field->SetFieldName(name);
        field->SetSize(40);
        field->SetDataSet(table.get());
        return field;
    }
    // The row's values follow the order of the Data calls in SetUp: Item, Sold 25, Made 200, and a
    // span of ten days from 46000 to 46010. First puts the cursor on that row, where the drawn
    // fields read their values.
    void Open(bool withRows = true)
    {
        table->CreateDataSet();
        if (withRows) table->AppendRecord({"Bolt", 25, 200, 46000.0, 46010.0});
        table->First();
    }
    // Returns the link so that a test can go on to make it a benchmark.
    TDiagramLink *Link(TDiagramField *diagram, const QString &field, TColor colour)
    {
        auto *link = static_cast<TDiagramLink *>(diagram->DataFields()->AddLink(field));
        link->SetColor(colour);
        return link;
    }

    std::unique_ptr<TClientTable> table;
};

TEST_F(DrawnFieldCells, UnboundMiddleLinkLeavesItsBandEmpty)
{
    auto *diagram = Own<TDiagramField>("Chart");
    diagram->SetScale(100);
    Link(diagram, "Sold", clRed);
    Link(diagram, "Nothing", clLime); // no such field
    Link(diagram, "Made", clBlue);
    Open();
    QImage cell = White(200, 60);
    {
        // The painter lives in its own block so that it has finished with the image before the
        // pixels are read. The other tests do the same.
        QPainter painter(&cell);
        EXPECT_TRUE(DrawFieldInCell(diagram, painter, cell.rect()));
    }
    // Three bands of 20 pixels: the first link's bar, then the third link's, then nothing.
    EXPECT_TRUE(Holds(cell, QRect(0, 0, 200, 20), Qt::red));
    EXPECT_FALSE(Holds(cell, QRect(0, 20, 200, 40), Qt::red));
    EXPECT_TRUE(Holds(cell, QRect(0, 20, 200, 20), Qt::blue));
    // clLime is the pure green that Qt calls green, so this would find a bar drawn for the link
    // without a field.
    EXPECT_FALSE(Holds(cell, cell.rect(), Qt::green));
    EXPECT_TRUE(AllWhite(cell, QRect(0, 40, 200, 20)));
    // 25 of 100: the red bar ends about a quarter of the way across.
    EXPECT_EQ(cell.pixelColor(30, 10), Qt::red);
    // A quarter of 200 pixels is 50, so x 30 lies inside the bar and x 100 well beyond its end.
    EXPECT_EQ(cell.pixelColor(100, 10), Qt::white);
    // 200 of 100 fills the band's width.
    EXPECT_EQ(cell.pixelColor(190, 30), Qt::blue);
}

TEST_F(DrawnFieldCells, DiagramCellTooLowForItsBarsStaysEmpty)
{
    auto *diagram = Own<TDiagramField>("Chart");
    diagram->SetScale(100);
    Link(diagram, "Sold", clRed);
    Link(diagram, "Made", clBlue);
    Link(diagram, "Sold", clRed);
    Open();
    QImage cell = White(200, 8); // two pixels a bar
    {
        QPainter painter(&cell);
        DrawDiagramField(diagram, painter, cell.rect());
    }
    EXPECT_TRUE(AllWhite(cell, cell.rect()));
}

TEST_F(DrawnFieldCells, BenchmarkIsAMarkerAcrossTheDiagram)
{
    auto *diagram = Own<TDiagramField>("Chart");
    diagram->SetScale(100);
    Link(diagram, "Sold", clRed);
    Link(diagram, "Made", clBlue)->SetBenchmark(true);
    Link(diagram, "Sold", clLime)->SetBenchmark(true); // 25: a marker a quarter across
    Open();
    QImage cell = White(200, 40);
    {
        QPainter painter(&cell);
        DrawDiagramField(diagram, painter, cell.rect());
    }
    // The green marker is two pixels wide and runs over the whole height.
    int markerX = -1;
    // Row 1 lies above the bar's body, so the first green pixel from the left is the marker's left
    // edge.
    for (int x = 0; x < 200 && markerX < 0; ++x)
        if (cell.pixelColor(x, 1) == Qt::green) markerX = x;
    // Also fails when no green was found, since markerX is then still -1. The expected place is
    // about 25 / 100 × 200 = 50.
    ASSERT_GT(markerX, 40);
    EXPECT_LT(markerX, 60);
    EXPECT_EQ(cell.pixelColor(markerX, 38), Qt::green);
    EXPECT_EQ(cell.pixelColor(markerX + 1, 20), Qt::green);
    // Two columns on from the left edge the marker has ended, which fixes its width at two pixels.
    EXPECT_NE(cell.pixelColor(markerX + 2, 1), Qt::green);

    // The picture: Width x Height in Color, with a column per bar link.
    diagram->SetColor(clSilver);
    TPicture picture;
    // Assigning the field to a picture draws it as a bitmap at the field's own size, here 150 ×
    // 50, and not at that of a cell.
    picture.Assign(diagram);
    ASSERT_EQ(picture.Width(), 150);
    ASSERT_EQ(picture.Height(), 50);
    const QImage image = picture.Graphic()->Image();
    // The corner shows the background, which is clSilver as set above.
    EXPECT_EQ(image.pixelColor(0, 0), QColor(0xC0, 0xC0, 0xC0));
    EXPECT_TRUE(Holds(image, image.rect(), Qt::green));
}

TEST_F(DrawnFieldCells, GaugeDrawsItsPieOnlyWithRows)
{
    auto *gauge = Own<TGaugeField>("Gauge");
    gauge->SetDataField("Made");
    gauge->SetRateField("Sold");
    gauge->SetRateColor(clRed);
    gauge->SetBaseColor(clBlue);
    Open(false);
    // Without a row the bitmap is still made, but nothing is drawn on it.
    EXPECT_TRUE(AllWhite(gauge->GetBitmap(), QRect(0, 0, 135, 110)));
    // The appended row becomes the current one, so the next GetBitmap has values to draw: 25 sold
    // of 200 made.
    table->AppendRecord({"Bolt", 25, 200, 46000.0, 46010.0});
    const QImage picture = gauge->GetBitmap();
    ASSERT_EQ(picture.size(), QSize(135, 110));
    // The pie (12.5 % red, the rest blue) and the legend square in the rate colour.
    EXPECT_TRUE(Holds(picture, QRect(0, 0, 135, 90), Qt::red));
    EXPECT_TRUE(Holds(picture, QRect(0, 0, 135, 90), Qt::blue));
    // The legend square spans x 10 to 19 and y 95 to 104 with a black outline. Its centre has the
    // rate colour, and x 20 is the first pixel outside it.
    EXPECT_EQ(picture.pixelColor(15, 100), Qt::red);
    EXPECT_EQ(picture.pixelColor(10, 95), Qt::black);
    EXPECT_EQ(picture.pixelColor(19, 104), Qt::black);
    EXPECT_EQ(picture.pixelColor(20, 104), Qt::white);
    // The text "12.50%" right of the square.
    EXPECT_FALSE(AllWhite(picture, QRect(25, 93, 100, 15)));
}

TEST_F(DrawnFieldCells, PartCellNeedsMoreThan50Pixels)
{
    auto *gauge = Own<TGaugeField>("Gauge");
    gauge->SetDataField("Made");
    gauge->SetRateField("Sold");
    gauge->SetRateColor(clRed);
    Open();
    // Exactly 50 pixels wide is still too narrow. The call returns true all the same: the field
    // counts as handled, and the caller should not draw it as text.
    QImage narrow = White(50, 20);
    {
        QPainter painter(&narrow);
        EXPECT_TRUE(DrawFieldInCell(gauge, painter, narrow.rect()));
    }
    EXPECT_TRUE(AllWhite(narrow, narrow.rect()));
    QImage wide = White(200, 20);
    {
        QPainter painter(&wide);
        DrawFieldInCell(gauge, painter, wide.rect());
    }
    EXPECT_TRUE(Holds(wide, wide.rect(), Qt::red));
}

TEST_F(DrawnFieldCells, GlyphGanttAndBarCodeCells)
{
    auto *glyph = Own<TGlyphField>("Trend");
    glyph->SetDataField("Sold");
    glyph->SetScale(100);
    glyph->SetBaseColor(clLime);
    auto *gantt = Own<TGanttField>("Plan");
    gantt->SetDataField("Sold"); // 25 % done
    gantt->SetDateField1("Start");
    gantt->SetDateField2("Finish");
    // The scale starts ten days before Start and is 40 days long, so one day is 5 pixels in a cell
    // of 200.
    gantt->SetScaleMin(45990);
    gantt->SetScaleMax(46030);
    gantt->SetRateColor(clRed);
    gantt->SetBaseColor(clBlue);
    auto *code = Own<TBarCodeField>("Code");
    code->SetFieldNames("Item");
    code->SetBarType(bc39);
    Open();

    QImage cell = White(200, 20);
    {
        QPainter painter(&cell);
        EXPECT_TRUE(DrawFieldInCell(glyph, painter, cell.rect()));
    }
    EXPECT_TRUE(Holds(cell, cell.rect(), Qt::green));

    // The span from day 10 to day 20 of a 40-day scale: x 50 .. 100 of 200.
    cell = White(200, 20);
    {
        QPainter painter(&cell);
        EXPECT_TRUE(DrawFieldInCell(gantt, painter, cell.rect()));
    }
    // Two pixels are left unchecked at each end of the span, so rounding or an outline there does
    // not fail the test.
    EXPECT_TRUE(AllWhite(cell, QRect(0, 0, 48, 20)));
    EXPECT_TRUE(AllWhite(cell, QRect(102, 0, 98, 20)));
    // The span is 50 pixels wide and a quarter of it is done, so red ends near x 62: x 55 is done
    // and x 90 is still to do.
    EXPECT_EQ(cell.pixelColor(55, 10), Qt::red);
    EXPECT_EQ(cell.pixelColor(90, 10), Qt::blue);

    cell = White(200, 20);
    {
        QPainter painter(&cell);
        // The painter's brush carries the cell's colour into the drawing, which fills the gaps
        // between the bars with it.
        painter.setBrush(QColor(Qt::yellow));
        EXPECT_TRUE(DrawFieldInCell(code, painter, cell.rect()));
    }
    EXPECT_EQ(cell.pixelColor(1, 10), Qt::yellow); // the cell's colour in the gap
    EXPECT_EQ(cell.pixelColor(3, 10), Qt::black);  // the first bar
    // Row 1 is still yellow at the column of the first bar, so the bars keep a margin from the
    // cell's top.
    EXPECT_EQ(cell.pixelColor(3, 1), Qt::yellow);

    // Other fields are left to the caller.
    QPainter painter(&cell);
    EXPECT_FALSE(DrawFieldInCell(table->FieldByName("Item"), painter, cell.rect()));
}

} // namespace
