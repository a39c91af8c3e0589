// What the processor offers beyond the baseline the build targets, for code that takes a faster
// way where it can.
#pragma once

namespace xel2::platform {

// Whether AVX2 instructions may run (asked of the processor once).
inline bool HasAvx2() {
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
}

}  // namespace xel2::platform
