/*
 * Converts text between UTF-8, UTF-16 and UTF-32, maps case and compares text ignoring case, all
 * built on DecodeOne and EncodeOne. DecodeOne turns a byte that cannot start a valid sequence into
 * kEscapeBase plus that byte, and EncodeOne writes U+DC80..U+DCFF back as the single byte, so
 * invalid bytes survive a UTF-8 round trip. The Ascii variants work byte by byte and fold only a
 * to z.
 */
#include "platform/unicode.h"

#include <locale.h>
#include <wctype.h>

namespace xel2 {
namespace {

// Bytes below 0x80 always decode as themselves, so escapes fall in U+DC80..U+DCFF, a surrogate
// range that valid UTF-8 never decodes to.
constexpr char32_t kEscapeBase = 0xDC00;

// The C.UTF-8 locale gives the Unicode case tables independent of the user's LANG.
locale_t CaseLocale() {
  // The locale is created once, on first use, in a thread-safe static and is never freed; when
  // C.UTF-8 is unavailable the plain C locale is used instead.
  static const locale_t locale = [] {
    locale_t l = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    return l ? l : newlocale(LC_CTYPE_MASK, "C", static_cast<locale_t>(nullptr));
  }();
  return locale;
}

// Decodes one code point at text[i], advancing i; an invalid sequence yields one escaped byte.
char32_t DecodeOne(std::string_view text, size_t& i) {
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(i);
  int extra = 0;
  char32_t cp = 0;
  char32_t min = 0;
  if (lead < 0x80) {
    ++i;
    return lead;
  } else if ((lead & 0xE0) == 0xC0) {
    extra = 1, cp = lead & 0x1F, min = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    extra = 2, cp = lead & 0x0F, min = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    extra = 3, cp = lead & 0x07, min = 0x10000;
  } else {
    ++i;
    return kEscapeBase + lead;
  }
  // A sequence cut short by the end of text, or by a byte that is not 10xxxxxx, escapes only the
  // lead byte, and the next call resumes at the following byte: C3 28 gives U+DCC3 and then '('.
  for (int k = 1; k <= extra; ++k) {
    if (i + k >= text.size() || (byte(i + k) & 0xC0) != 0x80) {
      ++i;
      return kEscapeBase + lead;
    }
    cp = (cp << 6) | (byte(i + k) & 0x3F);
  }
  // Overlong forms, values above U+10FFFF and encoded surrogates are escaped too: C0 80 gives cp
  // 0, which is below min 0x80, so the result is U+DCC0.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    ++i;
    return kEscapeBase + lead;
  }
  i += extra + 1;
  return cp;
}

void EncodeOne(char32_t cp, std::string& out) {
  // This test comes first so that an escape becomes its original byte rather than a three-byte
  // sequence.
  if (cp >= kEscapeBase + 0x80 && cp <= kEscapeBase + 0xFF) {
    out += static_cast<char>(cp - kEscapeBase);
  } else if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

bool IsEscape(char32_t cp) {
  return cp >= kEscapeBase && cp <= kEscapeBase + 0xFF;
}

char32_t Upper(char32_t cp) {
  // ASCII is folded without the locale, and escapes come back unchanged so that they keep their
  // bytes.
  if (cp < 0x80) return cp >= 'a' && cp <= 'z' ? cp - 32 : cp;
  if (IsEscape(cp)) return cp;
  return static_cast<char32_t>(towupper_l(static_cast<wint_t>(cp), CaseLocale()));
}

char32_t Lower(char32_t cp) {
  if (cp < 0x80) return cp >= 'A' && cp <= 'Z' ? cp + 32 : cp;
  if (IsEscape(cp)) return cp;
  return static_cast<char32_t>(towlower_l(static_cast<wint_t>(cp), CaseLocale()));
}

template <typename Map>
std::string MapText(std::string_view text, Map map) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) EncodeOne(map(DecodeOne(text, i)), out);
  return out;
}

char AsciiUpper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
}

}  // namespace

std::u32string Utf8ToUtf32(std::string_view text) {
  std::u32string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) out += DecodeOne(text, i);
  return out;
}

std::string Utf32ToUtf8(std::u32string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char32_t cp : text) EncodeOne(cp, out);
  return out;
}

std::u16string Utf8ToUtf16(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    char32_t cp = DecodeOne(text, i);
    // Code points above the BMP become a surrogate pair. For U+1F600, 0xF600 remains after the
    // subtraction, giving D800+0x3D = D83D and DC00+0x200 = DE00.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (cp >> 10));
      out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      out += static_cast<char16_t>(cp);
    }
  }
  return out;
}

std::string Utf16ToUtf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t cp = text[i];
    // A high surrogate followed by a low one combines into one code point. Any other surrogate
    // becomes U+FFFD, including an escape carried over from Utf8ToUtf16.
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = 0xFFFD;  // a lone surrogate has no UTF-8 form
    }
    EncodeOne(cp, out);
  }
  return out;
}

std::string UpperCase(std::string_view text) {
  return MapText(text, Upper);
}
std::string LowerCase(std::string_view text) {
  return MapText(text, Lower);
}

int CompareText(std::string_view a, std::string_view b) {
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    // Comparison is by upper-cased code point, so escapes order by their U+DCxx value. When one
    // text is a prefix of the other, the shorter one sorts first.
    const char32_t ca = Upper(DecodeOne(a, i));
    const char32_t cb = Upper(DecodeOne(b, j));
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  if (i < a.size()) return 1;
  if (j < b.size()) return -1;
  return 0;
}

bool SameText(std::string_view a, std::string_view b) {
  return CompareText(a, b) == 0;
}

int CompareTextAscii(std::string_view a, std::string_view b) {
  const size_t n = a.size() < b.size() ? a.size() : b.size();
  for (size_t i = 0; i < n; ++i) {
    // Bytes compare unsigned, so bytes from 0x80 upward sort after ASCII.
    const auto ca = static_cast<unsigned char>(AsciiUpper(a[i]));
    const auto cb = static_cast<unsigned char>(AsciiUpper(b[i]));
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

bool SameTextAscii(std::string_view a, std::string_view b) {
  return a.size() == b.size() && CompareTextAscii(a, b) == 0;
}

std::string UpperCaseAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = AsciiUpper(c);
  return out;
}

}  // namespace xel2
