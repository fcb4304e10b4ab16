#include "platform/system/instance_marker.h"

#include "platform/system/file_lock.h"
#include "platform/system/os_error.h"
#include "platform/system/system_paths.h"

#include <QDir>
#include <QFile>
#include <QUuid>

#include <cerrno>
#include <cstdio>
#include <unistd.h>

namespace {

QString MarkerFolder(const QString &name)
{
    RuntimeSubfolder(QStringLiteral("instances"));
    return RuntimeSubfolder(QStringLiteral("instances/") + SafePathComponent(name));
}

} // namespace

TInstanceMarker::TInstanceMarker(const QString &name) : m_name(name)
{
    const QString folder = MarkerFolder(name);
    const QString unique =
        QStringLiteral("%1-%2").arg(::getpid()).arg(QUuid::createUuid().toString(QUuid::Id128));
    // The marker is locked under a hidden name and then renamed into view, so that a count
    // never sees an unlocked marker of a starting instance and removes it as stale.
    const QString hidden = folder + QStringLiteral("/.") + unique;
    m_path = folder + QLatin1Char('/') + unique + QStringLiteral(".instance");
    m_lock = std::make_unique<TFileLock>(hidden);
    if (!m_lock->TryLock()) RaiseLastOSError(hidden);
    if (std::rename(QFile::encodeName(hidden).constData(), QFile::encodeName(m_path).constData()) !=
        0) {
        const int err = errno;
        QFile::remove(hidden);
        errno = err;
        RaiseLastOSError(m_path);
    }
}

TInstanceMarker::~TInstanceMarker()
{
    QFile::remove(m_path);
    m_lock.reset();
}

int TInstanceMarker::CountInstances(const QString &name)
{
    const QString folder = MarkerFolder(name);
    const QStringList markers = QDir(folder).entryList({QStringLiteral("*.instance")}, QDir::Files);
    int count = 0;
    for (const QString &file : markers) {
        const QString path = folder + QLatin1Char('/') + file;
        if (TFileLock::IsFileLocked(path))
            ++count;
        else
            QFile::remove(path); // left behind by an instance that died
    }
    return count;
}
