// The record grid over a 10,000,000-row SQLite table (LV_BENCH_GRID_ROWS rows when set; the
// table is built in the temp folder the first time and kept there): opening the table with
// the grid's first screen, paging down a screen at a time, scrolling to the end and back, and
// Ctrl+End on a grid just opened (a time goal: under 20 ms).
// Each benchmark reports the rows the data set fetched per iteration.
// Run: QT_QPA_PLATFORM=offscreen build/bench/views/bench_views --benchmark_min_time=1

#include "bench/cached_tables.h"
#include "lumivane/views/mono_grid.h"
#include "platform/db/data_source.h"
#include "platform/engine/dbtables.h"
#include "platform/engine/session.h"

#include <QApplication>
#include <QKeyEvent>
#include <QScrollBar>
#include <benchmark/benchmark.h>

#include <memory>

namespace {

qint64 gridRows()
{
    const qint64 n = qEnvironmentVariableIntValue("LV_BENCH_GRID_ROWS");
    return n > 0 ? n : 10000000;
}

const QString &tablePath()
{
    static const QString path = CachedSqliteTable(
        QStringLiteral("lumivane_grid_bench_%1.db").arg(gridRows()),
        {QStringLiteral("CREATE TABLE big (id INTEGER PRIMARY KEY, n INTEGER, s VARCHAR(20), "
                        "f DOUBLE PRECISION)"),
         QStringLiteral("INSERT INTO big SELECT x, x % 1000, 'row ' || x, x * 0.25 FROM ") +
             kBenchNumbers},
        gridRows());
    return path;
}

// A table and a grid of about 30 rows showing it.
struct GridOnTable {
    TTable table;
    TDataSource source;
    TMonoGrid grid{nullptr};

    GridOnTable()
    {
        table.SetDatabaseName(tablePath());
        table.SetTableName(QStringLiteral("big"));
        grid.resize(640, 30 * grid.DefaultRowHeight() + 40);
        source.SetDataSet(&table);
        grid.SetDataSource(&source);
        grid.show();
    }
    void open()
    {
        table.Open();
        QApplication::processEvents(); // the first paint and the scroll bar's count
        grid.viewport()->repaint();
    }
};

void BM_OpenWithFirstScreen(benchmark::State &state)
{
    tablePath();
    qint64 fetched = 0;
    for (auto _ : state) {
        GridOnTable g;
        g.open();
        fetched += g.table.FetchedCount();
        benchmark::DoNotOptimize(g.grid.CellText(0, 0));
    }
    state.counters["rows_fetched"] = double(fetched) / double(state.iterations());
}
BENCHMARK(BM_OpenWithFirstScreen)->Unit(benchmark::kMillisecond);

void BM_PageDown(benchmark::State &state)
{
    GridOnTable g;
    g.open();
    const qint64 before = g.table.FetchedCount();
    for (auto _ : state) {
        if (g.table.Eof()) g.table.First();
        QKeyEvent key(QEvent::KeyPress, Qt::Key_PageDown, Qt::NoModifier);
        QApplication::sendEvent(&g.grid, &key);
        g.grid.viewport()->repaint();
    }
    state.counters["rows_fetched"] =
        double(g.table.FetchedCount() - before) / double(state.iterations());
    state.counters["rows_per_screen"] = g.grid.VisibleRowCount();
}
BENCHMARK(BM_PageDown)->Unit(benchmark::kMicrosecond);

void BM_ScrollToEndAndBack(benchmark::State &state)
{
    GridOnTable g;
    g.open();
    QScrollBar *bar = g.grid.verticalScrollBar();
    const qint64 before = g.table.FetchedCount();
    for (auto _ : state) {
        bar->setValue(bar->maximum());
        g.grid.viewport()->repaint();
        bar->setValue(0);
        g.grid.viewport()->repaint();
    }
    if (g.table.RecNo() != 1) state.SkipWithError("did not come back to the first row");
    state.counters["rows_fetched"] =
        double(g.table.FetchedCount() - before) / double(state.iterations());
}
BENCHMARK(BM_ScrollToEndAndBack)->Unit(benchmark::kMillisecond);

// Ctrl+End right after the table opened with the grid's first screen: the last row is shown.
void BM_CtrlEndFresh(benchmark::State &state)
{
    tablePath();
    for (auto _ : state) {
        state.PauseTiming();
        auto g = std::make_unique<GridOnTable>();
        g->open();
        state.ResumeTiming();
        QKeyEvent key(QEvent::KeyPress, Qt::Key_End, Qt::ControlModifier);
        QApplication::sendEvent(&g->grid, &key);
        g->grid.viewport()->repaint();
        if (!g->table.Eof() && g->table.RecNo() != g->table.RecordCount())
            state.SkipWithError("not on the last row");
        state.PauseTiming();
        g.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_CtrlEndFresh)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_ScrollToMiddle(benchmark::State &state)
{
    GridOnTable g;
    g.open();
    QScrollBar *bar = g.grid.verticalScrollBar();
    int step = 0;
    for (auto _ : state) {
        // Alternating far positions, so each move seeks.
        bar->setValue(step++ % 2 ? bar->maximum() / 3 : 2 * (bar->maximum() / 3));
        g.grid.viewport()->repaint();
    }
}
BENCHMARK(BM_ScrollToMiddle)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    StartEngine(QString());
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    ShutdownEngine();
    return 0;
}
