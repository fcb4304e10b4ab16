// Loading data packets against the bare cost of their bytes: an XML packet read into a store
// against one QXmlStreamReader pass over the same bytes (the "vs_bare" counter), and a binary
// packet, whose checksum runs over every byte, against a plain copy of it ("vs_copy").
//
//   Arg(0): 200,000 rows of 8 columns (integer, string, float, date, date-time, boolean, memo,
//           large integer); Arg(1): one row of 50,000 integer fields.
// BM_OpenWidePacket opens a client data set on the binary packet of 50,000 fields (its fields
// made and named from the packet); the goal is under 2 s.

#include "platform/db/client_dataset.h"
#include "platform/db/data_packet.h"
#include "platform/db/fields.h"

#include <benchmark/benchmark.h>

#include <QXmlStreamReader>
#include <chrono>
#include <random>

namespace {

using Clock = std::chrono::steady_clock;

TRecordStorePtr makeStore(int shape)
{
    auto store = std::make_shared<TRecordStore>();
    TFieldDefs defs;
    if (shape == 0) {
        defs.Add("ID", ftInteger, 0, true);
        defs.Add("NAME", ftString, 30);
        defs.Add("SALARY", ftFloat);
        defs.Add("BORN", ftDate);
        defs.Add("SEEN", ftDateTime);
        defs.Add("ACTIVE", ftBoolean);
        defs.Add("NOTE", ftMemo);
        defs.Add("BIG", ftLargeint);
        store->Defs = defs;
        std::mt19937 rng(42);
        for (int i = 0; i < 200000; ++i)
            store->Add({i + 1, QStringLiteral("Person %1").arg(rng() % 100000),
                        double(rng() % 1000000) / 100.0, double(20000 + rng() % 20000),
                        double(40000 + rng() % 5000) + (rng() % 86400) / 86400.0, bool(rng() % 2),
                        QStringLiteral("note %1").arg(rng() % 1000),
                        QVariant(qint64(rng()) << 20)});
    } else {
        TRowValues row;
        for (int i = 0; i < 50000; ++i) {
            defs.Add(QStringLiteral("F%1").arg(i), ftInteger);
            row << i;
        }
        store->Defs = defs;
        store->Add(row);
    }
    return store;
}

void BM_LoadXmlPacket(benchmark::State &state)
{
    const QByteArray xml = WriteXmlPacket(*makeStore(int(state.range(0))), TIndexDefs());
    double bare = 0, read = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        QXmlStreamReader r(xml);
        qint64 elements = 0;
        while (!r.atEnd())
            if (r.readNext() == QXmlStreamReader::StartElement) ++elements;
        benchmark::DoNotOptimize(elements);
        auto t1 = Clock::now();
        const TDataPacket p = ReadXmlPacket(xml);
        benchmark::DoNotOptimize(p.Store->Records.size());
        auto t2 = Clock::now();
        bare += std::chrono::duration<double>(t1 - t0).count();
        read += std::chrono::duration<double>(t2 - t1).count();
        state.SetIterationTime(std::chrono::duration<double>(t2 - t1).count());
    }
    state.counters["MB"] = double(xml.size()) / 1e6;
    state.counters["vs_bare"] = read / bare;
}

void BM_LoadBinaryPacket(benchmark::State &state)
{
    const QByteArray bytes = WriteBinaryPacket(*makeStore(int(state.range(0))), TIndexDefs());
    double copy = 0, read = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        QByteArray c(bytes.constData(), bytes.size());
        benchmark::DoNotOptimize(c.data());
        auto t1 = Clock::now();
        const TDataPacket p = ReadBinaryPacket(bytes);
        benchmark::DoNotOptimize(p.Store->Records.size());
        auto t2 = Clock::now();
        copy += std::chrono::duration<double>(t1 - t0).count();
        read += std::chrono::duration<double>(t2 - t1).count();
        state.SetIterationTime(std::chrono::duration<double>(t2 - t1).count());
    }
    state.counters["MB"] = double(bytes.size()) / 1e6;
    state.counters["vs_copy"] = read / copy;
}

void BM_OpenWidePacket(benchmark::State &state)
{
    const QByteArray bytes = WriteBinaryPacket(*makeStore(1), TIndexDefs());
    for (auto _ : state) {
        auto t0 = Clock::now();
        TClientDataSet ds;
        ds.SetData(bytes);
        ds.Open();
        benchmark::DoNotOptimize(ds.FieldByName(QStringLiteral("F49999")));
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - t0).count());
    }
    state.counters["fields"] = 50000;
}

} // namespace

BENCHMARK(BM_OpenWidePacket)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_LoadXmlPacket)
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK(BM_LoadBinaryPacket)
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

BENCHMARK_MAIN();
