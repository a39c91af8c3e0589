/*
 * Builds the get_file request, reads the numbers and flags of the server's answers, and checks and
 * maps the server's file names and times. The functions keep no state; each works on its arguments
 * alone. IsServerNameBelowRoot runs RelativeServerName before its checks, so they see one
 * separator for each run of them.
 */
#include "engine/server_protocol.h"

#include "engine/name_rules.h"
#include "platform/paths.h"
#include "platform/unicode.h"
#include "util/convert.h"
#include "util/xml_text.h"

namespace xel2 {
namespace {

// The library of the component model; the copy in use cannot be replaced while it is loaded.
constexpr std::string_view kServerLibraryName = "\\SERVINTF.DLL";
// StoredName returns this when the whole name equals kServerLibraryName; both begin with '\', so
// only the file at the root matches.
constexpr std::string_view kStoredLibraryName = "\\_SERVINTF.DLL";

// The years the DOS date-time form can hold; DosFileTime refuses a time outside them.
constexpr int kFirstDosYear = 1980;
constexpr int kLastDosYear = 2107;

// The cast to unsigned char keeps UTF-8 bytes above 0x7F, negative as char, from counting as
// control characters.
bool HasDriveOrControl(std::string_view name) {
  for (const char c : name)
    if (c == ':' || static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return true;
  return false;
}

}  // namespace

const char* EAssertionFailed::ClassName() const noexcept {
  return "EAssertionFailed";
}

std::string PieceSizeAssertionText() {
  return "Assertion failure (client\\updater\\src\\ClientUpdateUtils, line 595)";
}

std::string GetFileRequest(std::string_view name, uint64_t offset) {
  return "<CLIENTUPDATE action=\"get_file\" file_name=\"" + EscapeXmlAttribute(name) +
         "\" max_size=\"" + std::to_string(kMaxPieceSize) + "\" offset = \"" +
         std::to_string(offset) + "\"/>";
}

bool ParseFinished(std::string_view text) {
  double number = 0;
  // The number is tried before the words, so "0.0" reads false and "2" reads true.
  if (TryStrToFloat(text, number)) return number != 0;
  if (SameTextAscii(text, "true")) return true;
  if (SameTextAscii(text, "false")) return false;
  throw EConvertError("'" + std::string(text) + "' is not a valid boolean value");
}

int64_t ParsePartSize(const std::optional<std::string>& text) {
  return StrToInt64(text.value_or(""));
}

uint32_t InstructionCRC(const std::optional<std::string>& text) {
  int64_t value = 0;
  // The low 32 bits are kept, so "4294967296" gives 0, the same as no check.
  if (!text || !TryStrToInt64(*text, value)) return 0;
  return static_cast<uint32_t>(static_cast<uint64_t>(value));
}

std::optional<uint64_t> InstructionSize(const std::optional<std::string>& text) {
  int64_t value = 0;
  // A negative value is refused before the cast, which would otherwise turn it into a huge size.
  if (!text || !TryStrToInt64(*text, value) || value < 0) return std::nullopt;
  return static_cast<uint64_t>(value);
}

bool IsServerNameBelowRoot(std::string_view name) {
  // Runs of separators are made one first; "\bin\\x" becomes "bin\x" and passes instead of showing
  // an empty part.
  const std::string relative = RelativeServerName(name);
  return !HasDriveOrControl(relative) && IsKeyBelowRoot(relative);
}

std::string RelativeServerName(std::string_view name) {
  if (name.starts_with('\\')) name.remove_prefix(1);
  std::string relative;
  relative.reserve(name.size());
  // A separator is dropped only when the last kept character is one. For example, "\a//b" loses
  // its leading '\' and becomes "a/b".
  for (const char c : name)
    if (!platform::IsPathSeparator(c) || relative.empty() ||
        !platform::IsPathSeparator(relative.back()))
      relative += c;
  return relative;
}

std::string StoredName(std::string_view name) {
  // The whole name must match, so "\bin\SERVINTF.DLL" is stored as it is.
  if (SameTextAscii(name, kServerLibraryName)) return std::string(kStoredLibraryName);
  return std::string(name);
}

std::optional<TDateTime> DosFileTime(TDateTime time) {
  DateParts date;
  TimeParts clock;
  DecodeDateTime(time, date, clock);
  if (date.Year < kFirstDosYear || date.Year > kLastDosYear) return std::nullopt;
  // For example, 13:45:37.250 becomes 13:45:36.000.
  clock.Second -= clock.Second % 2;
  clock.Millisecond = 0;
  TDateTime result = 0;
  if (!TryEncodeDateTime(date, clock, result)) return std::nullopt;
  return result;
}

}  // namespace xel2
