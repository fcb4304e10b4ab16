#pragma once
// A per-user channel between the running instances of one program: each instance listens on a
// local socket in the runtime folder (mode 0700, so only the user reaches it), and Broadcast
// delivers a text to every other instance that listens under the same program name.

#include <QObject>
#include <QString>

class QLocalServer;
class QLocalSocket;

class TInstanceChannel : public QObject {
    Q_OBJECT
public:
    explicit TInstanceChannel(const QString &programName, QObject *parent = nullptr);
    ~TInstanceChannel() override;

    // Starts listening; false when the socket cannot be made. Messages arrive through
    // MessageReceived while the event loop runs.
    bool Listen();
    bool IsListening() const;
    // Sends the text to every other listening instance of the program, waiting at most
    // timeoutMs for each; returns how many received it. Sockets of instances that have died
    // are removed on the way.
    int Broadcast(const QString &message, int timeoutMs = 1000);

    // Largest message accepted, in UTF-8 bytes; longer frames close the connection.
    static constexpr int MaxMessageBytes = 1 << 20;

signals:
    void MessageReceived(const QString &message, qint64 senderPid);

private:
    void AcceptConnections();
    void ReadFrames(QLocalSocket *socket);

    QString m_folder;
    QString m_socketPath;
    QLocalServer *m_server = nullptr;
};
