/*
 * Reads where the database server lives, checks whether it answers, starts it, and looks up and
 * pins processes. ServerSettings turns the registry into a plain value that the probing, starting
 * and naming functions take as a parameter. Nothing is cached here, so a changed registry value
 * takes effect with the next ServerSettings call. StartServer returns when the control program
 * ends, not when the port answers, so code that needs a connection has to ask IsServerRunning
 * afterwards. FindProcesses yields the kind of id the two affinity functions expect.
 */
#include "installtools/ibserver/interbase_server.h"

#include "platform/system/os_error.h"
#include "platform/system/registry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <algorithm>
#include <cerrno>
#include <netdb.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

QString WithTrailingSlash(const QString &folder)
{
    return folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
}

// The first line of a small file of /proc, empty when it cannot be read.
QByteArray ReadProcFile(const QString &fileName)
{
    // Files of /proc report a size of zero, so a fixed amount is requested; longer content is cut
    // at 4096 bytes.
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.read(4096);
}

} // namespace

TServerSettings ServerSettings()
{
    TServerSettings s;
    TRegistry reg(KEY_READ);
    reg.SetRootKey(HKEY_LOCAL_MACHINE);
    // The defaults already end with "/", so this early return may skip the slash handling at the
    // end.
    if (!reg.OpenKeyReadOnly(QString::fromLatin1(kServerSettingsKey))) return s;
    const auto text = [&reg](const char *name, QString &value) {
        const QString v = reg.ValueExists(QLatin1String(name))
                              ? reg.ReadString(QLatin1String(name)).trimmed()
                              : QString();
        if (!v.isEmpty()) value = v;
    };
    text("Host", s.Host);
    text("Unit", s.Unit);
    text("ProcessName", s.ProcessName);
    text("DataFolder", s.DataFolder);
    text("ProgramsFolder", s.ProgramsFolder);
    text("ServiceControl", s.ServiceControl);
    if (reg.ValueExists(QStringLiteral("Port"))) {
        // Either kind of value will do: an integer, or its text.
        int port = 0;
        if (reg.GetDataType(QStringLiteral("Port")) == rdInteger)
            port = reg.ReadInteger(QStringLiteral("Port"));
        else
            port = reg.ReadString(QStringLiteral("Port")).trimmed().toInt();
        // toInt gives 0 for text that is no number, so "abc" fails this check just as 70000 does,
        // and 3050 stays.
        if (port > 0 && port < 65536) s.Port = port;
    }
    s.DataFolder = WithTrailingSlash(s.DataFolder);
    s.ProgramsFolder = WithTrailingSlash(s.ProgramsFolder);
    return s;
}

bool IsServerRunning(const TServerSettings &settings, int timeoutMs)
{
    // Plain sockets, so that console programs without an application object can ask too.
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *found = nullptr;
    const QByteArray host = settings.Host.toLocal8Bit();
    const QByteArray port = QByteArray::number(settings.Port);
    if (getaddrinfo(host.constData(), port.constData(), &hints, &found) != 0) return false;
    bool up = false;
    // A host name may resolve to several addresses, and one that accepts is enough. The timeout
    // applies to each address, so two silent ones can take twice timeoutMs.
    for (addrinfo *ai = found; ai && !up; ai = ai->ai_next) {
        const int fd =
            socket(ai->ai_family, ai->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, ai->ai_protocol);
        if (fd < 0) continue;
        if (connect(fd, ai->ai_addr, ai->ai_addrlen) == 0) {
            up = true;
        } else if (errno == EINPROGRESS) {
            pollfd p{fd, POLLOUT, 0};
            if (poll(&p, 1, timeoutMs) == 1) {
                int error = 0;
                socklen_t len = sizeof(error);
                // A refused connection wakes poll as well, so writability alone proves nothing;
                // SO_ERROR holds the real outcome of the connect.
                up = getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) == 0 && error == 0;
            }
        }
        close(fd);
    }
    freeaddrinfo(found);
    return up;
}

void StartServer(const TServerSettings &settings)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    // With an empty input, a control program that reads an answer gets end of file instead of
    // waiting.
    p.setStandardInputFile(QProcess::nullDevice());
    p.start(settings.ServiceControl, {QStringLiteral("start"), settings.Unit});
    if (!p.waitForStarted(10000))
        throw EOSError(
            ENOENT,
            QStringLiteral("Cannot run %1: %2").arg(settings.ServiceControl, p.errorString()));
    if (!p.waitForFinished(120000)) {
        p.kill();
        p.waitForFinished(1000);
        throw EOSError(ETIMEDOUT, QStringLiteral("%1 start %2 did not finish")
                                      .arg(settings.ServiceControl, settings.Unit));
    }
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        // The channels are merged, so this includes what the program wrote to its error output.
        // The exit code appears only when it printed nothing.
        QString text = QString::fromLocal8Bit(p.readAll()).trimmed();
        if (text.isEmpty())
            text = QStringLiteral("%1 start %2 failed with exit code %3")
                       .arg(settings.ServiceControl, settings.Unit)
                       .arg(p.exitCode());
        throw EOSError(0, text);
    }
}

bool SystemdRuns()
{
    return QFileInfo(QStringLiteral("/run/systemd/system")).isDir();
}

QString ServerDatabaseName(const TServerSettings &settings, const QString &path)
{
    // An absolute path is a file of this machine's server; anything else with a ':' names its
    // server already ("host:path", "host/port:path").
    if (!path.startsWith(QLatin1Char('/')) && path.contains(QLatin1Char(':'))) return path;
    QString host = settings.Host;
    if (settings.Port != 3050) host += QLatin1Char('/') + QString::number(settings.Port);
    return host + QLatin1Char(':') + path;
}

QList<pid_t> FindProcesses(const QString &name)
{
    QList<pid_t> found;
    if (name.isEmpty()) return found;
    // For example "firebird-superserver" is looked up as "firebird-supers", and the full name is
    // then checked against the command line.
    const QString kernelName = name.left(15);
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString &entry : entries) {
        bool ok = false;
        const long pid = entry.toLong(&ok);
        // Entries such as "self" are not process ids. A process that ends during the loop reads as
        // an empty name and drops out below.
        if (!ok || pid <= 0) continue;
        const QString base = QStringLiteral("/proc/") + entry;
        const QString comm = QString::fromLocal8Bit(ReadProcFile(base + QStringLiteral("/comm")))
                                 .section(QLatin1Char('\n'), 0, 0);
        if (comm != kernelName) continue;
        if (name.size() > 15) {
            const QByteArray cmdline = ReadProcFile(base + QStringLiteral("/cmdline"));
            // Arguments in cmdline are separated by zero bytes, so the part before the first one
            // is the program as it was started.
            const QString argv0 = QString::fromLocal8Bit(cmdline.left(cmdline.indexOf('\0')));
            if (QFileInfo(argv0).fileName() != name) continue;
        }
        found.append(pid_t(pid));
    }
    std::sort(found.begin(), found.end());
    return found;
}

std::uint64_t ProcessAffinity(pid_t pid)
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(pid, sizeof(set), &set) != 0)
        RaiseLastOSError(QStringLiteral("process %1").arg(pid));
    std::uint64_t mask = 0;
    // Processors 0 and 2 give 1 + 4 = 5. Higher processors than 63 have no bit, so they are
    // missing from the result.
    for (int cpu = 0; cpu < 64; ++cpu)
        if (CPU_ISSET(cpu, &set)) mask |= std::uint64_t(1) << cpu;
    return mask;
}

void SetProcessAffinity(pid_t pid, std::uint64_t mask)
{
    if (mask == 0) RaiseOSError(EINVAL);
    cpu_set_t set;
    CPU_ZERO(&set);
    for (int cpu = 0; cpu < 64; ++cpu)
        if (mask & (std::uint64_t(1) << cpu)) CPU_SET(cpu, &set);
    if (sched_setaffinity(pid, sizeof(set), &set) != 0)
        RaiseLastOSError(QStringLiteral("process %1").arg(pid));
}
