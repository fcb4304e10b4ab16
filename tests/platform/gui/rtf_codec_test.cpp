// Rich text read from RTF as word processors write it, and written back so that it reads the
// same again.
#include "platform/gui/rtf_codec.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <gtest/gtest.h>

namespace {

// The format of the character at a position of the document's plain text.
QTextCharFormat FormatAt(const QTextDocument &document, int position)
{
    // QTextCursor takes a non-const document, but the cursor is only used for reading here.
    QTextCursor cursor(const_cast<QTextDocument *>(&document));
    // charFormat() describes the character before the cursor, so the cursor goes one place past
    // the wanted one.
    cursor.setPosition(position + 1);
    return cursor.charFormat();
}

// A sample with font and colour tables, styles switched on and off, and groups that must not show.
// One space after a control word ends it and is not text, so "\b0  " yields a single space. The
// colour table opens with an empty entry, which makes \cf1 red and \cf0 the default colour.
const char *const kWordPad =
    "{\\rtf1\\ansi\\ansicpg1252\\deff0\\nouicompat\\deflang1033"
    "{\\fonttbl{\\f0\\fnil\\fcharset0 Calibri;}{\\f1\\froman\\fprq2 Times New Roman;}}\r\n"
    "{\\colortbl ;\\red255\\green0\\blue0;\\red0\\green0\\blue255;}\r\n"
    "{\\*\\generator Riched20 10.0.19041}\\viewkind4\\uc1 \r\n"
    "\\pard\\sa200\\sl276\\slmult1\\qc\\f0\\fs22\\lang9 Caf\\'e9 \\b bold\\b0  "
    "\\cf1 red\\cf0  \\i\\f1\\fs32 big\\i0\\f0\\fs22\\par\r\n"
    "\\pard\\ul under\\ulnone  \\strike gone\\strike0  \\u8364? "
    "{\\*\\unknownthing hidden}{\\pict\\wmetafile8 0102ff}{\\object\\objemb{\\*\\objdata 0a0b}}"
    "x\\{y\\}\\\\z\\tab t\\line l\\par\r\n"
    "}\r\n";

TEST(RtfCodec, ReadsParagraphsFontsColoursAndStylesAndSkipsObjects)
{
    QTextDocument document;
    ReadRtf(&document, QString::fromLatin1(kWordPad));
    ASSERT_EQ(document.blockCount(), 2) << "the last \\par opens no paragraph";
    const QString first = document.begin().text();
    const QString second = document.begin().next().text();
    EXPECT_EQ(first, QStringLiteral("Caf\u00e9 bold red big"));
    EXPECT_EQ(second, QStringLiteral("under gone \u20ac x{y}\\z\tt\u2028l"));
    // The mask removes the vertical alignment bits, which would otherwise upset the comparison.
    EXPECT_EQ(document.begin().blockFormat().alignment() & Qt::AlignHorizontal_Mask,
              Qt::AlignHCenter);
    EXPECT_EQ(document.begin().next().blockFormat().alignment() & Qt::AlignHorizontal_Mask,
              Qt::AlignLeft)
        << "\\pard resets the paragraph";

    // toPlainText() gives one character for each document position, paragraph ends included, so an
    // index into this text serves as a position for FormatAt.
    const QString text = document.toPlainText();
    const QTextCharFormat cafe = FormatAt(document, text.indexOf(QStringLiteral("Caf")));
    EXPECT_EQ(cafe.fontFamilies().toStringList(), QStringList{QStringLiteral("Calibri")});
    // \fs counts half points: 22 is 11 points, and the 32 used for "big" is 16.
    EXPECT_DOUBLE_EQ(cafe.fontPointSize(), 11.0);
    EXPECT_NE(cafe.fontWeight(), QFont::Bold);
    EXPECT_EQ(FormatAt(document, text.indexOf(QStringLiteral("bold"))).fontWeight(), QFont::Bold);
    const QTextCharFormat red = FormatAt(document, text.indexOf(QStringLiteral("red")));
    EXPECT_EQ(red.foreground().color(), QColor(255, 0, 0));
    // \b0 came before this word, so bold has to be off again.
    EXPECT_NE(red.fontWeight(), QFont::Bold);
    const QTextCharFormat big = FormatAt(document, text.indexOf(QStringLiteral("big")));
    EXPECT_TRUE(big.fontItalic());
    EXPECT_DOUBLE_EQ(big.fontPointSize(), 16.0);
    EXPECT_EQ(big.fontFamilies().toStringList(), QStringList{QStringLiteral("Times New Roman")});
    EXPECT_TRUE(FormatAt(document, text.indexOf(QStringLiteral("under"))).fontUnderline());
    EXPECT_TRUE(FormatAt(document, text.indexOf(QStringLiteral("gone"))).fontStrikeOut());
    EXPECT_FALSE(FormatAt(document, text.indexOf(QStringLiteral("x{"))).fontStrikeOut());
    // Unknown groups marked with \*, pictures and objects are dropped with their contents; none of
    // their data may turn up as text.
    EXPECT_FALSE(text.contains(QStringLiteral("hidden")));
    EXPECT_FALSE(text.contains(QStringLiteral("0102ff")));
    EXPECT_FALSE(text.contains(QStringLiteral("0a0b")));
}

TEST(RtfCodec, WrittenDocumentReadsBackTheSame)
{
    QTextDocument document;
    QTextCursor cursor(&document);
    QTextCharFormat plain;
    // Braces and the backslash are RTF syntax and need escaping, and the two letters beyond ASCII
    // need codes to fit into 7 bits.
    cursor.insertText(QStringLiteral("Plain {braces} \\ and \u00e9\u20ac "), plain);
    QTextCharFormat styled;
    styled.setFontWeight(QFont::Bold);
    styled.setFontItalic(true);
    styled.setFontUnderline(true);
    styled.setFontPointSize(14);
    styled.setFontFamilies({QStringLiteral("DejaVu Serif")});
    styled.setForeground(QColor(0, 128, 0));
    styled.setBackground(QColor(255, 255, 0));
    cursor.insertText(QStringLiteral("styled"), styled);
    QTextBlockFormat right;
    right.setAlignment(Qt::AlignRight);
    // The plain format is passed along so that the new paragraph does not go on with the styled
    // one.
    cursor.insertBlock(right, plain);
    cursor.insertText(QStringLiteral("second\tline"), plain);

    const QString rtf = WriteRtf(&document);
    EXPECT_TRUE(IsRtfDocumentText(rtf));
    // An assertion, so that one bad character stops the loop at once and does not report every
    // later one.
    for (const QChar c : rtf) ASSERT_LT(c.unicode(), 128) << "RTF is written in 7 bits";
    QTextDocument read;
    ReadRtf(&read, rtf);
    EXPECT_EQ(read.toPlainText(), document.toPlainText());
    ASSERT_EQ(read.blockCount(), 2);
    EXPECT_EQ(read.lastBlock().blockFormat().alignment() & Qt::AlignHorizontal_Mask,
              Qt::AlignRight);
    const QTextCharFormat back = FormatAt(read, read.toPlainText().indexOf(QStringLiteral("sty")));
    EXPECT_EQ(back.fontWeight(), QFont::Bold);
    EXPECT_TRUE(back.fontItalic());
    EXPECT_TRUE(back.fontUnderline());
    EXPECT_DOUBLE_EQ(back.fontPointSize(), 14.0);
    EXPECT_EQ(back.fontFamilies().toStringList(), QStringList{QStringLiteral("DejaVu Serif")});
    EXPECT_EQ(back.foreground().color(), QColor(0, 128, 0));
    EXPECT_EQ(back.background().color(), QColor(255, 255, 0));
    // The bold of "styled" must not spread back to the text before it.
    EXPECT_NE(FormatAt(read, 0).fontWeight(), QFont::Bold);
    // Compares the whole text, so it also catches differences in properties not checked one by one
    // above.
    EXPECT_EQ(WriteRtf(&read), rtf) << "a read document writes the same RTF again";
}

TEST(RtfCodec, PlainAndMalformedTextIsReadAsFarAsItGoes)
{
    const struct {
        const char *input;
        const char *shown;
    } cases[] = {
        {"not rtf {\\b at all}", "not rtf {\\b at all}"},
        {"", ""},
        {"{\\rtf1 open group {\\b bold", "open group bold"},
        {"{\\rtf1 extra} close}} after", "extra close after"},
        {"{\\rtf1 cut \\'4", "cut "},
        {"{\\rtf1 \\u-3913? neg}", "\uf0b7 neg"},
    };
    for (const auto &c : cases) {
        QTextDocument document;
        ReadRtf(&document, QString::fromUtf8(c.input));
        // The expected text is decoded as UTF-8 because U+F0B7 takes several bytes in the literal.
        EXPECT_EQ(document.toPlainText(), QString::fromUtf8(c.shown)) << c.input;
    }
}

} // namespace
