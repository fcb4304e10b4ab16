// Values in the text form that must come back as the same bytes: floats as the extended value
// nearest to their text, strings whose #nnn codes decide between 8-bit and wide.
#include "sample_classes.h"

#include "platform/classes/float_text.h"
#include "platform/classes/text_form.h"

#include <gtest/gtest.h>

namespace {

QByteArray Str(const char *s)
{
    return QByteArray(1, char(qstrlen(s))) + QByteArray(s);
}

// "object R: T" with the one property S = value.
QString OneValueText(const QString &value)
{
    return QStringLiteral("object R: T\r\n  S = ") + value + QStringLiteral("\r\nend\r\n");
}

QByteArray OneValueBinary(const QByteArray &valueHex)
{
    return QByteArray("TPF0") + Str("T") + Str("R") + Str("S") + QByteArray::fromHex(valueHex) +
           QByteArray::fromHex("0000");
}

} // namespace

// Text -> binary -> text -> binary: the binary holds the extended value nearest to the decimal
// text (not a double widened), and the text written from it reads back to the same 10 bytes.
TEST(TextFormValues, FloatsAreTheNearestExtendedValue)
{
    struct Case {
        const char *text;
        const char *extended; // 10 bytes little-endian
        const char *textBack;
    } cases[] = {
        {"0.1", "cdccccccccccccccfb3f", "0.1"},
        {"-2.5", "00000000000000a000c0", "-2.5"},
        {"0.33333333333333333333", "abaaaaaaaaaaaaaafd3f", "0.33333333333333333334"},
        {"0.30000000000000000001", "9a99999999999999fd3f", "0.3"},
        {"123456789.123456789", "e7a65bf3a3a279eb1940", "123456789.123456789"},
        // The smallest double denormal is a normal extended value.
        {"4.9406564584124654E-324", "64ffffffffffffffcc3b", "4.9406564584124654E-324"},
        {"1E4932", "cdf67e5ca9b22cd7fe7f", "1E4932"},
        {"-1.18973149535723176502E4932", "fffffffffffffffffeff", "-1.189731495357231765E4932"},
        // Extended denormals, down to the smallest.
        {"2.5E-4940", "f5e3e2f70f0000000000", "2.49999999999013E-4940"},
        {"3.6451995318824746025E-4951", "01000000000000000000", "3.64519953188247E-4951"},
    };
    for (const Case &c : cases) {
        const QByteArray binary = TextToBinary(OneValueText(QString::fromLatin1(c.text)));
        EXPECT_EQ(binary.toHex(), OneValueBinary(QByteArray("05") + c.extended).toHex()) << c.text;
        const QString text = BinaryToText(binary);
        EXPECT_EQ(text, OneValueText(QString::fromLatin1(c.textBack))) << c.text;
        EXPECT_EQ(TextToBinary(text).toHex(), binary.toHex()) << c.text;
    }
}

TEST(TextFormValues, FloatsBeyondTheExtendedRangeDoNotParse)
{
    for (const char *text : {"1.2E4932", "-1E5000", "1.5E", "1.5E+", "1..5", "1.5e-3.0"}) {
        try {
            TextToBinary(OneValueText(QString::fromLatin1(text)));
            ADD_FAILURE() << text;
        } catch (const EParserError &e) {
            EXPECT_EQ(e.Message(), QStringLiteral("Number expected on line 2")) << text;
        }
    }
}

TEST(TextFormValues, ExtendedTextKeepsEveryBit)
{
    // Values a double cannot hold, with the low mantissa bits set one by one.
    for (int bit = 0; bit < 64; bit += 7) {
        unsigned char ext[10] = {};
        quint64 mantissa = (quint64(1) << 63) | (quint64(1) << bit) | 1;
        for (int i = 0; i < 8; ++i) ext[i] = static_cast<unsigned char>(mantissa >> (8 * i));
        ext[8] = 0xff;
        ext[9] = 0x3f; // 1.xxx
        unsigned char back[10] = {};
        ASSERT_TRUE(TextToExtended(ExtendedToText(ext), back)) << bit;
        EXPECT_EQ(QByteArray(reinterpret_cast<char *>(back), 10).toHex(),
                  QByteArray(reinterpret_cast<char *>(ext), 10).toHex())
            << bit << " " << ExtendedToText(ext).toStdString();
    }
    // A double's value still reads back as that double.
    unsigned char ext[10];
    DoubleToExtended(0.1, ext);
    unsigned char back[10];
    ASSERT_TRUE(TextToExtended(ExtendedToText(ext), back));
    EXPECT_EQ(ExtendedToDouble(back), 0.1);
}

// Codes above 127 make a wide string; plain quoted text and codes up to 127 stay 8-bit.
TEST(TextFormValues, CharacterCodesDecideTheStringKind)
{
    struct Case {
        const char *text;
        const char *valueHex;
        const char *textBack; // null: as written
    } cases[] = {
        {"#169", "1201000000a900", nullptr},
        {"#171'x'#187", "1203000000ab007800bb00", nullptr},
        {"'90'#176", "120300000039003000b000", nullptr},
        {"#1055", "12010000001f04", nullptr},
        {"#$A9", "1201000000a900", "#169"},
        {"#128", "12010000008000", nullptr},
        {"'a' + #200", "12020000006100c800", "'a'#200"},
        {"'abc'", "0603616263", nullptr},
        {"'Жя'", "0602c6ff", nullptr}, // Cyrillic in the text's code page 1251
        {"#13#10'a'", "06030d0a61", nullptr},
        {"#127", "06017f", "'\x7f'"},
    };
    for (const Case &c : cases) {
        const QString value = QString::fromUtf8(c.text);
        const QByteArray binary = TextToBinary(OneValueText(value));
        EXPECT_EQ(binary.toHex(), OneValueBinary(c.valueHex).toHex()) << c.text;
        const QString text = BinaryToText(binary);
        EXPECT_EQ(text, OneValueText(c.textBack ? QString::fromUtf8(c.textBack) : value)) << c.text;
        EXPECT_EQ(TextToBinary(text).toHex(), binary.toHex()) << c.text;
    }
    // Long plain text stays 8-bit too (vaLString).
    const QString longText = QStringLiteral("'") + QString(300, QLatin1Char('q')) + "'";
    const QByteArray binary = TextToBinary(OneValueText(longText));
    EXPECT_EQ(binary.toHex(), OneValueBinary("0c2c010000" + QByteArray(300, 'q').toHex()).toHex());
    EXPECT_EQ(TextToBinary(BinaryToText(binary)).toHex(), binary.toHex());
}

// A wide string read into a property and written again keeps its characters.
TEST(TextFormValues, WideStringsReadIntoProperties)
{
    RegisterSampleClasses();
    TMemoryStream in(TextToBinary(QStringLiteral("object R: TSampleComponent\r\n"
                                                 "  Text = #171'x'#187\r\n"
                                                 "  Ratio = 0.1\r\n"
                                                 "end\r\n")));
    TSampleComponent root(nullptr);
    ReadComponentFromStream(&in, &root);
    EXPECT_EQ(root.Text, QString::fromUtf8("«x»"));
    EXPECT_EQ(root.Ratio, 0.1);
}
