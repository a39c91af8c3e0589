// Little-endian fields of file formats, read byte by byte so the host's byte order and the
// alignment of the data never matter. The caller checks that the bytes are there.
#pragma once

#include <cstdint>

namespace xel2::platform {

inline uint16_t Le16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

inline uint32_t Le32(const uint8_t* p) {
  return Le16(p) | (static_cast<uint32_t>(Le16(p + 2)) << 16);
}

inline uint64_t Le64(const uint8_t* p) {
  return Le32(p) | (static_cast<uint64_t>(Le32(p + 4)) << 32);
}

}  // namespace xel2::platform
