/*
 * Writes and reads the commit journal as lines of text: a header line, one "word<TAB>name" line
 * per staged file, and an end line, every line ending in a newline so a torn file is caught. Names
 * pass IsJournalName both when JournalName derives them from full paths and again when
 * ParseJournal reads them back. A parsed journal therefore only names relative paths inside the
 * folder that end in the staged suffix of their action.
 */
#include "engine/commit_journal.h"

#include "platform/paths.h"
#include "platform/unicode.h"

namespace xel2 {
namespace {

constexpr std::string_view kHeader = "XEL2 commit journal 1";
constexpr std::string_view kEnd = "end";
constexpr std::string_view kCopyWord = "copy";
constexpr std::string_view kDeleteWord = "delete";
constexpr size_t kMaxNameLength = 4096;

// Any action other than actCopy gets the delete suffix.
std::string_view SuffixOf(TActionUpdate action) {
  return action == TActionUpdate::actCopy ? kStagedNewSuffix : kStagedDelSuffix;
}

// Control characters include tab and newline, which would break the line format; refusing '\\'
// leaves '/' as the only separator a name can hold.
bool HasUnsafeCharacter(std::string_view name) {
  for (const char c : name)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f || c == '\\') return true;
  return false;
}

// Walks the '/'-separated parts: "a//b" gives an empty part, "a/" an empty last part, "./x" a "."
// part, and each of these is refused.
bool HasBadComponent(std::string_view name) {
  size_t start = 0;
  while (true) {
    const size_t slash = name.find('/', start);
    // When no slash is left, slash - start is huge and substr simply takes the rest of the name.
    const std::string_view part = name.substr(start, slash - start);
    if (part.empty() || part == "." || part == "..") return true;
    if (slash == std::string_view::npos) return false;
    start = slash + 1;
  }
}

// Keeps the first '/' of every run: "a//b///c" becomes "a/b/c".
std::string CollapseSeparators(std::string_view path) {
  std::string out;
  for (const char c : path)
    if (c != '/' || out.empty() || out.back() != '/') out += c;
  return out;
}

// Splits text into lines; false when the last line lacks its line end (a torn file).
bool SplitLines(std::string_view text, std::vector<std::string_view>& lines) {
  // Empty text gives no lines and true; ParseJournal then refuses it with its check for at least
  // two lines.
  while (!text.empty()) {
    const size_t end = text.find('\n');
    if (end == std::string_view::npos) return false;
    lines.push_back(text.substr(0, end));
    text.remove_prefix(end + 1);
  }
  return true;
}

std::optional<TJournalEntry> ParseEntry(std::string_view line) {
  const size_t tab = line.find('\t');
  if (tab == std::string_view::npos) return std::nullopt;
  const std::string_view word = line.substr(0, tab);
  TJournalEntry entry;
  if (word == kCopyWord) {
    entry.Action = TActionUpdate::actCopy;
  } else if (word == kDeleteWord) {
    entry.Action = TActionUpdate::actDelete;
  } else {
    return std::nullopt;
  }
  entry.Name = std::string(line.substr(tab + 1));
  if (!IsJournalName(entry.Name, entry.Action)) return std::nullopt;
  return entry;
}

}  // namespace

std::string CommitJournalPath(std::string_view folder) {
  return platform::JoinPath(folder, kCommitJournalName);
}

bool IsJournalName(std::string_view name, TActionUpdate action) {
  const std::string_view suffix = SuffixOf(action);
  // A name no longer than its suffix is refused, so the suffix alone, with no file name before it,
  // never passes.
  if (name.empty() || name.size() > kMaxNameLength || name.size() <= suffix.size()) return false;
  if (name.front() == '/' || HasUnsafeCharacter(name) || HasBadComponent(name)) return false;
  return SameTextAscii(name.substr(name.size() - suffix.size()), suffix);
}

std::optional<std::string> JournalName(std::string_view folder, std::string_view fileName,
                                       TActionUpdate action) {
  // Both sides go through ToDiskPath and collapsing before the prefix test, and base gets a
  // trailing '/', so folder "/p" does not claim "/pa/x". Example: folder "/p/" and file
  // "/p//sub/a" plus the suffix give "sub/a" plus the suffix.
  std::string base = CollapseSeparators(platform::ToDiskPath(folder));
  if (base.empty() || base.back() != '/') base += '/';
  const std::string path = CollapseSeparators(platform::ToDiskPath(fileName));
  if (!path.starts_with(base)) return std::nullopt;
  std::string name = path.substr(base.size());
  if (!IsJournalName(name, action)) return std::nullopt;
  return name;
}

std::string FormatJournal(const std::vector<TJournalEntry>& entries) {
  std::string text = std::string(kHeader) + '\n';
  for (const TJournalEntry& entry : entries) {
    text += entry.Action == TActionUpdate::actCopy ? kCopyWord : kDeleteWord;
    text += '\t';
    text += entry.Name;
    text += '\n';
  }
  text += std::string(kEnd) + '\n';
  return text;
}

std::optional<std::vector<TJournalEntry>> ParseJournal(std::string_view text) {
  std::vector<std::string_view> lines;
  if (text.size() > kMaxJournalSize || !SplitLines(text, lines)) return std::nullopt;
  // The first line must be the header and the last the end line, so a journal cut before its end
  // line is refused even when every line is whole.
  if (lines.size() < 2 || lines.front() != kHeader || lines.back() != kEnd) return std::nullopt;
  std::vector<TJournalEntry> entries;
  // Only the lines between header and end are entries; a single bad entry refuses the whole
  // journal.
  for (size_t i = 1; i + 1 < lines.size(); ++i) {
    std::optional<TJournalEntry> entry = ParseEntry(lines[i]);
    if (!entry) return std::nullopt;
    entries.push_back(std::move(*entry));
  }
  return entries;
}

}  // namespace xel2
