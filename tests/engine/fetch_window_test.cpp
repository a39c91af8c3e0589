/*
 * Checks TFetchWindow, which runs started works on other threads and ends them one at a time
 * through FinishOldest. Ends are taken in start order, whatever order the works finish in. The
 * first failure sets the stopping flag for the works still running, is rethrown by the next
 * FinishOldest, and keeps later works from running. Destroying the window keeps calling the
 * owner's pump callback until running works end. Gates fix the order of the threads, so each check
 * holds however they are scheduled.
 */
#include "engine/fetch_window.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/gate.h"

namespace xel2 {
namespace {

using xel2::testing::Gate;

TEST(FetchWindowTest, EndsAreTakenInStartOrderWhateverOrderTheWorksEndIn) {
  TFetchWindow window(3, nullptr);
  Gate firstMayEnd;
  std::atomic<int> ended{0};
  std::atomic<bool> lastEndedFirst{false};
  // The oldest work blocks until both later works have ended, which is only possible if a window
  // of 3 runs all three at once.
  window.Start([&](const std::atomic<bool>&) {
    EXPECT_TRUE(firstMayEnd.Wait());
    // Reading 2 here means both later works ended before this first one did.
    lastEndedFirst = ended == 2;
    ++ended;
  });
  for (int i = 0; i < 2; ++i)
    window.Start([&](const std::atomic<bool>&) {
      if (++ended == 2) firstMayEnd.Open();
    });
  EXPECT_EQ(window.InFlight(), 3u);

  window.FinishOldest();

  EXPECT_TRUE(lastEndedFirst) << "the first work ended before the others began";
  EXPECT_EQ(window.InFlight(), 2u);
  window.FinishOldest();
  window.FinishOldest();
  EXPECT_EQ(window.InFlight(), 0u);
}

TEST(FetchWindowTest, TheFirstFailureStopsTheOthersAndIsWhatTheOldestEndThrows) {
  std::atomic<int> pumped{0};
  TFetchWindow window(2, [&] { ++pumped; });
  Gate oldestBegan;
  Gate failed;
  std::atomic<bool> sawStop{false};
  std::atomic<bool> laterRan{false};
  // The oldest work runs until it sees the window stopping, as a download does between pieces.
  window.Start([&](const std::atomic<bool>& stopping) {
    oldestBegan.Open();
    EXPECT_TRUE(failed.Wait());
    while (!stopping) std::this_thread::yield();
    sawStop = true;
    throw EFetchStopped();
  });
  window.Start([&](const std::atomic<bool>&) {
    EXPECT_TRUE(oldestBegan.Wait());
    failed.Open();
    throw std::runtime_error("piece 2 of b.bpl");
  });

  try {
    window.FinishOldest();
    ADD_FAILURE() << "no failure";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "piece 2 of b.bpl");
  }

  EXPECT_TRUE(sawStop) << "the running work had ended before the failure was thrown";
  EXPECT_EQ(window.InFlight(), 0u);
  window.Start([&](const std::atomic<bool>&) { laterRan = true; });
  // The stored failure is thrown again, and the work started after it never runs.
  EXPECT_THROW(window.FinishOldest(), std::runtime_error);
  EXPECT_FALSE(laterRan) << "a work started after the failure began";
}

TEST(FetchWindowTest, TheEndOfTheWindowServesTheOwnerUntilRunningWorksHaveEnded) {
  std::atomic<int> pumped{0};
  std::atomic<bool> ended{false};
  Gate began;
  {
    TFetchWindow window(1, [&] { ++pumped; });
    // The work needs the owner's thread, as a worker's run-on-main-thread call does.
    window.Start([&](const std::atomic<bool>&) {
      const int before = pumped;
      began.Open();
      while (pumped == before) std::this_thread::yield();
      ended = true;
    });
    ASSERT_TRUE(began.Wait());
  }
  EXPECT_TRUE(ended);
}

}  // namespace
}  // namespace xel2
