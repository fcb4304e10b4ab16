// Messages between workstations over real UDP sockets on the loopback interface.

#include "lumivane/foundation/environment.h"
#include "lumivane/integration/mailslot.h"

#include <QNetworkDatagram>
#include <QNetworkInterface>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUdpSocket>

#include <gtest/gtest.h>

namespace {

// A port nobody listens on now.
int FreeUdpPort()
{
    QUdpSocket probe;
    // Port 0 lets the system pick a free one. The probe gives it up again when it goes out of
    // scope.
    probe.bind(QHostAddress(QHostAddress::AnyIPv4), 0);
    return probe.localPort();
}

class MailslotTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_oldPort = MailslotPort;
        m_oldKey = MailslotKeyFile;
        // Port and key file are globals of the program. A port of its own keeps a test from
        // hearing other senders, and TearDown puts both values back.
        MailslotPort = FreeUdpPort();
        MailslotKeyFile.clear();
    }
    void TearDown() override
    {
        MailslotPort = m_oldPort;
        MailslotKeyFile = m_oldKey;
    }

    // A plain socket on the message port that sees every datagram.
    std::unique_ptr<QUdpSocket> Listen()
    {
        // Must be called before sending, because a datagram to a port without a socket is lost.
        auto socket = std::make_unique<QUdpSocket>();
        // Sharing lets other sockets use the same port. EXPECT is used because ASSERT cannot stand
        // in a function that returns a value.
        EXPECT_TRUE(
            socket->bind(QHostAddress(QHostAddress::AnyIPv4), quint16(MailslotPort),
                         QAbstractSocket::ShareAddress | QAbstractSocket::ReuseAddressHint));
        return socket;
    }
    static QList<QByteArray> Drain(QUdpSocket &socket)
    {
        // Takes what has already arrived and does not wait for more.
        QList<QByteArray> result;
        while (socket.hasPendingDatagrams()) result << socket.receiveDatagram().data();
        return result;
    }
    // A receiver that only polls when told to.
    std::unique_ptr<TMailSlotServer> OpenServer(const QString &channel = QStringLiteral("chan"))
    {
        auto server = std::make_unique<TMailSlotServer>(nullptr);
        server->SetChannel(channel);
        // An hour between ticks keeps the timer out of the test, so messages are read only when
        // the test calls Poll.
        server->SetInterval(3600 * 1000);
        // A plain pointer is enough: the server owns this handler, so the pointer does not outlive
        // its target.
        server->OnMessage = [this, s = server.get()](TObject *) {
            m_events << s->Text();
            m_ids << s->MessageId();
        };
        // Opened last, once channel, interval and handler are in place.
        server->SetOpen(true);
        return server;
    }
    // Sends a raw datagram to the message port on loopback.
    static void SendRaw(const QByteArray &data)
    {
        QUdpSocket socket;
        socket.writeDatagram(data, QHostAddress::LocalHost, quint16(MailslotPort));
    }
    static QByteArray Message(const QString &id, const QString &subject, const QString &body)
    {
        // The three values go in with one arg call, so a percent sign in a subject or body is not
        // taken for another placeholder.
        return QStringLiteral(
                   "[Info]\r\nMID=%1\r\nUser=ann\r\nComp=desk7\r\nSubj=%2\r\n[Body]\r\n%3")
            .arg(id, subject, body)
            .toUtf8();
    }
    static QByteArray Datagram(const QByteArray &text, const QByteArray &channel = "chan")
    {
        // Wire form: channel, NUL, text, NUL. The NULs are added as single characters, since a
        // string literal would end at them.
        return channel + '\0' + text + '\0';
    }

    // Filled together by OnMessage, so equal positions belong to the same message.
    QStringList m_events, m_ids;

private:
    int m_oldPort = 0;
    QString m_oldKey;
};

TEST_F(MailslotTest, MessageGoesOutByteForByte)
{
    auto listener = Listen();
    TMsgSlotClient client(nullptr);
    client.SetChannel(QStringLiteral("chan"));
    client.SetSubject(QStringLiteral("Stock"));
    // The blanks and empty lines at the end are there to be trimmed: the expected text stops right
    // after the last word.
    client.SetText(QStringLiteral("Two lines\r\nof text  \r\n\r\n"));
    client.SendTo(QStringLiteral("127.0.0.1"));
    const QList<QByteArray> got = Drain(*listener);
    ASSERT_EQ(got.size(), 1);
    const QRegularExpression shape(
        QStringLiteral("^chan\\x00\\[Info\\]\r\nMID=([0-9A-F]{8})\r\nUser=(.*)\r\nComp=(.*)\r\n"
                       "Subj=Stock\r\n\\[Body\\]\r\nTwo lines\r\nof text\\x00$"));
    const auto match = shape.match(QString::fromUtf8(got[0]));
    ASSERT_TRUE(match.hasMatch()) << got[0].toStdString();
    // User and computer are captured, not written into the pattern, because they depend on the
    // machine.
    EXPECT_EQ(match.captured(2), CurrentUserName());
    EXPECT_EQ(match.captured(3), ComputerName());
    // The client opens itself for sending and is closed again afterwards.
    EXPECT_FALSE(client.IsOpen());
}

TEST_F(MailslotTest, ThreeNamesWithAnEmptyPieceGiveThreeDatagrams)
{
    auto listener = Listen();
    TMsgSlotClient client(nullptr);
    client.SetText(QStringLiteral("hi"));
    // Commas and semicolons both separate. The blank piece and the empty one at the end are
    // skipped, and the repeated address is sent to twice: three datagrams.
    client.SendTo(QStringLiteral("127.0.0.1, ,localhost;127.0.0.1;"));
    EXPECT_EQ(Drain(*listener).size(), 3);

    // Without targets the mail list is used.
    client.MailList()->Add(QStringLiteral("127.0.0.1"));
    // A blank entry in the mail list is skipped too, which leaves one target.
    client.MailList()->Add(QStringLiteral("  "));
    client.SendTo(QString());
    EXPECT_EQ(Drain(*listener).size(), 1);
}

TEST_F(MailslotTest, WithoutTargetsEveryLocalNetworkHearsOneMessage)
{
    bool broadcast = false;
    for (const QNetworkInterface &face : QNetworkInterface::allInterfaces())
        if (face.flags().testFlag(QNetworkInterface::IsUp) &&
            !face.flags().testFlag(QNetworkInterface::IsLoopBack) &&
            face.flags().testFlag(QNetworkInterface::CanBroadcast))
            for (const QNetworkAddressEntry &entry : face.addressEntries())
                broadcast = broadcast || !entry.broadcast().isNull();
    // A machine with only a loopback interface cannot run this test, so it is skipped there and
    // not failed.
    if (!broadcast) GTEST_SKIP() << "no network with a broadcast address";
    auto server = OpenServer();
    TMsgSlotClient client(nullptr);
    client.SetChannel(QStringLiteral("chan"));
    client.SetText(QStringLiteral("to all"));
    // No target is named and the new client's mail list is empty, which makes this a broadcast.
    client.SendTo(QString());
    QUdpSocket().waitForReadyRead(50);
    server->Poll();
    EXPECT_EQ(m_events, QStringList{QStringLiteral("to all")});
}

TEST_F(MailslotTest, TheScriptSenderCutsTheMessageTo400Characters)
{
    auto listener = Listen();
    const QString body(1000, QLatin1Char('x'));
    TMailSlotClient cut(nullptr);
    cut.SetText(body);
    cut.SendTo(QStringLiteral("127.0.0.1"));
    TMsgSlotClient plain(nullptr);
    plain.SetText(body);
    plain.SendTo(QStringLiteral("127.0.0.1"));
    const QList<QByteArray> got = Drain(*listener);
    ASSERT_EQ(got.size(), 2);
    const auto textOf = [](const QByteArray &datagram) {
        const int from = datagram.indexOf('\0') + 1;
        // The text lies between the first NUL, which ends the channel, and the second.
        return datagram.mid(from, datagram.indexOf('\0', from) - from);
    };
    // The limit covers the head as well as the body, so fewer than 400 of the x characters are
    // left. The cut falls at the end and the head stays whole.
    EXPECT_EQ(textOf(got[0]).size(), 400);
    EXPECT_TRUE(textOf(got[0]).endsWith("xxx"));
    EXPECT_TRUE(textOf(got[1]).endsWith(QString(1000, QLatin1Char('x')).toUtf8()));
}

TEST_F(MailslotTest, ReceiverReadsSenderSubjectAndBody)
{
    auto server = OpenServer();
    TMsgSlotClient client(nullptr);
    client.SetChannel(QStringLiteral("chan"));
    client.SetSubject(QStringLiteral("Orders"));
    // The body imitates head lines. Id and subject must still come from the [Info] section, and
    // these lines must reach the reader unchanged.
    client.SetText(QStringLiteral("line one\r\nMID=FFFFFFFF\r\nSubj=Other"));
    client.SendTo(QStringLiteral("127.0.0.1"));
    server->Poll();
    ASSERT_EQ(m_events.size(), 1);
    EXPECT_EQ(server->Text(), QStringLiteral("line one\r\nMID=FFFFFFFF\r\nSubj=Other"));
    EXPECT_EQ(server->Subject(), QStringLiteral("Orders"));
    EXPECT_EQ(server->UserName(), CurrentUserName());
    EXPECT_EQ(server->Computer(), ComputerName());
    EXPECT_NE(server->MessageId(), QStringLiteral("FFFFFFFF"));
    EXPECT_EQ(server->MessageId().size(), 8);
}

TEST_F(MailslotTest, OtherChannelsAreNotRead)
{
    auto server = OpenServer();
    SendRaw(Datagram(Message(QStringLiteral("00000001"), QString(), QStringLiteral("x")), "other"));
    // Without a NUL no channel can be told from the text, even though the datagram begins with the
    // right name.
    SendRaw("chan without a nul");
    server->Poll();
    EXPECT_TRUE(m_events.isEmpty());
    EXPECT_TRUE(server->Text().isEmpty());
}

TEST_F(MailslotTest, SubjectFilter)
{
    struct Case {
        const char *filter;
        const char *subject;
        bool accepted;
    };
    const Case cases[] = {
        {"", "", true},
        {"", "Any", true},
        {"Alpha;Beta", "beta", true},
        {"Alpha;Beta", "ALPHA", true},
        {"Alpha, Beta", "Beta", false}, // pieces keep their blanks
        {"Alpha;Beta", "Gamma", false},
        {"Alpha;Beta", "", false},
        {"Alpha\r\nBeta", "Beta", true},
    };
    for (const Case &each : cases) {
        // Never opened: Parse and Accepts work on the text alone, so the filter can be tested
        // without a socket.
        TMailSlotServer server(nullptr);
        server.SetSubjFilter(QString::fromLatin1(each.filter));
        server.Parse(QString::fromUtf8(
            Message(QStringLiteral("1"), QString::fromLatin1(each.subject), QStringLiteral("b"))));
        // An empty filter lets everything through; otherwise the subject must equal one piece,
        // whatever its case. A message without a subject then fails.
        EXPECT_EQ(server.Accepts(), each.accepted) << each.filter << " / " << each.subject;
    }
    // Over the wire: a refused message leaves the fields empty and raises nothing.
    auto server = OpenServer();
    server->SetSubjFilter(QStringLiteral("Alpha;Beta"));
    SendRaw(Datagram(Message(QStringLiteral("0000000A"), QStringLiteral("Gamma"), "g")));
    server->Poll();
    EXPECT_TRUE(m_events.isEmpty());
    EXPECT_TRUE(server->Subject().isEmpty());
    // A new id, so that the message is judged by the filter and not as a repeat.
    SendRaw(Datagram(Message(QStringLiteral("0000000B"), QStringLiteral("bETA"), "b")));
    server->Poll();
    EXPECT_EQ(m_events, QStringList{QStringLiteral("b")});
}

TEST_F(MailslotTest, TwoWaitingMessagesArriveOnTwoTicks)
{
    auto server = OpenServer();
    TMsgSlotClient client(nullptr);
    client.SetChannel(QStringLiteral("chan"));
    client.SetText(QStringLiteral("first"));
    client.SendTo(QStringLiteral("127.0.0.1"));
    client.SetText(QStringLiteral("second"));
    client.SendTo(QStringLiteral("127.0.0.1"));
    // A poll raises at most one message here; the other stays in the socket until the next one.
    // Each send also needs an id of its own, or the second message would be dropped as a repeat.
    server->Poll();
    EXPECT_EQ(m_events, QStringList{QStringLiteral("first")});
    server->Poll();
    EXPECT_EQ(m_events, (QStringList{QStringLiteral("first"), QStringLiteral("second")}));
    server->Poll();
    EXPECT_EQ(m_events.size(), 2);
}

TEST_F(MailslotTest, RepeatsOfTheLastAcceptedIdsAreDropped)
{
    auto server = OpenServer();
    // A, B, A: the second A is a repeat even though B came between.
    for (const char *id : {"0000000A", "0000000B", "0000000A"}) {
        SendRaw(Datagram(Message(QString::fromLatin1(id), QString(), QString::fromLatin1(id))));
        server->Poll();
    }
    EXPECT_EQ(m_ids, (QStringList{QStringLiteral("0000000A"), QStringLiteral("0000000B")}));
    // After 64 other messages the first id is forgotten.
    for (int i = 0; i < 64; ++i) {
        // The ids run from 100 to 13f in hex, so none of them meets an earlier one and all 64 are
        // accepted.
        SendRaw(Datagram(Message(QString::number(0x100 + i, 16), QString(), QStringLiteral("n"))));
        server->Poll();
    }
    SendRaw(Datagram(Message(QStringLiteral("0000000A"), QString(), QStringLiteral("again"))));
    server->Poll();
    // Two from the first round, 64 fillers and the returning first id: 67 in all.
    EXPECT_EQ(m_events.size(), 2 + 64 + 1);
    EXPECT_EQ(m_events.last(), QStringLiteral("again"));
}

TEST_F(MailslotTest, WithASharedKeyOnlyTaggedMessagesAreTaken)
{
    QTemporaryDir dir;
    const QString keyFile = dir.filePath(QStringLiteral("mailslot.key"));
    {
        // The block closes the file, so the key is on disk before anyone reads it.
        QFile file(keyFile);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("s3cret key\n");
    }
    MailslotKeyFile = keyFile;
    auto server = OpenServer();
    const QByteArray plain = Datagram(Message(QStringLiteral("00000001"), QString(), "untagged"));
    SendRaw(plain);
    server->Poll();
    // The tag is computed over the whole datagram, channel and both NULs included, and follows the
    // last NUL.
    SendRaw(plain + MailslotTag("another key", plain));
    server->Poll();
    QByteArray cutTag = plain + MailslotTag("s3cret key", plain);
    // A tag one byte short must be refused as a whole, not compared over the length it has.
    cutTag.chop(1);
    SendRaw(cutTag);
    server->Poll();
    EXPECT_TRUE(m_events.isEmpty());

    // The program's own sender signs with the key.
    TMsgSlotClient client(nullptr);
    client.SetChannel(QStringLiteral("chan"));
    client.SetText(QStringLiteral("signed"));
    client.SendTo(QStringLiteral("127.0.0.1"));
    server->Poll();
    EXPECT_EQ(m_events, QStringList{QStringLiteral("signed")});

    // A key file that cannot be read accepts nobody.
    MailslotKeyFile = dir.filePath(QStringLiteral("missing.key"));
    client.SetText(QStringLiteral("lost"));
    client.SendTo(QStringLiteral("127.0.0.1"));
    server->Poll();
    EXPECT_EQ(m_events.size(), 1);
}

TEST_F(MailslotTest, OnlyLocalNetworksCount)
{
    EXPECT_TRUE(IsLocalNetworkAddress(QHostAddress(QStringLiteral("127.0.0.1"))));
    // An IPv4 address in its IPv6 form, as a socket serving both families reports it, must count
    // like the plain one.
    EXPECT_TRUE(IsLocalNetworkAddress(QHostAddress(QStringLiteral("::ffff:127.0.0.1"))));
    EXPECT_FALSE(IsLocalNetworkAddress(QHostAddress()));
    for (const QHostAddress &own : QNetworkInterface::allAddresses())
        EXPECT_TRUE(IsLocalNetworkAddress(own)) << own.toString().toStdString();
    // A documentation address lies in no network of this computer.
    EXPECT_FALSE(IsLocalNetworkAddress(QHostAddress(QStringLiteral("198.51.100.7"))));
}

TEST_F(MailslotTest, SectionTextTakesItsLines)
{
    QStringList lines = {QStringLiteral("[Info]"), QStringLiteral("A=1"),
                         QStringLiteral("[body]"), QStringLiteral("x"),
                         QStringLiteral("A=2  "),  QStringLiteral("")};
    // The section name is matched without regard to case, and blanks and empty lines at the end
    // are trimmed.
    EXPECT_EQ(SectionText(lines, QStringLiteral("Body")), QStringLiteral("x\r\nA=2"));
    // Taken lines are blanked in place and not removed. The list keeps its length, and a later
    // search for A= finds only the one from [Info].
    EXPECT_EQ(lines, (QStringList{QStringLiteral("[Info]"), QStringLiteral("A=1"), QString(),
                                  QString(), QString(), QString()}));
    EXPECT_EQ(SectionText(lines, QStringLiteral("Missing")), QString());
}

TEST_F(MailslotTest, ABusyPortFailsWithTheSystemError)
{
    // A socket bound without sharing keeps the receiver out.
    QUdpSocket holder;
    ASSERT_TRUE(holder.bind(QHostAddress(QHostAddress::AnyIPv4), quint16(MailslotPort),
                            QAbstractSocket::DontShareAddress));
    // Built by hand, because OpenServer would already throw while opening.
    TMailSlotServer server(nullptr);
    try {
        server.SetOpen(true);
        FAIL() << "opened a port that is in use";
    } catch (const EMsgSlotError &error) {
        EXPECT_EQ(error.Code(), EADDRINUSE);
        // Only the beginning is compared, since the system's own description follows and differs
        // between machines.
        EXPECT_TRUE(error.Message().startsWith(
            QStringLiteral("System Error.  Code: %1.\r\n").arg(EADDRINUSE)))
            << error.Message().toStdString();
        EXPECT_EQ(server.LastError(), EADDRINUSE);
    }
    // After the failed open the server must report itself closed, not half open.
    EXPECT_FALSE(server.IsOpen());
}

} // namespace
