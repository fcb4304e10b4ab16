#pragma once
// The work of the database installation program that needs no window: the server's service
// state, starting the tuning service's setup, running the modify script in one transaction,
// and the registry values that record the database.

#include "installtools/ibserver/interbase_server.h"

#include <QString>
#include <QStringList>

/// The service states the program tells apart.
inline constexpr int kServiceStopped = 1;
inline constexpr int kServiceRunning = 4;

/// The state of the named server service ("InterBaseGuardian", "InterBaseServer"): running
/// when the server answers, else stopped. Both names stand for the server's one unit.
int GetServiceState(const TServerSettings &settings, const QString &name);
bool IsServiceRunning(const TServerSettings &settings, const QString &name);
/// Starts the unit behind the named service; raises EOSError with the system's text on failure.
void StartServiceByName(const TServerSettings &settings, const QString &name);

/// Makes sure the server runs: starts it when it does not answer and waits `settleMs`.
/// Answers whether it runs now.
bool EnsureGuardian(const TServerSettings &settings, int settleMs);

/// What RunServiceSetup did.
enum class TServiceSetupResult { NothingToStart, Started, Refused, StartFailed };

/// Starts the tuning service's setup hidden with "-silent" in its folder S = programs folder +
/// "Vantreel/Halvern": S/setup when it is there, else after copying the folder "Halvern"
/// beside the program to S. Only folders and files that belong to root or this user and that
/// nobody else may write are copied or started, and no symbolic link is followed out of
/// them; anything else is refused. Nothing is raised.
TServiceSetupResult RunServiceSetup(const TServerSettings &settings, const QString &programFolder);

/// The statements of a script file (UTF-8 when it starts with a UTF-8 byte-order mark or is
/// valid UTF-8, else code page 1251), split as SQL scripts are. Raises EFOpenError when the
/// file cannot be read.
QStringList ReadScriptStatements(const QString &fileName);

/// Runs the statements in one transaction on the server's database `path` and commits; on
/// any error the transaction is rolled back and the error raised (EDBEngineError).
void RunModifyScript(const TServerSettings &settings, const QString &path, const QString &user,
                     const QString &password, const QStringList &statements);

/// The registry key (current user) of the application's database.
QString DatabaseRegistryKey(const QString &applicationName);
/// The database path recorded for the application; empty when none.
QString RecordedDatabasePath(const QString &applicationName);
/// Records the database: FileName := path, FileTime := now. Raises ERegistryException when the
/// key or a value cannot be written.
void RecordDatabase(const QString &applicationName, const QString &path);

/// The password offered by default: the value "AdminPassword" of the server settings key,
/// else "brindocle".
QString DefaultAdminPassword();
