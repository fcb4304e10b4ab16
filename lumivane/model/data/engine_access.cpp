/*
 * Answers questions about database engine sessions, aliases and tables, and changes aliases and
 * table language drivers, through free functions that share the engine's session list and current
 * session. Questions about a data set's file first turn an open table into its file location and
 * then read the file itself. Questions about a path split it into folder and name, and engine
 * tables are then confirmed by a probe table. Where a database has to be opened, it is opened with
 * retries, used inside a guarded block and closed again on both the normal and the exception path.
 * Most lookups report failure as an empty string, false, zero or null, though exceptions from the
 * engine can still reach the caller.
 */
#include "lumivane/model/data/engine_access.h"

#include "lumivane/foundation/folders.h"
#include "lumivane/foundation/str_utils.h"
#include "lumivane/model/data/client_table.h"
#include "lumivane/model/data/data_sets.h"
#include "lumivane/model/data/sql_script.h"
#include "platform/classes/type_info.h"
#include "platform/engine/engine_config.h"
#include "platform/db/fields.h"
#include "platform/engine/session.h"
#include "platform/engine/table_file.h"
#include "platform/engine/table_file_base.h"
#include "platform/engine/table_file_dataset.h"
#include "platform/rtl/scope_guard.h"
#include "platform/rtl/strings.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <memory>
#include <optional>

namespace {

bool IsDelimiter(QChar c)
{
    return c == QLatin1Char('/') || c == QLatin1Char('\\');
}

QStringList LinesOf(const QString &text)
{
    TStringList lines;
    lines.SetText(text);
    QStringList result;
    for (int i = 0; i < lines.Count(); ++i) result << lines[i];
    return result;
}

/// The file behind an open table of a folder database.
std::optional<TTableFileLocation> OpenTableFileOf(const TDataSet *dataSet)
{
    // The cast also turns a null data set into null, so callers may pass one without checking.
    const auto *table = dynamic_cast<const TTable *>(dataSet);
    if (!table || !table->Active()) return std::nullopt;
    try {
        return TableFileLocationOf(*table);
    } catch (const std::exception &) {
        // A table whose location cannot be worked out counts as having no file, so the simple
        // queries built on this give an empty answer instead of throwing.
        return std::nullopt;
    }
}

/// The folder and file name of a path (the folder normalised).
void SplitFolder(const QString &path, QString &folder, QString &name)
{
    // For C:\data\a.db the scan stops at index 7, giving the folder C:\data and the name a.db.
    // Without a delimiter, cut ends at -1, so the folder is empty and the whole path is the name.
    // A path ending in a delimiter gives an empty name, which BdeTableExists rejects.
    qsizetype cut = path.size() - 1;
    while (cut >= 0 && !IsDelimiter(path[cut])) --cut;
    folder = cut >= 0 ? NormalizeFolder(path.left(cut + 1)) : QString();
    name = path.mid(cut + 1);
}

} // namespace

// ---- engine state ---------------------------------------------------------------------------------

bool IsBDEActive()
{
    for (int i = 0; i < Sessions().Count(); ++i)
        if (Sessions().Sessions(i)->Active()) return true;
    return false;
}

namespace {
// A plain flag that starts as true and changes only through SetBDEAvailable. It is separate from
// IsBDEActive, which looks at the sessions themselves.
bool s_bdeAvailable = true;
} // namespace

bool IsBDEAvailable()
{
    return s_bdeAvailable;
}

void SetBDEAvailable(bool value)
{
    s_bdeAvailable = value;
}

QString GetBdeConfigFile()
{
    // The configuration is asked for its file name only while a session is active; otherwise the
    // answer is empty.
    return IsBDEActive() ? EngineConfig().FileName() : QString();
}

QString GetBdePrivateDir()
{
    return Session()->PrivateDir();
}

QString GetBdeNetDir()
{
    return Session()->NetFileDir();
}

QString GetParadoxInitValue(const QString &name)
{
    return EngineConfig().DriverInitValue(QString::fromLatin1(kTableTypeParadox), name).left(128);
}

void CloseAllSessions()
{
    // Counting down keeps the indexes still to be visited valid even if closing a session shortens
    // the list.
    for (int i = Sessions().Count() - 1; i >= 0; --i) Sessions().Sessions(i)->Close();
}

// ---- aliases -----------------------------------------------------------------------------------------

bool IsBDEAlias(const QString &name)
{
    return !name.isEmpty() && Session()->IsAlias(name);
}

QString GetAliasPathParam(const QStringList &params)
{
    const auto value = [&](const QString &key) {
        for (const QString &line : params) {
            const qsizetype eq = line.indexOf(QLatin1Char('='));
            // Requiring eq > 0 skips lines without a key. The key is trimmed and compared without
            // case, but the value is returned exactly as written after the first equals sign.
            if (eq > 0 && line.left(eq).trimmed().compare(key, Qt::CaseInsensitive) == 0)
                return line.mid(eq + 1);
        }
        return QString();
    };
    // The order of these keys decides, not the order of the lines. An empty value falls through to
    // the next key: with "PATH=" and "DATABASE NAME=sales" the result is sales.
    for (const char *key : {"SERVER NAME", "PATH", "DATABASE NAME"}) {
        const QString found = value(QString::fromLatin1(key));
        if (!found.isEmpty()) return found;
    }
    return QString();
}

QString ResolveAliasPath(const QString &name)
{
    // With no active session the name comes back unchanged, and the alias list is not consulted. A
    // known alias that has none of the three parameters gives an empty string, not its own name.
    if (IsBDEActive() && IsBDEAlias(name)) return GetAliasPathParam(Session()->AliasParams(name));
    return name;
}

QString GetComponentDatabaseName(const TComponent *component)
{
    if (!component) return QString();
    // An engine data set answers directly, even with an empty name. Other components are searched
    // by property name, and the first non-empty string wins, so DatabaseName goes before
    // AliasName.
    if (auto *engineSet = dynamic_cast<const TDBDataSet *>(component))
        return engineSet->DatabaseName();
    for (const char *name : {"DatabaseName", "AliasName"}) {
        const TPropInfo *prop = GetPropInfo(component, QString::fromLatin1(name));
        if (prop && (prop->Kind() == tkString || prop->Kind() == tkLString)) {
            const QString value = GetStrProp(component, prop);
            if (!value.isEmpty()) return value;
        }
    }
    return QString();
}

bool ListAliasTables(const QString &alias, const QString &pattern, bool systemTables,
                     TStrings *list)
{
    if (!list || !IsBDEAlias(alias)) return false;
    TDatabase *database = OpenDatabaseWithRetries(alias, QString());
    if (!database) return false;
    // Names are gathered locally so that the caller's list keeps its old contents if opening or
    // listing fails.
    TStringList names;
    {
        TOnFailure close([&] { Session()->CloseDatabase(database); });
        Session()->GetTableNames(alias, pattern, true, systemTables, &names);
    }
    Session()->CloseDatabase(database);
    list->Assign(names);
    return true;
}

void ModifyAliasParams(const QString &name, const QString &text)
{
    if (name.isEmpty() || text.isEmpty()) return;
    Session()->ModifyAlias(name, LinesOf(text));
}

void AddOrModifyAlias(const QString &name, const QString &driver, const QString &text)
{
    // Empty text is ignored, so this cannot be used to clear an alias's parameters. The driver
    // matters only for a new alias; an existing one keeps its own.
    if (name.isEmpty() || text.isEmpty()) return;
    if (IsBDEAlias(name))
        ModifyAliasParams(name, text);
    else
        Session()->AddAlias(name, driver, LinesOf(text));
}

// ---- stored procedures ----------------------------------------------------------------------------

void GetDatabaseStoredProcNames(const QString &databaseName, TStrings *list)
{
    if (!list) return;
    // Cleared before anything can fail, so an unknown or unopened database leaves an empty list,
    // not stale names.
    list->Clear();
    if (databaseName.isEmpty()) return;
    TDatabase *database = OpenDatabaseWithRetries(databaseName, QString());
    if (!database) return;
    {
        TOnFailure close([&] { Session()->CloseDatabase(database); });
        Session()->GetStoredProcNames(databaseName, list);
    }
    Session()->CloseDatabase(database);
}

void GetStoredProcNames(const TDataSet *dataSet, TStrings *list)
{
    GetDatabaseStoredProcNames(GetComponentDatabaseName(dataSet), list);
}

// ---- tables and files --------------------------------------------------------------------------------

QString GetTableType(const TDataSet *dataSet)
{
    const auto file = OpenTableFileOf(dataSet);
    return file ? file->TableType.left(32) : QString();
}

bool IsDBaseTable(const TDataSet *dataSet)
{
    return GetTableType(dataSet) == QLatin1String(kTableTypeDBase);
}

QString GetTableLanguageDriver(const TDataSet *dataSet)
{
    const auto file = OpenTableFileOf(dataSet);
    if (!file) return QString();
    return OpenTableFile(file->Path, file->TableType, true)->LanguageDriver().left(32);
}

int GetLanguageDriverCodePage(const QString &name)
{
    Session()->Open();
    return LanguageDriverCodePage(name);
}

int GetDataSetCodePage(const TDataSet *dataSet)
{
    // Returns 0 for data sets that do not belong to the engine. An engine data set without an open
    // table file goes on with an empty driver name.
    if (!dynamic_cast<const TDBDataSet *>(dataSet)) return 0;
    return GetLanguageDriverCodePage(GetTableLanguageDriver(dataSet));
}

int ListLanguageDrivers(TStrings *list, const QString &name)
{
    QStringList lines;
    for (const TLanguageDriver &driver : LanguageDrivers())
        lines << QStringLiteral("%1 <%2>").arg(QString::fromLatin1(driver.Description),
                                               QString::fromLatin1(driver.Name));
    lines.sort();
    list->Clear();
    list->AddStrings(lines);
    // The angle brackets make the whole name match: a search for "ab" looks for "<ab>" and so does
    // not stop at "<abc>". The index returned is the position after sorting, or -1 if nothing
    // matches.
    const QString wanted = QLatin1Char('<') + name + QLatin1Char('>');
    for (int i = 0; i < lines.size(); ++i)
        if (lines[i].contains(wanted, Qt::CaseInsensitive)) return i;
    return -1;
}

void SetTableLanguageDriver(TTable *table, const QString &driver)
{
    if (!dynamic_cast<TMyTable *>(table) || driver.isEmpty()) return;
    // Unlike the queries above, this does not need the table to be active, and an exception from
    // the lookup reaches the caller. The location is taken before Close, and the table is left
    // closed afterwards.
    const auto file = TableFileLocationOf(*table);
    if (!file) return;
    table->Close();
    SetTableLanguageDriver(file->Path, driver, file->TableType);
}

bool GetFieldWidth(const TField *field, int &width, int &decimals)
{
    // The two output arguments are written only when the result is true, so callers must not read
    // them after false.
    const auto file = field ? OpenTableFileOf(field->DataSet()) : std::nullopt;
    if (!file) return false;
    const auto table = OpenTableFile(file->Path, file->TableType, true);
    const auto *records = dynamic_cast<const TRecordTableFile *>(table.get());
    if (!records) return false;
    for (const TRecordField &described : records->Fields()) {
        if (described.Name.compare(field->FieldName(), Qt::CaseInsensitive) != 0) continue;
        width = described.Length;
        decimals = described.Decimals;
        return true;
    }
    return false;
}

bool IsLocalEditableTable(const TDataSet *dataSet)
{
    const auto *table = dynamic_cast<const TTable *>(dataSet);
    if (!table || !table->Active() || !table->CanModify()) return false;
    // A table with no database object counts as local; only an SQL-based database rules it out.
    return !(table->Database() && table->Database()->IsSQLBased());
}

QString NormalizeFolder(const QString &path)
{
    if (path.startsWith(QLatin1String("\\\\"))) return path;
    if (path.size() == 3 && path[1] == QLatin1Char(':') && IsDelimiter(path[2])) return path;
    if (path.size() == 1 && IsDelimiter(path[0])) return path;
    if (!path.isEmpty() && IsDelimiter(path.back())) return path.left(path.size() - 1);
    return path;
}

bool BdeTableExists(const QString &database, const QString &table)
{
    if (table.isEmpty()) return false;
    QString db = database;
    QString name = table;
    // With no database given, the table argument may be a full path, whose folder then serves as
    // the database.
    if (db.isEmpty()) SplitFolder(table, db, name);
    if (name.isEmpty()) return false;
    // For a plain folder the file is checked first, which avoids setting up a probe table for
    // something that is not a table file.
    if (!IsBDEAlias(db) && !IsTableFile(FullFileName(db, name), true)) return false;
    // An alias may need a login: its database is opened (with retries) first. A folder of
    // table files needs none; the table's files answer.
    const bool alias = IsBDEAlias(db);
    TDatabase *opened = alias ? OpenDatabaseWithRetries(db, QString()) : nullptr;
    if (alias && !opened) return false;
    bool exists = false;
    {
        TOnFailure close([&] {
            if (opened) Session()->CloseDatabase(opened);
        });
        // The probe is declared after the guard and inside the block, so it is destroyed before
        // the database is closed, whether the block ends normally or by an exception.
        TMyTable probe;
        probe.SetDatabaseName(db);
        probe.SetTableName(name);
        exists = probe.Exists();
    }
    if (opened) Session()->CloseDatabase(opened);
    return exists;
}

bool IsDataTableFile(const QString &path)
{
    return IsXmlDataFile(path, true) || BdeTableExists(QString(), path);
}

bool IsSqliteDatabaseFile(const QString &path)
{
    QFile file(path);
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly)) return false;
    // The signature is 16 bytes including its closing zero byte, hence the explicit length. A
    // shorter file yields fewer bytes and compares unequal.
    return file.read(16) == QByteArray("SQLite format 3\0", 16);
}

bool SplitTablePath(const QString &path, QString &database, QString &table)
{
    SplitFolder(path, database, table);
    if (!BdeTableExists(database, table)) {
        // Both outputs are emptied when no table is found, so a caller never sees a half-valid
        // pair.
        database.clear();
        table.clear();
    }
    return !table.isEmpty();
}

void GetTableFamily(TTable *table, TStrings *list)
{
    if (!list) return;
    list->Clear();
    const auto file = OpenTableFileOf(table);
    if (!file) return;
    for (const QString &member : GetTableFamily(file->Path, file->TableType))
        list->Add(QFileInfo(member).fileName());
}

void GetTableFileFamily(const QString &path, TStrings *list)
{
    if (!list) return;
    list->Clear();
    QString database, name;
    if (!SplitTablePath(path, database, name)) return;
    TMyTable table;
    table.SetDatabaseName(database);
    table.SetTableName(name);
    // The table must be open here, because GetTableFamily finds the file only through an active
    // table.
    table.Open();
    GetTableFamily(&table, list);
}

TDataSet *CreateDataSetForFile(TComponent *owner, const QString &path)
{
    // The kind is decided before existence is checked, so a missing XML or SQL file gives null at
    // once and is not tried as an engine table. The data set is not opened here; null also means
    // that the path names no known table.
    if (IsXmlDataFile(path, false)) {
        if (!QFileInfo::exists(path)) return nullptr;
        auto *table = new TClientTable(owner);
        table->SetFileName(path);
        return table;
    }
    if (IsSqlFile(path, false)) {
        if (!QFileInfo::exists(path)) return nullptr;
        // The smart pointer frees the query if reading the file throws; release hands it over only
        // once it is complete.
        auto query = std::make_unique<TMyQuery>(owner);
        TStringList lines;
        lines.LoadFromFile(path);
        query->SetSQLText(lines.Text());
        return query.release();
    }
    QString database, table;
    if (!SplitTablePath(path, database, table)) return nullptr;
    auto made = std::make_unique<TMyTable>(owner);
    made->SetDatabaseName(database);
    made->SetTableName(table);
    return made.release();
}
