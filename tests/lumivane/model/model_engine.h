#pragma once
// The engine started afresh with the classes that bus streams and data nodes name, and the small
// "parts" table (id, name, qty) that several suites read.

#include "tests/platform/engine/engine_test_util.h"

#include "lumivane/model/data/data_sets.h"
#include "platform/engine/database.h"

inline void RestartModelEngine()
{
    ShutdownEngine();
    StartEngine(QString());
    RegisterDbClasses();
    RegisterEngineClasses();
    RegisterDataSetClasses();
}

inline constexpr const char *kPartNames[] = {"bolt", "nut", "axle", "cog", "gear", "pin",
                                             "rod",  "cam", "hub",  "key", "lug",  "rim"};

/// Creates "parts" with rows 1..count: the names in kPartNames' order, qty ten times the id.
inline void CreateParts(TSqlConnection &conn, const DriverCase &c, int count = 5,
                        const QString &nameType = QString())
{
    const QString text = nameType.isEmpty() ? QLatin1String(c.TextType) : nameType;
    conn.ExecSql(QStringLiteral("CREATE TABLE parts (id %1 NOT NULL PRIMARY KEY, name %2, qty %1)")
                     .arg(QLatin1String(c.IntType), text));
    for (int i = 0; i < count; ++i)
        conn.ExecSql(QStringLiteral("INSERT INTO parts (id, name, qty) VALUES (?, ?, ?)"),
                     {i + 1, QString::fromLatin1(kPartNames[i]), (i + 1) * 10});
}
