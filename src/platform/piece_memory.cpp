#include "platform/piece_memory.h"

#include <malloc.h>

namespace xel2::platform {
namespace {

constexpr int kHeapBlockLimit = 2 << 20;
constexpr int kKeptFreeTop = 8 << 20;

bool Settle() noexcept {
  // Setting either turns the library's own adjustment of both off, so both are set.
  mallopt(M_MMAP_THRESHOLD, kHeapBlockLimit);
  mallopt(M_TRIM_THRESHOLD, kKeptFreeTop);
  return true;
}

}  // namespace

void RetainPieceBuffers() noexcept {
  [[maybe_unused]] static const bool settled = Settle();
}

}  // namespace xel2::platform
