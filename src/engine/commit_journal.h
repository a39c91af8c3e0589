// The commit journal: a small text file beside the program files that names every staged file
// of a commit before its first step, so that a process that starts after a crash can finish
// that commit or undo it. The text is this program's own; a journal that does not read as one
// (another program's file, a torn or edited one) is refused as a whole.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/transaction.h"

namespace xel2 {

// The journal's name in the program folder; its suffix keeps it out of every inventory as the
// staged files are (IsStagedName).
inline constexpr std::string_view kCommitJournalName = "xel2-commit.~jrn";
static_assert(kCommitJournalName.ends_with(kJournalSuffix));

// A journal larger than this is not one of ours.
inline constexpr size_t kMaxJournalSize = 64u << 20;

// One staged file of the commit: its name relative to the program folder, '/' between the
// components.
struct TJournalEntry {
  TActionUpdate Action = TActionUpdate::actCopy;
  std::string Name;

  bool operator==(const TJournalEntry&) const = default;
};

// The journal's path in folder.
std::string CommitJournalPath(std::string_view folder);

// Whether name may be journalled: relative, inside the folder (no "." or ".." component, no
// empty one), no '\\' or control character, and ending in the staged suffix of action.
bool IsJournalName(std::string_view name, TActionUpdate action);

// The staged file fileName (a full path) relative to folder; nullopt when it is not below
// folder or is no name IsJournalName accepts. Doubled separators count as one.
std::optional<std::string> JournalName(std::string_view folder, std::string_view fileName,
                                       TActionUpdate action);

std::string FormatJournal(const std::vector<TJournalEntry>& entries);
// The entries of a journal text; nullopt when the text is not a whole journal of this program
// or any of its names fails IsJournalName.
std::optional<std::vector<TJournalEntry>> ParseJournal(std::string_view text);

}  // namespace xel2
