/*
 * Maps colour values and fonts between their streamed form and Qt. Colours pass through
 * ColorToRGB, which looks up system colours in the application palette at each call, so the result
 * follows a palette change. Two tables indexed by system colour number supply the identifiers and
 * the palette roles and must stay in step. Font heights are kept in pixels, and point sizes are
 * converted with ScreenPixelsPerInch on each access.
 */
#include "platform/graphics/graphics.h"

#include <QGuiApplication>
#include <QPalette>
#include <QScreen>

#include <cmath>

LV_DEFINE_ENUM(TFontStyle, fsBold, fsItalic, fsUnderline, fsStrikeOut);
LV_DEFINE_SET(TFontStyles, TFontStyle);
LV_DEFINE_ENUM(TFontPitch, fpDefault, fpVariable, fpFixed);

namespace {

// The position is the system colour index: entry 5, "clWindow", belongs to 0xFF000005. Inserting
// or reordering entries would change the names of the colours behind it.
const char *const kSystemColorNames[] = {
    "clScrollBar",    "clBackground",  "clActiveCaption", "clInactiveCaption",
    "clMenu",         "clWindow",      "clWindowFrame",   "clMenuText",
    "clWindowText",   "clCaptionText", "clActiveBorder",  "clInactiveBorder",
    "clAppWorkSpace", "clHighlight",   "clHighlightText", "clBtnFace",
    "clBtnShadow",    "clGrayText",    "clBtnText",       "clInactiveCaptionText",
    "clBtnHighlight", "cl3DDkShadow",  "cl3DLight",       "clInfoText",
    "clInfoBk"};

// The palette role standing for each system colour index.
struct SystemRole {
    QPalette::ColorGroup Group;
    QPalette::ColorRole Role;
};
// Runs parallel to kSystemColorNames. Several colours share a role, so different system colours
// can give the same RGB value.
const SystemRole kSystemRoles[] = {
    {QPalette::Active, QPalette::Button},          // clScrollBar
    {QPalette::Active, QPalette::Window},          // clBackground
    {QPalette::Active, QPalette::Highlight},       // clActiveCaption
    {QPalette::Active, QPalette::Mid},             // clInactiveCaption
    {QPalette::Active, QPalette::Window},          // clMenu
    {QPalette::Active, QPalette::Base},            // clWindow
    {QPalette::Active, QPalette::Shadow},          // clWindowFrame
    {QPalette::Active, QPalette::WindowText},      // clMenuText
    {QPalette::Active, QPalette::Text},            // clWindowText
    {QPalette::Active, QPalette::HighlightedText}, // clCaptionText
    {QPalette::Active, QPalette::Window},          // clActiveBorder
    {QPalette::Active, QPalette::Window},          // clInactiveBorder
    {QPalette::Active, QPalette::Mid},             // clAppWorkSpace
    {QPalette::Active, QPalette::Highlight},       // clHighlight
    {QPalette::Active, QPalette::HighlightedText}, // clHighlightText
    {QPalette::Active, QPalette::Button},          // clBtnFace
    {QPalette::Active, QPalette::Dark},            // clBtnShadow
    {QPalette::Disabled, QPalette::Text},          // clGrayText
    {QPalette::Active, QPalette::ButtonText},      // clBtnText
    {QPalette::Inactive, QPalette::Text},          // clInactiveCaptionText
    {QPalette::Active, QPalette::Light},           // clBtnHighlight
    {QPalette::Active, QPalette::Shadow},          // cl3DDkShadow
    {QPalette::Active, QPalette::Midlight},        // cl3DLight
    {QPalette::Active, QPalette::ToolTipText},     // clInfoText
    {QPalette::Active, QPalette::ToolTipBase},     // clInfoBk
};
// Counted from the roles table but also used to walk the names, so the names table needs at least
// as many entries.
constexpr int kSystemColorCount = int(sizeof(kSystemRoles) / sizeof(kSystemRoles[0]));

} // namespace

const TTypeInfo *ColorTypeInfo()
{
    // The lambda runs at the first call, so the identifiers are registered once and later calls
    // return the same type.
    static const TTypeInfo *type = [] {
        const TTypeInfo *t = AliasTypeInfo(QStringLiteral("TColor"), TTypeInfoOf<int>::Get());
        QList<QPair<QString, qint64>> map = {
            {QStringLiteral("clBlack"), clBlack},   {QStringLiteral("clMaroon"), clMaroon},
            {QStringLiteral("clGreen"), clGreen},   {QStringLiteral("clOlive"), 0x008080},
            {QStringLiteral("clNavy"), clNavy},     {QStringLiteral("clPurple"), 0x800080},
            {QStringLiteral("clTeal"), 0x808000},   {QStringLiteral("clGray"), clGray},
            {QStringLiteral("clSilver"), clSilver}, {QStringLiteral("clRed"), clRed},
            {QStringLiteral("clLime"), clLime},     {QStringLiteral("clYellow"), 0x00FFFF},
            {QStringLiteral("clBlue"), clBlue},     {QStringLiteral("clFuchsia"), 0xFF00FF},
            {QStringLiteral("clAqua"), 0xFFFF00},   {QStringLiteral("clWhite"), clWhite},
            {QStringLiteral("clNone"), clNone},     {QStringLiteral("clDefault"), clDefault},
        };
        // The cast through qint32 keeps the sign that a TColor has: 0xFF000005 becomes -16777211.
        // Without it the widened value would be positive and would not equal the published
        // integer.
        for (int index = 0; index < kSystemColorCount; ++index) {
            map.append({QString::fromLatin1(kSystemColorNames[index]),
                        qint64(qint32(0xFF000000u | quint32(index)))});
        }
        RegisterIntegerConsts(t, map);
        return t;
    }();
    return type;
}

TColor ColorToRGB(TColor color)
{
    // Any top byte other than 0xFF is simply masked off. So clNone (0x1FFFFFFF) comes out as
    // white, 0xFFFFFF, and clDefault as black; callers that treat these specially must test for
    // them before converting.
    if ((quint32(color) & 0xFF000000u) != 0xFF000000u) return TColor(quint32(color) & 0x00FFFFFFu);
    const int index = int(quint32(color) & 0xFFu);
    // The index is the low byte and can reach 255, while the table ends at 24. Higher ones give
    // black instead of reading past the end.
    if (index >= kSystemColorCount) return clBlack;
    const QPalette palette = QGuiApplication::palette();
    return QColorToColor(palette.color(kSystemRoles[index].Group, kSystemRoles[index].Role));
}

QColor ColorToQColor(TColor color)
{
    const quint32 rgb = quint32(ColorToRGB(color));
    // Red is the lowest byte, the reverse of the usual 0xRRGGBB: clNavy, 0x800000, gives red 0,
    // green 0, blue 128.
    return QColor(int(rgb & 0xFF), int((rgb >> 8) & 0xFF), int((rgb >> 16) & 0xFF));
}

TColor QColorToColor(const QColor &color)
{
    // Colours held in another model, such as HSV, are converted to RGB first. Alpha is dropped.
    const QColor c = color.toRgb();
    return TColor(quint32(c.red()) | (quint32(c.green()) << 8) | (quint32(c.blue()) << 16));
}

int ScreenPixelsPerInch()
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    const int ppi = screen ? int(std::lround(screen->logicalDotsPerInchY())) : 0;
    // The result is above zero in every case, which Size relies on when it divides by it.
    return ppi > 0 ? ppi : 96;
}

// ---- TFont -------------------------------------------------------------------------------------

LV_PUBLISHED(TFont, TPersistent)
{
    c.Prop("Charset", &Self::Charset, &Self::SetCharset).As("TFontCharset");
    // Called for its side effect: the colour type and its identifiers are registered before the
    // property names "TColor".
    ColorTypeInfo();
    c.Prop("Color", &Self::Color, &Self::SetColor).As("TColor");
    c.Prop("Height", &Self::Height, &Self::SetHeight);
    c.Prop("Name", &Self::Name, &Self::SetName).As("TFontName");
    c.Prop("Pitch", &Self::Pitch, &Self::SetPitch).Default(fpDefault);
    // Size is computed from Height, which is published itself, so it is marked as not stored;
    // keeping both would record one value twice, once rounded.
    c.Prop("Size", &Self::Size, &Self::SetSize).Stored(false);
    c.Prop("Style", &Self::Style, &Self::SetStyle).Default(TFontStyles());
}

qint32 TFont::Size() const
{
    // At 96 pixels per inch the default height -11 gives 11 * 72 / 96 = 8.25, so 8 points. A
    // positive height gives a negative size.
    return -qint32(std::lround(double(m_height) * 72.0 / ScreenPixelsPerInch()));
}

void TFont::SetSize(qint32 value)
{
    // The inverse of Size: 8 points at 96 pixels per inch are 10.67 pixels, stored as -11, which
    // reads back as 8. The minus sign marks a character height.
    m_height = -qint32(std::lround(double(value) * ScreenPixelsPerInch() / 72.0));
}

void TFont::Assign(TPersistent *source)
{
    // The cast yields null for a null source or another class, and both go on to the base.
    if (auto *font = dynamic_cast<TFont *>(source)) {
        m_name = font->m_name;
        m_height = font->m_height;
        m_style = font->m_style;
        m_color = font->m_color;
        m_pitch = font->m_pitch;
        m_charset = font->m_charset;
        return;
    }
    TPersistent::Assign(source);
}

QFont TFont::ToQFont() const
{
    QFont font(m_name);
    // The sign is dropped, so -11 and 11 give the same 11 pixels. Height 0 sets no size and leaves
    // Qt's default.
    if (m_height != 0) font.setPixelSize(std::abs(m_height));
    font.setBold(m_style.Contains(fsBold));
    font.setItalic(m_style.Contains(fsItalic));
    font.setUnderline(m_style.Contains(fsUnderline));
    font.setStrikeOut(m_style.Contains(fsStrikeOut));
    if (m_pitch == fpFixed) {
        font.setFixedPitch(true);
        // The hint steers Qt towards a monospaced substitute when the named family is not
        // available.
        font.setStyleHint(QFont::Monospace);
    }
    return font;
}

void TFont::AssignQFont(const QFont &font)
{
    m_name = font.family();
    // A QFont is sized in pixels or in points and reports -1 for the other. At 96 pixels per inch
    // 10 points become 13.33 pixels, stored as -13. If neither is positive the old height stays.
    if (font.pixelSize() > 0)
        m_height = -font.pixelSize();
    else if (font.pointSizeF() > 0)
        m_height = -qint32(std::lround(font.pointSizeF() * ScreenPixelsPerInch() / 72.0));
    // Built from an empty set, so styles that the Qt font lacks are removed.
    TFontStyles style;
    if (font.bold()) style.Include(fsBold);
    if (font.italic()) style.Include(fsItalic);
    if (font.underline()) style.Include(fsUnderline);
    if (font.strikeOut()) style.Include(fsStrikeOut);
    m_style = style;
    if (font.fixedPitch())
        m_pitch = fpFixed;
    else if (m_pitch == fpFixed)
        m_pitch = fpDefault;
}
