// Colours and the platform font: identifiers, RGB values and the conversion to and from QFont.
#include "platform/classes/filer.h"
#include "platform/graphics/graphics.h"

#include <QGuiApplication>
#include <QPalette>
#include <gtest/gtest.h>

// Checks that colours and fonts keep their meaning when they pass between the platform's own types
// and Qt's. Colour names go through the two converters looked up from the colour type info, once
// in each direction, and TColor values are compared with QColor and the application palette. Fonts
// are set property by property, turned into a QFont and read back with AssignQFont. What a QFont
// cannot carry has to be on the receiving font beforehand, so the order of the setters and
// AssignQFont matters.
TEST(Colors, IdentifiersAndValues)
{
    const TTypeInfo *type = ColorTypeInfo();
    const TIntToIdent toIdent = FindIntToIdent(type);
    const TIdentToInt toInt = FindIdentToInt(type);
    // Both converters are called in the loop, so a null one has to end the test here.
    ASSERT_TRUE(toIdent && toInt);
    struct Case {
        const char *ident;
        TColor value;
    };
    const Case cases[] = {
        {"clBlack", 0},
        {"clRed", 0x0000FF},
        {"clBlue", 0xFF0000},
        {"clWhite", 0xFFFFFF},
        {"clWindow", TColor(0xFF000005u)},
        {"clWindowFrame", TColor(0xFF000006u)},
        {"clWindowText", TColor(0xFF000008u)},
        {"clBtnFace", TColor(0xFF00000Fu)},
        {"cl3DLight", TColor(0xFF000016u)},
        {"clInfoBk", TColor(0xFF000018u)},
    };
    for (const Case &c : cases) {
        QString ident;
        ASSERT_TRUE(toIdent(c.value, ident)) << c.ident;
        EXPECT_EQ(ident, QLatin1String(c.ident));
        qint64 value = 0;
        // The upper-cased name, CLBLACK for clBlack, must be found too: reading a name ignores
        // case, while writing gives the exact spelling.
        ASSERT_TRUE(toInt(QString::fromLatin1(c.ident).toUpper(), value)) << c.ident;
        EXPECT_EQ(value, c.value) << c.ident;
    }
}

TEST(Colors, RgbOfPlainAndSystemColours)
{
    EXPECT_EQ(ColorToRGB(0x123456), 0x123456);
    const QColor qRed = ColorToQColor(clRed);
    EXPECT_EQ(qRed, QColor(255, 0, 0));
    // TColor keeps red in the lowest byte: 0x11, 0x22, 0x33 become 0x33 << 16 | 0x22 << 8 | 0x11,
    // which is 0x332211.
    EXPECT_EQ(QColorToColor(QColor(0x11, 0x22, 0x33)), 0x332211);
    const QColor base = QGuiApplication::palette().color(QPalette::Active, QPalette::Base);
    // System colours follow the palette at run time, so the expected value is read from it and not
    // written as a number.
    EXPECT_EQ(ColorToRGB(clWindow), QColorToColor(base));
    const QColor button = QGuiApplication::palette().color(QPalette::Active, QPalette::Button);
    EXPECT_EQ(ColorToQColor(clBtnFace), button);
    EXPECT_EQ(ColorToRGB(TColor(0xFF0000FFu)), clBlack) << "an unknown system colour";
}

TEST(Font, ToQFontAndBack)
{
    struct Case {
        const char *name;
        qint32 height;
        TFontStyles style;
        TFontPitch pitch;
    };
    const Case cases[] = {
        {"Tahoma", -11, {}, fpDefault},
        {"DejaVu Sans", -16, {fsBold, fsItalic}, fpVariable},
        {"DejaVu Sans Mono", -13, {fsUnderline, fsStrikeOut}, fpFixed},
    };
    for (const Case &c : cases) {
        TFont font;
        font.SetName(QString::fromLatin1(c.name));
        font.SetHeight(c.height);
        font.SetStyle(c.style);
        font.SetPitch(c.pitch);
        font.SetColor(clRed);
        font.SetCharset(204);
        const QFont q = font.ToQFont();
        EXPECT_EQ(q.family(), QLatin1String(c.name));
        // A negative height is a size in pixels: -11 gives a QFont of 11 pixels.
        EXPECT_EQ(q.pixelSize(), -c.height);
        EXPECT_EQ(q.bold(), c.style.Contains(fsBold));
        EXPECT_EQ(q.italic(), c.style.Contains(fsItalic));
        EXPECT_EQ(q.underline(), c.style.Contains(fsUnderline));
        EXPECT_EQ(q.strikeOut(), c.style.Contains(fsStrikeOut));
        EXPECT_EQ(q.fixedPitch(), c.pitch == fpFixed);

        TFont back;
        // A QFont tells only fixed pitch from not fixed, so fpVariable comes back because it was
        // set here first and AssignQFont leaves a pitch that does not contradict the font.
        back.SetPitch(c.pitch);
        back.SetColor(clRed);
        back.SetCharset(204);
        back.AssignQFont(q);
        EXPECT_EQ(back.Name(), font.Name());
        EXPECT_EQ(back.Height(), font.Height());
        EXPECT_EQ(back.Style(), font.Style());
        EXPECT_EQ(back.Pitch(), font.Pitch());
        EXPECT_EQ(back.Color(), clRed) << "QFont has no colour: it stays";
        EXPECT_EQ(back.Charset(), 204);
    }
}

TEST(Font, PointSizesAndPitchFromQt)
{
    QFont q(QStringLiteral("Serif"));
    q.setPointSize(12);
    TFont font;
    font.SetPitch(fpFixed);
    font.AssignQFont(q);
    // Adding 36, half of 72, rounds to the nearest pixel. At 96 pixels per inch, 12 points give
    // (1152 + 36) / 72 = 16 and so a height of -16.
    EXPECT_EQ(font.Height(), -(12 * ScreenPixelsPerInch() + 36) / 72);
    EXPECT_EQ(font.Size(), 12);
    EXPECT_EQ(font.Pitch(), fpDefault) << "a proportional font is no longer fixed";
    font.SetSize(10);
    EXPECT_EQ(font.Size(), 10);
    EXPECT_LT(font.Height(), 0);
}

TEST(Font, AssignCopiesEverythingAndRefusesOtherClasses)
{
    TFont a;
    a.SetName(QStringLiteral("Courier New"));
    a.SetHeight(-20);
    a.SetStyle({fsBold});
    a.SetColor(clBlue);
    a.SetPitch(fpFixed);
    a.SetCharset(0);
    TFont b;
    b.Assign(&a);
    EXPECT_EQ(b.Name(), a.Name());
    EXPECT_EQ(b.Height(), -20);
    EXPECT_EQ(b.Style(), TFontStyles{fsBold});
    EXPECT_EQ(b.Color(), clBlue);
    EXPECT_EQ(b.Pitch(), fpFixed);
    EXPECT_EQ(b.Charset(), 0);
    // A null source raises an error; it does not reset the font.
    EXPECT_THROW(b.Assign(nullptr), EConvertError);
}
