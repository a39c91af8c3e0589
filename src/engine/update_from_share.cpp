/*
 * Brings the program folder in line with a share folder. CompareInventories pairs the two sorted
 * inventories into files to copy and files to delete. HasUpdates and Synchronize both reach that
 * comparison through CompareWithShare, which first checks that the share folder exists and holds
 * the marker library. Synchronize applies the result inside RunUpdateTransaction. Copies are
 * staged as ".~new" files, possibly ahead of time by TStagingAhead threads, and registered with
 * the transaction. Deletions move the local file aside, and all copies are processed before any
 * deletion.
 */
#include "engine/update_from_share.h"

#include <memory>
#include <system_error>

#include "engine/file_info.h"
#include "engine/files_list.h"
#include "engine/name_rules.h"
#include "engine/staging_ahead.h"
#include "platform/paths.h"
#include "platform/unicode.h"
#include "ui/prog_form.h"
#include "util/boot_log.h"

namespace xel2 {
namespace {

// The library a valid update folder always holds.
constexpr char kShareMarker[] = "servintf.dll";
constexpr char kSharePathSwitch[] = "/UPDATESHAREPATH:";

// The first entry of list with key that no earlier share key took; -1 when none is left.
// Keys repeat when two masks match one file, and each local entry answers one share entry.
int FindUnmatched(const TFilesList& list, const std::string& key,
                  const std::vector<bool>& matched) {
  // The loop walks forward from where Find leaves index through the entries whose key equals key
  // ignoring case, and takes the first one not yet matched. For example, with "a.dll" listed twice
  // on both sides, the first share key takes the first entry and the second takes the next.
  int index = 0;
  if (!list.Find(key, index)) return -1;
  for (; index < list.Count() && CompareText(list.Key(index), key) == 0; ++index)
    if (!matched[static_cast<size_t>(index)]) return index;
  return -1;
}

std::string InvalidShareText(const std::string& path) {
  return "Папка: " + path + " не содержит необходимых файлов.";
}

// The share folder as the user wrote it, without the trailing separators that only say
// "folder"; a lone separator is the root and stays.
std::string WithoutTrailingSeparators(std::string_view path) {
  while (path.size() > 1 && platform::IsPathSeparator(path.back())) path.remove_suffix(1);
  // For example, "/mnt/share//" comes out as "/mnt/share", while "/" stays "/".
  return std::string(path);
}

}  // namespace

TShareDifferences CompareInventories(const TFilesList& share, const TFilesList* local) {
  TShareDifferences differences;
  // There is one flag per local entry. With no local inventory the vector is empty, so every share
  // key is copied and the delete pass does nothing.
  std::vector<bool> matched(local != nullptr ? static_cast<size_t>(local->Count()) : 0);
  for (int i = 0; i < share.Count(); ++i) {
    const std::string& key = share.Key(i);
    // Staged names are skipped before pairing, so they never take a local entry away from a
    // program file.
    if (IsStagedName(key)) continue;
    const int found = local != nullptr ? FindUnmatched(*local, key, matched) : -1;
    const TFileInfo* record = share.Data(i);
    // A paired local entry is marked even when the records differ, so it is overwritten by the
    // copy and never also deleted. local->Data is reached only when found >= 0, which needs local.
    if (found >= 0) matched[static_cast<size_t>(found)] = true;
    if (found < 0 || !record->Equals(local->Data(found))) {
      differences.Copy.push_back(key);
      differences.CopySizes.push_back(static_cast<uint64_t>(record->Size()));
    }
  }
  for (size_t i = 0; i < matched.size(); ++i) {
    const std::string& key = local->Key(static_cast<int>(i));
    if (!matched[i] && !IsStagedName(key)) differences.Delete.push_back(key);
  }
  return differences;
}

TUpdateFromShare::TUpdateFromShare(std::string_view updatePath, bool exShare,
                                   TUpdateEngineOptions options, unsigned stagingThreads)
    : TUpdateEngine(std::move(options)),
      FUpdatePath(WithoutTrailingSeparators(updatePath)),
      FExShare(exShare),
      stagingThreads_(stagingThreads) {}

bool TUpdateFromShare::HasUpdates() {
  // An empty path gives nullopt and FIsUpdate keeps its previous value. Otherwise CompareWithShare
  // has just reset it.
  if (const auto differences = CompareWithShare(GetResourceMasks(GetResNames())))
    FIsUpdate = !differences->Copy.empty() || !differences->Delete.empty();
  return FIsUpdate;
}

void TUpdateFromShare::Synchronize(const std::vector<std::string>& names) {
  const std::vector<std::string> masks = GetResourceMasks(names);
  const TUpdateProgressScope progress;
  RunUpdateTransaction(masks, [&] {
    if (const auto differences = CompareWithShare(masks)) Apply(*differences);
  });
}

std::string TUpdateFromShare::GetEngineParams() {
  return kSharePathSwitch + FUpdatePath;
}

std::optional<TShareDifferences> TUpdateFromShare::CompareWithShare(
    const std::vector<std::string>& masks) {
  if (FUpdatePath.empty()) return std::nullopt;
  // The flag is reset before the checks, so a throwing check never leaves a stale true behind.
  FIsUpdate = false;
  CheckShare();
  return FindDifferences(masks);
}

void TUpdateFromShare::CheckShare() const {
  if (!FileSystem().DirectoryExists(FUpdatePath))
    RaiseUpdateError("Указанный путь: " + FUpdatePath + " не доступен. ");
  if (!FileSystem().FileExists(platform::JoinPath(FUpdatePath, kShareMarker)))
    RaiseUpdateError(InvalidShareText(FUpdatePath));
}

TShareDifferences TUpdateFromShare::FindDifferences(const std::vector<std::string>& masks) const {
  std::unique_ptr<TFilesList> share;
  // Failing to build the share list counts as an invalid share. The local result is not checked,
  // and CompareInventories accepts a null local list.
  if (!TFilesList::BuildFileList(masks, platform::ToDiskPath(FUpdatePath), share, FileSystem()))
    RaiseUpdateError(InvalidShareText(FUpdatePath));
  std::unique_ptr<TFilesList> local;
  TFilesList::BuildFileList(masks, ExePath(), local, FileSystem());
  return CompareInventories(*share, local.get());
}

void TUpdateFromShare::Apply(const TShareDifferences& differences) {
  // The maximum is one step per copy and per deletion, matching one ProcessFile call each.
  if (TProgForm* form = UpdateProgressForm())
    form->SetMax(static_cast<int>(differences.Copy.size() + differences.Delete.size()));
  {
    std::vector<TStagingJob> jobs;
    for (size_t i = 0; i < differences.Copy.size(); ++i) {
      const std::string& name = differences.Copy[i];
      // An outside name gets an empty job so that job indices stay equal to Copy indices.
      // CopyFromShare then raises for it in LocalPath before waiting.
      if (!IsLocalName(name)) {
        jobs.emplace_back();
        continue;
      }
      const std::string target = platform::JoinPath(ExePath(), name);
      jobs.push_back({SourcePath(name), target + std::string(kStagedNewSuffix),
                      platform::JoinPath(ExePath(), FolderOf(name)),
                      i < differences.CopySizes.size() ? differences.CopySizes[i] : 0});
    }
    TStagingAhead staging(FileSystem(), std::move(jobs), stagingThreads_);
    for (size_t i = 0; i < differences.Copy.size(); ++i)
      ProcessFile(differences.Copy[i], TActionUpdate::actCopy,
                  [&staging, i] { return staging.Wait(i); });
  }
  for (const std::string& name : differences.Delete)
    ProcessFile(name, TActionUpdate::actDelete, {});
}

void TUpdateFromShare::ProcessFile(const std::string& name, TActionUpdate action,
                                   const TAwaitStaged& awaitStaged) {
  const std::string status =
      action == TActionUpdate::actCopy ? CopyingFileStatus(name) : "Удаляется файл: " + name;
  if (TProgForm* form = UpdateProgressForm()) form->SetStatus(status);
  BootLog(status);
  if (action == TActionUpdate::actCopy) {
    CopyFromShare(name, awaitStaged);
  } else {
    MoveFileAside(LocalPath(name));
  }
}

void TUpdateFromShare::CopyFromShare(const std::string& name, const TAwaitStaged& awaitStaged) {
  const std::string target = LocalPath(name);
  const std::string source = SourcePath(name);
  const std::string staged = target + std::string(kStagedNewSuffix);
  try {
    FileSystem().CreateDirectories(platform::JoinPath(ExePath(), FolderOf(name)));
  } catch (const std::system_error&) {
    RaiseUpdateError(UpdateFailedText(name));
  }
  // The mode is read before MoveFileAside empties target.
  const std::optional<mode_t> mode = ProgramFileMode(target);
  MoveFileAside(target);
  const bool stagedAhead = awaitStaged && awaitStaged();
  // Without a finished copy made ahead, a ".~new" left by an earlier run is reused when it already
  // equals the source. Only otherwise is the file copied again.
  if (!stagedAhead && !TFileInfo::CompareFilesEquals(source, staged, false, FileSystem())) {
    try {
      FileSystem().CopyFile(source, staged, false);
    } catch (const std::system_error&) {
      RaiseUpdateError(UpdateFailedText(name));
    }
  }
  try {
    KeepProgramFileMode(staged, mode);
  } catch (const std::system_error&) {
    RaiseUpdateError(UpdateFailedText(name));
  }
  TUpdaterTransaction::GlobalAddChange(staged, TActionUpdate::actCopy);
}

bool TUpdateFromShare::IsLocalName(const std::string& name) const {
  // Unlike LocalPath this never raises. Apply uses it to decide which names get a staging job.
  return IsKeyBelowRoot(name) && LinkLeadingOutside(FileSystem(), ExePath(), name).empty();
}

std::string TUpdateFromShare::LocalPath(const std::string& name) const {
  if (!IsKeyBelowRoot(name)) RaiseUpdateError(UpdateFailedText(name));
  RefuseLinkOutside(name, name);
  return platform::JoinPath(ExePath(), name);
}

std::string TUpdateFromShare::SourcePath(const std::string& name) const {
  return platform::JoinPath(FUpdatePath, name);
}

}  // namespace xel2
