/*
 * TFetchWindow runs the work it is given on up to width worker threads, each made when first
 * needed, while the caller finishes the work oldest first. started_ holds every item not yet
 * finished, in start order, and waiting_ holds those no worker has taken. The caller's waits go
 * through WaitPumping, which calls pump_ every kPumpInterval until its condition holds. The first
 * failure sets stopping_, which keeps later items from running and is handed to running ones;
 * FinishOldest then waits for every started item and rethrows it.
 */
#include "engine/fetch_window.h"

#include <utility>

namespace xel2 {

TFetchWindow::TFetchWindow(size_t width, std::function<void()> pump)
    : width_(width < 1 ? 1 : width), pump_(std::move(pump)) {}

TFetchWindow::~TFetchWindow() {
  // Set before taking the lock, so workers skip queued items at once instead of running them.
  stopping_ = true;
  {
    std::unique_lock<std::mutex> lock(lock_);
    closing_ = true;
    changed_.notify_all();
    try {
      WaitPumping(lock, [this] { return AllStartedEnded(); });
    } catch (...) {
      // A pump that fails here has nobody to tell; the workers still end, as the joins await.
    }
  }
  for (std::thread& worker : workers_) worker.join();
}

void TFetchWindow::Start(Work work) {
  auto slot = std::make_shared<Slot>();
  slot->Run = std::move(work);
  std::lock_guard<std::mutex> guard(lock_);
  started_.push_back(slot);
  waiting_.push_back(std::move(slot));
  // One worker per place of the window, made when first needed.
  if (workers_.size() < width_) workers_.emplace_back([this] { WorkerLoop(); });
  changed_.notify_all();
}

void TFetchWindow::FinishOldest() {
  std::unique_lock<std::mutex> lock(lock_);
  // Needs at least one started item that is not yet finished, since front() is read without a
  // check.
  WaitPumping(lock, [this] { return failure_ || started_.front()->Ended; });
  if (failure_) StopAndThrow(lock);
  started_.pop_front();
}

void TFetchWindow::WorkerLoop() {
  std::unique_lock<std::mutex> lock(lock_);
  for (;;) {
    changed_.wait(lock, [this] { return closing_ || !waiting_.empty(); });
    // With closing_ set, a worker still takes the queued items (RunSlot skips them, as stopping_
    // is set) and ends only when the queue is empty.
    if (waiting_.empty()) return;
    const std::shared_ptr<Slot> slot = std::move(waiting_.front());
    waiting_.pop_front();
    lock.unlock();
    RunSlot(*slot);
    lock.lock();
    slot->Ended = true;
    // Drops the work's captures as soon as it ends, instead of keeping them until FinishOldest.
    slot->Run = nullptr;
    changed_.notify_all();
  }
}

void TFetchWindow::RunSlot(Slot& slot) {
  if (stopping_) return;
  try {
    slot.Run(stopping_);
  } catch (const EFetchStopped&) {
  } catch (...) {
    stopping_ = true;
    std::lock_guard<std::mutex> guard(lock_);
    // Only the first failure is kept; later ones are dropped.
    if (!failure_) failure_ = std::current_exception();
  }
}

void TFetchWindow::WaitPumping(std::unique_lock<std::mutex>& lock,
                               const std::function<bool()>& done) {
  // wait_for with a predicate returns true once done holds, so pump_ runs only on timeouts.
  while (!changed_.wait_for(lock, kPumpInterval, done)) {
    if (!pump_) continue;
    lock.unlock();
    pump_();
    lock.lock();
  }
}

bool TFetchWindow::AllStartedEnded() const {
  for (const std::shared_ptr<Slot>& slot : started_)
    if (!slot->Ended) return false;
  return true;
}

void TFetchWindow::StopAndThrow(std::unique_lock<std::mutex>& lock) {
  stopping_ = true;
  WaitPumping(lock, [this] { return AllStartedEnded(); });
  // Emptied before the rethrow, so the destructor later finds every started item ended.
  started_.clear();
  std::rethrow_exception(failure_);
}

}  // namespace xel2
