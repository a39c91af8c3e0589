/*
 * Implements the per-user named mutex as a whole-file write lock taken through an open file
 * description, so closing the descriptor releases it. A process-wide set of held lock paths,
 * guarded by its own mutex, is checked first so this process never mistakes its own lock for
 * another's.
 */
#include "platform/named_mutex.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <mutex>
#include <set>

#include "platform/fs_error.h"
#include "platform/paths.h"

namespace xel2::platform {
namespace {

bool IsNameCharacter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
         c == '_' || c == '-';
}

bool IsUtf8Continuation(unsigned char c) {
  return (c & 0xC0) == 0x80;
}

// Lock files this process holds. An open file description's lock conflicts with every other
// description, ours included, so without this list a process would see itself as "another".
class HeldLocks {
 public:
  static HeldLocks& Instance() {
    static HeldLocks instance;
    return instance;
  }
  std::mutex& Mutex() { return mutex_; }
  bool Contains(const std::string& path) const { return paths_.count(path) != 0; }
  void Add(const std::string& path) { paths_.insert(path); }
  void Remove(const std::string& path) { paths_.erase(path); }

 private:
  std::mutex mutex_;
  std::set<std::string> paths_;
};

// Open-file-description locks: they belong to the open file as flock's do, and unlike flock
// they can be tested without being taken.
struct flock WholeFileWriteLock() {
  // l_start and l_len stay zero, which covers the whole file however far it grows.
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  return lock;
}

constexpr int kLockFileFlags = O_CLOEXEC | O_NOFOLLOW;

}  // namespace

std::string NamedMutexPath(std::string_view name) {
  std::string file;
  file.reserve(name.size() + 5);
  bool in_multibyte = false;
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    // Each multibyte UTF-8 character becomes a single '_': its lead byte maps to '_' and the
    // continuation bytes after it are skipped, so "é" (two bytes) gives one underscore.
    if (in_multibyte && IsUtf8Continuation(byte)) continue;
    in_multibyte = byte >= 0x80;
    file += IsNameCharacter(c) ? c : '_';
  }
  return RuntimeDir() + file + ".lock";
}

MutexHolder FindNamedMutexHolder(std::string_view name) {
  const std::string path = NamedMutexPath(name);
  {
    HeldLocks& held = HeldLocks::Instance();
    const std::lock_guard guard(held.Mutex());
    if (held.Contains(path)) return MutexHolder::kThisProcess;
  }
  // Opened read-only and without O_CREAT, so asking never creates the lock file; a missing file
  // answers kNobody.
  const int fd = open(path.c_str(), O_RDONLY | kLockFileFlags);
  if (fd < 0) {
    if (errno == ENOENT) return MutexHolder::kNobody;
    throw FileError(errno, "open", path);
  }
  struct flock lock = WholeFileWriteLock();
  // F_OFD_GETLK sets l_type to F_UNLCK when the write lock could be taken; errno is saved before
  // close can overwrite it.
  const int result = fcntl(fd, F_OFD_GETLK, &lock);
  const int error = errno;
  close(fd);
  if (result < 0) throw FileError(error, "test lock", path);
  return lock.l_type == F_UNLCK ? MutexHolder::kNobody : MutexHolder::kOtherProcess;
}

bool NamedMutexHeldElsewhere(std::string_view name) {
  return FindNamedMutexHolder(name) == MutexHolder::kOtherProcess;
}

NamedMutex::NamedMutex(std::string_view name) : path_(NamedMutexPath(name)) {
  HeldLocks& held = HeldLocks::Instance();
  const std::lock_guard guard(held.Mutex());
  // A second object in this process keeps fd_ at -1, so it reports AlreadyExisted and its
  // destructor does nothing.
  if (held.Contains(path_)) return;
  const int fd = open(path_.c_str(), O_RDWR | O_CREAT | kLockFileFlags, 0644);
  if (fd < 0) throw FileError(errno, "open", path_);
  struct flock lock = WholeFileWriteLock();
  if (fcntl(fd, F_OFD_SETLK, &lock) < 0) {
    const int error = errno;
    close(fd);
    // EAGAIN or EACCES means another description holds the lock, so the object only reports
    // AlreadyExisted.
    if (error == EAGAIN || error == EACCES) return;
    throw FileError(error, "lock", path_);
  }
  held.Add(path_);
  fd_ = fd;
}

NamedMutex::~NamedMutex() {
  if (fd_ < 0) return;
  HeldLocks& held = HeldLocks::Instance();
  const std::lock_guard guard(held.Mutex());
  held.Remove(path_);
  close(fd_);
}

}  // namespace xel2::platform
