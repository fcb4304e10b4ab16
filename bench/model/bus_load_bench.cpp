// Loading buses against saving them: a bus of 10,000 nodes each below the one before (one
// chain, as deep as a bus gets), 10,000 sibling folders, and 200,000 sibling folders. Each
// benchmark reports the load time, the save time of the same bus ("vs_save": load over save)
// and the heap the loaded bus takes ("heap_MB", "bytes_per_node").
// Run: build/bench/model/bench_bus_load

#include "lumivane/foundation/environment.h"
#include "lumivane/model/bus/databus.h"
#include "lumivane/model/data/bus_container.h"
#include "lumivane/model/nodes/node_tree.h"
#include "lumivane/model/settings/node_style.h"
#include "platform/rtl/streams.h"

#include <benchmark/benchmark.h>

#include <chrono>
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

} // namespace

BENCHMARK(BM_LoadBus)
    ->ArgNames({"nodes", "nested"})
    ->Args({10000, 1})
    ->Args({10000, 0})
    ->Args({200000, 0})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK_MAIN();
