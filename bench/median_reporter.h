// The console report of the benchmarks that repeat their runs: only the medians (a shared
// machine makes single runs say little), each also handed to Remember, so that a subclass
// can print the one comparison its benchmark exists for once all runs are in.
#pragma once

#include <benchmark/benchmark.h>

#include <vector>

namespace xel2::bench {

class MedianReporter : public benchmark::ConsoleReporter {
 public:
  MedianReporter() : ConsoleReporter(OO_Tabular) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    std::vector<Run> shown;
    for (const Run& run : runs)
      if (IsMedian(run) || run.repetitions <= 1) shown.push_back(run);
    if (!shown.empty()) ConsoleReporter::ReportRuns(shown);
    for (const Run& run : shown) Remember(run);
  }

 protected:
  // Called with every shown run: a median, or the only run of an unrepeated benchmark.
  virtual void Remember(const Run& run) = 0;

 private:
  static bool IsMedian(const Run& run) {
    return run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
  }
};

}  // namespace xel2::bench
