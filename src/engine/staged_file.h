// The writer of a file fetched piece by piece: each piece goes to the disk as it arrives, and
// the CRC-32 of everything written is kept on the way, so that checking the finished file needs
// no second read.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "platform/file_handle.h"

namespace xel2 {

// Creates the file at path (resolved as the file-system boundary resolves names) and owns it
// until Close or the end of the object, which closes it quietly when Close was not reached. An
// entry already at path is removed first, not written through: a symbolic link left there is
// replaced by the new file rather than followed. The file takes the permission bits mode when
// given (those of the program file it will replace, so an executable stays one), else the
// default for new files. Failures throw std::system_error naming the path. One thread.
class TStagedFileWriter {
 public:
  TStagedFileWriter(const std::string& path, std::optional<mode_t> mode);
  ~TStagedFileWriter();
  TStagedFileWriter(const TStagedFileWriter&) = delete;
  TStagedFileWriter& operator=(const TStagedFileWriter&) = delete;

  // Not after Close.
  void Append(std::span<const uint8_t> bytes);
  // Flushes the file to the disk and closes it, so that a crash after the commit renames it
  // never leaves an installed file without its contents; a failure throws. Once closed, a
  // second call does nothing.
  void Close();

  uint64_t Size() const noexcept { return size_; }
  // zlib's CRC-32 of the bytes appended so far (0 for none).
  uint32_t CRC32() const noexcept { return crc_; }

 private:
  std::string path_;
  platform::NewFile file_;
  uint64_t size_ = 0;
  uint32_t crc_ = 0;
};

}  // namespace xel2
