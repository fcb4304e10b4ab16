/*
 * Checks TInstanceMarker and TInstanceChannel against real second processes, started as Contender
 * children that find the fixture's temporary runtime folder through the environment. The marker
 * tests compare CountInstances before, during and after another process holds the same name. The
 * channel tests broadcast text, then read the child's output or turn the event loop until the
 * message arrives. A child must report ready before a test counts or broadcasts, or the result
 * would depend on how fast it starts.
 */
#include "platform/system/instance_channel.h"
#include "platform/system/instance_marker.h"

#include "system_test_support.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <optional>
#include <unistd.h>

namespace {

struct Received {
    QString message;
    qint64 pid;
};

// Collects what a channel receives.
QList<Received> *Collect(TInstanceChannel &channel, QList<Received> &into)
{
    // The lambda keeps a reference to the list, so the list must exist whenever events for this
    // channel are processed.
    QObject::connect(&channel, &TInstanceChannel::MessageReceived,
                     [&into](const QString &m, qint64 pid) {
                         into.append({m, pid});
                     });
    return &into;
}

// No event loop runs in these tests, so queued and socket events are delivered only while this
// turns the loop by hand. The condition is tested first, and running out of time is silent:
// callers must check the outcome themselves.
void PumpUntil(const std::function<bool()> &done, int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(1);
    }
}

class InstanceTest : public ::testing::Test {
protected:
    SystemFolders folders;
};

TEST_F(InstanceTest, CountSeesAnotherInstanceComeAndGo)
{
    const QString name = QStringLiteral("Bus{1234}");
    EXPECT_EQ(TInstanceMarker::CountInstances(name), 0);
    // The optional lets the marker be destroyed in mid-test by reset().
    std::optional<TInstanceMarker> own(std::in_place, name);
    EXPECT_EQ(TInstanceMarker::CountInstances(name), 1);
    {
        Contender other({QStringLiteral("instance"), name});
        ASSERT_TRUE(other.WaitReady());
        EXPECT_EQ(TInstanceMarker::CountInstances(name), 2);
        EXPECT_EQ(TInstanceMarker::CountInstances(QStringLiteral("Bus{other}")), 0);
        other.CloseInput();
        EXPECT_EQ(other.Finish(), 0);
    }
    EXPECT_EQ(TInstanceMarker::CountInstances(name), 1);
    own.reset();
    EXPECT_EQ(TInstanceMarker::CountInstances(name), 0);
}

TEST_F(InstanceTest, AKilledInstanceStopsCountingAndItsMarkerGoes)
{
    const QString name = QStringLiteral("Killed");
    Contender other({QStringLiteral("instance"), name});
    ASSERT_TRUE(other.WaitReady());
    EXPECT_EQ(TInstanceMarker::CountInstances(name), 1);
    ::kill(static_cast<pid_t>(other.process.processId()), SIGKILL);
    // The signal only starts the end of the child; waiting makes sure it is gone before the count.
    other.process.waitForFinished(5000);
    EXPECT_EQ(TInstanceMarker::CountInstances(name), 0);
    const QString folder = folders.runtime + QStringLiteral("/instances/Killed");
    EXPECT_TRUE(QDir(folder).entryList(QDir::Files | QDir::Hidden).isEmpty());
}

TEST_F(InstanceTest, ChannelDeliversToOtherInstancesOnly)
{
    Contender other({QStringLiteral("channel"), QStringLiteral("Lumivane")});
    ASSERT_TRUE(other.WaitReady());
    Contender stranger({QStringLiteral("channel"), QStringLiteral("Quenby")});
    ASSERT_TRUE(stranger.WaitReady());

    TInstanceChannel own(QStringLiteral("Lumivane"));
    ASSERT_TRUE(own.Listen());
    QList<Received> ownMessages;
    Collect(own, ownMessages);
    // The result counts the instances reached: other is the one, while own and the differently
    // named stranger are left out.
    EXPECT_EQ(own.Broadcast(QStringLiteral("re-read configuration ✓")), 1);
    EXPECT_EQ(other.ReadLine(), QStringLiteral("got %1 re-read configuration ✓").arg(::getpid()));
    EXPECT_EQ(other.Finish(), 0);
    // The condition is never true, so this runs the full 100 ms and gives a stray message to own
    // time to show up.
    PumpUntil([] { return false; }, 100);
    EXPECT_TRUE(ownMessages.isEmpty());
    EXPECT_EQ(stranger.ReadLine(300), QString()); // another program hears nothing

    // The ended instance's socket is gone or refused: nobody left to hear.
    EXPECT_EQ(own.Broadcast(QStringLiteral("again")), 0);
}

TEST_F(InstanceTest, ChannelReceivesFromAnotherChannel)
{
    TInstanceChannel a(QStringLiteral("Prog"));
    TInstanceChannel b(QStringLiteral("Prog"));
    ASSERT_TRUE(a.Listen());
    ASSERT_TRUE(b.Listen());
    QList<Received> got;
    Collect(b, got);
    EXPECT_EQ(a.Broadcast(QStringLiteral("first")), 1);
    // At even one byte per character, 70000 is more than 65536, so the text fits neither a 64 KiB
    // buffer nor a 16-bit length.
    EXPECT_EQ(a.Broadcast(QString(70000, QLatin1Char('z'))), 1);
    PumpUntil([&] { return got.size() >= 2; }, 5000);
    // Stops here after a time-out, before got[0] and got[1] are read out of range.
    ASSERT_EQ(got.size(), 2);
    EXPECT_EQ(got[0].message, QStringLiteral("first"));
    EXPECT_EQ(got[0].pid, ::getpid());
    EXPECT_EQ(got[1].message.size(), 70000);
}

} // namespace
