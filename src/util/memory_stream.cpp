/*
 * Reads copy bytes from the position and stop at the end. Writes append at the end, and anywhere
 * else they overwrite and grow the buffer. TakeBytes moves the buffer out and resets the position.
 */
#include "util/memory_stream.h"

#include <algorithm>
#include <cstring>

namespace xel2 {

size_t TMemoryStream::Read(void* buffer, size_t size) {
  if (position_ >= bytes_.size()) return 0;
  const size_t n = std::min<uint64_t>(size, bytes_.size() - position_);
  std::memcpy(buffer, bytes_.data() + position_, n);
  position_ += n;
  return n;
}

void TMemoryStream::Write(const void* data, size_t size) {
  if (size == 0) return;
  const uint64_t end = position_ + size;
  const auto* bytes = static_cast<const uint8_t*>(data);
  if (position_ == bytes_.size()) {
    // Appending, the usual case: the bytes are copied once, not zeroed first.
    bytes_.insert(bytes_.end(), bytes, bytes + size);
  } else {
    // After a Seek past the end, resize fills the gap with zeros: with 4 bytes and the position at
    // 6, writing 2 bytes gives 8 bytes, with bytes 4 and 5 zero.
    if (end > bytes_.size()) bytes_.resize(end);
    std::memcpy(bytes_.data() + position_, data, size);
  }
  position_ = end;
}

TBytes TMemoryStream::TakeBytes() noexcept {
  TBytes taken = std::move(bytes_);
  bytes_.clear();
  position_ = 0;
  return taken;
}

}  // namespace xel2
