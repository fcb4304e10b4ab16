#pragma once
// A small HTTP(S) server on the loopback for the agent's tests: it serves stored bodies by path,
// answers others with 404, can leave out the content length, can stay silent, and records the
// requests it read (method, path, headers, body).

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpServer>

#include <map>

struct TSeenRequest {
    QByteArray Method;
    QByteArray Path;
    QByteArray Headers; // lower case
    QByteArray Body;
};

class THttpTestServer : public QTcpServer {
public:
    THttpTestServer() { listen(QHostAddress::LocalHost); }

    QString Base(bool secure = false) const
    {
        return QStringLiteral("%1://127.0.0.1:%2/")
            .arg(secure ? QStringLiteral("https") : QStringLiteral("http"))
            .arg(serverPort());
    }

    std::map<QByteArray, QByteArray> Files;
    /// Answer without a content length, closing the connection after the body.
    bool NoLength = false;
    /// Read requests but never answer.
    bool Silent = false;
    /// Answer 401 to requests without this Authorization header value.
    QByteArray RequiredAuthorization;
    QSslCertificate Certificate;
    QSslKey Key;
    QList<TSeenRequest> Requests;

protected:
    void incomingConnection(qintptr descriptor) override
    {
        auto *socket = new QSslSocket(this);
        socket->setSocketDescriptor(descriptor);
        QObject::connect(socket, &QSslSocket::readyRead, socket, [this, socket] { Read(socket); });
        QObject::connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
        if (!Certificate.isNull()) {
            socket->setLocalCertificate(Certificate);
            socket->setPrivateKey(Key);
            socket->startServerEncryption();
        }
    }

private:
    void Read(QSslSocket *socket)
    {
        QByteArray &buffer = m_buffers[socket];
        buffer += socket->readAll();
        const qsizetype end = buffer.indexOf("\r\n\r\n");
        if (end < 0) return;
        TSeenRequest request;
        request.Headers = buffer.left(end).toLower();
        const QList<QByteArray> words = buffer.left(buffer.indexOf("\r\n")).split(' ');
        request.Method = words.value(0);
        request.Path = words.value(1);
        qsizetype length = 0;
        for (const QByteArray &line : request.Headers.split('\n'))
            if (line.startsWith("content-length:")) length = line.mid(15).trimmed().toLongLong();
        if (buffer.size() < end + 4 + length) return;
        request.Body = buffer.mid(end + 4, length);
        m_buffers.remove(socket);
        Requests << request;
        if (Silent) return;
        if (!RequiredAuthorization.isEmpty() &&
            !request.Headers.contains("authorization: " + RequiredAuthorization.toLower())) {
            socket->write("HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"test\"\r\n"
                          "Content-Length: 0\r\n\r\n");
            return;
        }
        const auto found = Files.find(request.Path);
        const QByteArray body = found == Files.end() ? QByteArray("missing") : found->second;
        const QByteArray status = found == Files.end() ? "404 Not Found" : "200 OK";
        if (NoLength) {
            socket->write("HTTP/1.1 " + status + "\r\nConnection: close\r\n\r\n" + body);
            socket->disconnectFromHost();
        } else {
            socket->write("HTTP/1.1 " + status + "\r\nContent-Length: " +
                          QByteArray::number(body.size()) + "\r\n\r\n" + body);
        }
    }

    QHash<QSslSocket *, QByteArray> m_buffers;
};
