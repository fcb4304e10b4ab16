/*
 * Sends and receives short sectioned texts as single UDP datagrams. On the sending side SendTo
 * picks the targets and Transfer takes them one at a time: it opens the slot, which resolves the
 * target, composes the text, adds a tag when a key is set, writes the datagram and closes again.
 * The receiving side keeps its socket open while a timer calls Poll, which takes one datagram
 * through its own Transfer, splits it with Parse and raises OnMessage if Accepts agrees. Both
 * sides share the base's m_socket, whose presence is the open state.
 */
#include "lumivane/integration/mailslot.h"

#include "lumivane/foundation/checksums.h"
#include "lumivane/foundation/environment.h"

#include <QFile>
#include <QHostInfo>
#include <QMessageAuthenticationCode>
#include <QNetworkDatagram>
#include <QNetworkInterface>
#include <QRegularExpression>
#include <QTimer>
#include <QUdpSocket>
#include <QUuid>

#include <cerrno>
#include <cstring>

namespace {

// How many accepted message ids a receiver remembers to drop repeats.
constexpr int kRememberedIds = 64;
// The size of an HMAC-SHA256 tag.
constexpr int kTagSize = 32;
// The target that stands for every local network.
const QString kEveryNetwork = QStringLiteral("*");

// Empty pieces and blanks are kept: "a, b;;c" gives "a", " b", "" and "c". SendTo trims each piece
// and skips the blank ones, while Accepts skips only empty ones and compares the rest with their
// blanks.
QStringList SplitTargets(const QString &text)
{
    static const QRegularExpression separators(QStringLiteral("[\r\n,;]"));
    return text.split(separators);
}

// The error code of a socket failure as the system would give it.
int SocketErrorCode(QAbstractSocket::SocketError error)
{
    switch (error) {
        case QAbstractSocket::AddressInUseError:
            return EADDRINUSE;
        case QAbstractSocket::SocketAccessError:
            return EACCES;
        case QAbstractSocket::SocketAddressNotAvailableError:
            return EADDRNOTAVAIL;
        case QAbstractSocket::HostNotFoundError:
            return EHOSTUNREACH;
        case QAbstractSocket::NetworkError:
            return ENETUNREACH;
        case QAbstractSocket::DatagramTooLargeError:
            return EMSGSIZE;
        default:
            return EIO;
    }
}

// An entry without a broadcast address, such as an IPv6 one, is passed over. Two interfaces on one
// subnet yield their common address once, so a message is not sent there twice.
QList<QHostAddress> BroadcastAddresses()
{
    QList<QHostAddress> result;
    for (const QNetworkInterface &face : QNetworkInterface::allInterfaces()) {
        const auto flags = face.flags();
        if (!flags.testFlag(QNetworkInterface::IsUp) ||
            flags.testFlag(QNetworkInterface::IsLoopBack) ||
            !flags.testFlag(QNetworkInterface::CanBroadcast))
            continue;
        for (const QNetworkAddressEntry &entry : face.addressEntries())
            if (!entry.broadcast().isNull() && !result.contains(entry.broadcast()))
                result << entry.broadcast();
    }
    return result;
}

} // namespace

// ---- Helpers ------------------------------------------------------------------------------------

QByteArray MailslotSharedKey()
{
    // An empty result means that no key is in use: the client then adds no tag and the server
    // checks none. Both read the key anew for each transfer, so a changed file counts from the
    // next one.
    if (MailslotKeyFile.trimmed().isEmpty()) return {};
    QFile file(ExpandPathMacros(MailslotKeyFile.trimmed()));
    if (!file.open(QIODevice::ReadOnly)) {
        // A key was asked for but cannot be read: a random key accepts nobody's messages.
        return QUuid::createUuid().toRfc4122() + QUuid::createUuid().toRfc4122();
    }
    // Trimming lets a key file that ends in a line break match one that does not.
    return file.readAll().trimmed();
}

QByteArray MailslotTag(const QByteArray &key, const QByteArray &payload)
{
    // Qt takes the message first and the key second, the reverse of this function's own order.
    return QMessageAuthenticationCode::hash(payload, key, QCryptographicHash::Sha256);
}

bool IsLocalNetworkAddress(const QHostAddress &address)
{
    if (address.isNull()) return false;
    QHostAddress plain = address;
    bool mapped = false;
    const quint32 v4 = address.toIPv4Address(&mapped);
    if (mapped) plain = QHostAddress(v4);
    if (plain.isLoopback()) return true;
    for (const QNetworkInterface &face : QNetworkInterface::allInterfaces()) {
        if (!face.flags().testFlag(QNetworkInterface::IsUp)) continue;
        // A prefix length of -1 means that the netmask is unknown, so such an entry cannot show
        // that the address is local.
        for (const QNetworkAddressEntry &entry : face.addressEntries())
            if (entry.prefixLength() >= 0 && plain.isInSubnet(entry.ip(), entry.prefixLength()))
                return true;
    }
    return false;
}

QString SectionText(QStringList &lines, const QString &name)
{
    // The header line may be indented, but the next section is recognised only when its "[" stands
    // in the first column. "[Body]", "Hi", "", "[X]" gives "Hi" and leaves "[X]" in the list.
    const QString header = QLatin1Char('[') + name + QLatin1Char(']');
    int start = -1;
    for (int i = 0; i < lines.size(); ++i)
        if (lines[i].trimmed().compare(header, Qt::CaseInsensitive) == 0) {
            start = i;
            break;
        }
    if (start < 0) return {};
    QStringList taken;
    for (int i = start + 1; i < lines.size(); ++i) {
        const QString line = lines[i];
        if (line.startsWith(QLatin1Char('[')) && line.trimmed().endsWith(QLatin1Char(']'))) break;
        taken << line;
        // Emptied, so that Parse, which looks for lines such as "Subj=" afterwards, cannot take
        // one from the body.
        lines[i].clear();
    }
    lines[start].clear();
    QString text = taken.join(QStringLiteral("\r\n"));
    while (!text.isEmpty() && (text.back().isSpace())) text.chop(1);
    return text;
}

// ---- TMsgSlot -----------------------------------------------------------------------------------

LV_PUBLISHED(TMsgSlot, TComponent)
{
    c.Prop("UserName", &Self::UserName, nullptr);
    c.Prop("Computer", &Self::Computer, nullptr);
    c.Prop("Channel", &Self::Channel, &Self::SetChannel).Stored(&Self::IsChannelStored);
}

TMsgSlot::TMsgSlot(TComponent *owner) : TComponent(owner) {}

TMsgSlot::~TMsgSlot() = default;

bool TMsgSlot::IsOpen() const
{
    // An OpenSlot override must therefore set m_socket only once the slot is ready for use.
    return m_socket != nullptr;
}

void TMsgSlot::SetOpen(bool open)
{
    if (open == IsOpen()) return;
    // If OpenSlot raises, OpenChanged is not reached, and with m_socket still null the slot counts
    // as closed.
    if (open)
        OpenSlot();
    else
        CloseSlot();
    OpenChanged();
}

QString TMsgSlot::Channel() const
{
    return m_channel.isEmpty() ? ProgramName() : m_channel;
}

bool TMsgSlot::IsChannelStored() const
{
    // A channel equal to the program name need not be streamed, since Channel gives that name
    // anyway when none is set.
    return !m_channel.isEmpty() && m_channel != ProgramName();
}

void TMsgSlot::SetChannel(const QString &value)
{
    if (value == m_channel) return;
    const bool wasOpen = IsOpen();
    SetOpen(false);
    m_channel = value;
    // If reopening raises, the new channel is already in place and the slot stays closed.
    if (wasOpen) SetOpen(true);
}

void TMsgSlot::CloseSlot()
{
    if (!m_socket) return;
    try {
        m_socket->close();
    } catch (...) {}
    // Reached even when the close failed, so IsOpen is false afterwards in both cases.
    m_socket.reset();
}

void TMsgSlot::RaiseError(int code, const QString &detail)
{
    m_lastError = code;
    // Code 0 gives a general text and drops the detail. For other codes the detail, when there is
    // one, replaces the system's own wording.
    if (code == 0) throw EMsgSlotError(0, QStringLiteral("A call to an OS function failed"));
    const QString text = detail.isEmpty() ? QString::fromLocal8Bit(std::strerror(code)) : detail;
    throw EMsgSlotError(code, QStringLiteral("System Error.  Code: %1.\r\n%2").arg(code).arg(text));
}

// ---- TMsgSlotClient -----------------------------------------------------------------------------

LV_PUBLISHED(TMsgSlotClient, TMsgSlot)
{
    c.Prop("Text", &Self::Text, &Self::SetText);
    c.Prop("Subject", &Self::Subject, &Self::SetSubject);
    c.Prop("MailList", &Self::MailList, &Self::SetMailList);
}

TMsgSlotClient::TMsgSlotClient(TComponent *owner)
    : TMsgSlot(owner), m_mailList(std::make_unique<TStringList>())
{}

TMsgSlotClient::~TMsgSlotClient()
{
    // Done here because in the base destructor a virtual call would no longer reach this class's
    // CloseSlot.
    SetOpen(false);
}

void TMsgSlotClient::SetMailList(TStrings *value)
{
    if (value)
        m_mailList->Assign(*value);
    else
        m_mailList->Clear();
}

void TMsgSlotClient::SetTarget(const QString &computer)
{
    if (computer == m_target) return;
    // The resolved addresses belong to the old target. Closing drops them, and the next open
    // resolves the new one.
    SetOpen(false);
    m_target = computer;
}

QString TMsgSlotClient::Compose() const
{
    QStringList lines;
    // Each call makes a new id, so one text sent to three targets goes out as three messages with
    // ids of their own.
    lines << QStringLiteral("[Info]")
          << QStringLiteral("MID=") + StrCRC32Hex(QUuid::createUuid().toString(QUuid::WithBraces))
          << QStringLiteral("User=") + CurrentUserName() << QStringLiteral("Comp=") + ComputerName()
          << QStringLiteral("Subj=") + m_subject << QStringLiteral("[Body]") << m_text;
    QString text = lines.join(QStringLiteral("\r\n"));
    while (!text.isEmpty() && text.back().isSpace()) text.chop(1);
    // The body comes last, so a cut takes from its end first. The limit counts UTF-16 units, not
    // bytes: 400 Cyrillic letters still become 800 bytes in UTF-8.
    if (m_maxLength > 0 && text.size() > m_maxLength) text.truncate(m_maxLength);
    return text;
}

void TMsgSlotClient::SendTo(const QString &targets)
{
    if (m_busy) return;
    m_busy = true;
    try {
        // Only an empty string falls through to MailList. " ; " is not empty, yields no usable
        // piece and sends nothing; a MailList of blank entries likewise sends nothing and does not
        // turn into a broadcast.
        if (!targets.isEmpty()) {
            for (const QString &piece : SplitTargets(targets))
                if (!piece.trimmed().isEmpty()) Transfer(piece.trimmed());
        } else if (m_mailList->Count() > 0) {
            for (int i = 0; i < m_mailList->Count(); ++i)
                if (!m_mailList->Strings(i).trimmed().isEmpty())
                    Transfer(m_mailList->Strings(i).trimmed());
        } else {
            Transfer(kEveryNetwork);
        }
    } catch (...) {
        // Without this reset a single failed transfer would make later calls return at once.
        m_busy = false;
        throw;
    }
    m_busy = false;
}

void TMsgSlotClient::OpenSlot()
{
    m_addresses.clear();
    if (m_target == kEveryNetwork) {
        m_addresses = BroadcastAddresses();
        if (m_addresses.isEmpty()) RaiseError(ENETUNREACH, QString());
    } else {
        QHostAddress direct;
        if (direct.setAddress(m_target)) {
            m_addresses << direct;
        } else {
            // This lookup blocks until the name is resolved or fails. One IPv4 address is enough,
            // and it must be IPv4 because the socket below is bound to that protocol.
            const QHostInfo info = QHostInfo::fromName(m_target);
            for (const QHostAddress &address : info.addresses())
                if (address.protocol() == QAbstractSocket::IPv4Protocol) {
                    m_addresses << address;
                    break;
                }
            if (m_addresses.isEmpty())
                RaiseError(EHOSTUNREACH, info.errorString() + QStringLiteral(": ") + m_target);
        }
    }
    // Held in a local until the bind has worked: RaiseError throws, and m_socket then stays null.
    // Port 0 lets the system choose a free port.
    auto socket = std::make_unique<QUdpSocket>();
    if (!socket->bind(QHostAddress(QHostAddress::AnyIPv4), 0))
        RaiseError(SocketErrorCode(socket->error()), socket->errorString());
    m_socket = std::move(socket);
}

void TMsgSlotClient::CloseSlot()
{
    TMsgSlot::CloseSlot();
    m_addresses.clear();
}

void TMsgSlotClient::Transfer(const QString &computer)
{
    // The target must be set before the slot opens, because OpenSlot resolves m_target.
    SetTarget(computer);
    SetOpen(true);
    try {
        if (IsOpen()) {
            // The tag covers everything before it, both NULs included, and the server computes it
            // over the same bytes. A channel of 4 bytes and a text of 120 give 4 + 1 + 120 + 1 =
            // 126 bytes, or 158 with the tag.
            QByteArray payload = Channel().toUtf8();
            payload += '\0';
            payload += Compose().toUtf8();
            payload += '\0';
            const QByteArray key = MailslotSharedKey();
            if (!key.isEmpty()) payload += MailslotTag(key, payload);
            // The payload is built once, so the copies for several broadcast addresses carry the
            // same id and a receiver reached twice drops the second. A failed write skips the
            // addresses after it.
            for (const QHostAddress &address : std::as_const(m_addresses))
                if (m_socket->writeDatagram(payload, address, quint16(MailslotPort)) < 0)
                    RaiseError(SocketErrorCode(m_socket->error()), m_socket->errorString());
        }
    } catch (...) {
        SetOpen(false);
        throw;
    }
    SetOpen(false);
}

// ---- TMailSlotClient ----------------------------------------------------------------------------

LV_PUBLISHED(TMailSlotClient, TMsgSlotClient) {}

TMailSlotClient::TMailSlotClient(TComponent *owner) : TMsgSlotClient(owner)
{
    m_maxLength = 400;
}

// ---- TMsgSlotServer -----------------------------------------------------------------------------

LV_PUBLISHED(TMsgSlotServer, TMsgSlot)
{
    c.Prop("Time", &Self::Time, nullptr);
    c.Prop("Text", &Self::Text, nullptr);
    c.Prop("Subject", &Self::Subject, nullptr);
    c.Prop("Port", &Self::Port, &Self::SetPort);
    c.Prop("SubjFilter", &Self::SubjFilter, &Self::SetSubjFilter);
    // This default must equal the initial m_interval, or an interval left out of the stream would
    // come back as another value.
    c.Prop("Interval", &Self::Interval, &Self::SetInterval).Default(1000u);
}

TMsgSlotServer::TMsgSlotServer(TComponent *owner)
    : TMsgSlot(owner), m_timer(std::make_unique<QTimer>())
{
    // The timer gets only its interval here; it starts in OpenChanged, once the slot is open.
    m_timer->setInterval(int(m_interval));
    QObject::connect(m_timer.get(), &QTimer::timeout, [this] { Poll(); });
}

TMsgSlotServer::~TMsgSlotServer()
{
    // The handler captures this, so it is cut off before anything else goes. SetOpen still reaches
    // m_timer through OpenChanged, which works because members outlive the destructor's body.
    m_timer->disconnect();
    m_timer->stop();
    SetOpen(false);
}

void TMsgSlotServer::SetInterval(quint32 value)
{
    m_interval = value;
    // QTimer takes an int: 3000000000 runs as 2147483647, while Interval still returns the value
    // that was set.
    m_timer->setInterval(int(qMin<quint32>(value, INT_MAX)));
}

void TMsgSlotServer::OpenSlot()
{
    auto socket = std::make_unique<QUdpSocket>();
    // The sharing flags let several receivers on one computer bind the same port.
    if (!socket->bind(QHostAddress(QHostAddress::AnyIPv4), quint16(MailslotPort),
                      QAbstractSocket::ShareAddress | QAbstractSocket::ReuseAddressHint))
        RaiseError(SocketErrorCode(socket->error()), socket->errorString());
    m_socket = std::move(socket);
}

void TMsgSlotServer::OpenChanged()
{
    if (IsOpen())
        m_timer->start();
    else
        m_timer->stop();
}

bool TMsgSlotServer::Transfer(QString &text)
{
    if (!IsOpen()) return false;
    const QByteArray channel = Channel().toUtf8();
    const QByteArray key = MailslotSharedKey();
    // Datagrams that do not fit are consumed and skipped within the same call, so they do not cost
    // the timer a tick. The first fitting one ends the loop and the rest wait for later calls.
    while (m_socket->hasPendingDatagrams()) {
        const QNetworkDatagram datagram = m_socket->receiveDatagram();
        if (!datagram.isValid() || !IsLocalNetworkAddress(datagram.senderAddress())) continue;
        const QByteArray data = datagram.data();
        const int channelEnd = data.indexOf('\0');
        if (channelEnd < 0 || data.left(channelEnd) != channel) continue;
        const int textEnd = data.indexOf('\0', channelEnd + 1);
        if (textEnd < 0) continue;
        if (!key.isEmpty()) {
            // The second NUL belongs to the signed bytes, hence the + 1.
            const QByteArray signedPart = data.left(textEnd + 1);
            const QByteArray tag = data.mid(textEnd + 1);
            if (tag.size() != kTagSize || tag != MailslotTag(key, signedPart)) continue;
        }
        // For channel "chat" and text "Hi" the NULs stand at 4 and 7, so 7 - 4 - 1 = 2 bytes are
        // taken from position 5.
        text = QString::fromUtf8(data.mid(channelEnd + 1, textEnd - channelEnd - 1));
        return true;
    }
    return false;
}

void TMsgSlotServer::ClearMessage()
{
    // The message id and the time are left as they were.
    m_text.clear();
    m_subject.clear();
    m_userName.clear();
    m_computer.clear();
}

void TMsgSlotServer::Parse(const QString &text)
{
    // CR LF comes first in the pattern so that it counts as one break and not as two.
    QStringList lines = text.split(QRegularExpression(QStringLiteral("\r\n|\n|\r")));
    // The body must be taken out before the fields are read, or a body line "Subj=x" could stand
    // in for a missing subject.
    m_text = SectionText(lines, QStringLiteral("Body"));
    const auto value = [&lines](const QString &name) {
        const QString prefix = name + QLatin1Char('=');
        for (const QString &line : std::as_const(lines))
            if (line.startsWith(prefix, Qt::CaseInsensitive)) return line.mid(prefix.size());
        return QString();
    };
    m_messageId = value(QStringLiteral("MID"));
    m_userName = value(QStringLiteral("User"));
    m_computer = value(QStringLiteral("Comp"));
    m_subject = value(QStringLiteral("Subj"));
}

bool TMsgSlotServer::Accepts() const
{
    // No filter takes every message, but once one is set a message without a subject is refused.
    if (m_subjFilter.isEmpty()) return true;
    if (m_subject.isEmpty()) return false;
    for (const QString &piece : SplitTargets(m_subjFilter))
        if (!piece.isEmpty() && piece.compare(m_subject, Qt::CaseInsensitive) == 0) return true;
    return false;
}

void TMsgSlotServer::Poll()
{
    // The message properties therefore hold only until the next tick, even if nothing new arrives.
    // A handler must take what it needs during OnMessage or soon after.
    ClearMessage();
    QString text;
    if (!Transfer(text)) return;
    Parse(text);
    if (Accepts() && !m_acceptedIds.contains(m_messageId)) {
        m_time = Now();
        // The id is stored before OnMessage runs, so it is remembered even if the handler raises.
        // The 65th id pushes out the oldest.
        m_acceptedIds << m_messageId;
        while (m_acceptedIds.size() > kRememberedIds) m_acceptedIds.removeFirst();
        if (OnMessage) OnMessage(this);
    } else {
        // A refused message leaves no text or sender behind, though MessageId still returns its
        // id.
        ClearMessage();
    }
}

// ---- Registration -------------------------------------------------------------------------------

LV_PUBLISHED(TMailSlotServer, TMsgSlotServer) {}

void RegisterMailSlotClasses()
{
    RegisterClasses({TMailSlotClient::StaticClassInfo(), TMailSlotServer::StaticClassInfo()});
}
