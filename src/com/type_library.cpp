/*
 * Reads and writes the text form of a type library. LoadTypeLib takes the bytes of the ELF section
 * through ReadElfSection, and ParseTypeLib takes text directly. Both pass the text to ParseLines,
 * which splits it with Lines and checks the header line and the library line. It then turns each
 * later line into a description with ParseDescription. Every failure ends in CannotLoad, so
 * callers catch only EOleSysError with TYPE_E_CANTLOADLIBRARY. FormatTypeLib writes the same
 * layout back, one LF after each line.
 */
#include "com/type_library.h"

#include <optional>
#include <system_error>

#include "com/com_error.h"
#include "platform/elf_section.h"

namespace xel2::com {
namespace {

constexpr std::string_view kHeaderLine = "XEL2-TYPELIB 1";
constexpr std::string_view kLibraryWord = "library";
constexpr std::string_view kCoClassWord = "coclass";
constexpr std::string_view kInterfaceWord = "interface";

[[noreturn]] void CannotLoad(std::string_view reason) {
  throw EOleSysError(ComErrorText(TYPE_E_CANTLOADLIBRARY) + ": " + std::string(reason),
                     TYPE_E_CANTLOADLIBRARY);
}

// Empty text is refused, so "library " with nothing after the blank yields no name.
bool IsName(std::string_view text) {
  if (text.empty()) return false;
  for (const char c : text) {
    const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    const bool digit = c >= '0' && c <= '9';
    if (!letter && !digit && c != '_') return false;
  }
  return true;
}

// The text after "word " when line starts with it.
std::optional<std::string_view> AfterWord(std::string_view line, std::string_view word) {
  // A line equal to the word, or with no blank right after it, is refused. For example, "coclassX
  // A {…}" fails at the blank check.
  if (line.size() <= word.size() || line.substr(0, word.size()) != word ||
      line[word.size()] != ' ') {
    return std::nullopt;
  }
  return line.substr(word.size() + 1);
}

// "<name> {<identifier>}" of a description line of that kind.
std::optional<TTypeDescription> ParseDescription(std::string_view line) {
  TTypeDescription type;
  std::optional<std::string_view> rest = AfterWord(line, kCoClassWord);
  // Kind keeps its CoClass default when the coclass word matches, and becomes Interface only on
  // the fallback.
  if (!rest) {
    rest = AfterWord(line, kInterfaceWord);
    type.Kind = TTypeKind::Interface;
  }
  if (!rest) return std::nullopt;
  // Everything after the first blank, spaces included, goes whole to StringToGUID.
  const size_t blank = rest->find(' ');
  if (blank == std::string_view::npos || !IsName(rest->substr(0, blank))) return std::nullopt;
  const std::optional<TGUID> guid = StringToGUID(rest->substr(blank + 1));
  if (!guid) return std::nullopt;
  type.Name = std::string(rest->substr(0, blank));
  type.Guid = *guid;
  return type;
}

// The lines of text, split at LF; a final LF ends the last line and starts none.
std::vector<std::string_view> Lines(std::string_view text) {
  std::vector<std::string_view> lines;
  size_t begin = 0;
  // A CR before an LF stays part of its line, and an empty line between two LFs is kept as an
  // empty line. For example, "a\n\nb" gives three lines, and the empty one then fails
  // ParseDescription.
  while (begin < text.size()) {
    size_t end = text.find('\n', begin);
    if (end == std::string_view::npos) end = text.size();
    lines.push_back(text.substr(begin, end - begin));
    begin = end + 1;
  }
  return lines;
}

std::string LineReason(size_t index) {
  return "строка " + std::to_string(index + 1) + " библиотеки типов не читается";
}

// Fills library from text; answers why text cannot be read, empty when it can.
std::string ParseLines(std::string_view text, TTypeLibrary& library) {
  const std::vector<std::string_view> lines = Lines(text);
  if (lines.empty() || lines[0] != kHeaderLine) return LineReason(0);
  const std::optional<std::string_view> name =
      lines.size() > 1 ? AfterWord(lines[1], kLibraryWord) : std::nullopt;
  if (!name || !IsName(*name)) return LineReason(1);
  library.Name = std::string(*name);
  // Each line from index 2 on must be a coclass or interface line. A second library line fails
  // here.
  for (size_t i = 2; i < lines.size(); ++i) {
    std::optional<TTypeDescription> type = ParseDescription(lines[i]);
    if (!type) return LineReason(i);
    library.Types.push_back(std::move(*type));
  }
  return {};
}

std::string SectionReason(platform::TElfSectionResult result) {
  switch (result) {
    case platform::TElfSectionResult::NotElf:
      return "файл не является библиотекой ELF64 или повреждён";
    case platform::TElfSectionResult::Missing:
      return "в файле нет библиотеки типов";
    case platform::TElfSectionResult::TooLarge:
      return "библиотека типов больше " + std::to_string(kMaxTypeLibSize) + " байт";
    case platform::TElfSectionResult::Found:
      break;
  }
  return {};
}

std::string Quoted(const std::string& path) {
  return "\"" + path + "\"";
}

std::string TypeWord(TTypeKind kind) {
  return std::string(kind == TTypeKind::CoClass ? kCoClassWord : kInterfaceWord);
}

}  // namespace

TTypeLibrary LoadTypeLib(const std::string& path) {
  std::vector<uint8_t> bytes;
  platform::TElfSectionResult result;
  // A system error from reading the file becomes the same EOleSysError as a malformed section.
  // CannotLoad never returns, so result is set whenever it is used below.
  try {
    result = platform::ReadElfSection(path, kTypeLibSectionName, kMaxTypeLibSize, bytes);
  } catch (const std::system_error& e) {
    CannotLoad(e.what());
  }
  if (result != platform::TElfSectionResult::Found) {
    CannotLoad(Quoted(path) + ": " + SectionReason(result));
  }
  TTypeLibrary library;
  // The section bytes are read in place as UTF-8 text, with no copy.
  const std::string reason = ParseLines(
      std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), library);
  if (!reason.empty()) CannotLoad(Quoted(path) + ": " + reason);
  return library;
}

TTypeLibrary ParseTypeLib(std::string_view text) {
  TTypeLibrary library;
  const std::string reason = ParseLines(text, library);
  if (!reason.empty()) CannotLoad(reason);
  return library;
}

std::string FormatTypeLib(const TTypeLibrary& library) {
  std::string text(kHeaderLine);
  text += '\n';
  text += std::string(kLibraryWord) + " " + library.Name + "\n";
  for (const TTypeDescription& type : library.Types) {
    text += TypeWord(type.Kind) + " " + type.Name + " " + GUIDToString(type.Guid) + "\n";
  }
  return text;
}

}  // namespace xel2::com
