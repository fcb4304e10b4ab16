/*
 * Drives the radio through a real open, send and read while a scripted modem sits at the other end
 * of a pseudo-terminal pair and records what it is sent. A fixture test calls Start first, because
 * opening the radio already waits for answers, then opens the port, which leads to the slave side
 * by way of a registered path. Most checks compare the recorded commands, in order, with the
 * expected ones. A script changes single answers by returning bytes for them; an empty return
 * falls through to the modem's usual answer.
 */
#include "lumivane/integration/serial/gsm_modem.h"

#include "pty_pair.h"
#include "scripted_modem.h"

#include "lumivane/foundation/serial_paths.h"
#include "platform/classes/component.h"
#include "platform/classes/filer.h"
#include "platform/rtl/streams.h"
#include "tests/platform/rtl/qt_print.h"

#include <QDateTime>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include <memory>

namespace {

// The number itself is free; it only has to be the same where the path is registered and where the
// radio is given its port.
constexpr int kPort = 7;

// The modem with its settling pauses cut short (the device here answers at once).
class TQuickRadio : public TGRadio {
public:
    using TGRadio::TGRadio;
    // Open and AfterOpen can disagree: Open may return true although a step of the start sequence
    // was refused. The inner result is kept here so that tests can check both.
    bool AfterOpen() override
    {
        OpenResult = TGRadio::AfterOpen();
        return OpenResult;
    }
    bool OpenResult = false;

protected:
    // Pauses are capped, not dropped: a request for 500 waits 10, one for 5 still waits 5.
    void Pause(int ms) override { TGRadio::Pause(std::min(ms, 10)); }
};

class GsmModemTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(pty.IsOpen());
        // The path table is shared by the process, so the entry must exist before the radio opens
        // its port number, and TearDown clears it for the next test.
        SetSerialPortPath(kPort, pty.SlavePath);
        radio = std::make_unique<TQuickRadio>(nullptr);
        radio->SetPort(kPort);
        radio->Timeout()->SetResponse(2000);
    }
    void TearDown() override
    {
        // The radio goes first, so that it closes its port while the modem is still there at the
        // other end.
        radio.reset();
        modem.reset();
        ClearSerialPortPaths();
    }
    // The modem answers by the script, else as usual.
    void Start(std::function<QByteArray(const TModemCommand &)> script = nullptr)
    {
        // The new modem is built before the assignment destroys the old one. A test that changes
        // scripts midway therefore resets modem first, or two modems would briefly share one
        // master descriptor.
        modem = std::make_unique<TScriptedModem>(pty.MasterFd(),
                                                 [script](const TModemCommand &command) {
                                                     // Calling an empty std::function throws, so a test
                                                     // without a script must skip this branch.
                                                     if (script) {
                                                         const QByteArray answer = script(command);
                                                         if (!answer.isEmpty()) return answer;
                                                     }
                                                     return TScriptedModem::Usual(command);
                                                 });
    }
    void OpenReady()
    {
        ASSERT_TRUE(radio->Open());
        ASSERT_TRUE(radio->OpenResult) << radio->ErrorText().toStdString();
        // Drops the commands of the start sequence, so counts and indices in a test begin with the
        // test's own first command.
        modem->Clear();
    }

    // Declared first and so destroyed last: both the modem and the radio work on the ends of this
    // pair.
    TPtyPair pty;
    std::unique_ptr<TScriptedModem> modem;
    std::unique_ptr<TQuickRadio> radio;
};

// A script's empty answer stands for the usual one; this one says nothing at all.
const QByteArray kSilence = QByteArray(TScriptedModem::kSilence);

} // namespace

TEST(GsmModemSettings, DefaultsDifferFromThePort)
{
    TGRadio radio(nullptr);
    EXPECT_EQ(radio.Baudrate(), 115200);
    EXPECT_FALSE(radio.Async());
    EXPECT_FALSE(radio.ReadOnly());
    // The quotes are part of the value. The start sequence sends the same text behind AT+CPMS=, as
    // OpenSequence shows.
    EXPECT_EQ(radio.Storage(), QStringLiteral("\"MT\""));
    EXPECT_EQ(radio.PrefStores(), QStringLiteral("\"MT\",\"MT\",\"MT\""));
    EXPECT_FALSE(radio.Active());
}

TEST(GsmModemSettings, FieldsSplitOutsideQuotes)
{
    // Four fields come out: the comma inside the quotes does not split, the quotes stay, and the
    // empty third field is kept so that later fields hold their positions.
    EXPECT_EQ(SplitModemFields(QStringLiteral("1,\"a, b\",,\"c\"")),
              QStringList({QStringLiteral("1"), QStringLiteral("\"a, b\""), QString(),
                           QStringLiteral("\"c\"")}));
}

TEST_F(GsmModemTest, OpenSequence)
{
    Start();
    TStringList init;
    // Of these lines only +CNMI=2,1 may reach the modem, with AT put before it. The comment and
    // the blank line are skipped, which makes eight fixed commands and one from the script.
    init.SetText(QStringLiteral("// the modem's own settings\n+CNMI=2,1\n\n"));
    radio->InitScript()->SetText(&init);
    ASSERT_TRUE(radio->Open());
    EXPECT_TRUE(radio->OpenResult);
    const QList<TModemCommand> all = modem->Commands();
    ASSERT_FALSE(all.isEmpty());
    // 27 is the Esc byte, here the one that ended the first recorded entry.
    EXPECT_EQ(all.first().End, 27) << "a pending prompt is cancelled first";
    QList<QByteArray> at = modem->AtCommands();
    ASSERT_EQ(at.size(), 9);
    EXPECT_EQ(at.at(0), QByteArray("AT"));
    EXPECT_EQ(at.at(1), QByteArray("ATE0"));
    EXPECT_EQ(at.at(2), QByteArray("AT+CPIN?"));
    EXPECT_EQ(at.at(3), QByteArray("AT+CSMS=0"));
    // Only the beginning is compared, because the rest holds the current time.
    EXPECT_TRUE(at.at(4).startsWith("AT+CCLK=\""));
    EXPECT_EQ(at.at(5), QByteArray("AT+CPMS=\"MT\",\"MT\",\"MT\""));
    EXPECT_EQ(at.at(6), QByteArray("AT+CGATT=1"));
    EXPECT_EQ(at.at(7), QByteArray("AT+CGSMS=2"));
    EXPECT_EQ(at.at(8), QByteArray("AT+CNMI=2,1"));
}

TEST_F(GsmModemTest, OpenResultIsTheConjunction)
{
    // Refuses one step in the middle of the sequence; the empty return leaves every other command
    // to the usual answers.
    Start([](const TModemCommand &c) {
        return c.Text == "AT+CGATT=1" ? QByteArray("\r\nERROR\r\n") : QByteArray();
    });
    ASSERT_TRUE(radio->Open());
    EXPECT_FALSE(radio->OpenResult);
    EXPECT_TRUE(radio->Active()) << "a failed step leaves the port open";
    EXPECT_TRUE(modem->AtCommands().contains("AT+CGSMS=2")) << "later steps still ran";
}

TEST_F(GsmModemTest, AModemThatDoesNotAnswerIsClosed)
{
    // An empty array would bring the usual OK, so the missing answer has to be asked for with
    // kSilence.
    Start([](const TModemCommand &c) { return c.Text == "AT" ? kSilence : QByteArray(); });
    radio->SetSilent(true);
    EXPECT_FALSE(radio->Open());
    EXPECT_FALSE(radio->OpenResult);
    EXPECT_FALSE(radio->Active());
    // The first AT is a probe: without an answer nothing else is sent and the port is closed
    // again, unlike a later step that is refused.
    EXPECT_EQ(modem->AtCommands(), QList<QByteArray>({"AT"}));
}

TEST_F(GsmModemTest, ReadyPinIsNotSent)
{
    Start();
    radio->SetPIN(QStringLiteral("1234"));
    OpenReady();
    radio->Open(); // counted: nothing is sent again
    // OpenReady emptied the list, so an entry here could only come from the second Open.
    EXPECT_TRUE(modem->Commands().isEmpty());
}

TEST_F(GsmModemTest, PinIsSentWhenAskedAndNeverTraced)
{
    // Plays the state of the SIM: AT+CPIN? reports SIM PIN until the right PIN has arrived, and
    // READY from then on.
    bool entered = false;
    Start([&entered](const TModemCommand &c) {
        if (c.Text == "AT+CPIN?")
            return entered ? QByteArray("\r\n+CPIN: READY\r\n\r\nOK\r\n")
                           : QByteArray("\r\n+CPIN: SIM PIN\r\n\r\nOK\r\n");
        if (c.Text == "AT+CPIN=\"1234\"") entered = true;
        return QByteArray();
    });
    // Must be on before Open, since the PIN is sent during the start sequence.
    radio->Log()->SetEnabled(true);
    radio->SetPIN(QStringLiteral("1234"));
    ASSERT_TRUE(radio->Open());
    EXPECT_TRUE(radio->OpenResult);
    const QList<QByteArray> at = modem->AtCommands();
    const qsizetype sent = at.indexOf("AT+CPIN=\"1234\"");
    ASSERT_GE(sent, 0);
    // The radio asks for the state again after sending the PIN, and asks for the stores before it
    // goes on.
    EXPECT_EQ(at.mid(sent + 1, 2), QList<QByteArray>({"AT+CPIN?", "AT+CPMS?"}));
    const QString log = radio->Log()->Text();
    // The masked line proves that the command was traced at all; without it the next check would
    // also pass on an empty log.
    EXPECT_TRUE(log.contains(QStringLiteral("AT+CPIN=\"****\"")));
    EXPECT_FALSE(log.contains(QStringLiteral("1234")));
}

TEST_F(GsmModemTest, StoredPinStreamsEnciphered)
{
    TComponent owner(nullptr);
    auto *stored = new TGRadio(&owner);
    stored->SetName(QStringLiteral("Modem"));
    stored->SetPIN(QStringLiteral("4711"));
    stored->SetPinStored(true);
    TMemoryStream stream;
    WriteComponentToStream(&stream, stored);
    const QByteArray bytes = stream.Bytes();
    EXPECT_FALSE(bytes.contains("4711"));
    EXPECT_TRUE(bytes.contains("PinCipher"));

    // Writing left the position behind the data, so reading has to start from the beginning again.
    stream.SetPosition(0);
    TGRadio copy(nullptr);
    ReadComponentFromStream(&stream, &copy);
    EXPECT_EQ(copy.PIN(), QStringLiteral("4711"));

    // With storing switched off the property is left out altogether, not written empty. A new
    // stream keeps the earlier bytes out of the check.
    stored->SetPinStored(false);
    TMemoryStream plain;
    WriteComponentToStream(&plain, stored);
    EXPECT_FALSE(plain.Bytes().contains("PinCipher"));
}

TEST_F(GsmModemTest, ClockCarriesTheZoneAndFallsBack)
{
    Start();
    OpenReady();
    ASSERT_TRUE(radio->SetClock());
    const QList<QByteArray> first = modem->AtCommands();
    ASSERT_EQ(first.size(), 1);
    // offsetFromUtc gives seconds and the formatter takes minutes: three hours east is 10800 / 60
    // = 180. A modem counts zones in quarter hours, so that is written +12.
    const QString zone = FormatModemZone(QDateTime::currentDateTime().offsetFromUtc() / 60);
    const QRegularExpression form(
        QStringLiteral("^AT\\+CCLK=\"\\d\\d/\\d\\d/\\d\\d,\\d\\d:\\d\\d:\\d\\d[+-]\\d\\d\"$"));
    EXPECT_TRUE(form.match(QString::fromLatin1(first.first())).hasMatch()) << first.first().data();
    EXPECT_TRUE(first.first().endsWith(zone.toLatin1() + "\""));

    // The radio stays open over the change of modems, because the pair itself is not closed.
    modem.reset();
    Start([](const TModemCommand &c) {
        // This modem takes only the two-digit year without a zone.
        if (!c.Text.startsWith("AT+CCLK=")) return QByteArray();
        static const QRegularExpression plain(
            QStringLiteral("^AT\\+CCLK=\"\\d\\d/\\d\\d/\\d\\d,\\d\\d:\\d\\d:\\d\\d\"$"));
        return plain.match(QString::fromLatin1(c.Text)).hasMatch() ? QByteArray()
                                                                   : QByteArray("\r\nERROR\r\n");
    });
    ASSERT_TRUE(radio->SetClock());
    const QList<QByteArray> tries = modem->AtCommands();
    // The order is two-digit year with zone, four-digit year with zone, then two-digit year
    // without zone. The second is two characters longer, as 24 becomes 2024.
    ASSERT_EQ(tries.size(), 3);
    EXPECT_EQ(tries.at(1).size(), tries.at(0).size() + 2) << "then the four-digit year";
    // The first eight characters, AT+CCLK=, contain a plus sign of their own and must be left out.
    EXPECT_FALSE(tries.at(2).mid(8).contains('+')) << "then without zone";
}

TEST_F(GsmModemTest, TwoRecipientsTimesTwoPartsAreFourSubmissions)
{
    Start();
    OpenReady();
    TStringList body;
    // A single message holds 160 characters of the 7-bit alphabet, a part of a longer one 153. The
    // 200 characters thus make 153 + 47, two parts for each recipient.
    body.SetText(QString(200, QLatin1Char('x')));
    radio->Msg()->SetBody(&body);
    radio->Msg()->SetToAddress(QStringLiteral("+79161234567;+4412345678"));
    EXPECT_EQ(radio->SendSMS(), 17);
    // Takes Commands, not AtCommands, because a PDU is an entry of its own without AT and is
    // looked up right behind its AT+CMGS.
    const QList<TModemCommand> all = modem->Commands();
    int submissions = 0;
    QStringList destinations;
    for (int i = 0; i < all.size(); ++i) {
        if (!all.at(i).Text.startsWith("AT+CMGS=")) continue;
        ++submissions;
        ASSERT_LT(i + 1, all.size());
        const TModemCommand &pdu = all.at(i + 1);
        EXPECT_EQ(pdu.End, 26) << "the PDU ends in Ctrl-Z";
        // The leading 00 is a service centre address of length zero, which tells the modem to use
        // its stored one.
        EXPECT_TRUE(pdu.Text.startsWith("00"));
        // The announced length counts octets, two hex digits each, without the service centre
        // byte: 28 digits give (28 - 2) / 2 = 13.
        EXPECT_EQ(all.at(i).Text.mid(8).toInt(), (pdu.Text.size() - 2) / 2);
        // Eight digits cover the centre, the type octet, the reference and the address length; the
        // recipient's address starts after them.
        destinations.append(QString::fromLatin1(pdu.Text.mid(8, 16)));
    }
    EXPECT_EQ(submissions, 4);
    EXPECT_EQ(modem->AtCommands().first(), QByteArray("AT+CMGF=0"));
    // Both parts go to the first recipient before the second one's turn comes.
    EXPECT_EQ(destinations.at(0), destinations.at(1));
    EXPECT_NE(destinations.at(1), destinations.at(2));
}

TEST_F(GsmModemTest, AFailedSendSwitchesTheServiceOnce)
{
    int refused = 0;
    Start([&refused](const TModemCommand &c) {
        // The counter moves only on AT+CMGS, since && stops earlier for other commands. The first
        // submission is refused and the later ones pass.
        if (c.Text.startsWith("AT+CMGS=") && refused++ == 0) return QByteArray("\r\nERROR\r\n");
        return QByteArray();
    });
    OpenReady();
    TStringList body;
    body.SetText(QStringLiteral("hello"));
    radio->Msg()->SetBody(&body);
    radio->Msg()->SetToAddress(QStringLiteral("+1234"));
    EXPECT_EQ(radio->SendSMS(), 17);
    const QList<QByteArray> at = modem->AtCommands();
    const qsizetype ask = at.indexOf("AT+CGSMS?");
    ASSERT_GE(ask, 0);
    // The start sequence chose service 2, so the retry goes out over service 1.
    EXPECT_EQ(at.at(ask + 1), QByteArray("AT+CGSMS=1"));
    EXPECT_FALSE(at.mid(ask + 2).contains("AT+CGSMS=2")) << "a retry that worked keeps the switch";
}

TEST_F(GsmModemTest, ASendThatFailsTwiceRestoresTheService)
{
    Start([](const TModemCommand &c) {
        return c.Text.startsWith("AT+CMGS=") ? QByteArray("\r\nERROR\r\n") : QByteArray();
    });
    OpenReady();
    TStringList body;
    body.SetText(QStringLiteral("hello"));
    radio->Msg()->SetBody(&body);
    radio->Msg()->SetToAddress(QStringLiteral("+1234"));
    EXPECT_LT(radio->SendSMS(), 0);
    const QList<QByteArray> at = modem->AtCommands();
    // One question means one switch: the second failure ends the attempt instead of starting
    // another round.
    EXPECT_EQ(at.count("AT+CGSMS?"), 1);
    EXPECT_EQ(at.last(), QByteArray("AT+CGSMS=2"));
}

TEST_F(GsmModemTest, ReadSMSMergesPartsAndKeepsCommasInNames)
{
    Start([](const TModemCommand &c) {
        if (c.Text != "AT+CMGL=\"ALL\"") return QByteArray();
        // Entries 1 and 2 agree in sender, name and time and make one message; entry 3 has empty
        // name and time fields.
        return QByteArray("\r\n+CMGL: 1,\"REC READ\",\"+79161234567\",\"Smith, John\","
                          "\"24/03/05,12:30:00+12\",145,3\r\nHel\r\n"
                          "+CMGL: 2,\"REC READ\",\"+79161234567\",\"Smith, John\","
                          "\"24/03/05,12:30:00+12\",145,2\r\nlo\r\n"
                          "+CMGL: 3,\"STO SENT\",\"+7900\",,,145,1\r\n0041\r\n"
                          "\r\nOK\r\n");
    });
    OpenReady();
    ASSERT_TRUE(radio->ReadSMS(false));
    // AT+CSDH=1 has to precede the listing, because it makes the modem add the detail fields at
    // the end of each header.
    EXPECT_EQ(modem->AtCommands(),
              QList<QByteArray>({"AT+CPMS=\"MT\"", "AT+CMGF=1", "AT+CSDH=1", "AT+CMGL=\"ALL\""}));
    TSMSList *list = radio->SMSList();
    ASSERT_EQ(list->Count(), 2);
    TSMSItem *first = list->Item(0);
    // A merged message keeps the number of its first part.
    EXPECT_EQ(first->Number(), 1);
    EXPECT_EQ(first->Name(), QStringLiteral("Smith, John"));
    EXPECT_EQ(first->Phone(), QStringLiteral("+79161234567"));
    EXPECT_EQ(first->Text(), QStringLiteral("Hello"));
    EXPECT_TRUE(first->Incoming());
    EXPECT_FALSE(first->IsSent());
    // The +12 in the time stamp is in quarter hours, so 12 / 4 = 3 hours. Local 12:30 becomes 9:30
    // UTC below.
    EXPECT_EQ(first->TimeZone(), 3);
    int h, n, s, ms;
    DecodeTime(first->LocalTime(), h, n, s, ms);
    EXPECT_EQ(h * 60 + n, 12 * 60 + 30);
    DecodeTime(first->UTCTime(), h, n, s, ms);
    EXPECT_EQ(h * 60 + n, 9 * 60 + 30);
    TSMSItem *sent = list->Item(1);
    EXPECT_EQ(sent->Number(), 3);
    EXPECT_TRUE(sent->IsSent());
    EXPECT_FALSE(sent->Incoming());
    EXPECT_EQ(sent->Name(), QString());
    // The text 0041 is the UCS-2 code of A in hex and is decoded, while Hel and lo are taken as
    // they stand.
    EXPECT_EQ(sent->Text(), QStringLiteral("A"));
}

TEST_F(GsmModemTest, UssdRetriesWithTheOtherCodingOnce)
{
    const QByteArray packed = Encode7Bit(QStringLiteral("*100#")).toLatin1();
    int asked = 0;
    Start([&](const TModemCommand &c) {
        if (!c.Text.startsWith("AT+CUSD=")) return QByteArray();
        ++asked;
        if (c.Text == "AT+CUSD=1,\"" + packed + "\",15" && asked == 2)
            return QByteArray("\r\nOK\r\n\x01\r\n+CUSD: 0,\"MSISDN:+79161234567\",15\r\n");
        return QByteArray("\r\nERROR\r\n");
    });
    OpenReady();
    // The MSISDN: label is cut off and only the number is returned.
    EXPECT_EQ(radio->ExecUSSD(QStringLiteral("*100#")), QStringLiteral("+79161234567"));
    EXPECT_EQ(modem->AtCommands(),
              QList<QByteArray>({"AT+CUSD=1,\"*100#\",15", "AT+CUSD=1,\"" + packed + "\",15"}));
    modem->Clear();
    // The script refuses this code too, but the coding that worked before is kept, so no second
    // try follows.
    EXPECT_EQ(radio->ExecUSSD(QStringLiteral("*101#")), QStringLiteral("ERROR"));
    EXPECT_EQ(modem->AtCommands().size(), 1) << "the coding is settled";
    EXPECT_EQ(radio->ExecUSSD(QString()), QStringLiteral("N/A"));
    EXPECT_EQ(radio->Balance(), QStringLiteral("?"));
}

TEST_F(GsmModemTest, UssdAnswerInUcs2)
{
    Start([](const TModemCommand &c) {
        if (!c.Text.startsWith("AT+CUSD=")) return QByteArray();
        // The 72 marks the text as UCS-2 in hex. Four digits make a character: 0411 is the first
        // letter, 002C the comma, 0031 the final 1.
        return QByteArray("\r\nOK\r\n\r\n+CUSD: 0,\"04110430043B0430043D0441002C00200031\",72\r\n");
    });
    OpenReady();
    radio->SetMoneyUSSD(QStringLiteral("*100#"));
    EXPECT_EQ(radio->Balance(), QStringLiteral("\u0411\u0430\u043B\u0430\u043D\u0441, 1"));
}

TEST_F(GsmModemTest, SignalQuality)
{
    Start();
    OpenReady();
    EXPECT_EQ(radio->Rssi(), 21);
    EXPECT_EQ(radio->Ber(), 99);
    // The answer 21,99 has fields 0 and 1 only; an index behind them gives -1.
    EXPECT_EQ(radio->SignalValue(2), -1);
    ASSERT_TRUE(radio->Command(QStringLiteral("+CSQ")));
    EXPECT_EQ(radio->CommandResult(QStringLiteral("+CSQ")), QStringLiteral("21,99"));
}

TEST_F(GsmModemTest, ExecScriptSkipsCommentsAndBlankLines)
{
    Start();
    OpenReady();
    TStringList lines;
    // Blanks around a command are trimmed, and a line of blanks alone counts as empty.
    lines.SetText(QStringLiteral("// a comment\n\n  +CNMI=1  \n   \n"));
    EXPECT_TRUE(radio->ExecScript(&lines));
    EXPECT_EQ(modem->AtCommands(), QList<QByteArray>({"AT+CNMI=1"}));
    TStringList comments;
    comments.SetText(QStringLiteral("// only\n"));
    // A script with nothing to send still succeeds as long as it has lines; a list without any
    // fails.
    EXPECT_TRUE(radio->ExecScript(&comments));
    TStringList empty;
    EXPECT_FALSE(radio->ExecScript(&empty));
}

TEST_F(GsmModemTest, ErrorsOfTheModem)
{
    Start([](const TModemCommand &c) {
        if (c.Text == "AT+X1") return QByteArray("\r\n+CMS ERROR: 500\r\n");
        if (c.Text == "AT+X2") return QByteArray("\r\n+CME ERROR: SIM busy\r\n");
        if (c.Text == "AT+X3") return QByteArray("\r\nNO CARRIER ERROR 3\r\n");
        if (c.Text == "AT+X4") return kSilence;
        return QByteArray();
    });
    OpenReady();
    EXPECT_FALSE(radio->Command(QStringLiteral("+X1")));
    EXPECT_EQ(radio->ErrorText(), QStringLiteral("500"));
    // A refusal by the modem fills ErrorText but leaves ErrorFlag down, so the two must be read
    // separately.
    EXPECT_FALSE(radio->ErrorFlag());
    EXPECT_FALSE(radio->Command(QStringLiteral("+X2")));
    EXPECT_EQ(radio->ErrorText(), QStringLiteral("SIM busy"));
    EXPECT_FALSE(radio->Command(QStringLiteral("+X3")));
    // Without a known prefix the whole line becomes the error text.
    EXPECT_EQ(radio->ErrorText(), QStringLiteral("NO CARRIER ERROR 3"));
    EXPECT_FALSE(radio->Command(QStringLiteral("+X4")));
    EXPECT_EQ(radio->ErrorText(), QStringLiteral("ERROR: Timeout"));
    EXPECT_TRUE(radio->Command(QStringLiteral("+X5")));
    // A command that succeeds clears the text of the failure before it.
    EXPECT_EQ(radio->ErrorText(), QString());
}

TEST_F(GsmModemTest, AWaitEndedByClosingFails)
{
    Start([](const TModemCommand &c) {
        // An intermediate line without a closing OK or ERROR, so Command is still waiting when the
        // handler runs.
        return c.Text == "AT+CLOSE" ? QByteArray("\r\n+PARTIAL: 1\r\n") : QByteArray();
    });
    OpenReady();
    radio->OnReceiveData = [this](TObject *) {
        // Closes the port from inside the wait, so Command must cope with its port going away
        // while it is on the stack.
        if (radio->Response()->Text().contains(QStringLiteral("+PARTIAL"))) radio->Close();
    };
    EXPECT_FALSE(radio->Command(QStringLiteral("+CLOSE")));
    EXPECT_FALSE(radio->Active());
}
