#pragma once
// The ODBC driver, over the unixODBC driver manager: any data source the manager knows.
// Connection parameters: "ODBC DSN" a data source name, or
// "CONNECT STRING" a whole ODBC connection string ("DRIVER=...;Database=..."); "USER NAME" and
// "PASSWORD" the login, passed to the manager apart from the text so that no value can change
// the connection string; "OPEN MODE" READ ONLY asks the data source for read-only access.
// Data sources that cannot write (the driver says so or does not say it can, or READ ONLY was
// asked) give read-only tables. Failures are mapped from their SQLSTATE onto the engine codes.

#include "platform/engine/engine_errors.h"
#include "platform/engine/sql_driver.h"

/// The program-wide ODBC driver (alias driver name "ODBC").
TSqlDriver *OdbcDriver();

/// A connection string value in the form ODBC reads literally: braced when it holds a
/// separator, a brace or blanks at its ends, with "}" doubled.
QString OdbcConnectValue(const QString &value);

/// A five-character SQLSTATE as the number the mapping table keeps for ODBC rows.
constexpr int64_t OdbcStateCode(const char (&state)[6])
{
    int64_t code = 0;
    for (int i = 0; i < 5; ++i) code = (code << 8) | static_cast<unsigned char>(state[i]);
    return code;
}

/// The engine code of an ODBC failure, from its SQLSTATE and message: a row for the exact
/// state first, then one for its two-character class (kept as the class followed by three
/// zero characters, "23\0\0\0"). ecGeneralSql otherwise.
int EngineCodeForOdbc(const QString &sqlState, const QString &message,
                      TSqlOperation op = TSqlOperation::Other);
