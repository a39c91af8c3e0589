#include "platform/paths.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>

#include "platform/file_handle.h"
#include "platform/fs_error.h"
#include "platform/unicode.h"

namespace xel2::platform {
namespace {

bool IsNavigation(std::string_view component) {
  return component.empty() || component == "." || component == "..";
}

// The entry of folder whose name equals component ignoring case; the smallest in byte order
// when there are several. Empty when none matches or the folder cannot be read.
std::optional<std::string> FindIgnoringCase(const std::string& folder, std::string_view component) {
  DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
  if (dir == nullptr) return std::nullopt;
  std::optional<std::string> best;
  while (const dirent* entry = readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == ".." || !SameText(name, component)) continue;
    if (!best || name < *best) best = std::string(name);
  }
  closedir(dir);
  return best;
}

// 0 when an entry of that name exists (a dangling link counts), else the errno.
int LookupError(const std::string& path) {
  struct stat st;
  return fstatat(AT_FDCWD, path.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : errno;
}

// Appends the disk spelling of component to resolved (which is empty or ends with '/');
// false when it does not exist, so the caller stops looking further down.
bool AppendResolved(std::string& resolved, std::string_view component) {
  const size_t base = resolved.size();
  resolved += component;
  const int error = LookupError(resolved);
  if (error == 0) return true;
  // Only a missing name is worth a scan; a file used as a folder or an unreadable folder
  // would fail the same way under any spelling.
  if (error != ENOENT) return false;
  const std::optional<std::string> found = FindIgnoringCase(resolved.substr(0, base), component);
  if (!found) return false;
  resolved.replace(base, std::string::npos, *found);
  return true;
}

// The usual miss is a new name in a folder that exists as spelled: then only the last
// component needs looking up, not every folder above it. None when the parent does not exist
// as spelled or the last component is navigation, where the full walk decides.
std::optional<std::string> ResolveInExistingParent(const std::string& disk) {
  const size_t slash = disk.rfind('/');
  if (slash == std::string::npos || slash == 0) return std::nullopt;
  const std::string_view last = std::string_view(disk).substr(slash + 1);
  if (IsNavigation(last)) return std::nullopt;
  std::string resolved = disk.substr(0, slash);
  if (LookupError(resolved) != 0) return std::nullopt;
  resolved += '/';
  if (!AppendResolved(resolved, last)) return disk;
  return resolved;
}

std::optional<std::string> AbsoluteEnv(const char* name) {
  const char* value = getenv(name);
  if (value == nullptr || value[0] != '/') return std::nullopt;
  return std::string(value);
}

std::string WithTrailingSeparator(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  if (path.back() != '/') path += '/';
  return path;
}

// $primary, else $HOME + fallback; throws when neither is an absolute folder.
std::string UserFolder(const char* primary, std::string_view home_relative) {
  if (std::optional<std::string> value = AbsoluteEnv(primary)) return WithTrailingSeparator(*value);
  if (std::optional<std::string> home = AbsoluteEnv("HOME"))
    return WithTrailingSeparator(JoinPath(*home, home_relative));
  throw FileError(ENOENT, "find the user folder", primary);
}

std::string FolderFromEnv(const char* name, std::string_view fallback) {
  return WithTrailingSeparator(AbsoluteEnv(name).value_or(std::string(fallback)));
}

// Whether path leads to a folder of this user (links followed: the user may point the variable
// at a link of their own).
bool IsOwnFolder(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid();
}

// Only the owner may create, replace or remove what lies in it.
bool IsPrivateFolder(const struct stat& st) {
  constexpr mode_t kOthersWrite = S_IWGRP | S_IWOTH;
  return S_ISDIR(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & kOthersWrite) == 0;
}

}  // namespace

bool IsPathSeparator(char c) {
  return c == '\\' || c == '/';
}

std::string ToDiskPath(std::string_view path) {
  std::string out(path);
  for (char& c : out)
    if (c == '\\') c = '/';
  return out;
}

std::string ResolvePath(std::string_view path) {
  const std::string disk = ToDiskPath(path);
  // A path that exists as spelled resolves to itself, since an exact match wins at every
  // component: one lookup instead of one per component.
  if (LookupError(disk) == 0) return disk;
  if (std::optional<std::string> resolved = ResolveInExistingParent(disk)) return *resolved;
  std::string resolved;
  resolved.reserve(disk.size());
  bool looking = true;
  size_t start = 0;
  while (true) {
    const size_t end = std::min(disk.find('/', start), disk.size());
    const std::string_view component = std::string_view(disk).substr(start, end - start);
    if (looking && !IsNavigation(component)) {
      looking = AppendResolved(resolved, component);
    } else {
      resolved += component;
    }
    if (end == disk.size()) break;
    resolved += '/';
    start = end + 1;
  }
  return resolved;
}

std::string JoinPath(std::string_view a, std::string_view b) {
  std::string head = ToDiskPath(a);
  std::string tail = ToDiskPath(b);
  if (head.empty()) return tail;
  if (tail.empty()) return head;
  while (head.size() > 1 && head.back() == '/') head.pop_back();
  size_t skip = 0;
  while (skip < tail.size() && tail[skip] == '/') ++skip;
  if (head.back() != '/') head += '/';
  head.append(tail, skip);
  return head;
}

std::string ProgramPath() {
  std::string buffer(256, '\0');
  while (true) {
    const ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n < 0) throw FileError(errno, "read the program path", "/proc/self/exe");
    if (static_cast<size_t>(n) < buffer.size()) {
      buffer.resize(static_cast<size_t>(n));
      return buffer;
    }
    buffer.resize(buffer.size() * 2);
  }
}

std::string ProgramDir() {
  const std::string path = ProgramPath();
  return path.substr(0, path.rfind('/') + 1);
}

std::string UserDataDir() {
  std::string folder = UserFolder("XDG_DATA_HOME", ".local/share");
  if (!CreateDirectories(folder))
    throw FileError(errno != 0 ? errno : EIO, "create folder", folder);
  return folder;
}

std::string UserConfigDir() {
  return UserFolder("XDG_CONFIG_HOME", ".config");
}

std::string RuntimeDir() {
  if (std::optional<std::string> runtime = AbsoluteEnv("XDG_RUNTIME_DIR");
      runtime && IsOwnFolder(*runtime)) {
    return WithTrailingSeparator(*runtime);
  }
  return PrivateRuntimeDir("/tmp");
}

std::string PrivateRuntimeDir(std::string_view parent) {
  const std::string folder = JoinPath(parent, "xel2-runtime-" + std::to_string(geteuid()));
  if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
    throw FileError(errno, "create folder", folder);
  struct stat st;
  if (lstat(folder.c_str(), &st) != 0) throw FileError(errno, "inspect folder", folder);
  if (!S_ISDIR(st.st_mode)) throw FileError(ENOTDIR, "use as the private runtime folder", folder);
  if (!IsPrivateFolder(st)) throw FileError(EPERM, "use as the private runtime folder", folder);
  return folder + "/";
}

std::string TempDir() {
  return FolderFromEnv("TMPDIR", "/tmp");
}

}  // namespace xel2::platform
