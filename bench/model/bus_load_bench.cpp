// Loading buses against saving them: a bus of 10,000 nodes each below the one before (one
// chain, as deep as a bus gets), 10,000 sibling folders, and 200,000 sibling folders. Each
// benchmark reports the load time, the save time of the same bus ("vs_save": load over save)
// and the heap the loaded bus takes ("heap_MB", "bytes_per_node"). BM_WindowWithBus starts the
// program (on an Xvfb display of its own) on the bus of 10,000 sibling folders saved to a file
// and times it until its main window shows the bus (the goal is a time: under 1 s);
// "one_node_s" is the same start on a bus of one folder, measured in the same run.
// BM_LoadAndCloseBus loads a bus of sibling folders and closes it both ways the program does
// (emptied for another bus, and freed), and the same for a quarter as many folders in the same
// run: "growth" is the time per folder of the large bus over that of the small one (about 1 when
// loading and closing take time in proportion to the folders).
// Run: build/bench/model/bench_bus_load

#include "lumivane/foundation/environment.h"
#include "lumivane/model/bus/databus.h"
#include "lumivane/model/data/bus_container.h"
#include "lumivane/model/nodes/node_tree.h"
#include "lumivane/model/settings/node_style.h"
#include "platform/rtl/streams.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <malloc.h>
#include <memory>

namespace {

using Clock = std::chrono::steady_clock;

size_t heapInUse()
{
    const struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd;
}

// A bus of `count` folders, nested (each below the one before) or side by side.
std::unique_ptr<TDatabus> makeBus(int count, bool nested)
{
    std::unique_ptr<TDatabus> bus(TDatabus::CreateNamed(nullptr));
    TProtoNode *master = bus->RootFolder();
    for (int i = 0; i < count; ++i) {
        auto *folder = new TFolder(bus.get());
        folder->SetName(QStringLiteral("Folder%1").arg(i + 1));
        folder->NewGUID();
        folder->SetMasterNode(master);
        if (nested) master = folder;
    }
    return bus;
}

void BM_LoadBus(benchmark::State &state)
{
    RegisterBusClasses();
    IsInteractive = true; // rights are granted to the local user, as on a desktop
    const int count = int(state.range(0));
    const bool nested = state.range(1) != 0;
    QByteArray bytes;
    double save = 0;
    {
        auto bus = makeBus(count, nested);
        const auto t0 = Clock::now();
        TMemoryStream stream;
        WriteComponentStream(bus.get(), stream, QString(), false);
        save = std::chrono::duration<double>(Clock::now() - t0).count();
        bytes = stream.Bytes();
    }
    double load = 0;
    double heap = 0;
    int rounds = 0;
    qsizetype loaded = 0;
    qsizetype styled = 0; // nodes whose style made its parts
    for (auto _ : state) {
        TMemoryStream stream;
        stream.WriteBuffer(bytes.constData(), bytes.size());
        stream.SetPosition(0);
        const size_t before = heapInUse();
        const auto t0 = Clock::now();
        std::unique_ptr<TDatabus> bus(TDatabus::CreateNamed(nullptr));
        bus->LoadFromStream(stream, true);
        const double took = std::chrono::duration<double>(Clock::now() - t0).count();
        heap += double(heapInUse() - before);
        load += took;
        ++rounds;
        state.SetIterationTime(took);
        loaded = bus->Nodes().size();
        styled = 0;
        for (TProtoNode *node : bus->Nodes())
            if (node->OwnStyle()->GroupDialogIfMade()) ++styled;
    }
    state.counters["nodes_read"] = double(loaded);
    state.counters["styles_made"] = double(styled);
    state.counters["MB_file"] = double(bytes.size()) / 1e6;
    state.counters["save_s"] = save;
    state.counters["vs_save"] = load / rounds / save;
    state.counters["heap_MB"] = heap / rounds / 1e6;
    state.counters["bytes_per_node"] = heap / rounds / count;
}

struct LoadAndClose {
    double load = 0;
    double empty = 0;
    double free = 0;
    double Total() const { return load + empty + free; }
};

// Reads the bus from bytes, empties it as a bus that reads another file does, then reads it
// again and frees it; the two reads are added.
LoadAndClose loadAndClose(const QByteArray &bytes)
{
    LoadAndClose took;
    std::unique_ptr<TDatabus> bus(TDatabus::CreateNamed(nullptr));
    const auto read = [&] {
        TMemoryStream stream;
        stream.WriteBuffer(bytes.constData(), bytes.size());
        stream.SetPosition(0);
        const auto t0 = Clock::now();
        bus->LoadFromStream(stream, true);
        took.load += std::chrono::duration<double>(Clock::now() - t0).count();
    };
    read();
    auto t0 = Clock::now();
    bus->Reset();
    took.empty = std::chrono::duration<double>(Clock::now() - t0).count();
    read();
    t0 = Clock::now();
    bus.reset();
    took.free = std::chrono::duration<double>(Clock::now() - t0).count();
    return took;
}

QByteArray busBytes(int count)
{
    TMemoryStream stream;
    WriteComponentStream(makeBus(count, false).get(), stream, QString(), false);
    return stream.Bytes();
}

void BM_LoadAndCloseBus(benchmark::State &state)
{
    RegisterBusClasses();
    IsInteractive = true;
    const int count = int(state.range(0));
    const int smallCount = count / 4;
    const QByteArray big = busBytes(count);
    const QByteArray small = busBytes(smallCount);
    LoadAndClose bigSum, smallSum;
    for (auto _ : state) {
        const LoadAndClose one = loadAndClose(big);
        const LoadAndClose quarter = loadAndClose(small);
        state.SetIterationTime(one.Total());
        bigSum.load += one.load;
        bigSum.empty += one.empty;
        bigSum.free += one.free;
        smallSum.load += quarter.load;
        smallSum.empty += quarter.empty;
        smallSum.free += quarter.free;
    }
    const double rounds = double(state.iterations());
    state.counters["load_s"] = bigSum.load / rounds;
    state.counters["empty_s"] = bigSum.empty / rounds;
    state.counters["free_s"] = bigSum.free / rounds;
    state.counters["growth"] = (bigSum.Total() / count) / (smallSum.Total() / smallCount);
    state.counters["growth_empty"] = (bigSum.empty / count) / (smallSum.empty / smallCount);
}

// Seconds from starting the program on the bus file, on the X display, until it says its window
// shows the bus; -1 when it did not. The program looks every 100 ms whether its window shows.
double secondsToWindow(const QString &busFile, const QString &display)
{
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    env.insert(QStringLiteral("DISPLAY"), display);
    env.insert(QStringLiteral("LUMIVANE_QUIT_WHEN_SHOWN"), QStringLiteral("60"));
    program.setProcessEnvironment(env);
    QElapsedTimer clock;
    clock.start();
    program.start(QStringLiteral(LV_PROGRAM), {busFile});
    QByteArray out;
    while (!out.contains("the main window shows") && program.waitForReadyRead(60000))
        out += program.readAllStandardOutput();
    const double took = double(clock.nsecsElapsed()) / 1e9;
    program.waitForFinished(60000);
    if (out.contains("the main window shows")) return took;
    std::fprintf(stderr, "%s%s", out.constData(), program.readAllStandardError().constData());
    return -1;
}

void BM_WindowWithBus(benchmark::State &state)
{
    RegisterBusClasses();
    IsInteractive = true;
    // Not in the temporary folder: a bus there is asked about before it shows.
    QTemporaryDir dir(QStringLiteral(LV_BENCH_DATA_DIR "/lv_bench-XXXXXX"));
    const QString big = dir.filePath(QStringLiteral("nodes10000.zqm"));
    const QString small = dir.filePath(QStringLiteral("nodes1.zqm"));
    WriteComponentFile(big, makeBus(int(state.range(0)), false).get(), QString());
    WriteComponentFile(small, makeBus(1, false).get(), QString());
    // One X server for all the starts, started before any is timed (as a desktop has one).
    QProcess xserver;
    xserver.start(QStringLiteral("Xvfb"),
                  {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                   QStringLiteral("0"), QStringLiteral("1280x800x24"), QStringLiteral("-nolisten"),
                   QStringLiteral("tcp")});
    QByteArray number;
    while (!number.contains('\n') && xserver.waitForReadyRead(10000))
        number += xserver.readAllStandardOutput();
    if (number.trimmed().isEmpty()) {
        state.SkipWithError("Xvfb did not start");
        return;
    }
    const QString display = QLatin1Char(':') + QString::fromLatin1(number.trimmed());
    double smallTotal = 0;
    for (auto _ : state) {
        const double took = secondsToWindow(big, display);
        const double one = secondsToWindow(small, display);
        if (took < 0 || one < 0) {
            state.SkipWithError("the main window did not show the bus");
            break;
        }
        state.SetIterationTime(took);
        smallTotal += one;
    }
    state.counters["one_node_s"] = smallTotal / double(state.iterations());
    xserver.terminate();
    xserver.waitForFinished(10000);
}

} // namespace

BENCHMARK(BM_WindowWithBus)
    ->ArgName("nodes")
    ->Arg(10000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

BENCHMARK(BM_LoadBus)
    ->ArgNames({"nodes", "nested"})
    ->Args({10000, 1})
    ->Args({10000, 0})
    ->Args({200000, 0})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK(BM_LoadAndCloseBus)
    ->ArgName("folders")
    ->Arg(200000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK_MAIN();
