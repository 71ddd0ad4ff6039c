#pragma once

#include <benchmark/benchmark.h>
#include <map>
#include <string>

// The console reporter that also keeps each benchmark's time per iteration (in its unit) and its counters
// by benchmark name, so that a benchmark's main() can print ratios once all have run.
class Ratios : public benchmark::ConsoleReporter
{
public:
    std::map<std::string, double> time;
    std::map<std::string, std::map<std::string, double>> counters;
    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &r : runs) {
            time[r.run_name.function_name] = r.GetAdjustedRealTime();
            for (const auto &[name, counter] : r.counters)
                counters[r.run_name.function_name][name] = counter.value;
        }
        ConsoleReporter::ReportRuns(runs);
    }
};
