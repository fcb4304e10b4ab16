/*
 * Sends a composed mail message over an SMTP session held in one socket. Connect opens the socket,
 * waits for the server's greeting and negotiates TLS; Send then runs one mail transaction for each
 * non-empty recipient list, and Disconnect ends the session. ReadReply cuts lines from the byte
 * buffer that WaitFor fills and leaves the latest code and text in fields for its callers to
 * compare. Failures are raised as EMailError.
 */
#include "lumivane/integration/smtp_client.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QHostInfo>
#include <QSslSocket>
#include <QTimer>

#include <cmath>

LV_PUBLISHED(TJXSMTP, TComponent)
{
    // The defaults here repeat the initial values of the fields in the header, so the two must
    // change together.
    c.Prop("Port", &Self::Port, &Self::SetPort).Default(25);
    c.Prop("Host", &Self::Host, &Self::SetHost);
    c.Prop("TimeOut", &Self::TimeOut, &Self::SetTimeOut).Default(60000);
    c.Prop("UserName", &Self::UserName, &Self::SetUserName);
    // The password is never streamed.
    c.Prop("Password", &Self::Password, &Self::SetPassword).Stored(false);
    c.Prop("LocalizedDates", &Self::LocalizedDates, &Self::SetLocalizedDates).Default(false);
}

namespace {

// Base64 over the UTF-8 bytes gives plain ASCII, so the later toLatin1 loses nothing; "user"
// becomes "dXNlcg==".
QString Credential(const QString &text)
{
    return QString::fromLatin1(text.toUtf8().toBase64());
}

} // namespace

TJXSMTP::TJXSMTP(TComponent *owner) : TComponent(owner) {}

TJXSMTP::~TJXSMTP()
{
    if (m_socket) m_socket->abort();
}

bool TJXSMTP::Connected() const
{
    return m_socket && m_socket->state() == QAbstractSocket::ConnectedState;
}

bool TJXSMTP::Encrypted() const
{
    return m_socket && m_socket->isEncrypted();
}

// Runs an event loop until done() holds. Each wake-up drains the socket first, so done() can test
// m_pending, and data that came just before a disconnect still counts. Raises EMailError when the
// socket is unconnected or the time is up.
void TJXSMTP::WaitFor(const std::function<bool()> &done, const char *signal)
{
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        if (m_socket->bytesAvailable() > 0) m_pending += m_socket->readAll();
        if (done()) return;
        if (m_socket->state() == QAbstractSocket::UnconnectedState) {
            const QString reason = m_socket->error() == QAbstractSocket::UnknownSocketError
                                       ? QStringLiteral("Connection closed")
                                       : m_socket->errorString();
            throw EMailError(reason);
        }
        const qint64 left = qint64(m_timeOut) - clock.elapsed();
        if (left <= 0) throw EMailError(QStringLiteral("Timeout"));
        QEventLoop loop;
        QTimer timer;
        timer.setSingleShot(true);
        QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
        QObject::connect(m_socket.get(), signal, &loop, SLOT(quit()));
        QObject::connect(m_socket.get(), &QAbstractSocket::errorOccurred, &loop, &QEventLoop::quit);
        QObject::connect(m_socket.get(), &QAbstractSocket::disconnected, &loop, &QEventLoop::quit);
        // Each round waits only for the time left, so many small arrivals cannot stretch the total
        // beyond TimeOut; the cap keeps the value within int.
        timer.start(int(qMin<qint64>(left, 1 << 30)));
        loop.exec();
    }
}

QString TJXSMTP::LocalHostName() const
{
    if (!Connected()) return QString();
    QString name = QHostInfo::localHostName();
    if (IsIPv4Address(name)) name = QLatin1Char('[') + name + QLatin1Char(']');
    return name;
}

void TJXSMTP::Connect()
{
    if (m_socket) m_socket->abort();
    m_socket = std::make_unique<QSslSocket>();
    m_pending.clear();
    m_offersStartTls = false;
    // A dotted address is taken as it is; any other text is looked up by the socket.
    const QString host = IsIPv4Address(m_host) ? m_host : m_host.trimmed();
    if (m_port == 465) {
        m_socket->connectToHostEncrypted(host, m_port);
        // On this port the server sends its 220 greeting inside TLS, so the handshake must finish
        // before ReadReply.
        WaitFor([this] { return m_socket->isEncrypted(); }, SIGNAL(encrypted()));
    } else {
        m_socket->connectToHost(host, m_port);
        WaitFor([this] { return Connected(); }, SIGNAL(connected()));
    }
    ReadReply();
    if (m_replyCode != QLatin1String("220")) throw EMailError(QStringLiteral("Socket Error"));
    Greet();
}

// HELO is enough when neither a login nor TLS is wanted. Otherwise EHLO is needed, because its
// reply lists the extensions from which ReadReply learns of STARTTLS.
void TJXSMTP::Greet()
{
    const QString local = LocalHostName();
    if (!HasCredentials() && !m_startTls) {
        Command(QStringLiteral("HELO ") + local, QStringLiteral("250"));
        return;
    }
    // The empty expected code leaves the reply unread here, so a refusal can lead to HELO instead
    // of an exception.
    Command(QStringLiteral("EHLO ") + local, QString());
    ReadReply();
    if (m_replyCode != QLatin1String("250")) {
        // A server that does not know EHLO still takes a message without login.
        if (HasCredentials())
            throw EMailError(m_replyText.isEmpty() ? QStringLiteral("EHLO") : m_replyText);
        Command(QStringLiteral("HELO ") + local, QStringLiteral("250"));
        return;
    }
    // Without an offer the session stays in the clear, and Authenticate decides whether a login
    // may follow.
    if (m_startTls && m_offersStartTls && !Encrypted()) {
        Command(QStringLiteral("STARTTLS"), QStringLiteral("220"));
        // Bytes received before the handshake must not pass as replies from within TLS.
        m_pending.clear();
        m_socket->startClientEncryption();
        WaitFor([this] { return m_socket->isEncrypted(); }, SIGNAL(encrypted()));
        // TLS starts the session afresh, so the server must be greeted again.
        Command(QStringLiteral("EHLO ") + local, QStringLiteral("250"));
    }
}

// Reads up to the closing line of a reply: "250-SIZE" continues it, "250 OK" ends it. Each line
// overwrites the code and text fields, so the values of the last line remain.
QString TJXSMTP::ReadReply()
{
    for (;;) {
        qsizetype end = m_pending.indexOf("\r\n");
        if (end < 0) {
            WaitFor([this] { return m_pending.contains("\r\n"); }, SIGNAL(readyRead()));
            end = m_pending.indexOf("\r\n");
        }
        const QString line = QString::fromLatin1(m_pending.left(end));
        m_pending.remove(0, end + 2);
        m_replyLine = line;
        m_replyCode = line.left(3).trimmed();
        m_replyText = line.mid(4, 64).trimmed();
        if (line.mid(4).trimmed().compare(QLatin1String("STARTTLS"), Qt::CaseInsensitive) == 0)
            m_offersStartTls = true;
        // A line of the code alone ends a reply as one with a blank after the code does.
        if ((line.size() >= 4 && line.at(3) == QLatin1Char(' ')) ||
            (line.size() == 3 && m_replyCode.size() == 3))
            return line;
    }
}

void TJXSMTP::Command(const QString &text, const QString &expected)
{
    if (!m_socket) throw EMailError(QStringLiteral("Not connected."));
    m_socket->write(text.toLatin1() + "\r\n");
    if (expected.isEmpty()) return;
    ReadReply();
    if (m_replyCode == expected) return;
    // The reply names the command, never a credential: the login lines are not shown.
    throw EMailError(m_replyText.isEmpty() ? text : m_replyText);
}

void TJXSMTP::Authenticate()
{
    if (!Encrypted() && !m_allowPlainLogin)
        throw EMailError(
            QStringLiteral("The mail server %1 offers no encryption: the password is not sent "
                           "in the clear")
                .arg(m_host));
    Command(QStringLiteral("AUTH LOGIN"), QStringLiteral("334"));
    // Written directly, since Command would quote its own text in the exception if the server
    // refused without one.
    m_socket->write(Credential(m_userName).toLatin1() + "\r\n");
    ReadReply();
    if (m_replyCode != QLatin1String("334")) throw EMailError(m_replyText);
    m_socket->write(Credential(m_password).toLatin1() + "\r\n");
    ReadReply();
    if (m_replyCode != QLatin1String("235")) throw EMailError(m_replyText);
}

void TJXSMTP::Progress(int percent)
{
    m_lastPercent = percent;
    if (OnProgress) OnProgress(this, percent);
}

bool TJXSMTP::Send(TJXMsg &msg)
{
    if (!Connected()) throw EMailError(QStringLiteral("Not connected."));
    if (msg.FromAddress().isEmpty())
        throw EMailError(QStringLiteral("\"From\" field not specified."));
    if (msg.ToAddress().isEmpty())
        throw EMailError(QStringLiteral("\"SendTo\" field not specified."));
    msg.SetDateText(Rfc822Date(QDateTime::currentDateTime()));
    if (msg.RawLines().isEmpty()) msg.Compose();
    const QString sender = ExtractAddress(msg.FromAddress(), false);
    // Each non-empty list gets a transaction of its own, with a full copy of the lines and
    // progress counted from the start.
    const QStringList lists[] = {SplitAddresses(msg.ToAddress()), SplitAddresses(msg.CC()),
                                 SplitAddresses(msg.BCC())};
    const QStringList &lines = msg.RawLines();
    m_lastPercent = 0;
    for (const QStringList &recipients : lists) {
        if (recipients.isEmpty()) continue;
        Command(QStringLiteral("RSET"), QStringLiteral("250"));
        if (HasCredentials()) Authenticate();
        Command(QStringLiteral("MAIL FROM:<") + sender + QLatin1Char('>'), QStringLiteral("250"));
        // A refused recipient raises before DATA, so nobody in this list gets the message, while
        // lists handled earlier have already been sent.
        for (const QString &recipient : recipients)
            Command(QStringLiteral("RCPT TO:<") + recipient + QLatin1Char('>'),
                    QStringLiteral("250"));
        Command(QStringLiteral("DATA"), QStringLiteral("354"));
        int threshold = m_step;
        const qsizetype n = lines.size();
        for (qsizetype i = 0; i < n; ++i) {
            Command(lines.at(i), QString());
            // Share of the lines written, a half going to the even number: with a step of 10, 8
            // lines report 12, 25, 38, 50, 62, 75, 88 and 100.
            const int percent = int(std::nearbyint(double(i * 100 + 100) / double(n)));
            if (percent >= threshold) {
                Progress(percent);
                threshold += m_step;
            }
        }
        // Command adds the line end, which puts the dot alone on its line and closes the data.
        Command(QStringLiteral("\r\n."), QStringLiteral("250"));
        Progress(100);
    }
    if (m_lastPercent < 100) Progress(100);
    return true;
}

void TJXSMTP::Disconnect()
{
    if (!m_socket) return;
    if (Connected()) {
        m_socket->write("QUIT\r\n");
        m_socket->flush();
        m_socket->disconnectFromHost();
        // Gives the server at most two seconds to close; this wait blocks without running the
        // event loop.
        if (m_socket->state() != QAbstractSocket::UnconnectedState)
            m_socket->waitForDisconnected(int(qMin<quint32>(m_timeOut, 2000)));
    }
    m_socket->abort();
}
