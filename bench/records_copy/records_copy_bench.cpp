// Copying the records of a 1,000,000-row SQLite table node into the same-named node of another
// bus (one transaction on the target database), against the database's own INSERT ... SELECT
// between the two files, its peer in the same run. The counters show the rows the source and
// the target data sets held at most while the copy ran: both stay within their windows however
// long the table is.
// Run: build/bench/records_copy/bench_records_copy (LV_BENCH_COPY_ROWS=100000 for a quick run)

#include "lumivane/foundation/environment.h"
#include "lumivane/model/nodes/data_node.h"
#include "lumivane/model/data/data_sets.h"
#include "lumivane/model/bus/databus.h"
#include "platform/db/fields.h"
#include "platform/engine/database.h"
#include "platform/db/cursor_dataset.h"
#include "platform/engine/engine_config.h"
#include "platform/engine/session.h"
#include "platform/engine/sqlite_driver.h"
#include "bench/ratio_reporter.h"

#include <QDir>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

namespace {

// LV_BENCH_COPY_ROWS rows when set.
const int kRows = [] {
    // An unset or non-numeric variable reads as 0, so that, like a negative value, falls back to
    // the million rows.
    const int rows = qEnvironmentVariableIntValue("LV_BENCH_COPY_ROWS");
    return rows > 0 ? rows : 1000000;
}();

// Two SQLite files in one temporary folder hold the same table t, filled in the source and empty
// in the target. The member order matters: dir is initialised first because both paths are derived
// from it, and its destructor removes the folder with the files.
struct CopyFixture {
    QTemporaryDir dir{QDir::tempPath() + QStringLiteral("/lv_bench-XXXXXX")};
    QString source = dir.filePath(QStringLiteral("source.db"));
    QString target = dir.filePath(QStringLiteral("target.db"));

    CopyFixture()
    {
        if (!dir.isValid()) std::abort();
        // The engine and its classes have to be in place before a node asks for its data set by
        // class name, as TableNode does.
        StartEngine(QString());
        RegisterDbClasses();
        RegisterEngineClasses();
        RegisterDataSetClasses();
        RegisterBusClasses();
        for (const QString &path : {source, target}) {
            SqliteDriver()->CreateDatabase({{QStringLiteral("PATH"), path}});
            auto c = SqliteDriver()->Connect({{QStringLiteral("PATH"), path}});
            c->ExecSql(QStringLiteral("CREATE TABLE t (id INTEGER PRIMARY KEY, n INTEGER, "
                                      "s VARCHAR(40))"));
        }
        // The recursive query counts x from 1 to the bound kRows, so no input rows are needed. The
        // columns are filled by position: x = 1234 gives id 1234, n 234 and s 'name 1234'.
        auto c = SqliteDriver()->Connect({{QStringLiteral("PATH"), source}});
        c->ExecSql(QStringLiteral("INSERT INTO t SELECT x, x % 1000, 'name ' || x FROM "
                                  "(WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c "
                                  "WHERE x < ?) SELECT x FROM c)"),
                   {kRows});
        // The two aliases are the names that BM_CopyRecordsTo hands to TableNode; the nodes reach
        // the files through them, while the fixture itself connects by path.
        EngineConfig().AddAlias(QStringLiteral("SRC"), QStringLiteral("SQLITE"),
                                {QStringLiteral("PATH=") + source});
        EngineConfig().AddAlias(QStringLiteral("DST"), QStringLiteral("SQLITE"),
                                {QStringLiteral("PATH=") + target});
    }
    // Has to run before every copy: the copied rows keep their ids, and a second INSERT ... SELECT
    // over a filled table would break the primary key.
    void EmptyTarget()
    {
        auto c = SqliteDriver()->Connect({{QStringLiteral("PATH"), target}});
        c->ExecSql(QStringLiteral("DELETE FROM t"));
    }
};

CopyFixture &Fixture()
{
    // Built on the first call and shared by both benchmarks, so the source is filled once. Both
    // call it ahead of their loops, which keeps that work out of the timing.
    static CopyFixture fixture;
    return fixture;
}

// Both buses get a node named "Rows", because the copy is given only the target bus and finds its
// node there by name. The node is returned without being opened.
TDataNode *TableNode(TDatabus *bus, const QString &alias)
{
    auto *node = new TDataNode(bus);
    node->SetName(QStringLiteral("Rows"));
    node->SetMasterNode(bus->RootFolder());
    node->CreateDataSetOfClass(QStringLiteral("TMyTable"));
    // The cast is unchecked and relies on the class name given one line above.
    auto *table = static_cast<TMyTable *>(node->DataSet());
    table->SetDatabaseName(alias);
    table->SetTableName(QStringLiteral("t"));
    table->SetIndexFieldNames(QStringLiteral("id"));
    return node;
}

void BM_CopyRecordsTo(benchmark::State &state)
{
    CopyFixture &fixture = Fixture();
    IsInteractive = true;
    qint64 sourceHeld = 0;
    qint64 targetHeld = 0;
    for (auto _ : state) {
        state.PauseTiming();
        fixture.EmptyTarget();
        std::unique_ptr<TDatabus> from(TDatabus::CreateNamed(nullptr));
        std::unique_ptr<TDatabus> to(TDatabus::CreateNamed(nullptr));
        TDataNode *source = TableNode(from.get(), QStringLiteral("SRC"));
        TDataNode *target = TableNode(to.get(), QStringLiteral("DST"));
        // The cursors are taken before the copy starts so that the callback can read how many rows
        // each holds while it runs.
        auto *sourceSet = static_cast<TCursorDataSet *>(source->DataSet());
        auto *targetSet = static_cast<TCursorDataSet *>(target->DataSet());
        int rows = 0;
        state.ResumeTiming();
        source->CopyRecordsTo(to.get(), [&] {
            // The held rows are sampled at every 1,000th row to keep the probe cheap: 1,000,000
            // rows give 1,000 samples. A run of fewer than 1,000 rows takes none and leaves both
            // counters at 0.
            if (++rows % 1000 != 0) return;
            sourceHeld = std::max(sourceHeld, sourceSet->HeldCount());
            targetHeld = std::max(targetHeld, targetSet->HeldCount());
        });
        state.PauseTiming();
        if (rows != kRows) state.SkipWithError("not every row was copied");
        source->Close();
        target->Close();
        state.ResumeTiming();
    }
    state.counters["rows"] = kRows;
    state.counters["source_held_max"] = double(sourceHeld);
    state.counters["target_held_max"] = double(targetHeld);
    state.SetItemsProcessed(state.iterations() * kRows);
}
// One copy is a whole measurement, so the library is kept from choosing its own iteration count;
// the median comes from the repetitions.
BENCHMARK(BM_CopyRecordsTo)->Unit(benchmark::kMillisecond)->Iterations(1);

// The peer: the same rows copied by one statement of the database.
void BM_InsertSelect(benchmark::State &state)
{
    CopyFixture &fixture = Fixture();
    for (auto _ : state) {
        state.PauseTiming();
        fixture.EmptyTarget();
        // The connection is opened on the target and the source is attached to it as src, which
        // lets a single statement read one file and write the other. None of this is timed.
        auto c = SqliteDriver()->Connect({{QStringLiteral("PATH"), fixture.target}});
        c->ExecSql(QStringLiteral("ATTACH DATABASE ? AS src"), {fixture.source});
        state.ResumeTiming();
        // The transaction's start and commit are timed along with the statement, since the commit
        // is where the database makes the rows lasting.
        c->StartTransaction(tiReadCommitted);
        // SELECT * matches by position, which holds because both tables were created by the same
        // statement.
        c->ExecSql(QStringLiteral("INSERT INTO t SELECT * FROM src.t"));
        c->Commit();
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_InsertSelect)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char **argv)
{
    // The strings have to equal the function names exactly: the reporter looks the times up by
    // them and prints no line for a pair it cannot find.
    return RunBenchmarksWithRatios(argc, argv, {{"BM_CopyRecordsTo", "BM_InsertSelect"}});
}
