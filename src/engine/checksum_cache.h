// The CRC-32s of a client folder's files kept between runs, so that the update check at every
// start of the client costs a listing of the folder instead of reading every file.
//
// An entry is trusted only when the file's size, modification and change times (to the
// nanosecond), inode and device are all as recorded, and both times lie more than
// kChecksumCacheGranularityNs before the moment the recorded listing began. A file written
// within that window could have been written again afterwards without any of its stamps
// changing (the times' granularity, or the coarse clock they come from), so it is read again
// and stays untrusted until a later listing begins well after its times, as version-control
// indexes treat their "racily clean" entries. The cache only ever saves reading a file: the
// CRC it gives is the one the file had when those stamps were taken.
//
// The cache file lives in the user's data folder, one per client folder; a file that is
// missing, unreadable, damaged, too large, of another format version or of another client
// folder counts as empty, and is replaced by the next Save.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/checksum_cache_format.h"
#include "engine/files_list.h"
#include "platform/file_system.h"

namespace xel2 {

// Two seconds: the coarsest timestamps a client folder may live on (FAT), and well above the
// tick of the clock that file times come from.
inline constexpr int64_t kChecksumCacheGranularityNs = 2'000'000'000;

// The folder of the cache files: UserDataDir() + "ClientUpdater/ChecksumCache/". Throws what
// UserDataDir() throws.
std::string DefaultChecksumCacheDir();

// cacheDir (ending in a separator) + 16 hex digits of a 64-bit hash of root + ".crc". The
// file records root itself, so two folders whose hashes meet only take turns.
std::string ChecksumCacheFile(std::string_view cacheDir, std::string_view root);

// Now, in nanoseconds since the Unix epoch, by the clock file times come from.
int64_t ChecksumCacheNow();

// One use of the cache around one inventory: made before the listing, so that the moment it
// began is known; FillCRCs after it; Save last. One thread.
class TChecksumCache {
 public:
  // Reads cacheFile through fs (reading never throws; whatever is wrong with the file makes
  // the cache empty). root is the client folder's absolute path; listingBeganNs the moment
  // (ChecksumCacheNow()) before the folder is listed. fs must outlive the object.
  TChecksumCache(platform::IFileSystem& fs, std::string cacheFile, std::string root,
                 int64_t listingBeganNs);

  // Fills the CRC of every record of list: from trusted entries without reading the file,
  // the others read on up to threads threads (PrefetchCRCs, which also says what it throws).
  // Afterwards the cache holds exactly the files of list, as they were listed.
  void FillCRCs(const TFilesList& list, unsigned threads);

  // Whether the cache file must be written: an entry was added, changed, dropped or read
  // again, or the file on disk was not a cache of root.
  bool Changed() const noexcept { return changed_; }

  // Writes the cache file atomically (creating its folder, mode 0600) when Changed(), under an
  // exclusive lock on the cache file's name + ".lock" beside it, having removed the temporary
  // files that writers killed midway left (RemoveStaleTemporaries); throws
  // std::system_error when the folder cannot be made or the file cannot be written, leaving any
  // old file as it was.
  void Save();

 private:
  bool Trusted(const TChecksumCacheEntry& entry, const TFileInfo& record) const;

  platform::IFileSystem& fs_;
  std::string cacheFile_;
  TChecksumCacheImage loaded_;
  TChecksumCacheEntries current_;
  int64_t listingBeganNs_;
  bool changed_ = false;
};

}  // namespace xel2
