#include "engine/update_from_share.h"

#include <memory>
#include <system_error>

#include "engine/file_info.h"
#include "engine/files_list.h"
#include "platform/link_probe.h"
#include "platform/paths.h"
#include "platform/unicode.h"
#include "ui/prog_form.h"
#include "util/boot_log.h"
#include "util/sys_utils.h"

namespace xel2 {
namespace {

// The library a valid update folder always holds.
constexpr char kShareMarker[] = "servintf.dll";
constexpr char kSharePathSwitch[] = "/UPDATESHAREPATH:";

bool IsNavigationPart(std::string_view part) {
  return part.empty() || part == "." || part == "..";
}

size_t NextSeparator(std::string_view text, size_t from) {
  for (size_t i = from; i < text.size(); ++i)
    if (platform::IsPathSeparator(text[i])) return i;
  return std::string_view::npos;
}

// The folder part of a key ("bin\sub" of "bin\sub\a.dll"); empty for a file at the root.
std::string_view FolderOf(std::string_view key) {
  size_t last = std::string_view::npos;
  for (size_t at = NextSeparator(key, 0); at != std::string_view::npos;
       at = NextSeparator(key, at + 1))
    last = at;
  return last == std::string_view::npos ? std::string_view() : key.substr(0, last);
}

// Whether a folder on the way from root to the key's file is a symbolic link: what lies
// behind it is outside the folder we were asked to update.
bool PassesThroughLink(const std::string& root, std::string_view key) {
  const std::string_view folder = FolderOf(key);
  if (folder.empty()) return false;
  for (size_t end = NextSeparator(folder, 0);; end = NextSeparator(folder, end + 1)) {
    if (platform::IsSymbolicLink(platform::JoinPath(root, folder.substr(0, end)))) return true;
    if (end == std::string_view::npos) return false;
  }
}

// The first entry of list with key that no earlier share key took; -1 when none is left.
// Keys repeat when two masks match one file, and each local entry answers one share entry.
int FindUnmatched(const TFilesList& list, const std::string& key,
                  const std::vector<bool>& matched) {
  int index = 0;
  if (!list.Find(key, index)) return -1;
  for (; index < list.Count() && CompareText(list.Key(index), key) == 0; ++index)
    if (!matched[static_cast<size_t>(index)]) return index;
  return -1;
}

std::string InvalidShareText(const std::string& path) {
  return "Папка: " + path + " не содержит необходимых файлов.";
}

std::string UpdateFailedText(const std::string& name) {
  return "Не удалось обновить файл: " + name;
}

}  // namespace

bool IsKeyBelowRoot(std::string_view key) {
  size_t start = 0;
  while (true) {
    const size_t end = NextSeparator(key, start);
    if (IsNavigationPart(key.substr(start, end - start))) return false;
    if (end == std::string_view::npos) return true;
    start = end + 1;
  }
}

TShareDifferences CompareInventories(const TFilesList& share, const TFilesList* local) {
  TShareDifferences differences;
  std::vector<bool> matched(local != nullptr ? static_cast<size_t>(local->Count()) : 0);
  for (int i = 0; i < share.Count(); ++i) {
    const std::string& key = share.Key(i);
    const int found = local != nullptr ? FindUnmatched(*local, key, matched) : -1;
    if (found < 0) {
      differences.Copy.push_back(key);
      continue;
    }
    matched[static_cast<size_t>(found)] = true;
    if (!share.Data(i)->Equals(local->Data(found))) differences.Copy.push_back(key);
  }
  for (size_t i = 0; i < matched.size(); ++i)
    if (!matched[i]) differences.Delete.push_back(local->Key(static_cast<int>(i)));
  return differences;
}

TUpdateFromShare::TUpdateFromShare(std::string_view updatePath, bool exShare,
                                   TUpdateEngineOptions options)
    : TUpdateEngine(std::move(options)),
      FUpdatePath(NormalizePath(updatePath)),
      FExShare(exShare) {}

bool TUpdateFromShare::HasUpdates() {
  CompareWithShare(GetResourceMasks(GetResNames()),
                   [this](const std::string&, TActionUpdate) { FIsUpdate = true; });
  return FIsUpdate;
}

void TUpdateFromShare::Synchronize(const std::vector<std::string>& names) {
  const std::vector<std::string> masks = GetResourceMasks(names);
  const TUpdateProgressScope progress;
  RunInTransaction(FileSystem(), [&] {
    CompareWithShare(masks, [this](const std::string& name, TActionUpdate action) {
      ProcessFile(name, action);
    });
  });
}

std::string TUpdateFromShare::GetEngineParams() {
  return kSharePathSwitch + FUpdatePath;
}

void TUpdateFromShare::CompareWithShare(const std::vector<std::string>& masks,
                                        const TFileAction& action) {
  if (FUpdatePath.empty()) return;
  FIsUpdate = false;
  CheckShare();
  const TShareDifferences differences = FindDifferences(masks);
  for (const std::string& name : differences.Copy) action(name, TActionUpdate::actCopy);
  for (const std::string& name : differences.Delete) action(name, TActionUpdate::actDelete);
}

void TUpdateFromShare::CheckShare() const {
  if (!FileSystem().DirectoryExists(FUpdatePath))
    RaiseUpdateError("Указанный путь: " + FUpdatePath + " не доступен. ");
  if (!FileSystem().FileExists(platform::JoinPath(FUpdatePath, kShareMarker)))
    RaiseUpdateError(InvalidShareText(FUpdatePath));
}

TShareDifferences TUpdateFromShare::FindDifferences(const std::vector<std::string>& masks) const {
  std::unique_ptr<TFilesList> share;
  if (!TFilesList::BuildFileList(masks, platform::ToDiskPath(FUpdatePath), share, FileSystem()))
    RaiseUpdateError(InvalidShareText(FUpdatePath));
  std::unique_ptr<TFilesList> local;
  TFilesList::BuildFileList(masks, ExePath(), local, FileSystem());
  return CompareInventories(*share, local.get());
}

void TUpdateFromShare::ProcessFile(const std::string& name, TActionUpdate action) {
  const std::string status =
      (action == TActionUpdate::actCopy ? "Копируется файл: " : "Удаляется файл: ") + name;
  if (TProgForm* form = UpdateProgressForm()) form->SetStatus(status);
  BootLog(status);
  if (action == TActionUpdate::actCopy) {
    CopyFromShare(name);
  } else {
    MoveFileAside(LocalPath(name));
  }
}

void TUpdateFromShare::CopyFromShare(const std::string& name) {
  const std::string target = LocalPath(name);
  const std::string source = platform::JoinPath(FUpdatePath, name);
  const std::string staged = target + std::string(kStagedNewSuffix);
  FileSystem().CreateDirectories(platform::JoinPath(ExePath(), FolderOf(name)));
  MoveFileAside(target);
  if (!TFileInfo::CompareFilesEquals(source, staged, false, FileSystem())) {
    try {
      FileSystem().CopyFile(source, staged, false);
    } catch (const std::system_error&) {
      RaiseUpdateError(UpdateFailedText(name));
    }
  }
  TUpdaterTransaction::GlobalAddChange(staged, TActionUpdate::actCopy);
}

std::string TUpdateFromShare::LocalPath(const std::string& name) const {
  if (!IsKeyBelowRoot(name) || PassesThroughLink(ExePath(), name))
    RaiseUpdateError(UpdateFailedText(name));
  return platform::JoinPath(ExePath(), name);
}

}  // namespace xel2
