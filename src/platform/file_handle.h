// The small file primitives every layer needs before the file-system seam exists: reading a
// file, appending to a log, making folders. Paths go through ResolvePath, so either separator
// and any letter case of an existing name work.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace xel2::platform {

// An open file for reading; the descriptor (O_RDONLY | O_CLOEXEC) is closed with the object.
// Movable, not copyable; a moved-from object holds no descriptor (Fd() == -1). One object is
// not meant to be shared between threads without a lock.
class ReadOnlyFile {
 public:
  // Throws std::system_error naming the path when it cannot be opened; a folder is refused
  // with EISDIR so a caller never mistakes it for an empty file.
  explicit ReadOnlyFile(std::string_view path);
  ~ReadOnlyFile();
  ReadOnlyFile(ReadOnlyFile&& other) noexcept;
  ReadOnlyFile& operator=(ReadOnlyFile&& other) noexcept;
  ReadOnlyFile(const ReadOnlyFile&) = delete;
  ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;

  // Reads up to size bytes at the current position; answers how many, 0 at the end. Retries
  // on EINTR; other failures throw std::system_error naming the path.
  size_t Read(void* buffer, size_t size);
  // The file's size now (fstat); throws std::system_error when that fails.
  uint64_t Size() const;
  int Fd() const { return fd_; }

 private:
  int fd_ = -1;
  std::string path_;
};

// Appends bytes to the file, creating it (0644) when missing. Never throws; false on failure.
// The bytes go out with one O_APPEND descriptor, so lines of concurrent writers do not tear as
// long as each call is one line.
bool AppendToFile(std::string_view path, std::string_view bytes) noexcept;

// Creates the folder with all missing parents (0755 before the umask); true when it exists as
// a folder afterwards. Never throws.
bool CreateDirectories(std::string_view path) noexcept;

}  // namespace xel2::platform
