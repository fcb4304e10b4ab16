// The SMTP client against a server of the test's own on the loopback: the dialogue, the
// transactions per recipient list, progress, the login rules and STARTTLS with a certificate the
// test makes.
#include "lumivane/integration/smtp_client.h"
#include "smtp_test_server.h"
#include "test_identity.h"

#include <QFile>
#include <QProcess>
#include <QSslConfiguration>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// GoogleTest builds a new fixture for each test, so the server's records start empty every time.
// The server lives in the test's own thread and answers only while that thread's events run.
class SmtpClientTest : public ::testing::Test {
protected:
    // The server listens without naming a port, so the system picks a free one and it has to be
    // read back here. A test calls this before its first Connect.
    void Aim(TJXSMTP &client)
    {
        client.SetHost(QStringLiteral("127.0.0.1"));
        client.SetPort(server.serverPort());
        client.SetTimeOut(10000);
    }

    // One To address and one CC address make two recipient lists, which is why a full send leaves
    // two messages on the server. The display names and the capitals in the sender show what
    // reaches the envelope: the bare address, with its case kept.
    static void Fill(TJXMsg &msg)
    {
        msg.SetFromAddress(QStringLiteral("Sender <Me@Example.org>"));
        msg.SetToAddress(QStringLiteral("Ann Lee <ann@x.org>"));
        msg.SetCC(QStringLiteral("cc@y.org"));
        msg.SetSubject(QStringLiteral("Hello"));
        msg.Body()->Add(QStringLiteral("First line"));
    }

    // The server's commands without the greeting and the message lines.
    QStringList Dialogue() const
    {
        // The name a client gives after EHLO or HELO is cut off so that the expected lists hold on
        // any machine. Other commands stay whole, addresses included.
        QStringList lines;
        for (const QString &line : server.Commands)
            lines << (line.startsWith(QStringLiteral("EHLO "))   ? QStringLiteral("EHLO")
                      : line.startsWith(QStringLiteral("HELO ")) ? QStringLiteral("HELO")
                                                                 : line);
        return lines;
    }

    TSmtpTestServer server;
};

} // namespace

TEST_F(SmtpClientTest, EachRecipientListIsOneTransaction)
{
    TJXSMTP client;
    Aim(client);
    TJXMsg msg;
    Fill(msg);
    client.Connect();
    EXPECT_TRUE(client.Send(msg));
    client.Disconnect();
    // DATA is followed directly by the next RSET because the server keeps message lines out of
    // Commands.
    const QStringList expected = {
        "EHLO", "RSET", "MAIL FROM:<Me@Example.org>", "RCPT TO:<ann@x.org>",
        "DATA", "RSET", "MAIL FROM:<Me@Example.org>", "RCPT TO:<cc@y.org>",
        "DATA", "QUIT"};
    // The server may not have read QUIT yet when Disconnect returns, so the test runs events until
    // the list is full before it compares.
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.Commands.size() >= expected.size(); }, 5000));
    EXPECT_EQ(Dialogue(), expected);
    ASSERT_EQ(server.Messages.size(), 2);
    EXPECT_EQ(server.Messages[0], server.Messages[1]);
    EXPECT_TRUE(server.Messages[0].contains("\r\nSubject: Hello\r\n"));
    EXPECT_TRUE(server.Messages[0].contains("\r\n\r\nFirst line\r\n\r\n"));
    EXPECT_FALSE(client.Encrypted());
}

TEST_F(SmtpClientTest, ProgressOfAThreeLineMessage)
{
    TJXSMTP client;
    Aim(client);
    TJXMsg msg;
    msg.SetFromAddress(QStringLiteral("me@example.org"));
    msg.SetToAddress(QStringLiteral("ann@x.org"));
    msg.SetRawLines({"Subject: short", "", "body"});
    QList<int> steps;
    client.OnProgress = [&](TJXSMTP *, int percent) { steps << percent; };
    client.Connect();
    client.Send(msg);
    client.Disconnect();
    // Three lines give 1/3, 2/3 and 3/3, rounded to the nearest percent: 33, 67 (cutting off would
    // give 66) and 100. One more call repeats 100.
    EXPECT_EQ(steps, QList<int>({33, 67, 100, 100}));
    ASSERT_EQ(server.Messages.size(), 1);
    EXPECT_EQ(server.Messages[0], "Subject: short\r\n\r\nbody\r\n\r\n");
}

TEST_F(SmtpClientTest, ProgressHandlerEndsTheSend)
{
    TJXSMTP client;
    Aim(client);
    TJXMsg msg;
    Fill(msg);
    // Abort throws EAbort inside the handler, and Send must let it through as that type, not
    // turned into EMailError.
    client.OnProgress = [](TJXSMTP *, int) { Abort(); };
    client.Connect();
    EXPECT_THROW(client.Send(msg), EAbort);
    client.Disconnect();
    // The server stores a text only at the lone dot, so an empty list means the broken-off message
    // was never ended by one, even if some of its lines arrived.
    EXPECT_TRUE(server.Messages.isEmpty());
}

TEST_F(SmtpClientTest, GreetingOfSeveralLinesInPieces)
{
    // The pieces go out 30 ms apart and the second line is split between two of them. The client
    // has to join partial lines and read on past "220-" until a code followed by a blank.
    server.Greeting = {"220-test.example first line\r\n220-second", " line\r\n", "220 ready\r\n"};
    TJXSMTP client;
    Aim(client);
    client.Connect();
    // 250 is the answer to EHLO. Had the client stopped at the first greeting line, a leftover 220
    // would be taken for that answer.
    EXPECT_EQ(client.ReplyCode(), "250");
    EXPECT_TRUE(client.Connected());
    client.Disconnect();
    EXPECT_FALSE(client.Connected());
}

TEST_F(SmtpClientTest, GreetingFailures)
{
    server.Greeting = {"554 no service here\r\n"};
    TJXSMTP client;
    Aim(client);
    try {
        client.Connect();
        FAIL() << "connected to a refusing server";
    } catch (const EMailError &e) {
        EXPECT_EQ(e.Message(), "Socket Error");
    }

    server.Greeting.clear();
    // The same client is used again after its failed Connect, now with a short limit, since this
    // server accepts the connection and then stays silent.
    client.SetTimeOut(300);
    try {
        client.Connect();
        FAIL() << "connected to a silent server";
    } catch (const EMailError &e) {
        EXPECT_EQ(e.Message(), "Timeout");
    }
}

TEST_F(SmtpClientTest, SendChecksItsMessageFirst)
{
    TJXSMTP client;
    TJXMsg msg;
    // The unconnected row has to come first: the next one opens the connection, and it is closed
    // only after the loop.
    const struct {
        bool connect;
        const char *from;
        const char *to;
        const char *error;
    } cases[] = {{false, "me@x.org", "a@x.org", "Not connected."},
                 {true, "", "a@x.org", "\"From\" field not specified."},
                 {true, "me@x.org", "", "\"SendTo\" field not specified."}};
    for (const auto &c : cases) {
        if (c.connect && !client.Connected()) {
            Aim(client);
            client.Connect();
        }
        msg.SetFromAddress(QString::fromLatin1(c.from));
        msg.SetToAddress(QString::fromLatin1(c.to));
        try {
            client.Send(msg);
            ADD_FAILURE() << "sent " << c.error;
        } catch (const EMailError &e) {
            EXPECT_EQ(e.Message(), QString::fromLatin1(c.error));
        }
    }
    client.Disconnect();
}

TEST_F(SmtpClientTest, PlainLoginOnlyWhereAllowed)
{
    TJXSMTP client;
    Aim(client);
    client.SetUserName(QStringLiteral("ann"));
    // 60 characters become 80 in base64, more than the 76 at which MIME encoders usually break a
    // line. A break here would reach the server as an extra command.
    const QString password(60, QLatin1Char('p'));
    client.SetPassword(password);
    TJXMsg msg;
    Fill(msg);
    msg.SetCC(QString());
    client.Connect();
    // Connect succeeds without TLS; it is Send that refuses, before AUTH LOGIN goes out.
    EXPECT_THROW(client.Send(msg), EMailError);
    client.Disconnect();
    EXPECT_FALSE(server.SawPlainAuth);
    EXPECT_TRUE(server.Messages.isEmpty());

    server.Commands.clear();
    client.SetAllowPlainLogin(true);
    client.Connect();
    EXPECT_TRUE(client.Send(msg));
    client.Disconnect();
    EXPECT_TRUE(server.SawPlainAuth);
    const QStringList lines = server.Commands;
    const qsizetype at = lines.indexOf(QStringLiteral("AUTH LOGIN"));
    ASSERT_GE(at, 1);
    // The login belongs to Send, not to Connect: it stands between the RSET and the MAIL FROM of
    // the transaction.
    EXPECT_EQ(lines.at(at - 1), "RSET");
    EXPECT_EQ(lines.value(at + 1), "YW5u");
    // A long password goes on one line.
    EXPECT_EQ(lines.value(at + 2), QString::fromLatin1(password.toLatin1().toBase64()));
    EXPECT_TRUE(lines.value(at + 3).startsWith(QStringLiteral("MAIL FROM:")));
    EXPECT_EQ(server.Messages.size(), 1);
}

TEST_F(SmtpClientTest, StartTlsWithAVerifiedCertificate)
{
    ASSERT_FALSE(Identity().Certificate.isNull()) << "openssl made no certificate";
    server.Certificate = Identity().Certificate;
    server.Key = Identity().Key;
    // It has to exist before the client connects, because Qt sockets take the default TLS
    // configuration when they are made. Its destructor puts the old one back for later tests.
    TTrustTestCertificate trust;
    TJXSMTP client;
    Aim(client);
    client.SetUserName(QStringLiteral("ann"));
    client.SetPassword(QStringLiteral("secret"));
    TJXMsg msg;
    Fill(msg);
    client.Connect();
    EXPECT_TRUE(client.Encrypted());
    EXPECT_TRUE(client.Send(msg));
    client.Disconnect();
    EXPECT_TRUE(server.SawEncryptedAuth);
    EXPECT_FALSE(server.SawPlainAuth);
    ASSERT_GE(server.Commands.size(), 3);
    EXPECT_TRUE(server.Commands[0].startsWith(QStringLiteral("EHLO ")));
    EXPECT_EQ(server.Commands[1], "STARTTLS");
    // The client greets again once encrypted, as what the server offers changes: STARTTLS is gone
    // from the second reply.
    EXPECT_TRUE(server.Commands[2].startsWith(QStringLiteral("EHLO ")));
    // Each of the two recipient lists logs in anew within the one connection.
    EXPECT_EQ(server.Commands.count(QStringLiteral("AUTH LOGIN")), 2);
    EXPECT_EQ(server.Messages.size(), 2);
}

TEST_F(SmtpClientTest, UntrustedCertificateEndsTheConnection)
{
    ASSERT_FALSE(Identity().Certificate.isNull()) << "openssl made no certificate";
    server.Certificate = Identity().Certificate;
    server.Key = Identity().Key;
    TJXSMTP client;
    Aim(client);
    EXPECT_THROW(client.Connect(), EMailError);
    EXPECT_FALSE(client.Encrypted());
    EXPECT_FALSE(server.Commands.contains(QStringLiteral("AUTH LOGIN")));
}
