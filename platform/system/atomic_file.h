#pragma once
// Replacing a file so that readers and a crash see either the old or the new content, never a
// torn file: the data goes to a temporary file in the same folder, is flushed to disk, and is
// then renamed over the target (rename(2) is atomic within one file system).
//
// A replaced file keeps its permission bits and group, so a file its owner made private stays
// private; a path that is a symbolic link is written through the link, which stays a link.

#include <QByteArray>
#include <QString>

// Writes `data` to `path` atomically. An existing target keeps its permission bits and group; a
// new one gets `newFileMode`. Creates missing parent folders. Temporary files left in the
// folder by writers of the same target that were killed are removed. Raises EOSError on
// failure, leaving the target as it was.
void WriteFileAtomically(const QString &path, const QByteArray &data, unsigned newFileMode = 0644);

// Copies `source` over `target` as WriteFileAtomically writes: readers see the old or the new
// target, never a part. A new target gets the permission bits of `source`. Raises EOSError,
// leaving the target as it was.
void CopyFileAtomically(const QString &source, const QString &target);

// Renames `source` over `target` in one step (the target is replaced when it exists). Raises
// EOSError on failure. Both must lie on the same file system.
void ReplaceFileAtomically(const QString &source, const QString &target);

// The file `path` names once its symbolic links are followed (a link to a missing file gives
// the file the link would make); `path` itself when it is no link. Raises EOSError for a loop
// of links.
QString ResolveFileLinks(const QString &path);

// Gives `file` the permission bits and group of `model`, for a new copy that is to replace
// `model`; nothing happens when `model` does not exist. When the group cannot be kept, the
// copy gives its group no rights rather than handing them to another group. Raises EOSError.
void CopyFileAttributes(const QString &model, const QString &file);

// An exclusive lock on a file that is only ever replaced as a whole, held while its writer
// reads, changes and replaces it, so that two writers (in one process or in several) never
// lose each other's changes. The lock sits on the file itself: after a replace the next
// holder finds the new file. A missing file is made, empty, with `newFileMode` (and its
// missing folders with it). Writers that
// are killed drop the lock with their process.
class TReplaceLock {
public:
    // Waits at most timeoutMs (negative: no limit). Raises EOSError when the file cannot be
    // opened or the wait runs out.
    explicit TReplaceLock(const QString &path, unsigned newFileMode = 0644, int timeoutMs = 30000);
    ~TReplaceLock();
    TReplaceLock(const TReplaceLock &) = delete;
    TReplaceLock &operator=(const TReplaceLock &) = delete;

    // True when the lock made the file, so a writer that changes nothing can remove it again.
    bool Created() const noexcept { return m_created; }

private:
    int m_fd = -1;
    bool m_created = false;
};
