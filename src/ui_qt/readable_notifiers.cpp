#include "ui_qt/readable_notifiers.h"

#include <QSocketNotifier>
#include <exception>
#include <utility>

#include "ui/application_exception.h"

namespace xel2 {

// GUI thread only, apart from the map, which the lock guards.
struct ReadableNotifiers::Entry {
  std::unique_ptr<QSocketNotifier> Notifier;
  std::function<void()> OnReady;
  bool Running = false;
  bool Ended = false;
};

struct ReadableNotifiers::State {
  std::thread::id GuiThread = std::this_thread::get_id();
  // Lives on the GUI thread: a watch ended elsewhere sends its notifier here to be removed.
  QObject Context;
  mutable std::mutex Lock;
  uint64_t NextId = 1;
  std::map<uint64_t, std::shared_ptr<Entry>> Entries;
};

ReadableNotifiers::ReadableNotifiers() : state_(std::make_shared<State>()) {}

ReadableNotifiers::~ReadableNotifiers() {
  std::map<uint64_t, std::shared_ptr<Entry>> entries;
  {
    std::lock_guard<std::mutex> guard(state_->Lock);
    entries.swap(state_->Entries);
  }
  for (const auto& [id, entry] : entries) Retire(entry);
}

ReadableWatch ReadableNotifiers::Add(int fd, std::function<void()> onReady) {
  auto entry = std::make_shared<Entry>();
  entry->OnReady = std::move(onReady);
  entry->Notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
  QObject::connect(entry->Notifier.get(), &QSocketNotifier::activated, entry->Notifier.get(),
                   [weak = std::weak_ptr<Entry>(entry)] {
                     if (const auto alive = weak.lock()) Dispatch(alive);
                   });
  uint64_t id = 0;
  {
    std::lock_guard<std::mutex> guard(state_->Lock);
    id = state_->NextId++;
    state_->Entries[id] = entry;
  }
  // The watch may outlive the list, and may be ended on a worker.
  return ReadableWatch([weak = std::weak_ptr<State>(state_), id] {
    const auto state = weak.lock();
    if (!state) return;
    std::shared_ptr<Entry> ended;
    {
      std::lock_guard<std::mutex> guard(state->Lock);
      const auto found = state->Entries.find(id);
      if (found == state->Entries.end()) return;
      ended = std::move(found->second);
      state->Entries.erase(found);
    }
    if (std::this_thread::get_id() == state->GuiThread) {
      Retire(ended);
    } else {
      // The entry goes with the call, so its notifier is never deleted on this thread.
      QMetaObject::invokeMethod(
          &state->Context, [ended = std::move(ended)] { Retire(ended); }, Qt::QueuedConnection);
    }
  });
}

size_t ReadableNotifiers::Size() const {
  std::lock_guard<std::mutex> guard(state_->Lock);
  return state_->Entries.size();
}

void ReadableNotifiers::Dispatch(const std::shared_ptr<Entry>& entry) {
  if (entry->Ended || entry->Running) return;
  entry->Running = true;
  // Off while the handler runs: a handler that lets events run would otherwise be told again
  // and again about the same bytes.
  entry->Notifier->setEnabled(false);
  try {
    entry->OnReady();
  } catch (...) {
    HandleApplicationException(std::current_exception());
  }
  entry->Running = false;
  if (entry->Ended) {
    entry->Notifier.reset();
  } else {
    entry->Notifier->setEnabled(true);
  }
}

void ReadableNotifiers::Retire(const std::shared_ptr<Entry>& entry) {
  entry->Ended = true;
  // A handler that ends its own watch still runs; its notifier goes when it returns.
  if (!entry->Running) entry->Notifier.reset();
}

}  // namespace xel2
