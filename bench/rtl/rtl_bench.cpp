// Throughput of the runtime library's hot paths: string lists, code pages, Format, dates.
#include "platform/rtl/codepage.h"
#include "platform/rtl/datetime.h"
#include "platform/rtl/format.h"
#include "platform/rtl/strings.h"

#include <benchmark/benchmark.h>

namespace {

void BM_SortedStringListAdd(benchmark::State &state)
{
    const int n = static_cast<int>(state.range(0));
    QStringList keys;
    // 7919 is prime and divides neither size, so each number below n occurs once, in scattered
    // order: for n = 1000 the keys begin 0, 919, 838. The largest product, 99999 * 7919, still
    // fits an int.
    for (int i = 0; i < n; ++i) keys.append(QStringLiteral("key%1").arg((i * 7919) % n));
    for (auto _ : state) {
        TStringList list;
        // Sorting is switched on while the list is empty, so the cost of keeping order falls on
        // the Add calls being measured.
        list.SetSorted(true);
        list.SetDuplicates(dupAccept);
        for (const QString &k : keys) list.Add(k);
        benchmark::DoNotOptimize(list.Count());
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_SortedStringListAdd)->Arg(1000)->Arg(100000);

void BM_ValuesLookup(benchmark::State &state)
{
    TStringList list;
    // Both %1 marks take the same number, giving pairs such as Name7=Value7.
    for (int i = 0; i < 1000; ++i) list.Add(QStringLiteral("Name%1=Value%1").arg(i));
    // Asks for the last pair, the farthest from the start of the list, and in another letter case
    // than it was stored in.
    const QString last = QStringLiteral("NAME999");
    for (auto _ : state) benchmark::DoNotOptimize(list.Values(last));
}
BENCHMARK(BM_ValuesLookup);

void BM_CommaTextRoundTrip(benchmark::State &state)
{
    // Two of every three items contain a space and the third does not ("item 1", "item 2",
    // "plain3"), so the round trip meets both kinds.
    TStringList list;
    for (int i = 0; i < 1000; ++i)
        list.Add(i % 3 ? QStringLiteral("item %1").arg(i) : QStringLiteral("plain%1").arg(i));
    for (auto _ : state) {
        TStringList back;
        back.SetCommaText(list.CommaText());
        benchmark::DoNotOptimize(back.Count());
    }
}
BENCHMARK(BM_CommaTextRoundTrip);

void BM_CodePageEncode(benchmark::State &state)
{
    const QString text =
        QStringLiteral("Съешь же ещё этих мягких французских булок, да выпей чаю. ")
            .repeated(16 * 1024);
    for (auto _ : state) benchmark::DoNotOptimize(CodePageEncode(text, 1251));
    // QString counts UTF-16 units. Code page 1251 has one byte for each of these characters, so
    // the same number is also the size of the output in bytes.
    state.SetBytesProcessed(state.iterations() * text.size());
}
BENCHMARK(BM_CodePageEncode);

void BM_CodePageDecode(benchmark::State &state)
{
    // The input is encoded ahead of the loop, so only decoding is timed, and the throughput is
    // counted in encoded bytes.
    const QByteArray bytes =
        CodePageEncode(QStringLiteral("Привет, мир! ").repeated(64 * 1024), 866);
    for (auto _ : state) benchmark::DoNotOptimize(CodePageDecode(bytes, 866));
    state.SetBytesProcessed(state.iterations() * bytes.size());
}
BENCHMARK(BM_CodePageDecode);

void BM_Format(benchmark::State &state)
{
    const TFormatSettings s = TFormatSettings::Invariant();
    for (auto _ : state)
        benchmark::DoNotOptimize(Format(QStringLiteral("%s: %d rows, %.2f%% done, %8.3e"),
                                        {"Table", 12345, 67.891, 1.5e-7}, s));
}
BENCHMARK(BM_Format);

void BM_FormatFloat(benchmark::State &state)
{
    const TFormatSettings s = TFormatSettings::Invariant();
    double v = 1234567.891;
    for (auto _ : state) {
        benchmark::DoNotOptimize(FormatFloat(QStringLiteral("#,##0.00"), v, s));
        // The value moves on a little each time, so the calls do not all format the same number.
        v += 0.01;
    }
}
BENCHMARK(BM_FormatFloat);

void BM_FormatDateTime(benchmark::State &state)
{
    const TFormatSettings s = TFormatSettings::Invariant();
    // A date and a time add up to one value, here 2024-02-09 07:05:03.045. The small parts make
    // the formatter pad with zeros, and in the pattern nn stands for minutes because mm is the
    // month.
    const TDateTime v = EncodeDate(2024, 2, 9) + EncodeTime(7, 5, 3, 45);
    for (auto _ : state)
        benchmark::DoNotOptimize(FormatDateTime(QStringLiteral("yyyy-mm-dd hh:nn:ss.zzz"), v, s));
}
BENCHMARK(BM_FormatDateTime);

} // namespace

BENCHMARK_MAIN();
