#include "platform/mask.h"

#include <string>
#include <utility>
#include <vector>

#include "platform/unicode.h"

namespace xel2::platform {
namespace {

// One code point of a name in the three spellings the comparisons need.
struct Letters {
  std::u32string Raw;
  std::u32string Upper;
  std::u32string Lower;
};

// Case mapping is one code point to one, so the mapped texts line up with the raw one; the
// fallback maps letter by letter should a mapping ever change the length.
std::u32string MapEach(const std::u32string& raw, std::string (*map)(std::string_view)) {
  std::u32string mapped = Utf8ToUtf32(map(Utf32ToUtf8(raw)));
  if (mapped.size() == raw.size()) return mapped;
  mapped.clear();
  for (char32_t cp : raw) {
    const std::u32string one = Utf8ToUtf32(map(Utf32ToUtf8(std::u32string(1, cp))));
    mapped += one.size() == 1 ? one[0] : cp;
  }
  return mapped;
}

Letters Decode(std::string_view text) {
  Letters letters;
  letters.Raw = Utf8ToUtf32(text);
  letters.Upper = MapEach(letters.Raw, &UpperCase);
  letters.Lower = MapEach(letters.Raw, &LowerCase);
  return letters;
}

enum class TokenKind { AnyRun, AnyOne, Letter, Set };

struct Token {
  TokenKind Kind = TokenKind::Letter;
  char32_t Folded = 0;                                // Letter: the upper-case form
  bool Negated = false;                               // Set
  std::vector<std::pair<char32_t, char32_t>> Ranges;  // Set: inclusive, as written
};

// Parses the set that opens at mask[open]; answers the index after its "]", or 0 when the set
// is not closed.
size_t ParseSet(const std::u32string& mask, size_t open, Token& token) {
  size_t i = open + 1;
  token.Kind = TokenKind::Set;
  if (i < mask.size() && mask[i] == U'!') {
    token.Negated = true;
    ++i;
  }
  const size_t first = i;
  while (i < mask.size() && (mask[i] != U']' || i == first)) {
    const char32_t lo = mask[i];
    if (i + 2 < mask.size() && mask[i + 1] == U'-' && mask[i + 2] != U']') {
      token.Ranges.emplace_back(lo, mask[i + 2]);
      i += 3;
    } else {
      token.Ranges.emplace_back(lo, lo);
      ++i;
    }
  }
  return i < mask.size() ? i + 1 : 0;
}

std::vector<Token> Parse(const Letters& mask) {
  std::vector<Token> tokens;
  for (size_t i = 0; i < mask.Raw.size();) {
    Token token;
    const char32_t c = mask.Raw[i];
    if (c == U'*') {
      token.Kind = TokenKind::AnyRun;
      ++i;
      // Consecutive stars mean the same as one and would only cost backtracking.
      if (!tokens.empty() && tokens.back().Kind == TokenKind::AnyRun) continue;
    } else if (c == U'?') {
      token.Kind = TokenKind::AnyOne;
      ++i;
    } else if (const size_t next = c == U'[' ? ParseSet(mask.Raw, i, token) : 0; next != 0) {
      i = next;
    } else {
      token = Token{};
      token.Folded = mask.Upper[i];
      ++i;
    }
    tokens.push_back(std::move(token));
  }
  return tokens;
}

bool InSet(const Token& set, const Letters& name, size_t at) {
  const char32_t forms[] = {name.Raw[at], name.Upper[at], name.Lower[at]};
  bool member = false;
  for (const auto& [lo, hi] : set.Ranges)
    for (char32_t c : forms) member = member || (lo <= c && c <= hi);
  return member != set.Negated;
}

bool MatchesOne(const Token& token, const Letters& name, size_t at) {
  switch (token.Kind) {
    case TokenKind::AnyOne:
      return true;
    case TokenKind::Letter:
      return token.Folded == name.Upper[at];
    case TokenKind::Set:
      return InSet(token, name, at);
    case TokenKind::AnyRun:
      break;
  }
  return false;
}

// Every token but "*" takes exactly one letter, so on a mismatch it is enough to let the last
// "*" take one more letter and retry from there: earlier stars never need to change.
bool MatchTokens(const std::vector<Token>& tokens, const Letters& name) {
  const size_t npos = std::u32string::npos;
  size_t n = 0, t = 0, star = npos, star_n = 0;
  while (n < name.Raw.size()) {
    if (t < tokens.size() && tokens[t].Kind == TokenKind::AnyRun) {
      star = t++;
      star_n = n;
    } else if (t < tokens.size() && MatchesOne(tokens[t], name, n)) {
      ++t;
      ++n;
    } else if (star != npos) {
      t = star + 1;
      n = ++star_n;
    } else {
      return false;
    }
  }
  while (t < tokens.size() && tokens[t].Kind == TokenKind::AnyRun) ++t;
  return t == tokens.size();
}

}  // namespace

bool MatchesMask(std::string_view name, std::string_view mask) {
  if (mask == "*.*") return true;
  return MatchTokens(Parse(Decode(mask)), Decode(name));
}

}  // namespace xel2::platform
