/*
 * Builds the SQL for whole-table work and runs it on a connection. CreateTableStatements turns
 * field and index definitions into statements in the driver's dialect, which CreateSqlTable
 * executes as one unit. KeyRangeCondition turns a key range into a condition, and TableSource
 * places it in a cursor source. Values never enter the SQL text there: each becomes a "?" and is
 * appended to a parameter list, so the order of appending must follow the order of the marks.
 */
#include "platform/engine/table_ops.h"

#include "platform/db/db_error.h"
#include "platform/engine/engine_errors.h"
#include "platform/rtl/scope_guard.h"

namespace {

// "Last; First" gives the two names without the blank, and a doubled or trailing semicolon adds no
// name.
QStringList splitFields(const QString &fields)
{
    QStringList out;
    for (const QString &f : fields.split(QLatin1Char(';'), Qt::SkipEmptyParts)) out << f.trimmed();
    return out;
}

QString quotedList(const TSqlDialect &d, const QStringList &names)
{
    QStringList q;
    for (const QString &n : names) q << d.Quote(n);
    return q.join(QStringLiteral(", "));
}

// The key compared in order: (f1 > v1) OR (f1 = v1 AND (f2 > v2 OR (f2 = v2 AND ... f_k >= v_k))).
QString lexicographic(const TSqlDialect &d, const QStringList &fields, const QVariantList &values,
                      int from, bool lower, bool exclusive, QVariantList &params)
{
    // Example: fields A and B, values 1 and 2, lower and inclusive, give (A > ? OR (A = ? AND B >=
    // ?)) with the parameters 1, 1, 2.
    const QString f = d.Quote(fields[from]);
    const QString strict = lower ? QStringLiteral(" > ?") : QStringLiteral(" < ?");
    // The recursion ends at the last value, not the last field, so two values on a three-field key
    // bound the first two fields only. Just this last comparison depends on `exclusive`; the
    // earlier ones must be strict, since their ties are settled by the next field.
    if (from == values.size() - 1) {
        params << values[from];
        return f +
               (exclusive ? strict : (lower ? QStringLiteral(" >= ?") : QStringLiteral(" <= ?")));
    }
    params << values[from];
    QString out =
        QStringLiteral("(") + f + strict + QStringLiteral(" OR (") + f + QStringLiteral(" = ?");
    // Added a second time because the marks are positional and this field has two of them. It must
    // come before the recursion adds the values of the later fields.
    params << values[from];
    out += QStringLiteral(" AND ") +
           lexicographic(d, fields, values, from + 1, lower, exclusive, params) +
           QStringLiteral("))");
    return out;
}

QVariantList leadingValues(const QVariantList &values, int maxCount)
{
    QVariantList out;
    for (int i = 0; i < values.size() && i < maxCount; ++i) {
        // A comparison with NULL is never true in SQL, so the key ends before it: (5, NULL, 7)
        // becomes (5).
        if (!values[i].isValid() || values[i].isNull()) break;
        out << values[i];
    }
    return out;
}

} // namespace

QStringList CreateTableStatements(const TSqlDialect &dialect, const QString &table,
                                  const TFieldDefs &fields, const TIndexDefs &indexes)
{
    if (fields.Count() == 0)
        throw EDatabaseError(QStringLiteral("Table '%1' has no fields").arg(table));
    QStringList primary;
    for (int i = 0; i < indexes.Count(); ++i) {
        if (indexes[i].Options.Contains(ixPrimary)) primary = splitFields(indexes[i].Fields);
    }
    QStringList columns;
    bool keyInColumn = false;
    for (int i = 0; i < fields.Count(); ++i) {
        const TFieldDef &f = fields[i];
        QString col = dialect.Quote(f.Name) + QLatin1Char(' ');
        // An auto-increment field in a dialect without its own column text is declared through
        // TypeName like the others.
        if (f.DataType == ftAutoInc && !dialect.AutoIncColumn.isEmpty()) {
            col += dialect.AutoIncColumn;
            // Here the column text already declares the primary key, and a table can have only
            // one. A primary index on this same field is therefore absorbed, and one on other or
            // further fields raises.
            if (dialect.AutoIncIsPrimaryKey) {
                if (!primary.isEmpty() &&
                    (primary.size() != 1 || primary[0].compare(f.Name, Qt::CaseInsensitive) != 0))
                    throw EDatabaseError(
                        QStringLiteral(
                            "The auto-increment field '%1' must be the whole primary key")
                            .arg(f.Name));
                keyInColumn = true;
            }
        } else {
            const QString type = dialect.TypeName(
                f.DataType, f.Size, f.DataType == ftBCD || f.DataType == ftFMTBcd ? f.Size : 0);
            if (type.isEmpty())
                throw EDatabaseError(
                    QStringLiteral("Field '%1' has a type this database cannot store").arg(f.Name));
            col += type;
            // Key columns get NOT NULL even when the field is not required, because SQLite
            // otherwise accepts NULL in most primary keys.
            const bool inKey = primary.contains(f.Name, Qt::CaseInsensitive);
            if (f.Required() || inKey) col += QStringLiteral(" NOT NULL");
        }
        columns << col;
    }
    if (!primary.isEmpty() && !keyInColumn)
        columns << QStringLiteral("PRIMARY KEY (") + quotedList(dialect, primary) +
                       QLatin1Char(')');
    QStringList out;
    const QString qtable = dialect.Quote(table);
    out << QStringLiteral("CREATE TABLE %1 (%2)").arg(qtable, columns.join(QStringLiteral(", ")));
    for (int i = 0; i < indexes.Count(); ++i) {
        const TIndexDef &ix = indexes[i];
        // The primary index is already part of the CREATE TABLE statement.
        if (ix.Options.Contains(ixPrimary)) continue;
        if (ix.Name.isEmpty())
            throw EDatabaseError(QStringLiteral("An index of table '%1' has no name").arg(table));
        const bool desc = ix.Options.Contains(ixDescending);
        QString sql = QStringLiteral("CREATE ");
        if (ix.Options.Contains(ixUnique)) sql += QStringLiteral("UNIQUE ");
        // Firebird orders a whole index one way; SQLite orders per column.
        if (desc && dialect.UpperCaseIdentifiers) sql += QStringLiteral("DESCENDING ");
        // A descending index on A;B becomes CREATE DESCENDING INDEX with (A, B), or CREATE INDEX
        // with (A DESC, B DESC).
        QStringList cols;
        for (const QString &c : splitFields(ix.Fields))
            cols << dialect.Quote(c) + (desc && !dialect.UpperCaseIdentifiers
                                            ? QStringLiteral(" DESC")
                                            : QString());
        sql += QStringLiteral("INDEX %1 ON %2 (%3)")
                   .arg(dialect.Quote(ix.Name), qtable, cols.join(QStringLiteral(", ")));
        out << sql;
    }
    return out;
}

void CreateSqlTable(TSqlConnection *connection, const QString &table, const TFieldDefs &fields,
                    const TIndexDefs &indexes)
{
    // Built before the transaction starts, so a definition that raises leaves nothing to roll
    // back.
    const QStringList statements = CreateTableStatements(
        connection->Dialect(), connection->NormalizeName(table), fields, indexes);
    // Inside a caller's transaction the statements join it, and commit or rollback stays with the
    // caller.
    const bool own = !connection->InTransaction();
    if (own) connection->StartTransaction(tiReadCommitted);
    TOnFailure rollback([&] {
        if (own) connection->Rollback();
    });
    for (const QString &sql : statements) connection->ExecSql(sql);
    if (own) connection->Commit();
}

bool SqlTableExists(TSqlConnection *connection, const QString &table)
{
    // A table counts as existing when the connection reports at least one column for it.
    return !connection->TableColumns(table).isEmpty();
}

void DropSqlTable(TSqlConnection *connection, const QString &table)
{
    // Tested first so that the caller gets ecTableNotFound and not the database's own error for
    // the statement.
    if (!SqlTableExists(connection, table))
        throw EDBEngineError(ecTableNotFound,
                             QStringLiteral("Table does not exist: %1").arg(table));
    connection->ExecSql(QStringLiteral("DROP TABLE ") +
                        connection->Dialect().Quote(connection->NormalizeName(table)));
}

qint64 EmptySqlTable(TSqlConnection *connection, const QString &table)
{
    if (!SqlTableExists(connection, table))
        throw EDBEngineError(ecTableNotFound,
                             QStringLiteral("Table does not exist: %1").arg(table));
    return connection->ExecSql(QStringLiteral("DELETE FROM ") +
                               connection->Dialect().Quote(connection->NormalizeName(table)));
}

QString KeyRangeCondition(const TSqlDialect &dialect, const TKeyRange &range, QVariantList &params)
{
    // Cut to the number of fields, so surplus values are ignored and indexing Fields by value
    // position stays in range.
    const QVariantList start = leadingValues(range.Start, int(range.Fields.size()));
    const QVariantList end = leadingValues(range.End, int(range.Fields.size()));
    QStringList parts;
    // Equal ends (the usual master/detail link) are plain equalities.
    if (!start.isEmpty() && start == end && !range.StartExclusive && !range.EndExclusive) {
        for (int i = 0; i < start.size(); ++i) {
            parts << dialect.Quote(range.Fields[i]) + QStringLiteral(" = ?");
            params << start[i];
        }
        return parts.join(QStringLiteral(" AND "));
    }
    // Start goes before End because both append to `params`. On one field A, 5 to 9 gives A >= ?
    // AND A <= ? with 5, 9. With several values each side is already in parentheses, so its OR
    // cannot mix with the joining AND. Two open sides give an empty condition.
    if (!start.isEmpty())
        parts << lexicographic(dialect, range.Fields, start, 0, true, range.StartExclusive, params);
    if (!end.isEmpty())
        parts << lexicographic(dialect, range.Fields, end, 0, false, range.EndExclusive, params);
    return parts.join(QStringLiteral(" AND "));
}

TSqlCursorSource TableSource(const TSqlDialect &dialect, const QString &table,
                             const QStringList &orderFields, const QList<bool> &descending,
                             const TKeyRange &range, bool readOnly)
{
    TSqlCursorSource s;
    s.TableName = table;
    s.OrderFields = orderFields;
    s.OrderDescending = descending;
    // Fills WhereParams along with the condition, so marks and values stay matched.
    s.Where = KeyRangeCondition(dialect, range, s.WhereParams);
    s.ReadOnly = readOnly;
    return s;
}
