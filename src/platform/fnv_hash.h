// A small, fast, stable hash for names we derive from texts (socket addresses, cache file
// names): the same text gives the same value on every machine and in every release. Not for
// anything an attacker must not be able to collide.
#pragma once

#include <cstdint>
#include <string_view>

namespace xel2::platform {

// 64-bit FNV-1a of the bytes of text.
inline uint64_t Fnv1a64(std::string_view text) {
  uint64_t hash = 0xcbf29ce484222325ull;
  for (const char c : text) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 0x100000001b3ull;
  }
  return hash;
}

}  // namespace xel2::platform
