// Small stateless helpers shared across the updater: date-time texts of the wire format, the
// backslash path texts that travel as data, CRC-32 checksums of files, delimited text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/datetime.h"
#include "platform/file_system.h"

namespace xel2 {

// The text form of a date-time: the date as "YYYY-MM-DD" and the time as "HH:MM:SS.ZZZ"
// (24-hour, three millisecond digits) joined by "T"; only the date when the time is midnight,
// only the time on the zero day 1899-12-30, the empty text for zero itself.
// Throws EConvertError for a value that is not a date of the years 1 to 9999.
std::string DateTimeToText(TDateTime value);

// Reads the forms DateTimeToText writes, by fixed positions without checking the separators:
// "" (zero), 10 characters (a date), 12 (a time on the zero day), 21 to 23 (date "T" time with
// 1 to 3 millisecond digits, taken as an integer: ".5" is 5 ms); 24 to 29 characters are read
// by their first 23 (a zone suffix is ignored). Lengths count UTF-16 units.
// Throws Exception "Can not convert string to TDateTime: <text>" for any other length, and
// EConvertError when a field is out of range or the milliseconds are not an integer.
TDateTime TextToDateTime(std::string_view text);

// The backslash form of a path name: "/" becomes "\", doubled "\" after the first character
// become single (so a leading "\\" of a network name stays), trailing "\" are dropped while
// more than one character is left. "//server/share/" gives "\\server\share".
std::string NormalizePath(std::string_view path);

// The path with "\" appended unless it is empty or already ends with "\".
std::string AddPathSeparator(std::string_view path);

// Appends part to s with delimiter between them; an empty part changes nothing, and an empty s
// becomes part without a delimiter.
void AppendDelimited(std::string& s, std::string_view part, std::string_view delimiter);

// The size of the blocks that checksums read. Chosen by bench/crc32_bench: large enough that a
// read costs little next to the checksum, small enough that the block stays in the cache
// between the copy out of the page cache and the checksum over it.
inline constexpr size_t kCrcBlockSize = 256 * 1024;

// A readable byte stream with a position, as StreamCRC32 needs one.
class SeekableReader {
 public:
  virtual ~SeekableReader() = default;
  // Reads up to size bytes at the position and advances it; 0 only at the end.
  virtual size_t Read(void* buffer, size_t size) = 0;
  virtual uint64_t Position() const = 0;
  virtual void Seek(uint64_t position) = 0;
};

// zlib's crc32(crc, data, size): the CRC-32 of the bytes before (whose checksum is crc, 0 for
// none) followed by data. Any thread.
uint32_t UpdateCRC32(uint32_t crc, const void* data, size_t size);

// The CRC-32 of zlib (reflected polynomial EDB88320, initial register all ones, final
// complement) of the whole stream from its start; the stream's position is the same
// afterwards, also when reading fails. 0 for no stream (nullptr) and for an empty stream.
// Read errors of the stream propagate.
uint32_t StreamCRC32(SeekableReader* stream);

// The CRC-32 of the file's contents, read through fs; 0 for an empty file. The name may use
// either separator and is resolved ignoring case as the file system boundary does. Throws
// std::system_error naming the file when it cannot be opened or read.
uint32_t FileCRC32(std::string_view fileName, platform::IFileSystem& fs);
// The same on the operating system's file system.
uint32_t FileCRC32(std::string_view fileName);

// The contents of the file, read through fs; nullopt when its size is above maxBytes. One byte
// more than the size is asked for, so a file that grows meanwhile reads one byte too long.
// Throws std::system_error naming the file when it cannot be examined or read.
std::optional<std::string> ReadFileUpTo(std::string_view fileName, size_t maxBytes,
                                        platform::IFileSystem& fs);

}  // namespace xel2
