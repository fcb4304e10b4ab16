/*
 * Builds small data files with fixed column layouts and writes them to a path the caller gives.
 * Columns are listed as TColumn rows, turned into field definitions and, except in the mail book,
 * given a unique primary index. The text heap and the load check log share one path: remove the
 * old file, define, create, save. The regression table takes much the same steps but stays open
 * and is handed to the caller.
 */
#include "lumivane/model/data/builtin_data_files.h"

#include "lumivane/foundation/folders.h"
#include "lumivane/foundation/lexicon.h"
#include "lumivane/model/data/client_table.h"
#include "platform/db/field_defs.h"
#include "platform/db/fields.h"

#include <QFile>
#include <QFileInfo>
#include <memory>

namespace {

constexpr int kCaptionMyContacts = 32;

// One column definition, its members in the order the lists below fill them; Size is given for
// ftString columns and is 0 for the other types.
struct TColumn {
    const char *Name;
    TFieldType Type;
    int Size;
    bool Required;
};

void AddColumns(TFieldDefs &defs, std::initializer_list<TColumn> columns)
{
    for (const TColumn &c : columns) defs.Add(QLatin1String(c.Name), c.Type, c.Size, c.Required);
}

/// An old file must go before the new one is written: a file that cannot be removed is an
/// error, not a table written beside stale rows.
void DeleteOldFile(const QString &name)
{
    if (!QFileInfo::exists(name)) return;
    if (!QFile::remove(name)) throw EInOutError(QStringLiteral("Cannot delete \"%1\"").arg(name));
}

/// A table of the columns with a primary unique index on "RID" or another key column.
void DefineKeyedTable(TClientDataSet &table, std::initializer_list<TColumn> columns,
                      const QString &key)
{
    AddColumns(table.FieldDefs(), columns);
    table.IndexDefs().Add(QStringLiteral("Primary"), key, TIndexOptions{ixPrimary, ixUnique});
}

/// Writes an empty table of the columns at name, replacing any file there.
void WriteEmptyTable(const QString &name, std::initializer_list<TColumn> columns,
                     const QString &key)
{
    DeleteOldFile(name);
    TClientDataSet table;
    DefineKeyedTable(table, columns, key);
    table.CreateDataSet();
    table.SetLogChanges(false);
    table.SaveToFile(name);
}

} // namespace

void CreateMailBookFile(const QString &name)
{
    TClientDataSet book;
    AddColumns(book.FieldDefs(), {{"Name", ftString, 31, true}, {"Hint", ftString, 63, false}});
    // Link is a nested data set: its columns go into the child definitions of this one field, so
    // each contact row holds its own address rows. They must be complete before CreateDataSet
    // builds the structure.
    TFieldDef &link = book.FieldDefs().Add(QStringLiteral("Link"), ftDataSet);
    AddColumns(link.ChildDefs(), {{"Name1", ftString, 31, true},
                                  {"Name2", ftString, 63, false},
                                  {"EMail", ftString, 127, true},
                                  {"BPhone", ftString, 31, false},
                                  {"HPhone", ftString, 31, false},
                                  {"Hint", ftString, 63, false}});
    book.CreateDataSet();
    // Turned off before the first row is added, so that row is saved as plain data and not as a
    // pending insert in the change log.
    book.SetLogChanges(false);
    book.Append();
    book.FieldByName(QStringLiteral("Name"))->SetAsString(LexiconText(kCaptionMyContacts));
    book.Post();
    book.SaveToFile(name);
}

void CreateTextHeapFile(const QString &name)
{
    WriteEmptyTable(name,
                    {{"Abbreviation", ftString, 31, true},
                     {"Description", ftString, 63, false},
                     {"Text", ftMemo, 0, false}},
                    QStringLiteral("Abbreviation"));
}

void CreateExamineFile(const QString &name)
{
    // RID numbers the rows itself and is the key, so several rows may carry the same status,
    // object or error.
    WriteEmptyTable(name,
                    {{"RID", ftAutoInc, 0, false},
                     {"Status", ftString, 12, true},
                     {"ErrorID", ftString, 32, false},
                     {"FileName", ftString, 128, false},
                     {"ObjectName", ftString, 32, false},
                     {"Title", ftString, 63, false},
                     {"TableName", ftString, 32, false},
                     {"DatabaseName", ftString, 32, false},
                     {"TimeStamp", ftDateTime, 0, false},
                     {"OpenDuration", ftFloat, 0, false},
                     {"ErrorInfo", ftMemo, 0, false}},
                    QStringLiteral("RID"));
}

TClientTable *CreateRegressionTable(const QString &name)
{
    // Owns the table until the release at the end, so an exception in any step below frees it.
    auto table = std::make_unique<TClientTable>();
    DeleteOldFile(name);
    DefineKeyedTable(*table,
                     {{"RID", ftAutoInc, 0, false},
                      {"R2", ftFloat, 0, false},
                      {"Sign", ftString, 1, false},
                      {"CorCoef", ftFloat, 0, false},
                      {"YField", ftString, 16, true},
                      {"XField", ftString, 16, true},
                      {"CellCount", ftInteger, 0, true},
                      {"EmptyCount", ftInteger, 0, true},
                      {"ErrorCount", ftInteger, 0, true},
                      {"YLn", ftBoolean, 0, true},
                      {"XLn", ftBoolean, 0, true},
                      {"Formula", ftString, 63, false}},
                     QStringLiteral("RID"));
    // A later CommitChanges saves without giving a name and falls back to the URL when no file
    // name is set, so this ties the open table to its file.
    table->SetURL(name);
    table->CreateDataSet();
    table->SaveOwnFile(name);
    return table.release();
}
