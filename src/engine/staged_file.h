// The writer of a file fetched piece by piece: each piece goes to the disk as it arrives, and
// the CRC-32 of everything written is kept on the way, so that checking the finished file needs
// no second read.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "platform/file_system.h"

namespace xel2 {

// Creates the file at path through fs (IFileSystem::CreateFile: an entry already there, a
// symbolic link included, is replaced rather than written through) and owns it until Close or
// the end of the object, which closes it quietly when Close was not reached. The file takes
// the permission bits mode when given (those of the program file it will replace, so an
// executable stays one), else the default for new files. Failures throw std::system_error
// naming the path. fs must outlive the object. One thread.
class TStagedFileWriter {
 public:
  TStagedFileWriter(platform::IFileSystem& fs, const std::string& path, std::optional<mode_t> mode);
  // Goes on writing the file an interrupted run left at path (IFileSystem::OpenForAppend: a
  // link is refused), whose size bytes there have the CRC-32 crc, so that Size and CRC32
  // count them too; the file keeps its permission bits.
  struct TResumed {
    uint64_t Size = 0;
    uint32_t CRC = 0;
  };
  TStagedFileWriter(platform::IFileSystem& fs, const std::string& path, TResumed written);
  ~TStagedFileWriter();
  TStagedFileWriter(const TStagedFileWriter&) = delete;
  TStagedFileWriter& operator=(const TStagedFileWriter&) = delete;

  // Not after Close.
  void Append(std::span<const uint8_t> bytes);
  // Closes the file with its writeback started; a failure throws. The transaction's commit
  // waits for the disk once for all staged files before it installs them. Once closed, a
  // second call does nothing.
  void Close();

  uint64_t Size() const noexcept { return size_; }
  // zlib's CRC-32 of the bytes appended so far (0 for none).
  uint32_t CRC32() const noexcept { return crc_; }

 private:
  std::unique_ptr<platform::IWritableFile> file_;
  uint64_t size_ = 0;
  uint32_t crc_ = 0;
};

}  // namespace xel2
