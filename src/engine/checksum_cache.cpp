#include "engine/checksum_cache.h"

#include <chrono>
#include <cstdio>
#include <system_error>
#include <utility>
#include <vector>

#include "engine/crc_prefetch.h"
#include "platform/atomic_file.h"
#include "platform/file_lock.h"
#include "platform/fnv_hash.h"
#include "platform/paths.h"
#include "util/sys_utils.h"

namespace xel2 {
namespace {

// The file's bytes, or nothing when it cannot be read or is larger than any cache of ours; a
// file that grows meanwhile reads as too long.
std::string ReadCacheBytes(platform::IFileSystem& fs, const std::string& path) {
  try {
    if (!fs.FileExists(path)) return {};
    return ReadFileUpTo(path, kChecksumCacheMaxBytes, fs).value_or(std::string());
  } catch (const std::system_error&) {
    return {};
  }
}

TChecksumCacheEntry EntryOf(const TFileInfo& record, uint32_t crc) {
  return {static_cast<uint64_t>(record.Size()), record.Stamp(), crc};
}

}  // namespace

std::string DefaultChecksumCacheDir() {
  return platform::UserDataDir() + "ClientUpdater/ChecksumCache/";
}

std::string ChecksumCacheFile(std::string_view cacheDir, std::string_view root) {
  char name[24];
  std::snprintf(name, sizeof name, "%016llx.crc",
                static_cast<unsigned long long>(platform::Fnv1a64(root)));
  return std::string(cacheDir) + name;
}

int64_t ChecksumCacheNow() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

TChecksumCache::TChecksumCache(platform::IFileSystem& fs, std::string cacheFile, std::string root,
                               int64_t listingBeganNs)
    : fs_(fs), cacheFile_(std::move(cacheFile)), listingBeganNs_(listingBeganNs) {
  std::optional<TChecksumCacheImage> image = DecodeChecksumCache(ReadCacheBytes(fs_, cacheFile_));
  if (image && image->Root == root) {
    loaded_ = std::move(*image);
  } else {
    loaded_.Root = std::move(root);
    changed_ = true;
  }
}

bool TChecksumCache::Trusted(const TChecksumCacheEntry& entry, const TFileInfo& record) const {
  if (entry != EntryOf(record, entry.Crc)) return false;
  const int64_t settled = loaded_.BeganNs - kChecksumCacheGranularityNs;
  return entry.Stamp.ModifiedNs < settled && entry.Stamp.ChangedNs < settled;
}

void TChecksumCache::FillCRCs(const TFilesList& list, unsigned threads) {
  current_.clear();
  std::vector<std::pair<std::string_view, const TFileInfo*>> unknown;
  for (int i = 0; i < list.Count(); ++i) {
    const TFileInfo* record = list.Data(i);
    if (record == nullptr) continue;
    const auto found = loaded_.Entries.find(list.Key(i));
    if (found != loaded_.Entries.end() && Trusted(found->second, *record)) {
      record->SetKnownCRC(found->second.Crc);
      current_.insert_or_assign(list.Key(i), found->second);
    } else {
      unknown.emplace_back(list.Key(i), record);
    }
  }
  std::vector<const TFileInfo*> toRead;
  toRead.reserve(unknown.size());
  for (const auto& [key, record] : unknown) toRead.push_back(record);
  PrefetchCRCs(std::move(toRead), threads);
  for (const auto& [key, record] : unknown)
    current_.insert_or_assign(std::string(key), EntryOf(*record, record->CRC32()));
  // An entry read again is written again even when nothing changed: only a listing that begins
  // after its times can make it trusted.
  if (!unknown.empty() || current_.size() != loaded_.Entries.size()) changed_ = true;
}

void TChecksumCache::Save() {
  if (!changed_) return;
  const std::string path = platform::ToDiskPath(cacheFile_);
  const size_t slash = path.rfind('/');
  if (slash != std::string::npos) fs_.CreateDirectories(path.substr(0, slash + 1));
  TChecksumCacheImage image{loaded_.Root, listingBeganNs_, current_};
  // Clients of one folder may save at the same moment; under the lock a temporary file beside
  // the cache is one a killed writer left.
  const platform::ExclusiveFileLock lock(path + ".lock", 0600);
  platform::RemoveStaleTemporaries(path);
  platform::WriteFileAtomically(path, EncodeChecksumCache(image), 0600);
  loaded_ = std::move(image);
  changed_ = false;
}

}  // namespace xel2
