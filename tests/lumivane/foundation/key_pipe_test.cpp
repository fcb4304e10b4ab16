/*
 * Runs key scripts through TKeyPipe against a recording desktop instead of a real one. A script is
 * turned into key presses and releases, which the desktop keeps as Events, as the set of keys
 * still Down and as the text they would have Typed. SendKeyScript sends one piece of script
 * directly, while run goes through SetScript and Execute and so also covers finding and activating
 * the target window. The pipe is verbose unless a test turns that off; this decides whether a bad
 * key or a lost window raises a descriptive error or is handled quietly.
 */
#include "lumivane/foundation/key_pipe.h"

#include "lumivane/foundation/prompter.h"
#include "platform/rtl/strings.h"
#include "platform/system/os_error.h"
#include "tests/recording_desktop.h"

#include <gtest/gtest.h>

namespace {

class KeyPipeTest : public ::testing::Test {
protected:
    // The recording desktop is put in place before the pipe is constructed. The non-target window
    // is added first, so Windows.first() in the tests means the wrong window unless a test asks
    // for it. The class is given as notepad against a window of class Notepad, so the runs that
    // rely on it need a lookup that ignores case.
    KeyPipeTest() : m_scope(std::make_unique<TRecordingDesktop>())
    {
        desktop().AddWindow(QStringLiteral("Other"), QStringLiteral("Other window"));
        m_target = desktop().AddWindow(QStringLiteral("Notepad"), QStringLiteral("Untitled"));
        m_pipe.SetWindowClass(QStringLiteral("notepad"));
    }

    // The cast holds because the constructor handed the scope a TRecordingDesktop.
    TRecordingDesktop &desktop() { return *static_cast<TRecordingDesktop *>(m_scope.BackEnd()); }

    // Takes the route through the target window and returns the result of Execute, which is false
    // when a quiet run was broken off.
    bool run(const QStringList &lines)
    {
        TStringList script;
        for (const QString &line : lines) script.Add(line);
        m_pipe.SetScript(&script);
        return m_pipe.Execute();
    }

    // Builds the expected text from the message number, so the tests do not depend on the wording.
    QString messageText(int number) { return GetPrompter()->FormatMessage({number}); }

    // Declared before the pipe, so the desktop is constructed first and destroyed last.
    TDesktopScope m_scope;
    TKeyPipe m_pipe;
    quint64 m_target = 0;
};

struct TypedCase {
    const char *script;
    const char *typed;
};

// A modifier covers the next key or the next group: +ab gives Ab, +(ab) gives AB. A letter in
// braces names the key and comes out as a capital, so {x 2} gives XX. Keys without text leave no
// trace in Typed, which is why ^ab gives only b.
TEST_F(KeyPipeTest, ScriptsTypeWhatTheKeysGive)
{
    const TypedCase cases[] = {
        {"+(ab)", "AB"},
        {"+ab", "Ab"},
        {"{TAB 3}", "\t\t\t"},
        {"{tab}", "\t"},
        {"{{}", "{"},
        {"{}}", "}"},
        {"a~b", "a\nb"},
        {"{a}", "A"},
        {"x{F5}y", "xy"},
        {"{x 2}", "XX"},
        {"1+2", "1@"},
        {"a(b)c", "abc"},
        {"+(a{TAB}b)c", "A\tBc"},
        {"+({a}b)", "AB"},
        {"{BS}{ENTER}", "\n"},
        {"^ab", "b"},
    };
    for (const TypedCase &c : cases) {
        // The desktop lives through the whole table, so the recordings of the previous case have
        // to go first.
        desktop().Typed.clear();
        desktop().Events.clear();
        EXPECT_TRUE(m_pipe.SendKeyScript(QString::fromUtf8(c.script))) << c.script;
        EXPECT_EQ(desktop().Typed, QString::fromUtf8(c.typed)) << c.script;
        EXPECT_TRUE(desktop().Down.isEmpty()) << c.script << ": a key was left down";
    }
}

TEST_F(KeyPipeTest, AGroupHoldsItsModifiersUntilItCloses)
{
    ASSERT_TRUE(m_pipe.SendKeyScript(QStringLiteral("+(ab)")));
    // The trace writes key codes in hexadecimal, + for a press and - for a release: 10 is Shift,
    // 41 is A and 42 is B. For the group Shift is released after B, for +ab already after A.
    EXPECT_EQ(desktop().Trace(), QStringLiteral("10+ 41+ 41- 42+ 42- 10-"));
    desktop().Events.clear();
    ASSERT_TRUE(m_pipe.SendKeyScript(QStringLiteral("+ab")));
    EXPECT_EQ(desktop().Trace(), QStringLiteral("10+ 41+ 41- 10- 42+ 42-"));
}

TEST_F(KeyPipeTest, RepeatCountPressesTheKeyThatOften)
{
    ASSERT_TRUE(m_pipe.SendKeyScript(QStringLiteral("{TAB 3}")));
    EXPECT_EQ(desktop().Trace(), QStringLiteral("9+ 9- 9+ 9- 9+ 9-"));
}

TEST_F(KeyPipeTest, NavigationKeysCarryTheExtendedFlag)
{
    ASSERT_TRUE(m_pipe.SendKeyScript(QStringLiteral("{LEFT}{F1}{DEL}")));
    // In each event the fields are the key code, whether it is a press, and the extended flag.
    // Left (0x25) and Delete (0x2E) carry the flag, F1 (0x70) does not.
    const std::vector<TRecordingDesktop::TEvent> expected = {
        {0x25, true, true},   {0x25, false, true}, {0x70, true, false},
        {0x70, false, false}, {0x2E, true, true},  {0x2E, false, true}};
    EXPECT_EQ(desktop().Events, expected);
}

TEST_F(KeyPipeTest, NumLockIsFlippedNotTyped)
{
    ASSERT_TRUE(m_pipe.SendKeyScript(QStringLiteral("{NUMLOCK}")));
    EXPECT_TRUE(desktop().NumLock);
    EXPECT_TRUE(desktop().Events.empty());
    ASSERT_TRUE(m_pipe.SendKeyScript(QStringLiteral("{NUMLOCK 2}")));
    // Num Lock was already on; two flips turn it off and on again, so the count is honoured here
    // too.
    EXPECT_TRUE(desktop().NumLock);
}

TEST_F(KeyPipeTest, UnknownKeyNameRaisesWhenVerbose)
{
    try {
        m_pipe.SendKeyScript(QStringLiteral("a{NOSUCHKEY}b"));
        FAIL() << "no error";
    } catch (const EKeyPipeError &e) {
        EXPECT_EQ(e.Message(), messageText(kMsgKeyPipeBadKey));
    }
    // Keys are sent as the script is read, so the a before the bad name has gone out, and the b
    // after it is not sent.
    EXPECT_EQ(desktop().Typed, QStringLiteral("a"));
}

// Only the unknown name is dropped; the rest of its line and the following line are still sent.
TEST_F(KeyPipeTest, UnknownKeyNameIsSkippedWhenQuiet)
{
    m_pipe.SetVerbose(false);
    EXPECT_TRUE(run({QStringLiteral("a{NOSUCHKEY}b"), QStringLiteral("c")}));
    EXPECT_EQ(desktop().Typed, QStringLiteral("abc"));
}

TEST_F(KeyPipeTest, UnclosedBraceEndsTheRunWhenQuiet)
{
    m_pipe.SetVerbose(false);
    // Unlike an unknown name, a missing brace stops the whole run: Execute returns false and the
    // second line is not sent.
    EXPECT_FALSE(run({QStringLiteral("ab{TAB"), QStringLiteral("cd")}));
    EXPECT_EQ(desktop().Typed, QStringLiteral("ab"));
}

TEST_F(KeyPipeTest, UnclosedBraceRaisesWhenVerbose)
{
    try {
        run({QStringLiteral("ab{TAB"), QStringLiteral("cd")});
        FAIL() << "no error";
    } catch (const EKeyPipeError &e) {
        EXPECT_EQ(e.Message(), messageText(kMsgKeyPipeNoBrace));
    }
    EXPECT_EQ(desktop().Typed, QStringLiteral("ab"));
    // The sending state has to be cleared on the way out of an exception as well.
    EXPECT_FALSE(m_pipe.Sending());
}

TEST_F(KeyPipeTest, AnErrorInsideAGroupLeavesNoModifierDown)
{
    EXPECT_THROW(m_pipe.SendKeyScript(QStringLiteral("+^(a{NOSUCHKEY}b)")), EKeyPipeError);
    EXPECT_TRUE(desktop().Down.isEmpty());
    desktop().Typed.clear();
    // A Shift or Ctrl remembered by the pipe after the error would change this text, so the plain
    // ab shows that its own state was reset too.
    ASSERT_TRUE(m_pipe.SendKeyScript(QStringLiteral("ab")));
    EXPECT_EQ(desktop().Typed, QStringLiteral("ab"));
}

TEST_F(KeyPipeTest, RepeatCountThatIsNoNumberRaisesTheConversionError)
{
    EXPECT_THROW(m_pipe.SendKeyScript(QStringLiteral("{TAB x}")), EConvertError);
}

TEST_F(KeyPipeTest, TextModeTypesTheTrimmedTextWithoutCarriageReturns)
{
    m_pipe.SetTextMode(true);
    EXPECT_TRUE(run({QStringLiteral("  +a{b}"), QStringLiteral("c~  ")}));
    // Script signs are ordinary characters in text mode. The outer blanks are gone, and the two
    // lines are joined by a single line feed.
    EXPECT_EQ(desktop().Typed, QStringLiteral("+a{b}\nc~"));
}

TEST_F(KeyPipeTest, TextModeCharacterTheLayoutLacks)
{
    m_pipe.SetTextMode(true);
    try {
        run({QStringLiteral("a\u00e9b")});
        FAIL() << "no error";
    } catch (const EKeyPipeError &e) {
        EXPECT_EQ(e.Message(), messageText(kMsgKeyPipeBadKey));
    }
    // The failed run may have typed characters before the error, so they are removed before the
    // quiet run.
    desktop().Typed.clear();
    m_pipe.SetVerbose(false);
    EXPECT_TRUE(run({QStringLiteral("a\u00e9b")}));
    EXPECT_EQ(desktop().Typed, QStringLiteral("ab"));
}

TEST_F(KeyPipeTest, EveryKeyEventGoesToTheActivatedTarget)
{
    // Starts with the wrong window active, so the run has to switch to the target itself.
    desktop().Active = desktop().Windows.first().Id;
    ASSERT_TRUE(run({QStringLiteral("ab")}));
    ASSERT_FALSE(desktop().Activations.isEmpty());
    EXPECT_EQ(desktop().Activations.first(), m_target);
    EXPECT_EQ(desktop().Active, m_target);
}

TEST_F(KeyPipeTest, TargetFoundByTitleAlone)
{
    // An empty class takes it out of the search, and the title is then matched without regard to
    // case.
    m_pipe.SetWindowClass(QString());
    m_pipe.SetWindowTitle(QStringLiteral("other WINDOW"));
    ASSERT_TRUE(run({QStringLiteral("a")}));
    EXPECT_EQ(desktop().Active, desktop().Windows.first().Id);
}

TEST_F(KeyPipeTest, LostTargetRaisesInvalidWindowHandleWhenVerbose)
{
    m_pipe.SetWindowClass(QStringLiteral("NoSuchClass"));
    try {
        run({QStringLiteral("a")});
        FAIL() << "no error";
    } catch (const EOSError &e) {
        EXPECT_EQ(e.ErrorCode(), kInvalidWindowHandle);
        EXPECT_TRUE(e.Message().contains(QLatin1String("invalid window handle")));
    }
    EXPECT_TRUE(m_pipe.TargetLost());
    EXPECT_TRUE(desktop().Events.empty());
}

TEST_F(KeyPipeTest, LostTargetIsTheSilentAbortWhenQuiet)
{
    m_pipe.SetVerbose(false);
    // The window class still matches an existing window, so the abort also shows that an explicit
    // handle is not replaced by a search.
    m_pipe.SetWindow(0x7777);
    EXPECT_THROW(run({QStringLiteral("a")}), EAbort);
    EXPECT_TRUE(m_pipe.TargetLost());
}

TEST_F(KeyPipeTest, DelayAndLinesRunInOrder)
{
    m_pipe.SetDelay(1);
    EXPECT_TRUE(run({QStringLiteral("a"), QStringLiteral("{ENTER}"), QStringLiteral("b")}));
    EXPECT_EQ(desktop().Typed, QStringLiteral("a\nb"));
}

TEST_F(KeyPipeTest, ResetKeepsVerbose)
{
    m_pipe.SetVerbose(false);
    m_pipe.SetDelay(5);
    m_pipe.SetTextMode(true);
    m_pipe.SetWindow(m_target);
    m_pipe.SetCodePage(1251);
    m_pipe.SetWait(false);
    // The run leaves a script behind, so the zero count checked after Reset means something.
    run({QStringLiteral("a")});
    m_pipe.Reset();
    EXPECT_FALSE(m_pipe.Verbose());
    EXPECT_EQ(m_pipe.Delay(), 0);
    EXPECT_FALSE(m_pipe.TextMode());
    EXPECT_EQ(m_pipe.Window(), 0u);
    EXPECT_EQ(m_pipe.CodePage(), 0);
    EXPECT_TRUE(m_pipe.Wait());
    EXPECT_TRUE(m_pipe.WindowClass().isEmpty());
    EXPECT_EQ(m_pipe.Script()->Count(), 0);
}

TEST_F(KeyPipeTest, KeyNameTableIgnoresCase)
{
    EXPECT_EQ(KeyPipeKeyOfName(QStringLiteral("pgdn")), 0x22);
    EXPECT_EQ(KeyPipeKeyOfName(QStringLiteral("F16")), 0x7F);
    EXPECT_EQ(KeyPipeKeyOfName(QStringLiteral("Break")), 0x03);
    // Zero is the answer for a name the table lacks; the function keys end at F16.
    EXPECT_EQ(KeyPipeKeyOfName(QStringLiteral("F17")), 0);
    EXPECT_EQ(KeyPipeKeyOfName(QStringLiteral("PRTSC")), 0x2A);
}

TEST(KeyPipeWithoutDisplay, ExecuteIsNotSupported)
{
    // The base back end has no display, so Execute has to fail with the unsupported error rather
    // than report a lost window.
    TDesktopScope scope(std::make_unique<TDesktopBackEnd>());
    TKeyPipe pipe;
    pipe.SetWindowClass(QStringLiteral("x"));
    EXPECT_THROW(pipe.Execute(), EDesktopNotSupported);
}

} // namespace
