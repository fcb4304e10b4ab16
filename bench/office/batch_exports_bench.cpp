// Batch exports and statistics over a 1,000,000-row SQLite table (built in the temp folder the
// first time and kept there): the text, SQL and spreadsheet files written through the working
// copy, and one statistics pass. Each reports the growth of the process's peak memory while it
// ran (the working copy walks its window of rows and the files are written as they go, so the
// growth stays small). The spreadsheet file carries at most 65,535 rows: its export takes the
// first 65,000 through the thread's filter.
// Run: build/bench/office/bench_batch_exports --benchmark_min_time=1

#include "bench/office/office_table.h"
#include "lumivane/foundation/environment.h"
#include "lumivane/model/data/data_sets.h"
#include "lumivane/office/batch_stats.h"
#include "lumivane/office/file_exports.h"
#include "platform/db/fields.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QPointer>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

constexpr int kRows = kOfficeBenchRows;

std::unique_ptr<TMyTable> OpenTable()
{
    auto table = std::make_unique<TMyTable>(nullptr);
    table->SetDatabaseName(OfficeBenchTablePath());
    table->SetTableName(QStringLiteral("t"));
    table->SetIndexFieldNames(QStringLiteral("id"));
    table->Open();
    return table;
}

/// Serves the main thread until the worker has ended.
void Serve(QPointer<TIterThread> thread)
{
    while (thread) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

enum TKind { kText, kSql, kSheet };

void BM_Export(benchmark::State &state)
{
    IsInteractive = false;
    const auto kind = TKind(state.range(0));
    auto table = OpenTable();
    QTemporaryDir out;
    const QString file = out.filePath(QStringLiteral("out.bin"));
    const double before = PeakMemoryMiB();
    for (auto _ : state) {
        bool done = false;
        const TThreadDone onDone = [&done](TIterThread *) { done = true; };
        QPointer<TIterThread> thread;
        if (kind == kText)
            thread = StartTextFileExport(table.get(), nullptr, QString(), file, QString(), onDone,
                                         QString(), QString(), QStringLiteral("\t"), QString(),
                                         true, false);
        else if (kind == kSql)
            thread = StartSQLScriptExport(table.get(), nullptr, QString(), file, QString(), onDone,
                                          QStringLiteral("t"));
        else
            thread = StartExcelFileExport(table.get(), nullptr, QString(), file, onDone,
                                          QStringLiteral("id <= 65000"));
        Serve(thread);
        if (!done) {
            state.SkipWithError("the export failed");
            break;
        }
    }
    state.counters["peak_growth_MiB"] = PeakMemoryMiB() - before;
    state.counters["file_MiB"] = double(QFileInfo(file).size()) / (1024.0 * 1024.0);
    state.SetItemsProcessed(state.iterations() * (kind == kSheet ? 65000 : kRows));
}
BENCHMARK(BM_Export)
    ->Arg(kText)
    ->Arg(kSql)
    ->Arg(kSheet)
    ->ArgName("text_sql_sheet")
    ->Unit(benchmark::kSecond)
    ->Iterations(1);

void BM_NumericStatistics(benchmark::State &state)
{
    IsInteractive = false;
    auto table = OpenTable();
    const double before = PeakMemoryMiB();
    for (auto _ : state) {
        auto stats = std::make_unique<TNumericStats>();
        stats->SetFieldName(QStringLiteral("price"));
        Serve(StartBatchStats(table.get(), nullptr, std::move(stats)));
    }
    state.counters["peak_growth_MiB"] = PeakMemoryMiB() - before;
    state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_NumericStatistics)->Unit(benchmark::kSecond)->Iterations(1);

} // namespace

int main(int argc, char **argv)
{
    // The worker base needs the application object (its progress goes to the main thread).
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
