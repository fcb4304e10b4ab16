#pragma once
// The database engine's configuration as the package installer finds and changes it.
//
// An engine folder holds the engine configuration file "Idapi.cfg" (TEngineConfig). The
// main program's engine folder is "../Common/Bde32/" beside the program; the registered
// engine folder is the value DllPath of HKLM "SOFTWARE\Borland\Database Engine". The main
// program is found through the desktop entry of its bus file type ("lumivane.desktop" in the
// user's or the system's applications folders); a running engine is a running "lumivane".

#include <QString>
#include <QStringList>

/// The name of the configuration file in an engine folder.
inline constexpr const char *kEngineConfigName = "Idapi.cfg";

/// The program name that stands for a running engine ("lumivane"); tests set their own.
void SetEngineProgramName(const QString &name);

/// The engine folder of a running main program (its own engine folder when that exists, else
/// the registered one); empty when none runs.
QString FindLoadedEngineFolder();

/// The main program's folder, from the Exec line of its desktop entry; empty when there is no
/// entry.
QString MainProgramFolder();
bool MainProgramFolderExists();
/// The main program folder + "../Common/Bde32/", made absolute; empty when it does not exist.
QString MainProgramEngineFolder();

/// DllPath of the engine's registry key, empty when missing.
QString RegisteredEngineFolder();
bool HasRegisteredEngine();

/// Adds the alias to the configuration file, or changes the parameters of an alias of that
/// name, and saves the file; nothing when the engine has no such driver. Raises
/// EInstallError when the file cannot be read or written.
void AddOrModifyAlias(const QString &configFile, const QString &name, const QString &driver,
                      const QStringList &params);

/// Writes the alias where the main program will find it: only to a running engine's
/// configuration when one runs; otherwise to the main program's engine configuration (which
/// must exist when the main program does) and to the registered engine's. An error of the
/// first is raised after the second was written.
void SetAlias(const QString &name, const QString &driver, const QStringList &params);

/// Driver settings for the registered engine's configuration: each NAME=VALUE of `values` is
/// set under the driver unless the configuration has a value of that name already.
void AddDriverSettings(const QString &configFile, const QString &driver, const QStringList &values);

/// The words of a command line as a desktop entry's Exec key holds them (quotes and escapes
/// undone, "%%" made "%").
QStringList SplitDesktopExec(const QString &exec);
