/*
 * The GUI thread's call queue sits behind one mutex. Queue and Run add to it from any thread, and
 * RunPending empties it on the GUI thread only, taking each call out under the lock and running it
 * outside the lock.
 */
#include "ui/main_thread_calls.h"

#include <exception>
#include <future>
#include <memory>
#include <utility>

#include "ui/application_exception.h"

namespace xel2 {

MainThreadCalls::MainThreadCalls(QueuedHook onQueued)
    : guiThread_(std::this_thread::get_id()), onQueued_(std::move(onQueued)) {}

void MainThreadCalls::Run(const std::function<void()>& call) {
  if (OnGuiThread()) {
    call();
    return;
  }
  // The queue owns the task: should it be dropped unrun, the waiting future breaks instead of
  // blocking its worker for ever.
  auto task = std::make_shared<std::packaged_task<void()>>(call);
  std::future<void> done = task->get_future();
  Queue([task = std::move(task)] { (*task)(); });
  // Rethrows whatever the call threw, since packaged_task stores it in the future; a task dropped
  // unrun makes this throw broken_promise instead.
  done.get();
}

void MainThreadCalls::Queue(std::function<void()> call) {
  {
    std::lock_guard<std::mutex> guard(lock_);
    queued_.push_back(std::move(call));
  }
  if (onQueued_) onQueued_();
}

void MainThreadCalls::RunPending() {
  if (!OnGuiThread()) return;
  for (;;) {
    std::function<void()> call;
    {
      std::lock_guard<std::mutex> guard(lock_);
      if (queued_.empty()) return;
      call = std::move(queued_.front());
      queued_.pop_front();
    }
    try {
      // Because the call runs outside the lock, it may queue more calls, and this same loop then
      // runs them too.
      call();
    } catch (...) {
      HandleApplicationException(std::current_exception());
    }
  }
}

size_t MainThreadCalls::Pending() const {
  std::lock_guard<std::mutex> guard(lock_);
  return queued_.size();
}

}  // namespace xel2
