#pragma once
// Runs the benchmarks of a program and prints, at the end, the real time of each named
// benchmark against its peer's from the same run ("a / b = 1.07").

#include <benchmark/benchmark.h>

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
                m_times[r.run_name.function_name] = r.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }

    void PrintRatios() const
    {
        for (const auto &[a, b] : m_pairs) {
            const auto x = m_times.find(a), y = m_times.find(b);
            if (x == m_times.end() || y == m_times.end() || y->second <= 0) continue;
            std::cout << a << " / " << b << " = " << x->second / y->second << "\n";
        }
    }

private:
    TBenchPairs m_pairs;
    std::map<std::string, double> m_times; // by benchmark function name
};

/// The body of a benchmark program's main: runs what the command line selects and prints the
/// ratios of the pairs.
inline int RunBenchmarksWithRatios(int argc, char **argv, TBenchPairs pairs)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    TRatioReporter reporter(std::move(pairs));
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios();
    benchmark::Shutdown();
    return 0;
}
