#pragma once
// The SQLite driver: databases are files. Connection parameters: "PATH" (or "DATABASE NAME")
// the file; "BUSY TIMEOUT" milliseconds to wait for another connection's lock (default 1000);
// "OPEN MODE" READ ONLY or READ/WRITE; "JOURNAL MODE" DELETE, TRUNCATE, PERSIST, MEMORY, WAL
// or OFF (new databases are made in WAL mode). Foreign keys are enforced.

#include "platform/engine/sql_driver.h"

struct sqlite3;

/// The program-wide SQLite driver.
TSqlDriver *SqliteDriver();
/// The engine handle of a connection of the SQLite driver; nullptr for any other connection.
sqlite3 *SqliteHandle(TSqlConnection *connection);

/// Text forms SQLite keeps dates and times in (ISO 8601, as its date functions read them).
QString SqliteDateText(const QVariant &value);
