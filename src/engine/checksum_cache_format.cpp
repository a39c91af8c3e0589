/*
 * Turns a TChecksumCacheImage into the bytes of a cache file and back. Encoding appends each field
 * with the little-endian Put helpers and seals the result with a CRC-32 of everything before it.
 * Decoding first checks the size bounds and that trailing CRC, then walks the body with a
 * FieldReader whose failure is sticky, so one check after a group of reads catches any truncation.
 * A decode that leaves bytes over, or meets an empty or repeated key, gives nothing.
 */
#include "engine/checksum_cache_format.h"

#include "platform/little_endian.h"
#include "util/sys_utils.h"

namespace xel2 {
namespace {

constexpr std::string_view kMagic = "XEL2CRCS";

// Least significant byte first: 0x01020304 is written as 04 03 02 01, the order Le32 reads back.
void Put32(std::string& out, uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) out += static_cast<char>((value >> shift) & 0xFF);
}

// Low half, then high half, so the eight bytes are the value in little-endian order, as Le64
// expects.
void Put64(std::string& out, uint64_t value) {
  Put32(out, static_cast<uint32_t>(value));
  Put32(out, static_cast<uint32_t>(value >> 32));
}

void PutText(std::string& out, std::string_view text) {
  Put32(out, static_cast<uint32_t>(text.size()));
  out += text;
}

// Seeded with 0; encoding and decoding both use this one function, so they agree on the checksum.
uint32_t ChecksumOf(std::string_view bytes) {
  return UpdateCRC32(0, bytes.data(), bytes.size());
}

// Reads fields in order; any read past the end makes the reader fail for good.
class FieldReader {
 public:
  explicit FieldReader(std::string_view bytes) : bytes_(bytes) {}

  bool Failed() const { return failed_; }
  // False once failed, so a reader that ran past the end can never pass the final leftover-bytes
  // check.
  bool AtEnd() const { return !failed_ && position_ == bytes_.size(); }

  // Gives 0 on failure instead of reading out of range; callers look at Failed() after a group of
  // reads.
  uint32_t U32() { return Take(4) ? platform::Le32(Last()) : 0; }
  uint64_t U64() { return Take(8) ? platform::Le64(Last()) : 0; }
  int64_t I64() { return static_cast<int64_t>(U64()); }

  // The length is checked against maxLength before any bytes are taken, so a damaged length such
  // as 0xFFFFFFFF fails without building a huge string.
  std::string Text(size_t maxLength) {
    const uint32_t length = U32();
    if (length > maxLength) failed_ = true;
    if (failed_ || !Take(length)) return {};
    return std::string(bytes_.substr(position_ - length, length));
  }

  std::string_view Raw(size_t length) {
    if (!Take(length)) return {};
    return bytes_.substr(position_ - length, length);
  }

 private:
  // Compares the bytes left with count rather than position_ + count with the size, which cannot
  // overflow because position_ never passes the size. last_ keeps the start of the span just taken
  // for Last().
  bool Take(size_t count) {
    if (failed_ || bytes_.size() - position_ < count) {
      failed_ = true;
      return false;
    }
    last_ = position_;
    position_ += count;
    return true;
  }
  const uint8_t* Last() const { return reinterpret_cast<const uint8_t*>(bytes_.data() + last_); }

  std::string_view bytes_;
  size_t position_ = 0;
  size_t last_ = 0;
  bool failed_ = false;
};

// Reads the fields in exactly the order EncodeChecksumCache writes them; a failure midway leaves
// zeros, and the caller rejects the whole file.
TChecksumCacheEntry ReadEntry(FieldReader& reader) {
  TChecksumCacheEntry entry;
  entry.Size = reader.U64();
  entry.Stamp.ModifiedNs = reader.I64();
  entry.Stamp.ChangedNs = reader.I64();
  entry.Stamp.Inode = reader.U64();
  entry.Stamp.Device = reader.U64();
  entry.Crc = reader.U32();
  return entry;
}

}  // namespace

std::string EncodeChecksumCache(const TChecksumCacheImage& image) {
  std::string out(kMagic);
  Put32(out, kChecksumCacheVersion);
  PutText(out, image.Root);
  // Signed times are stored as their two's-complement bits and I64() casts them back, so times
  // before the epoch survive the round trip.
  Put64(out, static_cast<uint64_t>(image.BeganNs));
  Put32(out, static_cast<uint32_t>(image.Entries.size()));
  // std::map visits keys in order, so the same image always encodes to the same bytes.
  for (const auto& [key, entry] : image.Entries) {
    PutText(out, key);
    Put64(out, entry.Size);
    Put64(out, static_cast<uint64_t>(entry.Stamp.ModifiedNs));
    Put64(out, static_cast<uint64_t>(entry.Stamp.ChangedNs));
    Put64(out, entry.Stamp.Inode);
    Put64(out, entry.Stamp.Device);
    Put32(out, entry.Crc);
  }
  Put32(out, ChecksumOf(out));
  return out;
}

std::optional<TChecksumCacheImage> DecodeChecksumCache(std::string_view bytes) {
  // The lower bound is the magic plus the trailing CRC; the upper bound is tested before any
  // checksum work.
  if (bytes.size() < kMagic.size() + 4 || bytes.size() > kChecksumCacheMaxBytes)
    return std::nullopt;
  const std::string_view body = bytes.substr(0, bytes.size() - 4);
  if (platform::Le32(reinterpret_cast<const uint8_t*>(bytes.data() + body.size())) !=
      ChecksumOf(body))
    return std::nullopt;
  FieldReader reader(body);
  if (reader.Raw(kMagic.size()) != kMagic || reader.U32() != kChecksumCacheVersion)
    return std::nullopt;
  TChecksumCacheImage image;
  image.Root = reader.Text(kChecksumCacheMaxKey);
  image.BeganNs = reader.I64();
  const uint32_t count = reader.U32();
  // The count comes from the file, so nothing is reserved from it; the loop ends as soon as the
  // reader fails.
  for (uint32_t i = 0; i < count && !reader.Failed(); ++i) {
    std::string key = reader.Text(kChecksumCacheMaxKey);
    const TChecksumCacheEntry entry = ReadEntry(reader);
    // emplace reports false for a key already present, so a key given twice rejects the file.
    if (reader.Failed() || key.empty() || !image.Entries.emplace(std::move(key), entry).second)
      return std::nullopt;
  }
  if (!reader.AtEnd()) return std::nullopt;
  return image;
}

}  // namespace xel2
