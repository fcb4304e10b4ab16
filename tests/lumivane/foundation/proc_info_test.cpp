/*
 * Checks the process and window helpers: finding a process by its file name, walking processes and
 * their modules, and counting, finding and activating windows. The process tests look at the real
 * system, using either the test program itself or a uniquely named child started by UniqueProcess.
 * The window tests install a recording desktop through TDesktopScope, so they need no display and
 * can see which activations were requested.
 */
#include "lumivane/foundation/proc_info.h"

#include "platform/rtl/strings.h"
#include "tests/recording_desktop.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <unistd.h>

namespace {

// A process with a file name no other process has: a copy of sleep in a temporary folder.
class UniqueProcess {
public:
    UniqueProcess()
    {
        // The process id in the name keeps test programs that run at the same time from finding
        // each other's child.
        m_name = QStringLiteral("LvProbe%1").arg(::getpid());
        const QString path = m_dir.filePath(m_name);
        // If the copy fails nothing is started and Id stays 0, which the tests check before they
        // rely on the child.
        if (!QFile::copy(QStringLiteral("/bin/sleep"), path)) return;
        QFile::setPermissions(path, QFile::ReadOwner | QFile::ExeOwner);
        m_process.start(path, {QStringLiteral("30")});
        m_process.waitForStarted();
    }
    ~UniqueProcess()
    {
        // The child is ended and waited for before the members are destroyed. m_process is
        // declared after m_dir and so goes first, and the folder is removed after it.
        m_process.kill();
        m_process.waitForFinished();
    }
    QString Name() const { return m_name; }
    QString Folder() const { return m_dir.path(); }
    qint64 Id() const { return m_process.processId(); }

private:
    QTemporaryDir m_dir;
    QString m_name;
    QProcess m_process;
};

TEST(Processes, FindProcessByExeIgnoresCase)
{
    UniqueProcess probe;
    ASSERT_GT(probe.Id(), 0);
    EXPECT_EQ(FindProcessByExe(probe.Name()), probe.Id());
    EXPECT_EQ(FindProcessByExe(probe.Name().toUpper()), probe.Id());
    // One extra letter must give no match, so the whole name is compared and not just its
    // beginning.
    EXPECT_EQ(FindProcessByExe(probe.Name() + QStringLiteral("x")), 0);
    EXPECT_EQ(FindProcessByExe(QString()), 0);
}

TEST(Processes, WalkSeesThisProcessWithItsParentAndModules)
{
    TProcessIterator walk;
    bool seen = false;
    qint64 parent = -1;
    QString exe;
    QStringList ownModules;
    qint64 current = 0;
    // The walk reports a process before its modules. Keeping the latest id here lets OnModule
    // check that each module belongs to the process just reported.
    walk.OnProcess = [&](const TProcessEntry &e, bool &) {
        current = e.ProcessId;
        if (e.ProcessId == ::getpid()) {
            seen = true;
            parent = e.ParentProcessId;
            exe = e.ExeFile;
        }
    };
    walk.OnModule = [&](const TModuleEntry &m, bool &) {
        EXPECT_EQ(m.ProcessId, current);
        if (m.ProcessId == ::getpid()) ownModules << m.ModuleName;
    };
    walk.WalkProcesses();
    EXPECT_TRUE(seen);
    EXPECT_EQ(parent, ::getppid());
    EXPECT_EQ(exe, QFileInfo(QCoreApplication::applicationFilePath()).fileName());
    // Module names come without a folder, so the C library is found by its bare file name.
    EXPECT_TRUE(ownModules.contains(QStringLiteral("libc.so.6")))
        << ownModules.join(u' ').toStdString();
}

TEST(Processes, StoppingEndsTheWalk)
{
    TProcessIterator walk;
    int processes = 0;
    int modules = 0;
    walk.OnProcess = [&](const TProcessEntry &, bool &stop) {
        ++processes;
        // The flag stays false for the first process and is set on the second, so a third one must
        // not be reported.
        stop = processes == 2;
    };
    walk.OnModule = [&](const TModuleEntry &, bool &) { ++modules; };
    walk.WalkProcesses();
    EXPECT_EQ(processes, 2);
    EXPECT_TRUE(walk.Stopped());
}

TEST(Processes, ListProcessModulesStartsWithTheProgram)
{
    TStringList list;
    // The old line shows that the list is replaced, not extended.
    list.Add(QStringLiteral("old line"));
    ListProcessModules(&list);
    ASSERT_GT(list.Count(), 2);
    EXPECT_TRUE(
        list.Strings(0).startsWith(QCoreApplication::applicationFilePath() + QStringLiteral(" (")))
        << list.Strings(0).toStdString();
    EXPECT_LT(list.IndexOf(QStringLiteral("old line")), 0);
    bool qtCore = false;
    for (int i = 0; i < list.Count(); ++i) {
        // Each line is a full path followed by a part in parentheses. The first line must be the
        // program itself.
        EXPECT_TRUE(list.Strings(i).startsWith(QLatin1Char('/'))) << list.Strings(i).toStdString();
        EXPECT_TRUE(list.Strings(i).endsWith(QLatin1Char(')')));
        if (list.Strings(i).contains(QLatin1String("libQt6Core.so"))) qtCore = true;
    }
    EXPECT_TRUE(qtCore);
}

TEST(Processes, ModuleLoadedElsewhereComparesFolders)
{
    UniqueProcess probe;
    ASSERT_GT(probe.Id(), 0);
    EXPECT_FALSE(IsModuleLoadedElsewhere(probe.Name(), probe.Folder()));
    // Neither a trailing slash nor the case of the name may make the same folder count as another
    // one.
    EXPECT_FALSE(
        IsModuleLoadedElsewhere(probe.Name().toLower(), probe.Folder() + QStringLiteral("/")));
    // The answer is true only if the module is loaded and its folder differs. A module that is not
    // loaded, as in the next check, gives false.
    EXPECT_TRUE(IsModuleLoadedElsewhere(probe.Name(), QStringLiteral("/some/other/folder")));
    EXPECT_FALSE(IsModuleLoadedElsewhere(QStringLiteral("no-such-module.so"), probe.Folder()));
    EXPECT_FALSE(IsModuleLoadedElsewhere(QString(), probe.Folder()));
}

class WindowsTest : public ::testing::Test {
protected:
    WindowsTest() : m_scope(std::make_unique<TRecordingDesktop>()) {}
    // The cast holds because the constructor hands a TRecordingDesktop to the scope, which stays
    // in place for the whole test.
    TRecordingDesktop &desktop() { return *static_cast<TRecordingDesktop *>(m_scope.BackEnd()); }
    TDesktopScope m_scope;
};

TEST_F(WindowsTest, CountAndFindByClassAndTitle)
{
    const quint64 first = desktop().AddWindow(QStringLiteral("Editor"), QStringLiteral("One"));
    desktop().AddWindow(QStringLiteral("Viewer"), QStringLiteral("Two"));
    const quint64 third = desktop().AddWindow(QStringLiteral("EDITOR"), QStringLiteral("Two"));
    EXPECT_EQ(CountWindowsOfClass(QStringLiteral("editor")), 2);
    EXPECT_EQ(CountWindowsOfClass(QStringLiteral("Nothing")), 0);
    // An empty title matches whatever the window has, so of the two editors the one added first is
    // returned.
    EXPECT_EQ(FindWindowByClassTitle(QStringLiteral("editor"), QString()), first);
    EXPECT_EQ(FindWindowByClassTitle(QStringLiteral("editor"), QStringLiteral("two")), third);
    EXPECT_EQ(FindWindowByClassTitle(QString(), QStringLiteral("Two")), desktop().Windows.at(1).Id);
    // With neither class nor title there is nothing to search by, and the result is 0 instead of
    // the first window.
    EXPECT_EQ(FindWindowByClassTitle(QString(), QString()), 0u);
    // Both texts occur, but on different windows. Class and title must fit the same one.
    EXPECT_EQ(FindWindowByClassTitle(QStringLiteral("Viewer"), QStringLiteral("One")), 0u);
}

TEST_F(WindowsTest, ActivatingTheActiveWindowDoesNothing)
{
    const quint64 a = desktop().AddWindow(QStringLiteral("A"), QString());
    const quint64 b = desktop().AddWindow(QStringLiteral("B"), QString());
    desktop().Active = a;
    // The window is already active, so the call succeeds without sending a request to the desktop.
    EXPECT_TRUE(ActivateWindow(a));
    EXPECT_TRUE(desktop().Activations.isEmpty());
    EXPECT_TRUE(ActivateWindow(b));
    EXPECT_EQ(desktop().Activations, QList<quint64>{b});
    EXPECT_FALSE(ActivateWindow(0x9999));
}

TEST_F(WindowsTest, WinFinderSkipsAndStops)
{
    const quint64 a = desktop().AddWindow(QStringLiteral("C"), QString());
    desktop().AddWindow(QStringLiteral("C"), QString());
    desktop().AddWindow(QStringLiteral("C"), QString());
    // The second argument is a window to leave out, so two of the three matching windows are
    // counted.
    TWinFinder skipping(QStringLiteral("c"), a);
    skipping.Enumerate();
    EXPECT_EQ(skipping.Count(), 2);

    class FirstOnly : public TWinFinder {
    public:
        using TWinFinder::TWinFinder;
        void WindowFound(quint64 window, bool &proceed) override
        {
            // The base method does the counting, so it runs before the search is stopped. Count is
            // therefore 1 and not 0.
            TWinFinder::WindowFound(window, proceed);
            proceed = false;
        }
    } first(QStringLiteral("C"));
    first.Enumerate();
    EXPECT_EQ(first.Count(), 1);
}

TEST(WindowsWithoutDisplay, FindNothing)
{
    // The plain base back end stands for a system without windows: searches find nothing, and
    // activating or closing reports failure instead of raising an error.
    TDesktopScope scope(std::make_unique<TDesktopBackEnd>());
    EXPECT_EQ(CountWindowsOfClass(QStringLiteral("x")), 0);
    EXPECT_EQ(FindWindowByClassTitle(QStringLiteral("x"), QString()), 0u);
    EXPECT_FALSE(ActivateWindow(1));
    EXPECT_FALSE(CloseWindow(1));
}

} // namespace
