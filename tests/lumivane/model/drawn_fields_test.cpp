// The drawn field classes over a client table: settings and their limits, values and texts,
// what is written to a stream and read back, pictures given by assignment, and the field
// extensions chosen for them.

#include "tests/lumivane/model/client_table_fields.h"

#include "lumivane/model/data/bus_container.h"
#include "lumivane/model/data/client_table.h"
#include "lumivane/model/data/drawn_fields.h"
#include "lumivane/model/fields/field_ext_kinds.h"
#include "platform/classes/filer.h"
#include "platform/db/fields.h"
#include "platform/graphics/bitmaps.h"
#include "platform/rtl/datetime.h"
#include "platform/rtl/strings.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// Puts drawn fields over one small client table and checks their values, texts, pictures and
// streamed settings. SetUp makes only the data columns; a test adds its drawn fields and settings
// next and then calls Open, which creates the data set, fills two records and stands on the first.
// The records are chosen for their edges: Bolt has 25 sold of 200 made and both dates, Nut has 7
// of 0 and no dates. ReadBack and TextOf work on stored settings and need no open table.
class DrawnFields : public ClientTableFieldsTest {
protected:
    void SetUp() override
    {
        // The classes are registered before any test runs because reading a stream has to create
        // the fields from their class names, as ReadBack does.
        RegisterDbClasses();
        RegisterClientTableClasses();
        RegisterOwnFieldClasses();
        table = std::make_unique<TClientTable>();
        table->SetName("Stock");
        // Three columns have a label unlike their name: Item is Article, Sold is Units sold and
        // Finish is Due. This lets the tests show that a setting given by label is kept by field
        // name. Made and Start have no label of their own.
        Data("Item", ftString, 20)->SetDisplayLabel("Article");
        Data("Sold", ftInteger, 0)->SetDisplayLabel("Units sold");
        Data("Made", ftInteger, 0);
        Data("Start", ftDateTime, 0);
        Data("Finish", ftDateTime, 0)->SetDisplayLabel("Due");
    }

    void Open()
    {
        // Drawn fields have to be added before this call. The values below go to the five data
        // columns in the order SetUp made them, with dates as day numbers, so Bolt runs for 10
        // days, from 46000 to 46010.
        table->CreateDataSet();
        table->AppendRecord({"Bolt", 25, 200, 46000.0, 46010.0});
        table->AppendRecord({"Nut", 7, 0, QVariant(), QVariant()});
        // Appending leaves the table on Nut; the tests count on starting at Bolt and reaching Nut
        // with one Next.
        table->First();
    }
    // Gives the settings as they would be stored, one to a line, so a test can see which are
    // written and which are left out as defaults.
    static QString TextOf(TComponent *component)
    {
        TStringList lines;
        ComponentToTextLines(component, lines);
        return lines.Text();
    }
    /// The table written to a stream and read into a new one.
    std::unique_ptr<TClientTable> ReadBack()
    {
        TMemoryStream stream;
        WriteComponentToStream(&stream, table.get());
        // Writing leaves the stream at its end, so without going back to the start there would be
        // nothing to read.
        stream.Seek(0, soBeginning);
        auto copy = std::make_unique<TClientTable>();
        ReadComponentFromStream(&stream, copy.get());
        return copy;
    }
};

TEST_F(DrawnFields, DiagramSizesAndScaleHaveLimits)
{
    TDiagramField diagram;
    EXPECT_EQ(diagram.Width(), 150);
    EXPECT_EQ(diagram.Height(), 50);
    EXPECT_DOUBLE_EQ(diagram.Scale(), 10000);
    EXPECT_EQ(diagram.Color(), clWhite);
    const struct {
        // Sizes below 30 are raised to 30, including negative ones, and anything from 30 up is
        // kept: 29 becomes 30, 31 stays 31. The same rows serve width and height, which share the
        // limit.
        int size, stored;
    } sizes[] = {{10, 30}, {29, 30}, {30, 30}, {31, 31}, {-4, 30}, {400, 400}};
    for (const auto &c : sizes) {
        diagram.SetWidth(c.size);
        diagram.SetHeight(c.size);
        EXPECT_EQ(diagram.Width(), c.stored) << c.size;
        EXPECT_EQ(diagram.Height(), c.stored) << c.size;
    }
    const struct {
        // A scale of zero or less becomes 100, not the initial 10000. There is no lower limit
        // above zero, so 0.5 is kept as it is.
        double scale, stored;
    } scales[] = {{0, 100}, {-3, 100}, {0.5, 0.5}, {250, 250}};
    for (const auto &c : scales) {
        diagram.SetScale(c.scale);
        EXPECT_DOUBLE_EQ(diagram.Scale(), c.stored) << c.scale;
    }
    TGlyphField glyph;
    EXPECT_DOUBLE_EQ(glyph.Scale(), 10000);
    glyph.SetScale(0);
    EXPECT_DOUBLE_EQ(glyph.Scale(), 100);
}

TEST_F(DrawnFields, DiagramLinksSortIntoBarsAndBenchmarks)
{
    auto *diagram = Own<TDiagramField>("Chart");
    auto *sold = static_cast<TDiagramLink *>(diagram->DataFields()->AddLink("Units sold"));
    auto *made = static_cast<TDiagramLink *>(diagram->DataFields()->AddLink("Made"));
    auto *item = static_cast<TDiagramLink *>(diagram->DataFields()->AddLink("Article"));
    // The flag is set after all three links exist, so the two lists must go by its present value,
    // not by its value when the link was added. The remaining bars keep the order in which they
    // were added: sold, then item.
    made->SetBenchmark(true);
    EXPECT_EQ(diagram->BarLinks(), (QList<TDiagramLink *>{sold, item}));
    EXPECT_EQ(diagram->BenchmarkLinks(), (QList<TDiagramLink *>{made}));
    // A new link's colour has no component above 254.
    for (TDiagramLink *link : {sold, made, item}) {
        const TColor c = link->Color();
        EXPECT_LE(c & 0xFF, 254);
        EXPECT_LE((c >> 8) & 0xFF, 254);
        EXPECT_LE((c >> 16) & 0xFF, 254);
        EXPECT_EQ(c >> 24, 0);
    }
    Open();
    // Whatever has no number counts as 0 instead of throwing: a text such as Bolt, a null pointer
    // for a missing field, and a null value. The function is static, so it can be asked about a
    // field that no link uses.
    EXPECT_DOUBLE_EQ(TDiagramField::LinkNumericValue(sold->GetField()), 25);
    EXPECT_DOUBLE_EQ(TDiagramField::LinkNumericValue(item->GetField()), 0); // "Bolt"
    EXPECT_DOUBLE_EQ(TDiagramField::LinkNumericValue(nullptr), 0);
    table->Next();
    EXPECT_DOUBLE_EQ(TDiagramField::LinkNumericValue(table->FieldByName("Start")), 0); // null
}

TEST_F(DrawnFields, PartFieldShowsThePartInPercent)
{
    auto *share = Own<TPercentField>("Share");
    // Given by label, the rate field is stored as the name Sold, and RateField turns it back into
    // the label.
    share->SetRateField("Units sold");
    EXPECT_EQ(share->RateFieldName(), "Sold");
    EXPECT_EQ(share->RateField(), "Units sold");
    Open();
    // Without a data field the whole is 100.
    EXPECT_DOUBLE_EQ(share->GetValue(), 100);
    // Sold is 25 and the whole is 100, which makes 25.00%. Once Made is the data field the whole
    // is 200, and 25 of 200 gives 12.50%.
    EXPECT_EQ(share->DisplayText(), "25.00%");
    share->SetDataField("Made");
    EXPECT_DOUBLE_EQ(share->GetValue(), 200);
    EXPECT_DOUBLE_EQ(share->PartValue(), 25);
    EXPECT_EQ(share->DisplayText(), "12.50%");
    // An empty format drops the percent sign but still gives two decimals. The value is already in
    // percent, so a format shapes only the digits and does not multiply by 100.
    share->SetDisplayFormat("");
    EXPECT_EQ(share->DisplayText(), "12.50");
    share->SetDisplayFormat("0.0");
    EXPECT_EQ(share->Text(), "12.5");
    // Nut has 7 of 0. The share can't be divided out, so the text is N/A instead of a number or an
    // error.
    table->Next(); // a whole of 0
    EXPECT_EQ(share->DisplayText(), "N/A");
    EXPECT_EQ(share->Alignment(), taRightJustify);
}

TEST_F(DrawnFields, PartFieldWritesOnlyAChangedFormat)
{
    auto *share = Own<TPercentField>("Share");
    share->SetDataField("Made");
    share->SetRateField("Sold");
    QString text = TextOf(share);
    // The format is still the default here and must stay out of the text; it appears only after
    // SetDisplayFormat changes it below. The field links are stored under RFN and DFN, by field
    // name, and the label-based RateField must not be stored beside them.
    EXPECT_FALSE(text.contains("DisplayFormat")) << text.toStdString();
    EXPECT_TRUE(text.contains("RFN = 'Sold'")) << text.toStdString();
    EXPECT_TRUE(text.contains("DFN = 'Made'")) << text.toStdString();
    EXPECT_FALSE(text.contains("RateField")) << text.toStdString();
    EXPECT_FALSE(text.contains("Alignment")) << text.toStdString();
    share->SetDisplayFormat("0%");
    text = TextOf(share);
    EXPECT_TRUE(text.contains("DisplayFormat = '0%'")) << text.toStdString();
}

TEST_F(DrawnFields, SettingsComeBackFromTheStream)
{
    auto *gauge = Own<TGaugeField>("Gauge");
    gauge->SetDataField("Made");
    gauge->SetRateField("Sold");
    gauge->SetRateColor(clBlue);
    auto *gantt = Own<TGanttField>("Plan");
    gantt->SetDateField1("Start");
    // Due is the label of Finish. The text and the copy must both hold Finish, so that changing a
    // label later does not break the link.
    gantt->SetDateField2("Due");
    gantt->SetScaleMin(46000);
    gantt->SetScaleMax(46030);
    auto *diagram = Own<TDiagramField>("Chart");
    // Raised to 30 when set, so 30 is what the stream holds and what the copy is expected to give.
    diagram->SetWidth(10);
    diagram->SetScale(500);
    auto *link = static_cast<TDiagramLink *>(diagram->DataFields()->AddLink("Sold"));
    link->SetColor(0x123456);
    link->SetBenchmark(true);
    auto *code = Own<TBarCodeField>("Code");
    code->SetFieldNames("Item");
    code->SetBarType(bc128B);
    code->SetLeftGap(4);
    code->SetShowText(false);

    const QString text = TextOf(table.get());
    EXPECT_TRUE(text.contains("DFN1 = 'Start'")) << text.toStdString();
    EXPECT_TRUE(text.contains("DFN2 = 'Finish'")) << text.toStdString();
    EXPECT_FALSE(text.contains("BarModule")) << text.toStdString(); // at its default 2

    // The copy starts as an empty table, so every field found in it came from the stream. Bar
    // module 2 is the exception among the values: it was never written, and the copy has it from
    // its own default.
    auto copy = ReadBack();
    auto *gauge2 = dynamic_cast<TGaugeField *>(copy->FindField("Gauge"));
    auto *gantt2 = dynamic_cast<TGanttField *>(copy->FindField("Plan"));
    auto *diagram2 = dynamic_cast<TDiagramField *>(copy->FindField("Chart"));
    auto *code2 = dynamic_cast<TBarCodeField *>(copy->FindField("Code"));
    ASSERT_TRUE(gauge2 && gantt2 && diagram2 && code2);
    EXPECT_EQ(gauge2->DataFieldName(), "Made");
    EXPECT_EQ(gauge2->RateFieldName(), "Sold");
    EXPECT_EQ(gauge2->RateColor(), clBlue);
    // Neither flag was set by this test; a gauge made by the stream reader must still be
    // calculated and read-only.
    EXPECT_TRUE(gauge2->Calculated());
    EXPECT_TRUE(gauge2->ReadOnly());
    EXPECT_EQ(gantt2->DateFieldName1(), "Start");
    EXPECT_EQ(gantt2->DateFieldName2(), "Finish");
    EXPECT_DOUBLE_EQ(gantt2->ScaleMin(), 46000);
    EXPECT_DOUBLE_EQ(gantt2->ScaleMax(), 46030);
    EXPECT_EQ(diagram2->Width(), 30);
    EXPECT_DOUBLE_EQ(diagram2->Scale(), 500);
    ASSERT_EQ(diagram2->LinkCount(), 1);
    EXPECT_EQ(diagram2->DiagramLinks(0)->Color(), 0x123456);
    EXPECT_TRUE(diagram2->DiagramLinks(0)->Benchmark());
    EXPECT_EQ(diagram2->Links(0)->DataFieldName(), "Sold");
    EXPECT_EQ(code2->FieldNames(), "Item");
    EXPECT_EQ(code2->BarType(), bc128B);
    EXPECT_EQ(code2->LeftGap(), 4);
    EXPECT_FALSE(code2->ShowText());
    EXPECT_EQ(code2->BarModule(), 2);
}

TEST_F(DrawnFields, GaugePictureIs135By110AndOtherTargetsRefuseIt)
{
    auto *gauge = Own<TGaugeField>("Gauge");
    gauge->SetDataField("Made");
    gauge->SetRateField("Sold");
    Open();
    TPicture picture;
    // The target is handed the field itself, not an image, and the field supplies the picture. A
    // picture and a bare bitmap both take it at 135 by 110, while a font has no use for it and the
    // assignment throws.
    picture.Assign(gauge);
    ASSERT_NE(picture.Graphic(), nullptr);
    EXPECT_EQ(picture.Width(), 135);
    EXPECT_EQ(picture.Height(), 110);
    TBitmap bitmap;
    bitmap.Assign(gauge);
    EXPECT_EQ(bitmap.Width(), 135);
    TFont font; // not a picture
    EXPECT_THROW(font.Assign(gauge), EConvertError);
}

TEST_F(DrawnFields, BarCodeEncodesTheListedFieldsEditTexts)
{
    auto *code = Own<TBarCodeField>("Code");
    // The texts of the listed fields are joined in list order with nothing between them, so Bolt
    // and 25 are encoded as Bolt25.
    code->SetFieldNames("Item;Sold");
    code->SetBarType(bc39);
    code->SetBarModule(1);
    EXPECT_TRUE(code->ReadOnly());
    EXPECT_TRUE(code->Calculated());
    Open();
    EXPECT_EQ(code->Text(), "Bolt25");
    const QImage picture = code->GetBitmap();
    // A separate painter given only the type, module and text must draw the same image. That also
    // shows that the settings left alone start out equal in the field and in the painter.
    TBarcode same;
    same.SetBarType(bc39);
    same.SetModule(1);
    same.SetText(QStringLiteral("Bolt25"));
    EXPECT_EQ(picture, same.GetBitmap());
    EXPECT_EQ(code->Barcode()->Text(), "Bolt25");
    TPicture assigned;
    assigned.Assign(code);
    EXPECT_EQ(assigned.Width(), picture.width());
    // Settings reach the painter only when they differ.
    int changes = 0;
    code->Barcode()->OnChange = [&](TObject *) { ++changes; };
    // The gap is already 15 and the type already bc39, so neither call may raise a change. The gap
    // of 3 is a real difference and raises exactly one.
    code->SetLeftGap(15);
    code->SetBarType(bc39);
    EXPECT_EQ(changes, 0);
    code->SetLeftGap(3);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(code->Barcode()->LeftGap(), 3);
}

TEST_F(DrawnFields, GanttReadsItsDatesAndGlyphItsSign)
{
    auto *gantt = Own<TGanttField>("Plan");
    const double now = Now();
    // The scale starts at the moment the field was made, which is slightly before the time read
    // above, so an hour's tolerance is given in days as 1.0 / 24. The end is exactly 30 days
    // later.
    EXPECT_NEAR(gantt->ScaleMin(), now, 1.0 / 24);
    EXPECT_DOUBLE_EQ(gantt->ScaleMax(), gantt->ScaleMin() + 30);
    gantt->SetDataField("Sold");
    gantt->SetDateField1("Start");
    gantt->SetDateField2("Due");
    EXPECT_EQ(gantt->DateField2(), "Due");
    auto *glyph = Own<TGlyphField>("Trend");
    glyph->SetDataField("Sold");
    glyph->SetNegColor(clRed);
    // Made along with the others because fields have to be in place before the data set is
    // created, though it is used only at the end.
    auto *other = Own<TGanttField>("Other");
    Open();
    EXPECT_DOUBLE_EQ(gantt->DateValue(1), 46000);
    EXPECT_DOUBLE_EQ(gantt->DateValue(2), 46010);
    EXPECT_DOUBLE_EQ(gantt->GetValue(), 25);
    EXPECT_EQ(glyph->SignColor(), glyph->BaseColor());
    // Sold goes from 25 to -4 on the current record. The glyph must take its colour from the value
    // of the moment: the base colour before, the negative colour after.
    table->Edit();
    table->FieldByName("Sold")->SetAsInteger(-4);
    table->Post();
    EXPECT_EQ(glyph->SignColor(), clRed);
    table->Next();
    EXPECT_DOUBLE_EQ(gantt->DateValue(1), 0); // null
    // Naming a field that does not exist is accepted without an error, and its date then reads as
    // 0, the same as a null date.
    gantt->SetDateField1("Nowhere");
    EXPECT_DOUBLE_EQ(gantt->DateValue(1), 0); // missing

    // Copies the settings of one chart to another: data field, second date and scale. The table is
    // open while this happens.
    other->AssignGraph(gantt);
    EXPECT_EQ(other->DataFieldName(), "Sold");
    EXPECT_EQ(other->DateFieldName2(), "Finish");
    EXPECT_DOUBLE_EQ(other->ScaleMin(), gantt->ScaleMin());
}

TEST_F(DrawnFields, ViewsKnowThemByKindAndExtension)
{
    auto *gauge = Own<TGaugeField>("Gauge");
    auto *diagram = Own<TDiagramField>("Chart");
    auto *code = Own<TBarCodeField>("Code");
    auto *glyph = Own<TGlyphField>("Trend");
    auto *share = Own<TPercentField>("Share");
    bool manual = false;
    // The last argument is an output that the call fills; it is looked at only after the bar
    // code's turn. The glyph gets the ordinary text extension, which agrees with IsDrawnField
    // being false for it below.
    EXPECT_EQ(ChooseFieldExtClass(gauge, false, manual), TGaugeProxy::StaticClassInfo());
    EXPECT_EQ(ChooseFieldExtClass(diagram, false, manual), TDiagramProxy::StaticClassInfo());
    EXPECT_EQ(ChooseFieldExtClass(code, false, manual), TBarCodeProxy::StaticClassInfo());
    EXPECT_TRUE(manual);
    EXPECT_EQ(ChooseFieldExtClass(glyph, false, manual), TStrExt::StaticClassInfo());
    for (TField *field : {static_cast<TField *>(gauge), static_cast<TField *>(diagram),
                          static_cast<TField *>(code)}) {
        EXPECT_TRUE(IsDrawnField(field));
        EXPECT_TRUE(IsGraphicField(field));
        EXPECT_TRUE(IsNonTextField(field));
    }
    EXPECT_FALSE(IsDrawnField(glyph));
    EXPECT_FALSE(IsDrawnField(share));
}

} // namespace
