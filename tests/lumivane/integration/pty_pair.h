#pragma once
// A pseudo-terminal pair standing for a serial device: the program opens the slave by its
// path, the test reads and writes the master side.

#include <QByteArray>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QString>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <functional>

class TPtyPair {
public:
    TPtyPair()
    {
        char name[256] = {};
        if (::openpty(&m_master, &m_slave, name, nullptr, nullptr) != 0) return;
        struct termios tio {};
        ::tcgetattr(m_slave, &tio);
        ::cfmakeraw(&tio);
        ::tcsetattr(m_slave, TCSANOW, &tio);
        ::fcntl(m_master, F_SETFL, ::fcntl(m_master, F_GETFL) | O_NONBLOCK);
        SlavePath = QString::fromLocal8Bit(name);
    }
    ~TPtyPair()
    {
        if (m_master >= 0) ::close(m_master);
        if (m_slave >= 0) ::close(m_slave);
    }
    TPtyPair(const TPtyPair &) = delete;
    TPtyPair &operator=(const TPtyPair &) = delete;

    bool IsOpen() const { return m_master >= 0 && !SlavePath.isEmpty(); }
    int MasterFd() const { return m_master; }
    /// The terminal settings the device has now.
    struct termios Settings() const
    {
        struct termios tio {};
        ::tcgetattr(m_slave, &tio);
        return tio;
    }
    /// Bytes for the program to read.
    void Send(const QByteArray &bytes) const
    {
        qsizetype done = 0;
        while (done < bytes.size()) {
            const ssize_t n =
                ::write(m_master, bytes.constData() + done, size_t(bytes.size() - done));
            if (n <= 0) break;
            done += n;
        }
    }
    /// What the program wrote so far, after giving it up to waitMs to write more.
    QByteArray Received(int waitMs = 0) const
    {
        QByteArray bytes;
        struct pollfd fd {
            m_master, POLLIN, 0
        };
        while (::poll(&fd, 1, waitMs) > 0 && (fd.revents & POLLIN)) {
            char chunk[512];
            const ssize_t n = ::read(m_master, chunk, sizeof chunk);
            if (n <= 0) break;
            bytes.append(chunk, n);
            waitMs = 50;
        }
        return bytes;
    }

    QString SlavePath;

private:
    int m_master = -1;
    int m_slave = -1;
};

/// Runs the main thread's events until the condition holds or maxMs pass; the condition's
/// last answer.
inline bool ProcessEventsUntil(const std::function<bool()> &condition, int maxMs = 5000)
{
    QDeadlineTimer deadline(maxMs);
    while (!condition()) {
        if (deadline.hasExpired()) return condition();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        ::usleep(2000);
    }
    return true;
}
