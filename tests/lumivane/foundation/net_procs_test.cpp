/*
 * Checks the network helpers: whether a usable address exists, splitting and resolving hosts,
 * listing adapter addresses, and waking a computer by packet. Address rules are tested on made-up
 * interface states, so the real adapters do not matter there. Resolver tests depend on the
 * system's own name lookup for loopback, and the adapter list is compared with what Qt reports.
 * Wake packets are sent to a local UDP socket, where their bytes can be read back.
 */
#include "lumivane/foundation/net_procs.h"

#include "platform/rtl/exceptions.h"

#include <QHostAddress>
#include <QHostInfo>
#include <QNetworkInterface>
#include <QRegularExpression>
#include <QUdpSocket>

#include <gtest/gtest.h>

#include <netdb.h>
#include <sys/socket.h>

namespace {

// Builds an interface state from literal addresses. QHostAddress parses the text, so IPv4 and IPv6
// can both be given.
TInterfaceState nic(bool up, bool loopback, std::initializer_list<const char *> addresses)
{
    TInterfaceState s;
    s.Up = up;
    s.Loopback = loopback;
    for (const char *a : addresses) s.Addresses << QHostAddress(QString::fromLatin1(a));
    return s;
}

// Receives one datagram sent to a loopback socket.
QByteArray receiveOne(QUdpSocket &socket)
{
    // Waits only if nothing has arrived yet. After a timeout the pending size is -1, which makes
    // an empty array, so the caller sees a size mismatch instead of a hang.
    if (!socket.hasPendingDatagrams()) socket.waitForReadyRead(3000);
    QByteArray data(int(socket.pendingDatagramSize()), '\0');
    if (data.isEmpty()) return {};
    socket.readDatagram(data.data(), data.size());
    return data;
}

} // namespace

TEST(NetProcs, NetworkAddressTable)
{
    struct {
        const char *label;
        QList<TInterfaceState> interfaces;
        bool expected;
    } cases[] = {
        {"private address with a zero second byte", {nic(true, false, {"10.0.5.20"})}, true},
        {"address ending in .1", {nic(true, false, {"192.168.1.1"})}, true},
        {"host entry 127.0.1.1 on the loopback only",
         {nic(true, true, {"127.0.0.1", "127.0.1.1"})},
         false},
        {"a 127/8 address on an ordinary interface", {nic(true, false, {"127.0.1.1"})}, false},
        {"link-local only", {nic(true, false, {"169.254.7.9"})}, false},
        {"interface down", {nic(false, false, {"10.1.2.3"})}, false},
        {"IPv6 only", {nic(true, false, {"fe80::1"})}, false},
        {"second interface has it",
         {nic(true, false, {"169.254.1.1"}), nic(true, false, {"172.16.0.9"})},
         true},
        {"nothing", {}, false},
    };
    for (const auto &c : cases) EXPECT_EQ(HasNetworkAddressIn(c.interfaces), c.expected) << c.label;
}

TEST(NetProcs, SplitHostOrAddress)
{
    // Both outputs start filled, so the checks prove that the function clears the one it does not
    // set.
    QString host = QStringLiteral("x"), address = QStringLiteral("y");
    EXPECT_FALSE(SplitHostOrAddress(QString(), host, address));
    EXPECT_TRUE(host.isEmpty());
    EXPECT_TRUE(address.isEmpty());
    EXPECT_TRUE(SplitHostOrAddress(QStringLiteral("10.0.0.7"), host, address));
    EXPECT_EQ(address, QStringLiteral("10.0.0.7"));
    EXPECT_TRUE(host.isEmpty());
    // The last part exceeds 255, so the text is no address and is taken as a host name instead.
    EXPECT_TRUE(SplitHostOrAddress(QStringLiteral("10.0.0.300"), host, address));
    EXPECT_EQ(host, QStringLiteral("10.0.0.300"));
    EXPECT_TRUE(address.isEmpty());
    EXPECT_FALSE(IsDottedAddress(QStringLiteral("1.2.3")));
    EXPECT_TRUE(IsDottedAddress(QStringLiteral("255.255.255.255")));
}

TEST(NetProcs, ResolveByAddressGivesTheOfficialName)
{
    char name[NI_MAXHOST] = {};
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(0x7F000001);
    // NI_NAMEREQD makes the call fail when loopback has no name, instead of returning the number
    // as text. The expected value is therefore a real name.
    ASSERT_EQ(getnameinfo(reinterpret_cast<sockaddr *>(&sa), sizeof sa, name, sizeof name, nullptr,
                          0, NI_NAMEREQD),
              0);
    THostResolver r;
    ASSERT_TRUE(r.Resolve(QStringLiteral("127.0.0.1")));
    EXPECT_EQ(r.HostName(), QString::fromLocal8Bit(name));
    EXPECT_EQ(r.IpString(), QStringLiteral("127.0.0.1"));
    // The number is in host byte order: 127 is the highest byte and 1 the lowest.
    EXPECT_EQ(r.Address(), 0x7F000001u);

    // ResolveAddress takes no names. The failure also clears the host name left by the successful
    // lookup before it.
    EXPECT_FALSE(r.ResolveAddress(QStringLiteral("localhost")));
    EXPECT_TRUE(r.HostName().isEmpty());
    EXPECT_FALSE(r.Resolve(QString()));
}

TEST(NetProcs, ResolveByNameKeepsTheName)
{
    THostResolver r;
    // Setting the name already resolves it, so the address can be read without a further call.
    // Only its first part is compared, since localhost may stand for another address in 127/8.
    r.SetHostName(QStringLiteral("localhost"));
    EXPECT_EQ(r.HostName(), QStringLiteral("localhost"));
    EXPECT_EQ(r.IpString().section(QLatin1Char('.'), 0, 0), QStringLiteral("127"));
    // The invalid domain is reserved and never resolves. Unlike a failed address lookup, a failed
    // name lookup keeps the name and clears only the address.
    EXPECT_FALSE(r.ResolveName(QStringLiteral("no-such-host.invalid")));
    EXPECT_EQ(r.HostName(), QStringLiteral("no-such-host.invalid"));
    EXPECT_TRUE(r.IpString().isEmpty());
}

TEST(NetProcs, ResolveHostText)
{
    EXPECT_EQ(ResolveHostText(QString(), true), QString());
    EXPECT_EQ(ResolveHostText(QStringLiteral("no-such-host.invalid"), true), QString());
    const QString text = ResolveHostText(QStringLiteral("localhost"), false);
    // The text is the name, one semicolon and the address.
    EXPECT_TRUE(text.startsWith(QStringLiteral("localhost;127."))) << text.toStdString();
    EXPECT_EQ(text.count(QLatin1Char(';')), 1);
}

TEST(NetProcs, LocalMacAddressesAreThoseOfTheAdapters)
{
    // The expected list is built independently from Qt: loopback, empty and all-zero addresses are
    // left out, and the rest is put in lower case with dashes. The order must agree too, because
    // the lists are compared whole.
    QStringList expected;
    for (const QNetworkInterface &n : QNetworkInterface::allInterfaces()) {
        if (n.flags() & QNetworkInterface::IsLoopBack) continue;
        const QString hw =
            n.hardwareAddress().toLower().replace(QLatin1Char(':'), QLatin1Char('-'));
        if (!hw.isEmpty() && hw != QLatin1String("00-00-00-00-00-00")) expected << hw;
    }
    QStringList list;
    const int adapters = GetMacAddresses(QString(), list);
    EXPECT_GE(adapters, 0);
    EXPECT_EQ(list, expected);
    for (const QString &mac : list)
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^([0-9a-f]{2}-){5}[0-9a-f]{2}$"))
                        .match(mac)
                        .hasMatch())
            << mac.toStdString();
    // With no adapters, or a failed count, the joined text is a question mark instead of an empty
    // string.
    if (adapters <= 0)
        EXPECT_EQ(MacAddressesOf(QString()), QStringLiteral("?"));
    else
        EXPECT_EQ(MacAddressesOf(QString()), expected.join(QLatin1Char(';')));
}

TEST(NetProcs, WakeOnLanPacketOnALoopbackSocket)
{
    QUdpSocket receiver;
    // Port 0 lets the system choose a free port, which localPort then gives to the sender.
    ASSERT_TRUE(receiver.bind(QHostAddress::LocalHost, 0));
    THostResolver r;
    r.WakeOnLan(QStringLiteral("00-11-22-33-44-55"), QStringLiteral("127.0.0.1"),
                receiver.localPort());
    const QByteArray packet = receiveOne(receiver);
    // Six bytes of FF and sixteen copies of the six-byte address make 6 + 16 * 6 = 102. The last
    // copy starts at 6 + 6 * 15 = 96.
    ASSERT_EQ(packet.size(), 102);
    EXPECT_EQ(packet.left(6), QByteArray(6, '\xFF'));
    const QByteArray mac = QByteArray::fromHex("001122334455");
    for (int i = 0; i < 16; ++i) EXPECT_EQ(packet.mid(6 + 6 * i, 6), mac) << i;

    // Any separator reads alike; letters in either case.
    r.WakeOnLan(QStringLiteral("0a:BB:22:33:44:55"), QStringLiteral("127.0.0.1"),
                receiver.localPort());
    EXPECT_EQ(receiveOne(receiver).mid(6, 6), QByteArray::fromHex("0abb22334455"));
}

TEST(NetProcs, WakeOnLanRejectsBadMacTexts)
{
    // The three cases are a part that is not hexadecimal, text with no address form at all, and an
    // address of three bytes instead of six.
    for (const char *bad : {"00-11-22-33-44-zz", "nonsense", "00-11-22"})
        EXPECT_THROW(WakeOnLanPacket(QString::fromLatin1(bad)), EConvertError) << bad;
    THostResolver r;
    EXPECT_THROW(r.WakeOnLan(QStringLiteral("xx"), QStringLiteral("127.0.0.1"), 9), EConvertError);
}

TEST(NetProcs, WakeOnLanReportsSendFailures)
{
    THostResolver r;
    // Port 0 is refused by the system.
    EXPECT_THROW(r.WakeOnLan(QStringLiteral("00-11-22-33-44-55"), QStringLiteral("127.0.0.1"), 0),
                 ESocketError);
}

TEST(NetProcs, ServerDomainOfAnotherComputerIsNotAvailable)
{
    EXPECT_EQ(GetServerDomain(QStringLiteral("some-other-computer-name")), QStringLiteral("N/A"));
    // An empty name means this computer. N/A is also the answer when it belongs to no domain.
    const QString own = GetServerDomain(QString());
    EXPECT_EQ(own, QHostInfo::localDomainName().isEmpty() ? QStringLiteral("N/A")
                                                          : QHostInfo::localDomainName());
}
