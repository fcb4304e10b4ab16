#pragma once
// Keeping running copies of the program, and the programs it starts, out of each other's way:
// instance limits, named mutexes derived from any name, text files read and written under such
// a mutex, a modal scope over the application's windows, and waits that keep the user
// interface alive.

#include "platform/rtl/exceptions.h"
#include "platform/rtl/strings.h"

#include <QString>

#include <functional>
#include <memory>

class QProcess;
class TInstanceMarker;
class TNamedMutex;

// A mutex wait that ran out of time. The caller did not get the mutex and must not touch what
// it guards (a time-out that went on as if it held it let two copies write one file at once).
LV_DECLARE_EXCEPTION(EMutexTimeout, Exception);

// How long the mutexes here wait before giving up.
constexpr int SyncMutexTimeoutMs = 10000;

// A cross-process instance limit: every TAppLimit of a name counts as one running instance
// until it is freed (or its process dies).
class TAppLimit {
public:
    // Registers this instance under the lock. Raises EMutexTimeout or EOSError on failure.
    explicit TAppLimit(const QString &name, int timeoutMs = SyncMutexTimeoutMs);
    ~TAppLimit();
    TAppLimit(const TAppLimit &) = delete;
    TAppLimit &operator=(const TAppLimit &) = delete;

    const QString &Name() const noexcept { return m_name; }
    // Under the lock: true when more than `limit` instances of the name run, this one included.
    bool IsExceeded(int limit);
    // The mutex of the name (made on first use); raises EMutexTimeout when it is not free in time.
    void Lock();
    void Unlock();

private:
    QString m_name;
    int m_timeoutMs;
    std::unique_ptr<TNamedMutex> m_mutex;
    std::unique_ptr<TInstanceMarker> m_marker;
};

// Holds the cross-process mutex named after any text (its CRC-32 in hex + "_mtx") for its
// lifetime. Raises EMutexTimeout when the mutex is not free within the time-out.
class TMyMutex {
public:
    explicit TMyMutex(const QString &name, int timeoutMs = SyncMutexTimeoutMs);
    ~TMyMutex();
    TMyMutex(const TMyMutex &) = delete;
    TMyMutex &operator=(const TMyMutex &) = delete;

    // The system name of the mutex for a text.
    static QString MutexName(const QString &name);

private:
    std::unique_ptr<TNamedMutex> m_mutex;
};

// A string list whose loading and saving hold the mutex of the file's path. Saving replaces
// the file atomically.
class TLocalTextFile : public TStringList {
public:
    int MutexTimeoutMs = SyncMutexTimeoutMs;

    void LoadFromFile(const QString &fileName, int codePage = 1251);
    void SaveToFile(const QString &fileName, int codePage = 1251) const;
};

// Saves a file holding the one line (through TLocalTextFile).
void WriteLineFile(const QString &line, const QString &fileName);
// The first line of the file; empty for an empty name, a missing file (no mutex is taken) or a
// file without lines.
QString ReadFirstLine(const QString &fileName);

enum class TWaitResult { Signalled, TimedOut, Failed };

// Waits in a modal section of the dialog services (BeginModalWait) in slices of 50 ms, processing pending events after each slice,
// until `waitSlice` (called with the slice length) answers anything but TimedOut. With
// raiseOnError an end other than Signalled raises EOSError. Returns true when signalled.
bool WaitForObjectPumping(const std::function<TWaitResult(int ms)> &waitSlice, bool raiseOnError);
// The same for the end of a started process.
bool WaitForObjectPumping(QProcess &process, bool raiseOnError);

// Linux has no "idle for input" state of a process: this waits until the process has started
// (processing events meanwhile) and returns at once when it runs or the application is
// closing. With raiseOnError a process that failed to start raises EOSError.
bool WaitForProcessIdle(QProcess &process, bool raiseOnError);
