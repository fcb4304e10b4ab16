#pragma once
// The SQLite driver: databases are files. Connection parameters: "PATH" (or "DATABASE NAME")
// the file; "BUSY TIMEOUT" milliseconds to wait for another connection's lock (default 1000);
// "OPEN MODE" READ ONLY or READ/WRITE; "JOURNAL MODE" DELETE, TRUNCATE, PERSIST, MEMORY, WAL
// or OFF (new databases are made in WAL mode). Foreign keys are enforced.

#include "platform/engine/engine_errors.h"
#include "platform/engine/sql_driver.h"

#include <functional>
#include <memory>

struct sqlite3;

/// The program-wide SQLite driver.
TSqlDriver *SqliteDriver();
/// Connects through the SQLite driver and lets `setup` prepare the new connection before it
/// is handed out, with the engine handle (modules, an authorizer) and the connection itself;
/// for drivers built on SQLite. What `setup` raises closes the connection and propagates.
std::unique_ptr<TSqlConnection>
SqliteConnect(const TConnectParams &params,
              const std::function<void(sqlite3 *db, TSqlConnection &connection)> &setup);

/// Text forms SQLite keeps dates and times in (ISO 8601, as its date functions read them).
QString SqliteDateText(const QVariant &value);

/// The engine code of a SQLite failure (extended result code and message); ecGeneralSql when
/// the table has no row for it. `op` refines foreign-key failures.
int EngineCodeForSqlite(int extendedCode, const QString &message,
                        TSqlOperation op = TSqlOperation::Other);
