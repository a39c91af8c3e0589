// The inventory that the update check sends: every listed file with its CRC-32, the checksums
// taken from the user's checksum cache where it can be trusted and read from the files where
// not. The one road to an inventory with checksums, so that every caller gets the cache.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/files_list.h"
#include "platform/file_system.h"

namespace xel2 {

struct TInventoryOptions {
  // The folder of the cache files, ending in a separator; empty means DefaultChecksumCacheDir(),
  // and no cache at all is used when that has no answer (no home folder).
  std::string CacheDir;
  // Threads for the files that must be read (PrefetchCRCs).
  unsigned Threads = 4;
  // The moment the listing begins (ChecksumCacheNow()); 0 means now. For tests.
  int64_t ListingBeganNs = 0;
};

// TFilesList::BuildFileList(masks, root) over fs with every record's CRC filled in. nullptr
// when nothing was found. Throws what the listing throws and what reading a file throws (see
// PrefetchCRCs). The cache changes nothing in the result: a cache that cannot be read is
// ignored, one that cannot be written leaves a line in the boot log and the result as it is.
std::unique_ptr<TFilesList> BuildFileListWithCRCs(const std::vector<std::string>& masks,
                                                  std::string_view root, platform::IFileSystem& fs,
                                                  const TInventoryOptions& options = {});

}  // namespace xel2
