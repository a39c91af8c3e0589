#include "platform/atomic_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <random>

#include "platform/file_mode.h"
#include "platform/fs_error.h"

namespace xel2::platform {
namespace {

std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

constexpr std::string_view kTemporaryMark = ".tmp-";
constexpr size_t kSuffixDigits = 12;

std::string RandomSuffix() {
  thread_local std::mt19937_64 generator{std::random_device{}()};
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string suffix;
  uint64_t bits = generator();
  for (size_t i = 0; i < kSuffixDigits; ++i, bits >>= 4) suffix += kDigits[bits & 0xF];
  return suffix;
}

bool IsLowerHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

// What a killed writer left is a regular file; anything else of that name is not ours.
bool IsRegularFileIn(int folder, const char* name) {
  struct stat st;
  return fstatat(folder, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode);
}

// The temporary file beside the target; removed again unless it was renamed into place.
class TemporaryFile {
 public:
  TemporaryFile(const std::string& target, mode_t mode) {
    const std::string stem = FolderOf(target) + "/" + TemporaryPrefix(NameOf(target));
    // O_EXCL with a random name rather than mkstemp, so that the mode passes the umask.
    for (int attempt = 0; attempt < 100; ++attempt) {
      path_ = stem + RandomSuffix();
      fd_ = open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
      if (fd_ >= 0) return;
      if (errno != EEXIST) break;
    }
    throw FileError(errno, "create a temporary file for", target);
  }
  ~TemporaryFile() {
    if (fd_ >= 0) close(fd_);
    if (!renamed_) unlink(path_.c_str());
  }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;

  int Fd() const { return fd_; }
  const std::string& Path() const { return path_; }
  // Closes the descriptor; answers the errno of a failed close (NFS reports write errors
  // there), 0 on success.
  int Close() {
    const int result = close(fd_);
    fd_ = -1;
    return result == 0 ? 0 : errno;
  }
  void MarkRenamed() { renamed_ = true; }

 private:
  std::string path_;
  int fd_ = -1;
  bool renamed_ = false;
};

// 0 or the errno of the failure. A write that makes no progress counts as a full disk, so a
// misbehaving file system cannot keep the loop spinning.
int WriteAll(AtomicWriteCalls& calls, int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = calls.Write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) return errno;
    if (written == 0) return ENOSPC;
    bytes.remove_prefix(static_cast<size_t>(written));
  }
  return 0;
}

// The permission bits the replacement should get when the target already exists.
bool ExistingMode(const std::string& path, mode_t& mode) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  mode = st.st_mode & 07777;
  return true;
}

// Best effort: the new contents are already in place, so a failure here must not turn the
// write into a reported failure; it only weakens durability (see the header).
void SyncFolder(AtomicWriteCalls& calls, const std::string& folder) {
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  calls.Fsync(fd);
  close(fd);
}

}  // namespace

std::string TemporaryPrefix(std::string_view targetName) {
  return "." + std::string(targetName) + std::string(kTemporaryMark);
}

bool IsTemporaryOf(std::string_view name, std::string_view targetName) {
  const std::string prefix = TemporaryPrefix(targetName);
  if (name.size() != prefix.size() + kSuffixDigits || !name.starts_with(prefix)) return false;
  const std::string_view digits = name.substr(prefix.size());
  return std::all_of(digits.begin(), digits.end(), IsLowerHexDigit);
}

void RemoveStaleTemporaries(const std::string& path) noexcept {
  try {
    const std::string target = NameOf(path);
    const std::unique_ptr<DIR, decltype(&closedir)> folder(opendir(FolderOf(path).c_str()),
                                                           &closedir);
    if (!folder) return;
    const int fd = dirfd(folder.get());
    while (const dirent* entry = readdir(folder.get()))
      if (IsTemporaryOf(entry->d_name, target) && IsRegularFileIn(fd, entry->d_name))
        unlinkat(fd, entry->d_name, 0);
  } catch (...) {
    // Left for the next write; a temporary costs only its space.
  }
}

ssize_t AtomicWriteCalls::Write(int fd, const void* data, size_t size) {
  return write(fd, data, size);
}

int AtomicWriteCalls::Fsync(int fd) {
  return fsync(fd);
}

int AtomicWriteCalls::Rename(const char* from, const char* to) {
  return rename(from, to);
}

void WriteFileAtomically(const std::string& path, std::string_view contents, mode_t newFileMode) {
  AtomicWriteCalls calls;
  WriteFileAtomically(path, contents, newFileMode, calls);
}

void WriteFileAtomically(const std::string& path, std::string_view contents, mode_t newFileMode,
                         AtomicWriteCalls& calls) {
  TemporaryFile temporary(path, newFileMode);
  mode_t keptMode = 0;
  if (ExistingMode(path, keptMode))
    if (const int error = SetModeIfDifferent(temporary.Fd(), keptMode); error != 0)
      throw FileError(error, "set the mode of the temporary file for", path);
  if (const int error = WriteAll(calls, temporary.Fd(), contents); error != 0)
    throw FileError(error, "write the temporary file for", path);
  if (calls.Fsync(temporary.Fd()) != 0)
    throw FileError(errno, "flush the temporary file for", path);
  if (const int error = temporary.Close(); error != 0)
    throw FileError(error, "close the temporary file for", path);
  if (calls.Rename(temporary.Path().c_str(), path.c_str()) != 0)
    throw FileError(errno, "rename", temporary.Path(), path);
  temporary.MarkRenamed();
  SyncFolder(calls, FolderOf(path));
}

}  // namespace xel2::platform
