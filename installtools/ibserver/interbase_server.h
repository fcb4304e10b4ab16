#pragma once
// The application's database server as the installation tools, the schedule viewer and the
// tuning service see it: a Firebird server on this machine, run by a systemd unit.
//
// The server counts as running when it answers on its host and port (127.0.0.1:3050 unless
// set otherwise); starting it is "<ServiceControl> start <Unit>". Where it lives is read from
// HKEY_LOCAL_MACHINE "SOFTWARE\Vantreel\Server", each value with its default:
//   Host            "127.0.0.1"                     the address the server answers on
//   Port            3050                            its port
//   Unit            "firebird3.0.service"           the unit that runs the server and guardian
//   ProcessName     "firebird"                      the server process's name
//   DataFolder      "/var/lib/firebird/3.0/data/"   where new databases go
//   ProgramsFolder  "/opt/"                         the system programs folder
//   ServiceControl  "systemctl"                     the program that starts units
// Folders are given with a trailing "/".

#include <QList>
#include <QString>

#include <cstdint>
#include <sys/types.h>

/// The registry key (HKEY_LOCAL_MACHINE) that holds the server settings.
inline constexpr const char *kServerSettingsKey = "SOFTWARE\\Vantreel\\Server";
/// The administrator login offered by default.
inline constexpr const char *kServerAdminUser = "SYSDBA";

struct TServerSettings {
    QString Host = QStringLiteral("127.0.0.1");
    int Port = 3050;
    QString Unit = QStringLiteral("firebird3.0.service");
    QString ProcessName = QStringLiteral("firebird");
    QString DataFolder = QStringLiteral("/var/lib/firebird/3.0/data/");
    QString ProgramsFolder = QStringLiteral("/opt/");
    QString ServiceControl = QStringLiteral("systemctl");
};

/// The settings as the registry has them now (defaults for missing or empty values; a port
/// outside 1..65535 gives the default).
TServerSettings ServerSettings();

/// True when the server accepts a connection on its host and port within `timeoutMs`.
bool IsServerRunning(const TServerSettings &settings, int timeoutMs = 1000);

/// Starts the server's unit. Raises EOSError with the control program's message when it
/// cannot be run or reports a failure.
void StartServer(const TServerSettings &settings);

/// True when systemd runs this machine (units can be started at all).
bool SystemdRuns();

/// The database as the server's clients name it: `path` itself when it already names a host
/// ("host:path" or "host/port:path"), else host (and port when not the default) + ":" + path.
QString ServerDatabaseName(const TServerSettings &settings, const QString &path);

/// The processes of this name, smallest id first. The name is compared with the process's
/// command name; a name longer than the kernel keeps (15 characters) is compared with the
/// file name of the process's program as well.
QList<pid_t> FindProcesses(const QString &name);

/// The processors the process may run on, bit i for processor i (the first 64). Raises
/// EOSError when the process cannot be asked.
std::uint64_t ProcessAffinity(pid_t pid);
/// Lets the process run only on the processors of `mask`. Raises EOSError on failure (an empty
/// mask, no such process, no right to change it).
void SetProcessAffinity(pid_t pid, std::uint64_t mask);
