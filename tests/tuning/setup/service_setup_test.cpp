// The service setup against a stand-in database server: a port that answers on loopback and a
// process of the server's name.

#include "tests/tuning/tuning_test_support.h"
#include "tuning/setup/service_manager.h"
#include "tuning/setup/service_setup.h"

#include <QDir>
#include <QTcpServer>

#include <csignal>
#include <sched.h>
#include <sys/wait.h>
#include <thread>
#include <sys/stat.h>
#include <unistd.h>

namespace {

class ServiceSetupTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        // The folder of the programs may be entered by every user (a run without root rights).
        ASSERT_EQ(::chmod(QFile::encodeName(m_dir.path()).constData(), 0755), 0);
        m_setup = m_dir.filePath(QStringLiteral("setup"));
        m_halvern = m_dir.filePath(QStringLiteral("halvern"));
        ASSERT_TRUE(QFile::copy(QStringLiteral(LV_SETUP_EXE), m_setup));
        // The setup looks for the service program near itself, so both copies share a folder;
        // tests remove or move this one to change what is found.
        ASSERT_TRUE(QFile::copy(QStringLiteral(LV_HALVERN_EXE), m_halvern));
        m_units = m_registry.dir.filePath(QStringLiteral("units"));
        ASSERT_TRUE(QDir().mkpath(m_units));
        m_unit = m_units + QStringLiteral("/halvern.service");

        // Port 0 lets the system pick a free port, which is why serverPort() is written to the
        // settings below. The system completes connections to a listening socket by itself, so no
        // event loop has to run here.
        ASSERT_TRUE(m_listener.listen(QHostAddress::LocalHost, 0));
        // The stand-in server process: a copy of sleep under a name of this run's own.
        m_serverName = QStringLiteral("lvfb%1").arg(::getpid());
        const QString serverProgram = m_dir.filePath(m_serverName);
        ASSERT_TRUE(QFile::copy(QStringLiteral("/bin/sleep"), serverProgram));
        // The process sleeps for 300 seconds, long enough to outlast a test, and TearDown kills
        // it.
        m_server.start(serverProgram, {QStringLiteral("300")});
        ASSERT_TRUE(m_server.waitForStarted());
        m_serverPid = pid_t(m_server.processId());
        // Taken before any setup runs, this is the value that tests compare with when the server
        // must be left alone.
        m_serverAffinity = ProcessAffinity(m_serverPid);

        m_control = m_registry.dir.filePath(QStringLiteral("control.args"));
        WriteRecordingProgram(m_registry.dir.filePath(QStringLiteral("systemctl")), m_control);
        SetMachineValues(kServerSettingsKey,
                         {{QStringLiteral("Host"), QStringLiteral("127.0.0.1")},
                          {QStringLiteral("Port"), QString::number(m_listener.serverPort())},
                          {QStringLiteral("ProcessName"), m_serverName},
                          {QStringLiteral("Unit"), QStringLiteral("lv-test-fb.service")},
                          {QStringLiteral("ServiceControl"),
                           m_registry.dir.filePath(QStringLiteral("systemctl"))}});
        SetMachineValues(kHalvernSettingsKey, {{QStringLiteral("UnitFolder"), m_units}});
    }

    void TearDown() override
    {
        m_server.kill();
        m_server.waitForFinished(2000);
    }

    // The modifier runs in the child between fork and exec, so it can restrict the setup process
    // without touching the test's own rights or processors.
    TRunResult runSetup(const QStringList &args, const std::function<void()> &modifier = {})
    {
        return RunProgram(m_setup, args, modifier);
    }

    TestRegistry m_registry;
    QTemporaryDir m_dir;
    QString m_setup;
    QString m_halvern;
    QString m_units;
    QString m_unit;
    QString m_control;
    QTcpServer m_listener;
    QString m_serverName;
    QProcess m_server;
    pid_t m_serverPid = 0;
    std::uint64_t m_serverAffinity = 0;
};

TEST_F(ServiceSetupTest, SilentSetupInstallsTheServiceAndPinsTheServerToTheSecondProcessor)
{
    // Bit 1 of the mask, value 2, stands for processor 1. The setup inherits this run's affinity,
    // and without that processor it would install nothing, as the test with only the first
    // processor shows.
    if (!(ProcessAffinity(::getpid()) & 2)) GTEST_SKIP() << "this run may not use processor 1";
    const TRunResult r = runSetup({QStringLiteral("-silent")});
    EXPECT_EQ(r.ExitCode, 0) << r.Err.toStdString();
    EXPECT_TRUE(r.Out.isEmpty()) << r.Out.toStdString();
    EXPECT_TRUE(r.Err.isEmpty()) << r.Err.toStdString();
    // The mask 2 is binary 10: processor 1 and no other.
    EXPECT_EQ(ProcessAffinity(m_serverPid), 2u);
    EXPECT_TRUE(QString::fromUtf8(ReadTestFile(m_unit))
                    .contains(QStringLiteral("ExecStart=\"%1\"").arg(m_halvern)));

    // Run again, the service is there: it says so, and nothing when silent.
    TRunResult again = runSetup({});
    EXPECT_EQ(again.ExitCode, 0);
    EXPECT_EQ(again.Out, QStringLiteral("Halvern Service already installed on your PC.\n"));
    EXPECT_TRUE(again.Err.isEmpty());
    again = runSetup({QStringLiteral("/SILENT")});
    EXPECT_EQ(again.ExitCode, 0);
    EXPECT_TRUE(again.Out.isEmpty() && again.Err.isEmpty());
}

TEST_F(ServiceSetupTest, AnInstalledServiceEndsTheSetupBeforeAnythingChanges)
{
    // The mere presence of the unit file counts as an installed service. Its short text is
    // compared again at the end to show that it was not rewritten.
    WriteTestFile(m_unit, "[Unit]\n");
    const TRunResult r = runSetup({});
    EXPECT_EQ(r.ExitCode, 0);
    EXPECT_EQ(r.Out, QStringLiteral("Halvern Service already installed on your PC.\n"));
    EXPECT_EQ(ProcessAffinity(m_serverPid), m_serverAffinity);
    EXPECT_EQ(ReadTestFile(m_unit), "[Unit]\n");
}

TEST_F(ServiceSetupTest, ASetupThatMayUseOnlyTheFirstProcessorInstallsNothing)
{
    // Process number 0 means the caller, here the forked child, and the affinity set before exec
    // stays with the setup program.
    const TRunResult r = runSetup({}, [] {
        cpu_set_t set;
        CPU_ZERO(&set);
        CPU_SET(0, &set);
        sched_setaffinity(0, sizeof(set), &set);
    });
    // Having nothing to install is a success, so the exit code is 0 and the message goes to
    // standard output.
    EXPECT_EQ(r.ExitCode, 0) << r.Err.toStdString();
    EXPECT_EQ(r.Out,
              QStringLiteral(
                  "This installation of Interbase Server does not require Halvern Service.\n"));
    EXPECT_FALSE(QFile::exists(m_unit));
    EXPECT_EQ(ProcessAffinity(m_serverPid), m_serverAffinity);
}

TEST_F(ServiceSetupTest, TheServiceProgramReportsItsInstallation)
{
    if (!(ProcessAffinity(::getpid()) & 2)) GTEST_SKIP() << "this run may not use processor 1";
    // The program may also stand in a "bin" folder.
    ASSERT_TRUE(QDir(m_dir.path()).mkdir(QStringLiteral("bin")));
    const QString inBin = m_dir.filePath(QStringLiteral("bin/halvern"));
    // The file is moved, not copied, so the one in "bin" is the only one left to find.
    ASSERT_TRUE(QFile::rename(m_halvern, inBin));
    const TRunResult r = runSetup({});
    EXPECT_EQ(r.ExitCode, 0) << r.Err.toStdString();
    // This is the text the service program itself prints after "/INSTALL", so it shows that the
    // setup passes on that program's report.
    EXPECT_EQ(r.Out.trimmed(), QStringLiteral("Service installed successfully"));
    EXPECT_TRUE(QString::fromUtf8(ReadTestFile(m_unit))
                    .contains(QStringLiteral("ExecStart=\"%1\"").arg(inBin)));
}

TEST_F(ServiceSetupTest, FailuresAreReportedOnStandardError)
{
    // No service program.
    QFile::remove(m_halvern);
    TRunResult r = runSetup({});
    EXPECT_EQ(r.ExitCode, 1);
    EXPECT_EQ(r.Err, QStringLiteral("Cannot install Halvern Service.\n"));
    EXPECT_TRUE(r.Out.isEmpty());
    // Silent, the same failure shows only in the exit code.
    r = runSetup({QStringLiteral("-SILENT")});
    EXPECT_EQ(r.ExitCode, 1);
    EXPECT_TRUE(r.Out.isEmpty() && r.Err.isEmpty());

    // No server answering, and no unit that could start one.
    m_listener.close();
    // The service program is still missing here, yet the message is about the server: the server
    // is looked for first.
    r = runSetup({});
    EXPECT_EQ(r.ExitCode, 1);
    EXPECT_EQ(r.Err, QStringLiteral("Cannot find Interbase Service.\n"));
    EXPECT_FALSE(QFile::exists(m_unit));
}

TEST_F(ServiceSetupTest, OnlyAnAdministratorMayRunIt)
{
    // Without root rights a plain run already is the refused case. As root, the rest of the test
    // gives the rights up in the child.
    if (::geteuid() != 0) {
        const TRunResult r = runSetup({});
        EXPECT_EQ(r.ExitCode, 1);
        EXPECT_EQ(r.Err,
                  QStringLiteral(
                      "To run this program you have to have rights of local Administrator.\n"));
        return;
    }
    const TRunResult r = runSetup({}, [] {
        // The group must go first, since a process that has given up root can no longer change it.
        // Exit code 99 keeps a failed change apart from the expected 1.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(99);
    });
    EXPECT_EQ(r.ExitCode, 1);
    EXPECT_EQ(r.Err, QStringLiteral(
                         "To run this program you have to have rights of local Administrator.\n"));
    EXPECT_FALSE(QFile::exists(m_unit));
    EXPECT_EQ(ProcessAffinity(m_serverPid), m_serverAffinity);
}

TEST_F(ServiceSetupTest, ProcessesAreFoundByName)
{
    // The search gives the process id, or 0 for an empty name and for a name that no process
    // bears.
    EXPECT_EQ(FindProcess(m_serverName, 1, 0), m_serverPid);
    EXPECT_EQ(FindProcess(QString(), 3, 0), 0);
    EXPECT_EQ(FindProcess(m_serverName + QStringLiteral("x"), 2, 10), 0);
    // A process that starts between two walks is found by the later one.
    const QString late = m_dir.filePath(QStringLiteral("lvlate%1").arg(::getpid()));
    ASSERT_TRUE(QFile::copy(QStringLiteral("/bin/sleep"), late));
    // The path is encoded before the fork because the child of a threaded process may safely do
    // very little before exec; it only calls execl and, should that fail, _exit.
    const QByteArray path = QFile::encodeName(late);
    pid_t child = 0;
    std::thread starter([&] {
        // The delay lets the search begin before the process exists, so its first walk finds
        // nothing.
        QThread::msleep(150);
        child = ::fork();
        if (child == 0) {
            ::execl(path.constData(), path.constData(), "5", nullptr);
            ::_exit(127);
        }
    });
    const pid_t found = FindProcess(QFileInfo(late).fileName(), 20, 100);
    // The thread writes child, so it must have ended before child is read.
    starter.join();
    // A failed fork leaves -1, and kill with -1 would signal every process this user may signal.
    // The assertion ends the test before that.
    ASSERT_GT(child, 0);
    EXPECT_EQ(found, child);
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
}

TEST_F(ServiceSetupTest, SilentIsASwitchOfEitherForm)
{
    // The switch may stand at any position, in any case, after "-" or "/", but must match as a
    // whole word. The list holds no program path, so its first entry counts too.
    struct Case {
        QStringList Args;
        bool Silent;
    } cases[] = {
        {{QStringLiteral("-silent")}, true},
        {{QStringLiteral("/SILENT")}, true},
        {{QStringLiteral("x"), QStringLiteral("-Silent")}, true},
        {{QStringLiteral("silent")}, false},
        {{QStringLiteral("-silently")}, false},
        {{}, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(SilentSwitch(c.Args), c.Silent) << c.Args.join(QLatin1Char(' ')).toStdString();
}

TEST_F(ServiceSetupTest, TheServiceManagerSeesTheServerAndTheService)
{
    EXPECT_FALSE(TServiceManager::ServiceExists(QStringLiteral("Halvern")));
    EXPECT_FALSE(TServiceManager::ServiceExists(QString()));
    EXPECT_FALSE(TServiceManager::ServiceExists(QStringLiteral("Spooler")));
    WriteTestFile(m_unit, "[Unit]\n");
    // The name is given in lower case here, and the unit file alone makes the service exist.
    EXPECT_TRUE(TServiceManager::ServiceExists(QStringLiteral("halvern")));

    QStringList messages;
    {
        // The block ends the manager's life before the messages are compared, so that what it
        // reports on closing is included.
        TServiceManager manager;
        manager.SetServiceName(QStringLiteral("InterBaseServer"));
        manager.OnMessage = [&](TObject *, const QString &text) { messages << text; };
        EXPECT_TRUE(manager.OpenIfExists());
        EXPECT_TRUE(manager.Active());
        EXPECT_EQ(manager.State(), SERVICE_RUNNING);
        // Starting a service that already runs succeeds.
        EXPECT_TRUE(manager.Start());
    }
    EXPECT_EQ(messages, (QStringList{QStringLiteral("The service is running."),
                                     QStringLiteral("SCM Closed")}));
    EXPECT_TRUE(TServiceManager::StartServiceIfExists(QStringLiteral("InterBaseGuardian")));

    m_listener.close();
    // With the port closed nothing answers as the server. Where systemd runs, the result could
    // also depend on its units, so these checks are left out there.
    if (!SystemdRuns()) {
        EXPECT_FALSE(TServiceManager::ServiceExists(QStringLiteral("InterBaseServer")));
        EXPECT_FALSE(TServiceManager::StartServiceIfExists(QStringLiteral("InterBaseServer")));
    }
    TServiceManager unnamed;
    EXPECT_FALSE(unnamed.OpenIfExists());
    EXPECT_EQ(ServiceStateText(9), QStringLiteral("Unknown state condition"));
    EXPECT_EQ(ServiceStateText(SERVICE_STOPPED), QStringLiteral("The service is not running."));
}

} // namespace
