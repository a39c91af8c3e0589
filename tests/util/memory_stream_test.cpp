/*
 * Checks that the in-memory stream writes at its current position, overwriting bytes already there
 * and growing past the end, and that reserving capacity or taking the bytes out keeps the contents
 * a plain byte buffer would hold.
 */
#include "util/memory_stream.h"

#include <gtest/gtest.h>

#include <string>

namespace xel2 {
namespace {

TBytes Text(const std::string& text) {
  return TBytes(text.begin(), text.end());
}

void WriteText(TMemoryStream& stream, const std::string& text) {
  stream.Write(text.data(), text.size());
}

TEST(MemoryStream, WritesOverwriteThenExtendAtThePosition) {
  struct Case {
    const char* name;
    uint64_t seek;
    const char* written;
    std::string expected;
    uint64_t position;
  };
  const Case cases[] = {
      {"appended at the end", 6, "!", "abcdef!", 7},
      {"overwritten inside", 1, "XY", "aXYdef", 3},
      {"overwritten, then extended", 4, "XYZ", "abcdXYZ", 7},
      {"past the end, the gap zeroed", 8, "Z", std::string("abcdef\0\0Z", 9), 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TMemoryStream stream;
    // A reserve of four lets the six-byte write go beyond the reserved capacity, so each case also
    // covers growing the buffer.
    stream.Reserve(4);
    WriteText(stream, "abcdef");
    stream.Seek(c.seek);
    WriteText(stream, c.written);
    // In the last case, seeking to 8 past six bytes leaves bytes 6 and 7 as zero before the
    // written "Z", nine bytes in all.
    EXPECT_EQ(stream.Bytes(), Text(c.expected));
    EXPECT_EQ(stream.Position(), c.position);
  }
}

TEST(MemoryStream, ReservingKeepsTheContents) {
  TMemoryStream stream;
  WriteText(stream, "abc");
  stream.Reserve(1000);
  WriteText(stream, "def");
  EXPECT_EQ(stream.TakeBytes(), Text("abcdef"));
  EXPECT_EQ(stream.Size(), 0u);
  EXPECT_EQ(stream.Position(), 0u);
}

}  // namespace
}  // namespace xel2
