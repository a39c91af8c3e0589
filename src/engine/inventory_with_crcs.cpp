#include "engine/inventory_with_crcs.h"

#include <optional>
#include <system_error>

#include "engine/checksum_cache.h"
#include "engine/crc_prefetch.h"
#include "util/boot_log.h"

namespace xel2 {
namespace {

// The cache file of root, or none when the user has no data folder or root cannot be resolved
// to the absolute path that names its cache.
std::optional<std::string> CacheFileOf(std::string_view root, platform::IFileSystem& fs,
                                       const std::string& cacheDir, std::string& realRoot) {
  try {
    realRoot = fs.RealPath(root);
    return ChecksumCacheFile(cacheDir.empty() ? DefaultChecksumCacheDir() : cacheDir, realRoot);
  } catch (const std::system_error& e) {
    BootLog(std::string("Checksum cache not used: ") + e.what());
    return std::nullopt;
  }
}

void SaveQuietly(TChecksumCache& cache) {
  try {
    cache.Save();
  } catch (const std::system_error& e) {
    BootLog(std::string("Checksum cache not saved: ") + e.what());
  }
}

}  // namespace

std::unique_ptr<TFilesList> BuildFileListWithCRCs(const std::vector<std::string>& masks,
                                                  std::string_view root, platform::IFileSystem& fs,
                                                  const TInventoryOptions& options) {
  const int64_t began = options.ListingBeganNs != 0 ? options.ListingBeganNs : ChecksumCacheNow();
  std::string realRoot;
  const std::optional<std::string> cacheFile = CacheFileOf(root, fs, options.CacheDir, realRoot);
  std::optional<TChecksumCache> cache;
  if (cacheFile) cache.emplace(fs, *cacheFile, realRoot, began);
  // Built in place rather than by the class form, so that an empty folder still brings the
  // cache up to date (its entries dropped).
  auto list = std::make_unique<TFilesList>(fs);
  const bool found = list->BuildFileList(masks, root);
  if (cache) {
    cache->FillCRCs(*list, options.Threads);
    SaveQuietly(*cache);
  } else {
    PrefetchCRCs(*list, options.Threads);
  }
  if (!found) return nullptr;
  return list;
}

}  // namespace xel2
