// Desktop entries, fonts, the uninstall entry and the engine alias routing of the installer.

#include "installtools/qevcode/engine_aliases.h"
#include "installtools/qevcode/file_tree.h"
#include "installtools/qevcode/shell_install.h"
#include "tests/installtools/install_test_support.h"
#include "tests/platform/rtl/qt_print.h"

#include "platform/engine/engine_config.h"
#include "platform/system/registry.h"

#include <QCoreApplication>
#include <QProcess>

namespace {

// Checks what the installer leaves in the desktop and the registry, working on a temporary
// directory and a test registry. The quoting tests call plain functions and need no set-up.
// ShellInstallTest points the installer's data home into the temporary directory, and the tests
// read back the files and registry values that the calls leave there. AliasRoutingTest builds on
// that fixture: it lays out a main program, its engine folder and a second, registered engine
// folder, then calls SetAlias and looks at which configuration files received the alias.
TEST(DesktopExecTest, ArgumentsAreQuotedByTheDesktopEntryRules)
{
    // Two layers of escaping meet here. A quote or dollar sign gets one backslash from the
    // quoting, and the key file doubles it, so the C literals show four for two real ones. A
    // single backslash becomes two by quoting and four in the file. A percent sign is doubled
    // without needing quotes, and an empty argument must still leave a pair of quotes, or it would
    // vanish from the command line.
    const struct {
        const char *in;
        const char *out;
    } cases[] = {
        {"/opt/app/run", "/opt/app/run"},
        {"/opt/my app/run", "\"/opt/my app/run\""},
        {"50%", "50%%"},
        {"say \"hi\"", "\"say \\\\\"hi\\\\\"\""},
        {"a$b", "\"a\\\\$b\""},
        {"back\\slash", "\"back\\\\\\\\slash\""},
        {"", "\"\""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(DesktopExecArgument(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
}

TEST(DesktopExecTest, SplittingUndoesTheQuoting)
{
    const QStringList words{QStringLiteral("/opt/my app/run"), QStringLiteral("say \"hi\""),
                            QStringLiteral("50%"), QStringLiteral("plain")};
    QStringList parts;
    for (const QString &w : words) {
        // The key file's own escapes are undone when the entry is read, before splitting.
        parts << DesktopExecArgument(w).replace(QStringLiteral("\\\\"), QStringLiteral("\\"));
    }
    // The words are joined by single spaces, so the space inside the first path survives only
    // because of its quotes. The doubled percent sign must also come back as one.
    EXPECT_EQ(SplitDesktopExec(parts.join(QLatin1Char(' '))), words);
}

class ShellInstallTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        data = dir.path() + QStringLiteral("/data");
        // The data home is kept outside the fixture, so TearDown has to reset it. Otherwise later
        // code would still point into a directory that QTemporaryDir has removed.
        SetInstallDataHome(data);
    }
    void TearDown() override { SetInstallDataHome(QString()); }
    TestRegistry registry;
    QTemporaryDir dir;
    QString data;
};

TEST_F(ShellInstallTest, ShortcutsAreDesktopEntriesInTheMenuSubfolder)
{
    // The target has a space and comes out quoted, while the argument arrives in quotes and comes
    // out bare: arguments are split into words and quoted anew by need, not copied as text. Path
    // is the folder of the target.
    const QString link =
        CreateProgramsShortcut(QStringLiteral("/opt/Ledger/run me"), QStringLiteral("\"/Alias\""),
                               QStringLiteral("Alias"), QStringLiteral("Ledger"));
    EXPECT_EQ(link, data + QStringLiteral("/applications/Ledger/Alias.desktop"));
    EXPECT_EQ(ReadTestFile(link), "[Desktop Entry]\nType=Application\nName=Alias\n"
                                  "Exec=\"/opt/Ledger/run me\" /Alias\nPath=/opt/Ledger\n"
                                  "Terminal=false\n");
    // Both the entry name and the menu folder become parts of a path. A name of "../up" or a
    // folder of ".." would put the file outside its menu folder, so each is refused with an
    // exception.
    EXPECT_THROW(CreateProgramsShortcut(QStringLiteral("/x"), QString(), QStringLiteral("../up"),
                                        QStringLiteral("Ledger")),
                 EInstallError);
    EXPECT_THROW(CreateProgramsShortcut(QStringLiteral("/x"), QString(), QStringLiteral("x"),
                                        QStringLiteral("..")),
                 EInstallError);
    // Nothing to link: the path is answered and nothing made.
    EXPECT_EQ(CreateShortcut(QString(), QString(), QStringLiteral("n"), dir.path()),
              dir.path() + QStringLiteral("/n.desktop"));
    EXPECT_FALSE(QFileInfo::exists(dir.path() + QStringLiteral("/n.desktop")));
}

TEST_F(ShellInstallTest, AnExistingFontIsStillRegistered)
{
    // The two files share a name but differ in content, so the read below tells whether the
    // installed copy was kept or overwritten.
    WriteTestFile(dir.path() + QStringLiteral("/pkg/a.ttf"), "package copy");
    WriteTestFile(data + QStringLiteral("/fonts/a.ttf"), "already there");
    InstallFont(QStringLiteral("A Font"), dir.path() + QStringLiteral("/pkg/a.ttf"));
    EXPECT_EQ(ReadTestFile(data + QStringLiteral("/fonts/a.ttf")), "already there");
    TRegistry reg(KEY_READ);
    reg.SetRootKey(HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(reg.OpenKeyReadOnly(
        QStringLiteral("SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Fonts")));
    // The registered value is the full path of the installed copy, not of the package file.
    EXPECT_EQ(reg.ReadString(QStringLiteral("A Font")), data + QStringLiteral("/fonts/a.ttf"));
    // A missing font file is no font.
    InstallFont(QStringLiteral("B Font"), dir.path() + QStringLiteral("/pkg/b.ttf"));
    EXPECT_FALSE(reg.ValueExists(QStringLiteral("B Font")));
}

TEST_F(ShellInstallTest, NetworkNamesAreNetworkPaths)
{
    // The leading double slash is enough; no such server has to be reachable. A local path that
    // does not exist yet must get an answer too, as a target folder may not have been made.
    EXPECT_TRUE(IsNetworkPath(QStringLiteral("//server/share/app")));
    EXPECT_FALSE(IsNetworkPath(dir.path()));
    EXPECT_FALSE(IsNetworkPath(dir.path() + QStringLiteral("/not/made/yet")));
}

// ---- where aliases go ----------------------------------------------------------------------

class AliasRoutingTest : public ShellInstallTest {
protected:
    void SetUp() override
    {
        // The base set-up comes first because it fills in data, which the desktop entry below is
        // written under.
        ShellInstallTest::SetUp();
        // A name of this test process's own: tests running side by side must not see each
        // other's stand-in engine.
        engineName = QStringLiteral("lve%1").arg(QCoreApplication::applicationPid());
        SetEngineProgramName(engineName);
        // The folders keep their trailing slash, since file names are appended to them directly
        // here and in HasAlias.
        main = dir.path() + QStringLiteral("/Lumivane/Bin/");
        mainEngine = dir.path() + QStringLiteral("/Lumivane/Common/Bde32/");
        registered = dir.path() + QStringLiteral("/bde/");
        QDir().mkpath(main);
        QDir().mkpath(mainEngine);
        QDir().mkpath(registered);
        // Only the main engine folder starts with a configuration file, though an empty one. The
        // registered folder has none, so an alias found there later means SetAlias also made the
        // file.
        WriteTestFile(mainEngine + QStringLiteral("Idapi.cfg"), "");
        WriteTestFile(data + QStringLiteral("/applications/lumivane.desktop"),
                      "[Desktop Entry]\nType=Application\nName=Lumivane\nExec=\"" + main.toUtf8() +
                          "lumivane\" %f\nMimeType=application/x-lumivane-zqm;\n");
        TRegistry reg;
        reg.SetRootKey(HKEY_LOCAL_MACHINE);
        ASSERT_TRUE(reg.OpenKey(QStringLiteral("SOFTWARE\\Borland\\Database Engine"), true));
        reg.WriteString(QStringLiteral("DllPath"), registered);
    }
    void TearDown() override
    {
        // The process is killed and waited for before the directory holding its executable goes.
        // The engine name is the same for all tests of this process, so a survivor would be taken
        // for a running engine by the next one.
        if (running) {
            running->kill();
            running->waitForFinished();
        }
        SetEngineProgramName(QString());
        ShellInstallTest::TearDown();
    }
    bool HasAlias(const QString &folder)
    {
        // The file is loaded afresh on each call, so the answer reflects what is on disk. For a
        // folder without the file the tests expect false, not an exception.
        TEngineConfig c;
        c.Load(folder + QStringLiteral("Idapi.cfg"));
        return c.IsAlias(QStringLiteral("LEDGER"));
    }
    const QStringList params{QStringLiteral("SERVER NAME=127.0.0.1:/db/a.ib")};
    QString main, mainEngine, registered, engineName;
    std::unique_ptr<QProcess> running;
};

TEST_F(AliasRoutingTest, TheMainProgramIsFoundThroughItsDesktopEntry)
{
    EXPECT_EQ(MainProgramFolder(), main);
    EXPECT_TRUE(MainProgramFolderExists());
    // Cleaning the path strips the trailing slash, so it is added back before comparing.
    EXPECT_EQ(MainProgramEngineFolder(), QDir::cleanPath(mainEngine) + QLatin1Char('/'));
    EXPECT_EQ(RegisteredEngineFolder(), registered);
}

TEST_F(AliasRoutingTest, WithoutARunningEngineBothConfigurationsGetTheAlias)
{
    SetAlias(QStringLiteral("LEDGER"), QStringLiteral("INTRBASE"), params);
    EXPECT_TRUE(HasAlias(mainEngine));
    EXPECT_TRUE(HasAlias(registered));
    // Written again, the alias is changed, not doubled.
    SetAlias(QStringLiteral("LEDGER"), QStringLiteral("INTRBASE"),
             {QStringLiteral("SERVER NAME=127.0.0.1:/db/b.ib")});
    TEngineConfig c;
    c.Load(registered + QStringLiteral("Idapi.cfg"));
    EXPECT_EQ(c.AliasNames(), QStringList{QStringLiteral("LEDGER")});
    EXPECT_EQ(c.AliasParams(QStringLiteral("LEDGER")),
              QStringList{QStringLiteral("SERVER NAME=127.0.0.1:/db/b.ib")});
}

TEST_F(AliasRoutingTest, AMissingMainConfigurationIsRaisedAfterTheRegisteredOne)
{
    QFile::remove(mainEngine + QStringLiteral("Idapi.cfg"));
    // A plain try block is used because the message is examined as well as the type.
    try {
        SetAlias(QStringLiteral("LEDGER"), QStringLiteral("INTRBASE"), params);
        FAIL() << "no error";
    } catch (const EInstallError &e) {
        EXPECT_TRUE(e.Message().contains(QStringLiteral("BDE configuration file")))
            << e.Message().toStdString();
    }
    // The failure of the main configuration must not cost the registered one its alias: that one
    // is written before the error is raised.
    EXPECT_TRUE(HasAlias(registered));
}

TEST_F(AliasRoutingTest, ARunningEngineGetsTheAliasAlone)
{
    const QString exe = main + engineName;
    // A copy of sleep under the engine's name stands for the running engine. It lies in the
    // program folder, yet the folder expected below is the engine folder beside it. TearDown ends
    // it long before its 30 seconds are over.
    QFile::copy(QStringLiteral("/bin/sleep"), exe);
    running = std::make_unique<QProcess>();
    running->start(exe, {QStringLiteral("30")});
    ASSERT_TRUE(running->waitForStarted());
    EXPECT_EQ(FindLoadedEngineFolder(), QDir::cleanPath(mainEngine) + QLatin1Char('/'));
    SetAlias(QStringLiteral("LEDGER"), QStringLiteral("INTRBASE"), params);
    EXPECT_TRUE(HasAlias(mainEngine));
    EXPECT_FALSE(HasAlias(registered));
}

TEST_F(AliasRoutingTest, AnUnknownDriverWritesNothing)
{
    // The unknown driver is passed over without an exception, which would fail the test here.
    SetAlias(QStringLiteral("LEDGER"), QStringLiteral("ORACLE"), params);
    EXPECT_FALSE(HasAlias(mainEngine));
    EXPECT_FALSE(HasAlias(registered));
}

} // namespace
