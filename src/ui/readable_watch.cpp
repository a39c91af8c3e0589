/*
 * ReadableWatchList keeps its entries in a Watches object shared by the list and every
 * ReadableWatch it hands out. Add stores an entry under a new id and returns a watch that erases
 * it through a weak pointer, so ending a watch still works after the list is gone. DispatchReady
 * takes a snapshot of ids and descriptors under the lock, polls them without the lock, then looks
 * up each entry again before running its handler.
 */
#include "ui/readable_watch.h"

#include <exception>
#include <utility>
#include <vector>

#include "platform/fd_readiness.h"
#include "ui/application_exception.h"

namespace xel2 {

ReadableWatch::ReadableWatch(ReadableWatch&& other) noexcept
    : unwatch_(std::exchange(other.unwatch_, nullptr)) {}

ReadableWatch& ReadableWatch::operator=(ReadableWatch&& other) noexcept {
  if (this != &other) {
    Reset();
    // The watch this object already held is ended before it takes over the other one.
    unwatch_ = std::exchange(other.unwatch_, nullptr);
  }
  return *this;
}

void ReadableWatch::Reset() noexcept {
  // unwatch_ is cleared before it is called, so a second Reset, or one made from inside the
  // callback, does nothing.
  if (auto unwatch = std::exchange(unwatch_, nullptr)) unwatch();
}

ReadableWatchList::ReadableWatchList() : watches_(std::make_shared<Watches>()) {}

ReadableWatch ReadableWatchList::Add(int fd, std::function<void()> onReady) {
  uint64_t id = 0;
  {
    std::lock_guard<std::mutex> guard(watches_->Lock);
    // Ids only ever increase and are never reused, so the map's order is the order in which
    // watches were added.
    id = watches_->NextId++;
    watches_->Entries[id] = {fd, std::make_shared<std::function<void()>>(std::move(onReady)),
                             std::make_shared<bool>(false)};
  }
  // The watch may outlive the list (a guard ended after the user interface was removed).
  return ReadableWatch([weak = std::weak_ptr<Watches>(watches_), id] {
    if (const auto watches = weak.lock()) {
      std::lock_guard<std::mutex> guard(watches->Lock);
      watches->Entries.erase(id);
    }
  });
}

void ReadableWatchList::DispatchReady() {
  std::vector<uint64_t> ids;
  std::vector<int> fds;
  {
    std::lock_guard<std::mutex> guard(watches_->Lock);
    for (const auto& [id, entry] : watches_->Entries) {
      // An entry whose handler is still running is skipped, so a nested DispatchReady started
      // through event processing does not enter that handler again.
      if (*entry.Running) continue;
      ids.push_back(id);
      fds.push_back(entry.Fd);
    }
  }
  if (ids.empty()) return;
  // The lock is free while polling and while handlers run, so handlers can add or end watches
  // without deadlocking.
  const std::vector<bool> ready = platform::ReadableNow(fds);
  for (size_t i = 0; i < ids.size(); ++i) {
    if (!ready[i]) continue;
    Entry entry;
    {
      // An earlier handler of this turn may have ended this watch.
      std::lock_guard<std::mutex> guard(watches_->Lock);
      const auto found = watches_->Entries.find(ids[i]);
      if (found == watches_->Entries.end()) continue;
      entry = found->second;
    }
    // The copies keep the handler alive even when it ends its own watch while it runs.
    *entry.Running = true;
    try {
      (*entry.OnReady)();
    } catch (...) {
      HandleApplicationException(std::current_exception());
    }
    *entry.Running = false;
  }
}

size_t ReadableWatchList::Size() const {
  std::lock_guard<std::mutex> guard(watches_->Lock);
  return watches_->Entries.size();
}

}  // namespace xel2
