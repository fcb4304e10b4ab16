#pragma once
// Calculated fields shown as pictures: a bar diagram of several numbers (TDiagramField), a bar
// code of listed fields (TBarCodeField), a signed bar of one number (TGlyphField), a part of a
// whole as a percentage, a bar with text or a pie (TPartField, TPercentField, TGaugeField) and
// a span between two dates (TGanttField). Each knows what it draws into a grid cell and, for
// the diagram, bar code and gauge, the picture it gives when assigned to a picture.
//
// The bars, gauges, pies and spans are drawn by the painters the program installs in the dialog
// services (DrawHorzBar, DrawGaugeWithText ...); while none is installed those parts stay empty.

#include "lumivane/model/data/barcode.h"
#include "lumivane/model/data/own_fields.h"
#include "platform/graphics/graphics.h"

#include <QImage>
#include <QList>
#include <QRect>
#include <memory>

class QPainter;

/// One linked number of a diagram: a bar in its colour, or a marker line across the diagram.
class TDiagramLink : public TFieldLink {
    LV_CLASS(TDiagramLink)

public:
    /// Takes a random colour (red, green and blue each 0 to 254).
    explicit TDiagramLink(TCollection *collection = nullptr);
    TColor Color() const { return m_color; }
    void SetColor(TColor value);
    bool Benchmark() const { return m_benchmark; }
    void SetBenchmark(bool value);
    void Assign(TPersistent *source) override;

private:
    TColor m_color;
    bool m_benchmark = false;
};

/// Bars of several numeric fields against a common scale.
class TDiagramField : public TMultiField {
    LV_CLASS(TDiagramField)

public:
    explicit TDiagramField(TComponent *owner = nullptr);
    TColor Color() const { return m_color; }
    void SetColor(TColor value);
    /// A positive value is taken; zero or less becomes 100.
    double Scale() const { return m_scale; }
    void SetScale(double value);
    /// Values below 30 become 30.
    int Width() const { return m_width; }
    void SetWidth(int value);
    int Height() const { return m_height; }
    void SetHeight(int value);
    TDiagramLink *DiagramLinks(int index) const;
    /// The bar links and the benchmark links, each in collection order.
    QList<TDiagramLink *> BarLinks() const;
    QList<TDiagramLink *> BenchmarkLinks() const;

    /// 0 for none or null; a numeric field's number; a variant or text field's value as a
    /// number (0 when it is none); 0 for any other kind.
    static double LinkNumericValue(const TField *field);
    /// The vertical form: a column per bar link, then the benchmark markers.
    void DrawColumns(QPainter &canvas, const QRect &rect) const;
    /// Width x Height in Color with the columns.
    const QImage &GetBitmap();

protected:
    void AssignTo(TPersistent *dest) override;

private:
    TColor m_color = clWhite;
    double m_scale = 10000;
    int m_width = 150;
    int m_height = 50;
    QImage m_bitmap;
};

/// A bar code of the edit texts of the listed fields.
class TBarCodeField : public TFieldListField {
    LV_CLASS(TBarCodeField)

public:
    explicit TBarCodeField(TComponent *owner = nullptr);
    ~TBarCodeField() override;

    TBarcode *Barcode() const { return m_barcode.get(); }
    TBarType BarType() const { return m_barcode->BarType(); }
    void SetBarType(TBarType value);
    double BarRatio() const { return m_barcode->Ratio(); }
    void SetBarRatio(double value);
    int BarModule() const { return m_barcode->Module(); }
    void SetBarModule(int value);
    int LineSize() const { return m_barcode->LineSize(); }
    void SetLineSize(int value);
    TCheckMethod CheckMethod() const { return m_barcode->CheckMethod(); }
    void SetCheckMethod(TCheckMethod value);
    TFont *Font() const { return m_barcode->Font(); }
    void SetFont(TFont *value);
    int LeftGap() const { return m_barcode->LeftGap(); }
    void SetLeftGap(int value);
    int RightGap() const { return m_barcode->RightGap(); }
    void SetRightGap(int value);
    int TopGap() const { return m_barcode->TopGap(); }
    void SetTopGap(int value);
    int BottomGap() const { return m_barcode->BottomGap(); }
    void SetBottomGap(int value);
    TColor Color() const { return m_barcode->Color(); }
    void SetColor(TColor value);
    TColor LineColor() const { return m_barcode->LineColor(); }
    void SetLineColor(TColor value);
    bool ShowText() const { return m_barcode->ShowText(); }
    void SetShowText(bool value);
    TTextPos TextPos() const { return m_barcode->TextPos(); }
    void SetTextPos(TTextPos value);

    /// The bar code of the current edit text, sized to its pattern and gaps.
    const QImage &GetBitmap();

protected:
    void AssignTo(TPersistent *dest) override;

private:
    std::unique_ptr<TBarcode> m_barcode;
};

/// A calculated field drawn from one number, with the colours of its bars.
class TGraphField : public TNumCalcField {
    LV_CLASS(TGraphField)

public:
    explicit TGraphField(TComponent *owner = nullptr);
    TColor BaseColor() const { return m_baseColor; }
    void SetBaseColor(TColor value);
    TColor RateColor() const { return m_rateColor; }
    void SetRateColor(TColor value);
    TColor NegColor() const { return m_negColor; }
    void SetNegColor(TColor value);
    /// Takes the data field and the three colours of another graph field.
    virtual void AssignGraph(TGraphField *source);

private:
    TColor m_baseColor = 15780518;
    TColor m_rateColor = 65280;
    TColor m_negColor = 255;
};

/// A bar of one signed number against Scale.
class TGlyphField : public TGraphField {
    LV_CLASS(TGlyphField)

public:
    explicit TGlyphField(TComponent *owner = nullptr);
    /// A positive value is taken; zero or less becomes 100.
    double Scale() const { return m_scale; }
    void SetScale(double value);
    /// BaseColor for a value of 0 or more, else NegColor.
    TColor SignColor() const;
    void Draw(QPainter &canvas, const QRect &rect) const;

private:
    double m_scale = 10000;
};

/// The rate field (the part) as a percentage of the data field (the whole).
class TPartField : public TGraphField {
    LV_CLASS(TPartField)

public:
    explicit TPartField(TComponent *owner = nullptr);
    QString DisplayFormat() const { return m_displayFormat; }
    void SetDisplayFormat(const QString &value);
    /// The rate field by display label (stored by name in "RFN").
    QString RateField() const;
    void SetRateField(const QString &value);
    QString RateFieldName() const { return m_rateFieldName; }
    TField *BindRateField() const;
    /// The whole: 100 without a data field, else the data field's number.
    double GetValue() const override;
    /// The part: the rate field's number.
    double PartValue() const;
    void DefineProperties(TFiler *filer) override;

protected:
    /// The part in percent of the whole by DisplayFormat; "N/A" for a whole of 0.
    QString GetText(bool display) const override;

private:
    bool IsDisplayFormatStored() const;
    QString m_displayFormat = QStringLiteral("0.00%");
    QString m_rateFieldName;
};

/// A part field that shows its text.
class TPercentField : public TPartField {
    LV_CLASS(TPercentField)

public:
    explicit TPercentField(TComponent *owner = nullptr) : TPartField(owner) {}
};

/// A part field drawn as a bar with its text, and as a pie in its picture.
class TGaugeField : public TPartField {
    LV_CLASS(TGaugeField)

public:
    explicit TGaugeField(TComponent *owner = nullptr);
    /// 135 x 110, white; with rows: the pie, a legend square and the text.
    const QImage &GetBitmap();

protected:
    void AssignTo(TPersistent *dest) override;

private:
    QImage m_bitmap;
};

/// A span between two dates on a scale, filled to the rate (a percentage).
class TGanttField : public TGraphField {
    LV_CLASS(TGanttField)

public:
    explicit TGanttField(TComponent *owner = nullptr);
    double ScaleMin() const { return m_scaleMin; }
    void SetScaleMin(double value);
    double ScaleMax() const { return m_scaleMax; }
    void SetScaleMax(double value);
    /// The date fields by display label (stored by name in "DFN1" and "DFN2").
    QString DateField1() const;
    void SetDateField1(const QString &value);
    QString DateField2() const;
    void SetDateField2(const QString &value);
    QString DateFieldName1() const { return m_dateFieldName1; }
    QString DateFieldName2() const { return m_dateFieldName2; }
    /// The date of the first or second date field (1 or 2); 0 for a missing or null one.
    double DateValue(int which) const;
    void AssignGraph(TGraphField *source) override;
    void DefineProperties(TFiler *filer) override;

private:
    void SetDateFieldName(QString &name, const QString &label);
    double m_scaleMin;
    double m_scaleMax;
    QString m_dateFieldName1;
    QString m_dateFieldName2;
};

// ---- cell drawing ---------------------------------------------------------------------------------

void DrawDiagramField(TDiagramField *field, QPainter &canvas, const QRect &rect);
void DrawBarCodeField(TBarCodeField *field, QPainter &canvas, const QRect &rect);
void DrawPartField(TPartField *field, QPainter &canvas, const QRect &rect);
void DrawGanttField(TGanttField *field, QPainter &canvas, const QRect &rect);
/// Draws a glyph, bar code, diagram, gauge or Gantt field into the cell and answers true; any
/// other field is left to the caller (false).
bool DrawFieldInCell(TField *field, QPainter &canvas, const QRect &rect);

/// Registers the drawn field classes for streams.
void RegisterDrawnFieldClasses();
