// Runs the benchmarks with the console report, then prints each named figure as a multiple of
// its baseline from the same run (CPU time per iteration: the machine is shared).
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

struct BenchRatio {
  const char* what;      // e.g. "SceneFrame / memcpy of one frame"
  const char* measured;  // benchmark function name
  const char* baseline;  // benchmark function name
  const char* goal;      // e.g. "at most 3x", or ""
};

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  explicit RatioReporter(std::vector<BenchRatio> ratios) : ratios_(std::move(ratios)) {}
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.run_type == Run::RT_Iteration) {
        nanoseconds_[run.run_name.function_name] =
            run.GetAdjustedCPUTime() * 1e9 / benchmark::GetTimeUnitMultiplier(run.time_unit);
      }
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    for (const BenchRatio& ratio : ratios_) {
      const double a = nanoseconds_[ratio.measured];
      const double b = nanoseconds_[ratio.baseline];
      if (a <= 0 || b <= 0) continue;
      std::printf("%s: %.2fx%s%s%s\n", ratio.what, a / b, *ratio.goal ? " (goal: " : "", ratio.goal,
                  *ratio.goal ? ")" : "");
    }
  }
  double Nanoseconds(const std::string& name) { return nanoseconds_[name]; }

 private:
  std::vector<BenchRatio> ratios_;
  std::map<std::string, double> nanoseconds_;
};

// The main of a benchmark executable that reports ratios.
inline int RunBenchmarksWithRatios(int argc, char** argv, RatioReporter& reporter) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
