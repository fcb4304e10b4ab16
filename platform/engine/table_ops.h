#pragma once
// Table operations of SQL databases: creating a table from field and index definitions in the
// driver's dialect, testing, emptying and dropping it, and the cursor source of a table
// limited to a range of its index fields (SetRange, master/detail links).

#include "platform/db/field_defs.h"
#include "platform/engine/sql_cursor.h"
#include "platform/engine/sql_driver.h"

#include <QStringList>
#include <QVariantList>

/// The statements that create the table and its indexes. A primary index (ixPrimary) becomes
/// the primary key; unique and descending options carry over. Raises EDatabaseError for a
/// field type the driver cannot store, or a table without fields.
QStringList CreateTableStatements(const TSqlDialect &dialect, const QString &table,
                                  const TFieldDefs &fields, const TIndexDefs &indexes);
/// Creates the table (all statements in one transaction).
void CreateSqlTable(TSqlConnection *connection, const QString &table, const TFieldDefs &fields,
                    const TIndexDefs &indexes);
bool SqlTableExists(TSqlConnection *connection, const QString &table);
/// DROP TABLE; raises EDBEngineError (table not found) when there is none.
void DropSqlTable(TSqlConnection *connection, const QString &table);
/// Deletes every row; answers how many.
qint64 EmptySqlTable(TSqlConnection *connection, const QString &table);

/// A range of a table's rows over leading index fields: rows whose fields, compared in order
/// as one key, lie between Start and End (both inclusive unless said otherwise). A side with
/// no values is open; a side stops at its first NULL value.
struct TKeyRange {
    QStringList Fields;
    QVariantList Start;
    QVariantList End;
    bool StartExclusive = false;
    bool EndExclusive = false;
};

/// The condition of a range with "?" marks and its values, names quoted by the dialect.
QString KeyRangeCondition(const TSqlDialect &dialect, const TKeyRange &range, QVariantList &params);

/// A table source ordered by `orderFields` (empty: the primary key) and limited to `range`.
TSqlCursorSource TableSource(const TSqlDialect &dialect, const QString &table,
                             const QStringList &orderFields, const QList<bool> &descending,
                             const TKeyRange &range, bool readOnly);
