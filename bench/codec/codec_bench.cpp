// The LZH codec next to zlib (compress2 level 6 / uncompress) on the same 64 MB of mixed text
// and binary data. Counters: MB/s as bytes_per_second of the uncompressed size, and "ratio" =
// uncompressed / compressed size. BM_LzhSizeVsJlha packs the same bytes with the LHA archiver
// jlha (method lh5, the bit stream this codec writes) and reports "vs_jlha" = this codec's packed
// size over the archive's (whose few header bytes are counted with it).
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <cstring>
#include <random>
#include <stdexcept>

#include "lumivane/model/data/lzh_codec.h"
#include "platform/rtl/streams.h"

namespace {

constexpr int kDataSize = 64 << 20;

// Data shaped like what the program stores: component text (identifiers, property lines,
// numbers), binary records (integers, doubles, short strings), picture-like noise and a few
// already-compressed (random) runs.
const QByteArray &BenchData()
{
    static const QByteArray data = [] {
        std::mt19937 rng(20261213);
        static const char *const words[] = {
            "object",     "end",       "TDataNode", "TDatabus",      "Caption",   "Left",
            "Top",        "Width",     "Height",    "Visible",       "True",      "False",
            "DataSource", "TableName", "FieldName", "Items.Strings", "Font.Name", "Tahoma",
            "Color",      "clWindow",  "TabOrder",  "Index",         "Lookup",    "Customers",
            "Orders",     "Amount",    "Date",      "Name",          "Address",   "City"};
        std::geometric_distribution<int> pick(0.12);
        QByteArray out;
        out.reserve(kDataSize + 70000);
        while (out.size() < kDataSize) {
            const unsigned kind = rng() % 10;
            const int chunk = 2000 + int(rng() % 60000);
            const qsizetype end = out.size() + chunk;
            if (kind < 5) {
                int depth = 0;
                while (out.size() < end) {
                    out += QByteArray(2 * depth, ' ');
                    out += words[std::min(pick(rng), 29)];
                    out += " = ";
                    if (rng() % 2)
                        out += QByteArray::number(int(rng() % 5000) - 200);
                    else
                        out += QByteArray("'") + words[std::min(pick(rng), 29)] + "'";
                    out += "\r\n";
                    depth = (depth + int(rng() % 3) - 1 + 4) % 4;
                }
            } else if (kind < 8) {
                while (out.size() < end) {
                    const qint32 id = qint32(out.size() / 24);
                    const double amount = double(rng() % 100000) / 100.0;
                    char record[24] = {};
                    std::memcpy(record, &id, 4);
                    std::memcpy(record + 4, &amount, 8);
                    std::memcpy(record + 12, words[std::min(pick(rng), 29)], 8);
                    record[20] = char(rng() % 4);
                    out.append(record, 24);
                }
            } else if (kind < 9) {
                int level = 128;
                while (out.size() < end) {
                    level = std::clamp(level + int(rng() % 9) - 4, 0, 255);
                    out += char(level);
                }
            } else {
                while (out.size() < end) out += char(rng() & 0xFF);
            }
        }
        out.truncate(kDataSize);
        return out;
    }();
    return data;
}

QByteArray LzhPacked()
{
    TMemoryStream source(BenchData());
    TMemoryStream target;
    CompressStream(source, target);
    return target.Bytes();
}

QByteArray ZlibPacked()
{
    const QByteArray &data = BenchData();
    uLongf size = compressBound(uLong(data.size()));
    QByteArray out(qsizetype(size), '\0');
    if (compress2(reinterpret_cast<Bytef *>(out.data()), &size,
                  reinterpret_cast<const Bytef *>(data.constData()), uLong(data.size()), 6) != Z_OK)
        throw std::runtime_error("compress2 failed");
    out.truncate(qsizetype(size));
    return out;
}

void Report(benchmark::State &state, qsizetype packedSize)
{
    state.SetBytesProcessed(state.iterations() * BenchData().size());
    state.counters["ratio"] = double(BenchData().size()) / double(packedSize);
    state.counters["packed_MB"] = double(packedSize) / (1 << 20);
}

void BM_LzhCompress(benchmark::State &state)
{
    TMemoryStream source(BenchData());
    TMemoryStream target;
    qsizetype packed = 0;
    for (auto _ : state) {
        source.SetPosition(0);
        target.SetPosition(0);
        CompressStream(source, target);
        packed = qsizetype(target.Position());
        benchmark::DoNotOptimize(target.Memory());
    }
    Report(state, packed);
}

void BM_ZlibCompress6(benchmark::State &state)
{
    const QByteArray &data = BenchData();
    QByteArray out(qsizetype(compressBound(uLong(data.size()))), '\0');
    uLongf size = 0;
    for (auto _ : state) {
        size = uLongf(out.size());
        compress2(reinterpret_cast<Bytef *>(out.data()), &size,
                  reinterpret_cast<const Bytef *>(data.constData()), uLong(data.size()), 6);
        benchmark::DoNotOptimize(out.data());
    }
    Report(state, qsizetype(size));
}

// Like zlib's uncompress below, expansion writes into memory that is already there: the source
// and target streams are made once and rewound for each round.
void BM_LzhExpand(benchmark::State &state)
{
    TMemoryStream source(LzhPacked());
    TMemoryStream target;
    // zlib's output buffer below is allocated and touched before timing; so is this one.
    ExpandStream(source, target);
    for (auto _ : state) {
        source.SetPosition(0);
        target.SetPosition(0);
        ExpandStream(source, target);
        if (target.Size() != BenchData().size()) state.SkipWithError("wrong size");
        benchmark::DoNotOptimize(target.Memory());
    }
    Report(state, source.Size());
}

// The same into a new, empty memory stream each round: includes growing it and the page faults
// of fresh memory.
void BM_LzhExpandFreshTarget(benchmark::State &state)
{
    TMemoryStream source(LzhPacked());
    for (auto _ : state) {
        source.SetPosition(0);
        TMemoryStream target;
        ExpandStream(source, target);
        if (target.Size() != BenchData().size()) state.SkipWithError("wrong size");
        benchmark::DoNotOptimize(target.Memory());
    }
    Report(state, source.Size());
}

void BM_ZlibUncompress(benchmark::State &state)
{
    const QByteArray packed = ZlibPacked();
    QByteArray out(BenchData().size(), '\0');
    for (auto _ : state) {
        uLongf size = uLongf(out.size());
        if (uncompress(reinterpret_cast<Bytef *>(out.data()), &size,
                       reinterpret_cast<const Bytef *>(packed.constData()),
                       uLong(packed.size())) != Z_OK)
            state.SkipWithError("uncompress failed");
        benchmark::DoNotOptimize(out.data());
    }
    Report(state, packed.size());
}

void BM_LzhSizeVsJlha(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString data = dir.filePath(QStringLiteral("data.bin"));
    const QString archive = dir.filePath(QStringLiteral("data.lzh"));
    {
        QFile file(data);
        if (!file.open(QIODevice::WriteOnly) || file.write(BenchData()) != BenchData().size()) {
            state.SkipWithError("the data file was not written");
            return;
        }
    }
    const qsizetype lzh = LzhPacked().size();
    for (auto _ : state) {
        QFile::remove(archive);
        QProcess jlha;
        jlha.setWorkingDirectory(dir.path());
        jlha.start(QStringLiteral("jlha"),
                   {QStringLiteral("ao5q"), archive, QStringLiteral("data.bin")});
        if (!jlha.waitForFinished(600000) || jlha.exitCode() != 0 || !QFile::exists(archive)) {
            state.SkipWithError("jlha did not pack the data (is jlha-utils installed?)");
            return;
        }
    }
    const qint64 archived = QFileInfo(archive).size();
    state.counters["lzh_MB"] = double(lzh) / (1 << 20);
    state.counters["jlha_MB"] = double(archived) / (1 << 20);
    state.counters["vs_jlha"] = double(lzh) / double(archived);
}

} // namespace

BENCHMARK(BM_LzhSizeVsJlha)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_LzhCompress)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ZlibCompress6)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_LzhExpand)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_LzhExpandFreshTarget)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ZlibUncompress)->Unit(benchmark::kMillisecond)->Iterations(5);

BENCHMARK_MAIN();
