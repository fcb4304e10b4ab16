#include "platform/system/shared_memory.h"

#include "platform/system/file_lock.h"
#include "platform/system/os_error.h"
#include "platform/system/system_paths.h"

#include <QCryptographicHash>
#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Opening and closing run under a guard lock, so that "am I the only user?" (a try of an
// exclusive lock on the usage file, which every user holds shared) cannot race with another
// process opening the block at the same moment.
QString LockBase(const QString &name)
{
    return RuntimeSubfolder(QStringLiteral("shm")) + QLatin1Char('/') + SafePathComponent(name);
}

QByteArray ObjectName(const QString &name)
{
    // Shared memory names are one flat namespace for all users: the user id and a digest of
    // the runtime folder keep users and test folders apart.
    const QByteArray digest =
        QCryptographicHash::hash((SystemRuntimeFolder() + QLatin1Char('\n') + name).toUtf8(),
                                 QCryptographicHash::Sha1)
            .toHex()
            .left(24);
    return "/lumivane-" + QByteArray::number(::getuid()) + "-" + digest;
}

constexpr int kGuardWaitMs = 5000;

// True when the open file or object belongs to this user and is closed to everyone else.
bool OwnOnly(int fd)
{
    struct stat st {};
    return ::fstat(fd, &st) == 0 && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0;
}

[[noreturn]] void RaiseNotOwn(const QString &what)
{
    throw EOSError(EACCES, QStringLiteral("\"%1\" belongs to another user or is open to "
                                          "others; it is not used")
                               .arg(what));
}

} // namespace

TSharedMemory::TSharedMemory(const QString &name, std::size_t size) : m_name(name), m_size(size)
{
    const QString base = LockBase(name);
    const QByteArray object = ObjectName(name);
    m_objectName = QString::fromLatin1(object);
    TFileLock guard(base + QStringLiteral(".guard"));
    // Others open the block in moments; a guard held for long is a fault, not a reason to wait.
    if (!guard.Lock(kGuardWaitMs)) {
        errno = ETIMEDOUT;
        RaiseLastOSError(base + QStringLiteral(".guard"));
    }

    m_usageFd = ::open(QFile::encodeName(base + QStringLiteral(".usage")).constData(),
                       O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (m_usageFd < 0) RaiseLastOSError(base);
    if (!OwnOnly(m_usageFd)) {
        ::close(m_usageFd);
        m_usageFd = -1;
        RaiseNotOwn(base + QStringLiteral(".usage"));
    }
    if (::flock(m_usageFd, LOCK_EX | LOCK_NB) == 0) {
        // Nobody has the block open: whatever is left belongs to crashed processes.
        ::shm_unlink(object.constData());
        m_created = true;
    }
    // Under the guard a change from exclusive to shared cannot let anyone in between.
    ::flock(m_usageFd, LOCK_SH);

    const int fd = ::shm_open(object.constData(), O_RDWR | O_CREAT | O_NOFOLLOW, 0600);
    if (fd < 0) {
        const int err = errno;
        ::close(m_usageFd);
        m_usageFd = -1;
        errno = err;
        RaiseLastOSError(name);
    }
    if (!OwnOnly(fd)) {
        // Another user made the object under our name, or it is open to others: never used.
        ::close(fd);
        ::close(m_usageFd);
        m_usageFd = -1;
        RaiseNotOwn(name);
    }
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0;
    if (ok && static_cast<std::size_t>(st.st_size) < size)
        ok = ::ftruncate(fd, static_cast<off_t>(size)) == 0;
    if (ok && size > 0) {
        m_data = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        ok = m_data != MAP_FAILED;
        if (!ok) m_data = nullptr;
    }
    const int err = errno;
    ::close(fd);
    if (!ok) {
        if (m_created) ::shm_unlink(object.constData());
        ::close(m_usageFd);
        m_usageFd = -1;
        errno = err;
        RaiseLastOSError(name);
    }
}

TSharedMemory::~TSharedMemory()
{
    if (m_data) ::munmap(m_data, m_size);
    if (m_usageFd < 0) return;
    try {
        TFileLock guard(LockBase(m_name) + QStringLiteral(".guard"));
        // Without the guard the block is left to the next opener, who starts it afresh.
        if (guard.Lock(kGuardWaitMs)) {
            ::flock(m_usageFd, LOCK_UN);
            if (::flock(m_usageFd, LOCK_EX | LOCK_NB) == 0)
                ::shm_unlink(m_objectName.toLatin1().constData());
        }
        ::close(m_usageFd);
    } catch (...) {
        ::close(m_usageFd); // destructors never throw; the block is left for the next opener
    }
}
