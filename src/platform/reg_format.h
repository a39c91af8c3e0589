// The registry's text form, as "reg export" writes it ("Windows Registry Editor Version 5.00"):
// "[key]" lines, then "name"=data lines ("text", dword:, hex:, hex(N):), a blank line between
// keys, ";" comments, "\" continuing a long hex list on the next line; and the older ANSI form
// "REGEDIT4" of "regedit /A", which is only read.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <system_error>

#include "platform/reg_document.h"

namespace xel2::platform {

// A text that is not in the form. Line() is 1-based, 0 when the fault is not on one line (a
// UTF-16 text with an odd number of bytes). Its code is EINVAL in the generic category, so
// callers that handle the platform's std::system_error handle it too; what() is
// "<file>:<line>: <reason>" ("<file>: <reason>" without a line), without the category's suffix.
class RegFormatError : public std::system_error {
 public:
  RegFormatError(std::string file, size_t line, std::string reason);
  const char* what() const noexcept override { return message_.c_str(); }
  const std::string& File() const { return file_; }
  size_t Line() const { return line_; }
  const std::string& Reason() const { return reason_; }

 private:
  std::string file_;
  size_t line_;
  std::string reason_;
  std::string message_;
};

// Parses a file's bytes in any of the forms Windows' tools write and earlier versions of this
// program wrote:
// - "Windows Registry Editor Version 5.00" in UTF-16LE with its BOM ("reg export", "regedit /E")
//   or in UTF-8, with or without a BOM (what this program wrote before);
// - "REGEDIT4" ("regedit /A"), read as Windows reads it: the text, and the strings of
//   hex(1)/hex(2)/hex(7), in the ANSI code page (AnsiCodePage(), codepage.h).
// LF or CRLF line ends. An empty or blank text is an empty document. The deletion forms
// "[-key]" and "name"=- are honoured: they remove what the lines before them made. A key named
// twice is one key; a value named twice keeps the last data. A key or value name holding a CR
// or a NUL is refused, since it could never be written back. fileName only labels errors.
// Throws RegFormatError at the first line that is not in the form; otherwise only
// std::bad_alloc, and std::system_error (EINVAL) naming the code page when an ANSI file meets
// a code page the system does not know: that is no fault of the file.
RegDocument ParseRegText(std::string_view bytes, std::string_view fileName);

// The file's bytes for a document, as "reg export" lays them out, so that "regedit" and
// "reg import" take it as it is: a UTF-16LE BOM, then in UTF-16LE with CRLF line ends the
// header "Windows Registry Editor Version 5.00", a blank line, and every key as "[path]" with
// its values and a blank line after it. Strings are quoted; strings holding a line break or a
// NUL are written as hex(1) so that every value stays on its lines; expandable strings as
// hex(2) and multi-strings as hex(7), both in UTF-16LE; 32-bit numbers as dword:xxxxxxxx; long
// hex lists wrap as reg export wraps them. Text that is not UTF-8 reads back with U+FFFD in
// place of what UTF-16 cannot carry. Throws std::system_error (EINVAL) naming the key or value
// whose name cannot be written (see IsWritableRegName) or the key whose path starts with "-"
// (it would read back as a deletion).
std::string FormatRegText(const RegDocument& document);

// Whether a key name or a value name can be carried by the text form: no CR, LF or NUL.
bool IsWritableRegName(std::string_view name);

}  // namespace xel2::platform
