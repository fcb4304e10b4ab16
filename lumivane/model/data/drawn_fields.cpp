/*
 * Draws the values of a record's fields as pictures: bars, columns, barcodes, gauges and time
 * spans. A cell is painted through DrawFieldInCell, which picks the routine by the field's class.
 * Bars, gauges and spans are then passed on to the drawing functions held by DialogServices, and
 * nothing appears where such a function is not set. Diagram, barcode and gauge fields can also
 * render themselves into an image with GetBitmap, and AssignTo hands that image to a picture or
 * graphic. Setters announce a change through NotifyChange. References to other fields are kept as
 * field names, shown to the user as labels, and resolved again on each read.
 */
#include "lumivane/model/data/drawn_fields.h"

#include "lumivane/foundation/dialog_services.h"
#include "platform/classes/filer.h"
#include "platform/db/dataset.h"
#include "platform/graphics/bitmaps.h"
#include "platform/rtl/datetime.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/format.h"
#include "platform/rtl/streams.h"

#include <QPainter>
#include <QRandomGenerator>

using namespace own_fields;

namespace {

QColor Q(TColor color)
{
    return ColorToQColor(color);
}

/// Hands the picture to a picture or graphic as its stream (a bitmap file) and answers true;
/// false for any other destination.
bool AssignPicture(const QImage &image, TPersistent *dest)
{
    // Two casts are needed because a picture is only a holder of a graphic and not one itself. A
    // null destination fails both, so the caller falls back to its inherited AssignTo.
    auto *picture = dynamic_cast<TPicture *>(dest);
    auto *graphic = dynamic_cast<TGraphic *>(dest);
    if (!picture && !graphic) return false;
    TBitmap bitmap;
    bitmap.SetImage(image);
    TMemoryStream stream;
    bitmap.SaveToStream(&stream);
    // Saving leaves the stream at its end, so without this step the load below would find nothing
    // to read.
    stream.Seek(0, soBeginning);
    if (picture)
        picture->Bitmap()->LoadFromStream(&stream);
    else
        graphic->LoadFromStream(&stream);
    return true;
}

void HorzBar(QPainter &canvas, const QRect &rect, TColor color, double value, double maximum,
             int divisor, bool marker)
{
    // An unset function means the bar is silently left out; the caller gets no sign of it.
    if (const auto &draw = DialogServices().DrawHorzBar)
        draw(canvas, rect, Q(color), value, maximum, divisor, marker);
}

void VertBar(QPainter &canvas, const QRect &rect, TColor color, double value, double maximum,
             int divisor, bool marker)
{
    if (const auto &draw = DialogServices().DrawVertBar)
        draw(canvas, rect, Q(color), value, maximum, divisor, marker);
}

// Declared ahead because DrawFieldInCell calls it before its body appears.
bool DrawFieldKind(TField *field, QPainter &canvas, const QRect &rect);

} // namespace

// ---- TDiagramLink --------------------------------------------------------------------------------

LV_PUBLISHED(TDiagramLink, TFieldLink)
{
    ColorTypeInfo();
    // A new link starts with a random colour, so there is no fixed default to compare with when
    // the link is stored.
    c.Prop("Color", &Self::Color, &Self::SetColor).As("TColor").NoDefault();
    c.Prop("Benchmark", &Self::Benchmark, &Self::SetBenchmark).Default(false);
}

TDiagramLink::TDiagramLink(TCollection *collection) : TFieldLink(collection)
{
    QRandomGenerator *random = QRandomGenerator::global();
    // bounded(255) yields 0 to 254, so no channel reaches 255. Red goes into the lowest byte, then
    // green, then blue: red 16, green 32 and blue 48 give 16 + 8192 + 3145728 = 3153936.
    const int red = int(random->bounded(255)), green = int(random->bounded(255)),
              blue = int(random->bounded(255));
    m_color = TColor(red | (green << 8) | (blue << 16));
}

void TDiagramLink::SetColor(TColor value)
{
    if (value == m_color) return;
    m_color = value;
    // A link outside a collection has nobody to tell. The false says that only this item changed,
    // not the whole list.
    if (Collection()) Changed(false);
}

void TDiagramLink::SetBenchmark(bool value)
{
    if (value == m_benchmark) return;
    m_benchmark = value;
    if (Collection()) Changed(false);
}

void TDiagramLink::Assign(TPersistent *source)
{
    // The members are copied directly and not through the setters, so these two lines send no
    // change notice of their own. The inherited Assign runs for every source, whatever its class.
    if (auto *link = dynamic_cast<TDiagramLink *>(source)) {
        m_color = link->m_color;
        m_benchmark = link->m_benchmark;
    }
    TFieldLink::Assign(source);
}

// ---- TDiagramField -------------------------------------------------------------------------------

LV_PUBLISHED(TDiagramField, TMultiField)
{
    ColorTypeInfo();
    c.Prop("Color", &Self::Color, &Self::SetColor).As("TColor").NoDefault();
    c.Prop("Scale", &Self::Scale, &Self::SetScale);
    c.Prop("Width", &Self::Width, &Self::SetWidth).NoDefault();
    c.Prop("Height", &Self::Height, &Self::SetHeight).NoDefault();
}

// Handing over the link class here is what makes the unchecked cast in DiagramLinks valid; a
// different class would break BarLinks, BenchmarkLinks and all drawing.
TDiagramField::TDiagramField(TComponent *owner)
    : TMultiField(owner, TDiagramLink::StaticClassInfo())
{}

void TDiagramField::SetColor(TColor value)
{
    // Setting the same value again sends no notice, which spares the views a needless update.
    if (value == m_color) return;
    m_color = value;
    NotifyChange(this, true);
}

void TDiagramField::SetScale(double value)
{
    // Zero, negative numbers and NaN all fail the comparison and become 100, so the scale is a
    // positive number whenever it is set here. Setting -5 while the scale is 100 therefore changes
    // nothing and sends no notice.
    const double scale = value > 0 ? value : 100;
    if (scale == m_scale) return;
    m_scale = scale;
    NotifyChange(this, true);
}

void TDiagramField::SetWidth(int value)
{
    // Smaller widths are raised to 30 and not refused, so setting 10 stores 30. At that width ten
    // columns of 3 pixels still fit, while eleven would get 2 each and DrawColumns would draw
    // none.
    const int width = std::max(value, 30);
    if (width == m_width) return;
    m_width = width;
    NotifyChange(this, true);
}

void TDiagramField::SetHeight(int value)
{
    const int height = std::max(value, 30);
    if (height == m_height) return;
    m_height = height;
    NotifyChange(this, true);
}

TDiagramLink *TDiagramField::DiagramLinks(int index) const
{
    return static_cast<TDiagramLink *>(Links(index));
}

QList<TDiagramLink *> TDiagramField::BarLinks() const
{
    // The list is built anew on each call and keeps the link order, which becomes left to right in
    // DrawColumns and top to bottom in DrawDiagramField.
    QList<TDiagramLink *> links;
    for (int i = 0; i < LinkCount(); ++i)
        if (!DiagramLinks(i)->Benchmark()) links << DiagramLinks(i);
    return links;
}

QList<TDiagramLink *> TDiagramField::BenchmarkLinks() const
{
    QList<TDiagramLink *> links;
    for (int i = 0; i < LinkCount(); ++i)
        if (DiagramLinks(i)->Benchmark()) links << DiagramLinks(i);
    return links;
}

double TDiagramField::LinkNumericValue(const TField *field)
{
    // A missing field or a null value counts as 0, so its bar is drawn with the value 0 and still
    // takes its place.
    if (!field || field->IsNull()) return 0;
    bool ok = false;
    if (dynamic_cast<const TNumericField *>(field)) return field->AsFloat();
    if (dynamic_cast<const TVariantField *>(field)) {
        const double number = field->Value().toDouble(&ok);
        return ok ? number : 0;
    }
    if (dynamic_cast<const TStringField *>(field)) {
        // The conversion expects a decimal point whatever the user's locale: " 12.5 " gives 12.5,
        // while "12,5" does not convert and gives 0.
        const double number = field->AsString().trimmed().toDouble(&ok);
        return ok ? number : 0;
    }
    // Fields of any other class have no numeric reading here and count as 0.
    return 0;
}

void TDiagramField::DrawColumns(QPainter &canvas, const QRect &rect) const
{
    const QList<TDiagramLink *> bars = BarLinks();
    if (bars.isEmpty()) return;
    // The width is shared among all bar links, including those without a field. With 100 pixels
    // and three links each column gets 33, and the last pixel stays unused. Below 3 pixels a
    // column, nothing is drawn, benchmarks included.
    const int width = rect.width() / int(bars.size());
    if (width < 3) return;
    int left = rect.left();
    for (TDiagramLink *link : bars) {
        TField *field = link->GetField();
        if (!field) continue;
        try {
            VertBar(canvas, QRect(left, rect.top(), width, rect.height()), link->Color(),
                    LinkNumericValue(field), m_scale, 10, false);
        } catch (const std::exception &) {
            // A value that cannot be read leaves its column empty.
        }
        // This is reached after a failed draw too, so such a column keeps its empty place. A link
        // without a field skips it, so the next column moves up and the spare room ends at the
        // right.
        left += width;
    }
    // Benchmarks come after the columns so that they lie on top. Each one spans the whole
    // rectangle with the marker flag set, and does not take a column of its own.
    for (TDiagramLink *link : BenchmarkLinks()) {
        TField *field = link->GetField();
        if (!field) continue;
        try {
            VertBar(canvas, rect, link->Color(), LinkNumericValue(field), m_scale, 10, true);
        } catch (const std::exception &) {}
    }
}

const QImage &TDiagramField::GetBitmap()
{
    // The image is made again on each call from the current values and sizes. The returned
    // reference points to this member, so the next call replaces what the caller sees; copy it to
    // keep it.
    m_bitmap = QImage(m_width, m_height, QImage::Format_RGB32);
    // A new QImage has undefined pixels, so it must be filled before anything is painted on it.
    m_bitmap.fill(Q(m_color));
    QPainter painter(&m_bitmap);
    DrawColumns(painter, m_bitmap.rect());
    return m_bitmap;
}

void TDiagramField::AssignTo(TPersistent *dest)
{
    // The image is rendered before the destination's class is known, so the inherited call for
    // other destinations comes after a full drawing.
    if (!AssignPicture(GetBitmap(), dest)) TMultiField::AssignTo(dest);
}

void DrawDiagramField(TDiagramField *field, QPainter &canvas, const QRect &rect)
{
    // A field without a computed value leaves the cell untouched. Unlike GetBitmap, this routine
    // does not fill the background with the field's colour.
    if (!field || !field->ComputeValue().isValid()) return;
    const QList<TDiagramLink *> bars = field->BarLinks();
    if (bars.isEmpty()) return;
    // Bands follow the same rule as the columns: in a rectangle 17 pixels high, five bars get 3
    // pixels each, while six would get 2 and nothing is drawn.
    const int band = rect.height() / int(bars.size());
    if (band < 3) return;
    int top = rect.top();
    for (TDiagramLink *link : bars) {
        TField *linked = link->GetField();
        if (!linked) continue; // no band for a link without a field
        try {
            HorzBar(canvas, QRect(rect.left(), top, rect.width(), band), link->Color(),
                    TDiagramField::LinkNumericValue(linked), field->Scale(), 10, false);
        } catch (const std::exception &) {
            // A value that cannot be read leaves its band empty.
        }
        // A band whose drawing failed still moves the position on, so the bands below it stay
        // where they belong.
        top += band;
    }
    for (TDiagramLink *link : field->BenchmarkLinks()) {
        TField *linked = link->GetField();
        if (!linked) continue;
        try {
            HorzBar(canvas, rect, link->Color(), TDiagramField::LinkNumericValue(linked),
                    field->Scale(), 10, true);
        } catch (const std::exception &) {}
    }
}

// ---- TBarCodeField -------------------------------------------------------------------------------

LV_PUBLISHED(TBarCodeField, TFieldListField)
{
    ColorTypeInfo();
    c.Redeclare("ReadOnly").Default(true);
    c.Redeclare("FieldKind").Default(fkCalculated);
    c.Prop("BarType", &Self::BarType, &Self::SetBarType).NoDefault();
    c.Prop("BarRatio", &Self::BarRatio, &Self::SetBarRatio);
    c.Prop("BarModule", &Self::BarModule, &Self::SetBarModule).Default(2);
    c.Prop("LineSize", &Self::LineSize, &Self::SetLineSize).NoDefault();
    c.Prop("CheckMethod", &Self::CheckMethod, &Self::SetCheckMethod).NoDefault();
    c.Prop("Font", &Self::Font, &Self::SetFont);
    c.Prop("LeftGap", &Self::LeftGap, &Self::SetLeftGap).Default(15);
    c.Prop("RightGap", &Self::RightGap, &Self::SetRightGap).Default(15);
    c.Prop("TopGap", &Self::TopGap, &Self::SetTopGap).Default(5);
    c.Prop("BottomGap", &Self::BottomGap, &Self::SetBottomGap).Default(10);
    c.Prop("Color", &Self::Color, &Self::SetColor).As("TColor").Default(TColor(16777215));
    c.Prop("LineColor", &Self::LineColor, &Self::SetLineColor).As("TColor").Default(TColor(0));
    c.Prop("ShowText", &Self::ShowText, &Self::SetShowText).Default(true);
    c.Prop("TextPos", &Self::TextPos, &Self::SetTextPos).Default(tpBottomCenter);
}

TBarCodeField::TBarCodeField(TComponent *owner)
    : TFieldListField(owner), m_barcode(std::make_unique<TBarcode>())
{
    // These two values match the defaults declared above for ReadOnly and FieldKind. Change both
    // places together, or a field left at its initial state will be stored and read back wrongly.
    SetReadOnly(true);
    SetFieldKind(fkCalculated);
}

TBarCodeField::~TBarCodeField() = default;

// Each setting is handed to the painter only when it differs; the views then hear of it.
#define LV_BARCODE_SETTER(Name, Type, PainterGet, PainterSet)                                      \
    void TBarCodeField::Set##Name(Type value)                                                      \
    {                                                                                              \
        if (m_barcode->PainterGet() == value) return;                                              \
        m_barcode->PainterSet(value);                                                              \
        NotifyChange(this, true);                                                                  \
    }
// The first name forms the field's setter and the last two are the barcode object's own names, so
// SetBarRatio compares with Ratio and calls SetRatio. These setters keep no copy in the field; the
// barcode object holds the settings.
LV_BARCODE_SETTER(BarType, TBarType, BarType, SetBarType)
LV_BARCODE_SETTER(BarRatio, double, Ratio, SetRatio)
LV_BARCODE_SETTER(BarModule, int, Module, SetModule)
LV_BARCODE_SETTER(LineSize, int, LineSize, SetLineSize)
LV_BARCODE_SETTER(CheckMethod, TCheckMethod, CheckMethod, SetCheckMethod)
LV_BARCODE_SETTER(LeftGap, int, LeftGap, SetLeftGap)
LV_BARCODE_SETTER(RightGap, int, RightGap, SetRightGap)
LV_BARCODE_SETTER(TopGap, int, TopGap, SetTopGap)
LV_BARCODE_SETTER(BottomGap, int, BottomGap, SetBottomGap)
LV_BARCODE_SETTER(Color, TColor, Color, SetColor)
LV_BARCODE_SETTER(LineColor, TColor, LineColor, SetLineColor)
LV_BARCODE_SETTER(ShowText, bool, ShowText, SetShowText)
LV_BARCODE_SETTER(TextPos, TTextPos, TextPos, SetTextPos)
#undef LV_BARCODE_SETTER

void TBarCodeField::SetFont(TFont *value)
{
    // The font is passed on without a comparison, so a notice goes out on each call, even for the
    // same font.
    m_barcode->SetFont(value);
    NotifyChange(this, true);
}

const QImage &TBarCodeField::GetBitmap()
{
    // The barcode object keeps the text it was last given, and the field's text changes with the
    // record, so it must be set again before each rendering.
    m_barcode->SetText(Text());
    return m_barcode->GetBitmap();
}

void TBarCodeField::AssignTo(TPersistent *dest)
{
    if (!AssignPicture(GetBitmap(), dest)) TFieldListField::AssignTo(dest);
}

void DrawBarCodeField(TBarCodeField *field, QPainter &canvas, const QRect &rect)
{
    if (!field) return;
    // Cells and GetBitmap share one barcode object, so the text is set here as well; otherwise a
    // cell could show the code of another record.
    field->Barcode()->SetText(field->Text());
    field->Barcode()->DrawInRect(canvas, rect);
}

// ---- TGraphField, TGlyphField ---------------------------------------------------------------------

LV_PUBLISHED(TGraphField, TNumCalcField) {}

TGraphField::TGraphField(TComponent *owner) : TNumCalcField(owner)
{
    // This base class publishes none of its colours; its descendants publish the ones they use,
    // and all of them start right-aligned from here.
    SetDefaultAlignment(taRightJustify);
}

void TGraphField::SetBaseColor(TColor value)
{
    if (value == m_baseColor) return;
    m_baseColor = value;
    NotifyChange(this, true);
}

void TGraphField::SetRateColor(TColor value)
{
    if (value == m_rateColor) return;
    m_rateColor = value;
    NotifyChange(this, true);
}

void TGraphField::SetNegColor(TColor value)
{
    if (value == m_negColor) return;
    m_negColor = value;
    NotifyChange(this, true);
}

void TGraphField::AssignGraph(TGraphField *source)
{
    if (!source) return;
    // The setters are used so that each value that differs sends its own notice. Only the settings
    // common to all graph fields are copied; TGanttField adds its own in an override.
    SetDataField(source->DataField());
    SetNegColor(source->NegColor());
    SetBaseColor(source->BaseColor());
    SetRateColor(source->RateColor());
}

LV_PUBLISHED(TGlyphField, TGraphField)
{
    ColorTypeInfo();
    c.Prop("DataField", &Self::DataField, &Self::SetDataField).As("TNFieldName").Stored(false);
    c.Prop("NegColor", &Self::NegColor, &Self::SetNegColor).As("TColor").Default(TColor(255));
    c.Prop("BaseColor", &Self::BaseColor, &Self::SetBaseColor)
        .As("TColor")
        .Default(TColor(15780518));
    c.Prop("Scale", &Self::Scale, &Self::SetScale);
}

TGlyphField::TGlyphField(TComponent *owner) : TGraphField(owner) {}

void TGlyphField::SetScale(double value)
{
    // The same rule as for a diagram: anything not above zero becomes 100.
    const double scale = value > 0 ? value : 100;
    if (scale == m_scale) return;
    m_scale = scale;
    NotifyChange(this, true);
}

TColor TGlyphField::SignColor() const
{
    // Zero counts as positive and takes the base colour. Draw makes the same choice, so change
    // both together.
    return GetValue() >= 0 ? BaseColor() : NegColor();
}

void TGlyphField::Draw(QPainter &canvas, const QRect &rect) const
{
    // The value is read once, so colour and length come from the same number. It is passed on with
    // its sign: -20 is handed over as -20 in the negative colour.
    const double value = GetValue();
    HorzBar(canvas, rect, value >= 0 ? BaseColor() : NegColor(), value, m_scale, 4, false);
}

// ---- TPartField, TPercentField, TGaugeField ------------------------------------------------------

LV_PUBLISHED(TPartField, TGraphField)
{
    c.Prop("DisplayFormat", &Self::DisplayFormat, &Self::SetDisplayFormat)
        .Stored(&Self::IsDisplayFormatStored);
    c.Prop("RateField", &Self::RateField, &Self::SetRateField).As("TNFieldName").Stored(false);
}

TPartField::TPartField(TComponent *owner) : TGraphField(owner) {}

bool TPartField::IsDisplayFormatStored() const
{
    // An empty format differs from the default and is therefore stored. GetText then uses "0.00"
    // for it, which has no percent sign.
    return m_displayFormat != QLatin1String("0.00%");
}

void TPartField::SetDisplayFormat(const QString &value)
{
    if (value == m_displayFormat) return;
    m_displayFormat = value;
    NotifyChange(this, true);
}

QString TPartField::RateField() const
{
    // Only the name is kept; the label is looked up on each read, so a changed label shows up at
    // once.
    return LabelForName(DataSet(), m_rateFieldName);
}

void TPartField::SetRateField(const QString &value)
{
    // Without a data set no label can be resolved, so the text is kept as it was given and later
    // taken as a field name.
    const QString name = DataSet() ? NameForLabel(DataSet(), value) : value;
    if (name == m_rateFieldName) return;
    m_rateFieldName = name;
    NotifyChange(this, true);
}

TField *TPartField::BindRateField() const
{
    // The field is looked up on each call instead of being kept as a pointer, so a field that was
    // removed or made again cannot leave a stale one behind.
    return DataSet() && !m_rateFieldName.isEmpty() ? DataSet()->FindField(m_rateFieldName)
                                                   : nullptr;
}

double TPartField::GetValue() const
{
    // With no data field chosen the whole is taken as 100, so the part already is the percentage:
    // a part of 37.5 gives 37.5 / 100 * 100 = 37.5.
    return DataFieldName().isEmpty() ? 100 : TGraphField::GetValue();
}

double TPartField::PartValue() const
{
    return NumericValueOf(BindRateField());
}

QString TPartField::GetText(bool) const
{
    const double whole = GetValue();
    // A whole of zero is answered before the division below.
    if (whole == 0) return QStringLiteral("N/A");
    const QString format = m_displayFormat.isEmpty() ? QStringLiteral("0.00") : m_displayFormat;
    // The share is multiplied by 100 before formatting: a part of 30 in a whole of 120 gives 25.
    return FormatFloat(format, PartValue() / whole * 100);
}

void TPartField::DefineProperties(TFiler *filer)
{
    TGraphField::DefineProperties(filer);
    auto *ancestor = dynamic_cast<TPartField *>(filer->Ancestor());
    // RateField is published as not stored, so the name itself goes to the stream under this key.
    // The key must stay the same for existing streams to be read. The ancestor's name is passed
    // only when the filer's ancestor is also a part field.
    DefineName(filer, QStringLiteral("RFN"), m_rateFieldName,
               ancestor ? &ancestor->m_rateFieldName : nullptr);
}

LV_PUBLISHED(TPercentField, TPartField)
{
    c.Prop("DataField", &Self::DataField, &Self::SetDataField).As("TNFieldName").Stored(false);
}

LV_PUBLISHED(TGaugeField, TPartField)
{
    ColorTypeInfo();
    c.Redeclare("ReadOnly").Default(true);
    c.Redeclare("FieldKind").Default(fkCalculated);
    // The data field, which is the whole of the gauge, is published here under another name than
    // in TPercentField, so streams of the two classes do not use the same property name.
    c.Prop("DatumField", &Self::DataField, &Self::SetDataField).As("TNFieldName").Stored(false);
    c.Prop("RateColor", &Self::RateColor, &Self::SetRateColor).As("TColor").Default(TColor(65280));
    c.Prop("BaseColor", &Self::BaseColor, &Self::SetBaseColor)
        .As("TColor")
        .Default(TColor(15780518));
}

TGaugeField::TGaugeField(TComponent *owner) : TPartField(owner) {}

const QImage &TGaugeField::GetBitmap()
{
    m_bitmap = QImage(135, 110, QImage::Format_RGB32);
    m_bitmap.fill(Qt::white);
    // Without rows the image stays plain white, with neither gauge nor legend.
    if (HasRows()) {
        QPainter painter(&m_bitmap);
        if (const auto &pie = DialogServices().DrawPieGauge)
            pie(painter, Q(RateColor()), Q(BaseColor()), PartValue(), GetValue());
        // The legend: a square in the rate colour and the text beside it.
        painter.setPen(Qt::black);
        painter.setBrush(Q(RateColor()));
        painter.drawRect(QRect(10, 95, 9, 9)); // pixels 10..19 and 95..104
        painter.setBrush(Qt::NoBrush);
        painter.setBackground(Qt::white);
        painter.setBackgroundMode(Qt::OpaqueMode);
        // drawText places the baseline, so the ascent is added to put the top of the text at 93:
        // with an ascent of 11 the baseline lies at 104. The opaque background set above paints
        // white behind the letters.
        painter.drawText(QPoint(25, 93 + painter.fontMetrics().ascent()), DisplayText());
    }
    return m_bitmap;
}

void TGaugeField::AssignTo(TPersistent *dest)
{
    if (!AssignPicture(GetBitmap(), dest)) TPartField::AssignTo(dest);
}

void DrawPartField(TPartField *field, QPainter &canvas, const QRect &rect)
{
    // At 50 pixels wide or less nothing is drawn; a width of 51 is the first that shows the gauge.
    if (!field || rect.width() <= 50) return;
    if (const auto &draw = DialogServices().DrawGaugeWithText)
        draw(canvas, rect, Q(field->RateColor()), field->PartValue(), field->GetValue(),
             Q(field->BaseColor()), field->DisplayText(), 5);
}

// ---- TGanttField ------------------------------------------------------------------------------------

LV_PUBLISHED(TGanttField, TGraphField)
{
    ColorTypeInfo();
    c.Prop("RateColor", &Self::RateColor, &Self::SetRateColor).As("TColor").Default(TColor(65280));
    c.Prop("BaseColor", &Self::BaseColor, &Self::SetBaseColor)
        .As("TColor")
        .Default(TColor(15780518));
    c.Prop("ScaleMin", &Self::ScaleMin, &Self::SetScaleMin).As("TDateTime");
    c.Prop("ScaleMax", &Self::ScaleMax, &Self::SetScaleMax).As("TDateTime");
    // RateField here is the data field itself, whereas in TPartField the same property name stands
    // for a second field with its own stored name.
    c.Prop("RateField", &Self::DataField, &Self::SetDataField).As("TNFieldName");
    c.Prop("DateField1", &Self::DateField1, &Self::SetDateField1).As("TTSFieldName").Stored(false);
    c.Prop("DateField2", &Self::DateField2, &Self::SetDateField2).As("TTSFieldName").Stored(false);
}

TGanttField::TGanttField(TComponent *owner)
    : TGraphField(owner), m_scaleMin(Now()), m_scaleMax(m_scaleMin + 30)
{}

void TGanttField::SetScaleMin(double value)
{
    if (value == m_scaleMin) return;
    m_scaleMin = value;
    NotifyChange(this, true);
}

void TGanttField::SetScaleMax(double value)
{
    if (value == m_scaleMax) return;
    m_scaleMax = value;
    NotifyChange(this, true);
}

QString TGanttField::DateField1() const
{
    return LabelForName(DataSet(), m_dateFieldName1);
}

QString TGanttField::DateField2() const
{
    return LabelForName(DataSet(), m_dateFieldName2);
}

void TGanttField::SetDateFieldName(QString &name, const QString &label)
{
    // The name parameter refers to one of the two date members, so the assignment below changes
    // the field itself. A label is turned into a name when there is a data set, and kept as given
    // otherwise.
    const QString stored = DataSet() ? NameForLabel(DataSet(), label) : label;
    if (stored == name) return;
    name = stored;
    NotifyChange(this, true);
}

void TGanttField::SetDateField1(const QString &value)
{
    SetDateFieldName(m_dateFieldName1, value);
}

void TGanttField::SetDateField2(const QString &value)
{
    SetDateFieldName(m_dateFieldName2, value);
}

double TGanttField::DateValue(int which) const
{
    // 1 selects the first date and any other number the second.
    const QString &name = which == 1 ? m_dateFieldName1 : m_dateFieldName2;
    const TField *field = DataSet() && !name.isEmpty() ? DataSet()->FindField(name) : nullptr;
    // 0 stands for no date: no data set, no name, no such field or a null value all end here.
    if (!field || field->IsNull()) return 0;
    // A calculated field is read through its text, so it need not be of a date class; text that is
    // no date, such as "n/a", gives 0.
    if (field->Calculated()) {
        TDateTime value = 0;
        return TryStrToDateTime(field->Text(), value) ? value : 0;
    }
    return field->AsDateTime();
}

void TGanttField::AssignGraph(TGraphField *source)
{
    // The common settings are copied for any graph source, and the scale and dates only when the
    // source is a Gantt field too. The dates travel as labels, read in the source's data set and
    // turned into names in this one's.
    TGraphField::AssignGraph(source);
    if (auto *gantt = dynamic_cast<TGanttField *>(source)) {
        SetScaleMin(gantt->ScaleMin());
        SetScaleMax(gantt->ScaleMax());
        SetDateField1(gantt->DateField1());
        SetDateField2(gantt->DateField2());
    }
}

void TGanttField::DefineProperties(TFiler *filer)
{
    TGraphField::DefineProperties(filer);
    auto *ancestor = dynamic_cast<TGanttField *>(filer->Ancestor());
    // Both date properties are published as not stored, so their names reach the stream only
    // through these two keys.
    DefineName(filer, QStringLiteral("DFN1"), m_dateFieldName1,
               ancestor ? &ancestor->m_dateFieldName1 : nullptr);
    DefineName(filer, QStringLiteral("DFN2"), m_dateFieldName2,
               ancestor ? &ancestor->m_dateFieldName2 : nullptr);
}

void DrawGanttField(TGanttField *field, QPainter &canvas, const QRect &rect)
{
    // The same width limit as for the gauge applies: 50 pixels or less draws nothing.
    if (!field || rect.width() <= 50) return;
    if (const auto &draw = DialogServices().DrawSpanBar)
        draw(canvas, rect, Q(field->RateColor()), field->DateValue(1), field->DateValue(2),
             field->GetValue(), field->ScaleMin(), field->ScaleMax(), Q(field->BaseColor()));
}

// ---- cells ----------------------------------------------------------------------------------------

bool DrawFieldInCell(TField *field, QPainter &canvas, const QRect &rect)
{
    try {
        // False means that none of the classes here draws this field and nothing was painted, so
        // the caller has to show it another way. A null field also gives false.
        return DrawFieldKind(field, canvas, rect);
    } catch (const std::exception &) {
        // A value that cannot be read leaves the cell empty rather than failing every repaint.
        return true;
    }
}

namespace {
bool DrawFieldKind(TField *field, QPainter &canvas, const QRect &rect)
{
    // Only TGaugeField is tested and not its base TPartField, so percent fields answer false. A
    // chosen routine counts as having drawn even when it painted nothing: a gauge in a cell 50
    // pixels wide gives true and an empty cell.
    if (auto *glyph = dynamic_cast<TGlyphField *>(field))
        glyph->Draw(canvas, rect);
    else if (auto *barcode = dynamic_cast<TBarCodeField *>(field))
        DrawBarCodeField(barcode, canvas, rect);
    else if (auto *diagram = dynamic_cast<TDiagramField *>(field))
        DrawDiagramField(diagram, canvas, rect);
    else if (auto *gauge = dynamic_cast<TGaugeField *>(field))
        DrawPartField(gauge, canvas, rect);
    else if (auto *gantt = dynamic_cast<TGanttField *>(field))
        DrawGanttField(gantt, canvas, rect);
    else
        return false;
    return true;
}
} // namespace

void RegisterDrawnFieldClasses()
{
    // Streams name their classes, so this has to run before a stream holding any of these fields
    // is read.
    RegisterBarcodeClasses();
    RegisterClasses({TDiagramLink::StaticClassInfo(), TDiagramField::StaticClassInfo(),
                     TBarCodeField::StaticClassInfo(), TGraphField::StaticClassInfo(),
                     TGlyphField::StaticClassInfo(), TPartField::StaticClassInfo(),
                     TPercentField::StaticClassInfo(), TGaugeField::StaticClassInfo(),
                     TGanttField::StaticClassInfo()});
}
