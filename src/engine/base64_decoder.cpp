#include "engine/base64_decoder.h"

#include <array>
#include <bit>
#include <cstring>
#include <string>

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

[[noreturn]] void Invalid(size_t offset) {
  throw EConvertError("Invalid Base64 text at offset " + std::to_string(offset));
}

// The decoding of one text: whole groups of four digits go the fast way; blanks, padding and the
// last group one character at a time.
class Decoding {
 public:
  Decoding(std::string_view text, uint8_t* out)
      : in_(reinterpret_cast<const unsigned char*>(text.data())), size_(text.size()), out_(out) {}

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
  const size_t count = Decoding(text, buffer_.data()).Run();
  return {buffer_.data(), count};
}

}  // namespace xel2
