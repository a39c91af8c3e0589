// The release folder: the files that compare_files offers and get_file reads. Nothing outside
// it is ever read: names are checked as text first, then resolved with their symbolic links
// and checked again against the folder's own resolved path.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/datetime.h"
#include "platform/file_handle.h"
#include "util/memory_stream.h"

namespace xel2::appserver {

struct TReleaseFile {
  std::string Name;  // the inventory key: relative, '\' between parts, spelled as on disk
  uint64_t Size = 0;
  uint32_t Crc = 0;  // zlib's CRC-32 of the contents
};

// Whether a protocol name can only name something below the folder it is taken relative to:
// not empty, no control character, no ':' (a drive or a stream), not beginning with '/' or
// with two '\' (a network name), and no ".." among its parts (split at '\' and '/'). One
// leading '\' is the protocol's own spelling of a name relative to the program folder and
// is allowed.
bool IsSafeRelativeName(std::string_view name);

// Whether canonicalPath lies strictly below canonicalRoot (both resolved, '/'-separated, the
// root without a trailing '/').
bool IsInsideFolder(std::string_view canonicalRoot, std::string_view canonicalPath);

// Thread-safe: Scan and Resolve may run on several threads at once.
class TReleaseFolder {
 public:
  // Resolves root (symbolic links included). Throws std::runtime_error when it is not an
  // existing folder.
  explicit TReleaseFolder(const std::string& root);

  // The resolved folder, without a trailing '/'.
  const std::string& Root() const noexcept { return root_; }

  // The files matching masks (TFilesList's rules: split at '\', every part a mask of one
  // level), sorted by key ignoring case, each key once. A file that resolves outside the
  // folder (a symbolic link pointing out) is left out and its key appended to skipped.
  // CRCs are remembered per file, size and time, so an unchanged file is read only once.
  // Throws EServerError(kErrNotConfigured) for a mask that cannot name a file, and
  // std::system_error when a folder or a file cannot be read.
  std::vector<TReleaseFile> Scan(const std::vector<std::string>& masks,
                                 std::vector<std::string>& skipped);

  // The regular file a protocol name gives, open for reading, and its path (letter case
  // resolved as the file system boundary does, links left as they are). Links are followed
  // only while they stay inside the folder, checked as the file is opened. Throws
  // EServerError(kErrFileRefused) for a name that is not IsSafeRelativeName or leads outside
  // the folder, EServerError(kErrFileNotFound) when no regular file has that name.
  struct TOpenedFile {
    std::string Path;
    platform::ReadOnlyFile File;
  };
  TOpenedFile Open(std::string_view name) const;

 private:
  struct TCrcEntry {
    uint64_t Size = 0;
    TDateTime Time = 0;
    uint32_t Crc = 0;
  };

  uint32_t CachedCrc(const std::string& path, uint64_t size, TDateTime time);

  std::string root_;
  std::mutex mutex_;
  std::map<std::string, TCrcEntry> crcs_;
};

// count bytes of file from offset. Throws EServerError(kErrInternal) when the file holds fewer
// bytes there (it changed after its size was read), std::system_error when it cannot be read.
TBytes ReadFilePiece(platform::ReadOnlyFile& file, uint64_t offset, size_t count);

}  // namespace xel2::appserver
