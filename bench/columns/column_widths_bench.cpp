// The View menu's automatic column widths over a 1,000,000-row SQLite table node: every row's
// display texts are measured once, from the last row to the first. The counter shows the most
// rows the data set held while the rows streamed past: it stays within its window however long
// the table is.
// Run: build/bench/columns/bench_columns (LV_BENCH_WIDTH_ROWS=100000 for a quick run)

#include "bench/table_node.h"
#include "lumivane/foundation/environment.h"
#include "lumivane/mainwin/column_commands.h"
#include "lumivane/model/bus/databus.h"
#include "lumivane/model/data/data_sets.h"
#include "lumivane/model/nodes/data_node.h"
#include "platform/db/cursor_dataset.h"
#include "platform/db/fields.h"
#include "platform/engine/engine_config.h"
#include "platform/engine/session.h"
#include "platform/engine/sqlite_driver.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

namespace {

// LV_BENCH_WIDTH_ROWS rows when set.
const int kRows = [] {
    const int rows = qEnvironmentVariableIntValue("LV_BENCH_WIDTH_ROWS");
    // An unset variable, or one that is not a number, reads as 0 and so gives 1,000,000 rows, as a
    // negative value does.
    return rows > 0 ? rows : 1000000;
}();

// dir stands before file because members are initialised in that order and the path comes from
// dir. The folder is deleted with the fixture, which is static in the benchmark and so lasts until
// the program ends.
struct WidthsFixture {
    QTemporaryDir dir{QDir::tempPath() + QStringLiteral("/lv_bench-XXXXXX")};
    QString file = dir.filePath(QStringLiteral("rows.db"));

    WidthsFixture()
    {
        if (!dir.isValid()) std::abort();
        StartEngine(QString());
        RegisterDbClasses();
        RegisterEngineClasses();
        RegisterDataSetClasses();
        RegisterBusClasses();
        SqliteDriver()->CreateDatabase({{QStringLiteral("PATH"), file}});
        auto c = SqliteDriver()->Connect({{QStringLiteral("PATH"), file}});
        c->ExecSql(QStringLiteral("CREATE TABLE t (id INTEGER PRIMARY KEY, n INTEGER, "
                                  "s VARCHAR(70))"));
        // The longest text, 62 characters, lies half-way.
        c->ExecSql(QStringLiteral("INSERT INTO t SELECT x, x % 1000, CASE WHEN x = ? / 2 THEN "
                                  "printf('%.62c', 'w') ELSE 'name ' || x END FROM "
                                  "(WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c "
                                  "WHERE x < ?) SELECT x FROM c)"),
                   {kRows, kRows});
        // BM_FitColumnWidths passes the alias ROWS to OpenTableNode as the database, so it must
        // exist before the first node is opened.
        EngineConfig().AddAlias(QStringLiteral("ROWS"), QStringLiteral("SQLITE"),
                                {QStringLiteral("PATH=") + file});
    }
};

void BM_FitColumnWidths(benchmark::State &state)
{
    // Built on the first call, ahead of the loop, so filling the table is not timed.
    static WidthsFixture fixture;
    qint64 held = 0;
    int widest = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::unique_ptr<TDatabus> bus(TDatabus::CreateNamed(nullptr));
        TDataNode *node = OpenTableNode(bus.get(), QStringLiteral("Rows"), QStringLiteral("ROWS"),
                                        QStringLiteral("t"), QStringLiteral("id"));
        auto *rows = static_cast<TCursorDataSet *>(node->DataSet());
        int seen = 0;
        state.ResumeTiming();
        FitColumnWidths(node, QStringLiteral("Widths"), [&] {
            // Samples the held rows at every 1000th callback, 1,000 times for 1,000,000 rows, to
            // keep the check cheap within the timed part. A run of fewer than 1,000 rows takes no
            // sample and reports held_max as 0.
            if (++seen % 1000 == 0) held = std::max(held, rows->HeldCount());
        });
        state.PauseTiming();
        if (seen != kRows) state.SkipWithError("not every row was measured");
        // The width of the column whose 62-character text lies at row kRows / 2, id 500,000 by
        // default; reported as width_s, it shows whether the fit took in the middle of the table.
        widest = rows->FieldByName(QStringLiteral("s"))->DisplayWidth();
        node->Close();
        state.ResumeTiming();
    }
    state.counters["rows"] = kRows;
    state.counters["held_max"] = double(held);
    state.counters["width_s"] = widest;
    state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_FitColumnWidths)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char **argv)
{
    // Must be set before QApplication is made, which chooses its platform plugin then; with
    // offscreen no display is needed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    IsInteractive = true;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
