#pragma once
// The bar code painter: turns a text into the bar pattern of one of 23 linear symbologies and
// paints it, with optional human-readable text, on a painter or into a picture of its own.
//
// A pattern is a string of element codes painted left to right: "0".."3" spaces, "5".."8"
// full-height bars and "A".."D" short bars (two fifths of the bar height, standing on the
// baseline), each as wide as its width class W1..W4. W1 is Module, W2 is Module x Ratio
// (rounded), W3 is W2 x 3 div 2 and W4 is 2 x W2: with the ratio 2 the classes are 1, 2, 3 and
// 4 modules.

#include "platform/classes/component.h"
#include "platform/graphics/graphics.h"

#include <QImage>
#include <QRect>
#include <QString>
#include <functional>
#include <memory>

class QPainter;

enum TBarType {
    bc_2_5_interleaved,
    bc_2_5_industrial,
    bc_2_5_matrix,
    bc39,
    bc39Extended,
    bc128A,
    bc128B,
    bc128C,
    bc93,
    bc93Extended,
    bcMSI,
    bcPostNet,
    bcCodabar,
    bcEAN8,
    bcEAN13,
    bcUPC_A,
    bcUPC_E0,
    bcUPC_E1,
    bcUPC_Supp2,
    bcUPC_Supp5,
    bcEAN128A,
    bcEAN128B,
    bcEAN128C
};
LV_DECLARE_ENUM(TBarType);

enum TTextPos { tpTopLeft, tpTopRight, tpTopCenter, tpBottomLeft, tpBottomRight, tpBottomCenter };
LV_DECLARE_ENUM(TTextPos);

enum TCheckMethod { chkNone, chkModulo10 };
LV_DECLARE_ENUM(TCheckMethod);

/// The text painted where no pattern can be made.
inline const QString kBarcodeErrorText = QStringLiteral("<<ERROR>>");

class TBarcode : public TComponent {
    LV_CLASS(TBarcode)

public:
    explicit TBarcode(TComponent *owner = nullptr);
    ~TBarcode() override;

    /// The text as set until a pattern is made, then the text the pattern encodes (trimmed,
    /// padded, completed with its check digit).
    QString Text() const { return m_text; }
    /// Always stores, drops the pattern and signals the change. Every pattern is made from the
    /// text as set here, never from the prepared form a former pattern left in `Text`.
    void SetText(const QString &value);
    TBarType BarType() const { return m_barType; }
    void SetBarType(TBarType value);
    /// Pixels of the narrowest element; only 1 to 49 are taken.
    int Module() const { return m_module; }
    void SetModule(int value);
    /// Wide to narrow; clamped to the symbology's range when a pattern is made.
    double Ratio() const { return m_ratio; }
    void SetRatio(double value);
    TCheckMethod CheckMethod() const { return m_checkMethod; }
    void SetCheckMethod(TCheckMethod value);
    /// Bar height in pixels.
    int LineSize() const { return m_lineSize; }
    void SetLineSize(int value);
    int TopGap() const { return m_topGap; }
    void SetTopGap(int value);
    int LeftGap() const { return m_leftGap; }
    void SetLeftGap(int value);
    int RightGap() const { return m_rightGap; }
    void SetRightGap(int value);
    int BottomGap() const { return m_bottomGap; }
    void SetBottomGap(int value);
    bool ShowText() const { return m_showText; }
    void SetShowText(bool value);
    TTextPos TextPos() const { return m_textPos; }
    void SetTextPos(TTextPos value);
    TFont *Font() const { return m_font.get(); }
    /// Copies the font and signals the change.
    void SetFont(TFont *value);
    /// Background and spaces; a plain value (no change signal).
    TColor Color() const { return m_color; }
    void SetColor(TColor value) { m_color = value; }
    /// Bars; a plain value (no change signal).
    TColor LineColor() const { return m_lineColor; }
    void SetLineColor(TColor value) { m_lineColor = value; }

    /// Called after each change of a setting.
    std::function<void(TObject *sender)> OnChange;

    /// The element codes of the text (cached until the text, type or check method changes);
    /// empty when the text cannot be encoded. Digit-only types store the trimmed text, types
    /// with a check digit or padding store the completed text in `Text`.
    QString GetPattern();
    /// Width class 1..4 in pixels, as computed for the last pattern.
    int ElementWidth(int widthClass) const;
    /// The last pattern was empty or held an invalid element.
    bool PatternError() const { return m_patternError; }
    /// The painted width of the pattern; 45 when there is none (room for the error text).
    int GetTotalWidth();
    /// Paints at (LeftGap, TopGap) of the painter (nothing for an empty text).
    void Draw(QPainter &canvas);
    /// Paints into the painter's own picture, sized to the pattern and the gaps.
    const QImage &GetBitmap();
    /// Paints into a cell of another painter with module 1, gaps 3 (left) and 2 (top), bars as
    /// high as the cell less 5 and no text, on the painter's brush colour; the settings stay
    /// as they were.
    void DrawInRect(QPainter &canvas, const QRect &rect);

protected:
    virtual void DoChange();

private:
    /// Forgets the pattern and the prepared text made for it.
    void DropPattern()
    {
        m_pattern.clear();
        m_text = m_setText;
    }
    void ComputeWidths();
    QString BuildPattern();
    void PaintErrorText(QPainter &canvas);
    void PaintText(QPainter &canvas);
    void PaintEanText(QPainter &canvas);

    QString m_setText; // as last set
    QString m_text;    // as set, or as prepared by the last pattern
    TBarType m_barType = bcEAN13;
    int m_module = 2;
    double m_ratio = 2.0;
    TCheckMethod m_checkMethod = chkNone;
    int m_lineSize = 40;
    int m_topGap = 5;
    int m_leftGap = 15;
    int m_rightGap = 15;
    int m_bottomGap = 10;
    bool m_showText = true;
    TTextPos m_textPos = tpBottomCenter;
    std::unique_ptr<TFont> m_font;
    TColor m_color = clWhite;
    TColor m_lineColor = clBlack;

    QString m_pattern;
    int m_widths[4] = {2, 4, 6, 8};
    bool m_patternError = false;
    QImage m_bitmap;
    QRect m_errorRect;
    int m_centreGuard = 0;
    bool m_paintingError = false;
};

/// Registers TBarcode for streams.
void RegisterBarcodeClasses();
