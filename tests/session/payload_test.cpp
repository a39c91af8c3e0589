/*
 * Tests how session payloads are packed and unpacked. PackPayload leaves small inputs unchanged
 * and turns larger ones into the "gzipv2" marker followed by one gzip member. UnpackPayload and
 * ReadPayloadStream turn such bytes back into the plain payload, trimming bytes below 33 from its
 * end. Helpers build inputs from text or seeded random bytes, and build members directly with
 * zlib, either as raw deflate data or through zlib's gzip writer with optional header fields.
 * ChunkedReader feeds streams in small pieces. ExpectBothFail sends one broken input to the buffer
 * reader and three stream readers and checks that each throws the same message and leaves its
 * output untouched.
 */
#include "session/payload.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "util/memory_stream.h"

namespace xel2 {
namespace {

constexpr std::string_view kMarkerText = "gzipv2";
// Must equal the length of kMarkerText, since tests cut and skip packed bytes by this count.
constexpr size_t kMarkerSize = 6;
// The fixed gzip header: ID1, ID2, CM, FLG, four MTIME bytes, XFL and OS.
constexpr size_t kHeaderSize = 10;
// The gzip trailer: CRC-32 of the plain bytes, then the length modulo 2^32, each four bytes
// little-endian.
constexpr size_t kTrailerSize = 8;

TBytes ToBytes(std::string_view text) {
  return TBytes(text.begin(), text.end());
}

std::string ToText(const TBytes& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

// Assembles four little-endian bytes, so 01 02 00 00 gives 0x0201, which is 513.
uint32_t ReadLE32(const uint8_t* bytes) {
  return uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16 |
         uint32_t{bytes[3]} << 24;
}

uint32_t ZlibCrc32(const TBytes& bytes) {
  // A start value of 0 gives the plain CRC-32 that a gzip trailer holds; the size must fit in
  // uInt.
  return static_cast<uint32_t>(crc32(0, bytes.data(), static_cast<uInt>(bytes.size())));
}

// Bytes that end in a kept character, so that trimming leaves them whole.
TBytes RandomPayload(size_t size, uint32_t seed) {
  // A fixed seed gives the same bytes on every run, so a failing size can be reproduced.
  std::mt19937 random(seed);
  TBytes bytes(size);
  for (auto& b : bytes) b = static_cast<uint8_t>(random());
  // A random last byte below 33 would be trimmed on unpacking and break the comparison; 'x' is
  // above that range.
  if (!bytes.empty()) bytes.back() = 'x';
  return bytes;
}

// A text that packs well, like the server's XML answers.
TBytes XmlPayload(size_t size) {
  std::string text = "<FILES>";
  // Appends entries until the text reaches size, then cuts it, so the text may end inside an
  // entry; with size 0 the seven-byte start is cut to nothing.
  for (int i = 0; text.size() < size; ++i)
    text += "<FILE NAME=\"BIN\\MODULE" + std::to_string(i) + ".DLL\" SIZE=\"" +
            std::to_string(i * 7919 % 100000) + "\"/>";
  text.resize(size);
  // The last byte is forced to '>' so trimming keeps the whole text.
  if (!text.empty()) text.back() = '>';
  return ToBytes(text);
}

// Takes its input by value and packs the copy in place, so the caller's bytes stay as they were.
TBytes Packed(TBytes plain, int level = kDefaultPackLevel) {
  PackPayload(plain, level);
  return plain;
}

TBytes Unpacked(TBytes packed) {
  UnpackPayload(packed);
  return packed;
}

// Hands a stream out in pieces of at most chunk bytes, as a socket or a pipe does, so that
// every field of a member may straddle two reads.
class ChunkedReader final : public SeekableReader {
 public:
  // A chunk of SIZE_MAX puts no limit on a read.
  ChunkedReader(TBytes bytes, size_t chunk) : stream_(std::move(bytes)), chunk_(chunk) {}

  size_t Read(void* buffer, size_t size) override {
    // Returns fewer bytes than asked for, so the reader must loop until it has the whole field.
    return stream_.Read(buffer, std::min(size, chunk_));
  }
  uint64_t Position() const override { return stream_.Position(); }
  void Seek(uint64_t position) override { stream_.Seek(position); }

 private:
  TMemoryStream stream_;
  size_t chunk_;
};

// Outputs start with these bytes, so a test can tell whether a reader replaced the result or left
// it untouched.
const TBytes kPreviousContents = ToBytes("previous contents");

TBytes ReadFrom(SeekableReader& stream) {
  TBytes result = kPreviousContents;
  ReadPayloadStream(stream, result);
  return result;
}

// Through a stream of another kind than the memory stream, which tells nothing of its size.
TBytes ReadStream(TBytes bytes, size_t chunk = SIZE_MAX) {
  ChunkedReader stream(std::move(bytes), chunk);
  return ReadFrom(stream);
}

TBytes ReadMemoryStream(TBytes bytes) {
  // Hands the reader a TMemoryStream itself rather than the chunking wrapper.
  TMemoryStream stream(std::move(bytes));
  return ReadFrom(stream);
}

// Raw deflate data as zlib writes it, without any framing.
TBytes RawDeflate(const TBytes& plain) {
  z_stream stream{};
  // Window bits of -15 tell zlib to write raw deflate data with no zlib or gzip wrapper; level 6,
  // memLevel 9.
  EXPECT_EQ(deflateInit2(&stream, 6, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY), Z_OK);
  // deflateBound is large enough for one Z_FINISH call to finish, which the next expectation
  // relies on.
  TBytes out(deflateBound(&stream, plain.size()));
  stream.next_in = const_cast<Bytef*>(plain.data());
  stream.avail_in = static_cast<uInt>(plain.size());
  stream.next_out = out.data();
  stream.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
  // Cuts the buffer down to what deflate actually wrote.
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

// The optional header fields another gzip writer may put into its member.
struct OtherHeader {
  std::string extra;
  const char* name = nullptr;
  const char* comment = nullptr;
  bool headerCrc = false;
};

// A member written by zlib's own gzip mode, with the header fields given and the text flag,
// a time stamp and a Unix OS byte set, as gzip tools write them.
TBytes OtherWriterMember(const TBytes& plain, OtherHeader fields) {
  z_stream stream{};
  // Window bits of 15 + 16 select zlib's gzip wrapper, so deflateSetHeader below takes effect.
  EXPECT_EQ(deflateInit2(&stream, 9, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY), Z_OK);
  gz_header header{};
  // The text flag sets FLG bit 0x01, which is why every flags value expected in
  // ReadsMembersOfOtherWriters is odd.
  header.text = 1;
  header.time = 1700000000;
  header.os = 3;
  // An empty extra string leaves header.extra null, so FEXTRA is not set.
  if (!fields.extra.empty()) {
    header.extra = reinterpret_cast<Bytef*>(fields.extra.data());
    header.extra_len = static_cast<uInt>(fields.extra.size());
  }
  // A null name leaves FNAME unset; an empty string still sets it and writes only the terminating
  // zero, as the "empty file name" case expects.
  header.name = reinterpret_cast<Bytef*>(const_cast<char*>(fields.name));
  header.comment = reinterpret_cast<Bytef*>(const_cast<char*>(fields.comment));
  header.hcrc = fields.headerCrc ? 1 : 0;
  EXPECT_EQ(deflateSetHeader(&stream, &header), Z_OK);
  // The 1024 bytes leave room beyond the bound for the optional header fields.
  TBytes out(deflateBound(&stream, plain.size()) + 1024);
  stream.next_in = const_cast<Bytef*>(plain.data());
  stream.avail_in = static_cast<uInt>(plain.size());
  stream.next_out = out.data();
  stream.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

TBytes WithMarker(const TBytes& member) {
  TBytes bytes = ToBytes(kMarkerText);
  bytes.insert(bytes.end(), member.begin(), member.end());
  return bytes;
}

// Inflates a member with zlib's own gzip reader, which checks header, CRC-32 and length.
TBytes ZlibGunzip(const TBytes& member) {
  z_stream stream{};
  EXPECT_EQ(inflateInit2(&stream, 15 + 16), Z_OK);
  // The output is fixed at 1 MiB; a member that inflates further does not reach Z_STREAM_END and
  // fails the next expectation.
  TBytes out(1 << 20);
  stream.next_in = const_cast<Bytef*>(member.data());
  stream.avail_in = static_cast<uInt>(member.size());
  stream.next_out = out.data();
  stream.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(inflate(&stream, Z_FINISH), Z_STREAM_END);
  // zlib's gzip reader stops at the end of the first member, so unread input means bytes follow
  // the trailer.
  EXPECT_EQ(stream.avail_in, 0u) << "the member has bytes behind its trailer";
  out.resize(stream.total_out);
  inflateEnd(&stream);
  return out;
}

// Runs one packed input through both readers and expects the same decompression error; the
// bytes given to UnpackPayload stay as they were.
void ExpectBothFail(const TBytes& packed, const std::string& message) {
  // Works on a copy so the check below can show that a failed UnpackPayload left its input as it
  // was.
  TBytes bytes = packed;
  try {
    UnpackPayload(bytes);
    ADD_FAILURE() << "UnpackPayload accepted the input";
  } catch (const EDecompressionError& e) {
    EXPECT_EQ(e.Message(), message);
    EXPECT_STREQ(e.ClassName(), "EDecompressionError");
  }
  EXPECT_EQ(bytes, packed);
  struct Stream {
    const char* name;
    std::unique_ptr<SeekableReader> reader;
  };
  // Pieces of 3 bytes make the two-byte gzip fields and the four-byte trailer fields straddle
  // reads.
  Stream streams[] = {
      {"memory stream", std::make_unique<TMemoryStream>(packed)},
      {"stream read in pieces of 3 bytes", std::make_unique<ChunkedReader>(packed, 3)},
      {"stream read at once", std::make_unique<ChunkedReader>(packed, SIZE_MAX)},
  };
  for (Stream& stream : streams) {
    SCOPED_TRACE(stream.name);
    TBytes result = kPreviousContents;
    try {
      ReadPayloadStream(*stream.reader, result);
      ADD_FAILURE() << "ReadPayloadStream accepted the input";
    } catch (const EDecompressionError& e) {
      EXPECT_EQ(e.Message(), message);
    }
    // A failed read must leave the previous result, not a partly filled one.
    EXPECT_EQ(result, kPreviousContents);
  }
}

TEST(PackPayloadTest, PacksOnlyAboveTheThreshold) {
  // Every size up to and including kPackThreshold is returned unchanged; kPackThreshold + 1 is the
  // first size that is packed.
  for (const size_t size :
       {size_t{0}, size_t{1}, size_t{100}, kPackThreshold - 1, kPackThreshold}) {
    SCOPED_TRACE(size);
    const TBytes plain = XmlPayload(size);
    EXPECT_EQ(Packed(plain), plain);
  }
  EXPECT_TRUE(IsPackedPayload(Packed(XmlPayload(kPackThreshold + 1))));
}

TEST(PackPayloadTest, WritesTheMemberLayout) {
  const TBytes plain = XmlPayload(kPackThreshold + 1);
  const TBytes packed = Packed(plain);
  ASSERT_GT(packed.size(), kMarkerSize + kHeaderSize + kTrailerSize);
  const TBytes head(packed.begin(), packed.begin() + kMarkerSize + kHeaderSize);
  // After the marker come ID1 0x1F, ID2 0x8B and CM 8; the flags, time stamp, XFL and OS are all
  // zero.
  const TBytes expected = {'g', 'z', 'i', 'p', 'v', '2', 0x1F, 0x8B, 8, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(head, expected);
  const uint8_t* trailer = packed.data() + packed.size() - kTrailerSize;
  EXPECT_EQ(ReadLE32(trailer), ZlibCrc32(plain));
  // The length field holds the full size here because the plain bytes are far below 2^32.
  EXPECT_EQ(ReadLE32(trailer + 4), plain.size());
  // What another gzip reader makes of it: the whole payload, and nothing behind the trailer.
  EXPECT_EQ(ZlibGunzip(TBytes(packed.begin() + kMarkerSize, packed.end())), plain);
}

TEST(PackPayloadTest, EveryLevelRoundTrips) {
  const TBytes plain = XmlPayload(100000);
  // Level 0 stores the data without compressing it, so the stored-block path is covered too.
  for (const int level : {kDefaultPackLevel, 0, 1, 9}) {
    SCOPED_TRACE(level);
    const TBytes packed = Packed(plain, level);
    EXPECT_TRUE(IsPackedPayload(packed));
    EXPECT_EQ(Unpacked(packed), plain);
  }
}

TEST(PackPayloadTest, RefusesALevelZlibDoesNotKnow) {
  const TBytes plain = XmlPayload(kPackThreshold + 1);
  // zlib accepts levels from -1 to 9; -2 and 10 fall just outside that range and fail in zlib's
  // setup, which reports "stream error".
  for (const int level : {-2, 10}) {
    SCOPED_TRACE(level);
    TBytes bytes = plain;
    try {
      PackPayload(bytes, level);
      ADD_FAILURE() << "packed at level " << level;
    } catch (const ECompressionError& e) {
      EXPECT_EQ(e.Message(), "stream error");
      EXPECT_STREQ(e.ClassName(), "ECompressionError");
    }
    EXPECT_EQ(bytes, plain);
  }
}

TEST(PayloadRoundTripTest, GivesEverySizeBackAcrossBlockEdges) {
  std::mt19937 random(7);
  // Sizes sit just around 32 KiB and 64 KiB, plus eight random sizes from seed 7.
  std::vector<size_t> sizes = {kPackThreshold + 1, 32767, 32768, 32769, 65536, 65537, 1 << 20};
  for (int i = 0; i < 8; ++i) sizes.push_back(kPackThreshold + 1 + random() % 300000);
  for (const size_t size : sizes) {
    for (const bool compressible : {false, true}) {
      SCOPED_TRACE(std::to_string(size) + (compressible ? " text bytes" : " random bytes"));
      // Each random size also serves as the seed, so every size gets its own bytes.
      const TBytes plain = compressible ? XmlPayload(size) : RandomPayload(size, size);
      const TBytes packed = Packed(plain);
      EXPECT_EQ(Unpacked(packed), plain);
      EXPECT_EQ(ReadMemoryStream(packed), plain);
      EXPECT_EQ(ReadStream(packed), plain);
      // The random chunk is between 1 and 5000 bytes.
      EXPECT_EQ(ReadStream(packed, 1 + random() % 5000), plain);
    }
  }
}

TEST(PayloadRoundTripTest, TrimsBlanksAndControlCharactersFromTheEnd) {
  const std::string body = ToText(XmlPayload(9000));
  struct Case {
    const char* name;
    std::string tail;
    std::string kept;
  };
  const Case cases[] = {
      {"spaces", "   ", ""},
      {"line breaks", "\r\n\r\n", ""},
      {"NUL bytes", std::string(5, '\0'), ""},
      {"every byte below 33",
       [] {
         std::string all;
         // Builds all 33 byte values from 0 through 32, every one of which is trimmed.
         for (int c = 0; c < 33; ++c) all += static_cast<char>(c);
         return all;
       }(),
       ""},
      {"'!' is kept", "!", "!"},
      {"blanks inside are kept", " \n x", " \n x"},
      {"bytes above 127 are kept", "\xD0\xB0", "\xD0\xB0"},
      {"DEL is kept", "\x7F", "\x7F"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TBytes packed = Packed(ToBytes(body + c.tail));
    EXPECT_EQ(ToText(Unpacked(packed)), body + c.kept);
    EXPECT_EQ(ToText(ReadStream(packed)), body + c.kept);
  }
}

TEST(PayloadRoundTripTest, APayloadOfOnlyBlanksUnpacksToNothing) {
  for (const char blank : {' ', '\0', '\n'}) {
    SCOPED_TRACE(static_cast<int>(blank));
    // One byte over the threshold forces packing, and trimming then removes every byte.
    const TBytes packed = Packed(TBytes(kPackThreshold + 1, static_cast<uint8_t>(blank)));
    ASSERT_TRUE(IsPackedPayload(packed));
    EXPECT_TRUE(Unpacked(packed).empty());
    EXPECT_TRUE(ReadStream(packed).empty());
  }
}

TEST(PayloadRoundTripTest, AnEmptyMemberUnpacksToNothing) {
  // Packing never writes one, but another writer may.
  const TBytes packed = WithMarker(OtherWriterMember({}, {}));
  EXPECT_TRUE(Unpacked(packed).empty());
  EXPECT_TRUE(ReadStream(packed).empty());
}

TEST(PlainPayloadTest, PassesUnchanged) {
  struct Case {
    const char* name;
    std::string bytes;
  };
  // None of these begins with the exact six marker bytes, so each must pass through both readers
  // unchanged, without trimming.
  const Case cases[] = {
      {"empty", ""},
      {"XML text", "<?xml version=\"1.0\"?><RESULT code=\"0\"><![CDATA[ok]]></RESULT>  \r\n"},
      {"trailing blanks are not trimmed", "answer \n\n\0\0"},
      {"a marker cut short", "gzipv"},
      {"a marker in other case", "GZIPV2\x1F\x8B\x08"},
      {"a marker not at the start", " gzipv2"},
      {"binary", std::string("\x1F\x8B\x08\0\0\0\0\0\0\0\xFF", 11)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TBytes plain = ToBytes(c.bytes);
    EXPECT_FALSE(IsPackedPayload(plain));
    EXPECT_EQ(Unpacked(plain), plain);
    EXPECT_EQ(ReadStream(plain), plain);
    EXPECT_EQ(ReadStream(plain, 1), plain);
  }
}

TEST(PlainPayloadTest, StreamsAreReadWholeFromTheirStart) {
  // Sizes 5 and 6 sit just below and at the marker length.
  for (const size_t size : {size_t{0}, size_t{1}, size_t{5}, size_t{6}, size_t{100000}}) {
    SCOPED_TRACE(size);
    const TBytes plain = RandomPayload(size, 3);
    for (const size_t chunk : {size_t{1}, size_t{4096}, SIZE_MAX}) {
      SCOPED_TRACE(chunk);
      ChunkedReader stream(plain, chunk);
      // The reader is started halfway in, yet the whole payload is expected, so ReadPayloadStream
      // reads from position 0 whatever the current position.
      stream.Seek(size / 2);
      TBytes result;
      ReadPayloadStream(stream, result);
      EXPECT_EQ(result, plain);
    }
  }
}

TEST(PackedPayloadTest, ReadsMembersOfOtherWriters) {
  const TBytes plain = XmlPayload(50000);
  struct Case {
    const char* name;
    OtherHeader header;
    uint8_t flags;
  };
  // Header fields in order: extra, name, comment, header CRC.
  const Case cases[] = {
      {"no optional fields", {"", nullptr, nullptr, false}, 0x01},
      {"file name", {"", "answer.xml", nullptr, false}, 0x09},
      {"empty file name", {"", "", nullptr, false}, 0x09},
      {"extra field", {std::string("AB\x04\0data", 8), nullptr, nullptr, false}, 0x05},
      {"comment", {"", nullptr, "packed by hand", false}, 0x11},
      {"header CRC", {"", nullptr, nullptr, true}, 0x03},
      {"every optional field", {std::string(300, '\0'), "a.xml", "c", true}, 0x1F},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TBytes member = OtherWriterMember(plain, c.header);
    // Byte 3 of the member, before the marker is added, is the FLG byte.
    ASSERT_EQ(member[3], c.flags) << "the writer did not set the fields the case is about";
    const TBytes packed = WithMarker(member);
    EXPECT_EQ(Unpacked(packed), plain);
    for (const size_t chunk : {size_t{1}, size_t{3}, size_t{32768}, SIZE_MAX}) {
      SCOPED_TRACE(chunk);
      EXPECT_EQ(ReadStream(packed, chunk), plain);
    }
  }
}

TEST(PackedPayloadTest, IgnoresBytesBehindTheTrailer) {
  const TBytes plain = XmlPayload(20000);
  TBytes packed = Packed(plain);
  const TBytes extra = ToBytes("\0\0 trailing garbage");
  packed.insert(packed.end(), extra.begin(), extra.end());
  EXPECT_EQ(Unpacked(packed), plain);
  EXPECT_EQ(ReadStream(packed), plain);
}

// A member built field by field around raw deflate data, to break one field at a time.
class MalformedMemberTest : public ::testing::Test {
 protected:
  TBytes Member(const TBytes& header, bool withData = true, bool withTrailer = true) const {
    // Lays out the marker, the given header, the raw deflate data, then the CRC-32 and the length,
    // each written low byte first.
    TBytes bytes = ToBytes(kMarkerText);
    bytes.insert(bytes.end(), header.begin(), header.end());
    if (withData) bytes.insert(bytes.end(), deflated_.begin(), deflated_.end());
    if (withTrailer) {
      for (const uint32_t value : {ZlibCrc32(plain_), static_cast<uint32_t>(plain_.size())})
        for (int shift = 0; shift < 32; shift += 8) bytes.push_back(uint8_t(value >> shift));
    }
    return bytes;
  }

  static TBytes Header(uint8_t id1, uint8_t id2, uint8_t cm, uint8_t flags) {
    // The time stamp, XFL and OS bytes are left zero.
    return {id1, id2, cm, flags, 0, 0, 0, 0, 0, 0};
  }
  static TBytes Good(uint8_t flags = 0) { return Header(0x1F, 0x8B, 8, flags); }
  static TBytes Prefix(TBytes bytes, size_t size) {
    bytes.resize(size);
    return bytes;
  }
  static TBytes Concat(TBytes a, const TBytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  }

  const TBytes plain_ = XmlPayload(40000);
  // Declared after plain_ because members are initialised in declaration order, so RawDeflate sees
  // the filled text.
  const TBytes deflated_ = RawDeflate(plain_);
};

TEST_F(MalformedMemberTest, TheHandBuiltMemberIsValid) {
  EXPECT_EQ(Unpacked(Member(Good())), plain_);
  // Flags 0x0E set FHCRC, FEXTRA and FNAME: an extra field of length 2, a zero-terminated name,
  // then two arbitrary header CRC bytes. Passing means the reader skips the header CRC rather than
  // checking it.
  EXPECT_EQ(Unpacked(Member(Concat(Good(0x0E), ToBytes(std::string("\2\0xyname\0", 9) + "cr")))),
            plain_);
}

TEST_F(MalformedMemberTest, BrokenFieldsAreDataErrors) {
  struct Case {
    const char* name;
    TBytes bytes;
  };
  const Case cases[] = {
      {"marker only", ToBytes(kMarkerText)},
      {"header cut short", Prefix(Member(Good()), kMarkerSize + kHeaderSize - 1)},
      {"wrong ID1", Member(Header(0x1E, 0x8B, 8, 0))},
      {"wrong ID2", Member(Header(0x1F, 0x8C, 8, 0))},
      {"CM not deflate", Member(Header(0x1F, 0x8B, 7, 0))},
      {"reserved flag 0x20", Member(Good(0x20))},
      {"reserved flag 0x40", Member(Good(0x40))},
      {"reserved flag 0x80", Member(Good(0x80))},
      {"no data behind the header", Member(Good(), false, false)},
      {"no trailer", Member(Good(), true, false)},
      {"extra field longer than the member",
       Member(Concat(Good(0x04), {0xFF, 0xFF, 1}), false, false)},
      {"extra length cut short", Concat(Member(Good(0x04), false, false), {5})},
      {"file name without its zero", Concat(Member(Good(0x08), false, false), ToBytes("name"))},
      {"comment without its zero", Concat(Member(Good(0x10), false, false), ToBytes("c"))},
      {"header CRC cut short", Concat(Member(Good(0x02), false, false), {0})},
      {"invalid deflate block type",
       Concat(Member(Good(), false, false), {0x07, 0, 0, 0, 0, 0, 0, 0, 0, 0})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectBothFail(c.bytes, "data error");
  }
}

TEST_F(MalformedMemberTest, EveryChangedTrailerByteIsADataError) {
  const TBytes good = Member(Good());
  for (size_t i = good.size() - kTrailerSize; i < good.size(); ++i) {
    SCOPED_TRACE(i);
    TBytes bytes = good;
    // Flipping the low bit of each CRC or length byte must be caught.
    bytes[i] ^= 0x01;
    ExpectBothFail(bytes, "data error");
  }
}

TEST(TruncatedPayloadTest, ACutMemberIsADataError) {
  const TBytes packed = Packed(XmlPayload(kPackThreshold + 1));
  // Every cut near the header and the trailer, where each byte is a field of its own; inside
  // the deflate data every cut is alike, so a sample of them.
  constexpr size_t kEdge = 64;
  ASSERT_GT(packed.size(), kMarkerSize + 3 * kEdge);
  for (size_t size = kMarkerSize; size < packed.size();
       size += size < kEdge || size + kEdge >= packed.size() ? 1 : 7) {
    SCOPED_TRACE(size);
    ExpectBothFail(TBytes(packed.begin(), packed.begin() + size), "data error");
  }
}

TEST(UnpackBoundTest, StopsAMemberThatInflatesBeyondTheBound) {
  constexpr uint64_t kBound = uint64_t{1} << 20;
  // One repeated byte packs about a thousand to one: a small member that inflates far.
  const TBytes fits = Packed(TBytes(kBound, 0x41));
  const TBytes tooLarge = Packed(TBytes(kBound + 1, 0x41));
  ASSERT_LT(tooLarge.size(), 4096u);

  TBytes bytes = fits;
  // Exactly kBound plain bytes are still accepted; one more is refused.
  detail::UnpackPayload(bytes, kBound);
  EXPECT_EQ(bytes.size(), kBound);

  bytes = tooLarge;
  try {
    detail::UnpackPayload(bytes, kBound);
    ADD_FAILURE() << "inflated beyond the bound";
  } catch (const EPayloadTooLarge& e) {
    EXPECT_EQ(e.Message(), "packed payload inflates beyond 1 MiB");
  }
  // The refused input stays unchanged, and the stream's result stays empty.
  EXPECT_EQ(bytes, tooLarge);

  TMemoryStream stream(tooLarge);
  TBytes result;
  EXPECT_THROW(detail::ReadPayloadStream(stream, result, kBound), EPayloadTooLarge);
  EXPECT_TRUE(result.empty());
  // With a bound of 1000, the same input is caught as EDecompressionError.
  EXPECT_THROW(detail::UnpackPayload(bytes, 1000), EDecompressionError);
}

TEST(UnpackBoundTest, ALengthFieldThatLiesIsNotTrusted) {
  // A member claiming 4 GiB must neither be reserved for nor accepted.
  TBytes packed = Packed(XmlPayload(20000));
  // Sets the length field to 0xFFFFFFFF, which no longer matches the inflated length.
  std::fill(packed.end() - 4, packed.end(), 0xFF);
  ExpectBothFail(packed, "data error");
}

}  // namespace
}  // namespace xel2
