/*
 * Confines every read to the release folder. IsSafeRelativeName rejects names by their text alone.
 * Open then joins an accepted name to the resolved root and opens it through
 * ReadOnlyFile::OpenBelow, which checks the links as the file is opened; an EXDEV error from it
 * means the name led outside. Scan builds the inventory from TFilesList and keeps the first
 * spelling of each key. It resolves each file and keeps only regular files strictly inside root_,
 * filling CRCs from a cache keyed by resolved path. ReadFilePiece reads one exact slice of a file
 * Open returned.
 */
#include "appserver/release_folder.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <system_error>

#include "appserver/error_answer.h"
#include "engine/file_info.h"
#include "engine/files_list.h"
#include "platform/file_system.h"
#include "platform/paths.h"
#include "platform/unicode.h"
#include "util/sys_utils.h"

namespace xel2::appserver {

namespace {

namespace fs = std::filesystem;

// The resolved form of path, or "" when it cannot be resolved (missing, a loop, no access).
std::string Canonical(const std::string& path) {
  // The error_code overload reports failure instead of throwing, so a missing file, a link loop or
  // a refused access all come back as "".
  std::error_code error;
  const fs::path resolved = fs::canonical(path, error);
  return error ? std::string() : resolved.string();
}

bool IsRegularFile(const std::string& path) {
  // A failure to examine the path leaves the result false, so it counts as not a regular file;
  // symbolic links are followed before the test.
  std::error_code error;
  return fs::is_regular_file(path, error);
}

std::vector<std::string_view> NameParts(std::string_view name) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  // Runs one step past the end so the last part is pushed too. Empty parts are kept: "a//b/" gives
  // "a", "", "b", "".
  for (size_t i = 0; i <= name.size(); ++i) {
    if (i == name.size() || platform::IsPathSeparator(name[i])) {
      parts.push_back(name.substr(start, i - start));
      start = i + 1;
    }
  }
  return parts;
}

std::string_view WithoutProtocolRoot(std::string_view name) {
  return name.starts_with('\\') ? name.substr(1) : name;
}

}  // namespace

bool IsSafeRelativeName(std::string_view name) {
  // Tested on the raw name, before one leading '\' is stripped, so a name opening with two
  // backslashes is refused while one backslash passes on.
  if (name.starts_with('/') || name.starts_with("\\\\")) return false;
  const std::string_view relative = WithoutProtocolRoot(name);
  if (relative.empty()) return false;
  for (const char c : relative) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F || c == ':') return false;
  }
  for (const std::string_view part : NameParts(relative)) {
    // Only a part that is exactly ".." is refused; "..." or "a..b" pass.
    if (part == "..") return false;
  }
  return true;
}

bool IsInsideFolder(std::string_view canonicalRoot, std::string_view canonicalPath) {
  // Below "/" means anything longer than "/" that starts with '/'. Otherwise a '/' must follow the
  // root, so root "/srv/rel" rejects "/srv/release" but accepts "/srv/rel/a" (size 10 > 9, path[8]
  // is '/'). The root itself never counts as inside.
  if (canonicalRoot == "/") return canonicalPath.size() > 1 && canonicalPath.starts_with('/');
  return canonicalPath.size() > canonicalRoot.size() + 1 &&
         canonicalPath.starts_with(canonicalRoot) && canonicalPath[canonicalRoot.size()] == '/';
}

TReleaseFolder::TReleaseFolder(const std::string& root) : root_(Canonical(root)) {
  std::error_code error;
  // root_ is empty when Canonical failed; the message shows the path as it was given.
  if (root_.empty() || !fs::is_directory(root_, error)) {
    throw std::runtime_error("the release folder \"" + root + "\" is not an existing folder");
  }
}

std::vector<TReleaseFile> TReleaseFolder::Scan(const std::vector<std::string>& masks,
                                               std::vector<std::string>& skipped) {
  std::unique_ptr<TFilesList> list;
  try {
    // The list may be left null, which the loop below treats as no files.
    TFilesList::BuildFileList(masks, root_, list, platform::RealFileSystem());
  } catch (const EArgumentException& e) {
    throw EServerError(kErrNotConfigured, "Список ресурсов сервера содержит неверную маску.",
                       e.Message());
  }
  std::vector<TReleaseFile> files;
  for (int i = 0; list && i < list->Count(); ++i) {
    const std::string& key = list->Key(i);
    // Keys come sorted ignoring case, so a key differing only in case follows its twin directly;
    // only the first is kept, and the later one is not added to skipped.
    if (!files.empty() && SameText(files.back().Name, key)) continue;
    const TFileInfo& info = *list->Data(i);
    const std::string path = Canonical(platform::ToDiskPath(info.FullPath()));
    // A link out of the folder, a link to a directory or a file that vanished since listing all go
    // to skipped instead of the result.
    if (path.empty() || !IsInsideFolder(root_, path) || !IsRegularFile(path)) {
      skipped.push_back(key);
      continue;
    }
    const auto size = static_cast<uint64_t>(info.Size());
    files.push_back({key, size, CachedCrc(path, size, info.FileTime())});
  }
  return files;
}

uint32_t TReleaseFolder::CachedCrc(const std::string& path, uint64_t size, TDateTime time) {
  {
    std::lock_guard lock(mutex_);
    const auto found = crcs_.find(path);
    // A hit needs the same size and time as now; any difference recomputes the CRC and overwrites
    // the entry.
    if (found != crcs_.end() && found->second.Size == size && found->second.Time == time) {
      return found->second.Crc;
    }
  }
  // Read without the lock: two threads that race compute the same value.
  const uint32_t crc = FileCRC32(path);
  std::lock_guard lock(mutex_);
  crcs_[path] = {size, time, crc};
  return crc;
}

TReleaseFolder::TOpenedFile TReleaseFolder::Open(std::string_view name) const {
  const std::string shown(name);
  if (!IsSafeRelativeName(name)) {
    throw EServerError(kErrFileRefused, "Доступ к файлу запрещен: " + shown,
                       "the name may leave the release folder");
  }
  std::string path = platform::ResolvePath(platform::JoinPath(root_, WithoutProtocolRoot(name)));
  // The part below the root starts after root_ and its '/', or after the single '/' of root "/";
  // std::min keeps substr in range for a path shorter than that.
  const size_t below = root_ == "/" ? 1 : root_.size() + 1;
  const std::string_view relative = std::string_view(path).substr(std::min(below, path.size()));
  try {
    platform::ReadOnlyFile file = platform::ReadOnlyFile::OpenBelow(root_, relative);
    return {std::move(path), std::move(file)};
  } catch (const std::system_error& e) {
    // Only EXDEV is read as leaving the folder; every other system error is reported as a missing
    // file.
    if (e.code().value() == EXDEV) {
      throw EServerError(kErrFileRefused, "Доступ к файлу запрещен: " + shown,
                         "the name leads outside the release folder");
    }
    throw EServerError(kErrFileNotFound, "Файл не найден: " + shown, e.what());
  }
}

TBytes ReadFilePiece(platform::ReadOnlyFile& file, uint64_t offset, size_t count) {
  TBytes bytes(count);
  // A short read means the file shrank after its size was taken.
  if (file.ReadAt(bytes.data(), count, offset) != count) {
    throw EServerError(kErrInternal, "Файл изменился во время чтения.",
                       "short read of a release file");
  }
  return bytes;
}

}  // namespace xel2::appserver
