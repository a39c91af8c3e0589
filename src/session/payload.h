// The packed framing of request and answer bodies: the six bytes "gzipv2" followed by one gzip
// member. Anything without the marker is a plain payload and passes unchanged.
//
// All functions are stateless and may run on any thread at once, each on its own bytes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "util/exceptions.h"
#include "util/memory_stream.h"

namespace xel2 {

// Only payloads longer than this are packed.
inline constexpr size_t kPackThreshold = 8192;

// The level PackPayload uses unless told otherwise (zlib's default).
inline constexpr int kDefaultPackLevel = -1;

// The largest inflated payload accepted. Far above any answer of the protocol (a file piece is
// about 133 KB, a file comparison of a large client a few MB), so only a broken or hostile
// member reaches it; it fails with EDecompressionError instead of exhausting memory.
inline constexpr uint64_t kMaxUnpackedPayload = uint64_t{256} << 20;

class ECompressionError : public Exception {
 public:
  using Exception::Exception;
  const char* ClassName() const noexcept override;
};

class EDecompressionError : public Exception {
 public:
  using Exception::Exception;
  const char* ClassName() const noexcept override;
};

// The member is sound as far as it was read, but inflates beyond the bound: a server answers
// it as a request too large rather than a malformed one.
class EPayloadTooLarge : public EDecompressionError {
 public:
  using EDecompressionError::EDecompressionError;
  const char* ClassName() const noexcept override;
};

// True when the first six bytes are "gzipv2".
bool IsPackedPayload(const TBytes& Bytes);

// Bytes longer than kPackThreshold become "gzipv2" + a gzip member (FLG, MTIME, XFL, OS all 0;
// raw deflate at ALevel, 32 KB window, memory level 9); shorter ones stay as they are.
// ALevel is a zlib level (-1 default, 0..9). Raises ECompressionError with zlib's text
// ("stream error" for a level outside that range); Bytes is unchanged then.
void PackPayload(TBytes& Bytes, int ALevel = kDefaultPackLevel);

// A packed payload becomes the inflated contents of its member, with trailing bytes below 33
// removed; a plain one stays as it is. Bytes behind the member's trailer are ignored.
// Raises EDecompressionError ("data error" for a bad or truncated header, deflate data or
// trailer and for a CRC-32 or length that does not match; zlib's text for its own errors; an
// English text when the payload inflates beyond kMaxUnpackedPayload); Bytes is unchanged then.
void UnpackPayload(TBytes& Bytes);

// Reads Stream from its start: a packed payload gives its inflated, trimmed contents, anything
// else the whole stream byte for byte. Memory beyond the result does not grow with the
// stream: a packed stream is read in 32 KB blocks. The stream's position afterwards is
// unspecified. Raises as UnpackPayload, and passes the stream's own read errors through;
// Bytes is unchanged on any error.
void ReadPayloadStream(SeekableReader& Stream, TBytes& Bytes);

namespace detail {

// UnpackPayload and ReadPayloadStream with the bound on the inflated size given (the public
// forms pass kMaxUnpackedPayload): the bound can be reached with small data, and a server
// sets its own. Passing it raises EPayloadTooLarge.
void UnpackPayload(TBytes& Bytes, uint64_t AMaxUnpacked);
void ReadPayloadStream(SeekableReader& Stream, TBytes& Bytes, uint64_t AMaxUnpacked);

}  // namespace detail

}  // namespace xel2
