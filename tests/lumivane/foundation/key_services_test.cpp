/*
 * Exercises the keyboard helpers at several levels: shortcut tests that look only at their
 * arguments, key states gathered from Qt events, and lock keys changed through a desktop back end.
 * Tests that depend on a desktop install one with TDesktopScope for their duration. The key states
 * seen by the program outlive a single test, so the SeenKeys fixture clears them before and after.
 * The last tests cover a timed wait, a refused shutdown request and the colour depth check.
 */
#include "lumivane/foundation/key_services.h"

#include "lumivane/foundation/environment.h"
#include "tests/recording_desktop.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <gtest/gtest.h>

namespace {

// One key combination put to one shortcut test; the text in what appears only when the answer is
// wrong.
struct ShortcutCase {
    bool (*test)(int, TShiftState);
    int key;
    TShiftState shift;
    bool expected;
    const char *what;
};

TEST(KeyServices, ShortcutTests)
{
    // Insert is the telling key here: with Ctrl it copies, with Shift it pastes. An additional
    // Shift does not spoil Ctrl+A.
    const ShortcutCase cases[] = {
        {IsCopyKey, 'C', ssCtrl, true, "Ctrl+C copies"},
        {IsCopyKey, vk::Insert, ssCtrl, true, "Ctrl+Insert copies"},
        {IsCopyKey, vk::Insert, ssShift, false, "Shift+Insert does not copy"},
        {IsCopyKey, 'C', ssShift, false, "Shift+C does not copy"},
        {IsPasteKey, 'V', ssCtrl, true, "Ctrl+V pastes"},
        {IsPasteKey, vk::Insert, ssShift, true, "Shift+Insert pastes"},
        {IsPasteKey, vk::Insert, ssCtrl, false, "Ctrl+Insert does not paste"},
        {IsSelectAllKey, 'A', ssCtrl | ssShift, true, "Ctrl+Shift+A selects all"},
        {IsSelectAllKey, 'A', ssAlt, false, "Alt+A does not"},
        {IsCtrlTKey, 'T', ssCtrl, true, "Ctrl+T"},
        {IsLayoutMenuKey, 'K', ssCtrl, true, "Ctrl+K"},
        {IsCtrlTabKey, vk::Tab, ssCtrl, true, "Ctrl+Tab"},
        {IsCtrlTabKey, vk::Tab, 0, false, "Tab alone"},
        {IsReplaceKey, 'J', ssCtrl, true, "Ctrl+J"},
        {IsFolderBarKey, 'L', ssCtrl, true, "Ctrl+L"},
        {IsFolderBarKey, 'K', ssCtrl, false, "Ctrl+K is not the folder bar"},
        {IsDefFontKey, vk::Key0, ssCtrl, true, "Ctrl+0"},
        {IsDefFontKey, vk::Numpad0, ssCtrl, true, "Ctrl+numeric 0"},
        {IsDefFontKey, vk::Key0, 0, false, "0 alone"},
    };
    for (const ShortcutCase &c : cases) EXPECT_EQ(c.test(c.key, c.shift), c.expected) << c.what;
}

TEST(KeyServices, CtrlMBecomesEnterKeepingShift)
{
    int key = 'M';
    TShiftState shift = ssCtrl | ssShift;
    // Both arguments are changed in place. Ctrl is removed along with the M, so Ctrl+Shift+M
    // becomes Shift+Enter; without Ctrl neither argument changes.
    CtrlMToEnter(key, shift);
    EXPECT_EQ(key, vk::Return);
    EXPECT_EQ(shift, ssShift);
    key = 'M';
    shift = ssShift;
    CtrlMToEnter(key, shift);
    EXPECT_EQ(key, 'M');
    EXPECT_EQ(shift, ssShift);
}

TEST(KeyServices, KeyDataContextBit)
{
    EXPECT_TRUE(KeyDataAltDown(1u << 29));
    // This value has bits 0 to 28 set and bit 29 clear, so a test of any lower bit would fail
    // here.
    EXPECT_FALSE(KeyDataAltDown(0x1FFFFFFFu));
}

class SeenKeys : public ::testing::Test {
protected:
    // With the base back end there is no display to ask, so the answers come from the key events
    // sent by the test.
    SeenKeys() : m_scope(std::make_unique<TDesktopBackEnd>()) { ResetSeenKeyState(); }
    ~SeenKeys() override { ResetSeenKeyState(); }

    // sendEvent delivers before it returns, so the event can live on the stack and the next line
    // can already check the state.
    void key(QEvent::Type type, int qtKey)
    {
        QKeyEvent event(type, qtKey, Qt::NoModifier);
        QCoreApplication::sendEvent(&m_receiver, &event);
    }

    TDesktopScope m_scope;
    QObject m_receiver;
};

TEST_F(SeenKeys, KeysSeenByTheProgramAreDownUntilReleased)
{
    // The tracker has to be installed before the first event, or the press would go unnoticed.
    InstallKeyStateTracker();
    EXPECT_FALSE(IsCtrlDown());
    key(QEvent::KeyPress, Qt::Key_Control);
    EXPECT_TRUE(IsCtrlDown());
    EXPECT_TRUE(IsKeyPressed(vk::Control)); // no display: the seen state answers
    // The font size keys count only while Ctrl is down, and a character counts as printable only
    // while it is up; the checks after the release show the opposite answers.
    EXPECT_TRUE(IsDecFontKey(vk::Subtract));
    EXPECT_TRUE(IsIncFontKey(vk::OemPlus));
    EXPECT_FALSE(IsPrintableKey('a'));
    key(QEvent::KeyPress, Qt::Key_Down);
    EXPECT_TRUE(IsUpDownArrowDown());
    key(QEvent::KeyRelease, Qt::Key_Control);
    key(QEvent::KeyRelease, Qt::Key_Down);
    EXPECT_FALSE(IsCtrlDown());
    EXPECT_FALSE(IsUpDownArrowDown());
    EXPECT_TRUE(IsPrintableKey('a'));
    // 31 is the last control code before the blank, which is 32.
    EXPECT_FALSE(IsPrintableKey(31));
    EXPECT_FALSE(IsDecFontKey(vk::Subtract));
}

TEST(KeyServicesLocks, LockKeysToggleOnlyWhenNeeded)
{
    auto owned = std::make_unique<TRecordingDesktop>();
    // Ownership moves into the scope on the next line, so the reference is taken first to keep the
    // recordings reachable.
    TRecordingDesktop &desktop = *owned;
    TDesktopScope scope(std::move(owned));
    SetKeyLockOff(vk::Capital);
    // Caps Lock is off already, and pressing the key would turn it on, so no event may be sent.
    EXPECT_TRUE(desktop.Events.empty());
    SetKeyLockOn(vk::Capital);
    EXPECT_TRUE(desktop.CapsLock);
    EXPECT_EQ(desktop.Trace(), QStringLiteral("14+ 14-"));
    SetKeyLockOn(vk::Capital);
    EXPECT_EQ(desktop.Events.size(), 2u);
    SetKeyLockOff(vk::Capital);
    EXPECT_FALSE(desktop.CapsLock);
    ToggleKeyLock(vk::NumLock);
    EXPECT_TRUE(desktop.NumLock);
    // Four events are the two presses and two releases of Caps Lock.
    EXPECT_EQ(desktop.Events.size(), 4u); // Num Lock is set, not typed
}

TEST(KeyServicesLocks, WaitKeyReleasedGivesUpWhileTheKeyStaysDown)
{
    auto owned = std::make_unique<TRecordingDesktop>();
    TRecordingDesktop &desktop = *owned;
    TDesktopScope scope(std::move(owned));
    EXPECT_FALSE(WaitEscapeReleased());
    desktop.Down.insert(vk::Escape);
    // True means that the key is still down when the wait ends. Nothing removes it from Down here,
    // so the call has to give up by itself.
    EXPECT_TRUE(WaitEscapeReleased());
}

TEST(KeyServices, WaitWithBreakClearsTheBreakFlag)
{
    // Set beforehand to show that a flag left over from earlier neither ends the wait nor survives
    // it.
    BreakRequested = true;
    // The test program is not the active application: no break is seen, the time runs out.
    EXPECT_FALSE(WaitWithBreak(20));
    EXPECT_FALSE(BreakRequested);
}

TEST(KeyServices, ShutdownOfAnotherMachineIsRefused)
{
    EXPECT_FALSE(
        ShutdownMachine(QStringLiteral("\\\\some-other-host-x"), QString(), 0, false, false));
}

TEST(KeyServices, ColourDepthCheck)
{
    const int count = ScreenColorCount();
    ASSERT_NE(count, -1);
    // With two or more colours, the check is true only for numbers below the screen's own count:
    // at 256 it is false for 256 and true for 255. A count below two passes in either case.
    EXPECT_EQ(CheckColorDepth(count), count < 2);
    EXPECT_TRUE(CheckColorDepth(count - 1) || count < 2);
}

} // namespace
