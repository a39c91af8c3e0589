#include "engine/commit_recovery.h"

#include <exception>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "engine/commit_journal.h"
#include "engine/name_rules.h"
#include "engine/transaction.h"
#include "platform/atomic_file.h"
#include "platform/paths.h"
#include "util/boot_log.h"
#include "util/sys_utils.h"

namespace xel2 {
namespace {

std::optional<std::string> ReadSmallFile(platform::IFileSystem& fs, const std::string& path) {
  if (fs.IsSymbolicLink(path) || !fs.FileExists(path)) return std::nullopt;
  return ReadFileUpTo(path, kMaxJournalSize, fs);
}

// Whether name leads out of folder: a folder on the way that is a link leading outside (a
// link that stays inside only names another folder of it, as the engines allow), or the
// staged file itself a link.
bool LeadsOutOfFolder(platform::IFileSystem& fs, const std::string& folder, std::string_view name) {
  return !LinkLeadingOutside(fs, folder, name).empty() ||
         fs.IsSymbolicLink(platform::JoinPath(folder, name));
}

std::optional<std::vector<TJournalEntry>> ReadJournal(platform::IFileSystem& fs,
                                                      const std::string& folder,
                                                      const std::string& journal) {
  const std::optional<std::string> text = ReadSmallFile(fs, journal);
  if (!text) return std::nullopt;
  std::optional<std::vector<TJournalEntry>> entries = ParseJournal(*text);
  if (!entries) return std::nullopt;
  for (const TJournalEntry& entry : *entries)
    if (LeadsOutOfFolder(fs, folder, entry.Name)) return std::nullopt;
  return entries;
}

// Whether the copy of target is in place: its staged name is gone, and the target exists as
// a file other than its old contents.
bool IsInstalled(platform::IFileSystem& fs, const std::string& target) {
  const std::string aside = target + std::string(kStagedDelSuffix);
  return !fs.Exists(target + std::string(kStagedNewSuffix)) && fs.FileExists(target) &&
         !IsKeptInPlace(target, aside, fs);
}

// Rebuilds the commit; false when a copy is neither staged nor in place, so the commit cannot
// be finished.
bool Rebuild(platform::IFileSystem& fs, const std::vector<std::string>& staged,
             const std::vector<TJournalEntry>& entries, TUpdaterTransaction& transaction) {
  bool whole = true;
  for (size_t i = 0; i < entries.size(); ++i) {
    transaction.AddChange(staged[i], entries[i].Action);
    if (entries[i].Action != TActionUpdate::actCopy) continue;
    const std::string target = StagedTarget(staged[i]);
    if (IsInstalled(fs, target)) {
      transaction.MarkInstalled(target);
    } else if (!fs.FileExists(staged[i])) {
      whole = false;
    }
  }
  return whole;
}

void RemoveLeftovers(platform::IFileSystem& fs, const std::vector<std::string>& staged,
                     const std::vector<TJournalEntry>& entries) {
  for (size_t i = 0; i < entries.size(); ++i) {
    if (!fs.FileExists(staged[i]) || fs.IsSymbolicLink(staged[i])) continue;
    const bool keepsOldFile =
        entries[i].Action == TActionUpdate::actDelete && !fs.Exists(StagedTarget(staged[i]));
    if (!keepsOldFile) DeleteQuietly(staged[i], fs);
  }
}

TRecoveryOutcome Settle(platform::IFileSystem& fs, std::string_view folder,
                        const std::vector<TJournalEntry>& entries) {
  std::vector<std::string> staged;
  for (const TJournalEntry& entry : entries)
    staged.push_back(platform::JoinPath(folder, entry.Name));
  TUpdaterTransaction transaction(fs);
  TRecoveryOutcome outcome = TRecoveryOutcome::kRolledBack;
  if (Rebuild(fs, staged, entries, transaction)) {
    try {
      transaction.CommitChanges();
      outcome = TRecoveryOutcome::kCompleted;
    } catch (const std::exception& e) {
      BootLog(std::string("Interrupted update could not be completed: ") + e.what());
    }
  }
  if (outcome == TRecoveryOutcome::kRolledBack) transaction.RollbackChanges();
  RemoveLeftovers(fs, staged, entries);
  return outcome;
}

// A commit killed while its journal was being written leaves the journal's temporary file
// and no journal; nothing else would ever remove it.
void RemoveJournalTemporaries(platform::IFileSystem& fs, std::string_view folder) {
  std::vector<platform::DirEntry> entries;
  try {
    entries = fs.List(folder, platform::TemporaryPrefix(kCommitJournalName) + "*");
  } catch (const std::system_error&) {
    return;  // a folder that cannot be listed now is cleaned at a later start
  }
  for (const platform::DirEntry& entry : entries) {
    const std::string path = platform::JoinPath(folder, entry.Name);
    if (platform::IsTemporaryOf(entry.Name, kCommitJournalName) && !entry.IsFolder &&
        !fs.IsSymbolicLink(path))
      DeleteQuietly(path, fs);
  }
}

}  // namespace

TRecoveryOutcome RecoverInterruptedCommit(std::string_view folder, platform::IFileSystem& fs) {
  RemoveJournalTemporaries(fs, folder);
  const std::string journal = CommitJournalPath(folder);
  if (!fs.Exists(journal)) return TRecoveryOutcome::kNoJournal;
  TRecoveryOutcome outcome = TRecoveryOutcome::kRefused;
  try {
    if (const auto entries = ReadJournal(fs, std::string(folder), journal)) {
      outcome = Settle(fs, folder, *entries);
      BootLog((outcome == TRecoveryOutcome::kCompleted ? "Interrupted update completed: "
                                                       : "Interrupted update rolled back: ") +
              std::to_string(entries->size()) + " staged files");
    } else {
      BootLog("Commit journal refused: " + journal);
    }
  } catch (const std::system_error& e) {
    // Kept for the next start: a disk that fails to read now may read then.
    BootLog(std::string("Commit journal could not be read: ") + e.what());
    return outcome;
  }
  DeleteQuietly(journal, fs);
  return outcome;
}

}  // namespace xel2
