/*
 * Implements IFileSystem over POSIX calls in RealFs, whose single instance RealFileSystem hands
 * out. Most methods resolve their paths through ResolvePath, act with the stat family, rename,
 * unlink or chmod, and report failure as FileError with the errno and the paths. A copy is made in
 * a TempFile beside the target: the contents are cloned, or copied with copy_file_range, or read
 * and written; then mode and times are set, writeback is started, and the file is renamed into
 * place, so the target only ever holds a finished copy. Listing stats each entry and sorts by
 * folded name, and flushing syncs each file system once.
 */
#include "platform/file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <memory>
#include <optional>
#include <string>

#include "platform/atomic_file.h"
#include "platform/file_handle.h"
#include "platform/file_mode.h"
#include "platform/fs_error.h"
#include "platform/link_probe.h"
#include "platform/mask.h"
#include "platform/paths.h"
#include "platform/rename.h"
#include "platform/unicode.h"
#include "platform/unique_fd.h"

namespace xel2::platform {
namespace {

// Often enough that the commit's wait finds little left to write, seldom enough that the
// rounds cost nothing worth measuring.
constexpr std::chrono::milliseconds kBackgroundFlushPeriod{50};

// With follow false a link is examined itself, so a dangling link still exists. On failure errno
// stays as fstatat set it, which Rename reports.
std::optional<struct stat> StatOf(const std::string& path, bool follow) {
  struct stat st;
  if (fstatat(AT_FDCWD, path.c_str(), &st, follow ? 0 : AT_SYMLINK_NOFOLLOW) != 0)
    return std::nullopt;
  return st;
}

struct stat StatOrThrow(const std::string& path, std::string_view operation) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) throw FileError(errno, operation, path);
  return st;
}

// Trailing slashes are dropped first: "/a/b/" gives "/a", "/a" gives "/", and a bare "b" gives
// ".".
std::string_view ParentOf(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  const size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string_view LeafOf(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  const size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

bool SameInode(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Whether two spellings name one and the same directory entry: same file, same folder, names
// equal ignoring case. Hard links under unrelated names are different entries.
bool SameEntry(const std::string& a, const std::string& b) {
  // The entries are examined without following links, so a link and its target are not the same
  // entry.
  const auto entry_a = StatOf(a, false), entry_b = StatOf(b, false);
  if (!entry_a || !entry_b || !SameInode(*entry_a, *entry_b)) return false;
  if (!SameText(LeafOf(a), LeafOf(b))) return false;
  // The parents are compared by inode with links followed, so two spellings of one folder,
  // differing in case or going through a link, still match.
  const auto parent_a = StatOf(std::string(ParentOf(a)), true);
  const auto parent_b = StatOf(std::string(ParentOf(b)), true);
  return parent_a && parent_b && SameInode(*parent_a, *parent_b);
}

// A file under a fresh name in a folder, removed again unless Keep() is called.
class TempFile {
 public:
  explicit TempFile(std::string_view folder)
      : path_(JoinPath(folder, std::string(kCopyTemporaryPrefix) + "XXXXXX")) {
    // mkostemp fills in the XXXXXX in place, which is why the mutable buffer of path_ is handed
    // over. It creates the file exclusively.
    fd_ = mkostemp(path_.data(), O_CLOEXEC);
    if (fd_ < 0) throw FileError(errno, "create a temporary file in", folder);
  }
  ~TempFile() {
    if (fd_ >= 0) close(fd_);
    // Without Keep the file is removed, so a copy that throws leaves no temporary file behind.
    if (!kept_) unlink(path_.c_str());
  }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  int Fd() const { return fd_; }
  const std::string& Path() const { return path_; }
  // fd_ is reset even when close fails, so the destructor never closes the number again.
  int Close() {
    const int result = close(fd_);
    fd_ = -1;
    return result;
  }
  void Keep() { kept_ = true; }

 private:
  std::string path_;
  int fd_ = -1;
  bool kept_ = false;
};

// Falls back from copy_file_range for the errors that only say "not here": other file
// systems, special files, old kernels.
bool CopyRangeUnsupported(int error) {
  // Any errno not listed here is a real failure, which CopyContents returns.
  return error == EXDEV || error == EINVAL || error == ENOSYS || error == EOPNOTSUPP ||
         error == ENOTSUP || error == EBADF || error == ETXTBSY;
}

// 0 or the errno; both descriptors are advanced, so a fallback continues where it stopped.
int CopyByReadWrite(int in, int out) {
  char buffer[64 * 1024];
  while (true) {
    const ssize_t n = read(in, buffer, sizeof buffer);
    if (n == 0) return 0;
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    // The inner loop writes the whole chunk: a short write continues from done, and EINTR retries.
    for (ssize_t done = 0; done < n;) {
      const ssize_t written = write(out, buffer + done, static_cast<size_t>(n - done));
      if (written < 0 && errno != EINTR) return errno;
      if (written > 0) done += written;
    }
  }
}

int CopyContents(int in, int out) {
  // A clone shares the source's blocks: no byte is read or written, whatever the size. Where
  // the file system cannot clone (most cannot), the copy below is the fallback.
  if (ioctl(out, FICLONE, in) == 0) return 0;
  // copied_any tells a finished copy apart from a source whose size copy_file_range could not see.
  bool copied_any = false;
  while (true) {
    // With null offsets both descriptors' positions advance, so a switch to CopyByReadWrite
    // continues after what was already copied. Each call moves up to 1 GiB, and 0 means the end of
    // the source.
    const ssize_t n = copy_file_range(in, nullptr, out, nullptr, 1 << 30, 0);
    if (n > 0) {
      copied_any = true;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // A pseudo-file reports size 0 and ends copy_file_range at once although it has
    // contents; a read settles it.
    if (n == 0 && copied_any) return 0;
    // The unsupported errors, and a 0 before any byte was copied, fall through to read and write.
    if (n < 0 && !CopyRangeUnsupported(errno)) return errno;
    return CopyByReadWrite(in, out);
  }
}

[[noreturn]] void ThrowErrno(int error) {
  throw std::system_error(error, std::generic_category());
}

void CopyAttributes(int out, const struct stat& source) {
  if (const int error = SetModeIfDifferent(out, source.st_mode); error != 0) ThrowErrno(error);
  // The access and modification times are taken from the source. They are set after all contents
  // are written, since a later write would move the modification time.
  const timespec times[2] = {source.st_atim, source.st_mtim};
  if (futimens(out, times) != 0) ThrowErrno(errno);
}

// Writes the copy under a temporary name beside target and renames it into place; throws
// std::system_error carrying only the errno, the caller names the paths.
void CopyThroughTemp(int in, const struct stat& source, const std::string& target,
                     bool fail_if_exists) {
  // The temporary file sits in the target's folder, so the rename stays on one file system.
  TempFile temp(ParentOf(target));
  if (const int error = CopyContents(in, temp.Fd()); error != 0) ThrowErrno(error);
  CopyAttributes(temp.Fd(), source);
  StartWriteback(temp.Fd());
  if (temp.Close() != 0) ThrowErrno(errno);
  // With fail_if_exists, RenameNoReplace is used in place of rename, which would replace an
  // existing target.
  if (fail_if_exists) {
    RenameNoReplace(temp.Path(), target);
  } else if (rename(temp.Path().c_str(), target.c_str()) != 0) {
    ThrowErrno(errno);
  }
  // After the rename the temporary name is gone; Keep stops the destructor's unlink.
  temp.Keep();
}

int64_t NanosecondsOf(const timespec& t) {
  return static_cast<int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

// One open file of each file system that paths are on, for syncfs.
std::vector<std::pair<UniqueFd, std::string>> OneFilePerFileSystem(
    const std::vector<std::string>& paths) {
  std::vector<std::pair<UniqueFd, std::string>> files;
  std::vector<dev_t> devices;
  for (const std::string& path : paths) {
    const std::string resolved = ResolvePath(path);
    // O_NONBLOCK keeps a FIFO from blocking the open, and O_NOFOLLOW fails on a link at the final
    // name. Every path must open, and one that cannot throws before any sync runs.
    UniqueFd fd(open(resolved.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat st;
    if (fd.Get() < 0 || fstat(fd.Get(), &st) != 0) throw FileError(errno, "flush", resolved);
    // A path on a device already seen is skipped, so two files on one file system give one syncfs.
    if (std::find(devices.begin(), devices.end(), st.st_dev) != devices.end()) continue;
    devices.push_back(st.st_dev);
    files.emplace_back(std::move(fd), resolved);
  }
  return files;
}

DirEntry MakeEntry(std::string name, const struct stat& st) {
  DirEntry entry;
  entry.Name = std::move(name);
  entry.IsFolder = S_ISDIR(st.st_mode);
  // A folder's size is reported as 0.
  entry.Size = entry.IsFolder ? 0 : static_cast<uint64_t>(st.st_size);
  entry.ModifiedTime = UnixToLocalDateTime(st.st_mtim);
  // ReadOnly looks only at the owner's write bit, as IsReadOnly and SetReadOnly do.
  entry.ReadOnly = (st.st_mode & S_IWUSR) == 0;
  entry.Stamp = {NanosecondsOf(st.st_mtim), NanosecondsOf(st.st_ctim),
                 static_cast<uint64_t>(st.st_ino), static_cast<uint64_t>(st.st_dev)};
  return entry;
}

bool NameOrder(const DirEntry& a, const DirEntry& b) {
  // When CompareText finds two names equal, byte order breaks the tie, so "A" always sorts before
  // "a".
  const int folded = CompareText(a.Name, b.Name);
  return folded != 0 ? folded < 0 : a.Name < b.Name;
}

class Directory {
 public:
  explicit Directory(const std::string& path) : dir_(opendir(path.c_str())) {
    if (dir_ == nullptr) throw FileError(errno, "list", path);
  }
  // The constructor throws on failure, so dir_ is never null here.
  ~Directory() { closedir(dir_); }
  Directory(const Directory&) = delete;
  Directory& operator=(const Directory&) = delete;
  DIR* Get() const { return dir_; }

 private:
  DIR* dir_;
};

class RealWritableFile final : public IWritableFile {
 public:
  explicit RealWritableFile(NewFile file) : file_(std::move(file)) {}
  void Write(const void* data, size_t size) override { file_.Write(data, size); }
  void Close() override { file_.Close(); }

 private:
  NewFile file_;
};

class RealReadableFile final : public IReadableFile {
 public:
  explicit RealReadableFile(const std::string& path) : file_(path) {}
  size_t Read(void* buffer, size_t size) override { return file_.Read(buffer, size); }

 private:
  ReadOnlyFile file_;
};

class RealFs final : public IFileSystem {
 public:
  bool Exists(std::string_view path) override {
    return StatOf(ResolvePath(path), false).has_value();
  }

  bool FileExists(std::string_view path) override {
    const auto st = StatOf(ResolvePath(path), true);
    return st && !S_ISDIR(st->st_mode);
  }

  bool DirectoryExists(std::string_view path) override {
    const auto st = StatOf(ResolvePath(path), true);
    return st && S_ISDIR(st->st_mode);
  }

  void Rename(std::string_view from, std::string_view to) override {
    const std::string source = ResolvePath(from);
    std::string target = ResolvePath(to);
    // The source is examined without following links, so a link is renamed as itself. errno is
    // saved before the FileError is built.
    if (!StatOf(source, false)) {
      const int error = errno;
      throw FileError(error, "rename", source, target);
    }
    if (StatOf(target, false)) {
      // A target that is the same entry means only the letter case changes; any other existing
      // target is refused.
      if (!SameEntry(source, target)) throw FileError(EEXIST, "rename", source, target);
      // Only the letter case changes: the entry takes the name as the caller spelled it.
      target = JoinPath(ParentOf(target), LeafOf(ToDiskPath(to)));
    }
    RenameNoReplace(source, target);
  }

  void CopyFile(std::string_view from, std::string_view to, bool fail_if_exists) override {
    const std::string source = ResolvePath(from);
    const std::string target = ResolvePath(to);
    // An existing target is refused before the source is opened.
    if (fail_if_exists && StatOf(target, false)) throw FileError(EEXIST, "copy", source, target);
    const UniqueFd in(open(source.c_str(), O_RDONLY | O_CLOEXEC));
    if (in.Get() < 0) throw FileError(errno, "copy", source, target);
    struct stat st;
    if (fstat(in.Get(), &st) != 0) throw FileError(errno, "copy", source, target);
    // Only a folder is refused; any other source is copied by its contents.
    if (S_ISDIR(st.st_mode)) throw FileError(EISDIR, "copy", source, target);
    try {
      CopyThroughTemp(in.Get(), st, target, fail_if_exists);
    } catch (const std::system_error& e) {
      // CopyThroughTemp's errors carry only the errno; here they gain the operation and both
      // paths.
      throw FileError(e.code().value(), "copy", source, target);
    }
  }

  // One syncfs per file system rather than an fdatasync per file: each fdatasync of a file
  // whose size changed commits the file system's journal once more, syncfs commits it once.
  void FlushToDisk(const std::vector<std::string>& paths) override {
    for (const auto& [fd, path] : OneFilePerFileSystem(paths))
      if (syncfs(fd.Get()) != 0) throw FileError(errno, "flush", path);
  }

  std::unique_ptr<TBackgroundFlush> FlushInBackground(std::string_view folder) override {
    return std::make_unique<TBackgroundFlush>(folder, kBackgroundFlushPeriod);
  }

  void DeleteFile(std::string_view path) override {
    const std::string resolved = ResolvePath(path);
    if (unlink(resolved.c_str()) != 0) throw FileError(errno, "delete", resolved);
  }

  void RemoveDirectory(std::string_view path) override {
    const std::string resolved = ResolvePath(path);
    if (rmdir(resolved.c_str()) != 0) throw FileError(errno, "remove folder", resolved);
  }

  void CreateDirectories(std::string_view path) override {
    const std::string resolved = ResolvePath(path);
    if (!platform::CreateDirectories(resolved)) throw FileError(errno, "create folder", resolved);
  }

  bool IsReadOnly(std::string_view path) override {
    const std::string resolved = ResolvePath(path);
    return (StatOrThrow(resolved, "read the attributes of").st_mode & S_IWUSR) == 0;
  }

  void SetReadOnly(std::string_view path, bool read_only) override {
    const std::string resolved = ResolvePath(path);
    const mode_t mode = StatOrThrow(resolved, "set the attributes of").st_mode & 07777;
    // Only the owner's write bit changes: 0644 made read-only becomes 0444, and 0444 made writable
    // becomes 0644.
    const mode_t wanted = read_only ? mode & ~S_IWUSR : mode | S_IWUSR;
    // chmod is skipped when nothing changes.
    if (wanted != mode && chmod(resolved.c_str(), wanted) != 0)
      throw FileError(errno, "set the attributes of", resolved);
  }

  uint64_t FileSize(std::string_view path) override {
    const std::string resolved = ResolvePath(path);
    const struct stat st = StatOrThrow(resolved, "read the size of");
    if (S_ISDIR(st.st_mode)) throw FileError(EISDIR, "read the size of", resolved);
    return static_cast<uint64_t>(st.st_size);
  }

  TDateTime ModifiedTime(std::string_view path) override {
    const std::string resolved = ResolvePath(path);
    return UnixToLocalDateTime(StatOrThrow(resolved, "read the time of").st_mtim);
  }

  void SetModifiedTime(std::string_view path, TDateTime time) override {
    const std::string resolved = ResolvePath(path);
    // UTIME_OMIT leaves the access time as it is, so only the modification time is set.
    timespec times[2] = {{0, UTIME_OMIT}, LocalDateTimeToUnix(time)};
    if (utimensat(AT_FDCWD, resolved.c_str(), times, 0) != 0)
      throw FileError(errno, "set the time of", resolved);
  }

  std::vector<DirEntry> List(std::string_view folder, std::string_view mask) override {
    const std::string resolved = ResolvePath(folder);
    Directory dir(resolved);
    std::vector<DirEntry> entries;
    while (true) {
      // errno is cleared before each readdir because nullptr means both the end and an error, and
      // only a set errno tells them apart.
      errno = 0;
      const dirent* entry = readdir(dir.Get());
      if (entry == nullptr) break;
      const std::string_view name = entry->d_name;
      if (name == "." || name == ".." || !MatchesMask(name, mask)) continue;
      struct stat st;
      // A dangling link is still an entry; one that vanished meanwhile is not.
      if (fstatat(dirfd(dir.Get()), entry->d_name, &st, 0) != 0 &&
          fstatat(dirfd(dir.Get()), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
        continue;
      entries.push_back(MakeEntry(std::string(name), st));
    }
    // Entries gathered before a failing readdir are discarded.
    if (errno != 0) throw FileError(errno, "list", resolved);
    std::sort(entries.begin(), entries.end(), NameOrder);
    return entries;
  }

  bool IsSymbolicLink(std::string_view path) override { return platform::IsSymbolicLink(path); }

  std::string RealPath(std::string_view path) override {
    const std::string resolved = ResolvePath(path);
    // unique_ptr with free owns the buffer realpath allocates.
    const std::unique_ptr<char, decltype(&free)> real(realpath(resolved.c_str(), nullptr), &free);
    if (!real) throw FileError(errno, "resolve", resolved);
    return real.get();
  }

  std::optional<mode_t> Permissions(std::string_view path) override {
    return FilePermissions(path);
  }

  std::unique_ptr<IWritableFile> CreateFile(std::string_view path,
                                            std::optional<mode_t> mode) override {
    const std::string resolved = ResolvePath(path);
    // An existing entry is removed first because NewFile refuses any name that is taken. A folder
    // at the name makes unlink fail.
    if (StatOf(resolved, false) && unlink(resolved.c_str()) != 0)
      throw FileError(errno, "create", resolved);
    return std::make_unique<RealWritableFile>(NewFile(resolved, mode));
  }

  std::unique_ptr<IWritableFile> OpenForAppend(std::string_view path) override {
    return std::make_unique<RealWritableFile>(NewFile::OpenToAppend(path));
  }

  std::unique_ptr<IReadableFile> OpenForReading(std::string_view path) override {
    return std::make_unique<RealReadableFile>(std::string(path));
  }

  void CreateHardLink(std::string_view existing, std::string_view link) override {
    const std::string source = ResolvePath(existing);
    const std::string name = ResolvePath(link);
    if (linkat(AT_FDCWD, source.c_str(), AT_FDCWD, name.c_str(), 0) != 0)
      throw FileError(errno, "link", source, name);
  }

  void ReplaceFile(std::string_view from, std::string_view to) override {
    const std::string source = ResolvePath(from);
    const std::string target = ResolvePath(to);
    const auto st = StatOf(source, false);
    const auto old = StatOf(target, false);
    // A folder on either side is refused, so ReplaceFile only ever moves files. A missing target
    // is allowed.
    if ((st && S_ISDIR(st->st_mode)) || (old && S_ISDIR(old->st_mode)))
      throw FileError(EISDIR, "replace", source, target);
    // rename replaces an existing target in one step.
    if (rename(source.c_str(), target.c_str()) != 0)
      throw FileError(errno, "replace", source, target);
  }

  bool SameFile(std::string_view a, std::string_view b) override {
    const auto st_a = StatOf(ResolvePath(a), false);
    const auto st_b = StatOf(ResolvePath(b), false);
    // Unlike SameEntry, hard links under any names count as the same file here.
    return st_a && st_b && SameInode(*st_a, *st_b);
  }

  void SetPermissions(std::string_view path, mode_t mode) override {
    const std::string resolved = ResolvePath(path);
    const mode_t current = StatOrThrow(resolved, "set the permissions of").st_mode & 07777;
    if (current != (mode & 07777) && chmod(resolved.c_str(), mode & 07777) != 0)
      throw FileError(errno, "set the permissions of", resolved);
  }

  void WriteFileAtomically(std::string_view path, std::string_view contents) override {
    platform::WriteFileAtomically(ResolvePath(path), contents);
  }
};

}  // namespace

bool IsCopyTemporary(std::string_view name) {
  // mkostemp's six characters.
  constexpr size_t kRandomPart = 6;
  // A name counts only as the prefix plus exactly six characters, all letters or digits, which is
  // the form mkostemp fills in.
  if (name.size() != kCopyTemporaryPrefix.size() + kRandomPart ||
      !name.starts_with(kCopyTemporaryPrefix))
    return false;
  const std::string_view random = name.substr(kCopyTemporaryPrefix.size());
  return std::all_of(random.begin(), random.end(),
                     [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; });
}

IFileSystem& RealFileSystem() {
  // One instance serves the whole program and is built on first use; RealFs holds no state.
  static RealFs instance;
  return instance;
}

}  // namespace xel2::platform
