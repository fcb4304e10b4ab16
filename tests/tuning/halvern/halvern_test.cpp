// The tuning service program: starting the auxiliary program and installing its unit.

#include "tests/tuning/tuning_test_support.h"
#include "tuning/halvern/halvern_service.h"

#include <QDir>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Runs a copy of the service program as a child process and checks its exit code, its output and
// the files it leaves. SetUp places the copy in a temporary folder and, through machine registry
// values, points the unit folder and the service control program at the test's own places. The
// morvath script reports only through the file m_args, so a test waits for that file to see a
// start and checks that it is absent to see a refusal. The last test needs no fixture and calls
// HalvernUnitText directly.
class HalvernTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_program = m_dir.filePath(QStringLiteral("halvern"));
        // The program looks for morvath and its INI file beside its own path, so a copy in the
        // temporary folder lets each test choose what it finds there.
        ASSERT_TRUE(QFile::copy(QStringLiteral(LV_HALVERN_EXE), m_program));
        m_morvath = m_dir.filePath(QStringLiteral("morvath"));
        m_args = m_dir.filePath(QStringLiteral("morvath.args"));
        m_units = m_registry.dir.filePath(QStringLiteral("units"));
        ASSERT_TRUE(QDir().mkpath(m_units));
        SetMachineValues(kHalvernSettingsKey, {{QStringLiteral("UnitFolder"), m_units}});
        // Should systemd run here, its control program is a stand-in that records its calls.
        m_control = m_registry.dir.filePath(QStringLiteral("control.args"));
        WriteRecordingProgram(m_registry.dir.filePath(QStringLiteral("systemctl")), m_control);
        SetMachineValues(kServerSettingsKey,
                         {{QStringLiteral("Unit"), QStringLiteral("lv-test-fb.service")},
                          {QStringLiteral("ServiceControl"),
                           m_registry.dir.filePath(QStringLiteral("systemctl"))}});
    }

    // A stand-in morvath that writes its folder and arguments, one a line, in one step.
    void writeMorvath()
    {
        // The list goes to a ".tmp" file that is then renamed. A rename within one folder happens
        // at once, so morvathArgs, which waits for the final name to appear, cannot read half a
        // list.
        WriteTestFile(m_morvath,
                      QStringLiteral("#!/bin/sh\n{ pwd; for a in \"$@\"; do printf '%s\\n' "
                                     "\"$a\"; done; } > '%1.tmp' && mv '%1.tmp' '%1'\n")
                          .arg(m_args)
                          .toUtf8(),
                      0755);
    }

    // The script is started detached, so it may still be writing when the service program has
    // already ended; hence the wait. A timeout gives an empty list, which fails the caller's
    // comparison. SkipEmptyParts drops the empty piece after the last newline.
    QStringList morvathArgs()
    {
        if (!WaitFor([this] { return QFile::exists(m_args); })) return {};
        return QString::fromLocal8Bit(ReadTestFile(m_args))
            .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    TestRegistry m_registry;
    QTemporaryDir m_dir;
    QString m_program;
    QString m_morvath;
    QString m_args;
    QString m_units;
    QString m_control;
};

TEST_F(HalvernTest, StartsMorvathBesideItWithTheIniFilesArguments)
{
    // In the third case the count of 7 stands in another section and is ignored, so the default 10
    // stays, while the delay 500 and the mask 1 are taken: "-R10,500" and "-A1".
    struct Case {
        const char *Ini; // nullptr: no INI file
        const char *Attempts;
        const char *Affinity;
    } cases[] = {
        {nullptr, "-R10,10000", "-A2"},
        {"[Morvath]\nAttemptCount=3\n", "-R3,10000", "-A2"},
        {"[Other]\nAttemptCount=7\n[Morvath]\nAttemptDelay=500\nAffinityMask=1\n", "-R10,500",
         "-A1"},
    };
    writeMorvath();
    const QString ini = m_dir.filePath(QStringLiteral("halvern.ini"));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Ini ? c.Ini : "no ini");
        QFile::remove(ini);
        // Without this, morvathArgs would find the previous case's file at once and compare old
        // arguments.
        QFile::remove(m_args);
        if (c.Ini) WriteTestFile(ini, c.Ini);
        const TRunResult r = RunProgram(m_program, {});
        EXPECT_EQ(r.ExitCode, 0) << r.Err.toStdString();
        // The canonical path has its symbolic links resolved, to match what pwd prints when the
        // temporary folder is reached through a link.
        EXPECT_EQ(morvathArgs(),
                  (QStringList{QDir(m_dir.path()).canonicalPath(), QString::fromLatin1(c.Attempts),
                               QString::fromLatin1(c.Affinity)}));
    }
}

TEST_F(HalvernTest, WithoutMorvathTheStartFails)
{
    const TRunResult r = RunProgram(m_program, {});
    EXPECT_EQ(r.ExitCode, 1);
    EXPECT_TRUE(r.Err.contains(QStringLiteral("morvath"))) << r.Err.toStdString();
    EXPECT_FALSE(QFile::exists(m_args));
}

TEST_F(HalvernTest, AsRootOnlyAMorvathThatOnlyRootCanChangeIsStarted)
{
    // ServiceStart makes this check only for root, and giving the file to another owner needs root
    // as well.
    if (::geteuid() != 0) GTEST_SKIP() << "needs root";
    const QByteArray morvath = QFile::encodeName(m_morvath);
    const QByteArray folder = QFile::encodeName(m_dir.path());
    struct Case {
        const char *What;
        std::function<void()> Spoil;
    } cases[] = {
        {"another owner", [&] { ASSERT_EQ(::chown(morvath.constData(), 65534, 65534), 0); }},
        {"writable by others", [&] { ASSERT_EQ(::chmod(morvath.constData(), 0757), 0); }},
        {"writable by its group", [&] { ASSERT_EQ(::chmod(morvath.constData(), 0775), 0); }},
        {"folder writable by others", [&] { ASSERT_EQ(::chmod(folder.constData(), 0777), 0); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.What);
        // Folder mode, file owner and file mode are all put right before each case, because the
        // last case spoiled one of them. The refusal can then come only from this case's Spoil.
        ASSERT_EQ(::chmod(folder.constData(), 0700), 0);
        writeMorvath();
        ASSERT_EQ(::chown(morvath.constData(), 0, 0), 0);
        ASSERT_EQ(::chmod(morvath.constData(), 0755), 0);
        c.Spoil();
        EXPECT_FALSE(UnsafeForRoot(m_morvath).isEmpty());
        const TRunResult r = RunProgram(m_program, {});
        EXPECT_EQ(r.ExitCode, 1);
        EXPECT_TRUE(r.Err.contains(QStringLiteral("root"))) << r.Err.toStdString();
        // A detached script could write its file shortly after the program ends, so the absence
        // check waits a moment.
        QThread::msleep(100);
        EXPECT_FALSE(QFile::exists(m_args));
    }
    // The same arrangement left unspoiled is accepted, which shows that the refusals above come
    // from the spoiling.
    ASSERT_EQ(::chmod(folder.constData(), 0700), 0);
    writeMorvath();
    EXPECT_TRUE(UnsafeForRoot(m_morvath).isEmpty());
}

TEST_F(HalvernTest, InstallWritesTheUnitAndUninstallRemovesIt)
{
    const QString unit = m_units + QStringLiteral("/halvern.service");
    TRunResult r = RunProgram(m_program, {QStringLiteral("/INSTALL"), QStringLiteral("/SILENT")});
    EXPECT_EQ(r.ExitCode, 0) << r.Err.toStdString();
    EXPECT_TRUE(r.Out.isEmpty());
    EXPECT_TRUE(r.Err.isEmpty());
    // Splitting lets the checks below compare whole lines, so text inside a longer line does not
    // count.
    const QStringList lines = QString::fromUtf8(ReadTestFile(unit)).split(QLatin1Char('\n'));
    for (const char *line :
         {"[Service]", "Type=oneshot", "RemainAfterExit=yes", "KillMode=process",
          "Requires=lv-test-fb.service", "After=lv-test-fb.service", "WantedBy=multi-user.target"})
        EXPECT_TRUE(lines.contains(QString::fromLatin1(line))) << line;
    EXPECT_TRUE(lines.contains(QStringLiteral("ExecStart=\"%1\"").arg(m_program)));
    EXPECT_TRUE(lines.contains(QStringLiteral("WorkingDirectory=%1").arg(m_dir.path())));
    // The recorder writes one argument a line, so this reads as two calls, "daemon-reload" and
    // then "enable halvern.service". Without systemd the control program must not be called at
    // all.
    if (SystemdRuns())
        EXPECT_EQ(ReadTestFile(m_control), "daemon-reload\nenable\nhalvern.service\n");
    else
        EXPECT_FALSE(QFile::exists(m_control));

    r = RunProgram(m_program, {QStringLiteral("/uninstall")});
    EXPECT_EQ(r.ExitCode, 0) << r.Err.toStdString();
    EXPECT_EQ(r.Out.trimmed(), QStringLiteral("Service uninstalled successfully"));
    EXPECT_FALSE(QFile::exists(unit));

    // The unit is already gone, so a second removal fails. The run after it shows that the silent
    // switch hides the text but keeps the exit code 1.
    r = RunProgram(m_program, {QStringLiteral("/UNINSTALL")});
    EXPECT_EQ(r.ExitCode, 1);
    EXPECT_TRUE(r.Err.startsWith(QStringLiteral("Service \"Halvern\" failed to uninstall")))
        << r.Err.toStdString();
    r = RunProgram(m_program, {QStringLiteral("/UNINSTALL"), QStringLiteral("/SILENT")});
    EXPECT_EQ(r.ExitCode, 1);
    EXPECT_TRUE(r.Out.isEmpty() && r.Err.isEmpty());

    r = RunProgram(m_program, {QStringLiteral("/INSTALL")});
    EXPECT_EQ(r.ExitCode, 0);
    EXPECT_EQ(r.Out.trimmed(), QStringLiteral("Service installed successfully"));
    EXPECT_TRUE(QFile::exists(unit));
}

TEST(HalvernUnitTest, ProgramPathsAreQuotedForTheUnit)
{
    const QString text = HalvernUnitText(QStringLiteral("/opt/my $app/50%\"x\\/halvern"),
                                         QStringLiteral("db.service"));
    const QStringList lines = text.split(QLatin1Char('\n'));
    EXPECT_TRUE(lines.contains(QStringLiteral("ExecStart=\"/opt/my $$app/50%%\\\"x\\\\/halvern\"")))
        << text.toStdString();
    // Here only the percent sign is doubled. ExecStart also doubles the dollar sign and puts a
    // backslash before the quote and the backslash, so the two lines need different escaping.
    EXPECT_TRUE(lines.contains(QStringLiteral("WorkingDirectory=/opt/my $app/50%%\"x\\")));
    EXPECT_TRUE(lines.contains(QStringLiteral("Requires=db.service")));
}

} // namespace
