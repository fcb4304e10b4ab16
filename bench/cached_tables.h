#pragma once
// Large SQLite tables the benchmarks read, built in the temp folder the first time and kept
// there, so that a run measures the reading and not the building.

#include "platform/engine/sqlite_driver.h"

#include <QDir>
#include <QFile>
#include <QStringList>

/// The numbers 1 to the bound row count, as a sub-select for the statements of
/// CachedSqliteTable: "INSERT INTO t SELECT x, ... FROM " + kBenchNumbers.
inline const QString kBenchNumbers =
    QStringLiteral("(WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < ?) "
                   "SELECT x FROM c)");

/// The path of the SQLite database `fileName` in the temp folder. The first time it is made by
/// running `statements` on a new database (each statement with a "?" gets `rows` bound to it),
/// under a temporary name that takes the final one only when all went through.
inline QString CachedSqliteTable(const QString &fileName, const QStringList &statements,
                                 qint64 rows)
{
    const QString path = QDir::temp().filePath(fileName);
    if (QFile::exists(path)) return path;
    const QString building = path + QStringLiteral(".part");
    QFile::remove(building);
    SqliteDriver()->CreateDatabase({{QStringLiteral("PATH"), building}});
    {
        auto c = SqliteDriver()->Connect({{QStringLiteral("PATH"), building}});
        c->ExecSql(QStringLiteral("PRAGMA journal_mode = OFF"));
        c->ExecSql(QStringLiteral("PRAGMA synchronous = OFF"));
        for (const QString &sql : statements) {
            if (sql.contains(QLatin1Char('?')))
                c->ExecSql(sql, {rows});
            else
                c->ExecSql(sql);
        }
    }
    QFile::rename(building, path);
    return path;
}
