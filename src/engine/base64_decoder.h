// Base64 decoding of the file pieces the server sends. A piece is about 133 KB of text per
// 100000 bytes, and a large update is thousands of pieces, so the decoder writes into one buffer
// it keeps between pieces and reads the text where it lies, without copying it first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace xel2 {

// Decodes the standard Base64 alphabet (RFC 4648, "+" and "/"). Blanks, tabs and line breaks
// anywhere are skipped. "=" padding is optional at the end, so a last group of two or three
// characters gives one or two bytes; a lone character in the last group, a character outside the
// alphabet, data after the padding, or more padding than the group leaves room for throws
// EConvertError "Invalid Base64 text at offset N" (N the byte offset of the fault in text).
//
// One object per stream of pieces: Decode overwrites what the previous call gave. Not
// thread-safe.
class TBase64Decoder {
 public:
  // The bytes of text, valid until the next Decode or the object's end. The buffer grows to the
  // largest piece seen and is then reused.
  std::span<const uint8_t> Decode(std::string_view text);

  // The most bytes that a text of that length can give.
  static size_t MaxDecodedSize(size_t textSize) { return textSize / 4 * 3 + 3; }

 private:
  std::vector<uint8_t> buffer_;
};

}  // namespace xel2
