// The bytes of a checksum cache file, read and written as plain values so that every way a
// file on disk can be damaged is a row of a test.
//
// Layout, little-endian: the 8 bytes "XEL2CRCS", the format version (u32), the length (u32) and
// bytes of the client folder's absolute path, the moment the inventory began (i64, ns since
// the Unix epoch), the number of entries (u32), then per entry the length (u32) and bytes of its
// inventory key, the size (u64), the modification and change times (i64 ns), the inode and
// device (u64) and the CRC-32 (u32); last the CRC-32 of every byte before it (u32).
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "platform/file_system.h"

namespace xel2 {

inline constexpr uint32_t kChecksumCacheVersion = 1;
// A larger file is not a cache of ours: 30000 files take about 3 MB.
inline constexpr size_t kChecksumCacheMaxBytes = 64 << 20;
// A key longer than this is not an inventory key of ours.
inline constexpr size_t kChecksumCacheMaxKey = 16 << 10;

struct TChecksumCacheEntry {
  uint64_t Size = 0;
  platform::FileStamp Stamp;
  uint32_t Crc = 0;

  friend bool operator==(const TChecksumCacheEntry&, const TChecksumCacheEntry&) = default;
};

// Entries by inventory key, compared byte by byte (the key as the disk spells it).
using TChecksumCacheEntries = std::map<std::string, TChecksumCacheEntry, std::less<>>;

struct TChecksumCacheImage {
  std::string Root;     // the client folder the entries belong to
  int64_t BeganNs = 0;  // when the listing that gave the entries began
  TChecksumCacheEntries Entries;

  friend bool operator==(const TChecksumCacheImage&, const TChecksumCacheImage&) = default;
};

std::string EncodeChecksumCache(const TChecksumCacheImage& image);

// nullopt for anything that is not a whole cache file of this version: too short or too long,
// another magic or version, a wrong trailing CRC, a field running past the end, bytes left
// over, a key that is empty, too long or given twice.
std::optional<TChecksumCacheImage> DecodeChecksumCache(std::string_view bytes);

}  // namespace xel2
