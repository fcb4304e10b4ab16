// The print preview over long documents: recording 1,000 pages of text lines into a page store
// kept in a temporary file (or in memory), and paging through them one by one on the shown
// page view. Counters give the pages per iteration and the store's size.
// Run: QT_QPA_PLATFORM=offscreen build/bench/preview/bench_preview --benchmark_min_time=1

#include "lumivane/controls/print_preview.h"

#include <QApplication>
#include <QPainter>
#include <benchmark/benchmark.h>

namespace {

constexpr int kPages = 1000;

void Record(TPrintPreview &preview, int pages)
{
    QStringList lines;
    for (int i = 1; i <= 40; ++i)
        lines << QStringLiteral("Line %1\tof a long printed report with some columns").arg(i);
    preview.BeginDoc();
    for (int page = 1; page <= pages; ++page) {
        if (page > 1) preview.NewPage();
        preview.Rectangle(1000, 1000, 20000, 28700);
        preview.WriteStrings(1500, 1500, lines);
    }
    preview.EndDoc();
}

void BM_RecordPages(benchmark::State &state)
{
    const bool tempFile = state.range(0) != 0;
    TPrintPreview preview;
    preview.SetUseTempFile(tempFile);
    for (auto _ : state) {
        Record(preview, kPages);
        benchmark::DoNotOptimize(preview.TotalPages());
    }
    state.counters["pages"] = preview.TotalPages();
    state.counters["store_bytes"] = double(preview.Pages().StreamSize());
    state.SetItemsProcessed(state.iterations() * kPages);
}
BENCHMARK(BM_RecordPages)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

void BM_PageThrough(benchmark::State &state)
{
    TPrintPreview preview;
    preview.SetUseTempFile(true);
    preview.resize(800, 600);
    preview.show();
    Record(preview, kPages);
    for (auto _ : state) {
        for (int page = 1; page <= kPages; ++page) {
            preview.SetCurrentPage(page);
            preview.PageView()->UpdateBitmap();
        }
        preview.SetCurrentPage(1);
    }
    state.counters["loads"] = preview.Pages().Loads();
    state.SetItemsProcessed(state.iterations() * kPages);
}
BENCHMARK(BM_PageThrough)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
