#include "engine/update_engine.h"

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "engine/delimited_text.h"
#include "engine/files_list.h"
#include "engine/name_rules.h"
#include "engine/transaction.h"
#include "platform/current_process.h"
#include "platform/file_mode.h"
#include "platform/paths.h"
#include "platform/unicode.h"
#include "settings/updater_params.h"
#include "ui/hourglass_cursor.h"
#include "ui/prog_form.h"
#include "ui/ui.h"
#include "util/boot_log.h"
#include "util/exceptions.h"
#include "util/switches.h"
#include "util/sys_utils.h"
#include "util/text_utils.h"

namespace xel2 {
namespace {

constexpr char kProgressCaption[] = "Обновление файлов программы";
constexpr char kProgressStatus[] = "Процесс обновления..";
constexpr char kUpdaterExe[] = "updater.exe";

// A locked file gets about three seconds to become free.
constexpr int kMoveAttempts = 3;
constexpr std::chrono::milliseconds kMoveRetryStep{500};
// After each wait the windows catch up on what they missed while we slept.
constexpr int kEventRoundsAfterWait = 101;

bool& ShowProgressFormFlag() {
  static bool show = false;
  return show;
}

TProgForm*& CurrentProgressForm() {
  static TProgForm* form = nullptr;
  return form;
}

// The staged files are flushed while they are written, so that the commit's wait for the disk
// covers only the last of them.
void StageFlushingInBackground(platform::IFileSystem& fs, const std::function<void()>& work,
                               std::string_view folder) {
  const auto flushing = folder.empty() ? nullptr : fs.FlushInBackground(folder);
  work();
}

std::string WithTrailingSeparator(std::string path) {
  if (!path.empty() && !platform::IsPathSeparator(path.back())) path += '/';
  return path;
}

bool ContainsIgnoringCase(const std::vector<std::string>& list, std::string_view value) {
  return std::any_of(list.begin(), list.end(),
                     [value](const std::string& item) { return SameText(item, value); });
}

void AppendItemMasks(const XmlNode& resource, std::vector<std::string>& masks) {
  for (const XmlNode& item : ChildElements(GetChildNode(resource, "ITEM"))) {
    std::string path;
    if (TryGetAttrNotEmpty(item, "PATH", path) && !ContainsIgnoringCase(masks, path))
      masks.push_back(std::move(path));
  }
}

// Masks of the staged names in every folder that masks reach: "bin\*.dll" gives
// "bin\*.~new" and "bin\*.~del", and the mask of the temporary files of a copy there.
std::vector<std::string> StagedMasks(const std::vector<std::string>& masks) {
  std::vector<std::string> staged;
  for (const std::string& mask : masks) {
    const std::string_view folder = FolderOf(mask);
    const std::string prefix = folder.empty() ? std::string() : std::string(folder) + "\\";
    for (std::string pattern : {prefix + "*" + std::string(kStagedNewSuffix),
                                prefix + "*" + std::string(kStagedDelSuffix),
                                prefix + std::string(platform::kCopyTemporaryPrefix) + "*"})
      if (!ContainsIgnoringCase(staged, pattern)) staged.push_back(std::move(pattern));
  }
  return staged;
}

std::string_view LeafOfKey(std::string_view key) {
  const size_t separator = key.find_last_of("\\/");
  return separator == std::string_view::npos ? key : key.substr(separator + 1);
}

enum class AsideOutcome { kSetAside, kNameTaken, kFailed };

AsideOutcome OutcomeOf(const std::system_error& e) {
  return e.code().value() == EEXIST ? AsideOutcome::kNameTaken : AsideOutcome::kFailed;
}

// Errors that say only "this file system has no hard links here".
bool LinksUnsupported(int error) {
  return error == EPERM || error == EXDEV || error == ENOTSUP || error == EOPNOTSUPP ||
         error == EMLINK;
}

// The old contents get the second name while the program file stays where it is, so that a
// program killed at any moment before the commit leaves a program that still starts. Without
// hard links (FAT, exFAT, some network file systems) the second name is a copy, a clone where
// the file system has them: renaming the file aside would leave no program file until the
// commit, and none at all when the process dies meanwhile.
AsideOutcome TrySetAside(platform::IFileSystem& fs, const std::string& from,
                         const std::string& to) {
  try {
    fs.CreateHardLink(from, to);
    return AsideOutcome::kSetAside;
  } catch (const std::system_error& e) {
    if (!LinksUnsupported(e.code().value())) return OutcomeOf(e);
  }
  try {
    fs.CopyFile(from, to, true);
    return AsideOutcome::kSetAside;
  } catch (const std::system_error& e) {
    return OutcomeOf(e);
  }
}

// A stale ".~del" that is a second name of the program file itself (a run that died before
// its commit) only loses that name: clearing its read-only bit would change the program file.
void RemoveStaleAside(platform::IFileSystem& fs, const std::string& fileName,
                      const std::string& aside) {
  // The usual case, asked once: each look for a missing name reads the folder.
  if (!fs.Exists(aside)) return;
  if (fs.SameFile(fileName, aside)) {
    fs.DeleteFile(aside);
  } else if (fs.FileExists(aside)) {
    ForceDeleteFile(aside, fs);
  }
}

// The process's transaction for the length of a scope.
class TransactionInstance {
 public:
  TransactionInstance(platform::IFileSystem& fs, std::string_view journalFolder) {
    TUpdaterTransaction::GlobalInitInstance(fs, std::string(journalFolder));
  }
  ~TransactionInstance() { TUpdaterTransaction::GlobalFreeInstance(); }
  TransactionInstance(const TransactionInstance&) = delete;
  TransactionInstance& operator=(const TransactionInstance&) = delete;
};

}  // namespace

std::string UpdateFailedText(std::string_view name) {
  return "Не удалось обновить файл: " + std::string(name);
}

std::string CopyingFileStatus(std::string_view name) {
  return "Копируется файл: " + std::string(name);
}

void RaiseUpdateError(const std::string& text) {
  BootLog(text);
  throw ENError(text, -1);
}

bool ShowProgressForm() {
  return ShowProgressFormFlag();
}

void SetShowProgressForm(bool show) {
  ShowProgressFormFlag() = show;
}

TProgForm* UpdateProgressForm() {
  return CurrentProgressForm();
}

TUpdateProgressScope::TUpdateProgressScope(bool show) {
  CurrentProgressForm() = nullptr;
  if (!show || !ShowProgressForm()) return;
  form_ = std::make_unique<TProgForm>(kProgressCaption, kProgressStatus);
  form_->Show();
  CurrentProgressForm() = form_.get();
}

TUpdateProgressScope::~TUpdateProgressScope() {
  CurrentProgressForm() = nullptr;
}

void RunInTransaction(platform::IFileSystem& fs, const std::function<void()>& work,
                      std::string_view journalFolder) {
  const TransactionInstance transaction(fs, journalFolder);
  try {
    StageFlushingInBackground(fs, work, journalFolder);
    TUpdaterTransaction::GlobalCommitChanges();
  } catch (...) {
    TUpdaterTransaction::GlobalRollbackChanges();
    throw;
  }
}

TUpdateEngine::TUpdateEngine(TUpdateEngineOptions options)
    : FExePath(WithTrailingSeparator(options.ExePath.empty() ? GetExePath() : options.ExePath)),
      FResData(UpdaterParams().GetResData()),
      FResNames(TUpdaterParams::GetResNames(FResData, true)),
      fs_(&options.Services.FileSystem.get()),
      sleep_(std::move(options.Services.Sleep)),
      now_(std::move(options.Services.Now)),
      checksumCacheDir_(std::move(options.ChecksumCacheDir)) {}

std::vector<std::string> TUpdateEngine::GetResNames() const {
  return FResNames;
}

std::string TUpdateEngine::GetExePath() {
  return platform::ProgramDir();
}

std::string TUpdateEngine::LookupPath(std::string_view pathes, bool raiseException,
                                      platform::IFileSystem& fs) {
  const HourglassCursor hourglass;
  for (const std::string& item : SplitDelimitedText(pathes)) {
    const std::string_view trimmed = TrimBlanks(item);
    if (trimmed.empty()) continue;
    if (fs.DirectoryExists(platform::ToDiskPath(NormalizePath(trimmed))))
      return std::string(trimmed);
  }
  const std::string text = "Ни один путь из списка " + std::string(pathes) + " не доступен. ";
  BootLog(text);
  if (raiseException) throw ENError(text, -1);
  return {};
}

std::vector<std::string> UpdaterArguments(const std::vector<std::string>& switches, pid_t processId,
                                          bool interactive, std::string_view engineParams,
                                          int updateKind) {
  std::vector<std::string> arguments = switches;
  arguments.push_back("/ROOTPROCESS:" + std::to_string(processId));
  if (!interactive) arguments.emplace_back("/UPDATEMODE");
  if (!engineParams.empty()) arguments.emplace_back(engineParams);
  arguments.push_back("/UPDATEKIND:" + std::to_string(updateKind));
  return arguments;
}

void TUpdateEngine::StartUpdater(const platform::TServices& services, bool interactive,
                                 std::string_view engineParams) {
  const std::vector<std::string> arguments =
      UpdaterArguments(ParamList().Entries(), platform::CurrentProcessId(), interactive,
                       engineParams, UpdaterParams().UpdateKind());
  try {
    services.StartProcess(GetExePath() + kUpdaterExe, arguments);
  } catch (const std::system_error& e) {
    BootLog(std::string("Updater start failed: ") + e.what());
  }
}

std::vector<std::string> TUpdateEngine::GetResourceMasks(
    const std::vector<std::string>& names) const {
  std::vector<std::string> masks;
  for (const XmlNode& resource : ChildElements(GetChildNode(FResData, "RESOURCE"))) {
    if (resource.Name() != "RESOURCE") continue;
    std::string name;
    if (!TryGetAttrStr(resource, "NAME", name) || !ContainsIgnoringCase(names, name)) continue;
    AppendItemMasks(resource, masks);
  }
  return masks;
}

std::string ReduceDoubledBackslashes(std::string_view text) {
  std::string result;
  result.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    result += text[i];
    if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == '\\') ++i;
  }
  return result;
}

void TUpdateEngine::MoveFileAside(const std::string& fileName) {
  if (!fs_->FileExists(fileName)) return;
  const std::string aside = fileName + std::string(kStagedDelSuffix);
  // A stale ".~del" is rare, and asking for a name that does not exist costs a scan of the
  // whole folder (it might exist in other letter case), so the rename itself finds it out;
  // removing it does not count as an attempt.
  bool staleRemoved = false;
  for (int attempt = 1; attempt <= kMoveAttempts;) {
    const AsideOutcome outcome = TrySetAside(*fs_, fileName, aside);
    if (outcome == AsideOutcome::kSetAside) {
      TUpdaterTransaction::GlobalAddChange(aside, TActionUpdate::actDelete);
      return;
    }
    if (outcome == AsideOutcome::kNameTaken && !staleRemoved) {
      staleRemoved = true;
      RemoveStaleAside(*fs_, fileName, aside);
      continue;
    }
    Sleep(kMoveRetryStep * attempt);
    for (int round = 0; round < kEventRoundsAfterWait; ++round) Ui()->ProcessMessages();
    ++attempt;
  }
  RaiseUpdateError(UpdateFailedText(ReduceDoubledBackslashes(fileName)));
}

std::optional<mode_t> TUpdateEngine::ProgramFileMode(const std::string& target) const {
  if (const std::optional<mode_t> mode = fs_->Permissions(target)) return mode;
  return fs_->Permissions(target + std::string(kStagedDelSuffix));
}

void TUpdateEngine::KeepProgramFileMode(const std::string& staged,
                                        std::optional<mode_t> mode) const {
  if (!mode || fs_->Permissions(staged) == mode) return;
  try {
    fs_->SetPermissions(staged, *mode);
  } catch (const std::system_error& e) {
    if (!platform::ModesNotKept(platform::ResolvePath(staged), e.code().value())) throw;
  }
}

void TUpdateEngine::RunUpdateTransaction(const std::vector<std::string>& masks,
                                         const std::function<void()>& work) {
  RunInTransaction(*fs_, work, FExePath);
  RemoveLeftovers(masks);
}

void TUpdateEngine::RemoveLeftovers(const std::vector<std::string>& masks) {
  std::unique_ptr<TFilesList> leftovers;
  try {
    if (!TFilesList::BuildFileList(StagedMasks(masks), FExePath, leftovers, *fs_)) return;
  } catch (const std::system_error& e) {
    // The update is committed; what cannot be listed now is removed by a later one.
    BootLog(std::string("Staged files left: ") + e.what());
    return;
  }
  for (int i = 0; i < leftovers->Count(); ++i) {
    const std::string& key = leftovers->Key(i);
    // A wildcard folder part of a mask matches files too, so the listing of staged masks can
    // hold program files: only a staged name, or a copy's temporary file (a copy set aside
    // that was killed midway), is ours to remove.
    if (!IsStagedName(key) && !platform::IsCopyTemporary(LeafOfKey(key))) continue;
    const std::string path = platform::JoinPath(FExePath, key);
    if (fs_->IsSymbolicLink(path) || !LinkLeadingOutside(*fs_, FExePath, key).empty()) continue;
    DeleteQuietly(path, *fs_);
  }
}

void TUpdateEngine::RefuseLinkOutside(std::string_view key, std::string_view name) const {
  const std::string_view link = LinkLeadingOutside(*fs_, FExePath, key);
  if (!link.empty())
    RaiseUpdateError(UpdateFailedText(name) + ". Папка " + std::string(link) +
                     " — ссылка, ведущая за пределы папки программы.");
}

void TUpdateEngine::Sleep(std::chrono::milliseconds duration) const {
  sleep_(duration);
}

}  // namespace xel2
