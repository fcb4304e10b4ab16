/*
 * Turns host names and dotted IPv4 texts into each other, finds MAC addresses, tells whether the
 * computer has a usable network address and sends Wake-on-LAN packets. THostResolver keeps the
 * result of its last look-up, and the free look-up routines create a resolver of their own, call
 * it once and copy its results out. MAC addresses come from the local interfaces for this computer
 * and from the kernel's neighbour table for others. IPv4 addresses travel as quint32 in host byte
 * order, with 0 meaning that none was found. The look-ups block the calling thread until the
 * system's resolver answers.
 */
#include "lumivane/foundation/net_procs.h"

#include "lumivane/foundation/str_utils.h"
#include "platform/rtl/format.h"

#include <QFile>
#include <QHostInfo>
#include <QNetworkInterface>
#include <QRegularExpression>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

LV_PUBLISHED(THostResolver, TPersistent)
{
    // Without a setter this one is only readable; each read gathers the MAC addresses again from
    // the current address.
    c.Prop("MacAddress", &Self::MacAddress, nullptr);
    // Both setters run a look-up, so assigning HostName also replaces the address, and assigning a
    // dotted IpString also replaces the name.
    c.Prop("HostName", &Self::HostName, &Self::SetHostName).Stored(false);
    c.Prop("IpString", &Self::IpString, &Self::SetIpString).Stored(false);
}

namespace {

[[noreturn]] void raiseSocketError(int error)
{
    throw ESocketError(
        QStringLiteral("%1 (%2)!").arg(QString::fromLocal8Bit(std::strerror(error))).arg(error));
}

// The first IPv4 address of a look-up, or 0.
quint32 firstIpv4(const QHostInfo &info)
{
    // 0 stands for a failed look-up as well as for a host that has only IPv6 addresses; callers
    // can't tell the two apart.
    if (info.error() != QHostInfo::NoError) return 0;
    for (const QHostAddress &a : info.addresses())
        if (a.protocol() == QAbstractSocket::IPv4Protocol) return a.toIPv4Address();
    return 0;
}

QString formatMac(const QByteArray &bytes)
{
    QStringList parts;
    // The cast to unsigned char keeps bytes from 0x80 up from turning into negative numbers. Width
    // 2 with zero fill keeps each pair two digits long: the bytes 0x00 and 0x1A give "00-1a".
    for (char b : bytes)
        parts << QStringLiteral("%1").arg(static_cast<unsigned char>(b), 2, 16, QLatin1Char('0'));
    return parts.join(QLatin1Char('-'));
}

// "AA:BB:CC:DD:EE:FF" as six bytes, or empty when it is no MAC address or all zero.
QByteArray parseColonMac(const QString &text)
{
    // fromHex skips characters that are no hexadecimal digits instead of failing, so the check for
    // exactly six bytes is what rejects other texts. The kernel lists a neighbour it has not
    // resolved yet with an all-zero address, which must not pass as a MAC.
    const QByteArray bytes = QByteArray::fromHex(text.toLatin1().replace(':', ""));
    if (bytes.size() != 6 || bytes == QByteArray(6, '\0')) return {};
    return bytes;
}

bool isLocalAddress(quint32 address)
{
    if ((address >> 24) == 127) return true;
    for (const QHostAddress &a : QNetworkInterface::allAddresses())
        if (a.protocol() == QAbstractSocket::IPv4Protocol && a.toIPv4Address() == address)
            return true;
    return false;
}

// The neighbour table's hardware address of an IPv4 address, or empty.
QByteArray neighbourMac(quint32 address)
{
    QFile file(QStringLiteral("/proc/net/arp"));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return {};
    const QString wanted = QHostAddress(address).toString();
    file.readLine(); // header
    while (!file.atEnd()) {
        // The columns are padded with a varying number of blanks, so empty parts are dropped to
        // keep the indexes fixed: 0 is the IP address, 3 the hardware address.
        const QStringList cols =
            QString::fromLatin1(file.readLine()).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (cols.size() >= 4 && cols[0] == wanted) return parseColonMac(cols[3]);
    }
    return {};
}

} // namespace

// ---- THostResolver ------------------------------------------------------------------------

QString THostResolver::MacAddress() const
{
    return MacAddressesOf(IpString());
}

QString THostResolver::IpString() const
{
    return m_address == 0 ? QString() : QHostAddress(m_address).toString();
}

bool THostResolver::ResolveName(const QString &name)
{
    m_hostName = name;
    // The old address goes before the look-up, so a failure can't leave the new name paired with
    // the address of an earlier host. The name itself stays even when it doesn't resolve.
    m_address = 0;
    if (name.trimmed().isEmpty()) return false;
    m_address = firstIpv4(QHostInfo::fromName(name));
    return m_address != 0;
}

bool THostResolver::ResolveAddress(const QString &text)
{
    m_hostName.clear();
    if (!IsDottedAddress(text)) return false;
    m_address = 0;
    // Given an address instead of a name, QHostInfo does a reverse look-up.
    const QHostInfo info = QHostInfo::fromName(text);
    // A reverse look-up that finds no name gives the address text back as the name.
    if (info.error() != QHostInfo::NoError || info.hostName().isEmpty() || info.hostName() == text)
        return false;
    // Name and address are set together only once a name was found; a dotted address without one
    // leaves the name empty and the address 0.
    m_hostName = info.hostName();
    m_address = QHostAddress(text).toIPv4Address();
    return true;
}

bool THostResolver::Resolve(const QString &text)
{
    // An empty text returns before anything is touched, so the previous result stays in place.
    if (text.isEmpty()) return false;
    QString host, address;
    SplitHostOrAddress(text, host, address);
    return address.isEmpty() ? ResolveName(host) : ResolveAddress(address);
}

bool THostResolver::ResolveLocalHost()
{
    const QString name = QHostInfo::localHostName();
    if (name.isEmpty()) return false;
    // The outcome is dropped on purpose of the return value: true only says that the name was
    // read. A caller that needs the address has to test Address() for 0.
    ResolveName(name);
    return true;
}

void THostResolver::WakeOnLan(const QString &mac, const QString &address, int port)
{
    // Built before the socket is opened: a malformed MAC raises here, when there is no descriptor
    // yet that would leak.
    const QByteArray packet = WakeOnLanPacket(mac);
    const bool broadcast = !IsDottedAddress(address) || address == QLatin1String("255.255.255.255");
    sockaddr_in to{};
    to.sin_family = AF_INET;
    // The socket structure wants network byte order, while port and address are held in host
    // order, hence htons and htonl.
    to.sin_port = htons(static_cast<quint16>(port));
    to.sin_addr.s_addr =
        htonl(broadcast ? INADDR_BROADCAST : QHostAddress(address).toIPv4Address());

    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0) raiseSocketError(errno);
    int error = 0;
    const int on = 1;
    // The kernel refuses to send to the broadcast address unless the socket has SO_BROADCAST set.
    if (broadcast && ::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0) error = errno;
    if (!error && ::sendto(fd, packet.constData(), packet.size(), 0,
                           reinterpret_cast<const sockaddr *>(&to), sizeof to) < 0)
        error = errno;
    // The descriptor is closed on every path before anything is raised. An error from close counts
    // only when no earlier step failed, so the first cause is the one reported.
    if (::close(fd) != 0 && !error) error = errno;
    if (error) raiseSocketError(error);
}

// ---- free routines ------------------------------------------------------------------------

bool IsDottedAddress(const QString &text)
{
    static const QRegularExpression dotted(
        QStringLiteral("^(\\d{1,3})\\.(\\d{1,3})\\.(\\d{1,3})\\.(\\d{1,3})$"));
    const QRegularExpressionMatch m = dotted.match(text);
    if (!m.hasMatch()) return false;
    for (int i = 1; i <= 4; ++i)
        if (m.captured(i).toInt() > 255) return false;
    return true;
}

bool SplitHostOrAddress(const QString &text, QString &host, QString &address)
{
    host.clear();
    address.clear();
    if (IsDottedAddress(text))
        address = text;
    else if (!text.isEmpty())
        host = text;
    return !text.isEmpty();
}

bool LookupHost(QString &host, QString &address, bool withMac, QString &mac)
{
    if (host.isEmpty() && address.isEmpty()) return false;
    THostResolver resolver;
    // The host wins when both are given, and the address passed in is then replaced by the one
    // found. On failure all three arguments keep their values, as they are written only after the
    // check below.
    const bool found =
        host.isEmpty() ? resolver.ResolveAddress(address) : resolver.ResolveName(host);
    if (!found) return false;
    host = resolver.HostName();
    address = resolver.IpString();
    mac = withMac ? resolver.MacAddress() : QString();
    return true;
}

QString ResolveHostText(const QString &text, bool withMac)
{
    QString host, address, mac;
    if (!SplitHostOrAddress(text, host, address)) return {};
    if (!LookupHost(host, address, withMac, mac)) return {};
    QString result = host;
    AppendWithSep(result, address, QStringLiteral(";"));
    if (withMac) AppendWithSep(result, mac, QStringLiteral(";"));
    return result;
}

QByteArray WakeOnLanPacket(const QString &mac)
{
    QByteArray bytes;
    // Pair i starts at index i * 3, so the last one is at 15 and 16. The separators are stepped
    // over unread, which lets "00-11-..." and "00:11:..." work alike. The "$" prefix makes
    // StrToInt read the pair as hexadecimal.
    for (int i = 0; i < 6; ++i)
        bytes += static_cast<char>(StrToInt(QLatin1Char('$') + mac.mid(i * 3, 2)));
    // 6 bytes plus 16 times 6 gives the 102 bytes of the packet.
    QByteArray packet(6, '\xFF');
    for (int i = 0; i < 16; ++i) packet += bytes;
    return packet;
}

// The result counts adapters whatever the host is, so it says nothing about how many MAC addresses
// were found. Addresses are appended; entries already in the list stay.
int GetMacAddresses(const QString &host, QStringList &list)
{
    const QList<QNetworkInterface> nics = QNetworkInterface::allInterfaces();
    if (nics.isEmpty()) return -1;
    int adapters = 0;
    for (const QNetworkInterface &nic : nics)
        if (!(nic.flags() & QNetworkInterface::IsLoopBack)) ++adapters;

    quint32 address = 0;
    if (!host.isEmpty() && host != QLatin1String("*")) {
        if (IsDottedAddress(host))
            address = QHostAddress(host).toIPv4Address();
        else
            address = firstIpv4(QHostInfo::fromName(host));
        // A host was named but gave no address. Leaving here matters, because 0 means "this
        // computer" in the test below.
        if (address == 0) return adapters;
    }
    if (address == 0 || isLocalAddress(address)) {
        for (const QNetworkInterface &nic : nics) {
            if (nic.flags() & QNetworkInterface::IsLoopBack) continue;
            const QByteArray mac = parseColonMac(nic.hardwareAddress());
            if (!mac.isEmpty()) list << formatMac(mac);
        }
    } else if (const QByteArray mac = neighbourMac(address); !mac.isEmpty()) {
        list << formatMac(mac);
    }
    return adapters;
}

QString MacAddressesOf(const QString &host)
{
    QStringList list;
    // Covers both -1 (no interfaces listed) and 0 (loopback only). With adapters present but no
    // MAC found the result is an empty text, not "?".
    if (GetMacAddresses(host, list) <= 0) return QStringLiteral("?");
    return list.join(QLatin1Char(';'));
}

QString GetServerDomain(const QString &computer)
{
    // Only the local domain can be read here, so another computer's name gets "N/A" without a
    // look-up.
    if (!computer.isEmpty() &&
        computer.compare(QHostInfo::localHostName(), Qt::CaseInsensitive) != 0)
        return QStringLiteral("N/A");
    const QString domain = QHostInfo::localDomainName();
    return domain.isEmpty() ? QStringLiteral("N/A") : domain;
}

bool HasNetworkAddressIn(const QList<TInterfaceState> &interfaces)
{
    for (const TInterfaceState &nic : interfaces) {
        if (!nic.Up || nic.Loopback) continue;
        for (const QHostAddress &a : nic.Addresses) {
            if (a.protocol() != QAbstractSocket::IPv4Protocol) continue;
            const quint32 ip = a.toIPv4Address();
            if ((ip >> 24) == 127 || (ip >> 16) == 0xA9FE || ip == 0) continue;
            return true;
        }
    }
    return false;
}

QList<TInterfaceState> LocalInterfaceStates()
{
    QList<TInterfaceState> result;
    for (const QNetworkInterface &nic : QNetworkInterface::allInterfaces()) {
        TInterfaceState state;
        state.Up = nic.flags().testFlag(QNetworkInterface::IsUp);
        state.Loopback = nic.flags().testFlag(QNetworkInterface::IsLoopBack);
        for (const QNetworkAddressEntry &entry : nic.addressEntries())
            state.Addresses << entry.ip();
        result << state;
    }
    return result;
}

bool HasNetworkAddress()
{
    return HasNetworkAddressIn(LocalInterfaceStates());
}

bool IsHostReachable(const QString &host)
{
    // Tested first to spare a look-up that may wait for a timeout while offline. The answer rests
    // on name resolution alone; no connection to the host is tried.
    if (!HasNetworkAddress()) return false;
    THostResolver resolver;
    return resolver.Resolve(host);
}
