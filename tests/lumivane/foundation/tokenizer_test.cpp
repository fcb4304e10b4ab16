/*
 * Covers a tokenizer that stands on its first token from the start and moves on with NextToken
 * until it reports tkEOF. Scan collects a whole text and Describe joins the result into one string
 * of kind and text pairs, so a table row can state everything expected. Names, strings, integers
 * and floats have the kinds 1 to 4, while a single character has its own character code. Malformed
 * input ends in an EParserError that names the line.
 */
#include "lumivane/foundation/tokenizer.h"

#include <QStringList>

#include <gtest/gtest.h>

namespace {

struct TTok {
    int Kind;
    QString Text;
};

// Every token of the text as kind and TokenString.
std::vector<TTok> Scan(const QString &text)
{
    std::vector<TTok> out;
    TTokenizer t(text);
    // The loop starts with Token, because the first token is already current; starting with
    // NextToken would lose it.
    for (int k = t.Token(); k != TTokenizer::tkEOF; k = t.NextToken())
        out.push_back({k, t.TokenString()});
    return out;
}

QString Describe(const std::vector<TTok> &tokens)
{
    QStringList parts;
    // The token text is filled in last, so a percent marker inside it is not taken for a
    // placeholder.
    for (const TTok &t : tokens) parts << QStringLiteral("%1:%2").arg(t.Kind).arg(t.Text);
    return parts.join(QLatin1Char('|'));
}

} // namespace

TEST(Tokenizer, TokenKindsAndValues)
{
    struct Case {
        QString text;
        QString tokens;
    };
    // In the first row := gives two tokens, 58 and 61. A doubled quote stands for one quote, and
    // the codes #13#10 join the string they touch. An exponent is taken straight after whole
    // digits, so 2e-5+1 is a single float, but 1.5e3 splits into 1.5 and the name e3. A minus sign
    // is a token of its own, and a lone # yields character 0.
    const Case cases[] = {
        {QStringLiteral("a := 'it''s'#13#10 + $FF - 1.5e3"),
         QStringLiteral("1:a|58::|61:=|2:it's\r\n|43:+|3:$FF|45:-|4:1.5|1:e3")},
        {QStringLiteral("'a''b'"), QStringLiteral("2:a'b")},
        {QStringLiteral("#65#66"), QStringLiteral("2:AB")},
        {QStringLiteral("#"), QStringLiteral("2:") + QChar(0)},
        {QStringLiteral("1."), QStringLiteral("4:1.")},
        {QStringLiteral("1..2"), QStringLiteral("4:1.|46:.|3:2")},
        {QStringLiteral("2e-5+1"), QStringLiteral("4:2e-5+1")},
        {QStringLiteral("-7"), QStringLiteral("45:-|3:7")},
        {QStringLiteral("_x1 Y_2"), QStringLiteral("1:_x1|1:Y_2")},
        {QStringLiteral("$"), QStringLiteral("3:$")},
        {QStringLiteral("\r\n\t  x"), QStringLiteral("1:x")},
        {QStringLiteral("a[1]"), QStringLiteral("1:a|91:[|3:1|93:]")},
    };
    for (const Case &c : cases) EXPECT_EQ(Describe(Scan(c.text)), c.tokens) << c.text.toStdString();
}

TEST(Tokenizer, WideStringsAndCodes)
{
    // The code 1000 makes the whole literal wide, including the quoted x joined to it, while 127
    // leaves an ordinary string.
    TTokenizer t(QStringLiteral("#1000'x'"));
    EXPECT_EQ(t.Token(), TTokenizer::tkWString);
    EXPECT_EQ(t.TokenWideString(), QString(QChar(1000)) + QLatin1Char('x'));
    TTokenizer plain(QStringLiteral("#127"));
    EXPECT_EQ(plain.Token(), TTokenizer::tkString);
}

TEST(Tokenizer, EmptySourceAndPositions)
{
    TTokenizer empty(QString{});
    EXPECT_EQ(empty.Token(), TTokenizer::tkEOF);
    EXPECT_EQ(empty.SourcePos(), 0);

    TTokenizer t(QStringLiteral("ab\n  cd 'e'"));
    EXPECT_EQ(t.SourcePos(), 0);
    EXPECT_EQ(t.LineNumber(), 1);
    t.NextToken();
    // Positions count from 0 over the whole source, not within the line: ab takes 0 and 1, the
    // line feed 2, two blanks 3 and 4, so cd is at 5. Lines count from 1.
    EXPECT_EQ(t.SourcePos(), 5);
    EXPECT_EQ(t.LineNumber(), 2);
    t.NextToken();
    EXPECT_EQ(t.SourcePos(), 8);
    EXPECT_TRUE(t.TokenSymbolIs(QStringLiteral("ignored")) == false);
    EXPECT_EQ(t.NextToken(), TTokenizer::tkEOF);
}

TEST(Tokenizer, SymbolAndFloat)
{
    TTokenizer t(QStringLiteral("Select 2.5 1e"));
    // Letter case is ignored, but the whole word must match.
    EXPECT_TRUE(t.TokenSymbolIs(QStringLiteral("SELECT")));
    EXPECT_FALSE(t.TokenSymbolIs(QStringLiteral("SELECTS")));
    t.NextToken();
    EXPECT_DOUBLE_EQ(t.TokenFloat(), 2.5);
    // The text is equal, but a float token is not a symbol.
    EXPECT_FALSE(t.TokenSymbolIs(QStringLiteral("2.5")));
    t.NextToken();
    // An incomplete exponent still scans as a float; the error comes only when its value is asked
    // for.
    EXPECT_EQ(t.Token(), TTokenizer::tkFloat);
    EXPECT_THROW(t.TokenFloat(), EConvertError);
}

TEST(Tokenizer, StringErrorsNameTheLine)
{
    for (const QString &text : {QStringLiteral("x\ny := 'open\nz"), QStringLiteral("x\n'open"),
                                QStringLiteral("x\n'open\r\n")}) {
        try {
            Scan(text);
            // Unlike FAIL, this records the failure without leaving the test, so the remaining
            // texts are still tried.
            ADD_FAILURE() << "scanned " << text.toStdString();
        } catch (const EParserError &e) {
            EXPECT_EQ(e.Message(), QStringLiteral("Invalid string constant on line 2"));
        }
    }
}

TEST(Tokenizer, LineCommentSkipsTheRestOfItsLineOnly)
{
    TTokenizer t(QStringLiteral("a // note b\nc"));
    t.NextToken(); // "/"
    EXPECT_EQ(t.Token(), '/');
    t.NextToken(); // the second "/"
    // Called with the second slash as the current token. It drops the rest of that line and
    // returns the kind of the first token on the next one.
    EXPECT_EQ(t.SkipLineComment(), TTokenizer::tkIdentifier);
    EXPECT_EQ(t.TokenString(), QStringLiteral("c"));
    EXPECT_EQ(t.LineNumber(), 2);

    // "//" at the very end of a line leaves the next line alone.
    TTokenizer end(QStringLiteral("//\nnext more"));
    end.NextToken();
    EXPECT_EQ(end.SkipLineComment(), TTokenizer::tkIdentifier);
    EXPECT_EQ(end.TokenString(), QStringLiteral("next"));
}

TEST(Tokenizer, RawModeTakesAnyCharacter)
{
    TTokenizer t(QStringLiteral("x  'abc"));
    // Raw mode skips the blanks and returns the quote as a plain character. Normal scanning would
    // start a string here and fail, as it is never closed.
    EXPECT_EQ(t.NextCharToken(), '\'');
    EXPECT_EQ(t.NextCharToken(), 'a');
    TTokenizer end(QStringLiteral("x  "));
    EXPECT_EQ(end.NextCharToken(), 0);
}

TEST(Tokenizer, LongLines)
{
    const QString longLine(5000, QLatin1Char('a'));
    try {
        Scan(QStringLiteral("x\n") + longLine);
        ADD_FAILURE() << "a 5,000-character line was scanned";
    } catch (const EParserError &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Line too long on line 2"));
    }
    // A line that fits the buffer with its line feed is read.
    const QString fits(TTokenizer::kMaxLine - 1, QLatin1Char('b'));
    EXPECT_EQ(Scan(fits + QStringLiteral("\nc")).size(), 2u);

    // Many short lines of any total length are read through.
    QString many;
    // Each line gives a name and a semicolon, 40,000 tokens in all. The last index, 39999, is a
    // semicolon, so the last name is at 39998.
    for (int i = 0; i < 20000; ++i) many += QStringLiteral("w%1 ;\n").arg(i);
    const auto tokens = Scan(many);
    ASSERT_EQ(tokens.size(), 40000u);
    EXPECT_EQ(tokens.back().Kind, ';');
    EXPECT_EQ(tokens[39998].Text, QStringLiteral("w19999"));
}
