// A gate a thread of a test waits at until the test opens it. The wait is bounded, so a fault
// that never opens it ends in a failed expectation rather than a hanging test.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace xel2::testing {

class Gate {
 public:
  void Open() {
    {
      std::lock_guard<std::mutex> guard(lock_);
      open_ = true;
    }
    opened_.notify_all();
  }
  void Close() {
    std::lock_guard<std::mutex> guard(lock_);
    open_ = false;
  }
  // Whether the gate was opened (false when the bound ran out).
  bool Wait() {
    std::unique_lock<std::mutex> guard(lock_);
    return opened_.wait_for(guard, std::chrono::seconds(20), [this] { return open_; });
  }

 private:
  std::mutex lock_;
  std::condition_variable opened_;
  bool open_ = false;
};

}  // namespace xel2::testing
