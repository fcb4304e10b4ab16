#pragma once
// Host names and IPv4 addresses, adapter MAC addresses, the computer's domain, whether this
// computer is on a network, and Wake-on-LAN packets.

#include "platform/classes/persistent.h"

#include <QHostAddress>
#include <QList>
#include <QString>
#include <QStringList>

// A failed socket call: "<system text> (<errno>)!".
LV_DECLARE_EXCEPTION(ESocketError, Exception);

// Resolves a host name or a dotted IPv4 address; the script object "host".
class THostResolver : public TPersistent {
    LV_CLASS(THostResolver)

public:
    // The MAC addresses of the address found joined by ";", or "?" (MacAddressesOf).
    QString MacAddress() const;
    QString HostName() const { return m_hostName; }
    void SetHostName(const QString &name) { ResolveName(name); }
    // The dotted address found, or empty.
    QString IpString() const;
    void SetIpString(const QString &text) { ResolveAddress(text); }
    // The address found (0.0.0.0: none).
    quint32 Address() const { return m_address; }

    // Keeps name as HostName and takes the first IPv4 address it resolves to.
    bool ResolveName(const QString &name);
    // For a dotted IPv4 address: the official name and the address; false for any other text.
    bool ResolveAddress(const QString &text);
    // By address for a dotted IPv4 address, else by name; false for an empty text.
    bool Resolve(const QString &text);
    // This computer's name, resolved by name; true when the name could be read.
    bool ResolveLocalHost();
    // Sends the 102-byte magic packet for mac to address:port (the limited broadcast address
    // when address is not a dotted IPv4 address).
    void WakeOnLan(const QString &mac, const QString &address, int port);

private:
    quint32 m_address = 0;
    QString m_hostName;
};

// Whether text is a dotted IPv4 address (four decimal parts 0 to 255).
bool IsDottedAddress(const QString &text);
// Clears both; a dotted address goes into address, any other non-empty text into host.
bool SplitHostOrAddress(const QString &text, QString &host, QString &address);
// Resolves by host when given, else by address; fills host, address and (withMac) mac.
bool LookupHost(QString &host, QString &address, bool withMac, QString &mac);
// "host;address" and with withMac ";macs"; empty for an empty text or a failed look-up.
QString ResolveHostText(const QString &text, bool withMac);
// The magic packet: six 0xFF bytes and the MAC's six bytes sixteen times. The MAC text is read
// at fixed places (characters 1-2, 4-5 ... 16-17); a pair that is no hexadecimal number
// raises EConvertError.
QByteArray WakeOnLanPacket(const QString &mac);

// Fills list with the MAC address ("00-11-22-33-44-55") of every adapter that belongs to host:
// this computer's adapters for an empty host or a name or address of this computer, else the
// neighbour table's entry for the host's address. Returns the number of network adapters of
// this computer (loopback excluded), or -1 when they cannot be listed.
int GetMacAddresses(const QString &host, QStringList &list);
// "?" when there is no adapter; else the addresses found joined by ";".
QString MacAddressesOf(const QString &host);
// The DNS domain of this computer (computer empty or this computer's name), "N/A" otherwise
// or when it has none.
QString GetServerDomain(const QString &computer);

// One network interface as the network test sees it.
struct TInterfaceState {
    bool Up = false;
    bool Loopback = false;
    QList<QHostAddress> Addresses;
};
// True when an up, non-loopback interface has an IPv4 address outside 127/8 and 169.254/16.
bool HasNetworkAddressIn(const QList<TInterfaceState> &interfaces);
// The interfaces of this computer.
QList<TInterfaceState> LocalInterfaceStates();
// HasNetworkAddressIn(LocalInterfaceStates()).
bool HasNetworkAddress();
// HasNetworkAddress and the host resolves.
bool IsHostReachable(const QString &host);
