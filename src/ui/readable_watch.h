// Watching descriptors from the GUI thread's event loop: the way signals and messages from
// other processes (the end of the session, the activation of a second instance) reach the GUI
// thread as ordinary events. A windowed implementation hands the descriptor to its toolkit's
// notifier; one without a toolkit keeps a ReadableWatchList and asks it on each turn.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

namespace xel2 {

// Ends one watch when destroyed or Reset; after that its handler never runs again, also when
// the implementation that made it is gone already. Move-only; an empty watch ends nothing.
class ReadableWatch {
 public:
  ReadableWatch() = default;
  explicit ReadableWatch(std::function<void()> unwatch) : unwatch_(std::move(unwatch)) {}
  ~ReadableWatch() { Reset(); }
  ReadableWatch(ReadableWatch&& other) noexcept;
  ReadableWatch& operator=(ReadableWatch&& other) noexcept;
  ReadableWatch(const ReadableWatch&) = delete;
  ReadableWatch& operator=(const ReadableWatch&) = delete;

  void Reset() noexcept;
  bool Active() const { return static_cast<bool>(unwatch_); }

 private:
  std::function<void()> unwatch_;
};

// The watched descriptors of an event loop without a toolkit. GUI thread only, apart from
// ending a watch, which any thread may do.
class ReadableWatchList {
 public:
  ReadableWatchList();

  // Has onReady run by DispatchReady while fd is readable, until the answered watch ends. The
  // caller keeps fd open while it is watched.
  [[nodiscard]] ReadableWatch Add(int fd, std::function<void()> onReady);

  // Runs, once each, the handlers of the descriptors readable now, in the order they were
  // added. A handler should consume what made its descriptor readable, or it runs again on the
  // next turn. Handlers may add and end watches, their own included; a handler that lets
  // events run (ProcessMessages) is not entered again while it runs. An exception escaping a
  // handler goes to HandleApplicationException, as one escaping an event handler would.
  void DispatchReady();

  size_t Size() const;

 private:
  struct Entry {
    int Fd = -1;
    std::shared_ptr<std::function<void()>> OnReady;
    std::shared_ptr<bool> Running;
  };
  struct Watches {
    std::mutex Lock;
    uint64_t NextId = 1;
    std::map<uint64_t, Entry> Entries;
  };

  std::shared_ptr<Watches> watches_;
};

}  // namespace xel2
