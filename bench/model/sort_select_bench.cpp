// A data node over a 1,000,000-row SQLite table (built in the temp folder the first time and
// kept there): sorting it by an indexed and by an unindexed column and showing the first rows,
// and asking whether each row is marked while scrolling through 20,000 rows of which 10,000
// are marked (what a grid does as it paints), filtering it by a comparison on the indexed and
// on the unindexed column and searching it for a text prefix, each beside the same statement
// sent straight to SQLite, and taking a filter off while the node stands near the end. The sort
// benchmarks and the filter taken off report the rows read from the driver per iteration. Each
// pair's ratio is printed at the end.
// Run: build/bench/model/bench_model --benchmark_min_time=1

#include "bench/cached_tables.h"
#include "bench/ratio_reporter.h"
#include "lumivane/foundation/environment.h"
#include "lumivane/model/nodes/data_node.h"
#include "lumivane/model/data/data_sets.h"
#include "lumivane/model/bus/databus.h"
#include "lumivane/model/nodes/row_selector.h"
#include "platform/db/fields.h"
#include "platform/engine/session.h"
#include "platform/engine/sqlite_driver.h"

#include <benchmark/benchmark.h>

namespace {

constexpr int kRows = 1000000;
constexpr int kShownRows = 30;

const QString &tablePath()
{
    static const QString path = CachedSqliteTable(
        QStringLiteral("lumivane_sort_bench_%1.db").arg(kRows),
        {QStringLiteral("CREATE TABLE t (id INTEGER NOT NULL PRIMARY KEY, k INTEGER NOT NULL, "
                        "u INTEGER NOT NULL, s VARCHAR(20))"),
         QStringLiteral("INSERT INTO t SELECT x, (x * 7919) % 1000003, (x * 104729) % 999983, "
                        "'row ' || x FROM ") +
             kBenchNumbers,
         QStringLiteral("CREATE INDEX t_k ON t (k)")},
        kRows);
    return path;
}

// A bus with one table node over the table, open in key order.
struct TNodeFixture {
    std::unique_ptr<TDatabus> bus;
    TDataNode *node = nullptr;
    TMyTable *table = nullptr;

    TNodeFixture()
    {
        RegisterBusClasses();
        IsInteractive = true;
        bus.reset(TDatabus::CreateNamed(nullptr));
        node = new TDataNode(bus.get());
        node->SetName(QStringLiteral("T"));
        node->SetMasterNode(bus->RootFolder());
        node->CreateDataSetOfClass(QStringLiteral("TMyTable"));
        table = static_cast<TMyTable *>(node->DataSet());
        table->SetDatabaseName(tablePath());
        table->SetTableName(QStringLiteral("t"));
        table->SetIndexFieldNames(QStringLiteral("id"));
        node->Open();
        if (!node->IsOpen()) std::abort();
    }
};

void showFirstRows(TDataSet *ds)
{
    ds->First();
    for (int i = 0; i < kShownRows && !ds->Eof(); ++i) {
        benchmark::DoNotOptimize(ds->Fields()[0]->Value());
        ds->Next();
    }
}

void sortBy(benchmark::State &state, const QString &column)
{
    TNodeFixture f;
    f.table->SetRecNo(kRows / 2); // the row kept through the sort lies in the middle
    qint64 rows = 0;
    for (auto _ : state) {
        const qint64 before = f.table->RowsReadFromDriver();
        f.node->SortByField(column);
        showFirstRows(f.table);
        rows += f.table->RowsReadFromDriver() - before;
        state.PauseTiming();
        f.node->SortByField(QString());
        f.table->SetRecNo(kRows / 2);
        state.ResumeTiming();
    }
    state.counters["rows_read"] = double(rows) / double(state.iterations());
}

void BM_SortIndexedColumn(benchmark::State &state)
{
    sortBy(state, QStringLiteral("k"));
}
BENCHMARK(BM_SortIndexedColumn)->Unit(benchmark::kMillisecond);

void BM_SortUnindexedColumn(benchmark::State &state)
{
    sortBy(state, QStringLiteral("u"));
}
BENCHMARK(BM_SortUnindexedColumn)->Unit(benchmark::kMillisecond);

// The peers: the first rows in the new order, straight from SQLite.
void sortShell(benchmark::State &state, const QString &column)
{
    auto conn = SqliteDriver()->Connect({{QStringLiteral("PATH"), tablePath()}});
    for (auto _ : state) {
        auto rows = conn->Prepare(
            QStringLiteral("SELECT * FROM t ORDER BY %1, id LIMIT %2").arg(column).arg(kShownRows));
        rows->Execute();
        // Every column of each row, as the data node shows them.
        while (rows->Fetch())
            for (int i = 0; i < rows->ColumnCount(); ++i) benchmark::DoNotOptimize(rows->Value(i));
    }
}

void BM_SortIndexedColumnShell(benchmark::State &state)
{
    sortShell(state, QStringLiteral("k"));
}
BENCHMARK(BM_SortIndexedColumnShell)->Unit(benchmark::kMillisecond);

void BM_SortUnindexedColumnShell(benchmark::State &state)
{
    sortShell(state, QStringLiteral("u"));
}
BENCHMARK(BM_SortUnindexedColumnShell)->Unit(benchmark::kMillisecond);

// 10,000 marked rows among the first 20,000; every row asked once per pass, as painted.
void BM_IsSelectedWhileScrolling(benchmark::State &state)
{
    TNodeFixture f;
    constexpr int kScrolled = 20000;
    f.table->First();
    for (int i = 0; i < kScrolled; ++i, f.table->Next())
        if (i % 2 == 0) f.node->MarkCurrent(true);
    if (f.node->SelectedCount() != kScrolled / 2) std::abort();
    TRowSelector *selector = f.node->RowSelector();
    qint64 marked = 0;
    for (auto _ : state) {
        f.table->First();
        for (int i = 0; i < kScrolled; ++i, f.table->Next())
            marked += selector->IsSelected(f.table->GetBookmark());
    }
    if (marked != qint64(state.iterations()) * (kScrolled / 2)) state.SkipWithError("wrong marks");
    state.SetItemsProcessed(state.iterations() * kScrolled);
}
BENCHMARK(BM_IsSelectedWhileScrolling)->Unit(benchmark::kMillisecond);

// The filter a user types on the indexed column, then the count and the first rows shown; the
// peer sends the statements the grid needs (the count and the first rows in key order)
// straight to SQLite.
const QString kFilter = QStringLiteral("k < 1000");
const QString kUnindexedFilter = QStringLiteral("u < 1000");

void filterBy(benchmark::State &state, const QString &filter)
{
    TNodeFixture f;
    qint64 count = 0;
    bool pushed = true;
    for (auto _ : state) {
        f.table->SetFilter(filter);
        f.table->SetFiltered(true);
        count = f.table->RecordCount();
        showFirstRows(f.table);
        state.PauseTiming();
        pushed = pushed && f.table->FilterPushedDown();
        f.table->SetFiltered(false);
        state.ResumeTiming();
    }
    if (!pushed) state.SkipWithError("the filter stayed local");
    state.counters["rows"] = double(count);
}

void filterShell(benchmark::State &state, const QString &filter)
{
    auto conn = SqliteDriver()->Connect({{QStringLiteral("PATH"), tablePath()}});
    qint64 count = 0;
    for (auto _ : state) {
        auto counting = conn->Prepare(QStringLiteral("SELECT COUNT(*) FROM t WHERE ") + filter);
        counting->Execute();
        if (counting->Fetch()) count = counting->Value(0).toLongLong();
        auto rows = conn->Prepare(QStringLiteral("SELECT * FROM t WHERE %1 ORDER BY id LIMIT %2")
                                      .arg(filter)
                                      .arg(kShownRows));
        rows->Execute();
        while (rows->Fetch()) benchmark::DoNotOptimize(rows->Value(0));
    }
    state.counters["rows"] = double(count);
}

void BM_FilterIndexedColumn(benchmark::State &state)
{
    filterBy(state, kFilter);
}
BENCHMARK(BM_FilterIndexedColumn)->Unit(benchmark::kMillisecond);

void BM_FilterIndexedColumnShell(benchmark::State &state)
{
    filterShell(state, kFilter);
}
BENCHMARK(BM_FilterIndexedColumnShell)->Unit(benchmark::kMillisecond);

// The same comparison on a column without an index: the database reads every row either way.
void BM_FilterUnindexedColumn(benchmark::State &state)
{
    filterBy(state, kUnindexedFilter);
}
BENCHMARK(BM_FilterUnindexedColumn)->Unit(benchmark::kMillisecond);

void BM_FilterUnindexedColumnShell(benchmark::State &state)
{
    filterShell(state, kUnindexedFilter);
}
BENCHMARK(BM_FilterUnindexedColumnShell)->Unit(benchmark::kMillisecond);

// A node filtered on the indexed column stands on its last row, near the end of the table;
// the filter is taken off, the row is kept and the grid shows the rows from it on. The peer
// reads the same rows by key straight from SQLite.
void showRowsFromCurrent(TDataSet *ds)
{
    for (int i = 0; i < kShownRows && !ds->Eof(); ++i) {
        benchmark::DoNotOptimize(ds->Fields()[0]->Value());
        ds->Next();
    }
    ds->MoveBy(-kShownRows);
}

void BM_FilterOffNearEnd(benchmark::State &state)
{
    TNodeFixture f;
    f.node->SetUserFilter(kFilter);
    qint64 id = 0;
    qint64 rows = 0;
    for (auto _ : state) {
        state.PauseTiming();
        f.node->SetUserFilterActive(true);
        f.table->Last();
        id = f.table->Fields()[0]->AsLargeInt();
        const qint64 before = f.table->RowsReadFromDriver();
        state.ResumeTiming();
        f.node->SetUserFilterActive(false);
        if (f.table->Filtered() || f.table->Fields()[0]->AsLargeInt() != id)
            state.SkipWithError("the row was not kept");
        showRowsFromCurrent(f.table);
        rows += f.table->RowsReadFromDriver() - before;
    }
    if (id < kRows - 5000) state.SkipWithError("the row is not near the end");
    state.counters["rows_read"] = double(rows) / double(state.iterations());
}
BENCHMARK(BM_FilterOffNearEnd)->Unit(benchmark::kMillisecond);

void BM_FilterOffNearEndShell(benchmark::State &state)
{
    auto conn = SqliteDriver()->Connect({{QStringLiteral("PATH"), tablePath()}});
    qint64 id = 0;
    {
        auto last = conn->Prepare(
            QStringLiteral("SELECT id FROM t WHERE k < 1000 ORDER BY id DESC LIMIT 1"));
        last->Execute();
        if (last->Fetch()) id = last->Value(0).toLongLong();
    }
    for (auto _ : state) {
        auto rows = conn->Prepare(
            QStringLiteral("SELECT * FROM t WHERE id >= ? ORDER BY id LIMIT %1").arg(kShownRows));
        rows->SetParam(0, id);
        rows->Execute();
        while (rows->Fetch()) benchmark::DoNotOptimize(rows->Value(0));
    }
}
BENCHMARK(BM_FilterOffNearEndShell)->Unit(benchmark::kMillisecond);

// A quick search for a text prefix from the first row: the search filter is set, not applied,
// and FindFirst goes to the first row that begins with the text; the only match lies near the
// end. The peer asks SQLite for the same row with LIKE.
const QString kPrefixSearch = QStringLiteral("s = 'row 999999*'");

void BM_QuickSearchPrefix(benchmark::State &state)
{
    TNodeFixture f;
    for (auto _ : state) {
        f.table->First();
        f.table->SetFilter(kPrefixSearch);
        if (!f.table->FindFirst() || f.table->Fields()[0]->AsInteger() != 999999)
            state.SkipWithError("the row was not found");
        state.PauseTiming();
        f.table->SetFilter(QString());
        state.ResumeTiming();
    }
}
BENCHMARK(BM_QuickSearchPrefix)->Unit(benchmark::kMillisecond);

void BM_QuickSearchPrefixShell(benchmark::State &state)
{
    auto conn = SqliteDriver()->Connect({{QStringLiteral("PATH"), tablePath()}});
    for (auto _ : state) {
        auto rows = conn->Prepare(
            QStringLiteral("SELECT * FROM t WHERE s LIKE 'row 999999%' ORDER BY id LIMIT 1"));
        rows->Execute();
        if (!rows->Fetch() || rows->Value(0).toLongLong() != 999999)
            state.SkipWithError("the row was not found");
    }
}
BENCHMARK(BM_QuickSearchPrefixShell)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    return RunBenchmarksWithRatios(
        argc, argv,
        {
            {"BM_SortIndexedColumn", "BM_SortIndexedColumnShell"},
            {"BM_SortUnindexedColumn", "BM_SortUnindexedColumnShell"},
            {"BM_FilterIndexedColumn", "BM_FilterIndexedColumnShell"},
            {"BM_FilterUnindexedColumn", "BM_FilterUnindexedColumnShell"},
            {"BM_FilterOffNearEnd", "BM_FilterOffNearEndShell"},
            {"BM_QuickSearchPrefix", "BM_QuickSearchPrefixShell"},
        });
}
