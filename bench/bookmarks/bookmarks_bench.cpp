// Going back to a bookmarked row of a large table through TTable: a SQLite table of 10,000,000
// rows, a Firebird table and a dBase file of 1,000,000 rows. The row is far outside the rows
// held (the data set stands on the first row). "Held" goes back while the rows were not read
// again (a seek to the place the bookmark was taken at); "ReRead" goes back after a refresh,
// when the row is read by its key and the rows are opened there, its place counted only when
// asked for; "Changed" does the same after another connection wrote a row far away and the
// refresh. The goal is under 20 ms for each.
// Run: build/bench/bookmarks/bench_bookmarks

#include "platform/db/fields.h"
#include "platform/engine/dbtables.h"
#include "platform/engine/firebird_driver.h"
#include "platform/engine/session.h"
#include "platform/engine/sqlite_driver.h"
#include "platform/engine/table_file.h"

#include <QDir>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>

namespace {

constexpr int kRows = 1000000;
constexpr int kLargeRows = 10000000;

struct SqliteData {
    QTemporaryDir Dir{QStringLiteral(LV_BENCH_DATA_DIR "/lv_marks-XXXXXX")};
    QString Path = Dir.filePath(QStringLiteral("marks.db"));
    SqliteData()
    {
        if (!Dir.isValid()) std::abort();
        const TConnectParams p{{QStringLiteral("PATH"), Path}};
        SqliteDriver()->CreateDatabase(p);
        auto c = SqliteDriver()->Connect(p);
        c->ExecSql(QStringLiteral("PRAGMA journal_mode = OFF"));
        c->ExecSql(QStringLiteral("PRAGMA synchronous = OFF"));
        c->ExecSql(QStringLiteral("CREATE TABLE t (id INTEGER PRIMARY KEY, name VARCHAR(20))"));
        c->ExecSql(QStringLiteral("INSERT INTO t SELECT x, 'name ' || x FROM (WITH RECURSIVE "
                                  "c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < ?) "
                                  "SELECT x FROM c)"),
                   {kLargeRows});
        // Readers let another connection write meanwhile.
        c->ExecSql(QStringLiteral("PRAGMA journal_mode = WAL"));
    }
};

struct FirebirdData {
    QTemporaryDir Dir;
    QString Path = Dir.filePath(QStringLiteral("marks.fdb"));
    FirebirdData()
    {
        const TConnectParams p{{QStringLiteral("PATH"), Path}};
        FirebirdDriver()->CreateDatabase(p);
        auto c = FirebirdDriver()->Connect(p);
        c->ExecSql(
            QStringLiteral("CREATE TABLE t (id INTEGER NOT NULL PRIMARY KEY, name VARCHAR(20))"));
        c->ExecSql(QStringLiteral(
            "INSERT INTO t WITH RECURSIVE c(x) AS (SELECT 0 FROM rdb$database UNION ALL SELECT x + "
            "1 FROM c WHERE x < 999) SELECT a.x * 1000 + b.x + 1, 'name ' || (a.x * 1000 + b.x + "
            "1) FROM c a CROSS JOIN c b"));
    }
};

struct DbaseData {
    QTemporaryDir Dir;
    DbaseData()
    {
        TFieldDefs defs;
        defs.Add(QStringLiteral("ID"), ftInteger);
        defs.Add(QStringLiteral("NAME"), ftString, 20);
        auto t = CreateTableFile(Dir.filePath(QStringLiteral("marks.dbf")), defs, {});
        for (int i = 1; i <= kRows; ++i) {
            TRowValues r{i, QStringLiteral("name %1").arg(i)};
            t->AppendRecord(r);
        }
    }
};

QString g_sqlitePath;

enum TSource { srSqlite, srFirebird, srDbase };

// The table open on its first row, with a bookmark of a row near its end.
struct Opened {
    TTable Table;
    TBookmark Mark;
};

std::unique_ptr<Opened> OpenAt(TSource source, int row)
{
    static std::unique_ptr<SqliteData> sqlite;
    static std::unique_ptr<FirebirdData> firebird;
    static std::unique_ptr<DbaseData> dbase;
    auto o = std::make_unique<Opened>();
    TTable &t = o->Table;
    switch (source) {
        case srSqlite:
            if (!sqlite) {
                sqlite = std::make_unique<SqliteData>();
                g_sqlitePath = sqlite->Path;
                EngineConfig().AddAlias(QStringLiteral("MARKS_SQLITE"), QStringLiteral("SQLITE"),
                                        {QStringLiteral("PATH=") + sqlite->Path});
            }
            t.SetDatabaseName(QStringLiteral("MARKS_SQLITE"));
            t.SetTableName(QStringLiteral("t"));
            break;
        case srFirebird:
            if (!firebird) {
                firebird = std::make_unique<FirebirdData>();
                EngineConfig().AddAlias(QStringLiteral("MARKS_FB"), QStringLiteral("INTRBASE"),
                                        {QStringLiteral("PATH=") + firebird->Path});
            }
            t.SetDatabaseName(QStringLiteral("MARKS_FB"));
            t.SetTableName(QStringLiteral("t"));
            break;
        case srDbase:
            if (!dbase) dbase = std::make_unique<DbaseData>();
            t.SetDatabaseName(dbase->Dir.path());
            t.SetTableName(QStringLiteral("marks.dbf"));
            break;
    }
    t.Open();
    t.SetRecNo(row);
    o->Mark = t.GetBookmark();
    t.First();
    return o;
}

// Another connection's write of the first row of the SQLite table, far from the bookmarked one.
void WriteElsewhere()
{
    auto other = SqliteDriver()->Connect({{QStringLiteral("PATH"), g_sqlitePath}});
    static int round = 0;
    other->ExecSql(QStringLiteral("UPDATE t SET name = ? WHERE id = 1"),
                   {QStringLiteral("round %1").arg(++round)});
}

void GotoBookmark(benchmark::State &state, TSource source, int rows, bool reRead,
                  bool changed = false)
{
    static const bool started = (StartEngine(QString()), true);
    (void)started;
    auto o = OpenAt(source, rows - 1000);
    TTable &t = o->Table;
    // The first visit pays what an open pays once (counting the rows, learning the keys).
    t.GotoBookmark(o->Mark);
    t.First();
    for (auto _ : state) {
        state.PauseTiming();
        // The refresh is made on the first row, so that what finding the row costs after it
        // falls to GotoBookmark.
        t.First();
        if (changed) WriteElsewhere();
        if (reRead) t.Refresh();
        state.ResumeTiming();
        t.GotoBookmark(o->Mark);
    }
    if (t.FieldByName(QStringLiteral("id"))->AsInteger() != rows - 1000)
        state.SkipWithError("the bookmark went to another row");
}

void BM_SqliteHeld10M(benchmark::State &s)
{
    GotoBookmark(s, srSqlite, kLargeRows, false);
}
void BM_SqliteReRead10M(benchmark::State &s)
{
    GotoBookmark(s, srSqlite, kLargeRows, true);
}
void BM_SqliteChanged10M(benchmark::State &s)
{
    GotoBookmark(s, srSqlite, kLargeRows, true, true);
}
void BM_FirebirdHeld(benchmark::State &s)
{
    GotoBookmark(s, srFirebird, kRows, false);
}
void BM_FirebirdReRead(benchmark::State &s)
{
    GotoBookmark(s, srFirebird, kRows, true);
}
void BM_DbaseHeld(benchmark::State &s)
{
    GotoBookmark(s, srDbase, kRows, false);
}
void BM_DbaseReRead(benchmark::State &s)
{
    GotoBookmark(s, srDbase, kRows, true);
}

} // namespace

BENCHMARK(BM_SqliteHeld10M)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SqliteReRead10M)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SqliteChanged10M)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FirebirdHeld)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FirebirdReRead)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DbaseHeld)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DbaseReRead)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
