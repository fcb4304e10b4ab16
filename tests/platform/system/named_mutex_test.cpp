/*
 * Checks TNamedMutex between processes, between threads and within one thread. Contender children
 * hold or contend for a mutex of the same name, found through the shared temporary runtime folder,
 * while the test acquires it with a time limit and looks at the result. Each child must report
 * ready before the test tries the mutex, so that the contention is real.
 */
#include "platform/system/named_mutex.h"

#include "system_test_support.h"

#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>

namespace {

class NamedMutexTest : public ::testing::Test {
protected:
    SystemFolders folders;
};

TEST_F(NamedMutexTest, ATimeOutIsAFailureAndHoldsNothing)
{
    Contender holder({QStringLiteral("mutex"), QStringLiteral("Config"), QStringLiteral("-1")});
    ASSERT_TRUE(holder.WaitReady());
    TNamedMutex mutex(QStringLiteral("Config"));
    QElapsedTimer timer;
    timer.start();
    EXPECT_FALSE(mutex.Acquire(150));
    // Ten milliseconds less than the limit, to allow for timer rounding; an Acquire that gave up
    // at once would still fail here.
    EXPECT_GE(timer.elapsed(), 140);
    EXPECT_FALSE(mutex.IsHeld());
    mutex.Release(); // harmless without a hold

    holder.CloseInput(); // the holder releases and ends
    EXPECT_EQ(holder.Finish(), 0);
    EXPECT_TRUE(mutex.Acquire(2000));
    EXPECT_TRUE(mutex.IsHeld());
}

TEST_F(NamedMutexTest, AKilledHolderReleasesTheMutex)
{
    Contender holder({QStringLiteral("mutex"), QStringLiteral("Crash"), QStringLiteral("-1")});
    ASSERT_TRUE(holder.WaitReady());
    TNamedMutex mutex(QStringLiteral("Crash"));
    EXPECT_FALSE(mutex.Acquire(0));
    ::kill(static_cast<pid_t>(holder.process.processId()), SIGKILL);
    holder.process.waitForFinished(5000);
    EXPECT_TRUE(mutex.Acquire(2000));
}

TEST_F(NamedMutexTest, TwoProcessesTakeTurns)
{
    const QString log = folders.dir.path() + QStringLiteral("/log.txt");
    constexpr int kRounds = 60;
    Contender other(
        {QStringLiteral("mutex-log"), QStringLiteral("Log"), log, QString::number(kRounds)});
    ASSERT_TRUE(other.WaitReady());
    TNamedMutex mutex(QStringLiteral("Log"));
    // Both processes append begin and end pairs to one file. If both could hold the mutex at once,
    // a line of one would land inside a pair of the other.
    for (int i = 0; i < kRounds; ++i) {
        ASSERT_TRUE(mutex.Acquire(10000));
        QFile f(log);
        ASSERT_TRUE(f.open(QIODevice::Append));
        f.write("me begin\n");
        // Puts the begin line in the file before the pause. Left in the buffer, it would go out
        // together with the end line and hide an overlap.
        f.flush();
        QThread::msleep(1);
        f.write("me end\n");
        f.close();
        mutex.Release();
    }
    ASSERT_EQ(other.Finish(), 0);

    QFile f(log);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The last newline leaves an empty piece at the end: 2 processes × 60 rounds × 2 lines give
    // 240 lines but 241 pieces. The loop condition i + 1 < size stops it after i = 238, so the
    // empty piece is never taken for a begin line.
    const QList<QByteArray> lines = f.readAll().split('\n');
    int pairs = 0;
    for (int i = 0; i + 1 < lines.size(); i += 2) {
        const QByteArray who = lines[i].split(' ').value(0);
        ASSERT_TRUE(lines[i].endsWith("begin")) << i;
        ASSERT_EQ(lines[i + 1], who + " end") << i; // nobody wrote between begin and end
        ++pairs;
    }
    EXPECT_EQ(pairs, 2 * kRounds);
}

TEST_F(NamedMutexTest, RecursiveInOneThreadExclusiveBetweenThreads)
{
    TNamedMutex outer(QStringLiteral("Rec"));
    TNamedMutex inner(QStringLiteral("Rec"));
    ASSERT_TRUE(outer.Acquire(0));
    ASSERT_TRUE(inner.Acquire(0)); // the same thread again
    std::atomic<int> got{-1};
    // Tries the mutex from a new thread and waits for that thread to end, so got is final when
    // this returns. The local mutex object is gone by then too, so a successful try leaves nothing
    // held.
    auto tryFromThread = [&] {
        QThread *t = QThread::create([&] {
            TNamedMutex m(QStringLiteral("Rec"));
            got = m.Acquire(50) ? 1 : 0;
        });
        t->start();
        t->wait();
        delete t;
    };
    tryFromThread();
    EXPECT_EQ(got, 0);
    // Drops one of the two holds this thread has; the mutex becomes free only with the second
    // Release.
    inner.Release();
    tryFromThread();
    EXPECT_EQ(got, 0); // outer still holds it
    outer.Release();
    tryFromThread();
    EXPECT_EQ(got, 1);
}

TEST_F(NamedMutexTest, NamesMapToDistinctLockFiles)
{
    // Names that a careless mapping would merge or misplace: a/b and a_b clash if the slash
    // becomes an underscore, a/b and A/B clash if case is folded, and .. would leave the folder.
    // The 300 characters are more than the 255 bytes Linux file systems commonly allow in a file
    // name.
    const QStringList names = {QStringLiteral("a/b"), QStringLiteral("a_b"),
                               QStringLiteral("A/B"), QStringLiteral(".."),
                               QStringLiteral("Имя"), QString(300, QLatin1Char('x'))};
    QSet<QString> files;
    for (const QString &name : names) {
        const QString file = TNamedMutex::LockFileFor(name);
        EXPECT_EQ(QFileInfo(file).absolutePath(), folders.runtime + QStringLiteral("/mutex"))
            << name.toStdString();
        EXPECT_LT(QFileInfo(file).fileName().size(), 255);
        files.insert(file);
    }
    EXPECT_EQ(files.size(), names.size());
}

} // namespace
