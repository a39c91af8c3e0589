// The update transaction: the one place that turns the files an engine staged beside their
// targets (a new version as name + ".~new", an old one moved aside as name + ".~del") into the
// installed state, or back into the state before the update.
//
// There is one transaction per process, reached through the class-level Global... operations.
// It is used only by the thread that runs the update; nothing here takes a lock.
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

class TUpdaterTransaction {
 public:
  // Every disk access goes through fs, which must outlive the transaction.
  explicit TUpdaterTransaction(platform::IFileSystem& fs);
  TUpdaterTransaction(const TUpdaterTransaction&) = delete;
  TUpdaterTransaction& operator=(const TUpdaterTransaction&) = delete;

  // Records a staged file; touches no file.
  void AddChange(std::string_view fileName, TActionUpdate action);

  // First waits until every actCopy entry's contents are on the disk, so that no installed
  // file is ever found empty after a crash; the engines only start the writeback of what they
  // stage, and the wait here covers all of it at once. Then renames every actCopy entry, in
  // list order, to its target with a rename that never replaces; the first failure logs and
  // throws ENError("Не удалось скопировать файл: " + target, -1) and leaves the rest. Then
  // waits again until the renames are on the disk. A failing wait logs the system's text and
  // throws ENError("Не удалось записать обновление на диск.", -1). Then deletes every actDelete
  // entry as ForceDeleteFile does, except that every read-only bit is cleared before the first file
  // is deleted: a failure to clear one throws EOSError out of the commit while all old files still
  // exist, so the rollback that follows can restore each of them. Once a commit has completed, the
  // transaction is settled: a later commit or rollback does nothing (the old files are gone, so
  // undoing the install would leave no file at all).
  void CommitChanges();

  // Puts back what it can and never throws for a failed rename: every target the commit
  // installed goes back to its ".~new" name and its registered ".~del" returns to the target;
  // then every actDelete entry is renamed back to its target (those already back fail
  // quietly). A ".~del" that this transaction did not register (one left by an earlier run)
  // is never moved to a target.
  void RollbackChanges();

  // The class-level operations on the process's one instance; there is none at start.
  // Replaces the instance with a new, empty one using fs (which must outlive it).
  static void GlobalInitInstance(platform::IFileSystem& fs);
  static void GlobalFreeInstance();
  // Without an instance the change is not recorded.
  static void GlobalAddChange(std::string_view fileName, TActionUpdate action);
  // Both create an empty instance on the real file system when there is none.
  static void GlobalCommitChanges();
  static void GlobalRollbackChanges();

 private:
  std::vector<std::string> StagedCopies() const;
  std::vector<std::string> InstalledTargets() const;
  void WaitForDisk(const std::vector<std::string>& fileNames);
  void InstallStagedFiles();
  void RemoveReplacedFiles();
  void UninstallCommittedFiles();
  void RestoreReplacedFiles();
  bool IsRegisteredDeletion(std::string_view fileName) const;
  // A rename that fails is left as it is: rollback does what it can.
  void RenameQuietly(const std::string& from, const std::string& to);

  platform::IFileSystem& fs_;
  TChangeList FChangesList;
  // Targets installed by the commit so far, all actCopy.
  TChangeList FCommitedChanges;
  bool FCommitCompleted = false;
};

// Clears the file's read-only bit, then deletes it. A failure to clear the bit throws EOSError
// with the system's message for the error and its errno (a missing file fails here); a failed
// deletion is ignored and leaves the file on disk.
void ForceDeleteFile(std::string_view fileName, platform::IFileSystem& fs);

// The staged name without its last five characters (code points; "" for a shorter name).
std::string StagedTarget(std::string_view stagedName);

}  // namespace xel2
