// Bytes in memory and a seekable stream over them: the request and answer bodies of the
// server traffic, which are read from their start more than once (sniffing a packed marker,
// decoding a text).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "util/sys_utils.h"

namespace xel2 {

using TBytes = std::vector<uint8_t>;

// A growable byte buffer with a read/write position. Not thread-safe; one owner at a time.
class TMemoryStream final : public SeekableReader {
 public:
  TMemoryStream() = default;
  explicit TMemoryStream(TBytes bytes) : bytes_(std::move(bytes)) {}

  size_t Read(void* buffer, size_t size) override;
  uint64_t Position() const override { return position_; }
  // A position past the end is allowed; reading there gives 0 bytes, writing there fills the
  // gap with zeros.
  void Seek(uint64_t position) override { position_ = position; }

  // Writes at the position, overwriting and then extending, and advances the position.
  void Write(const void* data, size_t size);
  // Makes room for size bytes in all, so that writing up to them moves nothing.
  void Reserve(size_t size) { bytes_.reserve(size); }
  uint64_t Size() const noexcept { return bytes_.size(); }
  const TBytes& Bytes() const noexcept { return bytes_; }
  // Hands the contents over and leaves the stream empty at position 0.
  TBytes TakeBytes() noexcept;

 private:
  TBytes bytes_;
  uint64_t position_ = 0;
};

}  // namespace xel2
