#pragma once
// The tuning service "Halvern" as a systemd system unit, shared by halvern (which installs and
// removes it) and setup (which asks whether it is there).
//
// The unit "halvern.service" runs the service program once at boot (oneshot, staying active
// after it ends); the auxiliary program it starts keeps running when the unit stops
// (KillMode=process). It requires the Firebird server's unit and starts after it. The unit
// folder is read from HKEY_LOCAL_MACHINE "SOFTWARE\Vantreel\Halvern", value UnitFolder
// (default "/etc/systemd/system/").

#include <QString>

/// The registry key (HKEY_LOCAL_MACHINE) of the tuning service's settings.
inline constexpr const char *kHalvernSettingsKey = "SOFTWARE\\Vantreel\\Halvern";
/// The service's name and the name of its unit.
inline constexpr const char *kHalvernServiceName = "Halvern";
inline constexpr const char *kHalvernUnitName = "halvern.service";

/// The folder that holds the unit, with a trailing "/".
QString HalvernUnitFolder();
/// The unit file in that folder.
QString HalvernUnitFile();
/// True when the unit file exists.
bool HalvernServiceExists();

/// The unit's text for the service program at `programPath`, after and requiring `serverUnit`.
QString HalvernUnitText(const QString &programPath, const QString &serverUnit);

/// Writes the unit for the program at `programPath` (mode 0644) and, when systemd runs, has it
/// read the units again and enables the service. Raises EOSError when the unit cannot be
/// written or the service control program fails.
void InstallHalvernService(const QString &programPath);
/// Disables the service when systemd runs and removes the unit. Raises EOSError when the
/// unit is not installed or cannot be removed.
void UninstallHalvernService();

/// Runs the service control program (a setting of the server, "systemctl" by default) with
/// `arguments`; answers its exit code, -1 when it could not be run or did not end in time.
/// Its output goes to `output` when given.
int RunServiceControl(const QStringList &arguments, QString *output = nullptr);
