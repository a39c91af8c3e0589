#include "util/parallel_for.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace xel2 {
namespace {

// The shared queue of the threads: each takes the next index until none is left or one of
// them failed.
class SharedWork {
 public:
  SharedWork(size_t count, const std::function<void(size_t)>& work) : count_(count), work_(work) {}

  void Run() noexcept {
    try {
      while (!failed_.load(std::memory_order_relaxed)) {
        const size_t index = next_.fetch_add(1, std::memory_order_relaxed);
        if (index >= count_) return;
        work_(index);
      }
    } catch (...) {
      const std::lock_guard lock(mutex_);
      if (!error_) error_ = std::current_exception();
      failed_.store(true, std::memory_order_relaxed);
    }
  }

  void RethrowFailure() const {
    if (error_) std::rethrow_exception(error_);
  }

 private:
  const size_t count_;
  const std::function<void(size_t)>& work_;
  std::atomic<size_t> next_{0};
  std::atomic<bool> failed_{false};
  std::mutex mutex_;
  std::exception_ptr error_;
};

}  // namespace

void ParallelFor(size_t count, unsigned threads, const std::function<void(size_t)>& work) {
  SharedWork shared(count, work);
  const size_t helpers = std::min<size_t>(threads > 1 ? threads - 1 : 0, count);
  {
    std::vector<std::jthread> pool;
    pool.reserve(helpers);
    for (size_t i = 0; i < helpers; ++i) {
      try {
        pool.emplace_back([&shared] { shared.Run(); });
      } catch (const std::system_error&) {
        break;  // the threads that did start share the work all the same
      }
    }
    shared.Run();
  }
  shared.RethrowFailure();
}

}  // namespace xel2
