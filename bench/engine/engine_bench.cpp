// Scanning a 1,000,000-row, 6-column table through the engine against the databases' own
// command-line tools writing the same rows to /dev/null (the tools' times include starting
// their process), and the SQLite table through the ODBC driver (libsqliteodbc's "SQLite3").
// The SQLite scans through TTable and the shell run again on 10,000,000 rows, in a database
// made once per run in the build folder (about a gigabyte, removed at the end).
// Moving in a 100,000,000-row SQLite table (LV_BENCH_SEEK_ROWS rows when set; the table is
// built in the temp folder the first time) against the single statements that read the same
// rows, and Last on a freshly opened table there and on the Firebird table (a time goal: under
// 20 ms). Run: build/bench/engine/bench_engine --benchmark_min_time=1
// Each pair is printed as a ratio at the end.

#include "bench/ratio_reporter.h"
#include "platform/db/fields.h"
#include "platform/engine/dbtables.h"
#include "platform/engine/firebird_driver.h"
#include "platform/engine/odbc_driver.h"
#include "platform/engine/session.h"
#include "platform/engine/sql_cursor.h"
#include "platform/engine/sqlite_driver.h"

#include <QDir>
#include <functional>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <iostream>
#include <map>

namespace {

constexpr int kRows = 1000000;
constexpr int kLargeRows = 10000000;

// Six columns: an integer key, an integer, a float, a short text, a date and a longer text.
// Each database is made the first time a benchmark needs it.
struct SqliteFixture {
    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("scan.db"));

    explicit SqliteFixture(int rows, const QString &dirTemplate = {})
        : dir(dirTemplate.isEmpty() ? QDir::tempPath() + QStringLiteral("/lv_bench-XXXXXX")
                                    : dirTemplate)
    {
        if (!dir.isValid()) std::abort();
        SqliteDriver()->CreateDatabase({{QStringLiteral("PATH"), path}});
        auto c = SqliteDriver()->Connect({{QStringLiteral("PATH"), path}});
        c->ExecSql(QStringLiteral("PRAGMA journal_mode = OFF"));
        c->ExecSql(QStringLiteral("PRAGMA synchronous = OFF"));
        c->ExecSql(
            QStringLiteral("CREATE TABLE t (id INTEGER PRIMARY KEY, n INTEGER, f DOUBLE PRECISION, "
                           "s VARCHAR(20), d DATE, txt VARCHAR(60))"));
        c->ExecSql(QStringLiteral("INSERT INTO t SELECT x, x % 1000, x * 0.25, 'name ' || x, "
                                  "date('2000-01-01', '+' || (x % 9000) || ' days'), "
                                  "'a somewhat longer text for row ' || x FROM "
                                  "(WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c "
                                  "WHERE x < ?) SELECT x FROM c)"),
                   {rows});
    }
};

struct FirebirdFixture {
    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("scan.fdb"));

    FirebirdFixture()
    {
        const TConnectParams p{{QStringLiteral("PATH"), path}};
        FirebirdDriver()->CreateDatabase(p);
        auto c = FirebirdDriver()->Connect(p);
        c->ExecSql(QStringLiteral(
            "CREATE TABLE t (id INTEGER NOT NULL PRIMARY KEY, n INTEGER, f DOUBLE PRECISION, "
            "s VARCHAR(20), d DATE, txt VARCHAR(60))"));
        // Recursion depth is limited, so a thousand numbers are crossed with themselves.
        c->ExecSql(QStringLiteral(
            "INSERT INTO t WITH RECURSIVE c(x) AS (SELECT 0 FROM rdb$database UNION ALL SELECT x + "
            "1 FROM c WHERE x < 999) "
            "SELECT a.x * 1000 + b.x + 1, mod(a.x * 1000 + b.x + 1, 1000), (a.x * 1000 + b.x + 1) "
            "* 0.25, "
            "'name ' || (a.x * 1000 + b.x + 1), dateadd(mod(a.x * 1000 + b.x, 9000) day to date "
            "'2000-01-01'), "
            "'a somewhat longer text for row ' || (a.x * 1000 + b.x + 1) FROM c a CROSS JOIN c b"));
        // The same rows with keys that leave gaps (as deleted rows leave them).
        c->ExecSql(QStringLiteral(
            "CREATE TABLE g (id INTEGER NOT NULL PRIMARY KEY, n INTEGER, s VARCHAR(20))"));
        c->ExecSql(QStringLiteral("INSERT INTO g SELECT id * 3 + mod(id, 7), n, s FROM t"));
    }
};

const QString &sqlitePath()
{
    static SqliteFixture f(kRows);
    return f.path;
}

// The large table lives in the build folder: the temporary folder may be too small for it.
const QString &largeSqlitePath()
{
    static SqliteFixture f(kLargeRows, QStringLiteral(LV_BENCH_DATA_DIR "/lv_bench-XXXXXX"));
    return f.path;
}

const QString &firebirdPath()
{
    static FirebirdFixture f;
    return f.path;
}

void scan(TSqlDriver *driver, const TConnectParams &params, benchmark::State &state)
{
    auto conn = driver->Connect(params);
    for (auto _ : state) {
        TSqlCursorSource s;
        s.TableName = QStringLiteral("t");
        TSqlCursor cur(conn.get(), s);
        std::vector<TCursorRow> rows;
        rows.reserve(1000);
        qint64 n = 0;
        while (true) {
            rows.clear();
            const int got = cur.Fetch(1000, rows);
            n += got;
            benchmark::DoNotOptimize(rows.data());
            if (got < 1000) break;
        }
        if (n != kRows) state.SkipWithError("wrong row count");
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}

// The same scan through TTable: the data set fetches blocks as it moves and reads each field.
// Where the peer is a cursor on a connection made once, the table's database stays connected
// between rounds as well (the session keeps it); where the peer is a program that opens the
// file each time, each round connects.
void scanTable(const QString &path, benchmark::State &state, qint64 rowCount = kRows,
               bool keepConnection = false)
{
    for (auto _ : state) {
        TTable t;
        t.SetDatabaseName(path);
        t.SetTableName(QStringLiteral("t"));
        t.SetPacketRecords(1000);
        t.Open();
        qint64 n = 0;
        const int fields = t.FieldCount();
        for (t.First(); !t.Eof(); t.Next()) {
            for (int i = 0; i < fields; ++i) benchmark::DoNotOptimize(t.Fields()[i]->Value());
            ++n;
        }
        t.Close();
        // Temporary databases keep their connection; an embedded database must be let go
        // before another process (the command-line tool) can open it.
        if (!keepConnection) Session()->Close();
        if (n != rowCount) state.SkipWithError("wrong row count");
    }
    Session()->Close();
    state.SetItemsProcessed(state.iterations() * rowCount);
}

void runTool(const QString &program, const QStringList &args, const QByteArray &input,
             benchmark::State &state, qint64 rowCount = kRows)
{
    for (auto _ : state) {
        QProcess p;
        p.setStandardOutputFile(QStringLiteral("/dev/null"));
        p.start(program, args);
        if (!input.isEmpty()) p.write(input);
        p.closeWriteChannel();
        if (!p.waitForFinished(600000) || p.exitCode() != 0) {
            state.SkipWithError("tool failed");
            return;
        }
    }
    state.SetItemsProcessed(state.iterations() * rowCount);
}

TConnectParams pathParams(const QString &path)
{
    return {{QStringLiteral("PATH"), path}};
}

void BM_SqliteEngineScan(benchmark::State &state)
{
    scan(SqliteDriver(), pathParams(sqlitePath()), state);
}
void BM_SqliteOdbcScan(benchmark::State &state)
{
    scan(OdbcDriver(),
         {{QStringLiteral("CONNECT STRING"),
           QStringLiteral("DRIVER=SQLite3;Database=") + OdbcConnectValue(sqlitePath())}},
         state);
}
void BM_SqliteTTableScan(benchmark::State &state)
{
    scanTable(sqlitePath(), state);
}
void BM_FirebirdTTableScan(benchmark::State &state)
{
    scanTable(firebirdPath(), state, kRows, true);
}
void BM_SqliteShellScan(benchmark::State &state)
{
    runTool(QStringLiteral("sqlite3"), {sqlitePath(), QStringLiteral("select * from t")}, {},
            state);
}
void BM_SqliteTTableScan10M(benchmark::State &state)
{
    scanTable(largeSqlitePath(), state, kLargeRows);
}
void BM_SqliteShellScan10M(benchmark::State &state)
{
    runTool(QStringLiteral("sqlite3"), {largeSqlitePath(), QStringLiteral("select * from t")}, {},
            state, kLargeRows);
}
void BM_FirebirdEngineScan(benchmark::State &state)
{
    scan(FirebirdDriver(), pathParams(firebirdPath()), state);
}
void BM_FirebirdIsqlScan(benchmark::State &state)
{
    runTool(
        QStringLiteral("isql-fb"),
        {QStringLiteral("-q"), QStringLiteral("-user"), QStringLiteral("SYSDBA"), firebirdPath()},
        "select * from t;\n", state);
}

// --- moving in a big table ------------------------------------------------------------------

qint64 seekRows()
{
    const qint64 n = qEnvironmentVariableIntValue("LV_BENCH_SEEK_ROWS");
    return n > 0 ? n : 100000000;
}

struct BigFixture {
    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("big.db"));

    BigFixture()
    {
        SqliteDriver()->CreateDatabase({{QStringLiteral("PATH"), path}});
        auto c = SqliteDriver()->Connect({{QStringLiteral("PATH"), path}});
        c->ExecSql(QStringLiteral("PRAGMA journal_mode = OFF"));
        c->ExecSql(QStringLiteral("PRAGMA synchronous = OFF"));
        c->ExecSql(
            QStringLiteral("CREATE TABLE big (id INTEGER PRIMARY KEY, n INTEGER, s VARCHAR(20))"));
        c->ExecSql(QStringLiteral("INSERT INTO big SELECT x, x % 1000, 'row ' || x FROM "
                                  "(WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c "
                                  "WHERE x < ?) SELECT x FROM c)"),
                   {seekRows()});
    }
};

const QString &bigPath()
{
    static BigFixture f;
    return f.path;
}

// One table kept open for all moves; its count is asked once, before any move is timed.
TTable &bigTable()
{
    static TTable *t = [] {
        auto *table = new TTable;
        table->SetDatabaseName(bigPath());
        table->SetTableName(QStringLiteral("big"));
        table->Open();
        if (table->RecordCount() != seekRows()) std::abort();
        return table;
    }();
    return *t;
}

void move(benchmark::State &state, const std::function<void(TTable &)> &away,
          const std::function<void(TTable &)> &there, qint64 expectedId)
{
    TTable &t = bigTable();
    for (auto _ : state) {
        state.PauseTiming();
        away(t);
        state.ResumeTiming();
        there(t);
        benchmark::DoNotOptimize(t.FieldByName(QStringLiteral("s"))->AsString());
        if (t.FieldByName(QStringLiteral("id"))->AsLargeInt() != expectedId)
            state.SkipWithError("wrong row");
    }
}

void BM_BigTableFirst(benchmark::State &state)
{
    move(
        state, [](TTable &t) { t.SetRecNo(int(seekRows() / 3)); }, [](TTable &t) { t.First(); }, 1);
}
void BM_BigTableLast(benchmark::State &state)
{
    move(
        state, [](TTable &t) { t.First(); }, [](TTable &t) { t.Last(); }, seekRows());
}
// Last on a table just opened, its count known (a grid asks it when it opens): nothing about
// the key's range is known yet.
void BM_BigTableLastFresh(benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        TTable t;
        t.SetDatabaseName(bigPath());
        t.SetTableName(QStringLiteral("big"));
        t.Open();
        if (t.RecordCount() != seekRows()) state.SkipWithError("wrong count");
        state.ResumeTiming();
        t.Last();
        benchmark::DoNotOptimize(t.FieldByName(QStringLiteral("s"))->AsString());
        if (t.FieldByName(QStringLiteral("id"))->AsLargeInt() != seekRows())
            state.SkipWithError("wrong row");
        state.PauseTiming();
        t.Close();
        state.ResumeTiming();
    }
}
// The same on the 1,000,000-row Firebird tables, whose key order is their primary key's: one
// with keys in a run, one with gaps between its keys.
void firebirdLastFresh(benchmark::State &state, const QString &table, qint64 lastId)
{
    for (auto _ : state) {
        state.PauseTiming();
        TTable t;
        t.SetDatabaseName(firebirdPath());
        t.SetTableName(table);
        t.Open();
        if (t.RecordCount() != kRows) state.SkipWithError("wrong count");
        state.ResumeTiming();
        t.Last();
        benchmark::DoNotOptimize(t.FieldByName(QStringLiteral("s"))->AsString());
        if (t.FieldByName(QStringLiteral("id"))->AsLargeInt() != lastId)
            state.SkipWithError("wrong row");
        state.PauseTiming();
        t.Close();
        Session()->Close();
        state.ResumeTiming();
    }
}
void BM_FirebirdTableLastFresh(benchmark::State &state)
{
    firebirdLastFresh(state, QStringLiteral("t"), kRows);
}
void BM_FirebirdGappedTableLastFresh(benchmark::State &state)
{
    firebirdLastFresh(state, QStringLiteral("g"), kRows * 3 + kRows % 7);
}
void BM_BigTableMiddle(benchmark::State &state)
{
    move(
        state, [](TTable &t) { t.First(); }, [](TTable &t) { t.SetRecNo(int(seekRows() / 2)); },
        seekRows() / 2);
}
void BM_BigTableBackFromMiddle(benchmark::State &state)
{
    // A block back from a jump: the rows before the window are found from its first key.
    move(
        state, [](TTable &t) { t.SetRecNo(int(seekRows() / 2)); },
        [](TTable &t) { t.MoveBy(-1000); }, seekRows() / 2 - 1000);
}

// The peers: the statement that reads the same hundred rows, run on its own connection.
void sqlRows(benchmark::State &state, const QString &sql, const QVariantList &params)
{
    auto conn = SqliteDriver()->Connect(pathParams(bigPath()));
    for (auto _ : state) {
        auto st = conn->Prepare(sql);
        for (int i = 0; i < params.size(); ++i) st->SetParam(i, params[i]);
        st->Execute();
        int n = 0;
        while (st->Fetch()) {
            benchmark::DoNotOptimize(st->Value(2));
            ++n;
        }
        if (n != 100) state.SkipWithError("wrong row count");
    }
}
void BM_SqlFirstRows(benchmark::State &state)
{
    sqlRows(state, QStringLiteral("SELECT id, n, s FROM big ORDER BY id LIMIT 100"), {});
}
void BM_SqlLastRows(benchmark::State &state)
{
    sqlRows(state, QStringLiteral("SELECT id, n, s FROM big ORDER BY id DESC LIMIT 100"), {});
}
void BM_SqlMiddleRows(benchmark::State &state)
{
    sqlRows(state, QStringLiteral("SELECT id, n, s FROM big WHERE id >= ? ORDER BY id LIMIT 100"),
            {seekRows() / 2});
}

BENCHMARK(BM_SqliteEngineScan)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SqliteOdbcScan)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SqliteTTableScan)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SqliteShellScan)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SqliteTTableScan10M)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SqliteShellScan10M)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FirebirdEngineScan)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FirebirdTTableScan)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FirebirdIsqlScan)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BigTableFirst)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SqlFirstRows)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BigTableLast)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BigTableLastFresh)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_SqlLastRows)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FirebirdTableLastFresh)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_FirebirdGappedTableLastFresh)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(5);
BENCHMARK(BM_BigTableMiddle)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BigTableBackFromMiddle)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SqlMiddleRows)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    return RunBenchmarksWithRatios(argc, argv,
                                   {
                                       {"BM_SqliteTTableScan", "BM_SqliteShellScan"},
                                       {"BM_SqliteTTableScan10M", "BM_SqliteShellScan10M"},
                                       {"BM_SqliteEngineScan", "BM_SqliteShellScan"},
                                       {"BM_SqliteTTableScan", "BM_SqliteEngineScan"},
                                       {"BM_FirebirdTTableScan", "BM_FirebirdEngineScan"},
                                       {"BM_FirebirdTTableScan", "BM_FirebirdIsqlScan"},
                                       {"BM_BigTableFirst", "BM_SqlFirstRows"},
                                       {"BM_BigTableLast", "BM_SqlLastRows"},
                                       {"BM_BigTableMiddle", "BM_SqlMiddleRows"},
                                       {"BM_BigTableBackFromMiddle", "BM_SqlMiddleRows"},
                                   });
}
