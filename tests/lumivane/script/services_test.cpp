// The named service objects of the plain context.

#include "script_test_util.h"

#include "lumivane/foundation/dialog_services.h"
#include "platform/system/system_paths.h"
#include "tests/recording_desktop.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QTemporaryDir>

// All the scripts share one TGlue, so the access mask and the open key that one case leaves behind
// are in force for the next. The order of the table is therefore part of the test.
TEST(ScriptServices, RegistryReadsAndWritesWithTheAccessGiven)
{
    QTemporaryDir dir;
    // The scripts write values, so the registry is pointed at a temporary folder before the first
    // of them runs.
    SetUserRegistryFolder(dir.path());
    TGlue glue;
    // The first write fails although openkey gave True, because the access in force does not allow
    // writing. It works after the access is raised to KEY_ALL_ACCESS and the key is opened again.
    // Going back to KEY_READ makes reading work and writing fail once more. After closekey the
    // paths given to keyexists count from the root again.
    struct {
        const char *script;
        const char *outcome;
    } cases[] = {
        {"registry.access", "131097"},
        {"registry.rootkey", "2147483649"},
        {"registry.openkey('Software\\Probe', true)", "True"},
        {"registry.writestring('Colour', 'red')",
         "error: Literal (1) Failed to set data for 'Colour'"},
        // A key path without a leading "\\" counts from the open key; this one counts from the root.
        {"registry.access := KEY_ALL_ACCESS; registry.openkey('\\Software\\Probe', true)", "True"},
        {"registry.writestring('Colour', 'red')", "True"},
        {"registry.writeinteger('Count', 7)", "True"},
        {"registry.readstring('Colour') + inttostr(registry.readinteger('Count'))", "red7"},
        {"registry.closekey", "True"},
        {"registry.keyexists('Software\\Probe')", "True"},
        {"registry.keyexists('Software\\Nothing')", "False"},
        {"registry.access := KEY_READ; registry.openkeyreadonly('Software\\Probe')", "True"},
        {"registry.readstring('Colour')", "red"},
        {"registry.writestring('Colour', 'blue')",
         "error: Literal (1) Failed to set data for 'Colour'"},
    };
    // A failed expectation does not end the loop, and since later cases build on earlier ones, the
    // first failing script is the one to look at.
    for (const auto &c : cases)
        EXPECT_EQ(RunText(QString::fromUtf8(c.script), &glue), QString::fromUtf8(c.outcome))
            << c.script;
    // The folder of dir is deleted at the end of the test, so the registry must stop pointing at
    // it.
    SetUserRegistryFolder(QString());
}

// The text holds both a tab and a line break, so one string serves the table check and the check
// that the characters arrive unchanged.
TEST(ScriptServices, Clipboard)
{
    TGlue glue;
    EXPECT_EQ(RunText(QStringLiteral("clipboard.settext('a' + tab + 'b' + crlf + 'c')"), &glue),
              QStringLiteral("True"));
    EXPECT_EQ(RunText(QStringLiteral("clipboard.hastable and clipboard.hasstrings"), &glue),
              QStringLiteral("True"));
    // Reading through Qt's own clipboard proves that the script's text reached the application's
    // clipboard, with CR LF intact, and not just a store inside the service.
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("a\tb\r\nc"));
    // The outcome is that of the last expression, so "False" is the answer of hastext after the
    // clear.
    EXPECT_EQ(RunText(QStringLiteral("clipboard.clear; clipboard.hastext"), &glue),
              QStringLiteral("False"));
}

// The expected path and folder are asked from Qt at run time, as they differ from one machine and
// build folder to another.
TEST(ScriptServices, ApplicationAndScreen)
{
    TGlue glue;
    EXPECT_EQ(RunText(QStringLiteral("application.exename"), &glue),
              QCoreApplication::applicationFilePath());
    EXPECT_EQ(RunText(QStringLiteral("application.processmessages"), &glue),
              QStringLiteral("True"));
    EXPECT_EQ(RunText(QStringLiteral("application.infokiosk"), &glue), QStringLiteral("False"));
    EXPECT_EQ(RunText(QStringLiteral("screen.width > 0"), &glue), QStringLiteral("True"));
    EXPECT_EQ(RunText(QStringLiteral("filemanager.getcurrentdir"), &glue), QDir::currentPath());
}

// The script's answer comes from the IsWaitDialogShown slot: an empty slot counts as no dialog, a
// filled one is asked on each run.
TEST(ScriptServices, HasWaitDialogsAsksTheWaitDialogService)
{
    TGlue glue;
    EXPECT_EQ(RunText(QStringLiteral("application.haswaitdialogs"), &glue), QStringLiteral("False"))
        << "no wait dialog service: none shown";
    bool shown = true;
    // The lambda holds shown by reference, so changing the local variable below changes the next
    // answer without filling the slot again.
    DialogServices().IsWaitDialogShown = [&] { return shown; };
    // The capitals differ from the other calls on purpose: member names are found whatever their
    // case.
    EXPECT_EQ(RunText(QStringLiteral("application.HasWaitDialogs"), &glue), QStringLiteral("True"));
    shown = false;
    EXPECT_EQ(RunText(QStringLiteral("application.haswaitdialogs"), &glue),
              QStringLiteral("False"));
    // The slot outlives the test while shown does not, so leaving the lambda there would let a
    // later call read a dead variable.
    DialogServices().IsWaitDialogShown = nullptr;
}

TEST(ScriptServices, WhatLinuxLacksSaysSo)
{
    // The plain TDesktopBackEnd stands in for a system without window support until the scope
    // ends.
    TDesktopScope noDisplay(std::make_unique<TDesktopBackEnd>());
    TGlue glue;
    // The error names the object in front of the method, or "Literal" for the free function
    // findwindow. Not everything fails: keypipe.clear still gives True, and host.shutdown answers
    // False instead of raising an error.
    struct {
        const char *script;
        const char *outcome;
    } cases[] = {
        {"winmanager.findwindow('a', 'b')",
         "error: winmanager (1) findwindow is not supported on this system"},
        {"deskmanager.desktops", "error: deskmanager (1) desktops is not supported on this system"},
        {"keypipe.execute", "error: keypipe (1) execute is not supported on this system"},
        {"keypipe.clear", "True"},
        {"findwindow('a', 'b')", "error: Literal (1) findwindow is not supported on this system"},
        {"host.shutdown('some-other-pc', 'bye', 0, false, false)", "False"},
        {"application.elevate(false, '')",
         "error: application (1) elevate is not supported on this system"},
        {"x := TLibMethod.create; x.classname", "TLibMethod"},
        {"libmethod.classname", "TLibMethod"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(RunText(QString::fromUtf8(c.script), &glue), QString::fromUtf8(c.outcome))
            << c.script;
}

TEST(ScriptServices, DesktopObjects)
{
    auto owned = std::make_unique<TRecordingDesktop>();
    // The reference is taken before the pointer moves into the scope. Moving a unique_ptr leaves
    // the object where it is, so desktop stays valid until scope is destroyed.
    TRecordingDesktop &desktop = *owned;
    TDesktopScope scope(std::move(owned));
    const quint64 editor = desktop.AddWindow(QStringLiteral("Editor"), QStringLiteral("Notes"));
    // This class name differs from the first window's in case alone, so a count of 2 for 'EDITOR'
    // shows that case is ignored.
    desktop.AddWindow(QStringLiteral("editor"), QStringLiteral("Other"));
    TGlue glue;
    // The cases change the desktop in turn: the first closewindow removes the Notes window, so the
    // second gives False and the count drops from 2 to 1. An empty class name in findwindow
    // matches by title alone.
    struct {
        const char *script;
        QString outcome;
    } cases[] = {
        {"winmanager.getwindowcount('EDITOR')", QStringLiteral("2")},
        {"winmanager.findwindow('editor', 'notes')", QString::number(editor)},
        {"findwindow('', 'Notes')", QString::number(editor)},
        {"winmanager.findwindow('viewer', '')", QStringLiteral("0")},
        {"winmanager.closewindow('Editor', 'Notes')", QStringLiteral("True")},
        {"winmanager.closewindow('Editor', 'Notes')", QStringLiteral("False")},
        {"winmanager.getwindowcount('editor')", QStringLiteral("1")},
        {"deskmanager.desktops.count", QStringLiteral("2")},
        {"deskmanager.inputdesktopname", QStringLiteral("one")},
        {"deskmanager.select('TWO')", QStringLiteral("True")},
        {"deskmanager.inputdesktopname", QStringLiteral("two")},
        {"keypipe.windowclass := 'editor'; keypipe.script.add('+(ab)c'); keypipe.execute",
         QStringLiteral("True")},
        {"keypipe.clear; keypipe.windowclass", QString()},
    };
    for (const auto &c : cases)
        EXPECT_EQ(RunText(QString::fromUtf8(c.script), &glue), c.outcome) << c.script;
    // One entry, although closewindow ran twice: the second call found no window to close.
    EXPECT_EQ(desktop.Closed, QList<quint64>{editor});
    // In '+(ab)c' the plus holds Shift for the whole group in parentheses, so a and b arrive as
    // capitals and c does not.
    EXPECT_EQ(desktop.Typed, QStringLiteral("ABc"));
}

// getpid suits the test because it takes no arguments and cannot fail.
TEST(ScriptServices, LibraryCalls)
{
    TGlue glue;
    EXPECT_EQ(RunText(QStringLiteral("x := TLibMethod.create; x.libname := 'libc.so.6'; "
                                     "x.procname := 'getpid'; x.libname + '/' + x.procname"),
                      &glue),
              QStringLiteral("libc.so.6/getpid"));
    // Without a result parameter the call gives Null.
    EXPECT_EQ(RunText(QStringLiteral("x := TLibMethod.create; x.libname := 'libc.so.6'; "
                                     "x.procname := 'getpid'; x.execute"),
                      &glue),
              RunText(QStringLiteral("null"), &glue));
    // The middle of the message comes from the system's loader and may vary, so just the start,
    // with the variable's name x, and the end are compared.
    const QString failed =
        RunText(QStringLiteral("x := TLibMethod.create; x.libname := 'libc.so.6'; "
                               "x.procname := 'no_such_fn'; x.execute"),
                &glue);
    EXPECT_TRUE(failed.startsWith(QStringLiteral("error: x (1) ")) &&
                failed.endsWith(QStringLiteral("undefined symbol: no_such_fn")))
        << failed.toStdString();
}

TEST(ScriptServices, HostResolver)
{
    TGlue glue;
    // The digest also holds details of the machine, so the test looks for the loopback address
    // somewhere in it instead of comparing the whole text.
    EXPECT_EQ(
        RunText(QStringLiteral("pos(';127.0.0.1', host.gethostdigest('localhost', false)) > 0"),
                &glue),
        QStringLiteral("True"));
    EXPECT_EQ(RunText(QStringLiteral("host.findhost('localhost')"), &glue), QStringLiteral("True"));
    // The packet goes to the loopback address, so it stays on this machine. True tells that it was
    // sent, not that a machine woke up.
    EXPECT_EQ(RunText(QStringLiteral("host.wol('00-11-22-33-44-55', '127.0.0.1', 9)"), &glue),
              QStringLiteral("True"));
    // The address is read as pairs of hexadecimal digits, so the first two letters of 'nonsense'
    // become '$no', which is the text the error quotes.
    EXPECT_EQ(RunText(QStringLiteral("host.wol('nonsense', '127.0.0.1', 9)"), &glue),
              QStringLiteral("error: IntConst (1) '$no' is not a valid integer value"));
    // findhost must come first in the expression, since it fills the ipstring and hostname that
    // the other two parts read.
    EXPECT_EQ(RunText(QStringLiteral("host.findhost('127.0.0.1') and (host.ipstring = "
                                     "'127.0.0.1') and (host.hostname <> '')"),
                      &glue),
              QStringLiteral("True"));
}

TEST(ScriptServices, FileDialogsKeepTheirSettings)
{
    TGlue glue;
    EXPECT_EQ(
        RunText(QStringLiteral("opendialog.filename := '/tmp/x.txt'; opendialog.filename"), &glue),
        QStringLiteral("/tmp/x.txt"));
    EXPECT_EQ(RunText(QStringLiteral("savedialog.classname"), &glue),
              QStringLiteral("TSaveDialog"));
}

TEST(ScriptServices, ServicesOfLaterPartsComeFromTheirFactory)
{
    TGlue glue;
    // No factory is installed yet, and the name of a service nobody supplies gives 0, not an
    // error.
    EXPECT_EQ(RunText(QStringLiteral("sqlscript"), &glue), QStringLiteral("0"));
    ScriptEnvironment().MakeServiceObject =
        [](TGlue &, const QString &name) -> std::unique_ptr<TScriptObject> {
        // Returning nullptr tells the context that the factory does not know the name. The result
        // for sqlscript below is then the same 0 as without a factory.
        if (name != QLatin1String("smtp")) return nullptr;
        struct TFakeSmtp : TScriptObject {
            QString ClassName() const override { return QStringLiteral("TQuickSMTP"); }
        };
        return std::make_unique<TFakeSmtp>();
    };
    // A fresh context is used, as the first one was made and run before the factory was there.
    TGlue other;
    EXPECT_EQ(RunText(QStringLiteral("smtp.classname"), &other), QStringLiteral("TQuickSMTP"));
    EXPECT_EQ(RunText(QStringLiteral("sqlscript"), &other), QStringLiteral("0"));
    // The slot is shared by the whole program, so the fake service must not reach the tests that
    // follow.
    ScriptEnvironment().MakeServiceObject = nullptr;
}
