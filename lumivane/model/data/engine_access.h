#pragma once
// What the model needs of the database engine beyond the data set classes: whether it runs,
// its folders and driver settings, aliases and their parameters, table facts only the engine
// knows (table type, language driver, field widths, the files of a table), and the right data
// set for a data file. Everything works on the default session unless a session is named.

#include <QString>
#include <QStringList>

class TComponent;
class TDataSet;
class TField;
class TStrings;
class TTable;

// ---- engine state ----
/// Some session of the session list is active.
bool IsBDEActive();
/// The database engine can be used. The engine is part of the program, so this holds unless
/// it was switched off (tests of the paths taken without an engine).
bool IsBDEAvailable();
void SetBDEAvailable(bool value);
/// The engine's configuration file; empty while no session is active.
QString GetBdeConfigFile();
/// The default session's private folder and network control folder.
QString GetBdePrivateDir();
QString GetBdeNetDir();
/// A setting of the Paradox driver's initial values (name in any case); empty when absent.
QString GetParadoxInitValue(const QString &name);
/// Closes every session, from the last to the first.
void CloseAllSessions();

// ---- aliases ----
/// The default session knows the alias.
bool IsBDEAlias(const QString &name);
/// "SERVER NAME" of an alias parameter list, else "PATH", else "DATABASE NAME".
QString GetAliasPathParam(const QStringList &params);
/// The alias's path parameter when name is an alias (and a session is active), else name.
QString ResolveAliasPath(const QString &name);
/// The component's published "DatabaseName", else its "AliasName", else empty.
QString GetComponentDatabaseName(const TComponent *component);
/// The alias's table names matching pattern (with extensions); false, leaving list alone,
/// when alias is no alias or its database does not open.
bool ListAliasTables(const QString &alias, const QString &pattern, bool systemTables,
                     TStrings *list);
/// Replaces the alias's parameters by the lines of text (nothing unless both are given).
void ModifyAliasParams(const QString &name, const QString &text);
/// Changes an existing alias as ModifyAliasParams, else adds it with driver and the lines of
/// text (nothing unless name and text are given). The configuration file is not saved.
void AddOrModifyAlias(const QString &name, const QString &driver, const QString &text);

// ---- stored procedures ----
/// The stored procedure names of the data set's database (its published "DatabaseName");
/// list is cleared when there is none or it does not open.
void GetStoredProcNames(const TDataSet *dataSet, TStrings *list);
void GetDatabaseStoredProcNames(const QString &databaseName, TStrings *list);

// ---- tables and files ----
/// The engine's table type of an open table file ("PARADOX", "DBASE", "ASCIIDRV"); empty for
/// anything else.
QString GetTableType(const TDataSet *dataSet);
bool IsDBaseTable(const TDataSet *dataSet);
/// The language driver of an open table file; empty otherwise.
QString GetTableLanguageDriver(const TDataSet *dataSet);
/// The code page of a language driver (exact name); 437 for an unknown one.
int GetLanguageDriverCodePage(const QString &name);
/// The code page of a database data set's language driver; 0 for any other data set.
int GetDataSetCodePage(const TDataSet *dataSet);
/// list := "description <name>" for every language driver, sorted; answers the line of name
/// (any case), -1 when none.
int ListLanguageDrivers(TStrings *list, const QString &name);
/// Rewrites the table (closed first) with another language driver; only for a table file.
void SetTableLanguageDriver(TTable *table, const QString &driver);
/// The width and decimals the table file describes for the field (name in any case); false
/// when the field's data set is no open table file or has no such field.
bool GetFieldWidth(const TField *field, int &width, int &decimals);
/// An open table that can be modified and is not on a database server.
bool IsLocalEditableTable(const TDataSet *dataSet);
/// The folder without a trailing delimiter, except a root ("/", "C:\") and a network path.
QString NormalizeFolder(const QString &path);
/// The table exists in the database (an alias, or a folder holding a non-empty table file);
/// without a database the table's own folder is the database.
bool BdeTableExists(const QString &database, const QString &table);
/// An existing client data file (".xml", ".cds", ".zqc") or an existing table.
bool IsDataTableFile(const QString &path);
/// An existing SQLite database file (known by its header, whatever its name).
bool IsSqliteDatabaseFile(const QString &path);
/// Splits path into its folder and table name when that table exists (both empty otherwise).
bool SplitTablePath(const QString &path, QString &database, QString &table);
/// The files of an open table file's family (table, index, memo...); empty otherwise.
void GetTableFamily(TTable *table, TStrings *list);
/// The family of the table a path names.
void GetTableFileFamily(const QString &path, TStrings *list);
/// A client table for an existing client data file, a query for an existing ".sql" file, a
/// table for an existing table path; nullptr otherwise. Owned by owner.
TDataSet *CreateDataSetForFile(TComponent *owner, const QString &path);
