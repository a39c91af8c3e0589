// Standard Base64 (RFC 4648, "+" and "/", "=" padding) of the file pieces the server sends: a
// large update is thousands of pieces of 100000 bytes, so the encoding is done where the
// answer is built and, where the processor has AVX2, 24 bytes at a time.
#pragma once

#include <cstddef>
#include <string>

#include "util/memory_stream.h"

namespace xel2::appserver {

// The length of the Base64 text of byteCount bytes.
size_t Base64Size(size_t byteCount);

// Appends the Base64 text of bytes to text.
void AppendBase64(const TBytes& bytes, std::string& text);

}  // namespace xel2::appserver
