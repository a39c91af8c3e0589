// The watched descriptors of the Qt event loop: one QSocketNotifier per watch, with the promises
// of ReadableWatchList (ui/readable_watch.h), so the end of the session and the activation of
// a second instance reach the GUI thread the same way under both user interfaces.
#pragma once

#include <QObject>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "ui/readable_watch.h"

namespace xel2 {

// GUI thread only (the constructing thread), apart from ending a watch, which any thread may
// do. Destroying the list ends every watch; a watch ended later does nothing.
class ReadableNotifiers {
 public:
  ReadableNotifiers();
  ~ReadableNotifiers();
  ReadableNotifiers(const ReadableNotifiers&) = delete;
  ReadableNotifiers& operator=(const ReadableNotifiers&) = delete;

  // Has onReady run on the GUI thread whenever the event loop (or processEvents) finds fd
  // readable, until the answered watch ends. A handler should consume what made its descriptor
  // readable. It is not entered again while it runs, also when it lets events run; it may end
  // its own watch and add others. An exception escaping it goes to HandleApplicationException.
  // The caller keeps fd open while it is watched.
  [[nodiscard]] ReadableWatch Add(int fd, std::function<void()> onReady);

  // Watches not ended yet.
  size_t Size() const;

 private:
  struct Entry;
  struct State;

  static void Dispatch(const std::shared_ptr<Entry>& entry);
  static void Retire(const std::shared_ptr<Entry>& entry);

  std::shared_ptr<State> state_;
};

}  // namespace xel2
