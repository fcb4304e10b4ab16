#include "platform/system/system_paths.h"

#include "platform/system/os_error.h"

#include <QCryptographicHash>
#include <QDir>
#include <QMutex>
#include <QStandardPaths>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QMutex g_lock;
QString g_userRegistry;
QString g_systemRegistry;
QString g_runtime;

QString FromEnvironment(const char *name)
{
    return QString::fromLocal8Bit(qgetenv(name));
}

QString Pick(const QString &setValue, const char *envName, const QString &fallback)
{
    if (!setValue.isEmpty()) return setValue;
    const QString env = FromEnvironment(envName);
    return env.isEmpty() ? fallback : env;
}

// Creates the folder and its parents; the last component gets the given mode.
void MakePrivateFolder(const QString &path, mode_t mode)
{
    if (!QDir().mkpath(path)) RaiseLastOSError(path);
    if (::chmod(QFile::encodeName(path).constData(), mode) != 0) RaiseLastOSError(path);
}

// The runtime folders hold locks, markers, sockets and shared memory guards: one that exists
// but belongs to another user, or that others may enter or write, would let them plant or hold
// those files, so it is refused rather than used.
void CheckPrivateFolder(const QString &path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) RaiseLastOSError(path);
    if (!S_ISDIR(st.st_mode)) {
        errno = ENOTDIR;
        RaiseLastOSError(path);
    }
    if (st.st_uid != ::geteuid() || (st.st_mode & 077) != 0)
        throw EOSError(EACCES, QStringLiteral("The folder \"%1\" belongs to another user or is "
                                              "open to others; it is not used")
                                   .arg(path));
}

// The folder, made private when missing, checked when it exists.
void UsePrivateFolder(const QString &path)
{
    if (!QFileInfo::exists(path))
        MakePrivateFolder(path, 0700);
    else
        CheckPrivateFolder(path);
}

} // namespace

QString UserRegistryFolder()
{
    QMutexLocker lock(&g_lock);
    QString fallback;
    const QString xdg = FromEnvironment("XDG_CONFIG_HOME");
    if (!xdg.isEmpty())
        fallback = xdg + QStringLiteral("/lumivane/registry");
    else
        fallback = QDir::homePath() + QStringLiteral("/.config/lumivane/registry");
    return Pick(g_userRegistry, "LUMIVANE_REGISTRY_DIR", fallback);
}

QString SystemRegistryFolder()
{
    QMutexLocker lock(&g_lock);
    return Pick(g_systemRegistry, "LUMIVANE_SYSTEM_REGISTRY_DIR",
                QStringLiteral("/etc/lumivane/registry"));
}

QString SystemRuntimeFolder()
{
    QString folder;
    {
        QMutexLocker lock(&g_lock);
        QString fallback;
        const QString xdg = FromEnvironment("XDG_RUNTIME_DIR");
        if (!xdg.isEmpty())
            fallback = xdg + QStringLiteral("/lumivane");
        else
            fallback = QDir::tempPath() + QStringLiteral("/lumivane-%1").arg(::getuid());
        folder = Pick(g_runtime, "LUMIVANE_RUNTIME_DIR", fallback);
    }
    UsePrivateFolder(folder);
    return folder;
}

void SetUserRegistryFolder(const QString &folder)
{
    QMutexLocker lock(&g_lock);
    g_userRegistry = folder;
}

void SetSystemRegistryFolder(const QString &folder)
{
    QMutexLocker lock(&g_lock);
    g_systemRegistry = folder;
}

void SetSystemRuntimeFolder(const QString &folder)
{
    QMutexLocker lock(&g_lock);
    g_runtime = folder;
}

QString RuntimeSubfolder(const QString &name)
{
    const QString path = SystemRuntimeFolder() + QLatin1Char('/') + name;
    UsePrivateFolder(path);
    return path;
}

QString SafePathComponent(const QString &name)
{
    const QByteArray utf8 = name.toUtf8();
    QString out;
    out.reserve(utf8.size());
    for (int i = 0; i < utf8.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(utf8[i]);
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           (c >= '0' && c <= '9') || c == '-' || (c == '.' && i > 0);
        if (plain)
            out += QLatin1Char(static_cast<char>(c));
        else
            out += QStringLiteral("_%1").arg(c, 2, 16, QLatin1Char('0')).toUpper();
    }
    if (out.isEmpty()) out = QStringLiteral("_");
    // A file name holds at most 255 bytes: long names keep a readable head and a digest.
    if (out.size() > 160)
        out = out.left(120) + QLatin1Char('~') +
              QString::fromLatin1(QCryptographicHash::hash(utf8, QCryptographicHash::Sha1).toHex());
    return out;
}
