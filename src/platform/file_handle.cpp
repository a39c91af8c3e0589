/*
 * Implements the file primitives on raw POSIX descriptors. The file types own one int descriptor,
 * close it when destroyed or replaced, and report failures as a FileError carrying the errno, the
 * operation and the path. Caller paths pass through ResolvePath first; NewFile's constructor is
 * the exception and takes its path as spelled. OpenBelow tries openat2 and falls back to a
 * realpath prefix check for the errors that mean the kernel could not decide. The log helpers
 * never throw: they answer false and leave recovery to the next call, and KeptLogFile reopens when
 * its cached device and inode no longer match the name.
 */
#include "platform/file_handle.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/file_mode.h"
#include "platform/fs_error.h"
#include "platform/paths.h"

namespace xel2::platform {
namespace {

bool IsDirectory(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// write may take fewer bytes than offered, so each pass drops what was written and tries again
// with the rest. EINTR retries the same view. Any other error returns false with errno left as
// write set it, which NewFile::Write turns into its FileError.
bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// mkdir for one prefix; an existing folder is success whatever mkdir says about it (a
// read-only mount answers EROFS even for folders that are there).
bool MakeOneFolder(const std::string& path) {
  if (mkdir(path.c_str(), 0755) == 0) return true;
  // errno is saved because IsDirectory's stat may overwrite it; the caller then sees mkdir's
  // error, such as EACCES, rather than stat's.
  const int error = errno;
  if (IsDirectory(path)) return true;
  errno = error;
  return false;
}

// openat2 with RESOLVE_BENEATH: the kernel refuses (EXDEV) every step out of folder, links
// and ".." included. O_NONBLOCK keeps a FIFO from blocking the opening; it changes nothing
// for a regular file.
int OpenBelowFolder(const std::string& folder, std::string_view relative) {
  // O_PATH opens the folder only as an anchor for the relative lookup.
  const int dir = open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return -1;
  open_how how{};
  how.flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
  const std::string name(relative);
  // It is called through syscall. The size argument tells the kernel how large the open_how passed
  // is.
  const auto fd = static_cast<int>(syscall(SYS_openat2, dir, name.c_str(), &how, sizeof how));
  // close may change errno, so openat2's errno is saved and restored for the caller's EXDEV,
  // ENOSYS and EPERM test.
  const int error = errno;
  close(dir);
  errno = error;
  return fd;
}

// The slow way: the resolved path must lie below folder. A link swapped in between the check
// and the opening is not caught here.
int OpenBelowFolderByPath(const std::string& folder, const std::string& path) {
  // realpath with nullptr allocates the result, which is copied and freed at once.
  char* resolved = realpath(path.c_str(), nullptr);
  if (resolved == nullptr) return -1;
  const std::string real(resolved);
  free(resolved);
  // The trailing slash keeps a sibling from passing: with folder "/data" the prefix is "/data/",
  // so "/data2/x" is refused. For the root the prefix stays "/".
  const std::string prefix = folder == "/" ? folder : folder + "/";
  // The size test refuses the case where folder is "/" and the name resolves to "/" itself.
  if (!real.starts_with(prefix) || real.size() == prefix.size()) {
    errno = EXDEV;
    return -1;
  }
  return open(real.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
}

// A log's descriptor: the file at path appended to, created 0644 when missing; -1 when it
// cannot be opened.
int OpenToAppendCreating(std::string_view path) noexcept {
  try {
    // The try turns any exception from ResolvePath into -1, keeping the noexcept promise.
    return open(ResolvePath(path).c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  } catch (...) {
    return -1;
  }
}

// Answers 0 for a regular file, EISDIR for a folder, EINVAL for any other kind, or fstat's errno.
// The test runs on the opened descriptor, so the type checked is that of the file actually opened.
int RegularFileError(int fd) {
  struct stat st;
  if (fstat(fd, &st) != 0) return errno;
  if (S_ISREG(st.st_mode)) return 0;
  return S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
}

}  // namespace

ReadOnlyFile::ReadOnlyFile(std::string_view path) : path_(ResolvePath(path)) {
  fd_ = open(path_.c_str(), O_RDONLY | O_CLOEXEC);
  // Unlike OpenBelow, this constructor accepts any file that is not a folder, a FIFO or device
  // included.
  if (fd_ < 0) throw FileError(errno, "open", path_);
  struct stat st;
  int error = 0;
  if (fstat(fd_, &st) != 0)
    error = errno;
  else if (S_ISDIR(st.st_mode))
    error = EISDIR;
  if (error != 0) {
    // The descriptor is closed by hand because a destructor does not run for a constructor that
    // throws.
    close(fd_);
    fd_ = -1;
    throw FileError(error, "open", path_);
  }
}

NewFile::NewFile(std::string path, std::optional<mode_t> mode) : path_(std::move(path)) {
  // O_CREAT with O_EXCL fails with EEXIST when anything at all is at the name, a dangling link
  // included.
  fd_ = open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd_ < 0) throw FileError(errno, "create", path_);
  // open() has already cut the bits by the umask; only what differs is changed, and a file
  // system that keeps no modes keeps its own.
  if (const int error = mode ? SetModeIfDifferent(fd_, *mode) : 0; error != 0) {
    close(fd_);
    fd_ = -1;
    // The file was created by this constructor, so it is removed again when its mode cannot be set
    // and no half-made file stays at the name.
    unlink(path_.c_str());
    throw FileError(error, "chmod", path_);
  }
}

NewFile NewFile::OpenToAppend(std::string_view path) {
  std::string resolved = ResolvePath(path);
  // There is no O_CREAT, so the file must already exist. O_NOFOLLOW makes a link at the final name
  // fail with ELOOP.
  const int fd = open(resolved.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) throw FileError(errno, "open", resolved);
  if (const int error = RegularFileError(fd); error != 0) {
    close(fd);
    throw FileError(error, "open", resolved);
  }
  return NewFile(fd, std::move(resolved));
}

NewFile::~NewFile() {
  if (fd_ >= 0) close(fd_);
}

// The moved-from object keeps -1, so its destructor closes nothing.
NewFile::NewFile(NewFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)) {}

void NewFile::Write(const void* data, size_t size) {
  if (!WriteAll(fd_, std::string_view(static_cast<const char*>(data), size)))
    throw FileError(errno, "write", path_);
}

void NewFile::Close() {
  if (fd_ < 0) return;
  // fd_ is cleared before close, so even a failing close leaves the object closed, and neither a
  // second Close nor the destructor closes the number again.
  const int fd = std::exchange(fd_, -1);
  StartWriteback(fd);
  if (close(fd) != 0) throw FileError(errno, "close", path_);
}

void StartWriteback(int fd) noexcept {
  // Offsets 0 and 0 cover the whole file. The result is ignored because the call is only a hint.
  sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
}

std::optional<mode_t> FilePermissions(std::string_view path) noexcept {
  try {
    struct stat st;
    if (stat(ResolvePath(path).c_str(), &st) != 0) return std::nullopt;
    // 07777 keeps the permission, setuid, setgid and sticky bits and drops the file-type bits.
    return st.st_mode & 07777;
  } catch (...) {
    return std::nullopt;
  }
}

ReadOnlyFile::~ReadOnlyFile() {
  if (fd_ >= 0) close(fd_);
}

ReadOnlyFile ReadOnlyFile::OpenBelow(const std::string& folder, std::string_view relative) {
  // The path serves the messages and the fallback: folder "/srv" and relative "a/b.txt" give
  // "/srv/a/b.txt".
  std::string path = folder + "/" + std::string(relative);
  int fd = OpenBelowFolder(folder, relative);
  // openat2 also refuses an absolute link, even one into folder; the resolved path decides
  // for those, as it does where openat2 is missing.
  if (fd < 0 && (errno == EXDEV || errno == ENOSYS || errno == EPERM))
    fd = OpenBelowFolderByPath(folder, path);
  if (fd < 0) throw FileError(errno, "open", path);
  // The type check runs whichever way the file was opened.
  if (const int error = RegularFileError(fd); error != 0) {
    close(fd);
    throw FileError(error, "open", path);
  }
  return ReadOnlyFile(fd, std::move(path));
}

ReadOnlyFile::ReadOnlyFile(ReadOnlyFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)) {}

ReadOnlyFile& ReadOnlyFile::operator=(ReadOnlyFile&& other) noexcept {
  if (this != &other) {
    // The descriptor held before is closed first, so assignment never leaks one. The self check
    // keeps a self-move from closing its own descriptor.
    if (fd_ >= 0) close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    path_ = std::move(other.path_);
  }
  return *this;
}

size_t ReadOnlyFile::Read(void* buffer, size_t size) {
  while (true) {
    // This is one read, not a loop: a short count is a valid answer, and 0 means the end.
    const ssize_t n = read(fd_, buffer, size);
    if (n >= 0) return static_cast<size_t>(n);
    if (errno != EINTR) throw FileError(errno, "read", path_);
  }
}

size_t ReadOnlyFile::ReadAt(void* buffer, size_t size, uint64_t offset) {
  size_t done = 0;
  while (done < size) {
    // pread leaves the shared position alone. Each pass asks for the rest at offset+done, so with
    // size 100 and a first answer of 60 the second reads 40 bytes at offset+60.
    const ssize_t n = pread(fd_, static_cast<char*>(buffer) + done, size - done,
                            static_cast<off_t>(offset + done));
    // End of file: done then holds fewer than size bytes.
    if (n == 0) break;
    if (n > 0) {
      done += static_cast<size_t>(n);
    } else if (errno != EINTR) {
      throw FileError(errno, "read", path_);
    }
  }
  return done;
}

FileVersion ReadOnlyFile::Stamp() const {
  struct stat st;
  if (fstat(fd_, &st) != 0) throw FileError(errno, "examine", path_);
  const auto nanoseconds = [](const timespec& t) {
    // A time of 2 s and 5 ns becomes 2000000005.
    return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
  };
  return {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino),
          static_cast<uint64_t>(st.st_size), nanoseconds(st.st_mtim), nanoseconds(st.st_ctim)};
}

uint64_t ReadOnlyFile::Size() const {
  struct stat st;
  if (fstat(fd_, &st) != 0) throw FileError(errno, "read the size of", path_);
  return static_cast<uint64_t>(st.st_size);
}

bool AppendToFile(std::string_view path, std::string_view bytes) noexcept {
  const int fd = OpenToAppendCreating(path);
  if (fd < 0) return false;
  const bool written = WriteAll(fd, bytes);
  // close runs even when writing failed, so the descriptor is never left open. The answer is true
  // only when both worked.
  return close(fd) == 0 && written;
}

bool KeptLogFile::Append(std::string_view bytes) noexcept {
  // A descriptor whose name now leads to another file, or to none (a rotated log), is dropped, so
  // the block below opens path anew.
  if (fd_.Valid() && !NameStillLeadsHere()) fd_.Reset();
  if (!fd_.Valid()) {
    fd_.Reset(OpenToAppendCreating(path_));
    struct stat st;
    if (!fd_.Valid() || fstat(fd_.Get(), &st) != 0) {
      fd_.Reset();
      return false;
    }
    // Device and inode come from the descriptor just opened, so later checks compare the name
    // against this very file.
    device_ = st.st_dev;
    inode_ = st.st_ino;
    checked_ = std::chrono::steady_clock::now();
  }
  if (WriteAll(fd_.Get(), bytes)) return true;
  // A failed write drops the descriptor, so the next Append reopens instead of reusing it.
  fd_.Reset();
  return false;
}

bool KeptLogFile::NameStillLeadsHere() {
  const auto now = std::chrono::steady_clock::now();
  // Within one second of the last look the name is trusted without a stat, which limits the cost
  // to one stat per second however many lines are written.
  if (now - checked_ < std::chrono::seconds(1)) return true;
  checked_ = now;
  try {
    struct stat st;
    // A name that no longer exists answers false too, so a removed log is created again.
    return stat(ResolvePath(path_).c_str(), &st) == 0 && st.st_dev == device_ &&
           st.st_ino == inode_;
  } catch (...) {
    return false;
  }
}

bool CreateDirectories(std::string_view path) noexcept {
  try {
    const std::string resolved = ResolvePath(path);
    // An empty path names nothing. ENOENT is set so the caller's FileError has an errno to show.
    if (resolved.empty()) {
      errno = ENOENT;
      return false;
    }
    // A folder that already exists costs one stat and no mkdir.
    if (IsDirectory(resolved)) return true;
    // Starting at index 1 skips the leading slash. Each later slash ends a prefix to make, so
    // "/a/b/c" makes "/a" and "/a/b", and then the full path below.
    for (size_t slash = resolved.find('/', 1); slash != std::string::npos;
         slash = resolved.find('/', slash + 1)) {
      // With a doubled slash, as in "/a//b", the second slash would only repeat the prefix before
      // it with a slash added, so it is skipped.
      if (resolved[slash - 1] == '/') continue;
      if (!MakeOneFolder(resolved.substr(0, slash))) return false;
    }
    return MakeOneFolder(resolved);
  } catch (...) {
    // Any exception is reported as ENOMEM, so a caller reading errno finds it set.
    errno = ENOMEM;
    return false;
  }
}

}  // namespace xel2::platform
