#pragma once
// The ODBC driver, over the unixODBC driver manager: any data source the manager knows.
// Connection parameters: "ODBC DSN" a data source name, or
// "CONNECT STRING" a whole ODBC connection string ("DRIVER=...;Database=..."); "USER NAME" and
// "PASSWORD" the login, passed to the manager apart from the text so that no value can change
// the connection string; "OPEN MODE" READ ONLY asks the data source for read-only access.
// Data sources that cannot write (the driver says so or does not say it can, or READ ONLY was
// asked) give read-only tables. Failures are mapped from their SQLSTATE onto the engine codes.

#include "platform/engine/sql_driver.h"

/// The program-wide ODBC driver (alias driver name "ODBC").
TSqlDriver *OdbcDriver();

/// A connection string value in the form ODBC reads literally: braced when it holds a
/// separator, a brace or blanks at its ends, with "}" doubled.
QString OdbcConnectValue(const QString &value);
