/*
 * Covers named mutexes, text files guarded by them, a count of running instances, and waits that
 * keep the event loop alive. Tests that need a second process start a SystemContender, wait until
 * it is ready, check how the code behaves against it, then finish it and check that the way is
 * free again. The fixture's runtime folder holds both the test files and the folder of mutex
 * files.
 */
#include "lumivane/foundation/sync_util.h"

#include "lumivane/foundation/dialog_services.h"

#include "foundation_system_support.h"
#include "platform/system/named_mutex.h"
#include "platform/system/os_error.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

// Gives the raw bytes, so that encoding and line ends can be checked. A file that cannot be opened
// looks the same as an empty one.
QByteArray ReadBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class SyncUtilTest : public ::testing::Test {
protected:
    RuntimeFolder runtime;
    QString File(const char *name) const
    {
        return runtime.dir.path() + QLatin1Char('/') + QLatin1String(name);
    }
};

TEST_F(SyncUtilTest, MutexNameIsTheCrcOfTheText)
{
    // The digits 1 to 9 are the usual check input for CRC-32, whose known result is CBF43926. The
    // second check shows that letter case counts, so paths that differ only in case get separate
    // mutexes.
    EXPECT_EQ(TMyMutex::MutexName(QStringLiteral("123456789")), QStringLiteral("CBF43926_mtx"));
    EXPECT_NE(TMyMutex::MutexName(QStringLiteral("/a/b.inf")),
              TMyMutex::MutexName(QStringLiteral("/a/B.inf")));
}

TEST_F(SyncUtilTest, AMutexHeldElsewhereTimesOutAndNothingIsWritten)
{
    const QString file = File("selfinfo.inf");
    WriteLineFile(QStringLiteral("old"), file);
    // The contender locks the very name that the text file derives from its path, so both sides
    // meet on one mutex.
    SystemContender holder(
        {QStringLiteral("mutex"), TMyMutex::MutexName(file), QStringLiteral("-1")});
    // Without this wait the contender might not hold the mutex yet, and the time-outs below would
    // depend on timing.
    ASSERT_TRUE(holder.WaitReady());

    EXPECT_THROW(TMyMutex(file, 100), EMutexTimeout);
    TLocalTextFile text;
    text.MutexTimeoutMs = 100;
    text.Add(QStringLiteral("new"));
    EXPECT_THROW(text.SaveToFile(file), EMutexTimeout);
    // The old bytes are intact because the lock is needed before the file is touched.
    EXPECT_EQ(ReadBytes(file), QByteArray("old\r\n"));
    TLocalTextFile reader;
    reader.MutexTimeoutMs = 100;
    EXPECT_THROW(reader.LoadFromFile(file), EMutexTimeout);

    EXPECT_EQ(holder.Finish(), 0);
    // The same object that timed out can save once the mutex is free.
    text.SaveToFile(file);
    EXPECT_EQ(ReadFirstLine(file), QStringLiteral("new"));
}

TEST_F(SyncUtilTest, FirstLineOfFiles)
{
    WriteLineFile(QStringLiteral("Привет"), File("one.txt"));
    // The text is stored as Windows-1251, one byte for each of the six Cyrillic letters, followed
    // by CR LF.
    EXPECT_EQ(ReadBytes(File("one.txt")), QByteArray("\xCF\xF0\xE8\xE2\xE5\xF2\r\n"));
    EXPECT_EQ(ReadFirstLine(File("one.txt")), QStringLiteral("Привет"));
    QFile empty(File("empty.txt"));
    ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
    empty.close();
    EXPECT_EQ(ReadFirstLine(File("empty.txt")), QString());
    EXPECT_EQ(ReadFirstLine(QString()), QString());

    const QString mutexFolder = runtime.path + QStringLiteral("/mutex");
    // The reads above may have left mutex files behind, so the check compares two listings instead
    // of expecting an empty folder.
    const QStringList before = QDir(mutexFolder).entryList(QDir::Files);
    EXPECT_EQ(ReadFirstLine(File("missing.txt")), QString());
    EXPECT_EQ(QDir(mutexFolder).entryList(QDir::Files), before); // no mutex for a missing file
}

TEST_F(SyncUtilTest, InstanceLimitCountsOtherProcesses)
{
    const QString name = QStringLiteral("Bus{6F1C}");
    TAppLimit own(name);
    EXPECT_FALSE(own.IsExceeded(1));
    SystemContender other({QStringLiteral("instance"), name});
    ASSERT_TRUE(other.WaitReady());
    // The limit is exceeded when the count is greater than the argument: two instances exceed 1
    // but not 2.
    EXPECT_TRUE(own.IsExceeded(1));
    EXPECT_FALSE(own.IsExceeded(2));
    EXPECT_EQ(other.Finish(), 0);
    EXPECT_FALSE(own.IsExceeded(1));
    {
        // A second object in the same process counts as well, and its destructor at the end of the
        // block takes it off again.
        TAppLimit second(name);
        EXPECT_TRUE(own.IsExceeded(1));
    }
    EXPECT_FALSE(own.IsExceeded(1));
}

TEST_F(SyncUtilTest, InstanceLimitLockTimesOutWhileAnotherProcessCounts)
{
    const QString name = QStringLiteral("Busy");
    SystemContender holder({QStringLiteral("mutex"), name, QStringLiteral("-1")});
    ASSERT_TRUE(holder.WaitReady());
    // The constructor itself needs the mutex of this name, so it throws after 100 ms while the
    // contender holds it.
    EXPECT_THROW(TAppLimit(name, 100), EMutexTimeout);
    EXPECT_EQ(holder.Finish(), 0);
    TAppLimit limit(name, 100);
    EXPECT_FALSE(limit.IsExceeded(1));
}

TEST_F(SyncUtilTest, WaitForObjectPumpingKeepsEventsFlowing)
{
    QProcess sleeper;
    sleeper.start(QStringLiteral("sleep"), {QStringLiteral("0.3")});
    ASSERT_TRUE(sleeper.waitForStarted());
    EXPECT_TRUE(WaitForProcessIdle(sleeper, true));
    bool timerFired = false;
    QTimer::singleShot(50, [&] { timerFired = true; });
    bool modal = false;
    DialogServices().BeginModalWait = [&] {
        modal = true;
        // A shared_ptr made with a deleter runs it even for a null pointer. Releasing the returned
        // object therefore marks the end of the modal section.
        return std::shared_ptr<void>(nullptr, [&](void *) { modal = false; });
    };
    bool modalWhileWaiting = false;
    // At 60 ms the process, which sleeps for 0.3 s, is still running, so this timer can only see
    // the flag set if events are handled during the wait.
    QTimer::singleShot(60, [&] { modalWhileWaiting = modal; });
    EXPECT_TRUE(WaitForObjectPumping(sleeper, true));
    // The hook refers to local variables, so it must be removed before they go out of scope.
    DialogServices().BeginModalWait = nullptr;
    EXPECT_EQ(sleeper.state(), QProcess::NotRunning);
    EXPECT_TRUE(timerFired);
    EXPECT_TRUE(modalWhileWaiting);
    EXPECT_FALSE(modal); // the section ended with the wait

    int slices = 0;
    // Time-outs at slices 1 and 2 keep the wait going, and the failure at slice 3 ends it. In the
    // next call the counter is already past 3, so the first slice fails. The flag chooses between
    // returning false and throwing.
    auto failing = [&](int) { return ++slices < 3 ? TWaitResult::TimedOut : TWaitResult::Failed; };
    EXPECT_FALSE(WaitForObjectPumping(failing, false));
    EXPECT_EQ(slices, 3);
    EXPECT_THROW(WaitForObjectPumping(failing, true), EOSError);
}

TEST_F(SyncUtilTest, ProcessThatCannotStartFailsTheIdleWait)
{
    QProcess nothing;
    nothing.start(runtime.dir.path() + QStringLiteral("/no-such-program"), {});
    EXPECT_FALSE(WaitForProcessIdle(nothing, false));
    EXPECT_THROW(WaitForProcessIdle(nothing, true), EOSError);
}

} // namespace
