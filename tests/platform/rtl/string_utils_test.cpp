/*
 * Checks quoting, unquoting, comparison without case, and trimming. Quoting and extraction are
 * inverses: a quote inside the text is doubled on writing and made single again on reading. The
 * extractor starts at a position passed by reference and moves it past what it consumed, so a
 * caller can take a longer line apart piece by piece.
 */
#include "platform/rtl/string_utils.h"

#include <gtest/gtest.h>

#include "tests/platform/rtl/qt_print.h"

namespace {

TEST(StringUtils, QuotingDoublesTheQuote)
{
    EXPECT_EQ(QuotedStr(QStringLiteral("it's")), QStringLiteral("'it''s'"));
    EXPECT_EQ(QuotedStr(QString()), QStringLiteral("''"));
    EXPECT_EQ(AnsiQuotedStr(QStringLiteral("a\"b"), QLatin1Char('"')),
              QStringLiteral("\"a\"\"b\""));
    // A quote character other than the one in use is left single.
    EXPECT_EQ(AnsiQuotedStr(QStringLiteral("O'Neil"), QLatin1Char('"')),
              QStringLiteral("\"O'Neil\""));
}

TEST(StringUtils, ExtractQuotedStr)
{
    struct Case {
        const char *text;
        qsizetype start;
        const char *result;
        qsizetype end;
    };
    // In 'it''s' the opening quote is at 0, the pair at 3 and 4 gives one quote, and the closing
    // quote at 6 leaves the position at 7.
    const Case cases[] = {
        {"'abc' rest", 0, "abc", 5},
        {"'it''s'", 0, "it's", 7},
        {"''", 0, "", 2},
        {"'''", 0, "'", 3},      // unclosed after a doubled quote: the rest
        {"'open", 0, "open", 5}, // unclosed: the rest
        {"abc", 0, "", 0},       // not at a quote: nothing, position kept
        {"x='v'", 2, "v", 5},
        {"", 0, "", 0},
    };
    for (const Case &c : cases) {
        qsizetype pos = c.start;
        EXPECT_EQ(AnsiExtractQuotedStr(QString::fromUtf8(c.text), pos, QLatin1Char('\'')),
                  QString::fromUtf8(c.result))
            << c.text;
        EXPECT_EQ(pos, c.end) << c.text;
    }
    // What AnsiQuotedStr writes reads back.
    for (const char *s : {"", "a", "''", "x'y'z", "'"}) {
        const QString q = QuotedStr(QString::fromUtf8(s));
        qsizetype pos = 0;
        EXPECT_EQ(AnsiExtractQuotedStr(q, pos, QLatin1Char('\'')), QString::fromUtf8(s));
        EXPECT_EQ(pos, q.size());
    }
}

TEST(StringUtils, CaseInsensitiveComparison)
{
    EXPECT_TRUE(SameText(QStringLiteral("Name"), QStringLiteral("NAME")));
    EXPECT_TRUE(AnsiSameText(QStringLiteral("Ёлка"), QStringLiteral("ёЛКА")));
    EXPECT_FALSE(SameText(QStringLiteral("a"), QStringLiteral("ab")));
    // By character code "a" comes after "B", so a negative result shows that case is folded before
    // ordering.
    EXPECT_LT(CompareText(QStringLiteral("apple"), QStringLiteral("Banana")), 0);
    EXPECT_EQ(AnsiCompareText(QStringLiteral("ЖУК"), QStringLiteral("жук")), 0);
}

TEST(StringUtils, TrimRemovesControlCharactersAndBlanks)
{
    // The \x01 goes too, which QString::trimmed() would keep.
    EXPECT_EQ(Trim(QStringLiteral(" \t\r\n a b \x01")), QStringLiteral("a b"));
    EXPECT_EQ(TrimLeft(QStringLiteral("  a  ")), QStringLiteral("a  "));
    EXPECT_EQ(TrimRight(QStringLiteral("  a  ")), QStringLiteral("  a"));
    EXPECT_EQ(Trim(QStringLiteral("   ")), QString());
    // QString::trimmed() would strip these no-break spaces, so it cannot replace Trim.
    EXPECT_EQ(Trim(QStringLiteral("\u00A0a\u00A0")),
              QStringLiteral("\u00A0a\u00A0")); // not a blank here
}

} // namespace
