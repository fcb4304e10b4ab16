#pragma once
// A small SMTP server on the loopback for the client's tests: it answers the dialogue the way a
// mail server does, offers STARTTLS when it has a certificate, and records what it was told.

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslSocket>
#include <QStringList>
#include <QTcpServer>
#include <QTimer>

class TSmtpTestServer : public QTcpServer {
public:
    TSmtpTestServer() { listen(QHostAddress::LocalHost); }

    /// What the server says first; empty: it says nothing at all.
    QList<QByteArray> Greeting = {"220 test.example ESMTP ready\r\n"};
    /// The TLS identity; without one the server offers no STARTTLS.
    QSslCertificate Certificate;
    QSslKey Key;
    /// TLS from the first byte (the port 465 way).
    bool ImplicitTls = false;

    QStringList Commands;       // every line outside DATA, in order
    QList<QByteArray> Messages; // the text of each DATA
    bool SawEncryptedAuth = false;
    bool SawPlainAuth = false;

protected:
    void incomingConnection(qintptr descriptor) override
    {
        auto *socket = new QSslSocket(this);
        socket->setSocketDescriptor(descriptor);
        if (!Certificate.isNull()) {
            socket->setLocalCertificate(Certificate);
            socket->setPrivateKey(Key);
        }
        QObject::connect(socket, &QSslSocket::readyRead, socket, [this, socket] { Read(socket); });
        QObject::connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
        if (ImplicitTls) {
            QObject::connect(socket, &QSslSocket::encrypted, socket,
                             [this, socket] { Greet(socket); });
            socket->startServerEncryption();
        } else {
            Greet(socket);
        }
    }

private:
    void Greet(QSslSocket *socket)
    {
        // Each piece goes in a write of its own, a moment after the one before it.
        int delay = 0;
        for (const QByteArray &piece : Greeting) {
            QTimer::singleShot(delay, socket, [socket, piece] { socket->write(piece); });
            delay += 30;
        }
    }

    void Read(QSslSocket *socket)
    {
        m_buffer += socket->readAll();
        for (qsizetype end = m_buffer.indexOf("\r\n"); end >= 0; end = m_buffer.indexOf("\r\n")) {
            const QByteArray line = m_buffer.left(end);
            m_buffer.remove(0, end + 2);
            Line(socket, line);
        }
    }

    void Line(QSslSocket *socket, const QByteArray &line)
    {
        if (m_inData) {
            if (line == ".") {
                m_inData = false;
                Messages << m_data;
                m_data.clear();
                socket->write("250 queued\r\n");
            } else {
                m_data += line + "\r\n";
            }
            return;
        }
        Commands << QString::fromLatin1(line);
        if (m_authStep == 1) {
            m_authStep = 2;
            socket->write("334 UGFzc3dvcmQ6\r\n");
            return;
        }
        if (m_authStep == 2) {
            m_authStep = 0;
            socket->write("235 accepted\r\n");
            return;
        }
        const QByteArray verb =
            line.left(line.indexOf(' ') < 0 ? line.size() : line.indexOf(' ')).toUpper();
        if (verb == "EHLO") {
            QByteArray reply = "250-test.example greets you\r\n";
            if (!Certificate.isNull() && !socket->isEncrypted()) reply += "250-STARTTLS\r\n";
            reply += "250 AUTH LOGIN\r\n";
            socket->write(reply);
        } else if (verb == "HELO" || verb == "RSET" || verb == "MAIL" || verb == "RCPT") {
            socket->write("250 ok\r\n");
        } else if (verb == "STARTTLS") {
            socket->write("220 go ahead\r\n");
            socket->startServerEncryption();
        } else if (line == "AUTH LOGIN") {
            (socket->isEncrypted() ? SawEncryptedAuth : SawPlainAuth) = true;
            m_authStep = 1;
            socket->write("334 VXNlcm5hbWU6\r\n");
        } else if (verb == "DATA") {
            m_inData = true;
            socket->write("354 end with a dot\r\n");
        } else if (verb == "QUIT") {
            socket->write("221 bye\r\n");
            socket->disconnectFromHost();
        } else {
            socket->write("500 unknown\r\n");
        }
    }

    QByteArray m_buffer;
    QByteArray m_data;
    bool m_inData = false;
    int m_authStep = 0;
};
