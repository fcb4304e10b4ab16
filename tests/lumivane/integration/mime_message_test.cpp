// The composed form of outgoing mail: base64 with its line breaks, dates and zones, addresses,
// and the raw lines of a message with and without attachments.
#include "lumivane/integration/mime_message.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// The encoder sits in an inner scope so that it is destroyed before the target's bytes are read:
// what it still holds, such as a last group of one or two bytes with its padding, has to be
// written by then. Reading inside the scope could miss the end of the text.
QString Encode(const QByteArray &bytes)
{
    TMemoryStream target;
    {
        TBase64EncodingStream encoder(target);
        encoder.WriteBuffer(bytes.constData(), bytes.size());
    }
    return QString::fromLatin1(target.Bytes());
}

// The line ends are put back only between lines, so a check for "\r\nName: value\r\n" can match
// neither the very first line nor the very last one.
QString RawText(const TJXMsg &msg)
{
    return msg.RawLines().join(QStringLiteral("\r\n"));
}

// The header lines (up to the first empty line).
QStringList Headers(const TJXMsg &msg)
{
    QStringList headers;
    // The joined text is split again instead of taking RawLines() as it is, so an entry that holds
    // a CR LF itself falls apart into the lines a receiver would see. A lone CR or LF stays inside
    // its line.
    for (const QString &line : RawText(msg).split(QStringLiteral("\r\n"))) {
        if (line.isEmpty()) break;
        headers << line;
    }
    return headers;
}

QString HeaderName(const QString &line)
{
    // Without a colon indexOf gives -1, and left(-1) returns the whole line, so a malformed header
    // shows up in a comparison of names instead of vanishing.
    return line.left(line.indexOf(QLatin1Char(':')));
}

} // namespace

TEST(Base64StreamTest, BreaksAfterEverySeventySixthCharacter)
{
    EXPECT_EQ(Encode("Man"), "TWFu");
    EXPECT_EQ(Encode("M"), "TQ==");
    EXPECT_EQ(Encode("Ma"), "TWE=");
    // 57 bytes are 19 groups of three and fill one line exactly: 19 * 4 = 76 characters. The size
    // of 78 shows that the break is written as soon as the line is full, even when nothing
    // follows.
    const QString of57 = Encode(QByteArray(57, 'a'));
    EXPECT_EQ(of57.size(), 78);
    EXPECT_TRUE(of57.endsWith(QStringLiteral("\r\n")));
    EXPECT_EQ(QByteArray::fromBase64(of57.left(76).toLatin1()), QByteArray(57, 'a'));
    // One byte more goes on after the break: 76 characters, CR LF, then "YQ==" for the single 'a',
    // 82 in all.
    const QString of58 = Encode(QByteArray(58, 'a'));
    ASSERT_EQ(of58.size(), 82);
    EXPECT_EQ(of58.mid(76, 2), "\r\n");
    EXPECT_EQ(of58.mid(78), "YQ==");
}

TEST(Base64StreamTest, WritesInPiecesAsInOne)
{
    QByteArray bytes;
    // Steps of 7 modulo 256 pass through every byte value within the 300 bytes, zero and the
    // negative chars included.
    for (int i = 0; i < 300; ++i) bytes.append(char(i * 7));
    TMemoryStream target;
    {
        TBase64EncodingStream encoder(target);
        // Pieces of five never fit the groups of three, so the encoder must carry one or two bytes
        // over between calls. Padding a piece at the end of its call would make the text differ
        // from the one written at once.
        for (int at = 0; at < bytes.size(); at += 5)
            encoder.WriteBuffer(bytes.constData() + at, qMin<qsizetype>(5, bytes.size() - at));
    }
    QByteArray text = target.Bytes();
    EXPECT_EQ(text, Encode(bytes).toLatin1());
    EXPECT_EQ(QByteArray::fromBase64(text.replace("\r\n", "")), bytes);
}

TEST(Base64StreamTest, OnlyWritesAndTellsItsLinePosition)
{
    TMemoryStream target;
    TBase64EncodingStream encoder(target);
    // Six bytes are two full groups, so eight characters are out. The position counts these
    // characters, not the bytes given.
    encoder.WriteBuffer("abcdef", 6);
    EXPECT_EQ(encoder.Seek(0, soCurrent), 8);
    // Seeking to the place where the stream already stands is allowed; any real move, like the one
    // to 2 below, throws.
    EXPECT_EQ(encoder.Seek(8, soBeginning), 8);
    char buffer[4];
    // A plain EXPECT_THROW could not look at the message. FAIL returns from the test when Read
    // comes back without an exception.
    try {
        encoder.Read(buffer, 4);
        FAIL() << "read from an encoding stream";
    } catch (const EStreamError &e) {
        EXPECT_EQ(e.Message(), "Invalid stream operation");
    }
    EXPECT_THROW(encoder.Seek(2, soBeginning), EStreamError);
}

TEST(MailHelpersTest, IPv4Addresses)
{
    // Valid means exactly four parts, each of digits and at most 255: 255 passes and 256 does not,
    // and an empty part or a letter fails the whole text.
    const struct {
        const char *text;
        bool address;
    } cases[] = {{"127.0.0.1", true}, {"255.255.255.255", true},
                 {"0.0.0.0", true},   {"256.1.1.1", false},
                 {"1.2.3", false},    {"1.2.3.4.5", false},
                 {"1.a.3.4", false},  {"mail.example.org", false},
                 {"1..3.4", false}};
    for (const auto &c : cases)
        EXPECT_EQ(IsIPv4Address(QString::fromLatin1(c.text)), c.address) << c.text;
}

TEST(MailHelpersTest, ZoneTexts)
{
    // The argument is in minutes with the sign turned round: places east of Greenwich are
    // negative. -330 is 5 * 60 + 30 minutes east and gives "+0530"; zero gives "GMT", not "+0000".
    EXPECT_EQ(ZoneText(-180), "+0300");
    EXPECT_EQ(ZoneText(300), "-0500");
    EXPECT_EQ(ZoneText(0), "GMT");
    EXPECT_EQ(ZoneText(-330), "+0530");
    EXPECT_EQ(ZeroPad(7, 3), "007");
}

TEST(MailHelpersTest, DateInTheEnglishFormWithTheZoneOfThatMoment)
{
    const QDateTime when(QDate(2024, 3, 5), QTime(7, 8, 9));
    // The offset is asked of the tested moment, not of now, because summer time may differ between
    // the two. It also lets the test pass in whatever zone the machine is set to. Here east is
    // positive, the opposite of ZoneText.
    const int offset = when.offsetFromUtc() / 60;
    // The sign is written apart and the parts use the absolute value; otherwise -210 minutes would
    // put a second minus into the text instead of giving "-0330".
    const QString zone = offset == 0 ? QStringLiteral("GMT")
                                     : QStringLiteral("%1%2%3")
                                           .arg(offset > 0 ? '+' : '-')
                                           .arg(qAbs(offset) / 60, 2, 10, QLatin1Char('0'))
                                           .arg(qAbs(offset) % 60, 2, 10, QLatin1Char('0'));
    EXPECT_EQ(Rfc822Date(when), "Tue, 5 Mar 2024 07:08:09 " + zone);
    // The first 24 characters end within the seconds, so the zone stays out of this comparison.
    EXPECT_EQ(Rfc822Date(QDateTime(QDate(2023, 12, 31), QTime(23, 59, 0))).left(24),
              "Sun, 31 Dec 2023 23:59:0");
}

TEST(MailHelpersTest, MessageIdAndBoundary)
{
    const QString id = MessageId(QStringLiteral("a.b.c"));
    const QDate today = QDate::currentDate();
    EXPECT_TRUE(id.startsWith(today.toString(QStringLiteral("<yyyy.MM.dd."))));
    EXPECT_TRUE(QRegularExpression(
                    QStringLiteral("^<\\d{4}\\.\\d\\d\\.\\d\\d\\.[0-9A-Fa-f]{32}@a\\.b\\.c>$"))
                    .match(id)
                    .hasMatch())
        << id.toStdString();
    EXPECT_NE(NewBoundary(), NewBoundary());
    // The dashes belong to the boundary itself. A delimiter line adds two more in front, so in the
    // message it starts with at least four.
    EXPECT_TRUE(NewBoundary().startsWith(QStringLiteral("--")));
}

TEST(MailHelpersTest, Addresses)
{
    // The text in parentheses is passed over and the case of the address is kept. The flag decides
    // whether the angle brackets stay.
    EXPECT_EQ(ExtractAddress(QStringLiteral("John (the boss) <John@Example.org>"), false),
              "John@Example.org");
    EXPECT_EQ(ExtractAddress(QStringLiteral("John (the boss) <John@Example.org>"), true),
              "<John@Example.org>");
    EXPECT_EQ(ExtractAddress(QStringLiteral(" plain@example.org "), false), "plain@example.org");

    // Addresses come out bare and in lower case. Commas, semicolons, line breaks and blanks all
    // separate them, but the comma within the quoted "Lee, Ann" does not, and a text of separators
    // alone gives an empty list.
    const struct {
        const char *text;
        QStringList addresses;
    } cases[] = {
        {"Ann Lee <a@x.org>", {"a@x.org"}},
        {"\"Lee, Ann\" <A@X.org>, Bob <b@y.org>; c@z.org", {"a@x.org", "b@y.org", "c@z.org"}},
        {"d@x.org (work)\r\ne@y.org", {"d@x.org", "e@y.org"}},
        {"f@x.org g@y.org", {"f@x.org", "g@y.org"}},
        {" ; , ", {}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(SplitAddresses(QString::fromLatin1(c.text)), c.addresses) << c.text;
}

TEST(MailHelpersTest, ContentTypes)
{
    EXPECT_EQ(ContentTypeOf(QStringLiteral("notes.txt")), "text/plain");
    EXPECT_EQ(ContentTypeOf(QStringLiteral("picture.png")), "image/png");
    // An extension without a known type falls back to the general binary type, so an attachment
    // always has something to declare here.
    EXPECT_EQ(ContentTypeOf(QStringLiteral("data.zz_unknown")), "application/octet-stream");
}

TEST(MimeMessageTest, HeadersInOrderAndBodyInEightBit)
{
    TJXMsg msg;
    msg.SetFromAddress(QStringLiteral("me@example.org"));
    msg.SetUserName(QStringLiteral("Me Myself"));
    msg.SetToAddress(QStringLiteral("a@x.org;b@y.org"));
    msg.SetCC(QStringLiteral("c@z.org"));
    msg.SetBCC(QStringLiteral("hidden@z.org"));
    msg.SetReplyTo(QStringLiteral("back@example.org"));
    msg.SetSubject(QStringLiteral("Report"));
    msg.SetPriority(prHigh);
    msg.SetDateText(QStringLiteral("Tue, 5 Mar 2024 07:08:09 GMT"));
    msg.Body()->Add(QStringLiteral("Hello"));
    // The lone dot and the line starting with a dot are here for the dot doubling checked at the
    // end.
    msg.Body()->Add(QStringLiteral("."));
    msg.Body()->Add(QStringLiteral(".hidden"));
    msg.ExtraHeaders()->Add(QStringLiteral("X-Extra: yes"));
    msg.Compose();

    QStringList names;
    // A line starting with a tab continues the header above it, as the second To address does, and
    // has no name of its own.
    for (const QString &line : Headers(msg))
        if (!line.startsWith(QLatin1Char('\t'))) names << HeaderName(line);
    EXPECT_EQ(names, QStringList({"Message-Id", "Date", "X-Priority", "From", "Reply-To",
                                  "X-Mailer", "To", "CC", "MIME-Version", "Subject", "Content-Type",
                                  "Content-Transfer-Encoding", "X-Extra"}));
    const QString raw = RawText(msg);
    EXPECT_TRUE(raw.contains("\r\nX-Priority: 2\r\n"));
    EXPECT_TRUE(raw.contains("\r\nFrom: \"Me Myself\" <me@example.org>\r\n"));
    EXPECT_TRUE(raw.contains("\r\nTo: <a@x.org>,\r\n\t<b@y.org>\r\n"));
    EXPECT_TRUE(raw.contains("Content-Type: text/plain; charset=ISO-8859-1\r\n"
                             "Content-Transfer-Encoding: 8Bit"));
    // The hidden recipient must not appear anywhere in the text, since every receiver gets the
    // same lines.
    EXPECT_FALSE(raw.contains("hidden@z.org"));
    // SMTP ends a message at a line holding a single dot, so a leading dot is doubled: "." becomes
    // ".." and ".hidden" becomes "..hidden".
    EXPECT_TRUE(raw.endsWith("X-Extra: yes\r\n\r\nHello\r\n..\r\n..hidden"));
}

TEST(MimeMessageTest, HeaderValuesStayOnTheirLine)
{
    TJXMsg msg;
    // The values carry all three kinds of break, CR LF, LF alone and CR alone, spread over the
    // different setters.
    msg.SetFromAddress(QStringLiteral("me@example.org\r\nBcc: victim@x.org"));
    msg.SetUserName(QStringLiteral("Me\r\nX-Evil: 1"));
    msg.SetToAddress(QStringLiteral("Ann <a@x.org\r\n>"));
    msg.SetSubject(QStringLiteral("Hi\r\nBcc: victim@x.org"));
    msg.SetReplyTo(QStringLiteral("r@x.org\nX-Evil: 2"));
    msg.SetCC(QStringLiteral("c@x.org\rX-Evil: 3"));
    msg.ExtraHeaders()->SetText(QStringLiteral("X-One: 1"));
    msg.Compose();
    // A CR LF left in a value would come back from Headers() as a separate Bcc or X-Evil line, a
    // lone CR or LF as a character within a line; the two checks cover both.
    for (const QString &line : Headers(msg)) {
        EXPECT_FALSE(line.contains(QLatin1Char('\r')) || line.contains(QLatin1Char('\n')))
            << line.toStdString();
        EXPECT_FALSE(line.startsWith(QStringLiteral("Bcc")) ||
                     line.startsWith(QStringLiteral("X-Evil")))
            << line.toStdString();
    }
    // The break is taken out and the rest joined, so the text after it stays a harmless part of
    // the subject.
    EXPECT_TRUE(RawText(msg).contains("\r\nSubject: HiBcc: victim@x.org\r\n"));
}

TEST(MimeMessageTest, NonAsciiTextsBecomeEncodedWordsOnce)
{
    TJXMsg msg;
    msg.SetCharSet(QStringLiteral("UTF-8"));
    msg.SetFromAddress(QStringLiteral("me@example.org"));
    msg.SetUserName(QString::fromUtf8("Анна"));
    msg.SetToAddress(QStringLiteral("a@x.org"));
    msg.SetSubject(QString::fromUtf8("Отчёт"));
    msg.Compose();
    const QString name =
        "=?UTF-8?B?" + QString::fromLatin1(QString::fromUtf8("Анна").toUtf8().toBase64()) + "?=";
    const QString subject =
        "=?UTF-8?B?" + QString::fromLatin1(QString::fromUtf8("Отчёт").toUtf8().toBase64()) + "?=";
    // Only the display name is encoded, inside its quotes; the address stays readable for the mail
    // servers.
    EXPECT_TRUE(Headers(msg).contains("From: \"" + name + "\" <me@example.org>"));
    EXPECT_TRUE(Headers(msg).contains("Subject: " + subject));
    // Composing again must start from the plain subject. If Compose stored its encoded form, the
    // second run would encode the encoded word once more.
    msg.Compose();
    EXPECT_TRUE(Headers(msg).contains("Subject: " + subject));
    EXPECT_EQ(msg.Subject(), QString::fromUtf8("Отчёт"));

    msg.SetSubject(QStringLiteral("Plain"));
    msg.SetTextEncoding(teBase64);
    msg.Body()->SetText(QString::fromUtf8("Привет\r\nмир"));
    msg.Compose();
    // With teBase64 even a pure ASCII subject is encoded.
    EXPECT_TRUE(Headers(msg).contains("Subject: =?UTF-8?B?UGxhaW4=?="));
    EXPECT_TRUE(Headers(msg).contains("Content-Transfer-Encoding: base64"));
    const QStringList raw = msg.RawLines();
    // The first empty line ends the headers. The lines after it are joined without breaks into one
    // base64 text, which decodes without a line end after the last word.
    const QByteArray body = raw.mid(raw.indexOf(QString()) + 1).join(QString()).toLatin1();
    EXPECT_EQ(QString::fromUtf8(QByteArray::fromBase64(body)), QString::fromUtf8("Привет\r\nмир"));
}

TEST(MimeMessageTest, TwoAttachmentsInAMultipartBody)
{
    QTemporaryDir folder;
    const QString first = folder.filePath(QStringLiteral("notes.txt"));
    const QString second = folder.filePath(QStringLiteral("data.bin"));
    QByteArray binary;
    // The values 0 to 199 include zero, LF and CR, which would not survive being handled as text.
    for (int i = 0; i < 200; ++i) binary.append(char(i));
    {
        // The files are closed at the end of this block, which writes out their buffers before
        // Compose reads them.
        QFile a(first);
        ASSERT_TRUE(a.open(QIODevice::WriteOnly));
        a.write("first file\n");
        QFile b(second);
        ASSERT_TRUE(b.open(QIODevice::WriteOnly));
        b.write(binary);
    }
    TJXMsg msg;
    msg.SetFromAddress(QStringLiteral("me@example.org"));
    msg.SetToAddress(QStringLiteral("a@x.org"));
    msg.Body()->Add(QStringLiteral("See the files."));
    // The line end after the last path must not count as a third file.
    msg.SetAttachments(first + ";" + second + "\r\n");
    ASSERT_EQ(msg.AttachedFiles().Count(), 2);
    msg.Compose();

    const QStringList headers = Headers(msg);
    QString type;
    for (const QString &line : headers)
        if (line.startsWith(QStringLiteral("Content-Type:"))) type = line;
    const QRegularExpressionMatch match =
        QRegularExpression(QStringLiteral("^Content-Type: multipart/mixed; boundary=\"(.+)\"$"))
            .match(type);
    ASSERT_TRUE(match.hasMatch()) << type.toStdString();
    const QString delimiter = "--" + match.captured(1);
    const QStringList raw = msg.RawLines();
    // Three parts open with the delimiter: the body text and the two files. count() compares whole
    // lines, so the closing line with its extra dashes is counted separately.
    EXPECT_EQ(raw.count(delimiter), 3);
    EXPECT_EQ(raw.count(delimiter + "--"), 1);
    EXPECT_TRUE(raw.contains("Content-Type: text/plain; name=\"notes.txt\""));
    EXPECT_TRUE(raw.contains("Content-Disposition: attachment; filename=\"data.bin\""));
    EXPECT_TRUE(raw.contains("Content-Type: application/octet-stream; name=\"data.bin\""));

    // The second part's lines decode to the file.
    const qsizetype start =
        raw.indexOf("Content-Disposition: attachment; filename=\"data.bin\"") + 2;
    QByteArray encoded;
    // The start lies two lines past the disposition line, beyond the empty line that closes the
    // part's headers. 200 bytes make 268 characters, so the data spans three full lines and one of
    // 40, up to the next empty line.
    for (qsizetype i = start; i < raw.size() && !raw.at(i).isEmpty(); ++i) {
        EXPECT_LE(raw.at(i).size(), 76);
        encoded += raw.at(i).toLatin1();
    }
    EXPECT_EQ(QByteArray::fromBase64(encoded), binary);
}

TEST(MimeMessageTest, MissingAttachmentFailsTheCompose)
{
    TJXMsg msg;
    // Naming a missing file is accepted here; the error comes only when Compose needs its
    // contents.
    msg.SetAttachments(QStringLiteral("/nonexistent/folder/file.txt"));
    EXPECT_THROW(msg.Compose(), EStreamError);
}
