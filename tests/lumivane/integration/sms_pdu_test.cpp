/*
 * Checks how a text becomes the hex strings of SMS PDUs and how such strings, numbers and modem
 * times are converted. Free functions choose a coding, turn characters into septets and pack them;
 * a TSMS takes a body and a destination, splits the body into parts and writes one PDU at a time.
 * NextPart has to step to a part before BuildPdu can write it. Most expected values are written
 * out as literals, so a round trip cannot hide an error made alike in encoder and decoder.
 */
#include "lumivane/integration/serial/sms_pdu.h"

#include "platform/rtl/exceptions.h"
#include "tests/platform/rtl/qt_print.h"

#include <QDate>
#include <gtest/gtest.h>

namespace {

QString Repeat(const QString &piece, int times)
{
    QString text;
    for (int i = 0; i < times; ++i) text += piece;
    return text;
}

// The list dies when this returns, so the tests rely on SetBody taking the text out of it during
// the call.
void SetBodyText(TSMS &sms, const QString &text)
{
    TStringList lines;
    lines.SetText(text);
    sms.SetBody(&lines);
}

} // namespace

struct TSplitCase {
    QString Text;
    TGSMCodingScheme Coding;
    QList<int> PartLengths;
};

TEST(SmsPdu, PartsFollowTheLimitsOfEachCoding)
{
    const QString cyr = QString(QChar(0x0416));
    const QString a8 = QString(QChar(0x00E2)); // 'â' is below 256 but not in the alphabet
    // One part holds 140 octets, which is 160 septets or 70 UTF-16 units. With several parts a
    // six-octet header leaves 134 octets: 153 septets or 67 units. PartLengths counts units, not
    // septets: 81 brackets need 162 septets, and the first part stops at 76 (152 septets) because
    // a 77th would need 154.
    const QList<TSplitCase> cases = {
        {Repeat(QStringLiteral("a"), 160), gcsDefault7Bit, {160}},
        {Repeat(QStringLiteral("a"), 161), gcsDefault7Bit, {153, 8}},
        {Repeat(QStringLiteral("a"), 306), gcsDefault7Bit, {153, 153}},
        {Repeat(a8, 140), gcs8BitOctets, {140}},
        {Repeat(a8, 141), gcs8BitOctets, {134, 7}},
        {Repeat(cyr, 70), gcs16bitUcs2, {70}},
        {Repeat(cyr, 71), gcs16bitUcs2, {67, 4}},
        // An extension character takes two septets: 81 of them do not fit one part.
        {Repeat(QStringLiteral("["), 80), gcsDefault7Bit, {80}},
        {Repeat(QStringLiteral("["), 81), gcsDefault7Bit, {76, 5}},
    };
    for (const TSplitCase &each : cases) {
        SCOPED_TRACE((each.Text.left(3) + QString::number(each.Text.size())).toStdString());
        EXPECT_EQ(ChooseCoding(each.Text), each.Coding);
        TSMS sms;
        SetBodyText(sms, each.Text);
        QList<int> lengths;
        for (const TSMSPart &part : sms.Parts()) lengths.append(int(part.Text.size()));
        EXPECT_EQ(lengths, each.PartLengths);
        QString joined;
        for (const TSMSPart &part : sms.Parts()) joined += part.Text;
        EXPECT_EQ(joined, each.Text);
    }
}

TEST(SmsPdu, ConcatenatedPartsShareOneReference)
{
    TSMS sms;
    SetBodyText(sms, Repeat(QStringLiteral("x"), 161));
    ASSERT_EQ(sms.Parts().size(), 2);
    const QString h1 = sms.Parts().at(0).Header;
    const QString h2 = sms.Parts().at(1).Header;
    // Twelve hex digits are the six header octets: 050003, then the shared reference, the number
    // of parts (02) and this part's own number (01 or 02).
    ASSERT_EQ(h1.size(), 12);
    EXPECT_TRUE(h1.startsWith(QStringLiteral("050003")));
    EXPECT_EQ(h1.mid(8), QStringLiteral("0201"));
    EXPECT_EQ(h2.left(8), h1.left(8));
    EXPECT_EQ(h2.mid(8), QStringLiteral("0202"));
    const int ref = h1.mid(6, 2).toInt(nullptr, 16);
    EXPECT_GE(ref, 1);
    EXPECT_LE(ref, 252);
}

TEST(SmsPdu, UcsPartsNeverSplitASurrogatePair)
{
    const QString emoji = QString::fromUtf16(u"\U0001F600");
    // 66 units, then pairs: the cut at 67 would fall inside a pair.
    const QString text = Repeat(QString(QChar(0x0416)), 66) + Repeat(emoji, 3);
    TSMS sms;
    SetBodyText(sms, text);
    ASSERT_EQ(sms.Parts().size(), 2);
    // The text has 66 + 6 = 72 units, too many for one part of 70. A cut at 67 would take the
    // first half of an emoji, so it moves back to 66.
    EXPECT_EQ(sms.Parts().at(0).Text.size(), 66);
    EXPECT_FALSE(sms.Parts().at(0).Text.back().isHighSurrogate());
    EXPECT_TRUE(sms.Parts().at(1).Text.front().isHighSurrogate());
}

TEST(SmsPdu, ChooseCodingTable)
{
    // The narrowest coding that holds the whole text wins, so one character outside the 7-bit
    // alphabet changes the coding of the entire message.
    const QList<QPair<QString, TGSMCodingScheme>> cases = {
        {QStringLiteral("Price 5 \u20AC"), gcsDefault7Bit},
        {QStringLiteral("\u00E9\u00FC\u00DF ok"), gcsDefault7Bit},
        {QStringLiteral("caf\u00E2"), gcs8BitOctets},
        {QStringLiteral("\u041F\u0440\u0438\u0432\u0435\u0442"), gcs16bitUcs2},
        {QStringLiteral("{[~]}|\\^"), gcsDefault7Bit},
    };
    for (const auto &each : cases)
        EXPECT_EQ(ChooseCoding(each.first), each.second) << each.first.toStdString();
}

TEST(SmsPdu, SeptetsOfExtensionCharacters)
{
    // Characters of the extension table become the escape 27 and a second code. A character
    // outside both tables does not raise here: it comes out as 27, 63.
    const QList<QPair<QString, QList<int>>> cases = {
        {QStringLiteral("A"), {65}},
        {QStringLiteral("@"), {0}},
        {QStringLiteral("\f"), {27, 10}},
        {QStringLiteral("^"), {27, 20}},
        {QStringLiteral("{}"), {27, 40, 27, 41}},
        {QStringLiteral("\\"), {27, 47}},
        {QStringLiteral("[~]"), {27, 60, 27, 61, 27, 62}},
        {QStringLiteral("|"), {27, 64}},
        {QStringLiteral("\u20AC"), {27, 101}},
        {QStringLiteral("\u0416"), {27, 63}},
    };
    for (const auto &each : cases) {
        EXPECT_EQ(ToSeptets(each.first), each.second) << each.first.toStdString();
        EXPECT_EQ(SeptetCount(each.first), each.second.size());
    }
    EXPECT_EQ(Decode7Bit(Encode7Bit(QStringLiteral("a{b}c[d]e~f|g\\h^i\u20AC\f"))),
              QStringLiteral("a{b}c[d]e~f|g\\h^i\u20AC\f"));
}

TEST(SmsPdu, PackingKnownValues)
{
    // "hellohello" is the usual worked example of septet packing.
    EXPECT_EQ(Encode7Bit(QStringLiteral("hellohello")), QStringLiteral("E8329BFD4697D9EC37"));
    // Ten septets are 70 bits and take nine octets. The first holds h (0x68) with the lowest bit
    // of e (0x65) on top: 0x68 + 0x80 = E8. The second starts from the remaining bits of e, 0x32.
    EXPECT_EQ(Decode7Bit(QStringLiteral("E8329BFD4697D9EC37")), QStringLiteral("hellohello"));
    // Eight septets fill seven octets exactly; the eighth comes back from the group's carry.
    EXPECT_EQ(Decode7Bit(Encode7Bit(QStringLiteral("ABCDEFGH"))), QStringLiteral("ABCDEFGH"));
    EXPECT_EQ(Encode7Bit(QStringLiteral("ABCDEFGH")).size(), 14);
    // Seven septets leave a zero eighth septet that is not taken.
    EXPECT_EQ(Decode7Bit(Encode7Bit(QStringLiteral("ABCDEFG"))), QStringLiteral("ABCDEFG"));
}

TEST(SmsPdu, DecodersNeverRaise)
{
    const QStringList bad = {QString(),
                             QStringLiteral("Z"),
                             QStringLiteral("E8Z2"),
                             QStringLiteral("e8329b"),
                             QStringLiteral("0"),
                             QStringLiteral("1B"),
                             QStringLiteral("FFFFFFFFFFFFFFFFFF")};
    for (const QString &text : bad) {
        EXPECT_NO_THROW(Decode7Bit(text)) << text.toStdString();
        EXPECT_NO_THROW(DecodeUcs2(text)) << text.toStdString();
    }
    // Unpacking stops at the first pair that is not upper-case hex.
    EXPECT_EQ(Decode7Bit(QStringLiteral("E832zz9B")), Decode7Bit(QStringLiteral("E832")));
    // Text made of whole groups of four hex digits is decoded. Other input comes back unchanged,
    // as with the five digits of 041F0 below.
    EXPECT_EQ(DecodeUcs2(QStringLiteral("041F04400438")), QStringLiteral("\u041F\u0440\u0438"));
    EXPECT_EQ(DecodeUcs2(QStringLiteral("Hi")), QStringLiteral("Hi"));
    EXPECT_EQ(DecodeUcs2(QStringLiteral("Your balance 12")), QStringLiteral("Your balance 12"));
    EXPECT_EQ(DecodeUcs2(QStringLiteral("041F0")), QStringLiteral("041F0"));
}

TEST(SmsPdu, ZeroRunsAtTheEndBecomeOneNul)
{
    // Code 0 is also the character @. A single zero between letters stays an @, while three zeros
    // at the end, or two at the start as in the last case, give one NUL.
    EXPECT_EQ(Decode7Bit(PackSeptets({65, 0, 0, 0})), QStringLiteral("A") + QChar(0));
    EXPECT_EQ(Decode7Bit(PackSeptets({65, 0, 66})), QStringLiteral("A@B"));
    EXPECT_EQ(Decode7Bit(PackSeptets({0, 0, 27, 10, 66})),
              QString(QChar(0)) + QStringLiteral("\fB"));
}

TEST(SmsPdu, EightBitAndUcs2)
{
    EXPECT_EQ(Encode8Bit(QStringLiteral("A\u00E2")), QStringLiteral("41E2"));
    EXPECT_EQ(EncodeUcs2(QStringLiteral("A\u0416")), QStringLiteral("00410416"));
    try {
        Encode8Bit(QStringLiteral("\u0416"));
        ADD_FAILURE() << "no error";
    } catch (const Exception &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Unable to use 8bit encoding!"));
    }
}

TEST(SmsPdu, EncodeNumberTable)
{
    // The first octet counts the digits without the plus, the second is 91 with a plus and 81
    // without. Digits are swapped in pairs and an odd last one is filled with F: 12345 gives 05 81
    // 21 43 F5.
    const QList<QPair<QString, QString>> cases = {
        {QStringLiteral("+79161234567"), QStringLiteral("0B919761214365F7")},
        {QStringLiteral("+4412345678"), QStringLiteral("0A914421436587")},
        {QStringLiteral("12345"), QStringLiteral("05812143F5")},
    };
    for (const auto &each : cases) EXPECT_EQ(EncodeNumber(each.first), each.second);
}

TEST(SmsPdu, BuildPduSinglePartSevenBit)
{
    TSMS sms;
    SetBodyText(sms, QStringLiteral("hellohello"));
    sms.SetDestination(QStringLiteral("+79161234567"));
    ASSERT_TRUE(sms.NextPart());
    const QString pdu = sms.BuildPdu();
    EXPECT_EQ(pdu, QStringLiteral("00") + QStringLiteral("1100") +
                       QStringLiteral("0B919761214365F7") + QStringLiteral("0000AD0A") +
                       QStringLiteral("E8329BFD4697D9EC37"));
    // The leading 00 octet is not counted: 48 hex digits give (48 - 2) / 2 = 23. The 0A in the PDU
    // is the text's ten septets, not its nine octets.
    EXPECT_EQ(sms.PduLength(), (pdu.size() - 2) / 2);
    EXPECT_FALSE(sms.NextPart());
}

TEST(SmsPdu, BuildPduWithHeaderPutsTheTextOnASeptetBoundary)
{
    TSMS sms;
    SetBodyText(sms, Repeat(QStringLiteral("a"), 161));
    sms.SetDestination(QStringLiteral("12345"));
    ASSERT_TRUE(sms.NextPart());
    ASSERT_TRUE(sms.NextPart());
    const QString pdu = sms.BuildPdu();
    // The 51 differs from the 11 of a single part by 0x40, the mark that the user data begins with
    // a header.
    const QString head =
        QStringLiteral("005100") + QStringLiteral("05812143F5") + QStringLiteral("0000AD");
    ASSERT_TRUE(pdu.startsWith(head)) << pdu.toStdString();
    // Header of six octets: seven septets, then the eight of the text.
    EXPECT_EQ(pdu.mid(head.size(), 2), QStringLiteral("0F"));
    const QString header = sms.PartHeader();
    EXPECT_EQ(pdu.mid(head.size() + 2, 12), header);
    // The user data after the header decodes, with the header stood for by zero septets.
    const QString userData = pdu.mid(head.size() + 14);
    // Six header octets are 48 bits, and one fill bit makes 49, exactly seven septets. The text
    // therefore starts at index 7.
    const QList<int> septets = UnpackSeptets(QStringLiteral("000000000000") + userData);
    ASSERT_GE(septets.size(), 15);
    EXPECT_EQ(septets.mid(7, 8), ToSeptets(Repeat(QStringLiteral("a"), 8)));
}

TEST(SmsPdu, BuildPduCodingsAndFlags)
{
    TSMS sms;
    SetBodyText(sms, QStringLiteral("\u0416"));
    sms.SetDestination(QStringLiteral("+1"));
    sms.SetFlash(true);
    ASSERT_TRUE(sms.NextPart());
    // Here the length 02 counts octets, not characters as in the 7-bit coding, and 18 carries both
    // the flash flag and UCS-2.
    EXPECT_EQ(sms.BuildPdu(), QStringLiteral("0011000191F10018AD020416"));

    // A new encoding starts the stepping over: NextPart succeeds again although the only part was
    // already taken.
    sms.SetEncoding(gcs8BitOctets);
    ASSERT_TRUE(sms.NextPart());
    try {
        sms.BuildPdu();
        ADD_FAILURE() << "no error";
    } catch (const Exception &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Error encoding PDU: Unable to use 8bit encoding!"));
    }
}

TEST(SmsPdu, RecipientsSplitAtEverySeparator)
{
    TSMS sms;
    // Neighbouring separators leave empty pieces, which must not become recipients.
    sms.SetToAddress(QStringLiteral("+111,+222;\r\n+333\n"));
    EXPECT_EQ(sms.Recipients(), QStringList({QStringLiteral("+111"), QStringLiteral("+222"),
                                             QStringLiteral("+333")}));
}

TEST(SmsPdu, ZonesAndModemTimes)
{
    // The modem counts zones in quarter-hours and ParseZone returns hours: +12 gives 3. A missing
    // zone counts as 0.
    EXPECT_EQ(ParseZone(QStringLiteral("24/03/05,12:30:00+12")), 3);
    EXPECT_EQ(ParseZone(QStringLiteral("24/03/05,12:30:00-08")), -2);
    EXPECT_EQ(ParseZone(QStringLiteral("24/03/05,12:30:00")), 0);
    EXPECT_EQ(ParseZone(QString()), 0);

    // The input is in minutes and is divided by 15: 330 gives +22. Zero takes a plus sign.
    const QList<QPair<int, QString>> zones = {
        {180, QStringLiteral("+12")}, {60, QStringLiteral("+04")}, {-300, QStringLiteral("-20")},
        {-60, QStringLiteral("-04")}, {0, QStringLiteral("+00")},  {330, QStringLiteral("+22")},
    };
    for (const auto &each : zones) EXPECT_EQ(FormatModemZone(each.first), each.second);

    // The zone does not shift the result: the clock time stays 12:30. The two-digit year takes the
    // current century.
    const TDateTime t = ParseModemTime(QStringLiteral("24/03/05,12:30:00+12"));
    int y, m, d, h, n, s, ms;
    DecodeDate(t, y, m, d);
    DecodeTime(t, h, n, s, ms);
    EXPECT_EQ(y, QDate::currentDate().year() / 100 * 100 + 24);
    EXPECT_EQ(m, 3);
    EXPECT_EQ(d, 5);
    EXPECT_EQ(h, 12);
    EXPECT_EQ(n, 30);
    EXPECT_EQ(s, 0);

    // A zero date gives today.
    const TDateTime noDate = ParseModemTime(QStringLiteral("00/00/00,08:15:00"));
    EXPECT_EQ(int(noDate), int(Date()));
    DecodeTime(noDate, h, n, s, ms);
    EXPECT_EQ(h * 60 + n, 8 * 60 + 15);
}
