/*
 * Runs piece-producing functions ahead of the requests that will want them, on a single worker
 * thread. Prepare queues a key with its producer in a list bounded by slots_. The worker runs
 * queued entries one at a time in list order. Take removes the entry for a key, waits if it is
 * running, and returns its answer only when the producer succeeded and its stamp matches the
 * caller's. Entries are held by shared_ptr, so an entry that Take has removed from the list stays
 * alive while the worker finishes it.
 */
#include "appserver/piece_read_ahead.h"

#include <algorithm>
#include <utility>

namespace xel2::appserver {

// The slot count is at least 1. The worker thread starts running Work as soon as it is
// constructed.
TPieceReadAhead::TPieceReadAhead(size_t slots)
    : slots_(std::max<size_t>(slots, 1)), worker_([this] { Work(); }) {}

TPieceReadAhead::~TPieceReadAhead() {
  {
    std::lock_guard lock(mutex_);
    // stopping_ is set under the lock so that the worker's wait predicate cannot miss it. join
    // then waits for a producer that is already running, while queued entries are never run.
    stopping_ = true;
  }
  changed_.notify_all();
  worker_.join();
}

std::optional<std::string> TPieceReadAhead::Take(const TPieceKey& key,
                                                 const platform::FileVersion& stamp) {
  std::unique_lock lock(mutex_);
  const auto found = std::find_if(entries_.begin(), entries_.end(),
                                  [&](const TEntryPtr& entry) { return entry->Key == key; });
  // Whatever the outcome, a found entry is erased, so each prepared piece can be taken at most
  // once.
  if (found == entries_.end()) return std::nullopt;
  const TEntryPtr entry = *found;
  entries_.erase(found);
  // Not started yet: the request reads the piece itself sooner than it would wait its turn.
  if (entry->State == TState::kQueued) return std::nullopt;
  changed_.wait(lock, [&] { return entry->State == TState::kDone; });
  // Returns nothing when the producer threw, when it produced no piece, or when the stamp it
  // recorded differs from the caller's. In each case the caller builds the piece itself.
  if (!entry->Result || entry->Result->Stamp != stamp) return std::nullopt;
  return std::move(entry->Result->Answer);
}

void TPieceReadAhead::Prepare(TPieceKey key, TPrepare prepare) {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    const bool known = std::any_of(entries_.begin(), entries_.end(),
                                   [&](const TEntryPtr& entry) { return entry->Key == key; });
    // A key that is already present, whether queued, running or done, is not queued a second time.
    if (known) return;
    MakeRoom();
    // Reached only when MakeRoom found no entry to drop because every slot held a running entry.
    // The new request is then ignored rather than queued.
    if (entries_.size() >= slots_) return;
    auto entry = std::make_shared<TEntry>();
    entry->Key = std::move(key);
    entry->Make = std::move(prepare);
    entries_.push_back(std::move(entry));
  }
  changed_.notify_all();
}

// Evicts the first entry in list order that is not running. That may be a queued entry or a
// finished entry whose answer was never taken.
void TPieceReadAhead::MakeRoom() {
  if (entries_.size() < slots_) return;
  const auto idle = std::find_if(entries_.begin(), entries_.end(), [](const TEntryPtr& entry) {
    return entry->State != TState::kRunning;
  });
  if (idle != entries_.end()) entries_.erase(idle);
}

// Picking the first queued entry means entries are produced in the order they were prepared, apart
// from those evicted or taken before the worker reached them.
TPieceReadAhead::TEntryPtr TPieceReadAhead::NextQueued() const {
  const auto queued = std::find_if(entries_.begin(), entries_.end(), [](const TEntryPtr& entry) {
    return entry->State == TState::kQueued;
  });
  return queued == entries_.end() ? nullptr : *queued;
}

void TPieceReadAhead::Work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [&] { return stopping_ || NextQueued(); });
    if (stopping_) return;
    const TEntryPtr entry = NextQueued();
    entry->State = TState::kRunning;
    const TPrepare make = std::move(entry->Make);
    // The lock is released while make runs, so Take and Prepare can proceed meanwhile, and the
    // entry may even be removed from entries_.
    lock.unlock();
    std::optional<TPreparedPiece> result;
    try {
      result = make();
    } catch (...) {
      // Nothing is lost: the request for this piece reads it itself and reports the error.
    }
    lock.lock();
    entry->Result = std::move(result);
    entry->State = TState::kDone;
    // Every waiting Take wakes and checks its own entry's state, since several Takes for different
    // keys can be waiting at once.
    changed_.notify_all();
  }
}

}  // namespace xel2::appserver
