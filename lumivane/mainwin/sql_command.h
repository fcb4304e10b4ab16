#pragma once
// The SQL command of the Data menu: a query the user types over the selected node's database,
// shown in a new window. Only one statement that reads data is run.

#include <QString>

class TDataNode;
class TKestrom;

/// The text offered the first time: the node's query, else a select of its whole table; empty
/// for a node kept in a file of its own.
QString DefaultSqlText(TDataNode *node);

/// Whether sql is one statement that only reads the node's database, as the database tells.
bool IsReadOnlySelect(TDataNode *node, const QString &sql);

/// Writes a temporary bus file with one query node "SQL" over the database; its path.
QString CreateQueryFile(const QString &sql, const QString &databaseName);

/// Data > SQL: edits the window's statement (kept for its next use); a statement not beginning
/// with "select" is dropped, one that is not a single reading statement is refused with a
/// message, else a new window shows its result.
void RunSqlCommand(TKestrom *window);
