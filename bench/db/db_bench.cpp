// Client data set at scale: 1,000,000 rows of 6 columns (ID integer key, NAME string, CITY
// string, AGE integer, SALARY float, BORN date). Loading and saving packets (XML and binary),
// locating by key (with and without an index on the key), filtering, ordering by an index,
// seeking keys on an index and ranges over it.

#include "platform/db/client_dataset.h"
#include "platform/db/fields.h"

#include <benchmark/benchmark.h>

#include <QByteArray>
#include <memory>
#include <random>

namespace {

constexpr int kRows = 1000000;

// Built once: the binary and XML packets of the table.
struct Packets {
    QByteArray binary;
    QString xml;
};

const Packets &packets()
{
    static const Packets p = [] {
        TClientDataSet ds;
        ds.FieldDefs().Add("ID", ftInteger, 0, true);
        ds.FieldDefs().Add("NAME", ftString, 30);
        ds.FieldDefs().Add("CITY", ftString, 20);
        ds.FieldDefs().Add("AGE", ftInteger);
        ds.FieldDefs().Add("SALARY", ftFloat);
        ds.FieldDefs().Add("BORN", ftDate);
        ds.CreateDataSet();
        ds.SetLogChanges(false);
        static const char *const cities[] = {"Oslo", "Rome", "Lima", "Kyiv",
                                             "Riga", "Bern", "Nuuk", "Baku"};
        std::mt19937 rng(42);
        ds.DisableControls();
        for (int i = 0; i < kRows; ++i) {
            const int key = int((qint64(i) * 7919) % kRows) + 1; // every key once, not in order
            ds.AppendRecord({key, QStringLiteral("Person %1").arg(rng() % 100000),
                             QString::fromLatin1(cities[rng() % 8]), int(18 + rng() % 60),
                             double(rng() % 1000000) / 100.0, double(20000 + rng() % 20000)});
        }
        ds.EnableControls();
        return Packets{ds.Data(), ds.XMLData()};
    }();
    return p;
}

std::unique_ptr<TClientDataSet> loaded()
{
    auto ds = std::make_unique<TClientDataSet>();
    ds->SetData(packets().binary);
    return ds;
}

void BM_LoadBinary(benchmark::State &state)
{
    const QByteArray &bytes = packets().binary;
    for (auto _ : state) {
        TClientDataSet ds;
        ds.SetData(bytes);
        benchmark::DoNotOptimize(ds.RecordCount());
    }
    state.counters["MB"] = double(bytes.size()) / 1e6;
}

void BM_SaveBinary(benchmark::State &state)
{
    auto ds = loaded();
    for (auto _ : state) benchmark::DoNotOptimize(ds->Data().size());
}

void BM_LoadXml(benchmark::State &state)
{
    const QString &xml = packets().xml;
    for (auto _ : state) {
        TClientDataSet ds;
        ds.SetXMLData(xml);
        benchmark::DoNotOptimize(ds.RecordCount());
    }
    state.counters["MB"] = double(xml.toUtf8().size()) / 1e6;
}

void BM_SaveXml(benchmark::State &state)
{
    auto ds = loaded();
    for (auto _ : state) benchmark::DoNotOptimize(ds->XMLData().size());
}

// Locate a random key; Arg(0) scans in natural order, Arg(1) searches the index on ID.
void BM_LocateByKey(benchmark::State &state)
{
    auto ds = loaded();
    if (state.range(0)) ds->SetIndexFieldNames("ID");
    std::mt19937 rng(7);
    for (auto _ : state) {
        const int key = int(rng() % kRows) + 1;
        if (!ds->Locate("ID", key)) state.SkipWithError("key not found");
    }
}

void BM_Filter(benchmark::State &state)
{
    auto ds = loaded();
    ds->SetFilter("CITY = 'Oslo' and AGE >= 40 and SALARY > 5000");
    for (auto _ : state) {
        ds->SetFiltered(true);
        benchmark::DoNotOptimize(ds->RecordCount());
        ds->SetFiltered(false);
    }
}

void BM_SortByIndex(benchmark::State &state)
{
    auto ds = loaded();
    for (auto _ : state) {
        ds->SetIndexFieldNames("NAME;ID");
        benchmark::DoNotOptimize(ds->RecNo());
        ds->SetIndexFieldNames(QString());
    }
}

void BM_ScanAllRows(benchmark::State &state)
{
    auto ds = loaded();
    TField *salary = ds->FieldByName("SALARY");
    for (auto _ : state) {
        double sum = 0;
        ds->DisableControls();
        for (ds->First(); !ds->Eof(); ds->Next()) sum += salary->AsFloat();
        ds->EnableControls();
        benchmark::DoNotOptimize(sum);
    }
}

// FindKey of a random ID on the index over ID; Arg(1): FindNearest of a name prefix on NAME.
void BM_GotoKey(benchmark::State &state)
{
    auto ds = loaded();
    ds->SetIndexFieldNames(state.range(0) ? "NAME;ID" : "ID");
    std::mt19937 rng(7);
    for (auto _ : state) {
        if (state.range(0)) {
            ds->FindNearest({QStringLiteral("Person %1").arg(rng() % 100000)});
        } else if (!ds->FindKey({int(rng() % kRows) + 1})) {
            state.SkipWithError("key not found");
        }
    }
}

// A range of ten ages (about a sixth of the rows) on the index AGE;ID, counted; Arg(1) also
// cancels it again (the whole table back in index order).
void BM_ApplyRange(benchmark::State &state)
{
    auto ds = loaded();
    ds->SetIndexFieldNames("AGE;ID");
    for (auto _ : state) {
        ds->SetRange({30}, {39});
        benchmark::DoNotOptimize(ds->RecordCount());
        if (state.range(0)) {
            ds->CancelRange();
            benchmark::DoNotOptimize(ds->RecordCount());
        } else {
            state.PauseTiming();
            ds->CancelRange();
            state.ResumeTiming();
        }
    }
}

} // namespace

BENCHMARK(BM_LoadBinary)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SaveBinary)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_LoadXml)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SaveXml)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_LocateByKey)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Filter)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SortByIndex)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ScanAllRows)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_GotoKey)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ApplyRange)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

BENCHMARK_MAIN();
