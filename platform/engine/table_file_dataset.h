#pragma once
// TTable over table files: a table of a folder database (an alias of a driver that keeps
// table files, or a folder named as the database) is its file, opened by the table type (or
// the file's extension) and read through the table-file cursor instead of SQL.

#include "platform/engine/dbtables.h"
#include "platform/engine/table_file.h"

#include <optional>

/// The file a table of a folder database stands for.
struct TTableFileLocation {
    QString Path;      ///< absolute path with the extension
    QString TableType; ///< "PARADOX", "DBASE" or "ASCIIDRV"
};

/// The table's file when its database is a folder of table files: DatabaseName is an alias
/// whose driver keeps table files (its PATH is the folder) or a folder that is no alias; an
/// empty DatabaseName takes an absolute TableName as it stands. A TableName without an
/// extension gets the table type's (".db" for ttParadox, ".dbf" for ttDBase, ".txt" for
/// ttASCII; ttDefault: the alias's "DEFAULT DRIVER", else ".db"); with one, ttDefault takes
/// the type from it. Nothing for other
/// databases. Raises EDBEngineError (ecTableNotFound) for a table name that would leave the
/// folder, and for a type the name's extension does not fit.
std::optional<TTableFileLocation> TableFileLocationOf(const TTable &table);

/// The engine's table type name of a TTableType ("PARADOX", "DBASE", "ASCIIDRV"; empty for
/// ttDefault and types without a driver).
QString TableTypeName(TTableType type);

/// A cursor over the table's file (read-only when the data set is); nullptr when the table is
/// not a table file.
std::unique_ptr<TCursor> OpenTableFileCursor(const TTable &table);
/// Creates the table file from the data set's FieldDefs and IndexDefs; raises when it exists.
void CreateTableFileFor(const TTable &table, const TTableFileLocation &location);
/// Deletes every record of the table file.
void EmptyTableFile(const TTableFileLocation &location);
