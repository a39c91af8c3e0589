#include "engine/fetch_window.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace xel2 {
namespace {

// A latch a work waits at until the test releases it; bounded, so a fault ends in a failed
// expectation instead of a hang.
class Latch {
 public:
  void Release() {
    {
      std::lock_guard<std::mutex> guard(lock_);
      released_ = true;
    }
    changed_.notify_all();
  }
  bool Wait() {
    std::unique_lock<std::mutex> guard(lock_);
    return changed_.wait_for(guard, std::chrono::seconds(20), [this] { return released_; });
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  bool released_ = false;
};

TEST(FetchWindowTest, EndsAreTakenInStartOrderWhateverOrderTheWorksEndIn) {
  TFetchWindow window(3, nullptr);
  Latch firstMayEnd;
  std::atomic<int> ended{0};
  std::atomic<bool> lastEndedFirst{false};
  window.Start([&](const std::atomic<bool>&) {
    EXPECT_TRUE(firstMayEnd.Wait());
    lastEndedFirst = ended == 2;
    ++ended;
  });
  for (int i = 0; i < 2; ++i)
    window.Start([&](const std::atomic<bool>&) {
      if (++ended == 2) firstMayEnd.Release();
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
  Latch oldestBegan;
  Latch failed;
  std::atomic<bool> sawStop{false};
  std::atomic<bool> laterRan{false};
  // The oldest work runs until it sees the window stopping, as a download does between pieces.
  window.Start([&](const std::atomic<bool>& stopping) {
    oldestBegan.Release();
    EXPECT_TRUE(failed.Wait());
    while (!stopping) std::this_thread::yield();
    sawStop = true;
    throw EFetchStopped();
  });
  window.Start([&](const std::atomic<bool>&) {
    EXPECT_TRUE(oldestBegan.Wait());
    failed.Release();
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
  EXPECT_THROW(window.FinishOldest(), std::runtime_error);
  EXPECT_FALSE(laterRan) << "a work started after the failure began";
}

TEST(FetchWindowTest, TheEndOfTheWindowServesTheOwnerUntilRunningWorksHaveEnded) {
  std::atomic<int> pumped{0};
  std::atomic<bool> ended{false};
  Latch began;
  {
    TFetchWindow window(1, [&] { ++pumped; });
    // The work needs the owner's thread, as a worker's run-on-main-thread call does.
    window.Start([&](const std::atomic<bool>&) {
      const int before = pumped;
      began.Release();
      while (pumped == before) std::this_thread::yield();
      ended = true;
    });
    ASSERT_TRUE(began.Wait());
  }
  EXPECT_TRUE(ended);
}

}  // namespace
}  // namespace xel2
