#include "engine/crc_prefetch.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace xel2 {
namespace {

std::vector<const TFileInfo*> RecordsOf(const TFilesList& list) {
  std::vector<const TFileInfo*> records;
  records.reserve(static_cast<size_t>(list.Count()));
  for (int i = 0; i < list.Count(); ++i)
    if (const TFileInfo* record = list.Data(i)) records.push_back(record);
  return records;
}

std::vector<const TFileInfo*> LargestFirst(std::vector<const TFileInfo*> records) {
  std::stable_sort(records.begin(), records.end(),
                   [](const TFileInfo* a, const TFileInfo* b) { return a->Size() > b->Size(); });
  return records;
}

// The shared queue of the workers: each takes the next record until none is left or one of
// them failed.
class CrcWork {
 public:
  explicit CrcWork(std::vector<const TFileInfo*> records) : records_(std::move(records)) {}

  size_t Size() const { return records_.size(); }

  void Run() noexcept {
    try {
      while (!failed_.load(std::memory_order_relaxed)) {
        const size_t index = next_.fetch_add(1, std::memory_order_relaxed);
        if (index >= records_.size()) return;
        records_[index]->CRC32();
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
  std::vector<const TFileInfo*> records_;
  std::atomic<size_t> next_{0};
  std::atomic<bool> failed_{false};
  std::mutex mutex_;
  std::exception_ptr error_;
};

}  // namespace

void PrefetchCRCs(const TFilesList& list, unsigned threads) {
  PrefetchCRCs(RecordsOf(list), threads);
}

void PrefetchCRCs(std::vector<const TFileInfo*> records, unsigned threads) {
  CrcWork work(LargestFirst(std::move(records)));
  const size_t helpers = std::min<size_t>(threads > 1 ? threads - 1 : 0, work.Size());
  {
    std::vector<std::jthread> pool;
    pool.reserve(helpers);
    for (size_t i = 0; i < helpers; ++i) {
      try {
        pool.emplace_back([&work] { work.Run(); });
      } catch (const std::system_error&) {
        break;  // no thread to spare: the threads that did start share the work all the same
      }
    }
    work.Run();
  }
  work.RethrowFailure();
}

}  // namespace xel2
