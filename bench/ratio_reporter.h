#pragma once
// Runs the benchmarks of a program and prints, at the end, the real time of each named
// benchmark against its peer's from the same run ("a / b = 1.07"). Unless the command line
// says otherwise, each benchmark runs five times, interleaved in random order with the others
// so that a passing load on the machine falls on both sides of a ratio, and the ratios are
// taken between the medians.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <iostream>
#include <map>
#include <string>
#include <utility>
#include <vector>

using TBenchPairs = std::vector<std::pair<std::string, std::string>>;

class TRatioReporter : public benchmark::ConsoleReporter {
public:
    explicit TRatioReporter(TBenchPairs pairs) : m_pairs(std::move(pairs)) {}

    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &r : runs)
            if (r.run_type == Run::RT_Iteration && !r.error_occurred)
                m_times[r.run_name.function_name].push_back(r.GetAdjustedRealTime());
        ConsoleReporter::ReportRuns(runs);
    }

    void PrintRatios() const
    {
        for (const auto &[a, b] : m_pairs) {
            const double x = median(a), y = median(b);
            if (x < 0 || y <= 0) continue;
            std::cout << a << " / " << b << " = " << x / y << "  (medians of "
                      << m_times.at(a).size() << " and " << m_times.at(b).size() << " runs)\n";
        }
    }

private:
    // The median real time of the runs of a benchmark; -1 when it did not run.
    double median(const std::string &name) const
    {
        const auto it = m_times.find(name);
        if (it == m_times.end() || it->second.empty()) return -1;
        std::vector<double> t = it->second;
        std::sort(t.begin(), t.end());
        const size_t n = t.size();
        return n % 2 ? t[n / 2] : (t[n / 2 - 1] + t[n / 2]) / 2;
    }

    TBenchPairs m_pairs;
    std::map<std::string, std::vector<double>> m_times; // by benchmark function name
};

/// The body of a benchmark program's main: runs what the command line selects and prints the
/// ratios of the pairs.
inline int RunBenchmarksWithRatios(int argc, char **argv, TBenchPairs pairs)
{
    std::vector<char *> args(argv, argv + argc);
    const auto given = [&](const char *flag) {
        return std::any_of(args.begin() + 1, args.end(),
                           [&](const char *a) { return std::strstr(a, flag) == a; });
    };
    static char repetitions[] = "--benchmark_repetitions=5";
    static char interleave[] = "--benchmark_enable_random_interleaving=true";
    if (!given("--benchmark_repetitions")) args.insert(args.begin() + 1, repetitions);
    if (!given("--benchmark_enable_random_interleaving")) args.insert(args.begin() + 1, interleave);
    int count = int(args.size());
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
    TRatioReporter reporter(std::move(pairs));
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios();
    benchmark::Shutdown();
    return 0;
}
