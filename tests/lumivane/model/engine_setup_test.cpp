/*
 * Checks how the installer sets up the database engine: which configuration file it picks, when it
 * starts an engine of its own, and which network and private folders it gives a session. The
 * fixture points the data, registry and runtime folders into one temporary directory. A test then
 * lays out configuration files, registry values or the DynamicBDE globals before it creates the
 * installer that reads them. The engine, those globals and the current directory belong to the
 * whole process, so set-up starts from a stopped engine and tear-down puts them back. One SQLite
 * row holding 7 shows that the alias SHOP reaches the test database.
 */
#include "lumivane/model/data/engine_setup.h"

#include "tests/platform/engine/engine_test_util.h"

#include "lumivane/foundation/environment.h"
#include "lumivane/foundation/folders.h"
#include "platform/engine/database.h"
#include "platform/engine/engine_config.h"
#include "platform/engine/session.h"
#include "platform/rtl/exceptions.h"
#include "platform/system/named_mutex.h"
#include "platform/system/registry.h"
#include "platform/system/system_paths.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <latch>
#include <thread>

namespace {

class EngineSetupTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ShutdownEngine();
        SetSystemRuntimeFolder(Root("run"));
        SetUserRegistryFolder(Root("reg/user"));
        SetSystemRegistryFolder(Root("reg/system"));
        TFolderEnvironment env = FolderEnvironment();
        env.ProgramName = QStringLiteral("Lumivane");
        env.ProgramFile = Root("app/bin/lumivane");
        env.UserDataBase = Root("appdata");
        env.CommonDataBase = Root("common");
        env.DocumentsBase = Root("docs");
        env.TempBase = Root("tmp");
        QDir().mkpath(env.TempBase);
        QDir().mkpath(Root("app/bin"));
        SetFolderEnvironment(env);
        // Remembered because starting the settings' engine moves the process into the engine
        // folder.
        m_startDir = QDir::currentPath();
        m_db = std::make_unique<TempDatabase>(kSqliteCase);
        m_db->Connect()->ExecSql(QStringLiteral("CREATE TABLE t (id INTEGER)"));
        m_db->Connect()->ExecSql(QStringLiteral("INSERT INTO t VALUES (7)"));
    }
    void TearDown() override
    {
        // Freeing the installer ends an engine it started itself; ShutdownEngine then covers one
        // started directly, as NetworkControlFolders does with StartEngine.
        FreeInstaller();
        ShutdownEngine();
        // The process has to leave the temporary directory before m_dir deletes it, as some
        // systems refuse to remove a current directory.
        QDir::setCurrent(m_startDir);
        DynamicBDEEnabled = false;
        DynamicBDECollisionFree = false;
        DynamicBDEPath.clear();
        DynamicBDEConfigFile.clear();
        RestoreFolderEnvironment();
        SetUserRegistryFolder(QString());
        SetSystemRegistryFolder(QString());
        SetSystemRuntimeFolder(QString());
    }
    QString Root(const QString &name) const { return m_dir.path() + QLatin1Char('/') + name; }
    /// An engine configuration file with the alias SHOP over the test database.
    void WriteConfig(const QString &file, const QString &netDir = QString())
    {
        QDir().mkpath(QFileInfo(file).absolutePath());
        TEngineConfig config;
        // Save takes no path, so this Load also names the file to write, even when that file does
        // not exist yet.
        config.Load(file);
        config.AddAlias(QStringLiteral("SHOP"), QStringLiteral("SQLITE"),
                        {QStringLiteral("PATH=") + m_db->Path()});
        // An empty netDir leaves the driver's entry untouched instead of writing an empty one.
        if (!netDir.isEmpty())
            config.SetDriverInitValue(QStringLiteral("PARADOX"), QStringLiteral("NET DIR"), netDir);
        config.Save();
    }
    /// The value of the one row of SHOP's table, read through the default session.
    int ReadShop()
    {
        TDatabase *db = Session()->OpenDatabase(QStringLiteral("SHOP"));
        auto st = db->Connection()->Prepare(QStringLiteral("SELECT id FROM t"));
        st->Execute();
        // No row gives -1, which cannot be mistaken for the stored 7.
        return st->Fetch() ? st->Value(0).toInt() : -1;
    }

    QTemporaryDir m_dir;
    QString m_startDir;
    std::unique_ptr<TempDatabase> m_db;
};

TEST_F(EngineSetupTest, TheEngineFolderBesideTheProgramGivesTheAliases)
{
    WriteConfig(Root("app/Common/Bde32/Idapi.cfg"));
    // The program is app/bin/lumivane, so Common/Bde32 is looked for one level above its folder,
    // next to bin.
    EXPECT_EQ(DefaultEngineConfigFile(), QDir::cleanPath(Root("app/Common/Bde32/Idapi.cfg")));
    CreateInstaller();
    EXPECT_EQ(ReadShop(), 7);
    EXPECT_FALSE(GetInstaller()->EngineStarted()) << "the engine of the settings is not used";
}

TEST_F(EngineSetupTest, TheRegisteredEngineFolderServesWhenTheProgramHasNone)
{
    // Checked before anything is registered, so the alias read below can only come from the
    // registered folder.
    EXPECT_TRUE(DefaultEngineConfigFile().isEmpty());
    WriteConfig(Root("bde/Idapi.cfg"));
    TRegistry reg(KEY_ALL_ACCESS);
    reg.SetRootKey(HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(reg.OpenKey(QStringLiteral("SOFTWARE\\Borland\\Database Engine"), true));
    // DllPath names the folder; the installer finds Idapi.cfg inside it.
    reg.WriteString(QStringLiteral("DllPath"), Root("bde"));
    reg.CloseKey();
    CreateInstaller();
    EXPECT_EQ(ReadShop(), 7);
}

TEST_F(EngineSetupTest, TheSettingsEngineStartsInItsFolderAndEndsWithTheInstaller)
{
    const QString file = Root("engine/custom.cfg");
    WriteConfig(file, QStringLiteral("C:\\"));
    WriteConfig(Root("app/Common/Bde32/Idapi.cfg")); // not used
    // The globals must be set before CreateInstaller, which starts the engine from them.
    DynamicBDEEnabled = true;
    DynamicBDEConfigFile = file;
    DynamicBDEPath = Root("engine");
    CreateInstaller();
    EXPECT_EQ(ReadShop(), 7);
    TInstaller *installer = GetInstaller();
    EXPECT_TRUE(installer->EngineStarted());
    // Both configurations lead SHOP to the same database, so reading 7 does not tell them apart;
    // the file name does.
    EXPECT_EQ(EngineConfig().FileName(), file);
    // The temporary directory may be reached through a symbolic link, while the current path is
    // reported resolved, hence the canonical form.
    EXPECT_EQ(QDir::currentPath(), QDir(Root("engine")).canonicalPath());
    EXPECT_EQ(Session()->NetFileDir(), QDir::cleanPath(GetCommonDataFolder()) + QLatin1Char('/'))
        << "a drive root is no network control folder";
    installer->RestoreCurrentDir();
    EXPECT_EQ(QDir::currentPath(), m_startDir);
    FreeInstaller();
    EXPECT_TRUE(EngineConfig().FileName().isEmpty()) << "the engine started here is shut down";
    EXPECT_FALSE(Session()->Active());
}

TEST_F(EngineSetupTest, NetworkControlFolders)
{
    // A root, with or without a drive letter, is replaced by the common data folder. A real folder
    // or no entry leaves the session's own setting empty.
    struct Case {
        QString configured;
        QString expected; // the session's setting
    };
    const QString common = QDir::cleanPath(GetCommonDataFolder()) + QLatin1Char('/');
    for (const Case &c : {Case{QStringLiteral("/"), common}, Case{QStringLiteral("d:/"), common},
                          Case{Root("net"), QString()}, Case{QString(), QString()}}) {
        ShutdownEngine();
        WriteConfig(Root("e/x.cfg"), c.configured);
        StartEngine(Root("e/x.cfg"));
        TSession session(QStringLiteral("NetTest"));
        TInstaller installer;
        installer.SetupNetDir(&session);
        EXPECT_EQ(session.NetFileDir(), c.expected) << qPrintable(c.configured);
        // WriteConfig loads what is already there, so without this the last case, which writes no
        // NET DIR, would inherit the folder of the case before it.
        QFile::remove(Root("e/x.cfg"));
    }
}

TEST_F(EngineSetupTest, TheSettingsEngineNeedsAnExistingFile)
{
    DynamicBDEEnabled = true;
    DynamicBDEConfigFile = Root("missing.cfg");
    TInstaller installer;
    EXPECT_FALSE(installer.UseDynamicEngine());
    DynamicBDEConfigFile = Root("missing.cfg");
    WriteConfig(Root("missing.cfg"));
    // The file exists by now, but this installer decided at its first question; only a new one
    // looks again.
    EXPECT_FALSE(installer.UseDynamicEngine()) << "the answer is kept";
    TInstaller other;
    EXPECT_TRUE(other.UseDynamicEngine());
    DynamicBDEEnabled = false;
    TInstaller off;
    EXPECT_FALSE(off.UseDynamicEngine());
}

TEST_F(EngineSetupTest, EachInstanceGetsAPrivateFolderOfItsOwn)
{
    // Has to match the lock name the installer builds, or the thread below would block nothing and
    // the second instance would get number 1.
    const QString base = ProgramUserName(QStringLiteral("TInstaller")) + QStringLiteral("_Private");
    // Another instance holds number 1 (a lock of another thread stands for it).
    std::latch held(1);
    std::latch done(1);
    std::thread other([&] {
        TNamedMutex lock(base + QStringLiteral("1"));
        ASSERT_TRUE(lock.Acquire(1000));
        held.count_down();
        done.wait();
    });
    // Number 1 must be taken before the second instance looks for a free one.
    held.wait();
    {
        TInstaller second;
        TSession session(QStringLiteral("Second"));
        second.SetupPrivateDir(&session);
        EXPECT_EQ(second.PrivateNumber(), 2);
        EXPECT_EQ(session.PrivateDir(), GetUserDataFolder() + QStringLiteral("/Private2"));
        EXPECT_TRUE(QFileInfo(session.PrivateDir()).isDir());
        // Every call makes the folder again and keeps the number.
        QDir(session.PrivateDir()).removeRecursively();
        second.SetupPrivateDir(&session);
        EXPECT_EQ(second.PrivateNumber(), 2);
        EXPECT_TRUE(QFileInfo(session.PrivateDir()).isDir());
    }
    done.count_down();
    // After the join the thread's lock object is gone, so number 1 is free again for the next
    // instance.
    other.join();
    TInstaller next;
    TSession session(QStringLiteral("Next"));
    next.SetupPrivateDir(&session);
    EXPECT_EQ(next.PrivateNumber(), 1) << "after the first instance ended";
}

TEST_F(EngineSetupTest, ALockThatCannotBeMadeTakesNoNumber)
{
    const QString base = ProgramUserName(QStringLiteral("TInstaller")) + QStringLiteral("_Private");
    // A folder where the lock file of number 1 would be: that lock cannot be made.
    const QString lockFile = TNamedMutex::LockFileFor(base + QStringLiteral("1"));
    // A plain file left at this path would keep mkpath from making the folder.
    QFile::remove(lockFile);
    ASSERT_TRUE(QDir().mkpath(lockFile));
    TInstaller installer;
    TSession session(QStringLiteral("Blocked"));
    installer.SetupPrivateDir(&session);
    EXPECT_EQ(installer.PrivateNumber(), 2);
    QDir(lockFile).removeRecursively();
}

TEST_F(EngineSetupTest, TheSessionPasswordIsAnEngineSetting)
{
    TSession session(QStringLiteral("Protected"));
    session.AddPassword(QStringLiteral("stale"));
    bool cont = false;
    AddSessionPassword(&session, cont);
    EXPECT_TRUE(cont);
    // Exactly one entry is expected: the call replaces the passwords the session had, here
    // "stale", instead of adding to them.
    EXPECT_EQ(session.Passwords(), QStringList{QStringLiteral("LumVan")});
    EngineConfig().SetDriverInitValue(QStringLiteral("PARADOX"), QStringLiteral("SESSION PASSWORD"),
                                      QStringLiteral("OurOwn"));
    AddSessionPassword(&session, cont);
    EXPECT_EQ(session.Passwords(), QStringList{QStringLiteral("OurOwn")});

    {
        // The constructor hooks the password event of the default session and the destructor takes
        // it off, hence the inner scope.
        TInstaller installer;
        EXPECT_TRUE(Session()->OnPassword);
    }
    EXPECT_FALSE(Session()->OnPassword);
}

} // namespace
