#pragma once
// An advisory whole-file lock (flock) on a lock file. The kernel drops the lock when the
// holding process dies, so a crashed holder never blocks the others for good.

#include <QString>

class TFileLock {
public:
    enum Mode { Exclusive, Shared };

    // Opens (creating, mode 0600) the lock file; nothing is locked yet. Raises EOSError when the
    // file cannot be opened.
    explicit TFileLock(const QString &path);
    ~TFileLock();
    TFileLock(const TFileLock &) = delete;
    TFileLock &operator=(const TFileLock &) = delete;

    // Waits at most timeoutMs (0: a single try, negative: no limit) for the lock. Returns false on
    // time-out; raises EOSError when the system refuses the lock for another reason.
    bool Lock(int timeoutMs, Mode mode = Exclusive);
    // Takes the lock only when it is free at once.
    bool TryLock(Mode mode = Exclusive) { return Lock(0, mode); }
    void Unlock();
    bool IsLocked() const noexcept { return m_locked; }
    const QString &Path() const noexcept { return m_path; }

    // True when some open file description holds an exclusive lock on the file (a test, not a
    // lock).
    static bool IsFileLocked(const QString &path);

private:
    QString m_path;
    int m_fd = -1;
    bool m_locked = false;
};
