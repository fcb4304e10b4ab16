/*
 * Copies files and folder trees for the installer, and tests who owns or may change files and
 * folders. CopyTree recurses through a source folder, uses CopyFileOver for each file and records
 * what it made in an optional log; failures are raised as EInstallError. The three tests only
 * return true or false: one looks at a single entry, one at everything below it, one at the
 * folders above it.
 */
#include "installtools/qevcode/file_tree.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>
#include <unistd.h>

namespace {

[[noreturn]] void RaiseCopyError(const QString &what)
{
    throw EInstallError(what);
}

bool OwnedByUsOrRoot(const struct stat &st)
{
    return st.st_uid == 0 || st.st_uid == geteuid();
}

} // namespace

void CopyFileOver(const QString &source, const QString &destination)
{
    if (QFileInfo(destination).isDir())
        RaiseCopyError(QStringLiteral("Cannot copy %1 to %2: a folder is in the way")
                           .arg(source, destination));
    // exists() follows links and is false for a link whose target is gone, hence the second test.
    // The old entry has to go first because QFile::copy does not overwrite; removing a link leaves
    // its target untouched.
    if (QFileInfo::exists(destination) || QFileInfo(destination).isSymLink()) {
        if (!QFile::remove(destination))
            RaiseCopyError(QStringLiteral("Cannot replace %1").arg(destination));
    }
    QFile in(source);
    if (!in.copy(destination))
        RaiseCopyError(
            QStringLiteral("Cannot copy %1 to %2: %3").arg(source, destination, in.errorString()));
}

void CopyTree(const QString &source, const QString &destination, QStringList *log)
{
    const QDir src(source);
    // An empty path must be caught separately, since QDir takes it as the current folder. A
    // missing source is no error: nothing is copied or logged.
    if (source.isEmpty() || !src.exists()) return;
    if (!QFileInfo(destination).isDir()) {
        if (!QDir().mkpath(destination))
            RaiseCopyError(QStringLiteral("Cannot create folder %1").arg(destination));
        // Only a folder created here is logged, ahead of its contents; one that already existed is
        // left out.
        if (log) log->append(destination);
    }
    const QString dest =
        destination.endsWith(QLatin1Char('/')) ? destination : destination + QLatin1Char('/');
    const QFileInfoList files =
        src.entryInfoList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    for (const QFileInfo &f : files) {
        CopyFileOver(f.filePath(), dest + f.fileName());
        // Logged after the copy succeeded, so the log holds no file whose copy raised.
        if (log) log->append(dest + f.fileName());
    }
    const QFileInfoList dirs =
        src.entryInfoList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo &d : dirs)
        CopyTree(d.filePath(), dest + d.fileName() + QLatin1Char('/'), log);
}

bool IsTrustedEntry(const QString &path)
{
    struct stat st;
    const QByteArray p = QFile::encodeName(path);
    // lstat looks at the link itself, so links can be refused below whatever they point to.
    if (lstat(p.constData(), &st) != 0) return false;
    if (S_ISLNK(st.st_mode)) return false;
    // Mode 0755 passes; 0775 fails because its group write bit is set.
    return OwnedByUsOrRoot(st) && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// Stops at the first entry that fails. Links fail in IsTrustedEntry, so the recursion never
// follows one out of the tree or into a loop.
bool IsTrustedTree(const QString &folder)
{
    if (!IsTrustedEntry(folder)) return false;
    if (!QFileInfo(folder).isDir()) return true;
    const QDir dir(folder);
    const QStringList entries =
        dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString &name : entries) {
        if (!IsTrustedTree(dir.filePath(name))) return false;
    }
    return true;
}

bool IsTrustedAncestry(const QString &path)
{
    const QString parent = QFileInfo(QFileInfo(path).absoluteFilePath()).absolutePath();
    // Links are resolved first, so the real folders are tested. The result is empty, and the
    // answer false, when the parent does not exist.
    const QString real = QFileInfo(parent).canonicalFilePath();
    if (real.isEmpty()) return false;
    QStringList chain{QStringLiteral("/")};
    // Builds each level from the one before: "/opt/app" gives "/", "/opt" and "/opt/app". The size
    // check keeps the root's slash from being doubled.
    for (const QString &part : real.split(QLatin1Char('/'), Qt::SkipEmptyParts))
        chain.append((chain.size() == 1 ? QString() : chain.last()) + QLatin1Char('/') + part);
    for (const QString &folder : chain) {
        struct stat st;
        if (stat(QFile::encodeName(folder).constData(), &st) != 0) return false;
        if (!OwnedByUsOrRoot(st)) return false;
        const bool othersWrite = (st.st_mode & (S_IWGRP | S_IWOTH)) != 0;
        // A folder others can write to passes only if root owns it and the sticky bit is set, as
        // with a /tmp of mode 1777, where users cannot rename or delete each other's entries.
        if (othersWrite && !(st.st_uid == 0 && (st.st_mode & S_ISVTX))) return false;
    }
    return true;
}
