// The answer to the piece a client will ask for next, made while the current answer is on the
// wire. A client fetches a file piece after piece and waits for each answer before it asks for
// the next one, so without this the server's reading and encoding and the client's decoding and
// writing take turns and one processor idles. One worker thread prepares at most a few answers
// ahead; a request takes its prepared answer only when the file is still the one it was made
// from.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "platform/file_handle.h"

namespace xel2::appserver {

// Which piece of which file: the resolved path, the offset and the number of bytes.
struct TPieceKey {
  std::string Path;
  uint64_t Offset = 0;
  size_t Count = 0;
  friend bool operator==(const TPieceKey&, const TPieceKey&) = default;
};

// An answer and the stamp of the file it was read from.
struct TPreparedPiece {
  platform::FileVersion Stamp;
  std::string Answer;
};

// Thread-safe: any number of request threads may call Take and Prepare at once.
//
// What it does not guarantee: that the file did not change between the preparation's reading
// and the stamp it reports. The preparation itself must refuse a file whose stamp could hide
// a write (see TClientUpdateService).
class TPieceReadAhead {
 public:
  // Gives the answer, or nullopt when it cannot vouch for one (the file changed while it was
  // read, it was changed too recently); an exception counts as nullopt.
  using TPrepare = std::function<std::optional<TPreparedPiece>()>;

  // At most slots answers are held or queued (at least 1).
  explicit TPieceReadAhead(size_t slots);
  // Drops what is queued and waits for the preparation that runs.
  ~TPieceReadAhead();
  TPieceReadAhead(const TPieceReadAhead&) = delete;
  TPieceReadAhead& operator=(const TPieceReadAhead&) = delete;

  // The answer prepared for key when it was made from the file that stamp describes now;
  // nullopt when nothing was prepared for key, the preparation gave nothing, has not started
  // yet, or the file's stamp differs. Waits while the preparation for key runs. What was
  // prepared for key is used up either way.
  std::optional<std::string> Take(const TPieceKey& key, const platform::FileVersion& stamp);

  // Queues prepare for key unless key is queued or prepared already. When every slot is taken
  // the oldest entry that is not being prepared gives way.
  void Prepare(TPieceKey key, TPrepare prepare);

 private:
  enum class TState { kQueued, kRunning, kDone };
  struct TEntry {
    TPieceKey Key;
    TPrepare Make;
    TState State = TState::kQueued;
    std::optional<TPreparedPiece> Result;
  };
  using TEntryPtr = std::shared_ptr<TEntry>;

  void Work();
  TEntryPtr NextQueued() const;
  void MakeRoom();

  const size_t slots_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<TEntryPtr> entries_;  // oldest first
  bool stopping_ = false;
  std::thread worker_;
};

}  // namespace xel2::appserver
