#include "engine/staged_file.h"

#include "platform/file_system.h"
#include "platform/paths.h"
#include "util/sys_utils.h"

namespace xel2 {
namespace {

std::string ClearedPath(const std::string& path) {
  std::string resolved = platform::ResolvePath(path);
  platform::IFileSystem& fs = platform::RealFileSystem();
  if (fs.Exists(resolved)) fs.DeleteFile(resolved);
  return resolved;
}

}  // namespace

TStagedFileWriter::TStagedFileWriter(const std::string& path, std::optional<mode_t> mode)
    : path_(ClearedPath(path)), file_(path_, mode) {}

TStagedFileWriter::~TStagedFileWriter() = default;

void TStagedFileWriter::Append(std::span<const uint8_t> bytes) {
  if (bytes.empty()) return;
  file_.Write(bytes.data(), bytes.size());
  crc_ = UpdateCRC32(crc_, bytes.data(), bytes.size());
  size_ += bytes.size();
}

void TStagedFileWriter::Close() {
  file_.SyncAndClose();
}

}  // namespace xel2
