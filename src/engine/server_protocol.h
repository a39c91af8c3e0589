// The client's side of the CLIENTUPDATE file protocol as plain functions over values: the
// get_file request text, how the numbers and flags of the answers read, which names of the
// server's instructions may be touched and where a file is stored, and the time a fetched file
// gets. TUpdateFromServer ties them to the session and the disk.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/datetime.h"
#include "util/exceptions.h"

namespace xel2 {

// The most bytes the client asks for in one piece; the server may send less.
inline constexpr uint64_t kMaxPieceSize = 100000;

// A check of the program's own assumptions about an answer failed (a piece whose stated size
// is not the size of its data).
class EAssertionFailed : public Exception {
 public:
  using Exception::Exception;
  const char* ClassName() const noexcept override;  // "EAssertionFailed"
};

// The assertion report of a piece whose part_size differs from its decoded size:
// "Assertion failure (client\updater\src\ClientUpdateUtils, line 595)".
std::string PieceSizeAssertionText();

// The request for the piece of the file name at offset:
//   <CLIENTUPDATE action="get_file" file_name="NAME" max_size="100000" offset = "OFFSET"/>
// with name escaped by EscapeXmlAttribute.
std::string GetFileRequest(std::string_view name, uint64_t offset);

// The finished flag of a piece: "true" or "false" in any letter case, or a number (0 false, any
// other value true). Anything else, the empty text included, throws
// EConvertError "'<text>' is not a valid boolean value".
bool ParseFinished(std::string_view text);

// The part_size of a piece: a decimal integer. A missing value reads as the empty text; that
// and anything that is no integer throw EConvertError.
int64_t ParsePartSize(const std::optional<std::string>& text);

// The CRC of a copy instruction: missing, empty or not an integer gives 0 (no check); an integer
// beyond 32 bits keeps its low 32 bits (so "-1" is 4294967295).
uint32_t InstructionCRC(const std::optional<std::string>& text);

// The SIZE of a copy instruction, the file's length on the server: a non-negative decimal
// integer; missing, empty, negative or not an integer gives nullopt (unknown).
std::optional<uint64_t> InstructionSize(const std::optional<std::string>& text);

// Whether a NAME of the server names a file inside the program folder: its RelativeServerName
// must be a key that IsKeyBelowRoot accepts (no root, no empty, "." or ".." part), with no ':'
// (a drive or a stream) and no control character. So "bin\\x" (a doubled backslash) is
// accepted as "bin\x", while "\\server\x", "C:\x", "/etc/x", "..\x" and "a\..\..\x" are
// refused.
bool IsServerNameBelowRoot(std::string_view name);

// The name relative to the program folder: name without its one leading '\' (the server's
// spelling of "relative to the program folder", as in "\SERVINTF.DLL"), every run of
// separators ('\' or '/') after that made one, the first of the run. A second leading '\' (a
// network name) therefore stays at the start, where IsKeyBelowRoot refuses it.
std::string RelativeServerName(std::string_view name);

// Where a fetched file is stored: "\SERVINTF.DLL" in any letter case of A to Z becomes
// "\_SERVINTF.DLL" (the library in use stays untouched and the new one waits beside it);
// every other name, the same file name in a subfolder included, is stored as it is.
std::string StoredName(std::string_view name);

// The last-write time a fetched file gets for the server's time: the nearest time the DOS
// date-time form holds at or before it (milliseconds dropped, seconds rounded down to an even
// number). nullopt, meaning the file keeps the time it was written at, for years outside 1980
// to 2107 (the zero time of an empty text included).
std::optional<TDateTime> DosFileTime(TDateTime time);

}  // namespace xel2
