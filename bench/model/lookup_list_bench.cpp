// The values a look-up list of the record form reads from its node: every text of a column of a
// 1,000,000-row SQLite table node (read by a second cursor beside the node's data set), and the
// distinct values of another column (read by the database's distinct query). The counters show
// the rows the node's data set held, the process's peak memory growth during the read and that
// growth per value read: the read holds one fetch window of rows, so what grows is the list of
// texts itself, not a copy of the table.
// Run: build/bench/model/bench_lookup_list (LV_BENCH_LOOKUP_ROWS=100000 for a quick run)

#include "bench/cached_tables.h"
#include "bench/table_node.h"
#include "lumivane/foundation/environment.h"
#include "lumivane/model/bus/databus.h"
#include "lumivane/model/data/data_set_clone.h"
#include "lumivane/model/data/data_sets.h"
#include "lumivane/model/nodes/data_node.h"
#include "platform/db/cursor_dataset.h"
#include "platform/engine/engine_config.h"
#include "platform/engine/session.h"
#include "platform/engine/sqlite_driver.h"

#include <QFile>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

namespace {

// LV_BENCH_LOOKUP_ROWS rows when set.
const int kRows = [] {
    const int rows = qEnvironmentVariableIntValue("LV_BENCH_LOOKUP_ROWS");
    return rows > 0 ? rows : 1000000;
}();

struct LookupFixture {
    LookupFixture()
    {
        StartEngine(QString());
        RegisterDbClasses();
        RegisterEngineClasses();
        RegisterDataSetClasses();
        RegisterBusClasses();
        const QString path = CachedSqliteTable(
            QStringLiteral("lv_bench_lookup_%1.db").arg(kRows),
            {QStringLiteral("CREATE TABLE t (id INTEGER PRIMARY KEY, n INTEGER, s VARCHAR(40))"),
             QStringLiteral("INSERT INTO t SELECT x, x % 1000, 'name ' || x FROM ") +
                 kBenchNumbers},
            kRows);
        EngineConfig().AddAlias(QStringLiteral("LOOKUP"), QStringLiteral("SQLITE"),
                                {QStringLiteral("PATH=") + path});
    }
};

LookupFixture &Fixture()
{
    static LookupFixture fixture;
    return fixture;
}

// A memory figure of the process in kB from /proc/self/status ("VmHWM", "VmRSS").
qint64 StatusKb(const QByteArray &key)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith(key + ':'))
            return line.mid(key.size() + 1).trimmed().split(' ').value(0).toLongLong();
    return 0;
}

// The process's peak resident memory in kB since the last ResetPeakMemory.
qint64 PeakMemoryKb()
{
    return StatusKb("VmHWM");
}
qint64 CurrentMemoryKb()
{
    return StatusKb("VmRSS");
}

// Makes the peak start again from the memory in use now.
void ResetPeakMemory()
{
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    if (refs.open(QIODevice::WriteOnly)) refs.write("5");
}

void ReadColumn(benchmark::State &state, const QString &column, bool distinct, int expected)
{
    Fixture();
    IsInteractive = true;
    std::unique_ptr<TDatabus> bus(TDatabus::CreateNamed(nullptr));
    TDataNode *node = OpenTableNode(bus.get(), QStringLiteral("Rows"), QStringLiteral("LOOKUP"),
                                    QStringLiteral("t"), QStringLiteral("id"));
    auto *table = static_cast<TMyTable *>(node->DataSet());
    double growthKb = 0;
    for (auto _ : state) {
        state.PauseTiming();
        ResetPeakMemory();
        const qint64 before = CurrentMemoryKb();
        QStringList values;
        state.ResumeTiming();
        if (!ReadColumnValues(table, column, distinct, values))
            state.SkipWithError("the column could not be read");
        state.PauseTiming();
        growthKb = double(PeakMemoryKb() - before);
        if (values.size() != expected) state.SkipWithError("not every value was read");
        values.clear();
        state.ResumeTiming();
    }
    state.counters["rows"] = kRows;
    state.counters["values"] = expected;
    state.counters["set_held"] = double(table->HeldCount());
    state.counters["peak_growth_MB"] = growthKb / 1024.0;
    state.counters["peak_bytes_per_value"] = growthKb * 1024.0 / expected;
    state.SetItemsProcessed(state.iterations() * kRows);
    node->Close();
}

// A look-up list over the node: every text of the column.
void BM_LookupListAllValues(benchmark::State &state)
{
    ReadColumn(state, QStringLiteral("s"), false, kRows);
}
BENCHMARK(BM_LookupListAllValues)->Unit(benchmark::kMillisecond)->Iterations(1);

// A list of the distinct values of a column with 1,000 of them.
void BM_LookupListDistinctValues(benchmark::State &state)
{
    ReadColumn(state, QStringLiteral("n"), true, std::min(kRows, 1000));
}
BENCHMARK(BM_LookupListDistinctValues)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

BENCHMARK_MAIN();
