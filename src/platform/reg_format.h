// The registry's text form, as "reg export" writes it ("Windows Registry Editor Version 5.00"):
// "[key]" lines, then "name"=data lines ("text", dword:, hex:, hex(N):), a blank line between
// keys, ";" comments, "\" continuing a long hex list on the next line.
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

// Parses a file's bytes: UTF-8 (an optional BOM is skipped) or UTF-16LE with its BOM, LF or
// CRLF line ends. An empty or blank text is an empty document. The deletion forms "[-key]" and
// "name"=- are honoured: they remove what the lines before them made. A key named twice is one
// key; a value named twice keeps the last data. A key or value name holding a CR or a NUL is
// refused, since it could never be written back. fileName only labels errors. Throws
// RegFormatError at the first line that is not in the form; never anything else but
// std::bad_alloc.
RegDocument ParseRegText(std::string_view bytes, std::string_view fileName);

// The text of a document: UTF-8, LF line ends, the header, then every key with its values.
// Strings holding a line break or a NUL are written as hex(1)/hex(2) so that every value stays
// on its lines; they read back exactly unless they hold bytes that are not UTF-8, which the
// UTF-16 form cannot carry and which read back as U+FFFD. Throws std::system_error (EINVAL)
// naming the key or value whose name cannot be written (see IsWritableRegName) or the key
// whose path starts with "-" (it would read back as a deletion).
std::string FormatRegText(const RegDocument& document);

// Whether a key name or a value name can be carried by the text form: no CR, LF or NUL.
bool IsWritableRegName(std::string_view name);

}  // namespace xel2::platform
