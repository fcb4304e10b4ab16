#pragma once
// The 1,000,000-row SQLite table the office benchmarks read (built in the temp folder the first
// time and kept there), and the process's peak memory.

#include "bench/cached_tables.h"

#include <sys/resource.h>

inline constexpr int kOfficeBenchRows = 1000000;

/// id, name ('row ' || id), qty (null on every tenth row, else id % 1000), price (id / 7).
inline const QString &OfficeBenchTablePath()
{
    static const QString path = CachedSqliteTable(
        QStringLiteral("lumivane_office_bench_%1.db").arg(kOfficeBenchRows),
        {QStringLiteral("CREATE TABLE t (id INTEGER NOT NULL PRIMARY KEY, name VARCHAR(20), "
                        "qty INTEGER, price DOUBLE PRECISION)"),
         QStringLiteral("INSERT INTO t SELECT x, 'row ' || x, CASE WHEN x % 10 = 0 THEN NULL "
                        "ELSE x % 1000 END, x / 7.0 FROM ") +
             kBenchNumbers},
        kOfficeBenchRows);
    return path;
}

inline double PeakMemoryMiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}
