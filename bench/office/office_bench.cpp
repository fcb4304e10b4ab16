// Office documents: a mono table of a 1,000,000-row SQLite table (built in the temp folder the
// first time and kept there) streamed through the working copy into a new workbook, and a sheet
// of 100,000 rows of ten mixed cells written row by row, and a template's table filled with
// 10,000 and 100,000 rows. Each reports the growth of the
// process's peak memory while it ran (a streamed table keeps it flat: the rows go to the
// workbook's temporary sheet file, not into memory).
// Run: build/bench/office/bench_office --benchmark_min_time=1

#include "bench/office/office_table.h"
#include "lumivane/foundation/environment.h"
#include "lumivane/model/bus/databus.h"
#include "lumivane/model/data/data_sets.h"
#include "lumivane/model/nodes/data_node.h"
#include "lumivane/office/excel_docs.h"
#include "lumivane/office/office_engine.h"
#include "lumivane/office/xlsx_package.h"
#include "platform/engine/session.h"

#include <QCoreApplication>
#include <QDate>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

constexpr int kRows = kOfficeBenchRows;

void BM_MonoTableMillionRows(benchmark::State &state)
{
    RegisterBusClasses();
    IsInteractive = false;
    std::unique_ptr<TDatabus> bus(TDatabus::CreateNamed(nullptr));
    auto *node = new TDataNode(bus.get());
    node->SetName(QStringLiteral("T"));
    node->SetMasterNode(bus->RootFolder());
    node->CreateDataSetOfClass(QStringLiteral("TMyTable"));
    auto *table = static_cast<TMyTable *>(node->DataSet());
    table->SetDatabaseName(OfficeBenchTablePath());
    table->SetTableName(QStringLiteral("t"));
    table->SetIndexFieldNames(QStringLiteral("id"));
    node->Open();
    if (!node->IsOpen()) std::abort();
    // Without a grid the node shows no field; the export takes the visible ones.
    for (int i = 0; i < table->FieldCount(); ++i) table->Fields()[i]->SetVisible(true);
    QTemporaryDir out;
    const double before = PeakMemoryMiB();
    qint64 bytes = 0;
    for (auto _ : state) {
        const QString file = out.filePath(QStringLiteral("mono.xlsx"));
        TXLMonoTable *thread =
            StartExcelTable(table, nullptr, QString(), QStringLiteral("Bench"),
                            QStringLiteral("Rows"), false, [&file](TXLMonoTable *t) {
                                t->SetFreeOnTerminate(false);
                                t->SetVisible(false);
                                t->SetOutputFileName(file);
                            });
        // The worker hands its progress to this thread: serve it until the worker ends.
        while (!thread->isFinished()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        thread->wait();
        const QStringList saved = thread->SavedFiles();
        delete thread;
        if (saved.size() != 1) {
            state.SkipWithError("no workbook written");
            break;
        }
        bytes = QFileInfo(saved.first()).size();
        if (bytes < kRows) {
            state.SkipWithError("the rows are missing from the workbook");
            break;
        }
        QFile::remove(saved.first());
    }
    state.counters["peak_growth_MiB"] = PeakMemoryMiB() - before;
    state.counters["file_MiB"] = double(bytes) / (1024.0 * 1024.0);
    state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_MonoTableMillionRows)->Unit(benchmark::kSecond)->Iterations(1);

void BM_FilledSheetRowByRow(benchmark::State &state)
{
    constexpr int kSheetRows = 100000;
    QTemporaryDir out;
    const double before = PeakMemoryMiB();
    const QDate day(2024, 1, 1);
    for (auto _ : state) {
        TXLNewBook book(out.filePath(QStringLiteral("filled.xlsx")));
        book.AddSheet(QStringLiteral("Filled"));
        book.SetTextColumn(2);
        for (int r = 1; r <= kSheetRows; ++r) {
            book.WriteRow(r, 1,
                          {r, QStringLiteral("item %1").arg(r), r * 0.25, day.addDays(r % 365),
                           r % 3 ? QVariant(r % 17) : QVariant(), QStringLiteral("text"), r * 2,
                           r * 1.5, QStringLiteral("%1").arg(r % 100), r % 2 == 0});
        }
        book.Close();
    }
    state.counters["peak_growth_MiB"] = PeakMemoryMiB() - before;
    state.SetItemsProcessed(state.iterations() * kSheetRows);
}
BENCHMARK(BM_FilledSheetRowByRow)->Unit(benchmark::kMillisecond);

// A template's detail table filled as the spreadsheet report fills it: a row inserted above the
// named template row for each record (filled up from it), its values written, the template row
// deleted, the package saved. Each insertion moves only the rows below it (the template row and
// the footer) and the names and formulas that reach them.
void BM_TemplateTableRows(benchmark::State &state)
{
    const int rows = int(state.range(0));
    QTemporaryDir out;
    const QString templateFile = out.filePath(QStringLiteral("template.xlsx"));
    {
        TXLNewBook book(templateFile);
        book.AddSheet(QStringLiteral("List"));
        book.WriteRow(1, 1, {QStringLiteral("No"), QStringLiteral("Item"), QStringLiteral("Qty")},
                      true);
        book.WriteCell(3, 1, QStringLiteral("Total"));
        book.DefineName(QStringLiteral("T.No"), QStringLiteral("=List!$A$2"));
        book.DefineName(QStringLiteral("T.Item"), QStringLiteral("=List!$B$2"));
        book.DefineName(QStringLiteral("T.Qty"), QStringLiteral("=List!$C$2"));
        book.Close();
    }
    const double before = PeakMemoryMiB();
    for (auto _ : state) {
        TXlsxPackage package;
        package.Load(templateFile, out.path());
        int sheet = 0, row = 0, column = 0;
        for (int r = 1; r <= rows; ++r) {
            package.ResolveName(QStringLiteral("T.No"), sheet, row, column);
            package.InsertRowFilled(sheet, row);
            package.SetValue(sheet, row, 1, r);
            package.SetValue(sheet, row, 2, QStringLiteral("item %1").arg(r));
            package.SetValue(sheet, row, 3, r % 7 ? QVariant(r % 7) : QVariant());
        }
        package.ResolveName(QStringLiteral("T.No"), sheet, row, column);
        package.DeleteRow(sheet, row);
        package.Save(out.filePath(QStringLiteral("filled.xlsx")));
    }
    state.counters["peak_growth_MiB"] = PeakMemoryMiB() - before;
    state.SetItemsProcessed(state.iterations() * rows);
}
BENCHMARK(BM_TemplateTableRows)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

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
