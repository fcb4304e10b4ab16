// The bar code painter against an independent encoder (libzint): for valid texts the painted
// bars and spaces, run by run, are those the other encoder gives for the same symbol.

#include "lumivane/model/data/barcode.h"

#include <QImage>
#include <QString>
#include <QStringList>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>
#include <zint.h>

namespace {

/// What the other encoder makes of a text.
struct PeerSymbol {
    bool ok = false;
    QString runs;  // "b1 s2 b1 ..." in modules
    QString shown; // its human-readable text (with the check digits it added)
    QString error;
};

/// A run-length form of alternating dark and light elements, bar first.
QString RunsOf(const std::vector<bool> &dark, int unit)
{
    QStringList runs;
    for (size_t i = 0; i < dark.size();) {
        size_t j = i;
        while (j < dark.size() && dark[j] == dark[i]) ++j;
        const int length = int(j - i);
        // A run that is no whole number of modules shows as a fraction.
        runs << (length % unit == 0
                     ? QStringLiteral("%1%2").arg(QChar(dark[i] ? u'b' : u's')).arg(length / unit)
                     : QStringLiteral("%1%2/%3")
                           .arg(QChar(dark[i] ? u'b' : u's'))
                           .arg(length)
                           .arg(unit));
        i = j;
    }
    return runs.join(u' ');
}

PeerSymbol Peer(int symbology, const std::string &input, int option2 = 0)
{
    std::unique_ptr<zint_symbol, void (*)(zint_symbol *)> symbol(ZBarcode_Create(),
                                                                 ZBarcode_Delete);
    symbol->symbology = symbology;
    symbol->option_2 = option2;
    PeerSymbol result;
    const int rc = ZBarcode_Encode(
        symbol.get(), reinterpret_cast<const unsigned char *>(input.data()), int(input.size()));
    result.error = QString::fromUtf8(symbol->errtxt);
    if (rc >= ZINT_ERROR || symbol->rows != 1) return result;
    // One row of modules, eight to a byte, the first in the lowest bit.
    std::vector<bool> dark;
    for (int x = 0; x < symbol->width; ++x)
        dark.push_back((symbol->encoded_data[0][x >> 3] >> (x & 7)) & 1);
    // A closing space (its Codabar ends in a gap) is one with the quiet zone.
    while (!dark.empty() && !dark.back()) dark.pop_back();
    result.ok = true;
    result.runs = RunsOf(dark, 1);
    result.shown = QString::fromUtf8(reinterpret_cast<const char *>(symbol->text));
    return result;
}

/// The runs our painter puts on its picture (module `module`, the given ratio, no text),
/// measured in modules; the gaps on both sides are left out.
QString PaintedRuns(TBarType type, const QString &text, TCheckMethod check, double ratio,
                    int module = 1)
{
    TBarcode barcode;
    barcode.SetBarType(type);
    barcode.SetCheckMethod(check);
    barcode.SetText(text);
    barcode.SetModule(module);
    barcode.SetRatio(ratio);
    barcode.SetShowText(false);
    const QImage picture = barcode.GetBitmap();
    if (barcode.PatternError()) return QStringLiteral("(no pattern)");
    const int y = barcode.TopGap() + 1; // full bars only
    std::vector<bool> dark;
    for (int x = barcode.LeftGap(); x < picture.width() - barcode.RightGap(); ++x)
        dark.push_back(picture.pixelColor(x, y) == Qt::black);
    while (!dark.empty() && !dark.back()) dark.pop_back(); // a closing space is background
    return RunsOf(dark, module);
}

struct PeerCase {
    TBarType type;
    std::string text;
    TCheckMethod check;
    int symbology;
    std::string input;
    int option2;
    double ratio; // the other encoder's wide to narrow
};

void ExpectSameRuns(const PeerCase &c)
{
    SCOPED_TRACE(QStringLiteral("type %1, text \"%2\"")
                     .arg(int(c.type))
                     .arg(QString::fromStdString(c.text))
                     .toStdString());
    const PeerSymbol peer = Peer(c.symbology, c.input, c.option2);
    ASSERT_TRUE(peer.ok) << peer.error.toStdString();
    EXPECT_EQ(PaintedRuns(c.type, QString::fromStdString(c.text), c.check, c.ratio).toStdString(),
              peer.runs.toStdString());
}

std::string Digits(int n, int first)
{
    std::string s;
    for (int i = 0; i < n; ++i) s += char('0' + (first + i) % 10);
    return s;
}

} // namespace

TEST(BarcodePeer, EanAndUpcMatchTheOtherEncoder)
{
    std::vector<PeerCase> cases = {
        {bcEAN8, "1234567", chkModulo10, BARCODE_EANX, "1234567", 0, 2.0},
        {bcEAN8, "9638507", chkModulo10, BARCODE_EANX, "9638507", 0, 2.0},
        {bcEAN8, "55123457", chkNone, BARCODE_EANX, "5512345", 0, 2.0},
        {bcEAN13, "4006381333931", chkNone, BARCODE_EANX, "400638133393", 0, 2.0},
        {bcUPC_A, "036000291450", chkModulo10, BARCODE_UPCA, "03600029145", 0, 2.0},
        {bcUPC_A, "012345678905", chkNone, BARCODE_UPCA, "01234567890", 0, 2.0},
        {bcUPC_A, "98765432109", chkModulo10, BARCODE_UPCA, "09876543210", 0, 2.0},
    };
    // Every first digit of EAN-13, which chooses the parity of the left half.
    for (int first = 0; first < 10; ++first) {
        const std::string twelve = Digits(1, first) + Digits(11, first + 3);
        cases.push_back({bcEAN13, twelve, chkModulo10, BARCODE_EANX, twelve, 0, 2.0});
    }
    for (const PeerCase &c : cases) ExpectSameRuns(c);
}

TEST(BarcodePeer, UpcEMatchesTheOtherEncoderForEveryParity)
{
    // The six digits and the check digit the other encoder computes (over the expanded UPC-A
    // number) are our text; the check digit chooses the parity, number system 1 inverts it.
    for (int ns = 0; ns < 2; ++ns) {
        int parities = 0;
        for (int second = 0; second < 10; ++second) {
            for (int last = 0; last < 10; ++last) {
                // The last of the six digits chooses how they expand; 3, 4 and 5 in the middle
                // keep every expansion valid.
                const std::string input =
                    Digits(1, ns) + "1" + Digits(1, second) + "345" + Digits(1, last);
                const PeerSymbol peer = Peer(BARCODE_UPCE, input);
                ASSERT_TRUE(peer.ok) << input << ": " << peer.error.toStdString();
                ASSERT_EQ(peer.shown.size(), 8) << input;
                const QString ours = peer.shown.mid(1);
                SCOPED_TRACE(ours.toStdString());
                EXPECT_EQ(
                    PaintedRuns(ns == 0 ? bcUPC_E0 : bcUPC_E1, ours, chkNone, 2.0).toStdString(),
                    peer.runs.toStdString());
                parities |= 1 << (peer.shown.back().unicode() - u'0');
            }
        }
        EXPECT_EQ(parities, 0x3FF) << ns; // all ten check digits were met
    }
}

TEST(BarcodePeer, AddOnsMatchTheOtherEncoder)
{
    std::vector<PeerCase> cases;
    // "0000d": the add-on check 3 x d mod 10 runs through all ten parity patterns.
    for (int d = 0; d < 10; ++d) {
        const std::string five = "0000" + Digits(1, d);
        cases.push_back({bcUPC_Supp5, five, chkNone, BARCODE_EANX, five, 0, 2.0});
    }
    for (const char *five : {"52495", "90000", "24680"})
        cases.push_back({bcUPC_Supp5, five, chkModulo10, BARCODE_EANX, five, 0, 2.0});
    for (const char *two : {"00", "01", "02", "03", "34", "99"})
        cases.push_back({bcUPC_Supp2, two, chkNone, BARCODE_EANX, two, 0, 2.0});
    for (const PeerCase &c : cases) ExpectSameRuns(c);
}

TEST(BarcodePeer, Code128MatchesTheOtherEncoder)
{
    // The printable characters in two parts (the other encoder takes 60 symbols at most).
    std::string low, high;
    for (char c = ' '; c < 'P'; ++c) low += c;
    for (char c = 'P'; c <= '~'; ++c) high += c;
    const std::vector<PeerCase> cases = {
        {bc128B, "Hello, World!", chkNone, BARCODE_CODE128B, "Hello, World!", 0, 2.0},
        {bc128B, "lumivane {1.0} ~|`", chkNone, BARCODE_CODE128B, "lumivane {1.0} ~|`", 0, 2.0},
        {bc128B, low, chkNone, BARCODE_CODE128B, low, 0, 2.0},
        {bc128B, high, chkNone, BARCODE_CODE128B, high, 0, 2.0},
        {bc128B, "1234", chkNone, BARCODE_CODE128B, "1234", 0, 2.0},
        {bc128C, "1234", chkNone, BARCODE_CODE128, "1234", 0, 2.0},
        {bc128C, "9876543210", chkNone, BARCODE_CODE128, "9876543210", 0, 2.0},
        {bc128C, "0011223344556677889900", chkNone, BARCODE_CODE128, "0011223344556677889900", 0,
         2.0},
        // A control character first makes the other encoder start in set A too.
        {bc128A, "\tTAB 1", chkNone, BARCODE_CODE128, "\tTAB 1", 0, 2.0},
    };
    for (const PeerCase &c : cases) ExpectSameRuns(c);
}

TEST(BarcodePeer, Code93MatchesTheOtherEncoder)
{
    const std::string all = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ-. $/+%";
    const std::vector<PeerCase> cases = {
        {bc93, "TEST93", chkNone, BARCODE_CODE93, "TEST93", 0, 2.0},
        {bc93, "CODE 93", chkNone, BARCODE_CODE93, "CODE 93", 0, 2.0},
        {bc93, all, chkNone, BARCODE_CODE93, all, 0, 2.0},
        {bc93Extended, "Hello, world!", chkNone, BARCODE_CODE93, "Hello, world!", 0, 2.0},
        {bc93Extended, "a\x01\x7f{}", chkNone, BARCODE_CODE93, "a\x01\x7f{}", 0, 2.0},
    };
    for (const PeerCase &c : cases) ExpectSameRuns(c);
}

TEST(BarcodePeer, TwoWidthTypesMatchTheOtherEncoderAtItsRatio)
{
    const std::string code39 = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ-. $/+%";
    const std::string codabar = "0123456789-$:/.+";
    const std::vector<PeerCase> cases = {
        {bc_2_5_interleaved, "0123456789", chkNone, BARCODE_C25INTER, "0123456789", 0, 3.0},
        {bc_2_5_interleaved, "90", chkNone, BARCODE_C25INTER, "90", 0, 3.0},
        {bc_2_5_industrial, "0123456789", chkNone, BARCODE_C25IND, "0123456789", 0, 3.0},
        {bc_2_5_matrix, "0123456789", chkNone, BARCODE_C25STANDARD, "0123456789", 0, 3.0},
        {bc39, code39, chkNone, BARCODE_CODE39, code39, 0, 2.0},
        {bc39, code39, chkModulo10, BARCODE_CODE39, code39, 1, 2.0},
        {bc39, "CODE 39", chkModulo10, BARCODE_CODE39, "CODE 39", 1, 2.0},
        {bc39Extended, "Hello, world!", chkNone, BARCODE_EXCODE39, "Hello, world!", 0, 2.0},
        {bc39Extended, "a\x01~", chkModulo10, BARCODE_EXCODE39, "a\x01~", 1, 2.0},
        {bcCodabar, codabar, chkNone, BARCODE_CODABAR, "A" + codabar + "B", 0, 2.0},
        {bcMSI, "0123456789", chkNone, BARCODE_MSI_PLESSEY, "0123456789", 1, 2.0},
        {bcMSI, "80523", chkNone, BARCODE_MSI_PLESSEY, "80523", 1, 2.0},
    };
    for (const PeerCase &c : cases) ExpectSameRuns(c);
}

TEST(BarcodePeer, WiderModulesScaleEveryRun)
{
    // Two pixels a module keep every run of the other encoder, twice as wide.
    const PeerSymbol peer = Peer(BARCODE_EANX, "123456789012");
    ASSERT_TRUE(peer.ok);
    EXPECT_EQ(
        PaintedRuns(bcEAN13, QStringLiteral("123456789012"), chkModulo10, 2.0, 2).toStdString(),
        peer.runs.toStdString());
    const PeerSymbol code39 = Peer(BARCODE_CODE39, "AB-12");
    ASSERT_TRUE(code39.ok);
    EXPECT_EQ(PaintedRuns(bc39, QStringLiteral("AB-12"), chkNone, 2.0, 3).toStdString(),
              code39.runs.toStdString());
}
