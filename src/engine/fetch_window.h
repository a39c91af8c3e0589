// The window of downloads that overlap: the thread that runs an update starts fetches on a few
// worker threads and takes their ends in the order it started them, so everything it does
// with a finished fetch (the transaction, the progress window) happens in the order of the
// instructions, whatever order the fetches end in.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace xel2 {

// Thrown by a fetch that saw the window stopping (another fetch failed) between two pieces;
// the window drops it, since the failure that stopped it is the one to report.
class EFetchStopped : public std::exception {
 public:
  const char* what() const noexcept override { return "the download was stopped"; }
};

// Up to Width() works at once, each on a worker thread of the window. Every member belongs to
// the thread that made the window (the owner); works run on the workers and must not touch the
// user interface but through its run-on-main-thread calls, which the owner serves by calling
// pump (on itself, between waits of at most kPumpInterval) whenever it waits for a worker.
//
// The first work to fail (in time) stops the window: works not begun never begin, running ones
// see stopping() true and are expected to end soon (EFetchStopped), and FinishOldest throws that
// failure once every running work has ended. The destructor stops the window likewise and waits
// for the running works, pumping, so no work outlives the window.
class TFetchWindow {
 public:
  using Work = std::function<void(const std::atomic<bool>& stopping)>;
  static constexpr std::chrono::milliseconds kPumpInterval{10};

  // width at least 1; pump may be empty (nothing to serve).
  TFetchWindow(size_t width, std::function<void()> pump);
  ~TFetchWindow();
  TFetchWindow(const TFetchWindow&) = delete;
  TFetchWindow& operator=(const TFetchWindow&) = delete;

  size_t Width() const { return width_; }
  // Works started and not yet taken by FinishOldest.
  size_t InFlight() const { return started_.size(); }
  // Starts work; needs InFlight() < Width().
  void Start(Work work);
  // Waits until the oldest work in flight has ended and takes it off the window; throws the
  // window's first failure instead when there is one. Needs InFlight() > 0.
  void FinishOldest();

 private:
  struct Slot {
    Work Run;
    bool Ended = false;
  };

  void WorkerLoop();
  void RunSlot(Slot& slot);
  // Waits on the owner's thread until done() holds (under the lock), pumping between waits.
  void WaitPumping(std::unique_lock<std::mutex>& lock, const std::function<bool()>& done);
  bool AllStartedEnded() const;
  // Stops the window, waits for every running work, forgets them and throws the failure.
  [[noreturn]] void StopAndThrow(std::unique_lock<std::mutex>& lock);

  const size_t width_;
  const std::function<void()> pump_;
  std::atomic<bool> stopping_{false};
  std::mutex lock_;
  std::condition_variable changed_;
  std::deque<std::shared_ptr<Slot>> waiting_;  // started, not yet taken by a worker
  std::deque<std::shared_ptr<Slot>> started_;  // in start order, until FinishOldest
  std::exception_ptr failure_;
  bool closing_ = false;
  std::vector<std::thread> workers_;
};

}  // namespace xel2
