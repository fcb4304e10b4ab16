/*
 * Drives the X11 back end on a shared test session, with probe windows that record what is typed
 * into them. The fixture installs a fresh back end for each test and puts the previous one back,
 * so the library's free functions and direct calls on m_desktop act on the same display. Windows,
 * focus and keys change asynchronously, so tests first wait until the window manager lists a
 * window, then activate it, send keys and wait for the probe to see them. Locks, workspaces and
 * layouts belong to the session and outlast a test, so several tests restore what they change.
 */
#include "lumivane/foundation/key_pipe.h"
#include "lumivane/foundation/key_services.h"
#include "lumivane/foundation/proc_info.h"
#include "platform/desktop/keyboard_layouts.h"
#include "platform/desktop/x11_desktop.h"
#include "platform/rtl/strings.h"
#include "tests/platform/desktop/x11_probe.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>
#include <gtest/gtest.h>

namespace {

class X11Desktop : public ::testing::Test {
protected:
    // No usable session skips the test, but a session whose display cannot be opened is a failure.
    void SetUp() override
    {
        TX11Session &session = TX11Session::Shared();
        if (!session.Ok()) GTEST_SKIP() << session.Reason().toStdString();
        auto backEnd = OpenX11Desktop();
        ASSERT_TRUE(backEnd) << "the display of the session cannot be opened";
        // The pointer is taken before ownership moves to the library, and is valid only while this
        // back end stays installed.
        m_desktop = backEnd.get();
        m_previous = ReplaceDesktopBackEnd(std::move(backEnd));
    }

    void TearDown() override
    {
        // TearDown also runs after a skipped SetUp. m_desktop is then still null and nothing was
        // replaced, so the empty m_previous must not be installed.
        if (m_desktop) ReplaceDesktopBackEnd(std::move(m_previous));
    }

    // Waits until the window manager lists the window. A window mapped while the manager is
    // still settling can stay unmanaged for good: it is mapped again every few seconds.
    bool Managed(TProbeWindow &window)
    {
        // Thirty seconds in all with a remap every three leaves room for about nine further
        // attempts; the list is polled every 10 ms.
        QDeadlineTimer deadline(30000);
        QDeadlineTimer remap(3000);
        while (!deadline.hasExpired()) {
            for (const TTopWindow &w : m_desktop->TopWindows())
                if (w.Id == window.Id()) return true;
            if (remap.hasExpired()) {
                window.Remap();
                remap.setRemainingTime(3000);
            }
            QThread::msleep(10);
        }
        return false;
    }

    TDesktopBackEnd *m_desktop = nullptr;
    std::unique_ptr<TDesktopBackEnd> m_previous;
};

TEST_F(X11Desktop, WindowsAreFoundActivatedAndClosedByClass)
{
    TProbeWindow first("LvProbeA", "Alpha");
    TProbeWindow second("LvProbeA", "Gamma");
    TProbeWindow other("LvProbeB", "Beta");
    // The searches below work on the managed windows, so counting before all three are listed
    // could give too few.
    ASSERT_TRUE(Managed(first) && Managed(second) && Managed(other));
    EXPECT_EQ(m_desktop->Name(), QStringLiteral("X11"));
    // Class and title are matched without regard to case, and an empty class or title leaves that
    // part open.
    EXPECT_EQ(CountWindowsOfClass(QStringLiteral("lvprobea")), 2);
    EXPECT_EQ(FindWindowByClassTitle(QStringLiteral("LvProbeB"), QString()), other.Id());
    EXPECT_EQ(FindWindowByClassTitle(QStringLiteral("LvProbeA"), QStringLiteral("gamma")),
              second.Id());
    EXPECT_EQ(FindWindowByClassTitle(QString(), QStringLiteral("Alpha")), first.Id());

    // The other window is activated first, so that activating the first one afterwards is a real
    // change of focus.
    ASSERT_TRUE(ActivateWindow(other.Id()));
    EXPECT_EQ(m_desktop->ActiveWindow(), other.Id());
    ASSERT_TRUE(ActivateWindow(first.Id()));
    EXPECT_EQ(m_desktop->ActiveWindow(), first.Id());

    EXPECT_TRUE(CloseWindow(other.Id()));
    // CloseWindow returns before the window is gone. The test waits for the probe to see its
    // destruction, then for the manager's list to drop it, which can happen later.
    EXPECT_TRUE(other.WaitFor([&] { return other.Destroyed(); }));
    QDeadlineTimer deadline(20000);
    while (CountWindowsOfClass(QStringLiteral("LvProbeB")) != 0 && !deadline.hasExpired())
        QThread::msleep(10);
    EXPECT_EQ(CountWindowsOfClass(QStringLiteral("LvProbeB")), 0);
    EXPECT_EQ(CountWindowsOfClass(QStringLiteral("LvProbeA")), 2);
    // A window already gone cannot be closed again, and the answer says so.
    EXPECT_FALSE(CloseWindow(other.Id()));
}

TEST_F(X11Desktop, KeyPipeTypesIntoTheTargetWindow)
{
    TProbeWindow decoy("LvProbeDecoy", "Decoy");
    TProbeWindow target("LvProbeType", "Target");
    ASSERT_TRUE(Managed(decoy) && Managed(target));
    // The decoy holds the focus when the pipe starts, so text reaches the target only if the pipe
    // finds it by class.
    ASSERT_TRUE(ActivateWindow(decoy.Id()));

    TKeyPipe pipe;
    pipe.SetWindowClass(QStringLiteral("LvProbeType"));
    TStringList script;
    // The plus holds Shift for the bracketed group, giving AB; {TAB 2} gives two tabs and the
    // tilde a line break. In the next line {w} comes out as W. No break is added between script
    // lines: the one in the expected text comes from the tilde.
    script.Add(QStringLiteral("+(ab)c{TAB 2}x~"));
    script.Add(QStringLiteral("Hello, {w}orld!"));
    pipe.SetScript(&script);
    ASSERT_TRUE(pipe.Execute());
    const QString expected = QStringLiteral("ABc\t\tx\nHello, World!");
    EXPECT_TRUE(target.WaitFor([&] { return target.Typed() == expected; }))
        << target.Typed().toStdString();
    // Events still waiting for the decoy must be read first, or an empty text would prove nothing.
    decoy.Pump();
    EXPECT_TRUE(decoy.Typed().isEmpty()) << decoy.Typed().toStdString();
    // A modifier left down would change every key sent after the script.
    for (int key : {vk::Shift, vk::Control, vk::Menu})
        EXPECT_FALSE(m_desktop->KeyPressed(key)) << key;
}

TEST_F(X11Desktop, TextModeTypesTheTextAsItStands)
{
    TProbeWindow target("LvProbeText", "Text");
    ASSERT_TRUE(Managed(target));
    TKeyPipe pipe;
    pipe.SetWindowTitle(QStringLiteral("text"));
    // In text mode the plus, braces, tilde and brackets lose their meaning as commands and are
    // typed as characters.
    pipe.SetTextMode(true);
    TStringList script;
    script.Add(QStringLiteral("+a{b}~ (1)"));
    pipe.SetScript(&script);
    ASSERT_TRUE(pipe.Execute());
    EXPECT_TRUE(target.WaitFor([&] { return target.Typed() == QStringLiteral("+a{b}~ (1)"); }))
        << target.Typed().toStdString();
}

TEST_F(X11Desktop, KeyStateFollowsInjectedKeys)
{
    m_desktop->SendKey(vk::Shift, true, false);
    EXPECT_TRUE(IsKeyPressed(vk::Shift));
    m_desktop->SendKey(vk::Shift, false, false);
    EXPECT_FALSE(IsKeyPressed(vk::Shift));

    // Setting a lock on or off gives a known state whatever it was before. Toggling depends on the
    // start, so that check compares with the state read first and toggles twice to restore it.
    SetKeyLockOn(vk::Capital);
    EXPECT_TRUE(IsKeyLockOn(vk::Capital));
    SetKeyLockOff(vk::Capital);
    EXPECT_FALSE(IsKeyLockOn(vk::Capital));
    const bool num = IsKeyLockOn(vk::NumLock);
    ToggleKeyLock(vk::NumLock);
    EXPECT_NE(IsKeyLockOn(vk::NumLock), num);
    ToggleKeyLock(vk::NumLock);
    EXPECT_EQ(IsKeyLockOn(vk::NumLock), num);
}

TEST_F(X11Desktop, WorkspacesSwitchAndGrow)
{
    const QStringList names = m_desktop->Workspaces();
    ASSERT_GE(names.size(), 2);
    const int start = m_desktop->CurrentWorkspace();
    const int other = start == 0 ? 1 : 0;
    ASSERT_TRUE(m_desktop->SwitchWorkspace(other));
    EXPECT_EQ(m_desktop->CurrentWorkspace(), other);
    // Indexes run from 0 to size - 1, so the size itself is the first one out of range.
    EXPECT_FALSE(m_desktop->SwitchWorkspace(names.size()));
    ASSERT_TRUE(m_desktop->SwitchWorkspace(start));

    // A window manager may refuse a new workspace; the answer must say what happened.
    const bool added = m_desktop->AddWorkspace(QStringLiteral("Kiosk"));
    const QStringList after = m_desktop->Workspaces();
    EXPECT_EQ(added, after.size() == names.size() + 1 && after.last() == QStringLiteral("Kiosk"))
        << after.join(u',').toStdString();
    // After a refusal the list must be unchanged, with no half-made workspace in it.
    if (!added) {
        EXPECT_EQ(after, names);
    }
}

TEST_F(X11Desktop, HotKeysAndMarks)
{
    // The mark must be absent at the start, or finding it after AddMark would show nothing.
    EXPECT_FALSE(m_desktop->MarkExists(QStringLiteral("LvTestMark0")));
    ASSERT_TRUE(m_desktop->AddMark(QStringLiteral("LvTestMark0")));
    EXPECT_TRUE(m_desktop->MarkExists(QStringLiteral("LvTestMark0")));
    m_desktop->DeleteMark(QStringLiteral("LvTestMark0"));
    EXPECT_FALSE(m_desktop->MarkExists(QStringLiteral("LvTestMark0")));

    // A grabbed key reaches no other program until it is released.
    TProbeWindow window("LvProbeGrab", "Grab");
    ASSERT_TRUE(Managed(window));
    ASSERT_TRUE(ActivateWindow(window.Id()));
    ASSERT_TRUE(m_desktop->GrabHotKey('Q', 0));
    m_desktop->SendKey('Q', true, false);
    m_desktop->SendKey('Q', false, false);
    m_desktop->ReleaseHotKey('Q', 0);
    // W is sent after the release to mark the end of the input. Had the grabbed Q leaked through,
    // the window would hold "qw" and never exactly "w". No Shift is down, so the letter arrives in
    // lower case.
    m_desktop->SendKey('W', true, false);
    m_desktop->SendKey('W', false, false);
    EXPECT_TRUE(window.WaitFor([&] { return window.Typed() == QStringLiteral("w"); }))
        << window.Typed().toStdString();
}

} // namespace

namespace {

// Sets the keyboard's layouts on the test display; false when setxkbmap is missing or fails.
bool SetLayouts(const QString &layouts)
{
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("setxkbmap"));
    if (tool.isEmpty()) return false;
    QProcess process;
    process.start(tool, {QStringLiteral("-layout"), layouts});
    // The wait gives false when the tool does not start or runs past 20 seconds, and the exit code
    // is read only after it has finished.
    return process.waitForFinished(20000) && process.exitCode() == 0;
}

} // namespace

TEST_F(X11Desktop, KeyboardLayoutsAreTheXkbGroups)
{
    // The order matters: us becomes group 0 and ru group 1, as the checks below expect.
    if (!SetLayouts(QStringLiteral("us,ru"))) GTEST_SKIP() << "setxkbmap is needed";
    const std::vector<TKeyboardLayoutItem> layouts = LoadedKeyboardLayouts();
    ASSERT_EQ(layouts.size(), 2u);
    EXPECT_EQ(layouts[0].Code, QStringLiteral("us"));
    // The identifier is the language id as eight hexadecimal digits: 0x0409 gives 00000409.
    EXPECT_EQ(layouts[0].Identifier(), QStringLiteral("00000409"));
    EXPECT_EQ(layouts[1].Identifier(), QStringLiteral("00000419"));
    EXPECT_TRUE(layouts[1].Name.contains(QStringLiteral("Russian")))
        << layouts[1].Name.toStdString();
    EXPECT_TRUE(HasSeveralLayouts());
    QStringList names;
    QList<quint32> ids;
    qint64 current = -1;
    ListKeyboardLayouts(names, ids, current);
    EXPECT_EQ(ids, (QList<quint32>{0x0409, 0x0419}));
    // The current layout is reported by its language id, not by its place in the list.
    EXPECT_EQ(current, 0x0409);

    // Choosing Russian locks the second group; the user's own layout is the first.
    int heard = 0;
    QObject context;
    AddLayoutChangeListener(&context, [&] { ++heard; });
    ASSERT_TRUE(ActivateLayoutByName(QStringLiteral("00000419")));
    EXPECT_EQ(m_desktop->CurrentLayoutGroup(), 1);
    EXPECT_EQ(LayoutLangAbbr(), QStringLiteral("RU"));
    EXPECT_EQ(CurrentLayoutName(), QStringLiteral("00000419"));
    // A lower bound, so a switch reported more than once also passes.
    EXPECT_GE(heard, 1);
    // The result names the layout that was active before the switch, here Russian, so a caller can
    // go back to it.
    EXPECT_EQ(SwitchToEnglishInput(), QStringLiteral("00000419"));
    EXPECT_EQ(m_desktop->CurrentLayoutGroup(), 0);
    // Russian is chosen again so that returning to the user's layout has something to change.
    ActivateLayoutByName(QStringLiteral("00000419"));
    ActivateUserLayout();
    EXPECT_EQ(m_desktop->CurrentLayoutGroup(), 0);

    // One layout: nothing to choose.
    ASSERT_TRUE(SetLayouts(QStringLiteral("us")));
    EXPECT_FALSE(HasSeveralLayouts());
    EXPECT_EQ(CurrentLayoutName(), QStringLiteral("00000409"));
}
