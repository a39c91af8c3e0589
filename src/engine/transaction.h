// The update transaction: the one place that turns the files an engine staged beside their
// targets (a new version as name + ".~new", an old one moved aside as name + ".~del") into the
// installed state, or back into the state before the update.
//
// There is one transaction per process, reached through the class-level Global... operations.
// It is used only by the thread that runs the update; nothing here takes a lock. (The delete
// pass of a commit spreads its deletions over a few threads of its own, which only read it.)
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system.h"

namespace xel2 {

enum class TActionUpdate { actCopy = 0, actDelete = 1 };

// One staged file: the full path as the engine registered it, and what the commit does to it.
struct TChange {
  std::string FileName;
  TActionUpdate Action = TActionUpdate::actCopy;
};

// Names sorted ignoring case, with '\' and '/' counting as the same separator (both name the
// same file at the file-system boundary). Adding a name that is already present changes
// nothing, so the first registration keeps its spelling and its action.
class TChangeList {
 public:
  using const_iterator = std::vector<TChange>::const_iterator;

  // False when the name was already present.
  bool Add(std::string_view fileName, TActionUpdate action);
  // The entry of that name, or nullptr; valid until the next Add.
  const TChange* Find(std::string_view fileName) const;

  size_t size() const noexcept { return items_.size(); }
  bool empty() const noexcept { return items_.empty(); }
  const TChange& operator[](size_t index) const { return items_.at(index); }
  const_iterator begin() const noexcept { return items_.begin(); }
  const_iterator end() const noexcept { return items_.end(); }

 private:
  std::vector<TChange> items_;
};

// The staging suffixes; commit and rollback cut this many characters off a staged name to find
// its target, whichever suffix is there.
inline constexpr std::string_view kStagedNewSuffix = ".~new";
inline constexpr std::string_view kStagedDelSuffix = ".~del";
inline constexpr size_t kStagingSuffixLength = 5;
// The commit journal's suffix: in the staged style, so it is never taken for a program file.
inline constexpr std::string_view kJournalSuffix = ".~jrn";

class TUpdaterTransaction {
 public:
  // Every disk access goes through fs, which must outlive the transaction. With a folder (the
  // program folder the staged files lie in), the commit writes a journal there before its
  // first step and removes it when it is done (see CommitChanges); without one it keeps none.
  explicit TUpdaterTransaction(platform::IFileSystem& fs, std::string journalFolder = {});
  TUpdaterTransaction(const TUpdaterTransaction&) = delete;
  TUpdaterTransaction& operator=(const TUpdaterTransaction&) = delete;

  // Records a staged file; touches no file.
  void AddChange(std::string_view fileName, TActionUpdate action);
  // Records that target is already in place, so the commit leaves it and the rollback takes
  // it out: for a transaction rebuilt from the journal of a commit that stopped midway.
  void MarkInstalled(std::string_view target);
  const TChangeList& Changes() const noexcept { return FChangesList; }

  // First waits until every actCopy entry's contents are on the disk, so that no installed
  // file is ever found empty after a crash, and so are the ".~del" copies, which hold the only
  // old contents once a target is replaced; the engines only start the writeback of what they
  // stage, and the wait here covers all of it at once. With a journal folder, then writes the
  // journal (every entry with its action, names relative to the folder) atomically and flushed; a
  // failure, or a staged name outside the folder, throws before any file moves. Then renames every
  // actCopy entry, in list order and skipping targets MarkInstalled named, to its target: in one
  // step that replaces the target when the target's ".~del" is registered (the old contents are
  // kept there), else with a rename that never replaces. The first failure logs and throws
  // ENError("Не удалось скопировать файл: " + target, -1) and leaves the rest. Then waits
  // again until the renames are on the disk; a failing wait logs the system's text and throws
  // ENError("Не удалось записать обновление на диск.", -1). Then deletes
  // every actDelete entry that still exists as ForceDeleteFile does, except that every
  // read-only bit is cleared before the first file is deleted: a failure to clear one throws
  // EOSError out of the commit while all old files still exist, so the rollback that follows
  // can restore each of them. A target that is only deleted (no actCopy entry) and is still
  // kept in place beside its ".~del" (IsKeptInPlace) is deleted first. Last the journal is removed;
  // a failure to remove it is left for the recovery at the next start, which finds the commit
  // complete.
  // Once a commit has completed, the transaction is settled: a later commit or rollback does
  // nothing (the old files are gone, so undoing the install would leave no file at all).
  void CommitChanges();

  // Puts back what it can and never throws for a failed step: every target the commit
  // installed goes back to its ".~new" name and its registered ".~del" returns to the target
  // (the new version kept as a link, or a copy where links are missing, then one replacing
  // rename, so the target is never missing); then every actDelete entry whose target is still
  // kept in place (IsKeptInPlace) is deleted, and every other is renamed back to its target
  // (those already back fail quietly). A
  // ".~del" that this transaction did not register (one left by an earlier run) is never
  // moved to a target. Removes the journal, if one was written.
  void RollbackChanges();

  // The class-level operations on the process's one instance; there is none at start.
  // Replaces the instance with a new, empty one using fs (which must outlive it) and keeping
  // its journal in journalFolder (none when empty).
  static void GlobalInitInstance(platform::IFileSystem& fs, std::string journalFolder = {});
  static void GlobalFreeInstance();
  // Without an instance the change is not recorded.
  static void GlobalAddChange(std::string_view fileName, TActionUpdate action);
  // Both create an empty instance on the real file system when there is none.
  static void GlobalCommitChanges();
  static void GlobalRollbackChanges();

 private:
  void WriteJournal();
  void RemoveJournal();
  std::vector<std::string> StagedFiles() const;
  std::vector<std::string> InstalledTargets() const;
  void WaitForDisk(const std::vector<std::string>& fileNames);
  void InstallStagedFiles();
  void Install(const std::string& staged, const std::string& target);
  void RemoveReplacedFiles();
  void RemoveReplacedFile(const std::string& aside) const;
  void UninstallCommittedFiles();
  void Uninstall(const std::string& target);
  void RestoreReplacedFiles();
  bool IsRegisteredDeletion(std::string_view fileName) const;
  bool HasCopyFor(std::string_view target) const;
  // A step that fails is left as it is: rollback does what it can.
  void RenameQuietly(const std::string& from, const std::string& to);
  void ReplaceQuietly(const std::string& from, const std::string& to);
  void CopyQuietly(const std::string& from, const std::string& to);
  bool LinkQuietly(const std::string& existing, const std::string& link);

  platform::IFileSystem& fs_;
  std::string journalFolder_;
  bool journalWritten_ = false;
  TChangeList FChangesList;
  // Targets installed by the commit so far, all actCopy.
  TChangeList FCommitedChanges;
  bool FCommitCompleted = false;
};

// Clears the file's read-only bit, then deletes it. A failure to clear the bit throws EOSError
// with the system's message for the error and its errno (a missing file fails here); a failed
// deletion is ignored and leaves the file on disk.
void ForceDeleteFile(std::string_view fileName, platform::IFileSystem& fs);

// Whether target still holds what was set aside as aside (TUpdateEngine::MoveFileAside): both
// names of one file, or, where the file system has no hard links, two files of the same time
// and bytes, as a copy aside is (only then are both read). False when either is missing or
// cannot be read.
bool IsKeptInPlace(std::string_view target, std::string_view aside, platform::IFileSystem& fs);

// Deletes the file; a failure leaves it on disk, for a later update to remove.
void DeleteQuietly(std::string_view fileName, platform::IFileSystem& fs);

// The staged name without its last five characters (code points; "" for a shorter name).
std::string StagedTarget(std::string_view stagedName);

}  // namespace xel2
