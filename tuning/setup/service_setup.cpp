/*
 * Runs the setup as a chain of checks that ends at the first one to settle the outcome, then
 * leaves the installation itself to the service program in a child process. The server has to be
 * started before its process is searched for, and the pid found there is what gets pinned. Each
 * early end goes through one of two lambdas, which print unless silent and supply the exit code.
 */
#include "tuning/setup/service_setup.h"

#include "installtools/ibserver/interbase_server.h"
#include "platform/rtl/exceptions.h"
#include "tuning/setup/service_manager.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTextStream>
#include <QThread>

#include <unistd.h>

namespace {

constexpr std::uint64_t kServerAffinity = 2;
constexpr int kProcessWalks = 10;
constexpr int kProcessWalkPauseMs = 10000;

} // namespace

bool SilentSwitch(const QStringList &arguments)
{
    for (const QString &a : arguments) {
        // Exactly one leading character is dropped, so "/Silent" matches and "--silent" does not.
        if ((a.startsWith(QLatin1Char('-')) || a.startsWith(QLatin1Char('/'))) &&
            a.mid(1).compare(QLatin1String("silent"), Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

pid_t FindProcess(const QString &name, int walks, int pauseMs)
{
    if (name.isEmpty()) return 0;
    for (int walk = 0; walk < walks; ++walk) {
        // The pause comes before each walk but the first: 10 walks at 10000 ms wait 90 s in all.
        if (walk > 0) QThread::msleep(pauseMs);
        const QList<pid_t> found = FindProcesses(name);
        if (!found.isEmpty()) return found.first();
    }
    return 0;
}

bool SetProcessAffinityMask(pid_t pid, std::uint64_t mask)
{
    try {
        const std::uint64_t allowed = ProcessAffinity(::getpid());
        // The result is dropped on purpose: the call is made for the exception it raises when the
        // affinity cannot be read, the one thing a mask of 0 tests.
        ProcessAffinity(pid);
        // Bit n stands for processor n. Mask 2 with allowed 15 gives 2; with allowed 1 it gives 0,
        // the case answered with false.
        if (mask > 0) SetProcessAffinity(pid, mask & allowed);
        return true;
    } catch (const Exception &) {
        return false;
    }
}

QString ServiceProgram(const QString &programFolder)
{
    const QDir dir(programFolder);
    for (const QString &candidate : {QStringLiteral("halvern"), QStringLiteral("bin/halvern")}) {
        const QFileInfo info(dir.filePath(candidate));
        // isFile() passes over a folder called "halvern", so the search goes on to "bin/halvern".
        if (info.isFile()) return info.absoluteFilePath();
    }
    return QString();
}

int RunServiceSetup(const QStringList &arguments, const QString &programFolder, QTextStream &out,
                    QTextStream &err)
{
    const bool silent = SilentSwitch(arguments);
    const auto information = [&](const char *text) {
        if (!silent) out << QString::fromUtf8(text) << Qt::endl;
        return 0;
    };
    const auto error = [&](const QString &text) {
        if (!silent) err << text << Qt::endl;
        return 1;
    };

    try {
        if (::geteuid() != 0) return error(QString::fromUtf8(kSetupNoAdmin));
        if (TServiceManager::ServiceExists(QStringLiteral("Halvern")))
            return information(kSetupAlreadyInstalled);
        // The second name is tried only when the first did not lead to a running server.
        if (!TServiceManager::StartServiceIfExists(QStringLiteral("InterBaseGuardian")) &&
            !TServiceManager::StartServiceIfExists(QStringLiteral("InterBaseServer")))
            return error(QString::fromUtf8(kSetupNoServerService));
        const pid_t server =
            FindProcess(ServerSettings().ProcessName, kProcessWalks, kProcessWalkPauseMs);
        if (server == 0) return error(QString::fromUtf8(kSetupNoServerProcess));
        // Not being able to pin the server counts as a planned end: exit code 0, nothing
        // installed.
        if (!SetProcessAffinityMask(server, kServerAffinity)) return information(kSetupNotRequired);

        const QString program = ServiceProgram(programFolder);
        if (program.isEmpty()) return error(QString::fromUtf8(kSetupNoServiceProgram));
        QStringList args{QStringLiteral("/INSTALL")};
        if (silent) args << QStringLiteral("/SILENT");
        QProcess p;
        // The child writes straight to this program's own streams, past the lambdas above, which
        // is why it needs "/SILENT" itself.
        p.setProcessChannelMode(QProcess::ForwardedChannels);
        p.setStandardInputFile(QProcess::nullDevice());
        p.setWorkingDirectory(QFileInfo(program).absolutePath());
        p.start(program, args);
        if (!p.waitForStarted(10000))
            return error(QStringLiteral("Cannot run %1: %2").arg(program, p.errorString()));
        // No time limit here; the exit code below is valid only once the child has ended.
        p.waitForFinished(-1);
        return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0 ? 0 : 1;
    } catch (const Exception &e) {
        return error(e.Message());
    }
}
