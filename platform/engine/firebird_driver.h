#pragma once
// The Firebird driver, on the client library's object interface. Connection parameters:
// "SERVER NAME" a server database as "host:path" or "host/port:path", else "PATH" (or
// "DATABASE NAME") a database file opened embedded in this process; "USER NAME" and
// "PASSWORD" (embedded databases take any user name and no password); "LOCK TIMEOUT" seconds
// to wait for another transaction's lock before a lock conflict is raised (default 5; 0 fails
// at once). Text travels as UTF-8; SQL dialect 3.

#include "platform/engine/engine_errors.h"
#include "platform/engine/sql_driver.h"

/// The program-wide Firebird driver (alias driver name "INTRBASE").
TSqlDriver *FirebirdDriver();

/// Drops the database the parameters name; raises EDBEngineError when it cannot.
void FirebirdDropDatabase(const TConnectParams &params);

/// The engine code of a Firebird failure, given the status codes of its status vector in
/// order (each isc_arg_gds code) and its message; the first table row that matches wins.
/// ecGeneralSql otherwise.
int EngineCodeForFirebird(const QList<int64_t> &statusCodes, const QString &message,
                          TSqlOperation op = TSqlOperation::Other);
