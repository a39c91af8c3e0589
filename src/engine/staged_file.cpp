/*
 * Writes a fetched file piece by piece through the file system. It counts the bytes and a running
 * CRC-32 as each piece is written. The resuming constructor starts both counts from the bytes
 * already on disk.
 */
#include "engine/staged_file.h"

#include "util/sys_utils.h"

namespace xel2 {

TStagedFileWriter::TStagedFileWriter(platform::IFileSystem& fs, const std::string& path,
                                     std::optional<mode_t> mode)
    : file_(fs.CreateFile(path, mode)) {}

TStagedFileWriter::TStagedFileWriter(platform::IFileSystem& fs, const std::string& path,
                                     TResumed written)
    : file_(fs.OpenForAppend(path)), size_(written.Size), crc_(written.CRC) {}

TStagedFileWriter::~TStagedFileWriter() = default;

void TStagedFileWriter::Append(std::span<const uint8_t> bytes) {
  if (bytes.empty()) return;
  file_->Write(bytes.data(), bytes.size());
  // The counts move only after Write returned, so a throwing write leaves them as they were.
  crc_ = UpdateCRC32(crc_, bytes.data(), bytes.size());
  size_ += bytes.size();
}

void TStagedFileWriter::Close() {
  file_->Close();
}

}  // namespace xel2
