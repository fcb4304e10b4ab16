#include "platform/system/atomic_file.h"

#include "platform/system/os_error.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QThread>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

void SyncFolder(const QString &folder)
{
    const int fd =
        ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd); // best effort: some file systems refuse fsync on folders
        ::close(fd);
    }
}

bool WriteAll(int fd, const QByteArray &data)
{
    const char *p = data.constData();
    qsizetype left = data.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, static_cast<size_t>(left));
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += n;
        left -= n;
    }
    return true;
}

// Gives the open file `fd` the mode and group of the file `model` stood for (`model` from stat),
// or `newMode` when there was none. False with errno set on failure.
bool ApplyAttributes(int fd, const struct stat *model, mode_t newMode)
{
    if (!model) return ::fchmod(fd, newMode) == 0;
    mode_t mode = model->st_mode & 07777;
    struct stat own {};
    if (::fstat(fd, &own) != 0) return false;
    // Changing the group first: a change of owner or group may clear the set-id bits.
    if (own.st_gid != model->st_gid && ::fchown(fd, static_cast<uid_t>(-1), model->st_gid) != 0)
        mode &= ~static_cast<mode_t>(070); // the group's rights are not handed to another group
    return ::fchmod(fd, mode) == 0;
}

// The temporary files of one target are ".<name>.tmp-XXXXXX" beside it; a writer holds an
// exclusive lock on its own while it writes, so one that nobody locks was left by a writer that
// died before its rename.
QByteArray TemporaryPrefix(const QFileInfo &target)
{
    return QFile::encodeName(QStringLiteral(".") + target.fileName() + QStringLiteral(".tmp-"));
}

void RemoveStaleTemporaries(const QString &folder, const QFileInfo &target)
{
    const QString prefix = QFile::decodeName(TemporaryPrefix(target));
    const QStringList names = QDir(folder).entryList({prefix + QLatin1Char('*')},
                                                     QDir::Files | QDir::Hidden | QDir::System);
    for (const QString &name : names) {
        if (name.size() != prefix.size() + 6) continue;
        const QByteArray path = QFile::encodeName(folder + QLatin1Char('/') + name);
        const int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0) continue;
        struct stat held {};
        struct stat named {};
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &held) == 0 &&
            ::lstat(path.constData(), &named) == 0 && S_ISREG(held.st_mode) &&
            held.st_dev == named.st_dev && held.st_ino == named.st_ino &&
            held.st_uid == ::geteuid())
            ::unlink(path.constData());
        ::close(fd); // drops the lock
    }
}

// Makes and locks a new temporary file for `target`; -1 with errno set on failure.
int MakeTemporary(const QString &folder, const QFileInfo &target, QByteArray &name)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = QFile::encodeName(folder + QLatin1Char('/')) + TemporaryPrefix(target) + "XXXXXX";
        const int fd = ::mkostemp(name.data(), O_CLOEXEC | O_NOFOLLOW); // O_EXCL: never a link
        if (fd < 0) return -1;
        struct stat st {};
        if (::flock(fd, LOCK_EX) == 0 && ::fstat(fd, &st) == 0 && st.st_nlink > 0) return fd;
        // Another save took it for a dead writer's file in the moment before the lock: anew.
        ::close(fd);
    }
    errno = EAGAIN;
    return -1;
}

} // namespace

QString ResolveFileLinks(const QString &path)
{
    QString current = path;
    for (int depth = 0; depth < 40; ++depth) {
        const QByteArray name = QFile::encodeName(current);
        struct stat st {};
        if (::lstat(name.constData(), &st) != 0 || !S_ISLNK(st.st_mode)) return current;
        QByteArray link(static_cast<qsizetype>(PATH_MAX), '\0');
        const ssize_t n = ::readlink(name.constData(), link.data(), static_cast<size_t>(PATH_MAX));
        if (n < 0) RaiseLastOSError(current);
        link.truncate(n);
        const QString target = QFile::decodeName(link);
        current =
            QDir::isAbsolutePath(target)
                ? QDir::cleanPath(target)
                : QDir::cleanPath(QFileInfo(current).absolutePath() + QLatin1Char('/') + target);
    }
    errno = ELOOP;
    RaiseLastOSError(path);
}

void CopyFileAttributes(const QString &model, const QString &file)
{
    struct stat st {};
    if (::stat(QFile::encodeName(model).constData(), &st) != 0) {
        if (errno == ENOENT) return;
        RaiseLastOSError(model);
    }
    const int fd = ::open(QFile::encodeName(file).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) RaiseLastOSError(file);
    const bool ok = ApplyAttributes(fd, &st, 0);
    const int err = errno;
    ::close(fd);
    if (!ok) {
        errno = err;
        RaiseLastOSError(file);
    }
}

namespace {

// Replaces the file `path` names (its links followed) by a new file whose content `fill` writes
// to the open descriptor it is given (false with errno set on failure).
void ReplaceFileWith(const QString &path, mode_t newFileMode, const std::function<bool(int)> &fill)
{
    const QFileInfo info(ResolveFileLinks(path));
    const QString folder = info.absolutePath();
    if (!QDir().mkpath(folder)) RaiseLastOSError(folder);

    RemoveStaleTemporaries(folder, info);
    QByteArray tmpl;
    const int fd = MakeTemporary(folder, info, tmpl);
    if (fd < 0) RaiseLastOSError(path);

    const QByteArray target = QFile::encodeName(info.absoluteFilePath());
    struct stat old {};
    const bool replacing = ::stat(target.constData(), &old) == 0;
    bool ok = ApplyAttributes(fd, replacing ? &old : nullptr, newFileMode) && fill(fd) &&
              ::fsync(fd) == 0;
    int writeErrno = ok ? 0 : errno;
    if (ok && ::rename(tmpl.constData(), target.constData()) != 0) {
        ok = false;
        writeErrno = errno;
    }
    if (!ok) ::unlink(tmpl.constData());
    ::close(fd); // after the rename, so that no save takes the file for a dead writer's
    if (!ok) {
        errno = writeErrno;
        RaiseLastOSError(path);
    }
    SyncFolder(folder);
}

} // namespace

void WriteFileAtomically(const QString &path, const QByteArray &data, unsigned newFileMode)
{
    ReplaceFileWith(path, static_cast<mode_t>(newFileMode),
                    [&data](int fd) { return WriteAll(fd, data); });
}

void CopyFileAtomically(const QString &source, const QString &target)
{
    const int in = ::open(QFile::encodeName(source).constData(), O_RDONLY | O_CLOEXEC);
    if (in < 0) RaiseLastOSError(source);
    const auto closeSource = qScopeGuard([in] { ::close(in); });
    struct stat st {};
    if (::fstat(in, &st) != 0) RaiseLastOSError(source);
    if (!S_ISREG(st.st_mode)) {
        errno = EISDIR;
        RaiseLastOSError(source);
    }
    int readErrno = 0;
    try {
        ReplaceFileWith(target, st.st_mode & 0777, [in, &readErrno](int fd) {
            QByteArray chunk(1 << 16, Qt::Uninitialized);
            for (;;) {
                const ssize_t n = ::read(in, chunk.data(), static_cast<size_t>(chunk.size()));
                if (n == 0) return true;
                if (n < 0) {
                    if (errno == EINTR) continue;
                    readErrno = errno;
                    return false;
                }
                if (!WriteAll(fd, QByteArray::fromRawData(chunk.constData(), n))) return false;
            }
        });
    } catch (const EOSError &) {
        if (readErrno == 0) throw;
        errno = readErrno; // the source could not be read: say so, not the target
        RaiseLastOSError(source);
    }
}

void ReplaceFileAtomically(const QString &source, const QString &target)
{
    if (::rename(QFile::encodeName(source).constData(), QFile::encodeName(target).constData()) != 0)
        RaiseLastOSError(source + QStringLiteral(" -> ") + target);
    SyncFolder(QFileInfo(target).absolutePath());
}

TReplaceLock::TReplaceLock(const QString &path, unsigned newFileMode, int timeoutMs)
{
    const QString file = ResolveFileLinks(path);
    const QString folder = QFileInfo(file).absolutePath();
    if (!QDir().mkpath(folder)) RaiseLastOSError(folder);
    const QByteArray name = QFile::encodeName(file);
    QDeadlineTimer deadline(timeoutMs < 0 ? QDeadlineTimer::Forever : QDeadlineTimer(timeoutMs));
    int pause = 1;
    for (;;) {
        bool created = true;
        int fd = ::open(name.constData(), O_RDONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                        static_cast<mode_t>(newFileMode));
        if (fd < 0 && errno == EEXIST) {
            created = false;
            fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC);
            if (fd < 0 && errno == ENOENT) continue; // removed in between: make it
        }
        if (fd < 0) RaiseLastOSError(path);
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            // The holder before us may have replaced the file: the lock must sit on the file
            // the name gives now.
            struct stat held {};
            struct stat named {};
            if (::fstat(fd, &held) == 0 && ::stat(name.constData(), &named) == 0 &&
                held.st_dev == named.st_dev && held.st_ino == named.st_ino) {
                m_fd = fd;
                m_created = created;
                return;
            }
            ::close(fd);
            continue;
        }
        const int err = errno;
        ::close(fd);
        if (err != EWOULDBLOCK && err != EINTR) {
            errno = err;
            RaiseLastOSError(path);
        }
        if (deadline.hasExpired()) {
            errno = EWOULDBLOCK;
            RaiseLastOSError(path);
        }
        QThread::msleep(static_cast<unsigned long>(pause));
        pause = qMin(pause * 2, 20);
    }
}

TReplaceLock::~TReplaceLock()
{
    if (m_fd >= 0) ::close(m_fd);
}
