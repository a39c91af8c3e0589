/*
 * Implements the file record. The full-name constructor splits a path at its last separator, lists
 * that folder through the seam for the name taken literally, and copies size, time and stamp from
 * the entry it picks. CRC32 stores its answer in the atomic, so later calls and Equals reuse a
 * nonzero value. Equals reads one process-wide switch, which only CompareFilesEquals writes, to
 * decide whether checksums are compared.
 */
#include "engine/file_info.h"

#include <cerrno>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/paths.h"
#include "util/sys_utils.h"

namespace xel2 {
namespace {

std::atomic<bool> g_crcSwitch{false};

// The name as a mask that matches only itself (ignoring case): a real file name has no
// wildcards, and a file whose name happens to hold one must not be mistaken for its neighbours.
std::string LiteralMask(std::string_view name) {
  // Each wildcard becomes a one-character set: "a*b.txt" gives "a[*]b.txt", which the mask
  // matching reads as a literal star; other characters pass through unchanged.
  std::string mask;
  mask.reserve(name.size());
  for (const char c : name) {
    if (c == '*' || c == '?' || c == '[') {
      mask += '[';
      mask += c;
      mask += ']';
    } else {
      mask += c;
    }
  }
  return mask;
}

struct SplitName {
  std::string Folder;
  std::string Name;
};

// The folder keeps a lone leading separator: the folder of "/x" is "/", not the current one.
SplitName SplitFullName(std::string_view fullName) {
  // Scans the whole name for the last separator of either kind, so "dir/sub\x" splits into
  // "dir/sub" and "x".
  size_t last = std::string_view::npos;
  for (size_t i = 0; i < fullName.size(); ++i)
    if (platform::IsPathSeparator(fullName[i])) last = i;
  if (last == std::string_view::npos) return {{}, std::string(fullName)};
  // For "/x" last is 0, giving folder "/" and name "x"; for "d/x" the folder is "d".
  const size_t folderLength = last == 0 ? 1 : last;
  return {std::string(fullName.substr(0, folderLength)), std::string(fullName.substr(last + 1))};
}

bool IsNotFound(const std::system_error& e) {
  const int error = e.code().value();
  return error == ENOENT || error == ENOTDIR;
}

// The entry the seam's path resolution would open for name: its exact spelling, else the first
// of those equal ignoring case (the listing puts the byte-smallest of a tie first).
std::optional<platform::DirEntry> FindEntry(platform::IFileSystem& fs, const std::string& folder,
                                            const std::string& name) {
  std::vector<platform::DirEntry> entries;
  try {
    // An empty folder means the name had no separator, so the current folder is listed.
    entries = fs.List(folder.empty() ? std::string(".") : folder, LiteralMask(name));
  } catch (const std::system_error& e) {
    if (IsNotFound(e)) return std::nullopt;
    throw;
  }
  if (entries.empty()) return std::nullopt;
  // The exact spelling wins even when it is not the first entry; otherwise the first
  // case-insensitive match is taken.
  for (platform::DirEntry& entry : entries)
    if (entry.Name == name) return std::move(entry);
  return std::move(entries.front());
}

}  // namespace

EArgumentException::EArgumentException(std::string message) : Exception(std::move(message)) {}

const char* EArgumentException::ClassName() const noexcept {
  return "EArgumentException";
}

std::string JoinDataPath(std::string_view folder, std::string_view name) {
  std::string joined(folder);
  // "a" and "b" give "a\b"; "a/" and "b" give "a/b".
  if (!joined.empty() && !platform::IsPathSeparator(joined.back())) joined += '\\';
  joined += name;
  return joined;
}

TFileInfo::TFileInfo(std::string fileName, std::string filePath, int64_t size, TDateTime fileTime,
                     platform::IFileSystem& fs)
    : fs_(&fs),
      path_(std::move(filePath)),
      fileName_(std::move(fileName)),
      fileTime_(fileTime),
      size_(size) {}

TFileInfo::TFileInfo(std::string path, const platform::DirEntry& entry, platform::IFileSystem& fs)
    : TFileInfo(entry.Name, std::move(path), static_cast<int64_t>(entry.Size), entry.ModifiedTime,
                fs) {
  stamp_ = entry.Stamp;
}

TFileInfo::TFileInfo(std::string_view fullFileName, platform::IFileSystem& fs) : fs_(&fs) {
  // Checked before any lookup. The message quotes only the text before the first NUL, so "ab\0c"
  // is reported as "ab\0...".
  if (fullFileName.find('\0') != std::string_view::npos)
    throw EArgumentException("Invalid character in file name \"" +
                             std::string(fullFileName.substr(0, fullFileName.find('\0'))) +
                             "\\0...\"");
  SplitName split = SplitFullName(fullFileName);
  // A name ending in a separator, such as "dir/", gives an empty name and leaves the record empty
  // without listing anything.
  if (split.Name.empty()) return;
  const std::optional<platform::DirEntry> entry = FindEntry(fs, split.Folder, split.Name);
  // Fields are assigned only past this point, so a missing or empty file keeps every field at its
  // default.
  if (!entry || entry->Size == 0) return;
  path_ = std::move(split.Folder);
  fileName_ = entry->Name;
  size_ = static_cast<int64_t>(entry->Size);
  fileTime_ = entry->ModifiedTime;
  stamp_ = entry->Stamp;
}

std::string TFileInfo::FullPath() const {
  return JoinDataPath(path_, fileName_);
}

uint32_t TFileInfo::CRC32() const {
  const uint32_t stored = crc32_.load(std::memory_order_relaxed);
  if (stored != 0) return stored;
  const std::string fullPath = FullPath();
  const uint32_t crc =
      !fullPath.empty() && fs_->FileExists(fullPath) ? FileCRC32(fullPath, *fs_) : 0;
  crc32_.store(crc, std::memory_order_relaxed);
  return crc;
}

void TFileInfo::SetKnownCRC(uint32_t crc) const noexcept {
  crc32_.store(crc, std::memory_order_relaxed);
}

bool TFileInfo::Equals(const TFileInfo* other) const {
  if (other == this) return true;
  if (other == nullptr) return false;
  // Size and time are compared first, so the CRC, a full read of both files, is reached only for
  // records that already agree on both.
  if (size_ != other->size_) return false;
  if (fileTime_ != other->fileTime_) return false;
  if (CrcSwitch() && CRC32() != other->CRC32()) return false;
  return true;
}

bool TFileInfo::CompareFilesEquals(std::string_view fileName1, std::string_view fileName2,
                                   bool useCRC, platform::IFileSystem& fs) {
  if (fileName1.empty() || fileName2.empty()) return false;
  if (!fs.FileExists(fileName1) || !fs.FileExists(fileName2)) return false;
  const TFileInfo first(fileName1, fs);
  const TFileInfo second(fileName2, fs);
  // Stored only after both records are built, so a constructor that throws leaves the switch as it
  // was.
  g_crcSwitch.store(useCRC, std::memory_order_relaxed);
  return first.Equals(&second);
}

bool TFileInfo::CrcSwitch() noexcept {
  return g_crcSwitch.load(std::memory_order_relaxed);
}

}  // namespace xel2
