// Named mutexes shared by the processes of one user: a lock file in RuntimeDir() named after
// the mutex, locked exclusively. The lock belongs to the open file, so it dies with the process
// that holds it, however that process ends; the file itself stays and is reused.
#pragma once

#include <string>
#include <string_view>

namespace xel2::platform {

// The lock file of a mutex name: RuntimeDir() + the name with every character outside
// [A-Za-z0-9._-] replaced by '_' + ".lock".
std::string NamedMutexPath(std::string_view name);

enum class MutexHolder {
  kNobody,
  kThisProcess,  // some NamedMutex object of this process owns it
  kOtherProcess,
};

// Who holds the mutex now, without taking it (so a process that is creating it at the same
// moment is never turned away by the question). Throws std::system_error naming the lock file
// when it cannot be opened.
MutexHolder FindNamedMutexHolder(std::string_view name);

// True when another process holds the mutex; this process holding it answers false.
bool NamedMutexHeldElsewhere(std::string_view name);

// A mutex created with initial ownership. Construction never blocks: the object owns the mutex
// unless it already existed, which means another process holds it, or this process does
// through another object (as Windows, a second creation then answers "already exists" and does
// not take ownership). Ownership ends with the object. Not copyable or movable; any thread may
// create one, and one object is used by one thread.
class NamedMutex {
 public:
  // Throws std::system_error naming the lock file when it cannot be opened or locked for a
  // reason other than someone holding it.
  explicit NamedMutex(std::string_view name);
  ~NamedMutex();
  NamedMutex(const NamedMutex&) = delete;
  NamedMutex& operator=(const NamedMutex&) = delete;

  bool AlreadyExisted() const { return fd_ < 0; }
  bool Owned() const { return fd_ >= 0; }

 private:
  std::string path_;
  int fd_ = -1;
};

}  // namespace xel2::platform
