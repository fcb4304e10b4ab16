#pragma once
// Folder trees for the installers: copying a tree with a log of what was made, and telling
// whether files may be trusted to be run (nobody but root or this user can have changed them).

#include "platform/rtl/exceptions.h"

#include <QString>
#include <QStringList>

/// A step of an installation that failed (a folder, a copy, a shortcut, a registry value).
LV_DECLARE_EXCEPTION(EInstallError, Exception);

/// Copies the folder `source` into `destination`: nothing when the source folder does not
/// exist; a missing destination is made with its parents and then logged; every file is
/// copied (overwriting) and its destination path logged; subfolders are copied the same way
/// into same-named subfolders. `log` may be null. Raises EInstallError naming the path when a
/// folder cannot be made or a file cannot be copied; what was done before stays done.
void CopyTree(const QString &source, const QString &destination, QStringList *log);

/// Copies one file over `destination`, keeping its permissions; raises EInstallError on failure.
void CopyFileOver(const QString &source, const QString &destination);

/// True when `path` is no symbolic link, belongs to root or to this process's user, and
/// neither its group nor others may write it.
bool IsTrustedEntry(const QString &path);

/// IsTrustedEntry for the folder and for everything below it.
bool IsTrustedTree(const QString &folder);

/// True when every folder above `path` (its real path, from "/" down to its parent) belongs to
/// root or this user and only its owner may write it; a root-owned folder with the sticky bit
/// (such as /tmp) also passes, as nobody else can replace what lies in it.
bool IsTrustedAncestry(const QString &path);
