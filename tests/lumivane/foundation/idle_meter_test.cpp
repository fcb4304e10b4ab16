// The idle meter on test ticks and synthetic input: thresholds, the lock and exit messages,
// re-arming, input that sets the count back, and the shared hooks it installs.

#include "lumivane/foundation/environment.h"
#include "lumivane/foundation/idle_meter.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <gtest/gtest.h>

namespace {

// Runs a TIdleMeter without real time or real messages: ticks are called by hand, posted messages
// land in Posted, and closing stray windows only raises a counter. The hooks are shared objects
// reached through global getters, so a test must not leave its own subscribers in them.
class IdleMeterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetClosingFlag(false);
        m_savedActive = TCustomHook::ApplicationActive;
        // This replaces a static used by all hooks, and the lambda captures the fixture, so
        // TearDown has to restore the saved function before the fixture is gone. Foreground is
        // read on each call, which lets a test change it midway.
        TCustomHook::ApplicationActive = [this] { return Foreground; };
        m_meter = std::make_unique<TIdleMeter>();
        GetMouseHook()->AddItem(m_meter.get());
        GetKeyboardHook()->AddItem(m_meter.get());
        m_meter->PostToApplication = [this](int message) { Posted.push_back(message); };
        m_meter->CloseStrayWindows = [this] { ++StrayCloses; };
    }
    void TearDown() override
    {
        m_meter.reset();
        TCustomHook::ApplicationActive = m_savedActive;
    }
    void Ticks(int count)
    {
        for (int i = 0; i < count; ++i) m_meter->Tick();
    }
    void PressKey()
    {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
        // sendEvent delivers before it returns, so a test can check the idle count on the next
        // line without running an event loop.
        QCoreApplication::sendEvent(&m_receiver, &press);
    }
    void MoveMouse()
    {
        QMouseEvent move(QEvent::MouseMove, QPointF(5, 5), QPointF(5, 5), Qt::NoButton,
                         Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&m_receiver, &move);
    }

    bool Foreground = true;
    std::vector<int> Posted;
    int StrayCloses = 0;
    std::unique_ptr<TIdleMeter> m_meter;
    QObject m_receiver;
    std::function<bool()> m_savedActive;
};

TEST_F(IdleMeterTest, AnExitAtTheLockDelaySwitchesTheLockOff)
{
    // Lock and exit would fall due on the same tick, so just the exit event is kept. The hooks are
    // still needed, because input has to set the exit's count back too.
    m_meter->SetLimits(6, 6);
    EXPECT_EQ(m_meter->LockEvent(), nullptr);
    ASSERT_NE(m_meter->ExitEvent(), nullptr);
    EXPECT_EQ(m_meter->ExitEvent()->Threshold, 6);
    EXPECT_EQ(m_meter->EventCount(), 1);
    EXPECT_TRUE(m_meter->Active());
    EXPECT_TRUE(GetKeyboardHook()->Installed());
    EXPECT_TRUE(GetMouseHook()->Installed());
}

TEST_F(IdleMeterTest, ThresholdsBelowThreeRemoveBothEventsAndReleaseTheHooks)
{
    // Valid limits come first so that the hooks are installed and their release by the second call
    // can be seen.
    m_meter->SetLimits(4, 8);
    ASSERT_TRUE(GetKeyboardHook()->Installed());
    m_meter->SetLimits(2, 0);
    EXPECT_EQ(m_meter->LockEvent(), nullptr);
    EXPECT_EQ(m_meter->ExitEvent(), nullptr);
    EXPECT_EQ(m_meter->EventCount(), 0);
    EXPECT_FALSE(m_meter->Active());
    EXPECT_FALSE(GetKeyboardHook()->Installed());
    EXPECT_FALSE(GetMouseHook()->Installed());
    Ticks(5);
    EXPECT_TRUE(Posted.empty());
}

TEST_F(IdleMeterTest, TheThirdTickPostsTheLockOnceUntilRearmed)
{
    m_meter->SetLimits(3, 0);
    Ticks(2);
    EXPECT_TRUE(Posted.empty());
    Ticks(1);
    EXPECT_EQ(Posted, std::vector<int>{kIdleLockMessage});
    EXPECT_TRUE(m_meter->Fired());
    EXPECT_EQ(StrayCloses, 1);
    Ticks(10);
    EXPECT_EQ(Posted.size(), 1u) << "a fired lock stays quiet however long the user is away";
    m_meter->Rearm();
    EXPECT_FALSE(m_meter->Fired());
    // The key press puts the count at zero, so the re-armed lock again needs three full ticks: two
    // stay quiet and the third posts.
    PressKey();
    Ticks(2);
    EXPECT_EQ(Posted.size(), 1u);
    Ticks(1);
    EXPECT_EQ(Posted, (std::vector<int>{kIdleLockMessage, kIdleLockMessage}));
    EXPECT_EQ(m_meter->LockEvent()->Firings, 2);
}

TEST_F(IdleMeterTest, TheExitPostsItsOwnMessage)
{
    // Firing the lock at tick 3 does not stop the count, so the exit follows at tick 5.
    m_meter->SetLimits(3, 5);
    Ticks(5);
    EXPECT_EQ(Posted, (std::vector<int>{kIdleLockMessage, kIdleExitMessage}));
}

TEST_F(IdleMeterTest, InputInTheForegroundSetsTheCountBack)
{
    m_meter->SetLimits(3, 0);
    // Six ticks pass up to the first check of Posted, but input after each pair keeps the count
    // from reaching 3.
    Ticks(2);
    PressKey();
    EXPECT_EQ(m_meter->IdleCount(), 0);
    Ticks(2);
    MoveMouse();
    EXPECT_EQ(m_meter->IdleCount(), 0);
    Ticks(2);
    EXPECT_TRUE(Posted.empty());
    // Input while another program is in front does not count.
    Foreground = false;
    PressKey();
    MoveMouse();
    // The count stays at 2 despite the background input, so a single further tick reaches the
    // threshold.
    EXPECT_EQ(m_meter->IdleCount(), 2);
    Ticks(1);
    EXPECT_EQ(Posted, std::vector<int>{kIdleLockMessage});
}

TEST_F(IdleMeterTest, ExitSoonThenRearmKeepsTheExitAtThreeTicks)
{
    m_meter->SetLimits(0, 20);
    m_meter->ExitSoon();
    EXPECT_EQ(m_meter->ExitEvent()->Threshold, 3);
    // Re-arming must keep the shortened threshold and not go back to the 20 given to SetLimits.
    m_meter->Rearm();
    EXPECT_EQ(m_meter->ExitThreshold(), 3);
    EXPECT_EQ(m_meter->ExitEvent()->Threshold, 3);
    Ticks(3);
    EXPECT_EQ(Posted, std::vector<int>{kIdleExitMessage});
}

TEST_F(IdleMeterTest, EventsWithRepeatsGoWhenTheyAreUsedUp)
{
    int runs = 0;
    // Threshold 3 with two repeats. The callback re-arms its own event, so it runs at tick 3,
    // leaving one repeat, and again at tick 4, after which the event is removed. The returned
    // pointer is read only while a repeat is left.
    TIdleEvent *event = m_meter->AddEvent(7, 3, 2, [&](TIdleEvent *fired) {
        ++runs;
        m_meter->ArmIdleEvent(fired, true);
    });
    m_meter->UpdateHooks();
    Ticks(3);
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(event->Repeats, 1);
    Ticks(1);
    EXPECT_EQ(runs, 2);
    EXPECT_EQ(m_meter->EventCount(), 0);
    // A failing callback ends the tick; the next tick runs again.
    m_meter->AddEvent(8, 1, -1, [](TIdleEvent *) { throw std::runtime_error("broken"); });
    m_meter->UpdateHooks();
    // The exception leaves through Tick to its caller. This callback throws on every run, so the
    // quiet second tick also shows that an event that was not re-armed does not fire again.
    EXPECT_THROW(m_meter->Tick(), std::runtime_error);
    EXPECT_NO_THROW(m_meter->Tick());
}

/// A subscriber that swallows key input while it is told to.
class TSwallower : public THookItem {
public:
    bool Swallow = true;
    int Seen = 0;
    bool HookEvent(int, qintptr, qintptr) override
    {
        ++Seen;
        // Returning true keeps the event from its target; Seen has already counted it either way.
        return Swallow;
    }
};

/// Counts the key presses that reach it.
class TKeyCounter : public QObject {
public:
    int Keys = 0;

protected:
    bool event(QEvent *event) override
    {
        if (event->type() == QEvent::KeyPress) ++Keys;
        return QObject::event(event);
    }
};

// The fixture's meter is subscribed to both hooks as well, but without limits it is inactive. The
// reference count of 1 therefore comes from the swallower alone, and the mouse hook stays
// uninstalled.
TEST_F(IdleMeterTest, SharedHooksAreInstalledWhileAnActiveSubscriberNeedsThem)
{
    TSwallower swallower;
    GetKeyboardHook()->AddItem(&swallower);
    EXPECT_FALSE(GetKeyboardHook()->Installed()) << "an inactive subscriber installs nothing";
    swallower.SetActive(true);
    EXPECT_TRUE(GetKeyboardHook()->Installed());
    EXPECT_EQ(GetKeyboardHook()->RefCount(), 1);
    TKeyCounter target;
    QKeyEvent press(QEvent::KeyPress, Qt::Key_B, Qt::NoModifier);
    QCoreApplication::sendEvent(&target, &press);
    EXPECT_EQ(target.Keys, 0) << "the subscriber swallowed the key";
    EXPECT_GE(swallower.Seen, 1);
    swallower.Swallow = false;
    QCoreApplication::sendEvent(&target, &press);
    EXPECT_EQ(target.Keys, 1);
    // The swallower is a local object and the hook outlives the test, so it has to be taken out
    // before it goes out of scope. Removing it while still active also releases the hook.
    GetKeyboardHook()->RemoveItem(&swallower);
    EXPECT_FALSE(GetKeyboardHook()->Installed());
    EXPECT_FALSE(GetMouseHook()->Installed());
}

} // namespace
