// The main-thread calls of an event loop without a toolkit: workers hand calls to the GUI
// thread, which runs them when it lets events run. A windowed implementation hands them to its
// toolkit's queued calls instead; this is the same promise for the console and the tests.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace xel2 {

class MainThreadCalls {
 public:
  // Run after a call was queued (by Run off the GUI thread or by Queue), on the queuing
  // thread, outside the queue's lock: how a toolkit's event loop learns that it has calls to
  // run. It must not block and may be called from any thread at once.
  using QueuedHook = std::function<void()>;

  // The constructing thread becomes the GUI thread: the only one that runs the calls. An
  // empty hook wakes nobody; the GUI thread then runs the calls when it polls (RunPending).
  explicit MainThreadCalls(QueuedHook onQueued = {});
  // Calls still queued are dropped, not run (what they refer to may be gone already); a
  // worker still waiting in Run gets std::future_error. The owner reports Pending() first.
  ~MainThreadCalls() = default;
  MainThreadCalls(const MainThreadCalls&) = delete;
  MainThreadCalls& operator=(const MainThreadCalls&) = delete;

  bool OnGuiThread() const { return std::this_thread::get_id() == guiThread_; }

  // Any thread. On the GUI thread runs Call at once. Elsewhere queues it behind the calls
  // queued before and blocks until the GUI thread has run it (RunPending); an exception
  // escaping Call is thrown again to the caller.
  void Run(const std::function<void()>& call);
  // Any thread. Queues Call for the GUI thread and returns; never runs it at once, also not
  // on the GUI thread.
  void Queue(std::function<void()> call);
  // Runs the queued calls in their order, also those queued while they run, until none is
  // left. An exception escaping a queued call goes to HandleApplicationException; one of a
  // Run call goes back to its waiting caller. Runs nothing when called off the GUI thread:
  // the calls were promised to the GUI thread.
  void RunPending();
  // Calls queued and not run yet.
  size_t Pending() const;

 private:
  const std::thread::id guiThread_;
  const QueuedHook onQueued_;
  mutable std::mutex lock_;
  std::deque<std::function<void()>> queued_;
};

}  // namespace xel2
