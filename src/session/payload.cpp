#include "session/payload.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <span>
#include <string>

#include "util/sys_utils.h"

namespace xel2 {
namespace {

constexpr uint8_t kMarker[] = {'g', 'z', 'i', 'p', 'v', '2'};
constexpr size_t kMarkerSize = sizeof kMarker;

// Deflate and inflate are fed and drained in blocks of this size: large enough that a call
// into zlib costs little next to the work it does, small enough to stay in the cache.
constexpr size_t kBlockSize = 32768;

constexpr size_t kHeaderSize = 10;
constexpr size_t kTrailerSize = 8;
constexpr int kRawWindowBits = -15;
constexpr int kMemLevel = 9;

// The member header of RFC 1952.
constexpr uint8_t kId1 = 0x1F;
constexpr uint8_t kId2 = 0x8B;
constexpr uint8_t kFlagHeaderCrc = 0x02;
constexpr uint8_t kFlagExtra = 0x04;
constexpr uint8_t kFlagName = 0x08;
constexpr uint8_t kFlagComment = 0x10;
constexpr uint8_t kFlagsReserved = 0xE0;

// Deflate packs at best about 1032 to 1, so a length hint beyond that many times the packed
// size cannot be true and is not worth reserving for.
constexpr uint64_t kMaxDeflateRatio = 1032;

// Bytes below this value (blanks, control characters, NUL) are trimmed from an inflated end.
constexpr uint8_t kFirstKeptByte = 33;

[[noreturn]] void ThrowDataError() {
  throw EDecompressionError(zError(Z_DATA_ERROR));
}

std::string LimitText(uint64_t limit) {
  constexpr uint64_t kMiB = uint64_t{1} << 20;
  if (limit != 0 && limit % kMiB == 0) return std::to_string(limit / kMiB) + " MiB";
  return std::to_string(limit) + " bytes";
}

void AppendLE32(TBytes& out, uint32_t value) {
  const uint8_t bytes[] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                           static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
  out.insert(out.end(), bytes, bytes + sizeof bytes);
}

uint32_t ReadLE32(const uint8_t* bytes) {
  return uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16 |
         uint32_t{bytes[3]} << 24;
}

void AppendMarkerAndHeader(TBytes& out) {
  out.insert(out.end(), kMarker, kMarker + kMarkerSize);
  // FLG, MTIME, XFL and OS all zero: the member says nothing beyond its data.
  const uint8_t header[kHeaderSize] = {kId1, kId2, Z_DEFLATED};
  out.insert(out.end(), header, header + kHeaderSize);
}

class Deflater {
 public:
  explicit Deflater(int level) : block_(std::make_unique_for_overwrite<uint8_t[]>(kBlockSize)) {
    const int rc =
        deflateInit2(&stream_, level, Z_DEFLATED, kRawWindowBits, kMemLevel, Z_DEFAULT_STRATEGY);
    if (rc != Z_OK) throw ECompressionError(zError(rc));
  }
  ~Deflater() { deflateEnd(&stream_); }
  Deflater(const Deflater&) = delete;
  Deflater& operator=(const Deflater&) = delete;

  // Deflates size bytes (flush Z_NO_FLUSH or Z_FINISH) and appends whatever zlib gives out.
  void Deflate(const uint8_t* data, size_t size, int flush, TBytes& out) {
    stream_.next_in = const_cast<Bytef*>(data);
    stream_.avail_in = static_cast<uInt>(size);
    do {
      stream_.next_out = block_.get();
      stream_.avail_out = kBlockSize;
      const int rc = deflate(&stream_, flush);
      // Z_BUF_ERROR only says no progress was possible in this round, which the loop ends.
      if (rc < 0 && rc != Z_BUF_ERROR) throw ECompressionError(zError(rc));
      out.insert(out.end(), block_.get(), block_.get() + (kBlockSize - stream_.avail_out));
    } while (stream_.avail_out == 0);
  }

 private:
  z_stream stream_{};
  std::unique_ptr<uint8_t[]> block_;
};

class Inflater {
 public:
  Inflater() {
    const int rc = inflateInit2(&stream_, kRawWindowBits);
    if (rc != Z_OK) throw EDecompressionError(zError(rc));
  }
  ~Inflater() { inflateEnd(&stream_); }
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;

  z_stream& Stream() noexcept { return stream_; }

 private:
  z_stream stream_{};
};

// The packed bytes behind the marker, handed out one block at a time.
class PackedSource {
 public:
  virtual ~PackedSource() = default;
  // The next unread bytes; empty only at the end. Valid until the next call.
  virtual std::span<const uint8_t> Next() = 0;
};

// Bytes already in memory: blocks are views into them, nothing is copied.
class MemorySource final : public PackedSource {
 public:
  explicit MemorySource(std::span<const uint8_t> bytes) : rest_(bytes) {}

  std::span<const uint8_t> Next() override {
    const auto block = rest_.first(std::min(kBlockSize, rest_.size()));
    rest_ = rest_.subspan(block.size());
    return block;
  }

 private:
  std::span<const uint8_t> rest_;
};

// A stream read into one fixed block, so a long stream costs no more memory than a short one.
class StreamSource final : public PackedSource {
 public:
  explicit StreamSource(SeekableReader& stream)
      : stream_(stream), block_(std::make_unique_for_overwrite<uint8_t[]>(kBlockSize)) {}

  std::span<const uint8_t> Next() override {
    return {block_.get(), stream_.Read(block_.get(), kBlockSize)};
  }

 private:
  SeekableReader& stream_;
  std::unique_ptr<uint8_t[]> block_;
};

// Reads a member from a source; running out of bytes where the member needs more is a data
// error.
class MemberCursor {
 public:
  explicit MemberCursor(PackedSource& source) : source_(source) {}

  // The unread bytes of the current block, refilled when used up; empty only at the end.
  std::span<const uint8_t> Window() {
    if (window_.empty()) window_ = source_.Next();
    return window_;
  }
  void Consume(size_t size) noexcept { window_ = window_.subspan(size); }

  void Read(uint8_t* out, size_t size) {
    while (size > 0) {
      const auto window = NonEmptyWindow();
      const size_t n = std::min(size, window.size());
      std::memcpy(out, window.data(), n);
      Consume(n);
      out += n;
      size -= n;
    }
  }

  void Skip(size_t size) {
    while (size > 0) {
      const size_t n = std::min(size, NonEmptyWindow().size());
      Consume(n);
      size -= n;
    }
  }

  // Skips through the next zero byte.
  void SkipZeroTerminated() {
    for (;;) {
      const auto window = NonEmptyWindow();
      const void* zero = std::memchr(window.data(), 0, window.size());
      if (zero != nullptr) {
        Consume(static_cast<const uint8_t*>(zero) - window.data() + 1);
        return;
      }
      Consume(window.size());
    }
  }

 private:
  std::span<const uint8_t> NonEmptyWindow() {
    const auto window = Window();
    if (window.empty()) ThrowDataError();
    return window;
  }

  PackedSource& source_;
  std::span<const uint8_t> window_;
};

void SkipMemberHeader(MemberCursor& in) {
  uint8_t header[kHeaderSize];
  in.Read(header, kHeaderSize);
  const uint8_t flags = header[3];
  if (header[0] != kId1 || header[1] != kId2 || header[2] != Z_DEFLATED ||
      (flags & kFlagsReserved) != 0)
    ThrowDataError();
  if ((flags & kFlagExtra) != 0) {
    uint8_t length[2];
    in.Read(length, sizeof length);
    in.Skip(length[0] | size_t{length[1]} << 8);
  }
  if ((flags & kFlagName) != 0) in.SkipZeroTerminated();
  if ((flags & kFlagComment) != 0) in.SkipZeroTerminated();
  if ((flags & kFlagHeaderCrc) != 0) in.Skip(2);
}

// The inflated bytes with their running checksum; refuses to grow beyond the bound.
class InflatedOutput {
 public:
  InflatedOutput(uint64_t reserveHint, uint64_t maxSize) : maxSize_(maxSize) {
    bytes_.reserve(std::min(reserveHint, maxSize));
  }

  void Append(const uint8_t* data, size_t size) {
    if (size > maxSize_ - bytes_.size())
      throw EPayloadTooLarge("packed payload inflates beyond " + LimitText(maxSize_));
    // Grown here rather than by the vector so that the capacity never passes the bound.
    const size_t needed = bytes_.size() + size;
    if (needed > bytes_.capacity())
      bytes_.reserve(std::min<uint64_t>(std::max(needed, 2 * bytes_.capacity()), maxSize_));
    bytes_.insert(bytes_.end(), data, data + size);
    crc_ = UpdateCRC32(crc_, data, size);
  }

  uint32_t Crc() const noexcept { return crc_; }
  TBytes& Bytes() noexcept { return bytes_; }

 private:
  uint64_t maxSize_;
  TBytes bytes_;
  uint32_t crc_ = 0;
};

// Inflates the raw deflate data at the cursor to the end of the deflate stream; the cursor is
// left on the first byte behind it.
void InflateDeflateData(MemberCursor& in, InflatedOutput& out) {
  Inflater inflater;
  z_stream& stream = inflater.Stream();
  const auto block = std::make_unique_for_overwrite<uint8_t[]>(kBlockSize);
  // The window is empty only at the end of the input; zlib is called even then, as it may
  // still hold output back, and reports Z_BUF_ERROR when it needs input that is not there.
  int rc = Z_OK;
  while (rc != Z_STREAM_END) {
    const auto window = in.Window();
    stream.next_in = const_cast<Bytef*>(window.data());
    stream.avail_in = static_cast<uInt>(window.size());
    stream.next_out = block.get();
    stream.avail_out = kBlockSize;
    rc = inflate(&stream, Z_NO_FLUSH);
    // No progress with room for output: the input ended inside the deflate data.
    if (rc == Z_BUF_ERROR) ThrowDataError();
    if (rc != Z_OK && rc != Z_STREAM_END) throw EDecompressionError(zError(rc));
    in.Consume(window.size() - stream.avail_in);
    out.Append(block.get(), kBlockSize - stream.avail_out);
  }
}

void CheckTrailer(MemberCursor& in, InflatedOutput& out) {
  uint8_t trailer[kTrailerSize];
  in.Read(trailer, kTrailerSize);
  const uint32_t size = static_cast<uint32_t>(out.Bytes().size());  // ISIZE is modulo 2^32
  if (ReadLE32(trailer) != out.Crc() || ReadLE32(trailer + 4) != size) ThrowDataError();
}

void TrimTrailingControls(TBytes& bytes) {
  const auto kept =
      std::find_if(bytes.rbegin(), bytes.rend(), [](uint8_t b) { return b >= kFirstKeptByte; });
  bytes.erase(kept.base(), bytes.end());
}

TBytes UnpackMember(PackedSource& source, uint64_t reserveHint, uint64_t maxSize) {
  MemberCursor in(source);
  SkipMemberHeader(in);
  InflatedOutput out(reserveHint, maxSize);
  InflateDeflateData(in, out);
  CheckTrailer(in, out);
  TrimTrailingControls(out.Bytes());
  return std::move(out.Bytes());
}

// The member's own length field, if the member ends the bytes; only ever a reservation hint.
uint64_t InflatedSizeHint(std::span<const uint8_t> member) {
  if (member.size() < kHeaderSize + kTrailerSize) return 0;
  return std::min<uint64_t>(ReadLE32(member.data() + member.size() - 4),
                            member.size() * kMaxDeflateRatio);
}

// Answer bodies arrive as memory streams, whose member ends the bytes as in UnpackPayload;
// reserving for it spares a large answer the copies and fresh pages of a growing array.
// Nothing is known of other streams before their end.
uint64_t StreamSizeHint(const SeekableReader& stream) {
  const auto* memory = dynamic_cast<const TMemoryStream*>(&stream);
  if (memory == nullptr || memory->Size() < kMarkerSize) return 0;
  return InflatedSizeHint(std::span<const uint8_t>(memory->Bytes()).subspan(kMarkerSize));
}

size_t ReadFully(SeekableReader& stream, uint8_t* out, size_t size) {
  size_t done = 0;
  while (done < size) {
    const size_t got = stream.Read(out + done, size - done);
    if (got == 0) break;
    done += got;
  }
  return done;
}

void AppendRest(SeekableReader& stream, TBytes& out) {
  const auto block = std::make_unique_for_overwrite<uint8_t[]>(kBlockSize);
  while (const size_t got = stream.Read(block.get(), kBlockSize))
    out.insert(out.end(), block.get(), block.get() + got);
}

}  // namespace

const char* ECompressionError::ClassName() const noexcept {
  return "ECompressionError";
}

const char* EDecompressionError::ClassName() const noexcept {
  return "EDecompressionError";
}

const char* EPayloadTooLarge::ClassName() const noexcept {
  return "EPayloadTooLarge";
}

bool IsPackedPayload(const TBytes& Bytes) {
  return Bytes.size() >= kMarkerSize && std::memcmp(Bytes.data(), kMarker, kMarkerSize) == 0;
}

void PackPayload(TBytes& Bytes, int ALevel) {
  if (Bytes.size() <= kPackThreshold) return;
  Deflater deflater(ALevel);
  TBytes packed;
  // Server texts pack to well under a quarter; anything denser grows the vector as usual.
  packed.reserve(kMarkerSize + kHeaderSize + Bytes.size() / 4 + kTrailerSize);
  AppendMarkerAndHeader(packed);
  uint32_t crc = 0;
  for (size_t offset = 0; offset < Bytes.size(); offset += kBlockSize) {
    const size_t size = std::min(kBlockSize, Bytes.size() - offset);
    crc = UpdateCRC32(crc, Bytes.data() + offset, size);
    deflater.Deflate(Bytes.data() + offset, size, Z_NO_FLUSH, packed);
  }
  deflater.Deflate(nullptr, 0, Z_FINISH, packed);
  AppendLE32(packed, crc);
  AppendLE32(packed, static_cast<uint32_t>(Bytes.size()));
  Bytes = std::move(packed);
}

void UnpackPayload(TBytes& Bytes) {
  detail::UnpackPayload(Bytes, kMaxUnpackedPayload);
}

void ReadPayloadStream(SeekableReader& Stream, TBytes& Bytes) {
  detail::ReadPayloadStream(Stream, Bytes, kMaxUnpackedPayload);
}

namespace detail {

void UnpackPayload(TBytes& Bytes, uint64_t AMaxUnpacked) {
  if (!IsPackedPayload(Bytes)) return;
  const auto member = std::span<const uint8_t>(Bytes).subspan(kMarkerSize);
  MemorySource source(member);
  Bytes = UnpackMember(source, InflatedSizeHint(member), AMaxUnpacked);
}

void ReadPayloadStream(SeekableReader& Stream, TBytes& Bytes, uint64_t AMaxUnpacked) {
  Stream.Seek(0);
  uint8_t head[kMarkerSize];
  const size_t got = ReadFully(Stream, head, kMarkerSize);
  if (got == kMarkerSize && std::memcmp(head, kMarker, kMarkerSize) == 0) {
    StreamSource source(Stream);
    Bytes = UnpackMember(source, StreamSizeHint(Stream), AMaxUnpacked);
    return;
  }
  TBytes plain(head, head + got);
  AppendRest(Stream, plain);
  Bytes = std::move(plain);
}

}  // namespace detail

}  // namespace xel2
