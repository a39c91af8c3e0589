// The small file primitives every layer needs before the file-system seam exists: reading a
// file, appending to a log, making folders. Paths go through ResolvePath, so either separator
// and any letter case of an existing name work.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/unique_fd.h"

namespace xel2::platform {

// What tells one version of a file from another without reading it: which file it is (device,
// inode) and its size, last-write and last-change times in nanoseconds. Two stamps taken
// within one tick of the file system's clock may be equal although the file was written
// between them; a caller that must not miss such a write checks how old ChangedNs is.
struct FileVersion {
  uint64_t Device = 0;
  uint64_t Inode = 0;
  uint64_t Size = 0;
  int64_t ModifiedNs = 0;  // since the Unix epoch
  int64_t ChangedNs = 0;
  friend bool operator==(const FileVersion&, const FileVersion&) = default;
};

// An open file for reading; the descriptor (O_RDONLY | O_CLOEXEC) is closed with the object.
// Movable, not copyable; a moved-from object holds no descriptor (Fd() == -1). One object is
// not meant to be shared between threads without a lock.
class ReadOnlyFile {
 public:
  // Throws std::system_error naming the path when it cannot be opened; a folder is refused
  // with EISDIR so a caller never mistakes it for an empty file.
  explicit ReadOnlyFile(std::string_view path);
  // The regular file that relative (a '/'-separated name, its letter case as on disk) names
  // in folder (an absolute path without links), opened so that nothing on the way leads out
  // of folder: a symbolic link is followed only while it stays below it. Where no absolute
  // link is on the way the check and the opening are one step (openat2), so a link swapped in
  // meanwhile cannot lead out either. Throws
  // std::system_error naming the path: EXDEV when the name leads out of folder, EISDIR for a
  // folder, EINVAL for anything else that is no regular file, and what the opening answers
  // otherwise (ENOENT, ELOOP, EACCES).
  static ReadOnlyFile OpenBelow(const std::string& folder, std::string_view relative);
  ~ReadOnlyFile();
  ReadOnlyFile(ReadOnlyFile&& other) noexcept;
  ReadOnlyFile& operator=(ReadOnlyFile&& other) noexcept;
  ReadOnlyFile(const ReadOnlyFile&) = delete;
  ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;

  // Reads up to size bytes at the current position; answers how many, 0 at the end. Retries
  // on EINTR; other failures throw std::system_error naming the path.
  size_t Read(void* buffer, size_t size);
  // Reads up to size bytes at offset without moving the position; answers how many, fewer
  // only at the end of the file. Throws as Read.
  size_t ReadAt(void* buffer, size_t size, uint64_t offset);
  // The file's size now (fstat); throws std::system_error when that fails.
  uint64_t Size() const;
  // The open file's stamp now (fstat); throws std::system_error when that fails.
  FileVersion Stamp() const;
  int Fd() const { return fd_; }

 private:
  ReadOnlyFile(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}

  int fd_ = -1;
  std::string path_;
};

// A file made anew for writing. The name must be free (O_EXCL, and a symbolic link there is
// not followed), so nothing that appeared at the path is ever written through. The descriptor
// is closed with the object; Close is the one way to learn that every byte was written.
// Movable, not copyable; one thread.
class NewFile {
 public:
  // Created at path as spelled (the caller resolved it: a second look for a missing name
  // would read its folder again) with the permission bits mode when given, exactly; otherwise
  // 0666 before the umask. Throws std::system_error naming the path.
  NewFile(std::string path, std::optional<mode_t> mode);
  // The regular file at path, made earlier, opened to write on at its end (a download an
  // interrupted run began). A symbolic link there is refused (ELOOP), not followed; anything
  // but a regular file is refused with EINVAL (a folder with EISDIR). Throws
  // std::system_error naming the path.
  static NewFile OpenToAppend(std::string_view path);
  ~NewFile();
  NewFile(NewFile&& other) noexcept;
  NewFile& operator=(NewFile&& other) = delete;
  NewFile(const NewFile&) = delete;
  NewFile& operator=(const NewFile&) = delete;
  // Writes every byte; retries on EINTR and short writes; throws std::system_error naming the
  // path. Not after Close.
  void Write(const void* data, size_t size);
  // Starts the writeback of the contents (StartWriteback), then closes; throws
  // std::system_error naming the path. A second call does nothing.
  void Close();

 private:
  NewFile(int fd, std::string path) noexcept : fd_(fd), path_(std::move(path)) {}

  int fd_ = -1;
  std::string path_;
};

// Asks the kernel to start writing the file's dirty pages to the disk now, without waiting, so
// that a later flush of many files finds most of the work done. Only a hint: a failure here
// shows again in that flush, which is the one that counts.
void StartWriteback(int fd) noexcept;

// The permission bits (07777) of the file at path, following links; nullopt when there is
// none or it cannot be examined.
std::optional<mode_t> FilePermissions(std::string_view path) noexcept;

// Appends bytes to the file, creating it (0644) when missing. Never throws; false on failure.
// The bytes go out with one O_APPEND descriptor, so lines of concurrent writers do not tear as
// long as each call is one line.
bool AppendToFile(std::string_view path, std::string_view bytes) noexcept;

// A log file kept open between its lines, for a writer of many: looking the file up, opening
// and closing it for each line costs more than the line. The name is looked at again at most
// once a second, and the file opened anew (as AppendToFile opens it) when the name leads to
// another file or to none, so a log rotated by renaming or removing it goes on in a fresh file
// within a second. Not thread-safe: the caller locks.
class KeptLogFile {
 public:
  explicit KeptLogFile(std::string path) : path_(std::move(path)) {}

  // Writes bytes at the end of the file; false when they could not be written (they are
  // lost, and the next line opens the file anew).
  bool Append(std::string_view bytes) noexcept;

 private:
  bool NameStillLeadsHere();

  std::string path_;
  UniqueFd fd_;
  uint64_t device_ = 0;
  uint64_t inode_ = 0;
  std::chrono::steady_clock::time_point checked_;
};

// Creates the folder with all missing parents (0755 before the umask); true when it exists as
// a folder afterwards. Never throws.
bool CreateDirectories(std::string_view path) noexcept;

}  // namespace xel2::platform
