/*
 * Passes texts between processes through local sockets that share one folder per program name.
 * Listen creates this object's socket there. Broadcast finds the others by listing that folder,
 * then connects to each in turn, writes one frame and hangs up, so no list of peers is kept; it
 * blocks the calling thread while it waits. On the receiving side AcceptConnections hands each
 * socket to ReadFrames, which emits MessageReceived for every complete frame.
 */
#include "platform/system/instance_channel.h"

#include "platform/system/system_paths.h"

#include <QAtomicInt>
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>

#include <unistd.h>

namespace {

// Keeps socket names apart when one process makes several channels: process 4120 gets 4120-0.sock,
// then 4120-1.sock.
QAtomicInt g_channelCounter;

// Frame: sender pid (qint64), length (quint32), UTF-8 bytes; big-endian as QDataStream writes.
constexpr int kHeaderBytes = 8 + 4;

QByteArray Frame(const QString &message)
{
    const QByteArray utf8 = message.toUtf8();
    QByteArray frame;
    QDataStream out(&frame, QIODevice::WriteOnly);
    out << static_cast<qint64>(::getpid()) << static_cast<quint32>(utf8.size());
    // Appended raw, since streaming a QByteArray would put a second length before it.
    frame.append(utf8);
    return frame;
}

} // namespace

TInstanceChannel::TInstanceChannel(const QString &programName, QObject *parent) : QObject(parent)
{
    RuntimeSubfolder(QStringLiteral("channel"));
    m_folder = RuntimeSubfolder(QStringLiteral("channel/") + SafePathComponent(programName));
    m_socketPath =
        m_folder +
        QStringLiteral("/%1-%2.sock").arg(::getpid()).arg(g_channelCounter.fetchAndAddRelaxed(1));
}

TInstanceChannel::~TInstanceChannel()
{
    if (m_server) {
        m_server->close(); // removes the socket file
        delete m_server;
    }
}

bool TInstanceChannel::Listen()
{
    if (m_server && m_server->isListening()) return true;
    // The server is kept after a failed listen, so a retry does not connect the signal twice.
    if (!m_server) {
        m_server = new QLocalServer(this);
        m_server->setSocketOptions(QLocalServer::UserAccessOption);
        connect(m_server, &QLocalServer::newConnection, this, &TInstanceChannel::AcceptConnections);
    }
    QLocalServer::removeServer(m_socketPath); // a socket of a dead process that had our pid
    return m_server->listen(m_socketPath);
}

bool TInstanceChannel::IsListening() const
{
    return m_server && m_server->isListening();
}

void TInstanceChannel::AcceptConnections()
{
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { ReadFrames(socket); });
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        // Data may have arrived before readyRead was connected, and no further signal need come
        // for it.
        ReadFrames(socket);
    }
}

void TInstanceChannel::ReadFrames(QLocalSocket *socket)
{
    while (socket->bytesAvailable() >= kHeaderBytes) {
        // Peeking leaves the header in place until the body is complete: the frame for "Hi" is 14
        // bytes, and with 13 available the next readyRead starts again from the header.
        const QByteArray header = socket->peek(kHeaderBytes);
        QDataStream in(header);
        qint64 pid = 0;
        quint32 length = 0;
        in >> pid >> length;
        if (length > static_cast<quint32>(MaxMessageBytes)) {
            socket->abort();
            return;
        }
        if (socket->bytesAvailable() < kHeaderBytes + static_cast<qint64>(length)) return;
        socket->read(kHeaderBytes);
        const QByteArray body = socket->read(length);
        emit MessageReceived(QString::fromUtf8(body), pid);
    }
}

int TInstanceChannel::Broadcast(const QString &message, int timeoutMs)
{
    const QByteArray frame = Frame(message);
    int delivered = 0;
    // Sockets count as system files on Unix, so QDir::System is needed to list them.
    const QStringList sockets =
        QDir(m_folder).entryList({QStringLiteral("*.sock")}, QDir::System | QDir::Files);
    for (const QString &name : sockets) {
        const QString path = m_folder + QLatin1Char('/') + name;
        if (path == m_socketPath) continue;
        QLocalSocket socket;
        socket.connectToServer(path);
        if (!socket.waitForConnected(timeoutMs)) {
            // A time-out leaves the socket file alone, as its owner may only be busy.
            const auto error = socket.error();
            if (error == QLocalSocket::ServerNotFoundError ||
                error == QLocalSocket::ConnectionRefusedError)
                QFile::remove(path); // nobody listens there any more
            continue;
        }
        socket.write(frame);
        bool ok = true;
        while (ok && socket.bytesToWrite() > 0) ok = socket.waitForBytesWritten(timeoutMs);
        socket.disconnectFromServer();
        if (ok) ++delivered;
    }
    return delivered;
}
