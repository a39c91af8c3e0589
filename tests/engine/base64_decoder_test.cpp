#include "engine/base64_decoder.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <random>
#include <string>
#include <vector>

#include "util/exceptions.h"

namespace xel2 {
namespace {

std::string Text(std::span<const uint8_t> bytes) {
  return std::string(bytes.begin(), bytes.end());
}

// The encoding of OpenSSL, which the server also uses: standard alphabet, padded, one line.
std::string Encode(const std::string& bytes) {
  std::string text(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()),
                                      reinterpret_cast<const unsigned char*>(bytes.data()),
                                      static_cast<int>(bytes.size()));
  text.resize(static_cast<size_t>(written));
  return text;
}

std::string RandomBytes(size_t size, std::mt19937& random) {
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(random());
  return bytes;
}

TEST(Base64DecoderTest, DecodesGroupsPaddingBlanksAndShortLastGroups) {
  struct Case {
    const char* text;
    std::string bytes;
  };
  const Case cases[] = {
      {"", ""},
      {"TWFu", "Man"},
      {"TWE=", "Ma"},
      {"TQ==", "M"},
      {"TWE", "Ma"},  // padding left out
      {"TQ", "M"},
      {"TQ=", "M"},
      {"  TW\r\nFu \t", "Man"},
      {"T W F u T Q = =", "ManM"},
      {"TWFu\nTWFu\nTQ==\n", "ManManM"},
      {"////", "\xff\xff\xff"},
      {"++++", "\xfb\xef\xbe"},
      {"AAAA", std::string(3, '\0')},
      {"   ", ""},
  };
  TBase64Decoder decoder;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Text(decoder.Decode(c.text)), c.bytes);
  }
}

TEST(Base64DecoderTest, RefusesWhatIsNotBase64WithTheOffsetOfTheFault) {
  struct Case {
    const char* text;
    const char* message;
  };
  const Case cases[] = {
      {"T", "Invalid Base64 text at offset 1"},  // a lone digit in the last group
      {"TWFuT", "Invalid Base64 text at offset 5"},
      {"TW-u", "Invalid Base64 text at offset 2"},  // the URL alphabet is not this one
      {"TW_u", "Invalid Base64 text at offset 2"},
      {"TQ==TWFu", "Invalid Base64 text at offset 4"},  // data after the padding
      {"TQ===", "Invalid Base64 text at offset 4"},     // more padding than the group has room
      {"TWE==", "Invalid Base64 text at offset 4"},
      {"=TQ=", "Invalid Base64 text at offset 0"},
      {"T===", "Invalid Base64 text at offset 1"},
      {"TWFu=", "Invalid Base64 text at offset 4"},
      {"TWFu\x01", "Invalid Base64 text at offset 4"},
      {"TWFu\xd0\x90", "Invalid Base64 text at offset 4"},
  };
  TBase64Decoder decoder;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    try {
      decoder.Decode(c.text);
      ADD_FAILURE() << "decoded";
    } catch (const EConvertError& e) {
      EXPECT_EQ(e.Message(), c.message);
    }
  }
}

TEST(Base64DecoderTest, AFaultInALongTextIsFoundAtItsOffsetWhereverItLies) {
  // Long runs of digits are decoded many at a time; a fault anywhere among them must still
  // be reported where it is.
  std::mt19937 random(5);
  const std::string text = Encode(RandomBytes(300, random));
  TBase64Decoder decoder;
  for (const char fault : {'-', '=', '\x80', '\xff', '*'}) {
    for (size_t at = 0; at < 120; ++at) {
      std::string faulty = text;
      faulty[at] = fault;
      SCOPED_TRACE(testing::Message() << int(static_cast<unsigned char>(fault)) << " at " << at);
      try {
        decoder.Decode(faulty);
        ADD_FAILURE() << "decoded";
      } catch (const EConvertError& e) {
        // Padding is allowed after two or three digits of a group: the fault is then the
        // digit that follows it.
        const size_t expected = fault == '=' && at % 4 >= 2 ? at + 1 : at;
        EXPECT_EQ(e.Message(), "Invalid Base64 text at offset " + std::to_string(expected));
      }
    }
  }
}

TEST(Base64DecoderTest, GivesBackEveryByteValueAtEveryLengthWhateverBlanksAreSpread) {
  std::mt19937 random(7);
  TBase64Decoder decoder;
  // Lengths around the fast path's groups of four, and a piece of the size the server sends.
  std::vector<size_t> lengths;
  for (size_t n = 0; n < 70; ++n) lengths.push_back(n);
  lengths.push_back(100000);
  for (const size_t length : lengths) {
    SCOPED_TRACE(length);
    const std::string bytes = RandomBytes(length, random);
    const std::string text = Encode(bytes);
    ASSERT_EQ(Text(decoder.Decode(text)), bytes);
    std::string spread;
    for (const char c : text) {
      spread += c;
      if (random() % 5 == 0) spread += "\r\n \t"[random() % 4];
    }
    ASSERT_EQ(Text(decoder.Decode(spread)), bytes);
  }
}

TEST(Base64DecoderTest, ASmallerPieceAfterALargerOneGivesOnlyItsOwnBytes) {
  TBase64Decoder decoder;
  std::mt19937 random(11);
  const std::string large = RandomBytes(3000, random);
  EXPECT_EQ(decoder.Decode(Encode(large)).size(), large.size());
  EXPECT_EQ(Text(decoder.Decode("TWE=")), "Ma");
  EXPECT_TRUE(decoder.Decode("").empty());
}

}  // namespace
}  // namespace xel2
