// The bar code painter: patterns of the symbologies against encodings published with their
// standards, check characters, texts the types refuse, the widths and the painted picture.

#include "lumivane/model/data/barcode.h"
#include "tests/screenshots.h"

#include <QGuiApplication>
#include <QPainter>
#include <QSet>
#include <gtest/gtest.h>

namespace {

/// The pattern as modules ("1" dark, "0" light, "s" a short bar) with module 1 and ratio 2, so
/// that the width classes are 1, 2, 3 and 4 modules.
QString Modules(TBarcode &barcode)
{
    barcode.SetModule(1);
    barcode.SetRatio(2.0);
    QString modules;
    for (QChar c : barcode.GetPattern()) {
        const char16_t u = c.unicode();
        if (u >= u'0' && u <= u'3')
            modules += QString(u - u'0' + 1, u'0');
        else if (u >= u'5' && u <= u'8')
            modules += QString(u - u'5' + 1, u'1');
        else if (u >= u'A' && u <= u'D')
            modules += QString(u - u'A' + 1, u's');
        else
            modules += u'?';
    }
    return modules;
}

/// Narrow and wide elements (bar first) as modules: narrow 1, wide 2, then a narrow gap.
QString NarrowWide(const char *elements)
{
    QString modules;
    for (int i = 0; elements[i]; ++i)
        modules += QString(elements[i] == 'w' ? 2 : 1, i % 2 == 0 ? u'1' : u'0');
    return modules + u'0';
}

QString Joined(std::initializer_list<const char *> parts)
{
    QString text;
    for (const char *part : parts) text += QLatin1String(part);
    return text;
}

QString PatternOf(TBarType type, const QString &text, TCheckMethod check = chkNone)
{
    TBarcode barcode;
    barcode.SetBarType(type);
    barcode.SetCheckMethod(check);
    barcode.SetText(text);
    return barcode.GetPattern();
}

} // namespace

TEST(Barcode, Ean13WithCheckDigitGivesThePublishedModules)
{
    TBarcode barcode;
    barcode.SetCheckMethod(chkModulo10);
    barcode.SetText(QStringLiteral("123456789012"));
    // 1234567890128: the first digit 1 chooses the parity A A B A B B of digits 2 to 7.
    const QString expected =
        Joined({"101", "0010011", "0111101", "0011101", "0110001", "0000101", "0010001", "01010",
                "1001000", "1110100", "1110010", "1100110", "1101100", "1001000", "101"});
    EXPECT_EQ(Modules(barcode), expected);
    EXPECT_EQ(barcode.Text(), "1234567890128");
    EXPECT_EQ(expected.size(), 95);
    EXPECT_FALSE(barcode.PatternError());
}

TEST(Barcode, Ean8PadsOrCompletesTheText)
{
    TBarcode barcode;
    barcode.SetBarType(bcEAN8);
    barcode.SetCheckMethod(chkModulo10);
    barcode.SetText(QStringLiteral("1234567"));
    EXPECT_EQ(Modules(barcode), Joined({"101", "0011001", "0010011", "0111101", "0100011", "01010",
                                        "1001110", "1010000", "1000100", "1110010", "101"}));
    EXPECT_EQ(barcode.Text(), "12345670");

    barcode.SetCheckMethod(chkNone);
    barcode.SetText(QStringLiteral("1234567"));
    EXPECT_FALSE(barcode.GetPattern().isEmpty());
    EXPECT_EQ(barcode.Text(), "01234567");
}

TEST(Barcode, UpcAGetsItsCheckDigit)
{
    TBarcode barcode;
    barcode.SetBarType(bcUPC_A);
    barcode.SetCheckMethod(chkModulo10);
    // The twelfth digit is replaced by the check digit of the first eleven.
    barcode.SetText(QStringLiteral("036000291450"));
    const QString modules = Modules(barcode);
    EXPECT_EQ(barcode.Text(), "036000291452");
    // Guard, six digits of set A (0 = 0001101, 3 = 0111101), centre, six of set C, guard.
    EXPECT_TRUE(modules.startsWith(QStringLiteral("1010001101") + QStringLiteral("0111101")));
    EXPECT_TRUE(modules.endsWith(QStringLiteral("1101100101"))); // 2 of set C, then the guard
    EXPECT_EQ(modules.size(), 95);
}

TEST(Barcode, Code39SkipsCharactersOutsideItsSet)
{
    // The published elements of "*", "A", "B" and "C" (bar, space ... "w" wide).
    const QString star = NarrowWide("nwnnwnwnn");
    const QString expected =
        star + NarrowWide("wnnnnwnnw") + NarrowWide("nnwnnwnnw") + NarrowWide("wnwnnwnnn") + star;
    TBarcode barcode;
    barcode.SetBarType(bc39);
    barcode.SetText(QStringLiteral("AB?C"));
    EXPECT_EQ(Modules(barcode), expected);
}

TEST(Barcode, Code39CheckCharacterIsModulo43)
{
    // C 12 + O 24 + D 13 + E 14 + 3 + 9 = 75, 75 mod 43 = 32: "W".
    EXPECT_EQ(PatternOf(bc39, QStringLiteral("CODE39"), chkModulo10),
              PatternOf(bc39, QStringLiteral("CODE39W")));
    EXPECT_NE(PatternOf(bc39, QStringLiteral("CODE39"), chkModulo10),
              PatternOf(bc39, QStringLiteral("CODE39")));
}

TEST(Barcode, Code39FullAsciiUsesTheTwoCharacterForms)
{
    EXPECT_EQ(PatternOf(bc39Extended, QStringLiteral("a$\x7f")),
              PatternOf(bc39, QStringLiteral("+A/D%T")));
    TBarcode barcode;
    barcode.SetBarType(bc39Extended);
    barcode.SetText(QStringLiteral("ab"));
    barcode.GetPattern();
    EXPECT_EQ(barcode.Text(), "ab"); // the text itself is kept
}

TEST(Barcode, Code128StartStopAndCheckSymbol)
{
    TBarcode barcode;
    barcode.SetBarType(bc128B);
    barcode.SetText(QStringLiteral("Wikipedia"));
    const QString modules = Modules(barcode);
    // Start B, nine data symbols, the check symbol (11 modules each) and the stop pattern.
    EXPECT_EQ(modules.size(), 11 * 11 + 13);
    EXPECT_TRUE(modules.startsWith(QStringLiteral("11010010000")));
    EXPECT_TRUE(modules.endsWith(QStringLiteral("1100011101011")));
    // The check: (104 + W 55 x 1 + i 73 x 2 + ... + a 65 x 9) mod 103 = 88, the value of "x".
    TBarcode x;
    x.SetBarType(bc128B);
    x.SetText(QStringLiteral("x"));
    const QString xModules = Modules(x);
    EXPECT_EQ(modules.mid(10 * 11, 11), xModules.mid(11, 11));
    // A blank is value 0.
    TBarcode blank;
    blank.SetBarType(bc128B);
    blank.SetText(QStringLiteral(" "));
    EXPECT_EQ(Modules(blank).mid(11, 11), "11011001100");
}

TEST(Barcode, Code128CPadsAnOddNumberOfDigits)
{
    TBarcode barcode;
    barcode.SetBarType(bc128C);
    barcode.SetText(QStringLiteral("12345"));
    const QString modules = Modules(barcode);
    EXPECT_EQ(barcode.Text(), "012345");
    EXPECT_TRUE(modules.startsWith(QStringLiteral("11010011100"))); // start C
    EXPECT_EQ(modules.size(), 11 * 5 + 13);                         // start, 01 23 45, check, stop
    EXPECT_EQ(PatternOf(bc128C, QStringLiteral("012345")), barcode.GetPattern());
}

TEST(Barcode, Ean128PutsFnc1AfterTheStart)
{
    const QString ean = PatternOf(bcEAN128C, QStringLiteral("0123"));
    const QString plain = PatternOf(bc128C, QStringLiteral("0123"));
    // One symbol more (FNC1, 6 codes); start and data are the same, the check differs.
    EXPECT_EQ(ean.size(), plain.size() + 6);
    EXPECT_EQ(ean.left(6), plain.left(6));
    EXPECT_EQ(ean.mid(12, 12), plain.mid(6, 12));

    TBarcode barcode;
    barcode.SetBarType(bcEAN128C);
    barcode.SetCheckMethod(chkModulo10);
    barcode.SetText(QStringLiteral("123456789012"));
    barcode.GetPattern();
    EXPECT_EQ(barcode.Text(), "01234567890128");
}

TEST(Barcode, Code93ChecksAreModulo47)
{
    // "TEST93" carries the check characters "+" and "6": its data and checks are the symbols
    // of the text "TEST93+6".
    const QString checked = PatternOf(bc93, QStringLiteral("TEST93"));
    const QString longer = PatternOf(bc93, QStringLiteral("TEST93+6"));
    ASSERT_EQ(checked.size(), 6 * 9 + 7);
    EXPECT_EQ(checked.left(6 * 9), longer.left(6 * 9));
    EXPECT_TRUE(checked.endsWith(QStringLiteral("5050805"))); // stop 111141 and the closing bar
}

TEST(Barcode, Code93FullAsciiUsesTheShiftCharacters)
{
    const QString lower = PatternOf(bc93Extended, QStringLiteral("a"));
    const QString upper = PatternOf(bc93Extended, QStringLiteral("A"));
    // Start, (+), A, C, K, stop against start, A, C, K, stop: the "A" symbols match.
    EXPECT_EQ(lower.size(), upper.size() + 6);
    EXPECT_EQ(lower.mid(12, 6), upper.mid(6, 6));
    EXPECT_NE(lower.mid(6, 6), PatternOf(bc93, QStringLiteral("+")).mid(6, 6));
}

TEST(Barcode, MsiAppendsTheModulo10Digit)
{
    TBarcode barcode;
    barcode.SetBarType(bcMSI);
    barcode.SetText(QStringLiteral("1234567"));
    const QString pattern = barcode.GetPattern();
    ASSERT_TRUE(pattern.startsWith(QStringLiteral("60")) &&
                pattern.endsWith(QStringLiteral("515")));
    QString digits;
    for (int at = 2; at + 8 <= pattern.size() - 3; at += 8) {
        int digit = 0;
        for (int bit = 0; bit < 4; ++bit)
            digit = digit * 2 + (pattern.mid(at + 2 * bit, 2) == QStringLiteral("60") ? 1 : 0);
        digits += QString::number(digit);
    }
    EXPECT_EQ(digits, "12345674");
}

TEST(Barcode, TwoOfFiveAndPostnetAndCodabar)
{
    // An odd last digit of interleaved 2 of 5 is not encoded.
    EXPECT_EQ(PatternOf(bc_2_5_interleaved, QStringLiteral("12345")),
              PatternOf(bc_2_5_interleaved, QStringLiteral("1234")));
    // Interleaved "12": bars of 1 (wnnnw) between the spaces of 2 (nwnnw).
    EXPECT_EQ(PatternOf(bc_2_5_interleaved, QStringLiteral("12")), "5050"
                                                                   "6051505061"
                                                                   "605");

    TBarcode postnet;
    postnet.SetBarType(bcPostNet);
    postnet.SetText(QStringLiteral("1"));
    // Frame bar, 00011 (three short bars, two full), frame bar, with wide spaces.
    EXPECT_EQ(Modules(postnet), "100"
                                "s00s00s00100100"
                                "1");

    // Codabar leaves out characters outside its set and frames the text with A and B.
    EXPECT_EQ(PatternOf(bcCodabar, QStringLiteral("1x2")),
              PatternOf(bcCodabar, QStringLiteral("12")));
}

TEST(Barcode, AddOnsAndUpcE)
{
    TBarcode five;
    five.SetBarType(bcUPC_Supp5);
    five.SetCheckMethod(chkModulo10);
    five.SetText(QStringLiteral("52495"));
    const QString modules = Modules(five);
    // 3 x (5 + 4 + 5) + 9 x (2 + 9) = 141: parity B A B A A; the check 1 is shown, not encoded.
    EXPECT_EQ(modules, Joined({"1011", "0111001", "01", "0010011", "01", "0011101", "01", "0001011",
                               "01", "0110001"}));
    EXPECT_EQ(five.Text(), "524951");

    TBarcode two;
    two.SetBarType(bcUPC_Supp2);
    two.SetText(QStringLiteral("34"));
    // 34 mod 4 = 2: even, then odd parity.
    EXPECT_EQ(Modules(two), Joined({"1011", "0100001", "01", "0100011"}));

    TBarcode e0;
    e0.SetBarType(bcUPC_E0);
    e0.SetText(QStringLiteral("1234565"));
    const QString zero = Modules(e0);
    e0.SetBarType(bcUPC_E1);
    const QString one = Modules(e0);
    EXPECT_EQ(zero.size(), 3 + 42 + 6);
    EXPECT_TRUE(zero.endsWith(QStringLiteral("010101")));
    // Number system 1 inverts the parity: the first digit (1) is odd (A) in E1, even (B) in E0.
    EXPECT_EQ(zero.mid(3, 7), "0110011");
    EXPECT_EQ(one.mid(3, 7), "0011001");
}

TEST(Barcode, TextsThatCannotBeEncodedGiveNoPattern)
{
    struct Case {
        TBarType type;
        const char *text;
        TCheckMethod check;
    } const cases[] = {
        {bcEAN13, "12A4", chkNone},
        {bcEAN13, "12345678901234", chkNone},
        {bcEAN13, "1234567890123", chkModulo10},
        {bcEAN8, "123456789", chkNone},
        {bc93, "Test", chkNone},
        {bc128C, "12-34", chkNone},
        {bcUPC_A, "1234567890123", chkNone},
        {bcUPC_E0, "12345678", chkNone},
        {bcUPC_Supp2, "123", chkNone},
        {bcEAN128B, "AB", chkModulo10},
        {bcMSI, "", chkNone},
    };
    for (const Case &c : cases) {
        TBarcode barcode;
        barcode.SetBarType(c.type);
        barcode.SetCheckMethod(c.check);
        barcode.SetText(QLatin1String(c.text));
        SCOPED_TRACE(c.text);
        EXPECT_TRUE(barcode.GetPattern().isEmpty());
        EXPECT_TRUE(barcode.PatternError());
        EXPECT_EQ(barcode.GetTotalWidth(), 45);
    }
    // Blanks around the digits of a digit-only type are trimmed and kept off the text.
    TBarcode trimmed;
    trimmed.SetText(QStringLiteral(" 1234567890128 "));
    EXPECT_FALSE(trimmed.GetPattern().isEmpty());
    EXPECT_EQ(trimmed.Text(), "1234567890128");
}

TEST(Barcode, ErrorTextIsPaintedInRed)
{
    TBarcode barcode;
    barcode.SetBarType(bc93);
    barcode.SetText(QStringLiteral("lower"));
    const QImage picture = barcode.GetBitmap();
    EXPECT_EQ(picture.width(), 45 + 15 + 15);
    EXPECT_EQ(picture.height(), 40 + 5 + 10);
    int red = 0, black = 0;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) {
            const QColor c = picture.pixelColor(x, y);
            if (c.red() > c.green() + 60 && c.red() > c.blue() + 60) ++red;
            if (c == Qt::black) ++black;
        }
    EXPECT_GT(red, 5);
    EXPECT_EQ(black, 0);
    EXPECT_TRUE(barcode.PatternError());
}

TEST(Barcode, RatioIsClampedByType)
{
    const struct {
        TBarType type;
        double ratio;
    } cases[] = {{bc39, 2.0}, {bc_2_5_matrix, 2.25}, {bc128B, 1.5}, {bcEAN13, 2.0}};
    for (const auto &c : cases) {
        TBarcode barcode;
        barcode.SetBarType(c.type);
        barcode.SetText(QStringLiteral("12"));
        barcode.SetRatio(1.5);
        barcode.GetPattern();
        EXPECT_DOUBLE_EQ(barcode.Ratio(), c.ratio) << int(c.type);
    }
    TBarcode widths;
    widths.SetModule(2);
    widths.SetRatio(2.0);
    widths.SetText(QStringLiteral("1"));
    widths.GetPattern();
    EXPECT_EQ(widths.ElementWidth(1), 2);
    EXPECT_EQ(widths.ElementWidth(2), 4);
    EXPECT_EQ(widths.ElementWidth(3), 6);
    EXPECT_EQ(widths.ElementWidth(4), 8);
}

TEST(Barcode, SettersSignalOnlyRealChanges)
{
    TBarcode barcode;
    int changes = 0;
    barcode.OnChange = [&](TObject *) { ++changes; };
    barcode.SetModule(0);
    barcode.SetModule(50);
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(barcode.Module(), 2);
    barcode.SetModule(3);
    barcode.SetLineSize(40); // unchanged
    barcode.SetColor(clRed); // a plain value
    EXPECT_EQ(changes, 1);
    barcode.SetText(QStringLiteral("1"));
    barcode.SetText(QStringLiteral("1"));
    EXPECT_EQ(changes, 3);
}

TEST(Barcode, ChangingTheTypeMakesANewPattern)
{
    TBarcode barcode;
    barcode.SetText(QStringLiteral("1234567890128"));
    const QString ean = barcode.GetPattern();
    barcode.SetBarType(bc39);
    EXPECT_NE(barcode.GetPattern(), ean);
    EXPECT_EQ(barcode.GetPattern(), PatternOf(bc39, QStringLiteral("1234567890128")));
}

TEST(Barcode, PaintedBarsFollowThePattern)
{
    TBarcode barcode;
    barcode.SetBarType(bc39);
    barcode.SetText(QStringLiteral("A1"));
    barcode.SetShowText(false);
    const QString modules = Modules(barcode);
    barcode.SetModule(2); // two pixels a module; ratio 2 keeps wide = 2 modules
    const QImage picture = barcode.GetBitmap();
    ASSERT_EQ(picture.width(), 15 + 2 * int(modules.size()) + 15);
    const int y = 5 + 20;
    QString painted;
    for (int x = 15; x < picture.width() - 15; x += 2)
        painted += picture.pixelColor(x, y) == Qt::black ? u'1' : u'0';
    EXPECT_EQ(painted, modules);
    // The gaps stay in the background colour; bars start at the top gap.
    EXPECT_EQ(picture.pixelColor(14, y), Qt::white);
    EXPECT_EQ(picture.pixelColor(15, 5), Qt::black);
    EXPECT_EQ(picture.pixelColor(15, 4), Qt::white);
    EXPECT_EQ(picture.pixelColor(15, 44), Qt::black);
    EXPECT_EQ(picture.pixelColor(15, 45), Qt::white);
}

TEST(Barcode, DrawInRectUsesTheCellFormAndRestoresTheSettings)
{
    TBarcode barcode;
    barcode.SetBarType(bc39);
    barcode.SetText(QStringLiteral("A"));
    barcode.SetModule(4);
    barcode.SetLeftGap(20);
    barcode.SetTopGap(7);
    barcode.SetLineSize(33);
    int changes = 0;
    barcode.OnChange = [&](TObject *) { ++changes; };
    QImage cell(200, 40, QImage::Format_RGB32);
    cell.fill(Qt::gray);
    {
        QPainter painter(&cell);
        painter.setBrush(QColor(Qt::yellow));
        barcode.DrawInRect(painter, QRect(10, 10, 150, 20));
    }
    // The first bar of "*" is one pixel wide at x = 10 + 3, rows 12 .. 26 (15 pixels).
    EXPECT_EQ(cell.pixelColor(13, 12), Qt::black);
    EXPECT_EQ(cell.pixelColor(13, 26), Qt::black);
    EXPECT_EQ(cell.pixelColor(13, 11), Qt::yellow);
    EXPECT_EQ(cell.pixelColor(13, 27), Qt::yellow);
    EXPECT_EQ(cell.pixelColor(14, 20), Qt::white); // the wide space after it, in Color
    EXPECT_EQ(cell.pixelColor(12, 20), Qt::yellow);
    EXPECT_EQ(cell.pixelColor(9, 20), Qt::gray); // outside the cell
    EXPECT_EQ(barcode.Module(), 4);
    EXPECT_EQ(barcode.LeftGap(), 20);
    EXPECT_EQ(barcode.TopGap(), 7);
    EXPECT_EQ(barcode.LineSize(), 33);
    EXPECT_TRUE(barcode.ShowText());
    EXPECT_EQ(changes, 0);
}

TEST(Barcode, Ean13TextSitsUnderTheBars)
{
    TBarcode barcode;
    barcode.SetText(QStringLiteral("1234567890128"));
    const QImage picture = barcode.GetBitmap();
    EXPECT_TRUE(SaveScreenshot(picture, QStringLiteral("barcode_ean13.png")));
    ASSERT_EQ(picture.width(), 15 + 2 * 95 + 15);
    // The first digit stands left of the bars; the groups cover the bottom of the data bars.
    bool firstDigit = false;
    for (int y = 30; y < picture.height(); ++y)
        for (int x = 0; x < 15; ++x)
            if (picture.pixelColor(x, y) != Qt::white) firstDigit = true;
    EXPECT_TRUE(firstDigit);
    // The guards reach below the text's top; the bars of the data above it stay whole.
    EXPECT_EQ(picture.pixelColor(15, 44), Qt::black);
}

namespace {

/// The module widths of the elements of a pattern from `from` (module 1, ratio 2).
std::vector<int> Widths(const QString &pattern, int from, int count)
{
    std::vector<int> widths;
    for (int i = from; i < from + count && i < pattern.size(); ++i) {
        const char16_t u = pattern.at(i).unicode();
        widths.push_back(u >= u'5' ? u - u'5' + 1 : u - u'0' + 1);
    }
    return widths;
}

} // namespace

TEST(Barcode, Code128SymbolsKeepTheStandardsRules)
{
    // Every data symbol of set B (values 0..95) is 11 modules of three bars and three spaces;
    // the bars take an even number of modules; no two symbols are alike.
    QSet<QString> seen;
    for (int c = 32; c < 128; ++c) {
        const QString pattern = PatternOf(bc128B, QString(QChar(c)));
        ASSERT_EQ(pattern.size(), 6 * 3 + 7) << c;
        const std::vector<int> w = Widths(pattern, 6, 6);
        int total = 0;
        for (int x : w) {
            EXPECT_GE(x, 1);
            EXPECT_LE(x, 4);
            total += x;
        }
        EXPECT_EQ(total, 11) << c;
        EXPECT_EQ((w[0] + w[2] + w[4]) % 2, 0) << c;
        seen.insert(pattern.mid(6, 6));
    }
    EXPECT_EQ(seen.size(), 96);
    // Set A reaches the control characters as values 64..95: the same symbols as "`".."DEL"
    // of set B.
    EXPECT_EQ(PatternOf(bc128A, QString(QChar(1))).mid(6, 6),
              PatternOf(bc128B, QStringLiteral("a")).mid(6, 6));
}

TEST(Barcode, Code93AndCode39SymbolsKeepTheStandardsRules)
{
    // Code 93 in full ASCII reaches all 47 symbols: each is 9 modules of three bars and three
    // spaces, and no two are alike.
    QSet<QString> symbols;
    for (int c = 0; c < 128; ++c) {
        const QString pattern = PatternOf(bc93Extended, QString(QChar(c)));
        ASSERT_FALSE(pattern.isEmpty()) << c;
        // Start, one or two symbols, C, K, stop and the closing bar.
        for (int at = 0; at + 7 < pattern.size(); at += 6) {
            const std::vector<int> w = Widths(pattern, at, 6);
            EXPECT_EQ(w[0] + w[1] + w[2] + w[3] + w[4] + w[5], 9) << c;
            symbols.insert(pattern.mid(at, 6));
        }
    }
    EXPECT_EQ(symbols.size(), 48); // with the start/stop symbol
    // Code 39: 44 characters of nine elements, exactly three of them wide, all different.
    QSet<QString> characters;
    const QString set = QStringLiteral("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ-. $/+%");
    for (QChar c : set) {
        const QString pattern = PatternOf(bc39, QString(c));
        ASSERT_EQ(pattern.size(), 30) << c.toLatin1();
        const QString symbol = pattern.mid(10, 9);
        EXPECT_EQ(symbol.count(u'6') + symbol.count(u'1'), 3) << c.toLatin1();
        EXPECT_EQ(pattern.at(19), u'0'); // the narrow gap after it
        characters.insert(symbol);
    }
    characters.insert(PatternOf(bc39, QString()).left(9));
    EXPECT_EQ(characters.size(), 44);
}

TEST(Barcode, EveryPatternStartsFromTheTextAsSet)
{
    // A pattern prepares the text (pads it, adds its check digit) and shows the result in
    // `Text`; the next pattern, after a change of type or check method, starts again from the
    // text as it was set, never from that prepared form.
    struct Setting {
        TBarType type;
        TCheckMethod check;
    };
    struct Case {
        const char *text;
        std::vector<Setting> settings; // each one applied and its pattern made
        const char *shown;             // `Text` after the last pattern
    } const cases[] = {
        // Without a check digit the seven digits are padded, not read as eight with one.
        {"1234567", {{bcEAN8, chkModulo10}, {bcEAN8, chkNone}}, "01234567"},
        // Through EAN-13 and back: no second check digit, no EAN-8 too long.
        {"1234567",
         {{bcEAN8, chkModulo10}, {bcEAN13, chkModulo10}, {bcEAN8, chkModulo10}},
         "12345670"},
        {"123456789012", {{bcEAN13, chkModulo10}, {bcEAN13, chkNone}}, "0123456789012"},
        {"3600029145", {{bcUPC_A, chkModulo10}, {bcUPC_A, chkNone}}, "003600029145"},
        {"123456", {{bcUPC_E0, chkModulo10}, {bcUPC_E1, chkNone}}, "0123456"},
        {"52495", {{bcUPC_Supp5, chkModulo10}, {bcUPC_Supp5, chkNone}}, "52495"},
        {"34", {{bcUPC_Supp2, chkModulo10}, {bcUPC_Supp2, chkNone}}, "34"},
        {"34", {{bcUPC_Supp2, chkModulo10}, {bcUPC_Supp5, chkModulo10}}, "000349"},
        {"123", {{bc128C, chkNone}, {bcEAN128C, chkModulo10}}, "1236"},
        {"12345",
         {{bcEAN128B, chkModulo10}, {bc128B, chkModulo10}, {bcEAN128B, chkModulo10}},
         "123457"},
        {" 1234567 ", {{bcEAN8, chkModulo10}, {bc39, chkNone}}, " 1234567 "},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        TBarcode barcode;
        barcode.SetText(QLatin1String(c.text));
        for (const Setting &setting : c.settings) {
            barcode.SetBarType(setting.type);
            barcode.SetCheckMethod(setting.check);
            barcode.GetPattern();
        }
        const Setting &last = c.settings.back();
        const QString fresh = PatternOf(last.type, QLatin1String(c.text), last.check);
        ASSERT_FALSE(fresh.isEmpty());
        EXPECT_EQ(barcode.GetPattern(), fresh);
        EXPECT_EQ(barcode.Text(), c.shown);
    }

    // EAN-8, EAN-13 and EAN-8 again give the first pattern again.
    TBarcode barcode;
    barcode.SetBarType(bcEAN8);
    barcode.SetCheckMethod(chkModulo10);
    barcode.SetText(QStringLiteral("1234567"));
    const QString first = barcode.GetPattern();
    barcode.SetBarType(bcEAN13);
    EXPECT_FALSE(barcode.GetPattern().isEmpty());
    EXPECT_EQ(barcode.Text(), "0000012345670"); // not from the prepared "12345670"
    barcode.SetBarType(bcEAN8);
    EXPECT_EQ(barcode.GetPattern(), first);
    EXPECT_EQ(barcode.Text(), "12345670");
    // A new type shows the text as set until its own pattern is made.
    barcode.SetBarType(bcUPC_A);
    EXPECT_EQ(barcode.Text(), "1234567");
}

TEST(Barcode, EveryTypeIsPaintedWithItsText)
{
    // One readable text of each type, painted with its human-readable text and saved for people
    // to look at (build/screenshots/barcode_<type>.png).
    struct Sample {
        TBarType type;
        const char *text;
        TCheckMethod check;
    } const samples[] = {
        {bc_2_5_interleaved, "12345678", chkNone},
        {bc_2_5_industrial, "1234", chkNone},
        {bc_2_5_matrix, "1234", chkNone},
        {bc39, "CODE 39", chkModulo10},
        {bc39Extended, "Code 39", chkNone},
        {bc128A, "CODE 128", chkNone},
        {bc128B, "Code 128", chkNone},
        {bc128C, "12345678", chkNone},
        {bc93, "CODE 93", chkNone},
        {bc93Extended, "Code 93", chkNone},
        {bcMSI, "80523", chkNone},
        {bcPostNet, "12345", chkNone},
        {bcCodabar, "1234-5", chkNone},
        {bcEAN8, "9638507", chkModulo10},
        {bcEAN13, "400638133393", chkModulo10},
        {bcUPC_A, "03600029145", chkModulo10},
        {bcUPC_E0, "1234565", chkNone},
        {bcUPC_E1, "1234565", chkNone},
        {bcUPC_Supp2, "34", chkNone},
        {bcUPC_Supp5, "52495", chkModulo10},
        {bcEAN128A, "ABC12", chkNone},
        {bcEAN128B, "Ab12", chkNone},
        {bcEAN128C, "123456", chkModulo10},
    };
    const TTypeInfo *info = TTypeInfoOf<TBarType>::Get();
    ASSERT_EQ(std::size(samples), size_t(info->EnumNames.size()));
    QSet<int> types;
    for (const Sample &s : samples) {
        const QString name = GetEnumName(info, s.type);
        SCOPED_TRACE(name.toStdString());
        types.insert(s.type);
        TBarcode barcode;
        barcode.SetBarType(s.type);
        barcode.SetCheckMethod(s.check);
        barcode.SetText(QLatin1String(s.text));
        const QImage picture = barcode.GetBitmap();
        EXPECT_FALSE(barcode.PatternError());
        EXPECT_EQ(picture.width(), 15 + barcode.GetTotalWidth() + 15);
        // Bars on the first row of bars, and the text's ink beside them.
        const int row = barcode.TopGap();
        int bars = 0;
        for (int x = 0; x < picture.width(); ++x)
            if (picture.pixelColor(x, row) == Qt::black) ++bars;
        EXPECT_GT(bars, 10);
        EXPECT_GT(SampledColours(picture, 1), 2); // the text is anti-aliased
        EXPECT_TRUE(SaveScreenshot(picture, QStringLiteral("barcode_%1.png").arg(name)));
    }
    EXPECT_EQ(types.size(), qsizetype(std::size(samples))); // each type once
}
