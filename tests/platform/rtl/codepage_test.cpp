#include "platform/rtl/codepage.h"

#include "platform/rtl/exceptions.h"

#include <QSet>
#include <gtest/gtest.h>

namespace {

class CodePageRoundTrip : public ::testing::TestWithParam<int> {};

TEST_P(CodePageRoundTrip, EveryHighByteSurvives)
{
    const int cp = GetParam();
    QSet<char16_t> seen;
    for (int b = 0x80; b <= 0xFF; ++b) {
        const QByteArray bytes(1, static_cast<char>(b));
        const QString text = CodePageDecode(bytes, cp);
        ASSERT_EQ(text.size(), 1) << "byte " << b;
        EXPECT_FALSE(seen.contains(text.at(0).unicode()))
            << "two bytes decode to one character, byte " << b;
        seen.insert(text.at(0).unicode());
        EXPECT_TRUE(CodePageFits(text, cp)) << "byte " << b;
        EXPECT_EQ(CodePageEncode(text, cp), bytes) << "byte " << b;
    }
}

TEST_P(CodePageRoundTrip, AllBytesInOneString)
{
    const int cp = GetParam();
    QByteArray all;
    for (int b = 0; b <= 0xFF; ++b) all.append(static_cast<char>(b));
    EXPECT_EQ(CodePageEncode(CodePageDecode(all, cp), cp), all);
}

INSTANTIATE_TEST_SUITE_P(CodePages, CodePageRoundTrip,
                         ::testing::Values(1251, 866, 28591, 1252, 437, 850));

struct KnownChar {
    int codePage;
    unsigned char byte;
    char16_t character;
};

class CodePageKnownChars : public ::testing::TestWithParam<KnownChar> {};

TEST_P(CodePageKnownChars, MapsBothWays)
{
    const KnownChar k = GetParam();
    const QByteArray bytes(1, static_cast<char>(k.byte));
    EXPECT_EQ(CodePageDecode(bytes, k.codePage), QString(QChar(k.character)));
    EXPECT_EQ(CodePageEncode(QString(QChar(k.character)), k.codePage), bytes);
}

INSTANTIATE_TEST_SUITE_P(
    Table, CodePageKnownChars,
    ::testing::Values(KnownChar{1251, 0xC0, u'\u0410'}, // А
                      KnownChar{1251, 0xFF, u'\u044F'}, // я
                      KnownChar{1251, 0xA8, u'\u0401'}, // Ё
                      KnownChar{1251, 0xB8, u'\u0451'}, // ё
                      KnownChar{1251, 0x88, u'\u20AC'}, // €
                      KnownChar{1251, 0xB9, u'\u2116'}, // №
                      KnownChar{1251, 0x98, u'\u0098'}, // unassigned byte
                      KnownChar{866, 0x80, u'\u0410'}, KnownChar{866, 0xAF, u'\u043F'}, // п
                      KnownChar{866, 0xE0, u'\u0440'},                                  // р
                      KnownChar{866, 0xF0, u'\u0401'}, KnownChar{866, 0xB0, u'\u2591'},
                      KnownChar{866, 0xFF, u'\u00A0'}, KnownChar{1252, 0x80, u'\u20AC'},
                      KnownChar{1252, 0x81, u'\u0081'}, // unassigned byte
                      KnownChar{1252, 0xE9, u'\u00E9'}, KnownChar{437, 0x82, u'\u00E9'},
                      KnownChar{437, 0xDB, u'\u2588'}, KnownChar{850, 0xD5, u'\u0131'},
                      KnownChar{28591, 0xE9, u'\u00E9'}, KnownChar{28591, 0x80, u'\u0080'}));

TEST(CodePage, AsciiIsUnchanged)
{
    const QString text = QStringLiteral("Hello, world 0123 ~");
    for (int cp : {1251, 866, 28591, 1252, 437, 850})
        EXPECT_EQ(CodePageEncode(text, cp), text.toLatin1());
}

TEST(CodePage, UnmappableCharactersBecomeQuestionMarks)
{
    const QString text = QStringLiteral("a\u00E9b"); // é is not in 1251 or 866
    EXPECT_EQ(CodePageEncode(text, 1251), QByteArray("a?b"));
    EXPECT_EQ(CodePageEncode(text, 866), QByteArray("a?b"));
    EXPECT_EQ(CodePageEncode(text, 28591), QByteArray("a\xE9"
                                                      "b"));
    EXPECT_FALSE(CodePageFits(text, 1251));
    EXPECT_TRUE(CodePageFits(text, 28591));
    EXPECT_FALSE(CodePageFits(QStringLiteral("\u0410"), 28591));
    // A character outside the basic plane is one unknown character, not two.
    EXPECT_EQ(CodePageEncode(QString::fromUcs4(U"x\U0001F600y"), 1251), QByteArray("x?y"));
}

TEST(CodePage, CyrillicText)
{
    const QString text = QStringLiteral("Привет, мир");
    const QByteArray ansi = CodePageEncode(text, 1251);
    EXPECT_EQ(ansi, QByteArray("\xCF\xF0\xE8\xE2\xE5\xF2, \xEC\xE8\xF0"));
    EXPECT_EQ(CodePageDecode(ansi, 1251), text);
    const QByteArray oem = CodePageEncode(text, 866);
    EXPECT_EQ(oem, QByteArray("\x8F\xE0\xA8\xA2\xA5\xE2, \xAC\xA8\xE0"));
    EXPECT_EQ(CodePageDecode(oem, 866), text);
}

TEST(CodePage, DefaultIsAnsi)
{
    EXPECT_EQ(CodePageEncode(QStringLiteral("\u0416")), QByteArray("\xC6"));
    EXPECT_EQ(CodePageDecode(QByteArray("\xC6")), QStringLiteral("\u0416"));
}

TEST(CodePage, UnknownCodePageThrows)
{
    try {
        CodePageEncode(QStringLiteral("a"), 1250);
        FAIL() << "encoded with 1250";
    } catch (const EConvertError &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Code page 1250 is not supported"));
    }
    EXPECT_FALSE(CodePageSupported(1250));
    EXPECT_TRUE(CodePageSupported(866));
    EXPECT_THROW(CodePageDecode(QByteArray("a"), 65001), EConvertError);
}

} // namespace
