#pragma once
// Named mutexes shared by every process of the user: a lock file per name in the runtime folder
// (see system_paths.h), locked with flock. A holder that dies releases the mutex at once.
// Like the system's mutexes they are recursive for the thread that holds them; other threads
// of the same process wait as other processes do.

#include <QString>

#include <memory>

class TNamedMutex {
public:
    // Makes (or opens) the mutex; nothing is held yet. Raises EOSError when the lock file
    // cannot be made.
    explicit TNamedMutex(const QString &name);
    ~TNamedMutex(); // releases the mutex when this object holds it
    TNamedMutex(const TNamedMutex &) = delete;
    TNamedMutex &operator=(const TNamedMutex &) = delete;

    // Waits at most timeoutMs (negative: no limit) for the mutex. False on time-out: the caller
    // does not hold the mutex and must not touch what it guards.
    bool Acquire(int timeoutMs);
    // Releases one Acquire of this object; nothing when it holds none.
    void Release();
    bool IsHeld() const noexcept { return m_depth > 0; }
    const QString &Name() const noexcept { return m_name; }

    // The lock file that stands for a mutex name.
    static QString LockFileFor(const QString &name);

private:
    QString m_name;
    int m_depth = 0;
};
