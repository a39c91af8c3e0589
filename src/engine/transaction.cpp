#include "engine/transaction.h"

#include <algorithm>
#include <exception>
#include <memory>
#include <system_error>

#include "engine/commit_journal.h"
#include "platform/paths.h"
#include "platform/unicode.h"
#include "util/boot_log.h"
#include "util/exceptions.h"
#include "util/parallel_for.h"

namespace xel2 {
namespace {

// Deletions in flight at once in the delete pass; more gain nothing measurable.
constexpr unsigned kDeletionThreads = 8;
// The blocks in which a copy set aside is compared with its target.
constexpr size_t kCompareBlock = 64 * 1024;

// The text the list orders by; letter case is left to CompareText.
std::string ListKey(std::string_view fileName) {
  return platform::ToDiskPath(fileName);
}

bool KeyLess(const TChange& change, const std::string& key) {
  return CompareText(ListKey(change.FileName), key) < 0;
}

// Clears the read-only bit the way the delete pass needs it: an OS failure becomes EOSError
// with the system's own text.
void ClearReadOnly(std::string_view fileName, platform::IFileSystem& fs) {
  try {
    fs.SetReadOnly(fileName, false);
  } catch (const std::system_error& e) {
    throw EOSError(e.code().message(), e.code().value());
  }
}

std::unique_ptr<TUpdaterTransaction>& GlobalInstance() {
  static std::unique_ptr<TUpdaterTransaction> instance;
  return instance;
}

// Without an instance no caller has handed over a file system. The transaction made here is
// empty, so its commit or rollback touches no file whichever file system it holds.
TUpdaterTransaction& GlobalInstanceOrEmpty() {
  std::unique_ptr<TUpdaterTransaction>& instance = GlobalInstance();
  if (!instance) instance = std::make_unique<TUpdaterTransaction>(platform::RealFileSystem());
  return *instance;
}

// Fills buffer as far as the file goes: fewer bytes than size only at its end.
size_t ReadFully(platform::IReadableFile& file, char* buffer, size_t size) {
  size_t done = 0;
  while (done < size) {
    const size_t n = file.Read(buffer + done, size - done);
    if (n == 0) break;
    done += n;
  }
  return done;
}

bool SameBytes(std::string_view a, std::string_view b, platform::IFileSystem& fs) {
  if (fs.FileSize(a) != fs.FileSize(b)) return false;
  const std::unique_ptr<platform::IReadableFile> fileA = fs.OpenForReading(a);
  const std::unique_ptr<platform::IReadableFile> fileB = fs.OpenForReading(b);
  std::vector<char> bufferA(kCompareBlock), bufferB(kCompareBlock);
  while (true) {
    const size_t readA = ReadFully(*fileA, bufferA.data(), kCompareBlock);
    const size_t readB = ReadFully(*fileB, bufferB.data(), kCompareBlock);
    if (readA != readB || !std::equal(bufferA.begin(), bufferA.begin() + readA, bufferB.begin()))
      return false;
    if (readA < kCompareBlock) return true;
  }
}

}  // namespace

bool TChangeList::Add(std::string_view fileName, TActionUpdate action) {
  const std::string key = ListKey(fileName);
  const auto at = std::lower_bound(items_.begin(), items_.end(), key, KeyLess);
  if (at != items_.end() && CompareText(ListKey(at->FileName), key) == 0) return false;
  items_.insert(at, TChange{std::string(fileName), action});
  return true;
}

const TChange* TChangeList::Find(std::string_view fileName) const {
  const std::string key = ListKey(fileName);
  const auto at = std::lower_bound(items_.begin(), items_.end(), key, KeyLess);
  if (at == items_.end() || CompareText(ListKey(at->FileName), key) != 0) return nullptr;
  return &*at;
}

std::string StagedTarget(std::string_view stagedName) {
  std::u32string chars = Utf8ToUtf32(stagedName);
  chars.resize(chars.size() > kStagingSuffixLength ? chars.size() - kStagingSuffixLength : 0);
  return Utf32ToUtf8(chars);
}

bool IsKeptInPlace(std::string_view target, std::string_view aside, platform::IFileSystem& fs) {
  if (fs.SameFile(target, aside)) return true;
  try {
    // A copy aside keeps its file's time, which an installed new version of the same bytes
    // (one that differs by its time alone) does not share.
    return fs.FileExists(target) && fs.FileExists(aside) &&
           fs.ModifiedTime(target) == fs.ModifiedTime(aside) && SameBytes(target, aside, fs);
  } catch (const std::system_error&) {
    return false;
  }
}

void DeleteQuietly(std::string_view fileName, platform::IFileSystem& fs) {
  try {
    fs.DeleteFile(fileName);
  } catch (const std::system_error&) {
    // A file still in use stays; a later update removes it.
  }
}

void ForceDeleteFile(std::string_view fileName, platform::IFileSystem& fs) {
  ClearReadOnly(fileName, fs);
  DeleteQuietly(fileName, fs);
}

TUpdaterTransaction::TUpdaterTransaction(platform::IFileSystem& fs, std::string journalFolder)
    : fs_(fs), journalFolder_(std::move(journalFolder)) {}

void TUpdaterTransaction::AddChange(std::string_view fileName, TActionUpdate action) {
  FChangesList.Add(fileName, action);
}

void TUpdaterTransaction::MarkInstalled(std::string_view target) {
  FCommitedChanges.Add(target, TActionUpdate::actCopy);
}

void TUpdaterTransaction::CommitChanges() {
  if (FCommitCompleted) return;
  WaitForDisk(StagedFiles());
  WriteJournal();
  InstallStagedFiles();
  WaitForDisk(InstalledTargets());
  RemoveReplacedFiles();
  FCommitCompleted = true;
  RemoveJournal();
}

void TUpdaterTransaction::WriteJournal() {
  if (journalFolder_.empty()) return;
  std::vector<TJournalEntry> entries;
  for (const TChange& change : FChangesList) {
    std::optional<std::string> name = JournalName(journalFolder_, change.FileName, change.Action);
    if (!name) throw Exception("Staged file outside the program folder: " + change.FileName);
    entries.push_back({change.Action, std::move(*name)});
  }
  fs_.WriteFileAtomically(CommitJournalPath(journalFolder_), FormatJournal(entries));
  journalWritten_ = true;
}

void TUpdaterTransaction::RemoveJournal() {
  if (!journalWritten_) return;
  DeleteQuietly(CommitJournalPath(journalFolder_), fs_);
  journalWritten_ = false;
}

std::vector<std::string> TUpdaterTransaction::StagedFiles() const {
  std::vector<std::string> names;
  for (const TChange& change : FChangesList) {
    const std::string target = StagedTarget(change.FileName);
    if (change.Action == TActionUpdate::actCopy) {
      // A commit resumed from its journal finds some copies already installed under the target.
      if (FCommitedChanges.Find(target) == nullptr) names.push_back(change.FileName);
    } else if (!HasCopyFor(target) && fs_.FileExists(change.FileName) && fs_.FileExists(target) &&
               !fs_.SameFile(target, change.FileName)) {
      // A ".~del" that is a copy (no hard links here) holds the only old contents once the
      // commit went on. One beside a ".~new" lies in its folder, so the wait for that covers
      // it; a second name of its target, or the target renamed, is on the disk already.
      names.push_back(change.FileName);
    }
  }
  return names;
}

std::vector<std::string> TUpdaterTransaction::InstalledTargets() const {
  std::vector<std::string> names;
  for (const TChange& committed : FCommitedChanges) names.push_back(committed.FileName);
  return names;
}

void TUpdaterTransaction::WaitForDisk(const std::vector<std::string>& fileNames) {
  if (fileNames.empty()) return;
  try {
    fs_.FlushToDisk(fileNames);
  } catch (const std::system_error& e) {
    BootLog(e.what());
    const ENError error("Не удалось записать обновление на диск.", -1);
    LogException(error);
    throw error;
  }
}

void TUpdaterTransaction::InstallStagedFiles() {
  for (const TChange& change : FChangesList) {
    if (change.Action != TActionUpdate::actCopy) continue;
    const std::string target = StagedTarget(change.FileName);
    if (FCommitedChanges.Find(target) != nullptr) continue;
    try {
      Install(change.FileName, target);
    } catch (const std::system_error&) {
      const ENError error("Не удалось скопировать файл: " + target, -1);
      LogException(error);
      throw error;
    }
    FCommitedChanges.Add(target, TActionUpdate::actCopy);
  }
}

void TUpdaterTransaction::Install(const std::string& staged, const std::string& target) {
  // A target whose old contents were set aside is replaced in one step, so it is never
  // missing; any other target must not exist, as a file nobody set aside is not ours to drop.
  if (IsRegisteredDeletion(target + std::string(kStagedDelSuffix))) {
    fs_.ReplaceFile(staged, target);
  } else {
    fs_.Rename(staged, target);
  }
}

void TUpdaterTransaction::RemoveReplacedFiles() {
  // Clearing a bit is the only step here that can fail; doing it for every file before the
  // first deletion means a failure still finds every old file on disk for the rollback.
  for (const TChange& change : FChangesList)
    if (change.Action == TActionUpdate::actDelete && fs_.FileExists(change.FileName))
      ClearReadOnly(change.FileName, fs_);
  std::vector<const TChange*> deletions;
  for (const TChange& change : FChangesList)
    if (change.Action == TActionUpdate::actDelete) deletions.push_back(&change);
  // Where the file system discards freed blocks online, each deletion waits for the disk;
  // several in flight overlap those waits.
  ParallelFor(deletions.size(), kDeletionThreads,
              [&](size_t i) { RemoveReplacedFile(deletions[i]->FileName); });
}

void TUpdaterTransaction::RemoveReplacedFile(const std::string& aside) const {
  // The target goes before its ".~del": a commit resumed after a crash between the two
  // still finds the ".~del" and knows the target was set aside.
  const std::string target = StagedTarget(aside);
  if (!HasCopyFor(target) && IsKeptInPlace(target, aside, fs_)) DeleteQuietly(target, fs_);
  if (fs_.Exists(aside)) DeleteQuietly(aside, fs_);
}

void TUpdaterTransaction::RollbackChanges() {
  if (FCommitCompleted) return;
  UninstallCommittedFiles();
  RestoreReplacedFiles();
  RemoveJournal();
}

void TUpdaterTransaction::UninstallCommittedFiles() {
  for (const TChange& committed : FCommitedChanges) Uninstall(committed.FileName);
}

void TUpdaterTransaction::Uninstall(const std::string& target) {
  const std::string staged = target + std::string(kStagedNewSuffix);
  const std::string aside = target + std::string(kStagedDelSuffix);
  // A ".~del" of an earlier run may sit beside a target that did not exist before this
  // update; moving it in would bring back a file that run had removed.
  if (IsRegisteredDeletion(aside) && fs_.Exists(aside)) {
    // The new version keeps its staged name as a second name, or as a copy where links are
    // missing, and the old one replaces it in one step: the target is never missing. A new
    // version that cannot be kept costs only a download in the next run.
    if (!LinkQuietly(target, staged)) CopyQuietly(target, staged);
    ReplaceQuietly(aside, target);
    return;
  }
  if (fs_.Exists(target)) RenameQuietly(target, staged);
}

void TUpdaterTransaction::RestoreReplacedFiles() {
  for (const TChange& change : FChangesList) {
    if (change.Action != TActionUpdate::actDelete) continue;
    const std::string target = StagedTarget(change.FileName);
    if (IsKeptInPlace(target, change.FileName, fs_)) {
      DeleteQuietly(change.FileName, fs_);
    } else {
      RenameQuietly(change.FileName, target);
    }
  }
}

bool TUpdaterTransaction::IsRegisteredDeletion(std::string_view fileName) const {
  const TChange* change = FChangesList.Find(fileName);
  return change != nullptr && change->Action == TActionUpdate::actDelete;
}

bool TUpdaterTransaction::HasCopyFor(std::string_view target) const {
  const TChange* change = FChangesList.Find(std::string(target) + std::string(kStagedNewSuffix));
  return change != nullptr && change->Action == TActionUpdate::actCopy;
}

void TUpdaterTransaction::RenameQuietly(const std::string& from, const std::string& to) {
  try {
    fs_.Rename(from, to);
  } catch (const std::exception&) {
    // Each file is put back on its own; one that cannot be must not keep the others away.
  }
}

void TUpdaterTransaction::ReplaceQuietly(const std::string& from, const std::string& to) {
  try {
    fs_.ReplaceFile(from, to);
  } catch (const std::exception&) {
    // As RenameQuietly: the others are still put back.
  }
}

void TUpdaterTransaction::CopyQuietly(const std::string& from, const std::string& to) {
  try {
    fs_.CopyFile(from, to, false);
  } catch (const std::exception&) {
    // As RenameQuietly: the others are still put back.
  }
}

bool TUpdaterTransaction::LinkQuietly(const std::string& existing, const std::string& link) {
  try {
    fs_.CreateHardLink(existing, link);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

void TUpdaterTransaction::GlobalInitInstance(platform::IFileSystem& fs, std::string journalFolder) {
  std::unique_ptr<TUpdaterTransaction>& instance = GlobalInstance();
  instance.reset();
  instance = std::make_unique<TUpdaterTransaction>(fs, std::move(journalFolder));
}

void TUpdaterTransaction::GlobalFreeInstance() {
  GlobalInstance().reset();
}

void TUpdaterTransaction::GlobalAddChange(std::string_view fileName, TActionUpdate action) {
  if (const std::unique_ptr<TUpdaterTransaction>& instance = GlobalInstance())
    instance->AddChange(fileName, action);
}

void TUpdaterTransaction::GlobalCommitChanges() {
  GlobalInstanceOrEmpty().CommitChanges();
}

void TUpdaterTransaction::GlobalRollbackChanges() {
  GlobalInstanceOrEmpty().RollbackChanges();
}

}  // namespace xel2
