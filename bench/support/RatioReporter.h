#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>

namespace benchsupport {

// Prints Google Benchmark's usual table and keeps each benchmark's real time per iteration (the best
// of its repetitions, when it has several), so a benchmark program can print the ratio of two of them.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const auto& run : runs) {
            if (run.run_type != Run::RT_Iteration || run.error_occurred)
                continue;
            auto [entry, added] = times.emplace(run.run_name.function_name, run.GetAdjustedRealTime());
            if (!added)
                entry->second = std::min(entry->second, run.GetAdjustedRealTime());
        }
    }

    // Runs the benchmarks and prints "<what>: <ours> us, <bare> us, ratio <r> (goal <= <goal>)".
    // Answers the program's exit status: 1 when either benchmark did not run.
    static int runAndPrintRatio(int argc, char** argv, const std::string& ours, const std::string& bare, const char* what,
        double goal)
    {
        benchmark::Initialize(&argc, argv);
        RatioReporter reporter;
        benchmark::RunSpecifiedBenchmarks(&reporter);
        benchmark::Shutdown();
        auto a = reporter.times.find(ours);
        auto b = reporter.times.find(bare);
        if (a == reporter.times.end() || b == reporter.times.end() || b->second <= 0) {
            std::fprintf(stderr, "%s: a benchmark did not run\n", what);
            return 1;
        }
        std::printf("%s: %.1f us, bare: %.1f us, ratio %.2f (goal <= %.2f)\n", what, a->second, b->second,
            a->second / b->second, goal);
        return 0;
    }

    std::map<std::string, double> times;
};

}
