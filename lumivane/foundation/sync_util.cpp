/*
 * Coordinates processes through named mutexes and waits for child processes while events keep
 * running. Instances are registered and counted under the mutex of their name, and text files are
 * read and written under a mutex derived from their path. A mutex that is not free in time ends in
 * an exception, so the code behind a lock runs only when the lock was obtained. The waits work in
 * short slices with event processing in between, so event handlers can run before a wait returns.
 */
#include "lumivane/foundation/sync_util.h"

#include "lumivane/foundation/checksums.h"
#include "lumivane/foundation/dialog_services.h"
#include "platform/rtl/codepage.h"
#include "platform/rtl/scope_guard.h"
#include "platform/system/atomic_file.h"
#include "platform/system/instance_marker.h"
#include "platform/system/named_mutex.h"
#include "platform/system/os_error.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>

#include <cerrno>

namespace {

[[noreturn]] void RaiseTimeout(const QString &name, int timeoutMs)
{
    throw EMutexTimeout(
        QStringLiteral("The lock \"%1\" was not released within %2 ms; the operation was not done")
            .arg(name)
            .arg(timeoutMs));
}

// Holds a mutex for a scope, raising on time-out.
class Hold {
public:
    Hold(TNamedMutex &mutex, int timeoutMs) : m_mutex(mutex)
    {
        if (!m_mutex.Acquire(timeoutMs)) RaiseTimeout(m_mutex.Name(), timeoutMs);
    }
    ~Hold() { m_mutex.Release(); }

private:
    TNamedMutex &m_mutex;
};

} // namespace

// ---- TAppLimit ------------------------------------------------------------------------------

TAppLimit::TAppLimit(const QString &name, int timeoutMs) : m_name(name), m_timeoutMs(timeoutMs)
{
    Lock();
    {
        // If making the marker throws, the destructor of this object does not run, so the guard
        // has to release the lock. The normal path unlocks below.
        TOnFailure end([&] { Unlock(); });
        m_marker = std::make_unique<TInstanceMarker>(name);
    }
    Unlock();
}

TAppLimit::~TAppLimit()
{
    // The marker goes first, so the instance stops counting before the mutex is given up. The loop
    // then releases each hold still left from calls of Lock.
    m_marker.reset(); // the instance no longer counts
    if (m_mutex)
        while (m_mutex->IsHeld()) m_mutex->Release();
}

void TAppLimit::Lock()
{
    if (!m_mutex) m_mutex = std::make_unique<TNamedMutex>(m_name);
    if (!m_mutex->Acquire(m_timeoutMs)) RaiseTimeout(m_name, m_timeoutMs);
}

void TAppLimit::Unlock()
{
    if (m_mutex) m_mutex->Release();
}

// This instance is part of the count: with limit 1 a second running instance makes it 2, and the
// answer is true.
bool TAppLimit::IsExceeded(int limit)
{
    Lock();
    int count = 0;
    {
        TOnFailure end([&] { Unlock(); });
        count = TInstanceMarker::CountInstances(m_name);
    }
    Unlock();
    return count > limit;
}

// ---- TMyMutex -------------------------------------------------------------------------------

QString TMyMutex::MutexName(const QString &name)
{
    // Any text, such as a long path with slashes, becomes a short name this way. Two texts with
    // the same checksum share one mutex and wait for each other.
    return StrCRC32Hex(name) + QStringLiteral("_mtx");
}

TMyMutex::TMyMutex(const QString &name, int timeoutMs)
    : m_mutex(std::make_unique<TNamedMutex>(MutexName(name)))
{
    // The message names the caller's text rather than the hashed name. After this throw the
    // destructor does not run, so a mutex that was not obtained is not released.
    if (!m_mutex->Acquire(timeoutMs)) RaiseTimeout(name, timeoutMs);
}

TMyMutex::~TMyMutex()
{
    m_mutex->Release();
}

// ---- TLocalTextFile -------------------------------------------------------------------------

void TLocalTextFile::LoadFromFile(const QString &fileName, int codePage)
{
    TMyMutex lock(fileName, MutexTimeoutMs);
    TStringList::LoadFromFile(fileName, codePage);
}

void TLocalTextFile::SaveToFile(const QString &fileName, int codePage) const
{
    // Encoding happens before the lock is taken, so other processes wait just for the writing.
    const QByteArray bytes = CodePageEncode(Text(), codePage);
    TMyMutex lock(fileName, MutexTimeoutMs);
    WriteFileAtomically(fileName, bytes);
}

void WriteLineFile(const QString &line, const QString &fileName)
{
    TLocalTextFile file;
    file.Add(line);
    file.SaveToFile(fileName);
}

QString ReadFirstLine(const QString &fileName)
{
    if (fileName.isEmpty() || !QFileInfo::exists(fileName)) return QString();
    TLocalTextFile file;
    file.LoadFromFile(fileName);
    return file.Count() > 0 ? file.Strings(0) : QString();
}

// ---- waits ----------------------------------------------------------------------------------

bool WaitForObjectPumping(const std::function<TWaitResult(int ms)> &waitSlice, bool raiseOnError)
{
    // The window layer keeps the user out of the program's windows while the wait lasts.
    auto &beginModal = DialogServices().BeginModalWait;
    // The modal section lasts as long as this pointer, so it also ends when an event handler or
    // the error below throws. Without a registered hook the wait runs without one.
    const std::shared_ptr<void> modal = beginModal ? beginModal() : nullptr;
    TWaitResult result;
    for (;;) {
        result = waitSlice(50);
        QCoreApplication::processEvents();
        if (result != TWaitResult::TimedOut) break;
    }
    if (result != TWaitResult::Signalled && raiseOnError) RaiseOSError(errno != 0 ? errno : EIO);
    return result == TWaitResult::Signalled;
}

bool WaitForObjectPumping(QProcess &process, bool raiseOnError)
{
    return WaitForObjectPumping(
        [&process](int ms) {
            // waitForFinished also returns false for a process that has already ended, so the
            // state is checked before and after it. A process that is not running counts as
            // signalled, whatever its exit code.
            if (process.state() == QProcess::NotRunning) return TWaitResult::Signalled;
            if (process.waitForFinished(ms)) return TWaitResult::Signalled;
            return process.state() == QProcess::NotRunning ? TWaitResult::Signalled
                                                           : TWaitResult::TimedOut;
        },
        raiseOnError);
}

bool WaitForProcessIdle(QProcess &process, bool raiseOnError)
{
    while (process.state() == QProcess::Starting && !QCoreApplication::closingDown()) {
        process.waitForStarted(10);
        QCoreApplication::processEvents();
    }
    // A process that started and has already ended is a success too; what counts as failure is a
    // process that is not running and reports FailedToStart.
    const bool ok =
        process.state() == QProcess::Running || process.error() != QProcess::FailedToStart;
    if (!ok && raiseOnError) RaiseOSError(ECHILD);
    return ok;
}
