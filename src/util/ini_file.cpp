/*
 * Keeps an INI file in memory as ordered sections of ordered key=value entries, found by name
 * through index maps that hold positions into the vectors. FromFile decodes the bytes (UTF-16 by
 * its mark, UTF-8 when valid, else the ANSI code page) and FromText parses them line by line,
 * keeping the first of any duplicate key. Text writes everything back. Writes are checked first,
 * so that Text's output parses back to the same names and values.
 */
#include "util/ini_file.h"

#include <optional>
#include <system_error>
#include <utility>

#include "platform/codepage.h"
#include "platform/file_handle.h"
#include "platform/unicode.h"
#include "util/convert.h"
#include "util/exceptions.h"

namespace xel2 {
namespace {

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
constexpr std::string_view kUtf16LeBom = "\xFF\xFE";
constexpr std::string_view kUtf16BeBom = "\xFE\xFF";

// Blanks as the Windows tools trim them: every byte up to the space, control bytes included.
bool IsBlank(char c) {
  // Tab, CR and NUL count as blanks, but a byte of a multi-byte UTF-8 sequence never does, since
  // the cast makes it 128 or more.
  return static_cast<unsigned char>(c) <= ' ';
}

std::string_view Trim(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

bool HasSurroundingBlanks(std::string_view text) {
  return !text.empty() && (IsBlank(text.front()) || IsBlank(text.back()));
}

bool IsQuoted(std::string_view value) {
  return value.size() >= 2 && value.front() == '"' && value.back() == '"';
}

std::string Unquote(std::string_view value) {
  if (IsQuoted(value)) value = value.substr(1, value.size() - 2);
  return std::string(value);
}

// The inverse of Unquote over a trimmed value: quotes exactly when the bare text would read
// back differently.
std::string Quote(const std::string& value) {
  // A value with edge blanks would be trimmed on reading, and one already in quotes would lose
  // them, so both get an extra pair: "x" is written as ""x"" and read back as "x".
  if (HasSurroundingBlanks(value) || IsQuoted(value)) return '"' + value + '"';
  return value;
}

bool HasLineBreak(std::string_view text) {
  return text.find_first_of("\r\n") != std::string_view::npos;
}

// Calls f with every line of text; LF, CRLF and a lone CR all end a line.
template <typename F>
void ForEachLine(std::string_view text, F&& f) {
  while (!text.empty()) {
    const size_t end = text.find_first_of("\r\n");
    f(text.substr(0, end));
    if (end == std::string_view::npos) return;
    // A CR directly followed by LF is one break; any other CR ends a line alone, so "a\r\rb" gives
    // "a", "" and "b".
    const bool crlf = text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n';
    text.remove_prefix(end + (crlf ? 2 : 1));
  }
}

// The section named by a trimmed line starting with "[", or nothing when it has no "]".
std::optional<std::string_view> SectionHeaderName(std::string_view line) {
  const size_t close = line.find(']');
  if (close == std::string_view::npos) return std::nullopt;
  // Text after the first "]" is ignored: "[ Main ] x" names section "Main". A "[" line without "]"
  // leaves the current section unchanged.
  return Trim(line.substr(1, close - 1));
}

void CheckWritable(bool ok, std::string_view what, std::string_view text) {
  if (!ok) {
    throw Exception("Cannot write the INI " + std::string(what) + " \"" + std::string(text) +
                    "\": it would not read back as written");
  }
}

void CheckWritableSection(std::string_view section) {
  // A "]" would end the header early and edge blanks would be trimmed on reading, so either would
  // read back as a different section.
  CheckWritable(!HasLineBreak(section) && !HasSurroundingBlanks(section) &&
                    section.find(']') == std::string_view::npos,
                "section name", section);
}

void CheckWritableKey(std::string_view key) {
  // A key starting with ";" or "[" would read back as a comment or a header, and "=" would split
  // it. An empty key passes.
  CheckWritable(!HasLineBreak(key) && !HasSurroundingBlanks(key) &&
                    key.find('=') == std::string_view::npos &&
                    (key.empty() || (key.front() != ';' && key.front() != '[')),
                "key name", key);
}

void CheckWritableValue(std::string_view key, std::string_view value) {
  // Edge blanks and quotes in a value are handled by Quote in Text; only line breaks cannot be
  // kept.
  CheckWritable(!HasLineBreak(value), "value of the key", key);
}

bool IsMissingFile(const std::error_code& code) {
  // not_a_directory covers a path whose parent part is a file. Both read as an absent INI, while
  // other errors such as denied access propagate.
  return code == std::errc::no_such_file_or_directory || code == std::errc::not_a_directory;
}

std::optional<platform::ReadOnlyFile> OpenIfExists(const std::string& path) {
  try {
    return platform::ReadOnlyFile(path);
  } catch (const std::system_error& error) {
    if (IsMissingFile(error.code())) return std::nullopt;
    throw;
  }
}

std::string ReadAll(platform::ReadOnlyFile& file) {
  std::string bytes;
  char buffer[64 * 1024];
  while (const size_t n = file.Read(buffer, sizeof buffer)) bytes.append(buffer, n);
  return bytes;
}

std::string Utf16BytesToUtf8(std::string_view bytes, bool bigEndian) {
  std::u16string units;
  units.reserve(bytes.size() / 2);
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    const auto first = static_cast<unsigned char>(bytes[i]);
    const auto second = static_cast<unsigned char>(bytes[i + 1]);
    units += static_cast<char16_t>(bigEndian ? (first << 8) | second : (second << 8) | first);
  }
  return Utf16ToUtf8(units);
}

// Invalid sequences decode to the escape code points U+DC80..U+DCFF (see unicode.h), which no
// valid UTF-8 text can produce.
bool IsValidUtf8(std::string_view text) {
  for (const char32_t cp : Utf8ToUtf32(text)) {
    if (cp >= 0xDC80 && cp <= 0xDCFF) return false;
  }
  return true;
}

}  // namespace

bool TMemIniFile::NameLess::operator()(const std::string& a, const std::string& b) const {
  // Both index maps match names through CompareText, so two names it ranks equal share one entry.
  return CompareText(a, b) < 0;
}

const TMemIniFile::Entry* TMemIniFile::Section::Find(const std::string& key) const {
  const auto it = index_.find(key);
  return it == index_.end() ? nullptr : &entries_[it->second];
}

void TMemIniFile::Section::AddIfMissing(std::string key, std::string value) {
  // A key already present keeps its first value; this is how a duplicate key in the file is
  // ignored.
  if (!index_.emplace(key, entries_.size()).second) return;
  entries_.push_back({std::move(key), std::move(value)});
}

void TMemIniFile::Section::Set(const std::string& key, const std::string& value) {
  const auto it = index_.find(key);
  if (it != index_.end()) {
    entries_[it->second].value = value;
  } else {
    AddIfMissing(key, value);
  }
}

void TMemIniFile::Section::Erase(const std::string& key) {
  const auto it = index_.find(key);
  if (it == index_.end()) return;
  const size_t removed = it->second;
  entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(removed));
  index_.erase(it);
  // Each later entry moved down one slot, so its stored position drops by one: with entries a, b,
  // c and b erased, c goes from 2 to 1.
  for (auto& [name, place] : index_) {
    if (place > removed) --place;
  }
}

std::vector<std::string> TMemIniFile::Section::Lines() const {
  std::vector<std::string> lines;
  lines.reserve(entries_.size());
  for (const Entry& entry : entries_) lines.push_back(entry.key + '=' + entry.value);
  return lines;
}

TMemIniFile TMemIniFile::FromFile(const std::string& path) {
  std::optional<platform::ReadOnlyFile> file = OpenIfExists(path);
  // A missing file gives an empty INI that still remembers the path; other open or read errors
  // throw.
  TMemIniFile ini = file ? FromText(DecodeIniBytes(ReadAll(*file))) : TMemIniFile();
  ini.fileName_ = path;
  return ini;
}

TMemIniFile TMemIniFile::FromText(std::string_view text) {
  // DecodeIniBytes keeps a UTF-8 mark, so it is skipped here, and text from either source parses
  // the same.
  if (text.starts_with(kUtf8Bom)) text.remove_prefix(kUtf8Bom.size());
  TMemIniFile ini;
  // Entries before the first header go to loose_, marked by kLoose instead of a section index.
  size_t current = kLoose;
  ForEachLine(text, [&](std::string_view line) { ini.ParseLine(Trim(line), current); });
  return ini;
}

void TMemIniFile::ParseLine(std::string_view line, size_t& current) {
  if (line.empty() || line.front() == ';') return;
  if (line.front() == '[') {
    // A repeated header reopens the existing section, so its keys merge into the first occurrence.
    if (const auto name = SectionHeaderName(line)) current = SectionIndex(std::string(*name));
    return;
  }
  const size_t equals = line.find('=');
  if (equals == std::string_view::npos) return;
  Section& target = current == kLoose ? loose_ : sections_[current];
  target.AddIfMissing(std::string(Trim(line.substr(0, equals))),
                      Unquote(Trim(line.substr(equals + 1))));
}

std::string TMemIniFile::Text() const {
  std::string text;
  const auto appendEntries = [&text](const Section& section) {
    for (const Entry& entry : section.Entries())
      text += entry.key + '=' + Quote(entry.value) + '\n';
  };
  appendEntries(loose_);
  for (const Section& section : sections_) {
    // A blank line separates each section from what came before, but none is written while the
    // text is still empty.
    if (!text.empty()) text += '\n';
    text += '[' + section.Name() + "]\n";
    appendEntries(section);
  }
  // A first key whose name starts with the mark must not lose it to the mark's skipping.
  if (text.starts_with(kUtf8Bom)) text.insert(0, 1, '\n');
  return text;
}

std::vector<std::string> TMemIniFile::ReadSections() const {
  std::vector<std::string> names;
  names.reserve(sections_.size());
  for (const Section& section : sections_) names.push_back(section.Name());
  return names;
}

std::vector<std::string> TMemIniFile::ReadSection(const std::string& section) const {
  std::vector<std::string> keys;
  if (const Section* found = FindSection(section)) {
    for (const Entry& entry : found->Entries()) keys.push_back(entry.key);
  }
  return keys;
}

std::vector<std::string> TMemIniFile::ReadSectionValues(const std::string& section) const {
  const Section* found = FindSection(section);
  return found ? found->Lines() : std::vector<std::string>{};
}

std::vector<std::string> TMemIniFile::ReadValuesBeforeSections() const {
  return loose_.Lines();
}

bool TMemIniFile::SectionExists(const std::string& section) const {
  return FindSection(section) != nullptr;
}

bool TMemIniFile::ValueExists(const std::string& section, const std::string& key) const {
  const Section* found = FindSection(section);
  return found && found->Find(key);
}

std::string TMemIniFile::ReadString(const std::string& section, const std::string& key,
                                    const std::string& def) const {
  const Section* found = FindSection(section);
  const Entry* entry = found ? found->Find(key) : nullptr;
  return entry ? entry->value : def;
}

int TMemIniFile::ReadInteger(const std::string& section, const std::string& key, int def) const {
  int value = def;
  // Anything TryStrToInt refuses, such as the "" of a missing key, yields def.
  return TryStrToInt(ReadString(section, key, ""), value) ? value : def;
}

bool TMemIniFile::ReadBool(const std::string& section, const std::string& key, bool def) const {
  // Any non-zero integer reads as true; a text such as "yes" fails to parse and gives def.
  return ReadInteger(section, key, def ? 1 : 0) != 0;
}

void TMemIniFile::WriteString(const std::string& section, const std::string& key,
                              const std::string& value) {
  CheckWritableSection(section);
  CheckWritableKey(key);
  CheckWritableValue(key, value);
  // Writes go only to named sections; loose_ is filled by parsing alone.
  sections_[SectionIndex(section)].Set(key, value);
}

void TMemIniFile::EraseSection(const std::string& section) {
  const auto it = sectionIndex_.find(section);
  if (it == sectionIndex_.end()) return;
  sections_.erase(sections_.begin() + static_cast<std::ptrdiff_t>(it->second));
  // Removing a section shifts the positions of all later ones, so the whole name index is rebuilt.
  ReindexSections();
}

void TMemIniFile::DeleteKey(const std::string& section, const std::string& key) {
  const auto it = sectionIndex_.find(section);
  // A section stays even after its last key is deleted; only EraseSection removes it.
  if (it != sectionIndex_.end()) sections_[it->second].Erase(key);
}

const TMemIniFile::Section* TMemIniFile::FindSection(const std::string& section) const {
  const auto it = sectionIndex_.find(section);
  return it == sectionIndex_.end() ? nullptr : &sections_[it->second];
}

size_t TMemIniFile::SectionIndex(const std::string& section) {
  // emplace leaves an existing name untouched, so the vector grows only for a new section, at the
  // index just recorded.
  const auto [it, added] = sectionIndex_.emplace(section, sections_.size());
  if (added) sections_.emplace_back(section);
  return it->second;
}

void TMemIniFile::ReindexSections() {
  sectionIndex_.clear();
  for (size_t i = 0; i < sections_.size(); ++i) sectionIndex_.emplace(sections_[i].Name(), i);
}

std::string DecodeIniBytes(std::string_view bytes) {
  if (bytes.starts_with(kUtf16LeBom)) return Utf16BytesToUtf8(bytes.substr(2), false);
  if (bytes.starts_with(kUtf16BeBom)) return Utf16BytesToUtf8(bytes.substr(2), true);
  // A text that is not valid UTF-8 is taken as the system's ANSI code page.
  if (bytes.starts_with(kUtf8Bom) || IsValidUtf8(bytes)) return std::string(bytes);
  return platform::AnsiToUtf8(bytes);
}

}  // namespace xel2
