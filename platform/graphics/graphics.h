#pragma once
// Colours and fonts as components publish and stream them: TColor (0x00BBGGRR, or a system
// colour 0xFF000000 | index) with its identifiers, and TFont, the platform font, converted to
// and from QFont. QFont has no colour and no character set: TFont keeps both itself.

#include "platform/classes/persistent.h"

#include <QColor>
#include <QFont>
#include <QString>

/// Colours are 0x00BBGGRR; system colours 0xFF000000 | colour index. Published as "TColor".
using TColor = qint32;
inline constexpr TColor clBlack = 0x000000;
inline constexpr TColor clMaroon = 0x000080;
inline constexpr TColor clGreen = 0x008000;
inline constexpr TColor clNavy = 0x800000;
inline constexpr TColor clGray = 0x808080;
inline constexpr TColor clSilver = 0xC0C0C0;
inline constexpr TColor clRed = 0x0000FF;
inline constexpr TColor clLime = 0x00FF00;
inline constexpr TColor clBlue = 0xFF0000;
inline constexpr TColor clWhite = 0xFFFFFF;
inline constexpr TColor clNone = 0x1FFFFFFF;
inline constexpr TColor clDefault = 0x20000000;
inline constexpr TColor clWindow = TColor(0xFF000005u);
inline constexpr TColor clWindowText = TColor(0xFF000008u);
inline constexpr TColor clHighlight = TColor(0xFF00000Du);
inline constexpr TColor clBtnFace = TColor(0xFF00000Fu);
inline constexpr TColor clGrayText = TColor(0xFF000011u);
inline constexpr TColor cl3DLight = TColor(0xFF000016u);

/// The "TColor" type with its identifiers (clRed, clBtnFace...); registers them on first use.
const TTypeInfo *ColorTypeInfo();
/// The RGB value of a colour (0x00BBGGRR); system colours through the application palette.
TColor ColorToRGB(TColor color);
QColor ColorToQColor(TColor color);
/// 0x00BBGGRR of an opaque colour.
TColor QColorToColor(const QColor &color);

enum TFontStyle { fsBold, fsItalic, fsUnderline, fsStrikeOut };
LV_DECLARE_ENUM(TFontStyle);
LV_DECLARE_SET(TFontStyles, TFontStyle);
enum TFontPitch { fpDefault, fpVariable, fpFixed };
LV_DECLARE_ENUM(TFontPitch);

/// Screen pixels per inch used to turn point sizes into heights (96 without a screen).
int ScreenPixelsPerInch();

/// The platform font: name, height (negative: character height in pixels), style, colour,
/// pitch and character set; Size is the height in points.
class TFont : public TPersistent {
    LV_CLASS(TFont)

public:
    TFont() = default;

    QString Name() const { return m_name; }
    void SetName(const QString &value) { m_name = value; }
    qint32 Height() const { return m_height; }
    void SetHeight(qint32 value) { m_height = value; }
    /// The height in points (rounded); setting it sets Height.
    qint32 Size() const;
    void SetSize(qint32 value);
    TFontStyles Style() const { return m_style; }
    void SetStyle(TFontStyles value) { m_style = value; }
    TColor Color() const { return m_color; }
    void SetColor(TColor value) { m_color = value; }
    TFontPitch Pitch() const { return m_pitch; }
    void SetPitch(TFontPitch value) { m_pitch = value; }
    quint8 Charset() const { return m_charset; }
    void SetCharset(quint8 value) { m_charset = value; }

    /// Copies another TFont; other sources as the class library does (their AssignTo).
    void Assign(TPersistent *source) override;
    /// The Qt font: family, pixel size |Height|, styles, fixed pitch for fpFixed.
    QFont ToQFont() const;
    /// Takes family, size and styles of a Qt font; a fixed-pitch font gives fpFixed, a
    /// proportional one leaves the pitch unless it was fpFixed (then fpDefault). Colour and
    /// character set stay.
    void AssignQFont(const QFont &font);

private:
    QString m_name = QStringLiteral("Tahoma");
    qint32 m_height = -11;
    TFontStyles m_style;
    TColor m_color = clWindowText;
    TFontPitch m_pitch = fpDefault;
    quint8 m_charset = 1;
};
