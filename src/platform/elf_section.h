// The data sections of our ELF files (the version resource, a library's type library), read
// straight from the file: nothing of it is loaded or run, so a file from anywhere may be
// examined. Every offset and size the file states is checked against the file before it is
// used, so a damaged or hostile file only ever answers "not an ELF file".
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace xel2::platform {

enum class TElfSectionResult {
  Found,
  NotElf,    // not a little-endian ELF64 file, or its section tables point outside it
  Missing,   // no section of that name with contents in the file
  TooLarge,  // the section holds more than the caller accepts; nothing of it is read
};

// The contents of the first section named exactly name (at most 63 bytes) of the file at path
// (resolved as ResolvePath does) into bytes, when the answer is Found; bytes is emptied
// otherwise. Sections larger than max_size are refused unread. Throws std::system_error naming
// the path when the file cannot be opened (a folder: EISDIR).
TElfSectionResult ReadElfSection(std::string_view path, std::string_view name, size_t max_size,
                                 std::vector<uint8_t>& bytes);

}  // namespace xel2::platform
