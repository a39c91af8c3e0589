/*
 * Tests that ParallelFor calls the body exactly once for each index below count, whatever thread
 * count is given. With zero or one thread it runs on the calling thread alone. After the first
 * exception from the body, it stops before all indices have run and rethrows that exception to the
 * caller.
 */
#include "util/parallel_for.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

namespace xel2 {
namespace {

TEST(ParallelForTest, CallsEveryIndexOnceWhateverTheNumberOfThreads) {
  struct Case {
    size_t count;
    unsigned threads;
  };
  for (const Case c :
       {Case{0, 4}, Case{1, 4}, Case{3, 8}, Case{1000, 4}, Case{50, 0}, Case{50, 1}}) {
    SCOPED_TRACE(testing::Message() << c.count << " on " << c.threads);
    // Atomic counters, because several threads bump different elements at once and a double call
    // must show as 2.
    std::vector<std::atomic<int>> calls(c.count);
    ParallelFor(c.count, c.threads, [&](size_t i) { ++calls[i]; });
    for (size_t i = 0; i < c.count; ++i) EXPECT_EQ(calls[i].load(), 1) << i;
  }
}

TEST(ParallelForTest, OneThreadOrNoneMeansTheCallingThreadAlone) {
  for (const unsigned threads : {0u, 1u}) {
    std::set<std::thread::id> seen;
    ParallelFor(20, threads, [&](size_t) { seen.insert(std::this_thread::get_id()); });
    EXPECT_EQ(seen, std::set<std::thread::id>{std::this_thread::get_id()});
  }
}

TEST(ParallelForTest, TheFirstFailureStopsTheRestAndIsRethrown) {
  std::atomic<size_t> calls{0};
  try {
    ParallelFor(100000, 4, [&](size_t i) {
      ++calls;
      if (i == 10) throw std::runtime_error("index 10");
      // Long enough that the other threads cannot run through the rest before the failure
      // is seen, however late its thread gets the processor.
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    FAIL() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "index 10");
  }
  // Fewer calls than indices shows that the failure stopped the remaining work, not just reported
  // it at the end.
  EXPECT_LT(calls.load(), 100000u);
}

}  // namespace
}  // namespace xel2
