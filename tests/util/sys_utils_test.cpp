/*
 * Tests the date, path and checksum helpers. Date-time values are written as ISO-like text, and
 * fixed-position text is read back. Windows-style paths are normalized and text parts are joined.
 * CRC-32 is computed over buffers, files and seekable streams and checked against zlib's crc32_z.
 * The MemoryReader double lets the stream tests check that StreamCRC32 reads from the start and
 * puts the position back, even when a read throws.
 */
#include "util/sys_utils.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cmath>
#include <cstring>
#include <stdexcept>
#include <system_error>

#include "support/temp_dir.h"
#include "util/exceptions.h"

namespace xel2 {
namespace {

// EXPECT_TRUE records an unencodable fixture date as a test failure, while the helper still
// returns 0.
TDateTime Make(DateParts date, TimeParts time) {
  TDateTime value = 0;
  EXPECT_TRUE(TryEncodeDateTime(date, time, value));
  return value;
}

constexpr DateParts kJan2{2024, 1, 2};
constexpr DateParts kZeroDay{};
constexpr TimeParts kMorning{3, 4, 5, 678};
constexpr TimeParts kMidnight{};

struct DateTextCase {
  const char* name;
  TDateTime value;
  const char* text;
};

// The text form depends on which parts are set. A zero time part gives the date alone, a zero date
// part the time alone, and zero itself the empty text. Each form reads back to the same
// millisecond count.
TEST(DateTimeText, WritesTheFormsAndReadsThemBack) {
  const DateTextCase cases[] = {
      {"date and time", Make(kJan2, kMorning), "2024-01-02T03:04:05.678"},
      {"midnight", Make(kJan2, kMidnight), "2024-01-02"},
      {"zero day", Make(kZeroDay, kMorning), "03:04:05.678"},
      {"zero", 0, ""},
      {"first day", Make({1, 1, 1}, {0, 0, 0, 1}), "0001-01-01T00:00:00.001"},
      {"last moment", Make({9999, 12, 31}, {23, 59, 59, 999}), "9999-12-31T23:59:59.999"},
      {"before the zero day", Make({1899, 12, 29}, {12, 0, 0, 0}), "1899-12-29T12:00:00.000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(DateTimeToText(c.value), c.text);
    EXPECT_EQ(DateTimeToMs(TextToDateTime(c.text)), DateTimeToMs(c.value));
  }
}

TEST(DateTimeText, RefusesValuesWithoutAFourDigitYear) {
  // These values lie outside years 1 to 9999 or are not a number, so they have no four-digit year
  // to write.
  for (const TDateTime value : {-693594.0, 2958466.0, 1e300, std::nan("")}) {
    SCOPED_TRACE(value);
    EXPECT_THROW(DateTimeToText(value), EConvertError);
  }
}

struct ReadCase {
  const char* text;
  DateParts date;
  TimeParts time;
};

TEST(TextToDateTime, ReadsFixedPositions) {
  const ReadCase cases[] = {
      // The milliseconds are an integer, not a fraction.
      {"2024-01-02T03:04:05.5", kJan2, {3, 4, 5, 5}},
      {"2024-01-02T03:04:05.67", kJan2, {3, 4, 5, 67}},
      // Separators are not looked at.
      {"2024/01/02 03-04-05,678", kJan2, kMorning},
      // Longer texts are read by their first 23 characters.
      {"2024-01-02T03:04:05.678Z", kJan2, kMorning},
      {"2024-01-02T03:04:05.678+03:00", kJan2, kMorning},
      {"00:00:00.000", kZeroDay, kMidnight},
      {"23:59:59.999", kZeroDay, {23, 59, 59, 999}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(DateTimeToMs(TextToDateTime(c.text)), DateTimeToMs(Make(c.date, c.time)));
  }
}

TEST(TextToDateTime, RefusesUnknownLengthsWithTheBaseException) {
  // 20, 11 and 30 characters; the Cyrillic text has 10 bytes but 5 characters.
  for (const char* text :
       {"2024-01-02T03:04:05.", "2024-01-02T", "2024-01-02T03:04:05.678+03:00Z", "ДДДДД", "1"}) {
    SCOPED_TRACE(text);
    try {
      TextToDateTime(text);
      ADD_FAILURE() << "no exception";
    } catch (const Exception& e) {
      // The class is the base Exception, not EConvertError, so code that catches only
      // EConvertError does not see a text of unknown length.
      EXPECT_STREQ(e.ClassName(), "Exception");
      EXPECT_EQ(e.Message(), std::string("Can not convert string to TDateTime: ") + text);
    }
  }
}

// Out-of-range or non-digit fields in a text of accepted length raise EConvertError. "2023-02-29"
// fails because 2023 has no leap day, and year 0 is refused.
TEST(TextToDateTime, RefusesFieldsOutOfRangeAsConvertErrors) {
  for (const char* text :
       {"2024-13-01", "2023-02-29", "0000-01-01", "00:60:00.000", "2024-01-02T24:00:00.000",
        "2024-01-02T03:04:05.-1", "2024-01-02T03:04:05.x", "2024-01-0xT03:04:05.678"}) {
    SCOPED_TRACE(text);
    EXPECT_THROW(TextToDateTime(text), EConvertError);
  }
}

// Forward slashes become backslashes, and a trailing separator is dropped unless it is all that is
// left, as "/" and "C:\" show.
TEST(NormalizePath, BackslashesWithoutDoublesOrTrailingSeparators) {
  const struct {
    const char* path;
    const char* normal;
  } cases[] = {
      {"//server/share/", R"(\\server\share)"},
      {R"(\\server\share\)", R"(\\server\share)"},
      {"", ""},
      {"/", R"(\)"},
      {R"(\\)", R"(\)"},
      {R"(C:\)", "C:"},
      {"C:/dir///", R"(C:\dir)"},
      {R"(a\\b\\\c)", R"(a\b\\c)"},  // pairs are taken without overlap
      {R"(a\\\\b)", R"(a\\b)"},
      {R"(\\\server)", R"(\\server)"},
      {"a/b", R"(a\b)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(NormalizePath(c.path), c.normal);
  }
}

// Only a trailing backslash counts, so "a/" still gets one, and an empty path stays empty.
TEST(AddPathSeparator, AppendsOnlyWhereMissing) {
  EXPECT_EQ(AddPathSeparator(""), "");
  EXPECT_EQ(AddPathSeparator("C:"), R"(C:\)");
  EXPECT_EQ(AddPathSeparator(R"(C:\)"), R"(C:\)");
  EXPECT_EQ(AddPathSeparator("a/"), R"(a/\)");
}

// The delimiter goes in only when both the existing text and the new part are non-empty.
TEST(AppendDelimited, JoinsOnlyNonEmptyParts) {
  const struct {
    const char* s;
    const char* part;
    const char* joined;
  } cases[] = {{"", "a", "a"}, {"x", "", "x"}, {"x", "a", "x, a"}, {"", "", ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.s) + "|" + c.part);
    std::string s = c.s;
    AppendDelimited(s, c.part, ", ");
    EXPECT_EQ(s, c.joined);
  }
}

uint32_t ZlibCrc(const std::string& bytes) {
  return static_cast<uint32_t>(
      crc32_z(0, reinterpret_cast<const Bytef*>(bytes.data()), bytes.size()));
}

// Bytes that differ across block boundaries, so a block read twice or skipped changes the sum.
std::string Pattern(size_t size) {
  std::string bytes(size, '\0');
  // For example, i = 0 gives byte 0, while i = 4096 gives 4096 * 131 + 1, whose low byte is 1. So
  // the same offset in different 4096-byte blocks holds different bytes.
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + i / 4096) & 0xFF);
  return bytes;
}

// Any split point, including 0 and the last byte, must chain to zlib's sum over the whole buffer.
// An update of zero bytes returns the seed unchanged.
TEST(UpdateCRC32, ChainsLikeZlibAcrossAnySplit) {
  const std::string bytes = Pattern(100000);
  for (const size_t split : {size_t{0}, size_t{1}, size_t{63}, size_t{4096}, size_t{99999}}) {
    SCOPED_TRACE(split);
    const uint32_t head = UpdateCRC32(0, bytes.data(), split);
    EXPECT_EQ(UpdateCRC32(head, bytes.data() + split, bytes.size() - split), ZlibCrc(bytes));
  }
  EXPECT_EQ(UpdateCRC32(0x12345678u, nullptr, 0), 0x12345678u) << "nothing added";
}

TEST(FileCRC32, KnownValues) {
  testing::TempDir dir;
  // 0xCBF43926 is the CRC-32 of the ASCII digits "123456789", and an empty file gives 0.
  EXPECT_EQ(FileCRC32(dir.WriteFile("check.txt", "123456789")), 0xCBF43926u);
  EXPECT_EQ(FileCRC32(dir.WriteFile("empty", "")), 0u);
}

TEST(FileCRC32, CoversEveryBlockOfALargeFile) {
  testing::TempDir dir;
  // Two full blocks plus a partial one, so a skipped or repeated block, or a lost tail, changes
  // the sum.
  const std::string bytes = Pattern(2 * kCrcBlockSize + 123);
  EXPECT_EQ(FileCRC32(dir.WriteFile("large.bin", bytes)), ZlibCrc(bytes));
}

TEST(FileCRC32, FindsTheFileIgnoringCaseAndSeparators) {
  testing::TempDir dir;
  dir.WriteFile("Sub/Data.BIN", "123456789");
  // The file is found though the path differs in case and uses backslashes.
  EXPECT_EQ(FileCRC32(dir.Path() + R"(\sub\data.bin)"), 0xCBF43926u);
}

TEST(FileCRC32, RaisesWhenTheFileCannotBeOpened) {
  testing::TempDir dir;
  const std::string missing = dir / "missing.bin";
  try {
    FileCRC32(missing);
    ADD_FAILURE() << "no exception";
  } catch (const std::system_error& e) {
    // The system_error message must name the missing file.
    EXPECT_NE(std::string(e.what()).find("missing.bin"), std::string::npos) << e.what();
  }
  // A directory cannot be read as a file either, so it raises the same error type.
  EXPECT_THROW(FileCRC32(dir.Path()), std::system_error);
}

// An in-memory stream that can be told to fail on a read.
class MemoryReader : public SeekableReader {
 public:
  explicit MemoryReader(std::string bytes) : bytes_(std::move(bytes)) {}

  size_t Read(void* buffer, size_t size) override {
    // Once the position reaches failAt_, set by FailFrom, every read throws.
    if (failAt_ != std::string::npos && position_ >= failAt_) throw std::runtime_error("read");
    // Reads stop at the end rather than failing: with 10 bytes, position 8 and size 5, got is
    // min(5, 2) = 2.
    const size_t got = std::min(size, bytes_.size() - std::min<size_t>(position_, bytes_.size()));
    std::memcpy(buffer, bytes_.data() + position_, got);
    position_ += got;
    return got;
  }
  uint64_t Position() const override { return position_; }
  void Seek(uint64_t position) override { position_ = position; }

  void FailFrom(size_t position) { failAt_ = position; }

 private:
  std::string bytes_;
  uint64_t position_ = 0;
  // npos means the reader never fails.
  size_t failAt_ = std::string::npos;
};

TEST(StreamCRC32, NoStreamAndEmptyStreamGiveZero) {
  EXPECT_EQ(StreamCRC32(nullptr), 0u);
  MemoryReader empty("");
  EXPECT_EQ(StreamCRC32(&empty), 0u);
}

// Starting at 5 shows that the sum covers the stream from byte 0, not from the current position.
TEST(StreamCRC32, ReadsFromTheStartAndRestoresThePosition) {
  const std::string bytes = Pattern(kCrcBlockSize + 7);
  MemoryReader stream(bytes);
  stream.Seek(5);
  EXPECT_EQ(StreamCRC32(&stream), ZlibCrc(bytes));
  EXPECT_EQ(stream.Position(), 5u);
}

TEST(StreamCRC32, RestoresThePositionWhenReadingFails) {
  MemoryReader stream(Pattern(3 * kCrcBlockSize));
  stream.Seek(9);
  // The first block reads and the second throws, so the position must be restored on the error
  // path too.
  stream.FailFrom(kCrcBlockSize);
  EXPECT_THROW(StreamCRC32(&stream), std::runtime_error);
  EXPECT_EQ(stream.Position(), 9u);
}

}  // namespace
}  // namespace xel2
