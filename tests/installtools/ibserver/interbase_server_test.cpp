// The database server helper: settings from the registry, "running" as answering on the
// port, starting through the control program, database names, processes and affinity.

#include "installtools/ibserver/interbase_server.h"
#include "tests/installtools/install_test_support.h"

#include "platform/system/os_error.h"
#include "platform/system/registry.h"

#include <QProcess>
#include <QTcpServer>

#include <sched.h>
#include <unistd.h>

namespace {

void WriteServerSetting(const QString &name, const QString &value)
{
    TRegistry reg;
    reg.SetRootKey(HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(reg.OpenKey(QString::fromLatin1(kServerSettingsKey), true));
    reg.WriteString(name, value);
}

TEST(ServerSettingsTest, DefaultsWithoutRegistryValues)
{
    // Has to exist before ServerSettings is called, so that the defaults are not hidden by values
    // on the machine.
    TestRegistry registry;
    const TServerSettings s = ServerSettings();
    EXPECT_EQ(s.Host, QStringLiteral("127.0.0.1"));
    EXPECT_EQ(s.Port, 3050);
    EXPECT_EQ(s.Unit, QStringLiteral("firebird3.0.service"));
    EXPECT_EQ(s.ProcessName, QStringLiteral("firebird"));
    EXPECT_EQ(s.DataFolder, QStringLiteral("/var/lib/firebird/3.0/data/"));
    EXPECT_EQ(s.ProgramsFolder, QStringLiteral("/opt/"));
    EXPECT_EQ(s.ServiceControl, QStringLiteral("systemctl"));
}

TEST(ServerSettingsTest, RegistryValuesOverrideAndFoldersGetTheirSlash)
{
    TestRegistry registry;
    WriteServerSetting(QStringLiteral("Unit"), QStringLiteral("fb.service"));
    WriteServerSetting(QStringLiteral("ProcessName"), QStringLiteral("fbserver"));
    // One folder is written without its closing slash and the next with it; both must end in
    // exactly one.
    WriteServerSetting(QStringLiteral("DataFolder"), QStringLiteral("/srv/db"));
    WriteServerSetting(QStringLiteral("ProgramsFolder"), QStringLiteral("/usr/local/lib/"));
    WriteServerSetting(QStringLiteral("Port"), QStringLiteral("3051"));
    WriteServerSetting(QStringLiteral("Host"), QStringLiteral("  "));
    const TServerSettings s = ServerSettings();
    EXPECT_EQ(s.Unit, QStringLiteral("fb.service"));
    EXPECT_EQ(s.ProcessName, QStringLiteral("fbserver"));
    EXPECT_EQ(s.DataFolder, QStringLiteral("/srv/db/"));
    EXPECT_EQ(s.ProgramsFolder, QStringLiteral("/usr/local/lib/"));
    EXPECT_EQ(s.Port, 3051);
    EXPECT_EQ(s.Host, QStringLiteral("127.0.0.1")) << "a blank value keeps the default";

    // 70000 is above the highest port, 65535. The default returns, rather than the 4464 that
    // cutting to 16 bits would give.
    WriteServerSetting(QStringLiteral("Port"), QStringLiteral("70000"));
    EXPECT_EQ(ServerSettings().Port, 3050);
}

TEST(ServerRunningTest, RunningMeansAnsweringOnThePort)
{
    QTcpServer listener;
    // Port 0 lets the system pick a free port, which is then read back into the settings.
    ASSERT_TRUE(listener.listen(QHostAddress::LocalHost, 0));
    TServerSettings s;
    s.Port = listener.serverPort();
    EXPECT_TRUE(IsServerRunning(s));
    listener.close();
    EXPECT_FALSE(IsServerRunning(s, 500));
}

class StartServerTest : public ::testing::Test {
protected:
    // A stand-in control program that records its arguments and ends with `exitCode`.
    TServerSettings StandIn(int exitCode, const QByteArray &message = QByteArray())
    {
        TServerSettings s;
        s.Unit = QStringLiteral("fb-test.service");
        s.ServiceControl = dir.path() + QStringLiteral("/control");
        // Prints each argument on its own line, so the test can tell two arguments from one
        // containing a space. The message sits between single quotes in the script and must not
        // contain one.
        WriteTestFile(s.ServiceControl,
                      "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"" + dir.path().toLocal8Bit() +
                          "/args\"\necho '" + message + "'\nexit " + QByteArray::number(exitCode) +
                          "\n",
                      0700);
        return s;
    }
    QTemporaryDir dir;
};

TEST_F(StartServerTest, RunsTheControlProgramWithTheUnit)
{
    StartServer(StandIn(0));
    EXPECT_EQ(ReadTestFile(dir.path() + QStringLiteral("/args")), "start\nfb-test.service\n");
}

TEST_F(StartServerTest, AFailingStartRaisesTheProgramsMessage)
{
    const TServerSettings s = StandIn(5, "Unit fb-test.service not found.");
    try {
        StartServer(s);
        // FAIL returns from the test instead of throwing, so the handler below cannot swallow it.
        FAIL() << "no error";
    } catch (const EOSError &e) {
        EXPECT_TRUE(e.Message().contains(QStringLiteral("Unit fb-test.service not found.")))
            << e.Message().toStdString();
    }
}

TEST_F(StartServerTest, AMissingControlProgramRaises)
{
    TServerSettings s;
    s.ServiceControl = dir.path() + QStringLiteral("/nothing-here");
    EXPECT_THROW(StartServer(s), EOSError);
}

TEST(ServerDatabaseNameTest, LocalPathsGetTheServer)
{
    TServerSettings s;
    // The default port 3050 is left out of the name; another is added as host/port. A colon inside
    // a path that starts with a slash does not make it remote, names with a host stay as they are,
    // and a bare alias gets the server.
    struct Case {
        const char *path;
        int port;
        const char *expected;
    } cases[] = {
        {"/var/db/app.ib", 3050, "127.0.0.1:/var/db/app.ib"},
        {"/var/db/app.ib", 3051, "127.0.0.1/3051:/var/db/app.ib"},
        {"/var/db/a:b.ib", 3050, "127.0.0.1:/var/db/a:b.ib"},
        {"dbhost:/var/db/app.ib", 3050, "dbhost:/var/db/app.ib"},
        {"dbhost/3052:/x.ib", 3050, "dbhost/3052:/x.ib"},
        {"employee", 3050, "127.0.0.1:employee"},
    };
    for (const Case &c : cases) {
        s.Port = c.port;
        EXPECT_EQ(ServerDatabaseName(s, QString::fromLatin1(c.path)),
                  QString::fromLatin1(c.expected))
            << c.path;
    }
}

class ProcessTest : public ::testing::Test {
protected:
    // Starts a copy of sleep under the given name; killed at the end.
    qint64 StartNamed(const QString &name)
    {
        const QString exe = dir.path() + QLatin1Char('/') + name;
        // A second process of the same name reuses the file; copying over it would fail anyway, as
        // QFile::copy does not overwrite.
        if (!QFile::exists(exe)) QFile::copy(QStringLiteral("/bin/sleep"), exe);
        auto p = std::make_unique<QProcess>();
        p->start(exe, {QStringLiteral("30")});
        EXPECT_TRUE(p->waitForStarted());
        const qint64 pid = p->processId();
        // The QProcess must be kept, because its destructor kills the process.
        m_processes.push_back(std::move(p));
        return pid;
    }
    void TearDown() override
    {
        for (auto &p : m_processes) {
            p->kill();
            // Waiting collects the ended process, so that it does not linger in the process table
            // for later searches.
            p->waitForFinished();
        }
    }
    QTemporaryDir dir;
    std::vector<std::unique_ptr<QProcess>> m_processes;
};

TEST_F(ProcessTest, FindsProcessesByName)
{
    const qint64 a = StartNamed(QStringLiteral("lvfbstandin"));
    const qint64 b = StartNamed(QStringLiteral("lvfbstandin"));
    const QList<pid_t> found = FindProcesses(QStringLiteral("lvfbstandin"));
    ASSERT_EQ(found.size(), 2);
    // Results are expected in ascending order of process id, whichever of the two was started
    // first.
    EXPECT_EQ(found[0], pid_t(std::min(a, b)));
    EXPECT_EQ(found[1], pid_t(std::max(a, b)));
    EXPECT_TRUE(FindProcesses(QStringLiteral("lvfbstandi")).isEmpty()) << "no prefix matches";
}

TEST_F(ProcessTest, LongNamesAreComparedWhole)
{
    // Linux keeps just 15 characters of a process's short name, here "lvfbstandin-lon", which both
    // names share. The full name has to come from elsewhere.
    const qint64 pid = StartNamed(QStringLiteral("lvfbstandin-longname-a"));
    const QList<pid_t> found = FindProcesses(QStringLiteral("lvfbstandin-longname-a"));
    ASSERT_EQ(found.size(), 1);
    EXPECT_EQ(found[0], pid_t(pid));
    EXPECT_TRUE(FindProcesses(QStringLiteral("lvfbstandin-longname-b")).isEmpty())
        << "the same first 15 characters are not the same name";
}

TEST_F(ProcessTest, AffinityIsSetAndReadBack)
{
    const qint64 pid = StartNamed(QStringLiteral("lvaffinity"));
    const std::uint64_t allowed = ProcessAffinity(pid_t(pid));
    ASSERT_NE(allowed, 0u);
    // Keeps the lowest set bit: for 1100 the complement plus one ends in 0100, and the AND leaves
    // 0100. Picking from the allowed set matters, as processor 0 may be closed to this process.
    std::uint64_t one = allowed & (~allowed + 1); // the lowest allowed processor
    SetProcessAffinity(pid_t(pid), one);
    EXPECT_EQ(ProcessAffinity(pid_t(pid)), one);
    // An empty mask would leave no processor to run on; the system refuses it.
    EXPECT_THROW(SetProcessAffinity(pid_t(pid), 0), EOSError);
}

TEST(ProcessAffinityTest, NoSuchProcessRaises)
{
    // This id is far above the largest that Linux hands out, 4194304, so no process can have it.
    EXPECT_THROW(ProcessAffinity(pid_t(0x7ffffff0)), EOSError);
    EXPECT_THROW(SetProcessAffinity(pid_t(0x7ffffff0), 1), EOSError);
}

} // namespace
