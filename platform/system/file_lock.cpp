#include "platform/system/file_lock.h"

#include "platform/system/os_error.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QThread>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

TFileLock::TFileLock(const QString &path) : m_path(path)
{
    m_fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (m_fd < 0) RaiseLastOSError(path);
}

TFileLock::~TFileLock()
{
    if (m_fd >= 0) ::close(m_fd); // closing the descriptor drops the lock
}

bool TFileLock::Lock(int timeoutMs, Mode mode)
{
    if (m_locked) return true;
    const int op = (mode == Shared ? LOCK_SH : LOCK_EX) | LOCK_NB;
    QDeadlineTimer deadline(timeoutMs < 0 ? QDeadlineTimer::Forever : QDeadlineTimer(timeoutMs));
    int pause = 1;
    for (;;) {
        if (::flock(m_fd, op) == 0) {
            m_locked = true;
            return true;
        }
        if (errno == EINTR) continue;
        if (errno != EWOULDBLOCK) RaiseLastOSError(m_path);
        if (deadline.hasExpired()) return false;
        // Poll with a growing pause: short waits stay short, long waits cost little.
        const qint64 left = deadline.isForever() ? pause : deadline.remainingTime();
        QThread::msleep(static_cast<unsigned long>(qMax<qint64>(1, qMin<qint64>(pause, left))));
        pause = qMin(pause * 2, 20);
    }
}

void TFileLock::Unlock()
{
    if (!m_locked) return;
    ::flock(m_fd, LOCK_UN);
    m_locked = false;
}

bool TFileLock::IsFileLocked(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    bool locked = false;
    // A shared try: two processes testing the same file at once do not see each other.
    if (::flock(fd, LOCK_SH | LOCK_NB) != 0) locked = (errno == EWOULDBLOCK);
    ::close(fd);
    return locked;
}
