/*
 * Keeps one registry root in a text file. Every read loads and parses the whole file through Load.
 * Every change goes through Modify, which takes the lock file, removes stale temporaries, reloads
 * the file, runs a lambda on the document and writes the file atomically only when the lambda
 * reports a change. Key paths from callers are joined to the normalized root name by FullPath
 * before any lookup. SetAsideIfDamaged uses the same lock to replace an unreadable file with an
 * empty one.
 */
#include "platform/registry_store.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <utility>

#include "platform/atomic_file.h"
#include "platform/file_handle.h"
#include "platform/file_lock.h"
#include "platform/fs_error.h"
#include "platform/paths.h"
#include "platform/rename.h"

namespace xel2::platform {
namespace {

// RegistryRootFile uses this path unless XEL2_SYSTEM_REG is set and not empty.
constexpr std::string_view kSystemFile = "/etc/xdg/Brelvo/system.reg";
// Appended directly to the result of UserConfigDir().
constexpr std::string_view kUserFile = "Brelvo/user.reg";

// "a/b.reg" gives "a", "/x.reg" gives "/", and "x.reg" gives ".".
std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// The lock file beside the store, with its folder made: a folder that cannot be made shows up
// as the lock file's open failing with its errno.
std::string LockFileBeside(const std::string& storePath) {
  CreateDirectories(FolderOf(storePath));
  return storePath + ".lock";
}

// The exclusive lock that serialises the changes of all processes and threads.
class WriteLock {
 public:
  // Modify and SetAsideIfDamaged keep one of these in a local for the span of their work.
  WriteLock(const std::string& storePath, mode_t mode) : lock_(LockFileBeside(storePath), mode) {}

 private:
  ExclusiveFileLock lock_;
};

// The whole file; nothing when it does not exist.
std::optional<std::string> ReadWholeFile(const std::string& path) {
  // O_CLOEXEC keeps the descriptor out of any program started by exec while it is open.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    // Only a missing file counts as absent, and Load turns that into an empty document; any other
    // open failure throws.
    if (errno == ENOENT) return std::nullopt;
    throw FileError(errno, "open", path);
  }
  std::string bytes;
  char buffer[16384];
  while (true) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    // A read cut short by a signal is retried.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // errno is saved before close, which may overwrite it.
      const int error = errno;
      close(fd);
      throw FileError(error, "read", path);
    }
    if (n == 0) break;
    bytes.append(buffer, static_cast<size_t>(n));
  }
  close(fd);
  return bytes;
}

// "20261217T203000Z": sortable, and the same on every machine whatever its time zone.
std::string UtcStamp(std::chrono::system_clock::time_point time) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char stamp[32];
  const size_t length = std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &utc);
  return std::string(stamp, length);
}

// Renames path to base, or to base + "-2", "-3"... when that name is taken; answers the name.
std::string RenameAside(const std::string& path, const std::string& base) {
  constexpr int kMaxTries = 100;
  for (int n = 1;; ++n) {
    const std::string target = n == 1 ? base : base + "-" + std::to_string(n);
    try {
      RenameNoReplace(path, target);
      return target;
    } catch (const std::system_error& e) {
      // Any error other than "exists" is rethrown at once. After trying base, then -2 up to -100,
      // the last "exists" error is rethrown too.
      if (e.code() != std::errc::file_exists || n == kMaxTries) throw;
    }
  }
}

// Callers run this before any lock or load, so a bad name fails without touching the disk.
void RequireWritableName(std::string_view what, std::string_view name) {
  if (!IsWritableRegName(name))
    throw std::system_error(EINVAL, std::generic_category(),
                            "registry " + std::string(what) + " \"" + std::string(name) +
                                "\" holds a line break or a NUL");
}

}  // namespace

std::string_view RegistryRootName(RegistryRoot root) {
  // Any root other than LocalMachine is named HKEY_CURRENT_USER.
  return root == RegistryRoot::LocalMachine ? "HKEY_LOCAL_MACHINE" : "HKEY_CURRENT_USER";
}

std::string RegistryRootFile(RegistryRoot root) {
  if (root == RegistryRoot::CurrentUser) return UserConfigDir() + std::string(kUserFile);
  const char* overridden = std::getenv("XEL2_SYSTEM_REG");
  // An empty variable counts as unset.
  return overridden != nullptr && *overridden != '\0' ? overridden : std::string(kSystemFile);
}

RegistryStore RegistryStore::ForRoot(RegistryRoot root, RegistryAccess access) {
  return RegistryStore(RegistryRootFile(root), std::string(RegistryRootName(root)), access,
                       root == RegistryRoot::CurrentUser ? 0600 : 0644);
}

// The root name is normalized once here, so FullPath only has to join it to the key path.
RegistryStore::RegistryStore(std::string filePath, std::string rootName, RegistryAccess access,
                             mode_t newFileMode)
    : filePath_(std::move(filePath)),
      rootName_(NormalizeRegPath(rootName)),
      access_(access),
      newFileMode_(newFileMode) {}

bool RegistryStore::KeyExists(std::string_view key) const {
  // The root answers true without reading the file, so it does so even when the file is missing or
  // damaged.
  if (NormalizeRegPath(key).empty()) return true;
  return Load().Find(FullPath(key)) != nullptr;
}

void RegistryStore::CreateKey(std::string_view key) {
  RequireWritableName("key", key);
  // Testing outside the lock lets a read-only store succeed for a key that exists. The lambda
  // tests again under the lock, since another process may have created the key in between, and
  // then answers false so nothing is rewritten.
  if (KeyExists(key)) return;
  Modify([&](RegDocument& document) {
    if (document.Find(FullPath(key)) != nullptr) return false;
    document.Ensure(FullPath(key));
    return true;
  });
}

bool RegistryStore::ValueExists(std::string_view key, std::string_view name) const {
  return ReadValue(key, name).has_value();
}

std::optional<RegValue> RegistryStore::ReadValue(std::string_view key,
                                                 std::string_view name) const {
  const RegDocument document = Load();
  const RegDocumentKey* found = document.Find(FullPath(key));
  if (found == nullptr) return std::nullopt;
  const RegValue* value = found->Find(name);
  if (value == nullptr) return std::nullopt;
  return *value;
}

void RegistryStore::WriteValue(std::string_view key, std::string_view name, const RegValue& value) {
  RequireWritableName("key", key);
  RequireWritableName("value", name);
  Modify([&](RegDocument& document) {
    RegDocumentKey& target = document.Ensure(FullPath(key));
    const RegValue* old = target.Find(name);
    // Equal data answers false, so the file is not rewritten.
    if (old != nullptr && *old == value) return false;
    target.Set(name, value);
    return true;
  });
}

bool RegistryStore::DeleteValue(std::string_view key, std::string_view name) {
  return Modify([&](RegDocument& document) {
    RegDocumentKey* found = document.Find(FullPath(key));
    // A missing key or value answers false, and Modify writes nothing.
    return found != nullptr && found->Erase(name);
  });
}

bool RegistryStore::DeleteKey(std::string_view key) {
  // The root is refused before any lock or load.
  if (NormalizeRegPath(key).empty())
    throw std::system_error(EINVAL, std::generic_category(),
                            "delete the root key " + rootName_ + " of " + filePath_);
  return Modify([&](RegDocument& document) { return document.EraseTree(FullPath(key)); });
}

bool RegistryStore::CopyKey(std::string_view from, std::string_view to) {
  // Only to is checked, because from is only looked up while to's keys get created.
  RequireWritableName("key", to);
  return Modify(
      [&](RegDocument& document) { return document.CopyTree(FullPath(from), FullPath(to)); });
}

std::vector<std::string> RegistryStore::SubKeyNames(std::string_view key) const {
  return Load().SubKeyNames(FullPath(key));
}

std::vector<std::string> RegistryStore::ValueNames(std::string_view key) const {
  const RegDocument document = Load();
  const RegDocumentKey* found = document.Find(FullPath(key));
  std::vector<std::string> names;
  if (found != nullptr)
    for (const RegDocumentKey::Value& value : found->Values()) names.push_back(value.Name);
  return names;
}

std::optional<DamagedRegistryFile> RegistryStore::SetAsideIfDamaged(
    std::chrono::system_clock::time_point now) {
  // The first check takes no lock, so the usual case of a readable or missing file creates no lock
  // file.
  if (!FormatFault()) return std::nullopt;
  if (access_ == RegistryAccess::ReadOnly) throw FileError(EACCES, "set aside", filePath_);
  const WriteLock lock(filePath_, newFileMode_);
  // Another process may have set it aside (or mended it) while this one waited for the lock.
  std::optional<std::string> reason = FormatFault();
  if (!reason) return std::nullopt;
  // The damaged file is renamed before the new one is written. If writing then fails, the old
  // content is kept under its new name and the missing file reads as an empty store.
  std::string keptAs = RenameAside(filePath_, filePath_ + ".damaged-" + UtcStamp(now));
  // An empty document formats as the header and a blank line.
  WriteFileAtomically(filePath_, FormatRegText(RegDocument()), newFileMode_);
  return DamagedRegistryFile{std::move(keptAs), std::move(*reason)};
}

std::string RegistryStore::FullPath(std::string_view key) const {
  const std::string relative = NormalizeRegPath(key);
  // "Software\Brelvo" becomes "HKEY_CURRENT_USER\Software\Brelvo"; the empty path becomes the root
  // name alone.
  return relative.empty() ? rootName_ : rootName_ + "\\" + relative;
}

RegDocument RegistryStore::Load() const {
  const std::optional<std::string> bytes = ReadWholeFile(filePath_);
  // A RegFormatError from the parse passes on to the caller, which is how every call fails on a
  // damaged file.
  return bytes ? ParseRegText(*bytes, filePath_) : RegDocument();
}

std::optional<std::string> RegistryStore::FormatFault() const {
  try {
    // The document is thrown away; only whether the parse throws matters. File-system errors are
    // not caught and pass on.
    Load();
    return std::nullopt;
  } catch (const RegFormatError& e) {
    return e.what();
  }
}

bool RegistryStore::Modify(const std::function<bool(RegDocument&)>& change) {
  // A read-only store is refused before the lock, so no lock file is ever created for it.
  if (access_ == RegistryAccess::ReadOnly) throw FileError(EACCES, "change", filePath_);
  const WriteLock lock(filePath_, newFileMode_);
  // Under the lock no other writer is midway, so a temporary file beside the store is one a
  // killed writer left.
  RemoveStaleTemporaries(filePath_);
  // The file is loaded again under the lock, so changes other processes made since this one last
  // read are kept.
  RegDocument document = Load();
  // When the lambda answers false, nothing is written and the lock is released on return.
  if (!change(document)) return false;
  WriteFileAtomically(filePath_, FormatRegText(document), newFileMode_);
  return true;
}

}  // namespace xel2::platform
