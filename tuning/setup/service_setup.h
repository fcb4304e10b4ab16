#pragma once
// The service setup: checks the user's rights, makes sure the database server runs, pins the
// server process to the second processor and installs the tuning service by running its
// program with "/INSTALL". Texts go to standard output (information) and standard error
// (errors); with the switch "-silent" or "/silent" (any case) nothing is written.

#include <QString>
#include <QStringList>

#include <cstdint>
#include <sys/types.h>

class QTextStream;

inline constexpr const char *kSetupAlreadyInstalled =
    "Halvern Service already installed on your PC.";
inline constexpr const char *kSetupNoAdmin =
    "To run this program you have to have rights of local Administrator.";
inline constexpr const char *kSetupNoServerService = "Cannot find Interbase Service.";
inline constexpr const char *kSetupNoServerProcess = "Cannot find Interbase Server.";
inline constexpr const char *kSetupNotRequired =
    "This installation of Interbase Server does not require Halvern Service.";
inline constexpr const char *kSetupNoServiceProgram = "Cannot install Halvern Service.";

/// True when the command line (without the program) has the switch "silent".
bool SilentSwitch(const QStringList &arguments);

/// The first process whose name is `name`, walking the processes up to `walks` times with
/// `pauseMs` between walks; 0 when none is found or the name is empty.
pid_t FindProcess(const QString &name, int walks, int pauseMs);

/// Lets the process run on the processors of `mask` that this process may use itself. False
/// when none remain or the process's affinity cannot be read or changed. A mask of 0 changes
/// nothing and answers whether the affinity can be read.
bool SetProcessAffinityMask(pid_t pid, std::uint64_t mask);

/// The service program beside the setup at `programFolder`: "halvern", else "bin/halvern";
/// empty when neither exists.
QString ServiceProgram(const QString &programFolder);

/// One run of the setup, in order: administrator rights (effective user root), the tuning
/// service not yet there, the database server started, its process found (10 walks, 10 s
/// apart) and pinned (mask 2), then the service program run with "/INSTALL" (and "/SILENT").
/// Answers the exit code: 0 when it ended as planned (also after an information), else 1.
int RunServiceSetup(const QStringList &arguments, const QString &programFolder, QTextStream &out,
                    QTextStream &err);
