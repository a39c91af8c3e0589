// The type library of a library file: its own name and its type descriptions, kept as data in
// the file's ELF section ".xel2.typelib" and read from the file without loading or running it.
//
// The section is UTF-8 text, one description a line, LF line ends:
//   XEL2-TYPELIB 1
//   library <name>
//   coclass <name> {<identifier>}
//   interface <name> {<identifier>}
// The first two lines come first; description lines follow in the library's order. Names are
// one or more of [A-Za-z0-9_]. Any other line, a repeated library line or a malformed
// identifier makes the library unreadable.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "com/com_types.h"

namespace xel2::com {

inline constexpr char kTypeLibSectionName[] = ".xel2.typelib";
// Larger sections are refused unread.
inline constexpr size_t kMaxTypeLibSize = 1 << 20;

enum class TTypeKind { CoClass, Interface };

struct TTypeDescription {
  TTypeKind Kind = TTypeKind::CoClass;
  std::string Name;
  TGUID Guid;

  friend bool operator==(const TTypeDescription&, const TTypeDescription&) = default;
};

struct TTypeLibrary {
  std::string Name;
  std::vector<TTypeDescription> Types;

  friend bool operator==(const TTypeLibrary&, const TTypeLibrary&) = default;
};

// LoadTypeLib: the type library of the file at path (resolved as the file system resolves
// names). Raises EOleSysError with TYPE_E_CANTLOADLIBRARY when the file cannot be read, is not
// an ELF file, has no such section, or the section does not parse; the message names the file.
TTypeLibrary LoadTypeLib(const std::string& path);

// The parse of a section's text; raises EOleSysError(TYPE_E_CANTLOADLIBRARY) as above.
TTypeLibrary ParseTypeLib(std::string_view text);
// The section's text for library (the stamping tool writes it).
std::string FormatTypeLib(const TTypeLibrary& library);

}  // namespace xel2::com
