#include "engine/base64_decoder.h"

#include <immintrin.h>

#include <array>
#include <bit>
#include <cstring>
#include <string>

#include "platform/cpu_features.h"
#include "util/exceptions.h"

namespace xel2 {
namespace {

// Character classes beside the 64 digit values.
constexpr uint8_t kInvalid = 0x80;
constexpr uint8_t kBlank = 0x81;
constexpr uint8_t kPad = 0x82;

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::array<uint8_t, 256> MakeClassTable() {
  std::array<uint8_t, 256> table{};
  for (uint8_t& entry : table) entry = kInvalid;
  for (uint8_t value = 0; value < 64; ++value)
    table[static_cast<unsigned char>(kAlphabet[value])] = value;
  for (const char blank : {' ', '\t', '\r', '\n'})
    table[static_cast<unsigned char>(blank)] = kBlank;
  table[static_cast<unsigned char>('=')] = kPad;
  return table;
}

constexpr std::array<uint8_t, 256> kClass = MakeClassTable();

// The fast path looks each of the four characters of a group up in a table of its own, which
// holds the digit's bits already where they land in the three bytes (the first byte lowest, as
// a little-endian word stores them), so a group is four lookups, three ORs and one store. A
// character that is no digit sets bits above the three bytes, so one test covers the group.
constexpr uint32_t kNoDigit = 0x01FFFFFF;

enum class Place { kFirst, kSecond, kThird, kFourth };

constexpr uint32_t Bits(uint32_t v, Place place) {
  switch (place) {
    case Place::kFirst:
      return v << 2;
    case Place::kSecond:
      return (v >> 4) | ((v & 0x0F) << 12);
    case Place::kThird:
      return ((v >> 2) << 8) | ((v & 0x03) << 22);
    case Place::kFourth:
      return v << 16;
  }
  return kNoDigit;
}

constexpr std::array<uint32_t, 256> MakePlaceTable(Place place) {
  std::array<uint32_t, 256> table{};
  for (uint32_t& entry : table) entry = kNoDigit;
  for (uint32_t value = 0; value < 64; ++value)
    table[static_cast<unsigned char>(kAlphabet[value])] = Bits(value, place);
  return table;
}

constexpr std::array<uint32_t, 256> kFirst = MakePlaceTable(Place::kFirst);
constexpr std::array<uint32_t, 256> kSecond = MakePlaceTable(Place::kSecond);
constexpr std::array<uint32_t, 256> kThird = MakePlaceTable(Place::kThird);
constexpr std::array<uint32_t, 256> kFourth = MakePlaceTable(Place::kFourth);

static_assert(std::endian::native == std::endian::little, "the place tables are little-endian");

// Thirty-two digits at a time where the processor has AVX2: a piece is one long run of digits,
// and the table lookups above take a few cycles a character. Answers how many characters it
// decoded (a multiple of 32, into 24 bytes each); it stops before the first 32 that hold
// anything but digits, which the table path then takes, faults included. It stores 32 bytes
// for every 24, so out must have 8 bytes of room beyond them.
// All ones in each byte of c from low to high; bytes from 0x80 up compare as negative, so they
// are in no range of ASCII.
__attribute__((target("avx2"))) inline __m256i InRange(__m256i c, char low, char high) {
  return _mm256_and_si256(_mm256_cmpgt_epi8(c, _mm256_set1_epi8(static_cast<char>(low - 1))),
                          _mm256_cmpgt_epi8(_mm256_set1_epi8(static_cast<char>(high + 1)), c));
}

__attribute__((target("avx2"))) size_t DecodeBlocksAvx2(const unsigned char* in, size_t size,
                                                        uint8_t* out, size_t room) {
  // Byte order within each group's 32-bit word after the packing: the first byte is highest.
  const __m256i order = _mm256_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1, 2,
                                         1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1);
  const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 3, 7);
  size_t done = 0;
  while (size - done >= 32 && room >= 32) {
    const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + done));
    const __m256i upper = InRange(c, 'A', 'Z');
    const __m256i lower = InRange(c, 'a', 'z');
    const __m256i digit = InRange(c, '0', '9');
    const __m256i plus = _mm256_cmpeq_epi8(c, _mm256_set1_epi8('+'));
    const __m256i slash = _mm256_cmpeq_epi8(c, _mm256_set1_epi8('/'));
    const __m256i valid = _mm256_or_si256(_mm256_or_si256(upper, lower),
                                          _mm256_or_si256(digit, _mm256_or_si256(plus, slash)));
    if (_mm256_movemask_epi8(valid) != -1) break;
    // 'A' is 0, 'a' 26, '0' 52, '+' 62, '/' 63.
    const __m256i shift = _mm256_or_si256(
        _mm256_or_si256(_mm256_and_si256(upper, _mm256_set1_epi8(-65)),
                        _mm256_and_si256(lower, _mm256_set1_epi8(-71))),
        _mm256_or_si256(_mm256_and_si256(digit, _mm256_set1_epi8(4)),
                        _mm256_or_si256(_mm256_and_si256(plus, _mm256_set1_epi8(19)),
                                        _mm256_and_si256(slash, _mm256_set1_epi8(16)))));
    const __m256i values = _mm256_add_epi8(c, shift);
    // Two digits to twelve bits, two of those to the group's 24 bits.
    const __m256i pairs = _mm256_maddubs_epi16(values, _mm256_set1_epi32(0x01400140));
    const __m256i groups = _mm256_madd_epi16(pairs, _mm256_set1_epi32(0x00011000));
    const __m256i bytes = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(groups, order), lanes);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), bytes);
    out += 24;
    room -= 24;
    done += 32;
  }
  return done;
}

[[noreturn]] void Invalid(size_t offset) {
  throw EConvertError("Invalid Base64 text at offset " + std::to_string(offset));
}

// The decoding of one text: whole groups of four digits go the fast way; blanks, padding and the
// last group one character at a time.
class Decoding {
 public:
  Decoding(std::string_view text, uint8_t* out, size_t room)
      : in_(reinterpret_cast<const unsigned char*>(text.data())),
        size_(text.size()),
        out_(out),
        room_(room) {}

  size_t Run() {
    while (pos_ < size_) {
      if (digits_ == 0 && pads_ == 0) FastGroups();
      if (pos_ < size_) Step();
    }
    return Finish();
  }

 private:
  // Writes four bytes per group, the last one a zero the next group overwrites; the buffer
  // has room for it (MaxDecodedSize). Works on locals: the output bytes may alias anything, so
  // members would be reloaded after every store.
  void FastGroups() {
    if (platform::HasAvx2()) {
      const size_t taken =
          DecodeBlocksAvx2(in_ + pos_, size_ - pos_, out_ + written_, room_ - written_);
      pos_ += taken;
      written_ += taken / 4 * 3;
    }
    const unsigned char* in = in_ + pos_;
    const unsigned char* const end = in_ + size_;
    uint8_t* out = out_ + written_;
    while (end - in >= 4) {
      const uint32_t bytes = kFirst[in[0]] | kSecond[in[1]] | kThird[in[2]] | kFourth[in[3]];
      if (bytes > 0x00FFFFFF) break;
      std::memcpy(out, &bytes, sizeof bytes);
      out += 3;
      in += 4;
    }
    pos_ = static_cast<size_t>(in - in_);
    written_ = static_cast<size_t>(out - out_);
  }

  void Step() {
    const uint8_t value = kClass[in_[pos_]];
    if (value < 64) {
      if (pads_ != 0) Invalid(pos_);
      group_ = (group_ << 6) | value;
      if (++digits_ == 4) EmitGroup();
    } else if (value == kPad) {
      if (digits_ < 2 || digits_ + pads_ >= 4) Invalid(pos_);
      ++pads_;
    } else if (value != kBlank) {
      Invalid(pos_);
    }
    ++pos_;
  }

  void EmitGroup() {
    out_[written_] = static_cast<uint8_t>(group_ >> 16);
    out_[written_ + 1] = static_cast<uint8_t>(group_ >> 8);
    out_[written_ + 2] = static_cast<uint8_t>(group_);
    written_ += 3;
    group_ = 0;
    digits_ = 0;
  }

  // The last group, shorter than four digits: two give one byte, three give two.
  size_t Finish() {
    if (digits_ == 1) Invalid(size_);
    if (digits_ == 2) out_[written_++] = static_cast<uint8_t>(group_ >> 4);
    if (digits_ == 3) {
      out_[written_++] = static_cast<uint8_t>(group_ >> 10);
      out_[written_++] = static_cast<uint8_t>(group_ >> 2);
    }
    return written_;
  }

  const unsigned char* in_;
  size_t size_;
  uint8_t* out_;
  size_t room_;
  size_t pos_ = 0;
  size_t written_ = 0;
  uint32_t group_ = 0;
  int digits_ = 0;
  int pads_ = 0;
};

}  // namespace

std::span<const uint8_t> TBase64Decoder::Decode(std::string_view text) {
  const size_t needed = MaxDecodedSize(text.size());
  if (buffer_.size() < needed) buffer_.resize(needed);
  const size_t count = Decoding(text, buffer_.data(), buffer_.size()).Run();
  return {buffer_.data(), count};
}

}  // namespace xel2
