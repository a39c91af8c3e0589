#include "util/sys_utils.h"

#include <isa-l/crc.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <memory>

#include "platform/unicode.h"
#include "util/convert.h"
#include "util/exceptions.h"

namespace xel2 {
namespace {

// TDateTime values of 0001-01-01 00:00 and of the day after 9999-12-31: the years that the
// text form can spell with four digits.
constexpr TDateTime kFirstDay = -693593.0;
constexpr TDateTime kDayAfterLast = 2958466.0;

void AppendNumber(std::string& out, int value, int width) {
  char digits[12];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  out.append(width - std::min<int>(width, end - digits), '0');
  out.append(digits, end);
}

bool IsZeroDay(const DateParts& date) {
  return date.Year == 1899 && date.Month == 12 && date.Day == 30;
}

bool IsMidnight(const TimeParts& time) {
  return time.Hour == 0 && time.Minute == 0 && time.Second == 0 && time.Millisecond == 0;
}

std::string DateText(const DateParts& date) {
  std::string text;
  AppendNumber(text, date.Year, 4);
  text += '-';
  AppendNumber(text, date.Month, 2);
  text += '-';
  AppendNumber(text, date.Day, 2);
  return text;
}

std::string TimeText(const TimeParts& time) {
  std::string text;
  AppendNumber(text, time.Hour, 2);
  text += ':';
  AppendNumber(text, time.Minute, 2);
  text += ':';
  AppendNumber(text, time.Second, 2);
  text += '.';
  AppendNumber(text, time.Millisecond, 3);
  return text;
}

std::string ValueText(TDateTime value) {
  char buffer[32];
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
  return std::string(buffer, end);
}

// Every character counts as a digit by its code: the separators and digits are not checked,
// a stray character only makes the field out of range.
int Field(std::u16string_view text, size_t first, size_t count) {
  int value = 0;
  for (size_t i = first; i < first + count; ++i) value = value * 10 + (int(text[i]) - '0');
  return value;
}

DateParts ReadDate(std::u16string_view text) {
  return {Field(text, 0, 4), Field(text, 5, 2), Field(text, 8, 2)};
}

// The time fields start at offset: 0 in a time alone, 11 after a date and its "T".
TimeParts ReadTime(std::u16string_view text, size_t offset) {
  const std::string milliseconds = Utf16ToUtf8(text.substr(offset + 9));
  return {Field(text, offset, 2), Field(text, offset + 3, 2), Field(text, offset + 6, 2),
          StrToInt(milliseconds)};
}

constexpr size_t kDateLength = 10;
constexpr size_t kTimeLength = 12;
constexpr size_t kShortestDateTime = 21;
constexpr size_t kLongestDateTime = 23;
constexpr size_t kLongestWithSuffix = 29;

// Answers false when a field is out of range; throws for a length that is no known form.
bool TryEncodeFields(std::u16string_view fields, std::string_view text, TDateTime& result) {
  if (fields.size() == kDateLength) {
    const DateParts date = ReadDate(fields);
    return TryEncodeDate(date.Year, date.Month, date.Day, result);
  }
  if (fields.size() == kTimeLength) {
    const TimeParts time = ReadTime(fields, 0);
    return TryEncodeTime(time.Hour, time.Minute, time.Second, time.Millisecond, result);
  }
  if (fields.size() >= kShortestDateTime && fields.size() <= kLongestDateTime)
    return TryEncodeDateTime(ReadDate(fields), ReadTime(fields, kDateLength + 1), result);
  throw Exception("Can not convert string to TDateTime: " + std::string(text));
}

// Puts the stream back where the caller had it, whichever way the checksum ends.
class PositionGuard {
 public:
  explicit PositionGuard(SeekableReader& stream) : stream_(stream), saved_(stream.Position()) {}
  ~PositionGuard() {
    if (!restored_) {
      try {
        stream_.Seek(saved_);
      } catch (...) {
        // Already unwinding from a read error; that error is the one to report.
      }
    }
  }
  PositionGuard(const PositionGuard&) = delete;
  PositionGuard& operator=(const PositionGuard&) = delete;

  void Restore() {
    restored_ = true;
    stream_.Seek(saved_);
  }

 private:
  SeekableReader& stream_;
  uint64_t saved_;
  bool restored_ = false;
};

// Feeds blocks from read (a callable like SeekableReader::Read) into the checksum until the
// source reports its end.
template <typename ReadFn>
uint32_t Crc32OfBlocks(ReadFn&& read) {
  const auto block = std::make_unique_for_overwrite<unsigned char[]>(kCrcBlockSize);
  uint32_t crc = 0;
  while (const size_t got = read(block.get(), kCrcBlockSize))
    crc = UpdateCRC32(crc, block.get(), got);
  return crc;
}

}  // namespace

// ISA-L's reflected gzip CRC gives zlib's crc32 values (same polynomial, register and
// complement, chained the same way from 0) several times faster, so a checksum costs little
// more than the read that feeds it.
uint32_t UpdateCRC32(uint32_t crc, const void* data, size_t size) {
  if (size == 0) return crc;
  return crc32_gzip_refl(crc, static_cast<const unsigned char*>(data), size);
}

std::string DateTimeToText(TDateTime value) {
  if (!std::isfinite(value) || value <= kFirstDay - 1 || value >= kDayAfterLast)
    throw EConvertError("'" + ValueText(value) + "' is not a valid date and time");
  DateParts date;
  TimeParts time;
  DecodeDateTime(value, date, time);
  const bool zeroDay = IsZeroDay(date);
  const bool midnight = IsMidnight(time);
  if (zeroDay && midnight) return {};
  if (zeroDay) return TimeText(time);
  if (midnight) return DateText(date);
  return DateText(date) + 'T' + TimeText(time);
}

TDateTime TextToDateTime(std::string_view text) {
  const std::u16string wide = Utf8ToUtf16(text);
  std::u16string_view fields = wide;
  if (fields.empty()) return 0;
  if (fields.size() > kLongestDateTime && fields.size() <= kLongestWithSuffix)
    fields = fields.substr(0, kLongestDateTime);
  TDateTime result = 0;
  if (!TryEncodeFields(fields, text, result))
    throw EConvertError("Invalid argument to date encode: " + std::string(text));
  return result;
}

std::string NormalizePath(std::string_view path) {
  std::string result;
  result.reserve(path.size());
  for (size_t i = 0; i < path.size(); ++i) {
    const char c = path[i] == '/' ? '\\' : path[i];
    const bool nextIsBackslash = i + 1 < path.size() && (path[i + 1] == '/' || path[i + 1] == '\\');
    result += c;
    // Pairs are taken left to right without overlap, so "\\\\" after the first character
    // keeps two of its four.
    if (i > 0 && c == '\\' && nextIsBackslash) ++i;
  }
  while (result.size() > 1 && result.back() == '\\') result.pop_back();
  return result;
}

std::string AddPathSeparator(std::string_view path) {
  std::string result(path);
  if (!result.empty() && result.back() != '\\') result += '\\';
  return result;
}

void AppendDelimited(std::string& s, std::string_view part, std::string_view delimiter) {
  if (part.empty()) return;
  if (!s.empty()) s += delimiter;
  s += part;
}

uint32_t StreamCRC32(SeekableReader* stream) {
  if (stream == nullptr) return 0;
  PositionGuard position(*stream);
  stream->Seek(0);
  const uint32_t crc =
      Crc32OfBlocks([stream](void* buffer, size_t size) { return stream->Read(buffer, size); });
  position.Restore();
  return crc;
}

uint32_t FileCRC32(std::string_view fileName, platform::IFileSystem& fs) {
  const std::unique_ptr<platform::IReadableFile> file = fs.OpenForReading(fileName);
  return Crc32OfBlocks([&file](void* buffer, size_t size) { return file->Read(buffer, size); });
}

uint32_t FileCRC32(std::string_view fileName) {
  return FileCRC32(fileName, platform::RealFileSystem());
}

std::optional<std::string> ReadFileUpTo(std::string_view fileName, size_t maxBytes,
                                        platform::IFileSystem& fs) {
  const uint64_t size = fs.FileSize(fileName);
  if (size > maxBytes) return std::nullopt;
  const std::unique_ptr<platform::IReadableFile> file = fs.OpenForReading(fileName);
  std::string bytes(static_cast<size_t>(size) + 1, '\0');
  size_t got = 0;
  while (got < bytes.size()) {
    const size_t n = file->Read(bytes.data() + got, bytes.size() - got);
    if (n == 0) break;
    got += n;
  }
  bytes.resize(got);
  return bytes;
}

}  // namespace xel2
