// Arbitrary bytes through the readers of packed payloads: none may crash, hang or allocate
// without bound, EDecompressionError is their one answer to a bad member, and the reader of
// bytes in memory and the reader of a stream must agree on every input.
//
// The first byte chooses the framing of the rest: as it stands, behind the marker, or behind
// the marker and a valid member header, so that random bytes reach the inflater as often as
// the header checks.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>

#include "session/payload.h"
#include "util/memory_stream.h"

namespace {

using xel2::TBytes;

constexpr uint8_t kMarker[] = {'g', 'z', 'i', 'p', 'v', '2'};
constexpr uint8_t kHeader[] = {0x1F, 0x8B, 8, 0, 0, 0, 0, 0, 0, 0};

TBytes Framed(const uint8_t* data, size_t size) {
  TBytes bytes;
  const int framing = data[0] % 4;
  if (framing >= 2) bytes.insert(bytes.end(), kMarker, kMarker + sizeof kMarker);
  if (framing == 3) bytes.insert(bytes.end(), kHeader, kHeader + sizeof kHeader);
  bytes.insert(bytes.end(), data + 1, data + size);
  return bytes;
}

std::optional<TBytes> Unpack(TBytes bytes) {
  try {
    xel2::UnpackPayload(bytes);
    return bytes;
  } catch (const xel2::EDecompressionError&) {
    return std::nullopt;
  }
}

std::optional<TBytes> ReadStream(const TBytes& bytes) {
  xel2::TMemoryStream stream(bytes);
  TBytes result;
  try {
    xel2::ReadPayloadStream(stream, result);
    return result;
  } catch (const xel2::EDecompressionError&) {
    return std::nullopt;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const TBytes bytes = Framed(data, size);
  const std::optional<TBytes> unpacked = Unpack(bytes);
  if (unpacked != ReadStream(bytes)) std::abort();
  if (!xel2::IsPackedPayload(bytes) && unpacked != bytes) std::abort();
  return 0;
}
