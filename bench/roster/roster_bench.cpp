// The record roster and the distinct-value splitter over a 1,000,000-row SQLite table whose
// column n holds 1,000 distinct values (LV_BENCH_ROSTER_ROWS rows when set; the table is built
// in the temp folder the first time and kept there): showing a screen of cards and paging
// through them, and splitting the node by n (the distinct values and both counts come from the
// engine). Each benchmark reports the rows the node's data set fetched per iteration.
// Run: QT_QPA_PLATFORM=offscreen build/bench/roster/bench_roster --benchmark_min_time=1

#include "bench/cached_tables.h"
#include "lumivane/model/bus/databus.h"
#include "lumivane/model/data/data_sets.h"
#include "lumivane/model/nodes/data_node.h"
#include "lumivane/model/settings/node_style.h"
#include "lumivane/model/settings/settings.h"
#include "lumivane/views/db_roster.h"
#include "lumivane/views/distinct_grid.h"
#include "platform/db/cursor_dataset.h"
#include "platform/db/data_source.h"
#include "platform/db/fields.h"
#include "platform/engine/database.h"
#include "platform/engine/session.h"

#include <QApplication>
#include <QKeyEvent>
#include <benchmark/benchmark.h>

#include <memory>

namespace {

// Zero, a negative number or text that is no number gives the default. The result also goes into
// the file name, so it has to stay the same throughout a run.
qint64 tableRows()
{
    const qint64 n = qEnvironmentVariableIntValue("LV_BENCH_ROSTER_ROWS");
    return n > 0 ? n : 1000000;
}

const QString &tablePath()
{
    // The row count is part of the name, for instance lumivane_roster_bench_1000000.db, so a run
    // of another size does not pick up a kept table of the wrong length. The static makes later
    // calls return the path at once.
    static const QString path = CachedSqliteTable(
        QStringLiteral("lumivane_roster_bench_%1.db").arg(tableRows()),
        {QStringLiteral("CREATE TABLE big (id INTEGER PRIMARY KEY, n INTEGER, s VARCHAR(20))"),
         QStringLiteral("INSERT INTO big SELECT x, x % 1000, 'row ' || x FROM ") + kBenchNumbers},
        tableRows());
    return path;
}

// A bus with one data node over the table.
struct NodeOnTable {
    // Owns the bus; node is a plain pointer to an object made with that bus and is not deleted
    // here, so it must not be used after the struct is gone.
    std::unique_ptr<TDatabus> bus{TDatabus::CreateNamed(nullptr)};
    TDataNode *node = nullptr;

    NodeOnTable()
    {
        node = new TDataNode(bus.get());
        node->SetName(QStringLiteral("Big"));
        node->NewGUID();
        node->SetMasterNode(bus->RootFolder());
        node->CreateDataSetOfClass(QStringLiteral("TMyTable"));
        auto *t = static_cast<TMyTable *>(node->DataSet());
        // The database is named by its file path here, with no alias registered for it.
        t->SetDatabaseName(tablePath());
        t->SetTableName(QStringLiteral("big"));
        // The card layout is set before the node opens and before a roster is attached: each card
        // shows field s, in four columns.
        node->Style()->Roster()->SetField(QStringLiteral("s"));
        node->Style()->Roster()->SetColCount(4);
        node->Open();
    }
    // Gives -1 when the data set is not a cursor one, so a negative counter in the output means
    // that the fetches could not be counted.
    qint64 Fetched() const
    {
        auto *cursor = dynamic_cast<TCursorDataSet *>(node->DataSet());
        return cursor ? cursor->FetchedCount() : -1;
    }
};

void BM_RosterFirstScreen(benchmark::State &state)
{
    // Called only for its effect: the table may have to be built, and that must not fall into the
    // first timed iteration.
    tablePath();
    qint64 fetched = 0;
    for (auto _ : state) {
        // Node and roster are made anew each time, so the measurement includes opening the node
        // and no rows are left from the previous screen. The roster is declared second and so is
        // destroyed first, while its data source still exists.
        NodeOnTable n;
        TDBRoster roster(nullptr);
        roster.resize(800, 600);
        roster.show();
        roster.SetDataSource(n.node->DataSource());
        // repaint draws at once, where update would leave the drawing to an event loop that does
        // not run here.
        roster.viewport()->repaint();
        benchmark::DoNotOptimize(roster.CardText(0, 0));
        fetched += n.Fetched();
    }
    state.counters["rows_fetched"] = double(fetched) / double(state.iterations());
}
BENCHMARK(BM_RosterFirstScreen)->Unit(benchmark::kMillisecond);

void BM_RosterPageOn(benchmark::State &state)
{
    // Unlike the first-screen benchmark, one node and one roster serve all iterations, so only the
    // paging is timed.
    NodeOnTable n;
    TDBRoster roster(nullptr);
    roster.resize(800, 600);
    roster.show();
    roster.SetDataSource(n.node->DataSource());
    // Taken after the roster is attached, so that rows already fetched by then are subtracted from
    // the counter.
    const qint64 before = n.Fetched();
    for (auto _ : state) {
        // The library may ask for more pages than the table has; starting over at the end keeps
        // each iteration a real page move.
        if (n.node->DataSet()->Eof()) n.node->DataSet()->First();
        roster.Scroller()->ScrollMessage(scPageDown, 0);
        roster.viewport()->repaint();
    }
    state.counters["rows_fetched"] = double(n.Fetched() - before) / double(state.iterations());
    state.counters["cards_per_screen"] = roster.Scroller()->BufferCount();
}
BENCHMARK(BM_RosterPageOn)->Unit(benchmark::kMicrosecond);

void BM_SplitByDistinctValues(benchmark::State &state)
{
    NodeOnTable n;
    TDetailizerPanel panel(nullptr);
    panel.resize(300, 600);
    panel.show();
    TField *field = n.node->DataSet()->FieldByName(QStringLiteral("n"));
    qint64 distinct = 0;
    // Each iteration attaches the splitter, splits and draws, then detaches it, so the next one
    // begins from an unattached splitter. The distinct count is read before the detaching.
    for (auto _ : state) {
        panel.Splitter()->SetDataSource(n.node->DataSource());
        panel.Splitter()->SetSplitField(field);
        panel.Grid()->viewport()->repaint();
        distinct = panel.Splitter()->DistinctDataSet()->RecordCount();
        panel.Splitter()->SetDataSource(nullptr);
    }
    // x % 1000 takes the values 0 to 999, so the check needs a table of at least 1,000 rows; 500
    // rows would give 500 values and report the error.
    if (distinct != 1000) state.SkipWithError("not 1,000 distinct values");
    state.counters["node_rows_fetched"] = double(n.Fetched());
}
BENCHMARK(BM_SplitByDistinctValues)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    // Set before the application object exists, because Qt chooses its platform plugin in that
    // constructor. It replaces a value given from outside.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    StartEngine(QString());
    RegisterDbClasses();
    RegisterEngineClasses();
    RegisterDataSetClasses();
    RegisterBusClasses();
    // Qt has already removed its own options from the arguments, and Initialize removes the
    // benchmark ones, so whatever is left is a mistake and ends the program.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Comes after the run, when the buses and nodes, all local to the benchmarks, have been
    // destroyed.
    ShutdownEngine();
    return 0;
}
