/*
 * Checks MainThreadCalls, a queue of calls for the GUI thread, which in these tests is the test's
 * own thread. Run from a worker blocks until the GUI thread's RunPending executes the call, then
 * rethrows the call's exception. Queue returns at once and sends any exception to the application
 * handler. On the GUI thread Run executes at once. An optional hook, called after each call is
 * queued, is what would wake a sleeping event loop.
 */
#include "ui/main_thread_calls.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "ui/application_exception.h"

namespace xel2 {
namespace {

// Waits until Count calls are queued; fails the test after five seconds.
void AwaitPending(const MainThreadCalls& calls, size_t count) {
  // A bound on the wait, so a call that never gets queued fails the test instead of hanging it.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (calls.Pending() < count) {
    if (std::chrono::steady_clock::now() > deadline) {
      ADD_FAILURE() << "the worker's call was not queued";
      return;
    }
    std::this_thread::yield();
  }
}

// Lets the queued calls run on this, the GUI, thread until the worker has ended.
void ServeUntilEnded(MainThreadCalls& calls, std::thread& worker, const std::atomic<bool>& ended) {
  // The worker's Run blocks until served, so this loop must keep serving while it waits. The last
  // RunPending after join runs anything queued just before the flag was set.
  while (!ended) {
    calls.RunPending();
    std::this_thread::yield();
  }
  worker.join();
  calls.RunPending();
}

TEST(MainThreadCallsTest, AWorkersCallWaitsUntilTheGuiThreadRunsIt) {
  MainThreadCalls calls;
  std::atomic<bool> ran{false};
  std::thread::id ranOn;
  std::thread worker([&] {
    calls.Run([&] {
      ranOn = std::this_thread::get_id();
      ran = true;
    });
  });
  AwaitPending(calls, 1);
  // AwaitPending has seen the call queued, and nothing has served it yet.
  EXPECT_FALSE(ran) << "a worker's call runs only when the GUI thread lets it";
  calls.RunPending();
  worker.join();
  EXPECT_TRUE(ran);
  EXPECT_EQ(ranOn, std::this_thread::get_id());
  EXPECT_EQ(calls.Pending(), 0u);
}

// The synchronised call's exception is rethrown in the worker that called Run. The queued call has
// no caller waiting, so its exception reaches the application handler.
TEST(MainThreadCallsTest, ARunCallsExceptionGoesBackAQueuedOnesToTheReport) {
  MainThreadCalls calls;
  std::vector<std::string> reports;
  SetApplicationExceptionHandler([&](const std::exception& e) { reports.push_back(e.what()); });
  std::string caught;
  std::atomic<bool> ended{false};
  std::thread worker([&] {
    calls.Queue([] { throw std::runtime_error("queued"); });
    try {
      calls.Run([] { throw std::runtime_error("synchronised"); });
    } catch (const std::runtime_error& e) {
      caught = e.what();
    }
    ended = true;
  });
  ServeUntilEnded(calls, worker, ended);
  SetApplicationExceptionHandler(nullptr);
  EXPECT_EQ(caught, "synchronised");
  EXPECT_EQ(reports, std::vector<std::string>{"queued"});
}

// Queued and synchronised calls share one order, and a call queued from inside a running call
// comes after it.
TEST(MainThreadCallsTest, CallsRunInTheOrderTheyWereAskedFor) {
  MainThreadCalls calls;
  std::vector<std::string> ran;
  std::atomic<bool> ended{false};
  std::thread worker([&] {
    calls.Queue([&] { ran.push_back("queued 1"); });
    calls.Run([&] { ran.push_back("synchronised 2"); });
    calls.Queue([&] {
      ran.push_back("queued 3");
      calls.Queue([&] { ran.push_back("queued by 3"); });
    });
    ended = true;
  });
  ServeUntilEnded(calls, worker, ended);
  EXPECT_EQ(ran,
            (std::vector<std::string>{"queued 1", "synchronised 2", "queued 3", "queued by 3"}));
}

TEST(MainThreadCallsTest, OnTheGuiThreadRunIsAtOnceAndQueueIsLater) {
  MainThreadCalls calls;
  std::vector<std::string> ran;
  calls.Queue([&] { ran.push_back("queued"); });
  // On the GUI thread Run does not wait behind the queue: it and the Run nested in it execute at
  // once, while the earlier Queue waits for RunPending.
  calls.Run([&] {
    ran.push_back("run");
    calls.Run([&] { ran.push_back("nested run"); });
  });
  EXPECT_EQ(ran, (std::vector<std::string>{"run", "nested run"}));
  calls.RunPending();
  EXPECT_EQ(ran, (std::vector<std::string>{"run", "nested run", "queued"}));
}

TEST(MainThreadCallsTest, OffTheGuiThreadNothingRuns) {
  MainThreadCalls calls;
  bool ran = false;
  calls.Queue([&] { ran = true; });
  // RunPending on any other thread leaves the queue untouched.
  std::thread([&] { calls.RunPending(); }).join();
  EXPECT_FALSE(ran);
  EXPECT_EQ(calls.Pending(), 1u);
  calls.RunPending();
  EXPECT_TRUE(ran);
}

// Destroying the queue with a call still in it releases the worker blocked in Run with
// std::future_error instead of running the call.
TEST(MainThreadCallsTest, AWorkerWaitingForADroppedCallIsReleased) {
  auto calls = std::make_unique<MainThreadCalls>();
  bool ran = false;
  std::promise<bool> released;
  // The worker gets a plain pointer, so calls.reset() really destroys the queue while Run is
  // blocked.
  std::thread worker([&, queue = calls.get()] {
    try {
      queue->Run([&] { ran = true; });
      released.set_value(false);
    } catch (const std::future_error&) {
      released.set_value(true);
    }
  });
  AwaitPending(*calls, 1);
  calls.reset();
  worker.join();
  EXPECT_TRUE(released.get_future().get());
  EXPECT_FALSE(ran);
}

// The hook is what wakes a toolkit's loop: by the time it runs the call must already be in the
// queue (a loop woken earlier would find nothing and sleep again), and it runs on the thread
// that queued, since the GUI thread may be asleep.
TEST(MainThreadCallsTest, TheQueuedHookRunsAfterEachCallIsQueuedOnTheQueuingThread) {
  struct Wake {
    std::thread::id Thread;
    size_t Pending = 0;
  };
  std::mutex lock;
  std::condition_variable woken;
  std::vector<Wake> wakes;
  std::unique_ptr<MainThreadCalls> calls;
  // The hook records Pending under the test's lock and signals the condition variable, so the test
  // can sleep on it the way an event loop would.
  calls = std::make_unique<MainThreadCalls>([&] {
    std::lock_guard<std::mutex> guard(lock);
    wakes.push_back({std::this_thread::get_id(), calls->Pending()});
    woken.notify_all();
  });

  calls->Run([] {});
  EXPECT_TRUE(wakes.empty()) << "a call run at once on the GUI thread wakes nobody";

  std::vector<std::string> ran;
  std::thread::id queuer;
  std::thread([&] {
    queuer = std::this_thread::get_id();
    calls->Queue([&] { ran.push_back("queued 1"); });
    calls->Queue([&] { ran.push_back("queued 2"); });
  }).join();
  ASSERT_EQ(wakes.size(), 2u);
  EXPECT_EQ(wakes[0].Thread, queuer);
  EXPECT_EQ(wakes[0].Pending, 1u) << "the hook ran before its call was in the queue";
  EXPECT_EQ(wakes[1].Pending, 2u);
  calls->RunPending();

  // A worker's Run blocks until served: the GUI thread sleeps until the hook wakes it, as a
  // toolkit's loop would, and polls nothing.
  std::thread::id runner;
  std::thread worker([&] {
    runner = std::this_thread::get_id();
    calls->Run([&] { ran.push_back("synchronised"); });
  });
  bool wakened = false;
  {
    std::unique_lock<std::mutex> guard(lock);
    // Waits for the third wake, the one the worker's Run makes, instead of polling the queue.
    wakened = woken.wait_for(guard, std::chrono::seconds(5), [&] { return wakes.size() == 3; });
  }
  // Serving releases the worker, whose Run is still blocked; joining before this would wait for
  // ever.
  calls->RunPending();
  worker.join();
  ASSERT_TRUE(wakened) << "the hook did not wake the GUI thread";
  EXPECT_EQ(wakes[2].Thread, runner);
  EXPECT_EQ(wakes[2].Pending, 1u);
  EXPECT_EQ(ran, (std::vector<std::string>{"queued 1", "queued 2", "synchronised"}));
}

}  // namespace
}  // namespace xel2
