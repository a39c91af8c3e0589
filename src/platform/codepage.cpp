/*
 * Converts text between UTF-8 and the ANSI code page through iconv. AnsiCodePage reads the code
 * page from the environment and IconvCodePageName turns it into a name iconv accepts. Each
 * conversion opens a new Converter on that name, so the variable is read again on every call.
 * Convert runs iconv to the end of the input, grows the output as needed and writes '?' for each
 * refused sequence, while the skip callback decides how many bytes that sequence covers.
 */
#include "platform/codepage.h"

#include <errno.h>
#include <iconv.h>
#include <stdlib.h>

#include <algorithm>
#include <cstddef>
#include <system_error>

#include "platform/unicode.h"

namespace xel2::platform {
namespace {

constexpr char kDefaultCodePage[] = "windows-1251";

bool AllDigits(std::string_view text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool StartsWithAscii(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && SameTextAscii(text.substr(0, prefix.size()), prefix);
}

// One conversion descriptor, closed with the object.
class Converter {
 public:
  Converter(const std::string& to, const std::string& from)
      : cd_(iconv_open(to.c_str(), from.c_str())) {
    if (cd_ == reinterpret_cast<iconv_t>(-1)) {
      throw std::system_error(errno, std::generic_category(),
                              "iconv_open from \"" + from + "\" to \"" + to + "\"");
    }
  }
  ~Converter() { iconv_close(cd_); }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  iconv_t Get() const { return cd_; }

 private:
  iconv_t cd_;
};

// Length of the well-formed UTF-8 sequence at the start of text, 0 when it is not one.
size_t Utf8SequenceLength(std::string_view text) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(0);
  size_t length = 0;
  char32_t min = 0;
  if (lead < 0x80) return 1;
  // The masks below match the 110xxxxx, 1110xxxx and 11110xxx leads. Any other lead answers 0, a
  // stray continuation byte 10xxxxxx included.
  if ((lead & 0xE0) == 0xC0) {
    length = 2, min = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, min = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, min = 0x10000;
  } else {
    return 0;
  }
  if (text.size() < length) return 0;
  // 0x7F >> length keeps the payload bits of the lead: five for a two-byte lead, four for three
  // bytes and three for four.
  char32_t code = lead & (0x7F >> length);
  for (size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return 0;
    code = (code << 6) | (byte(i) & 0x3F);
  }
  const bool surrogate = code >= 0xD800 && code <= 0xDFFF;
  // min rejects overlong forms. For example C0 80 decodes to 0, which is below 0x80, so it answers
  // 0 and the caller drops it as one malformed byte.
  return code < min || code > 0x10FFFF || surrogate ? 0 : length;
}

// Runs the whole input through the converter. At a sequence the converter refuses, skip()
// answers how many input bytes to drop; each drop writes one '?'.
template <typename Skip>
std::string Convert(const Converter& converter, std::string_view input, Skip skip) {
  std::string output;
  // Twice the input covers most single-byte to UTF-8 growth, and E2BIG doubles it anyway. step
  // rebuilds its pointers from output.data() on every call, so a reallocation leaves none of them
  // dangling.
  output.resize(std::max<size_t>(16, input.size() * 2));
  char* in = const_cast<char*>(input.data());
  size_t in_left = input.size();
  size_t used = 0;
  const auto step = [&](char** in_ptr, size_t* in_left_ptr) {
    char* out = output.data() + used;
    size_t out_left = output.size() - used;
    const size_t result = iconv(converter.Get(), in_ptr, in_left_ptr, &out, &out_left);
    used = output.size() - out_left;
    return result == static_cast<size_t>(-1) ? errno : 0;
  };
  while (in_left > 0) {
    const int error = step(&in, &in_left);
    if (error == E2BIG) {
      output.resize(output.size() * 2);
    } else if (error == EILSEQ || error == EINVAL) {
      // in now points at the refused sequence, and EINVAL means an incomplete sequence at the end
      // of the input. The clamp guarantees progress: a skip of 0 still drops one byte, and no drop
      // runs past the input.
      const size_t drop = std::clamp<size_t>(skip(std::string_view(in, in_left)), 1, in_left);
      in += drop;
      in_left -= drop;
      // The '?' is written by hand rather than by iconv, so room for it has to be made here.
      if (used == output.size()) output.resize(output.size() * 2);
      output[used++] = '?';
    } else if (error != 0) {
      throw std::system_error(error, std::generic_category(), "iconv");
    }
  }
  // Shift-state encodings may owe a closing sequence.
  while (step(nullptr, nullptr) == E2BIG) output.resize(output.size() * 2);
  output.resize(used);
  return output;
}

std::string IconvAnsiName() {
  return IconvCodePageName(AnsiCodePage());
}

}  // namespace

std::string AnsiCodePage() {
  const char* value = getenv("XEL2_ANSI_CODEPAGE");
  return value != nullptr && *value != '\0' ? value : kDefaultCodePage;
}

std::string IconvCodePageName(std::string_view code_page) {
  std::string_view number = code_page;
  if (StartsWithAscii(code_page, "windows-")) {
    number.remove_prefix(8);
  } else if (StartsWithAscii(code_page, "cp")) {
    number.remove_prefix(2);
  }
  // Example: "cp1251" loses "cp" and gives "CP1251". "windows-" alone leaves an empty number,
  // which AllDigits refuses, so it is returned as typed.
  if (AllDigits(number)) return "CP" + std::string(number);
  return std::string(code_page);
}

std::string Utf8ToAnsi(std::string_view text) {
  const Converter converter(IconvAnsiName(), "UTF-8");
  // An unmappable character is dropped whole; a malformed byte alone.
  return Convert(converter, text, [](std::string_view rest) { return Utf8SequenceLength(rest); });
}

std::string AnsiToUtf8(std::string_view bytes) {
  const Converter converter("UTF-8", IconvAnsiName());
  return Convert(converter, bytes, [](std::string_view) { return size_t{1}; });
}

}  // namespace xel2::platform
