// The file-system seam: every file operation of the update engine and its transaction goes
// through an IFileSystem, so tests can make any single step fail and prove that a failure
// leaves the program folder as it was.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/background_flush.h"
#include "platform/datetime.h"

namespace xel2::platform {

// What tells one version of a file from another without reading it: the times in full
// (nanoseconds since the Unix epoch, as the file system keeps them) and the file's identity.
// Any write changes ChangedNs; a file put in place by a rename has another Inode.
struct FileStamp {
  int64_t ModifiedNs = 0;
  int64_t ChangedNs = 0;
  uint64_t Inode = 0;
  uint64_t Device = 0;

  friend bool operator==(const FileStamp&, const FileStamp&) = default;
};

// One entry of a folder listing.
struct DirEntry {
  std::string Name;            // as the disk spells it
  bool IsFolder = false;       // a link to a folder counts as a folder
  uint64_t Size = 0;           // 0 for folders
  TDateTime ModifiedTime = 0;  // local time, milliseconds
  bool ReadOnly = false;       // the owner's write bit is clear
  FileStamp Stamp;             // from the same stat as the fields above
};

// A file being written, made by IFileSystem::CreateFile. Closed with the object, quietly;
// Close is the one way to learn that every byte was written, IFileSystem::FlushToDisk the one
// way to learn that it reached the disk. One thread.
class IWritableFile {
 public:
  virtual ~IWritableFile() = default;
  // Writes every byte at the end of what was written so far; throws std::system_error naming
  // the path. Not after Close.
  virtual void Write(const void* data, size_t size) = 0;
  // Starts writing the contents back to the disk and closes without waiting for the disk;
  // throws std::system_error naming the path. A second call does nothing.
  virtual void Close() = 0;
};

// A file open for reading from its start, made by IFileSystem::OpenForReading; closed with the
// object. One thread.
class IReadableFile {
 public:
  virtual ~IReadableFile() = default;
  // Reads up to size bytes at the current position into buffer and answers how many; 0 only
  // at the end. Throws std::system_error naming the path.
  virtual size_t Read(void* buffer, size_t size) = 0;
};

// Every path argument accepts '\\' and '/' and is resolved with ResolvePath, so an existing
// name is found in any letter case and a new one is created as spelled. Failures throw
// std::system_error in the generic category: code() is the errno, what() names the operation
// and the path(s). Links are followed except where said otherwise. Implementations must be
// safe to call from several threads at once.
class IFileSystem {
 public:
  virtual ~IFileSystem() = default;

  // Whether an entry of that name exists: file, folder, or a link even when dangling.
  virtual bool Exists(std::string_view path) = 0;
  // Whether it exists and is not a folder.
  virtual bool FileExists(std::string_view path) = 0;
  virtual bool DirectoryExists(std::string_view path) = 0;

  // Renames a file or folder; never replaces an existing target: throws EEXIST and leaves
  // both names as they were. A target that differs from the source only in letter case
  // renames the entry to the new spelling. Moving between file systems fails with EXDEV.
  virtual void Rename(std::string_view from, std::string_view to) = 0;

  // Copies a file's contents (sharing the source's blocks where the file system can clone
  // them), permission bits (where the file system keeps them) and modification time. With
  // fail_if_exists an existing target throws EEXIST and stays untouched; otherwise it is
  // replaced (keeping the spelling of its existing name). The copy is written under a
  // temporary name in the target's folder and renamed into place, so a failed copy never
  // leaves a torn target. The contents' writeback is started before that rename but not
  // waited for: a copy is on the disk once FlushToDisk covered it (many copies then wait for
  // the disk once, not each).
  virtual void CopyFile(std::string_view from, std::string_view to, bool fail_if_exists) = 0;

  // Returns once the contents of every file named and the folder entries naming them are on
  // the disk, so that a crash from then on finds each whole under its name. One wait for each
  // file system the files are on (it also flushes what others wrote there); the writeback
  // CopyFile and IWritableFile::Close started makes it short. Throws std::system_error naming
  // a path whose file system failed or that is not there. Nothing named does nothing.
  virtual void FlushToDisk(const std::vector<std::string>& paths) = 0;
  // Keeps flushing the file system that folder lies on in the background until the object
  // answered ends (TBackgroundFlush), so that a FlushToDisk after a long run of writes there
  // waits only for the last of them. It only shortens FlushToDisk, never stands in for it;
  // nullptr where there is nothing to gain, which is the default for a file system that is
  // not the operating system's.
  virtual std::unique_ptr<TBackgroundFlush> FlushInBackground(std::string_view /*folder*/) {
    return nullptr;
  }

  // Removes a file (or a link, not its target); a folder throws EISDIR. The read-only bit does
  // not protect a file from this.
  virtual void DeleteFile(std::string_view path) = 0;
  // Removes an empty folder; a folder with entries throws ENOTEMPTY.
  virtual void RemoveDirectory(std::string_view path) = 0;
  // Creates the folder with all missing parents; an existing folder is success, an existing
  // file of that name throws EEXIST.
  virtual void CreateDirectories(std::string_view path) = 0;

  // The read-only bit is the owner's write bit; SetReadOnly changes only that bit.
  virtual bool IsReadOnly(std::string_view path) = 0;
  virtual void SetReadOnly(std::string_view path, bool read_only) = 0;

  // Size in bytes of a file; a folder throws EISDIR.
  virtual uint64_t FileSize(std::string_view path) = 0;
  // Last-write time as a local TDateTime, to the millisecond (finer parts are dropped).
  virtual TDateTime ModifiedTime(std::string_view path) = 0;
  // Sets the last-write time, leaving the access time alone.
  virtual void SetModifiedTime(std::string_view path, TDateTime time) = 0;

  // The entries of folder whose names match mask (MatchesMask), hidden ones included, "."
  // and ".." never. Sorted by name ignoring case, ties in byte order, so the order is the
  // same on every file system. An entry that vanishes while the folder is read is left out.
  virtual std::vector<DirEntry> List(std::string_view folder, std::string_view mask) = 0;

  // Whether path names a symbolic link itself (dangling or not); false for anything else and
  // when nothing is there. Never throws except std::bad_alloc.
  virtual bool IsSymbolicLink(std::string_view path) = 0;
  // The absolute path with every link, "." and ".." resolved; throws when some part does not
  // exist or cannot be examined (a dangling link among them).
  virtual std::string RealPath(std::string_view path) = 0;
  // The permission bits (07777) of what path names, links followed; nullopt when there is
  // nothing or it cannot be examined. Never throws except std::bad_alloc.
  virtual std::optional<mode_t> Permissions(std::string_view path) = 0;

  // Makes an empty file at path for writing. An entry already there (a file, or a link, which
  // is removed, never followed) gives way to it and lends it its spelling; the file is then
  // created exclusively, so nothing that appears meanwhile is written through. It takes the
  // permission bits mode exactly when given (where the file system keeps modes; else those it
  // gives), else the default for new files (0666 before the umask). A folder at path throws
  // EISDIR.
  virtual std::unique_ptr<IWritableFile> CreateFile(std::string_view path,
                                                    std::optional<mode_t> mode) = 0;
  // Opens an existing regular file to write on at its end, for a download an earlier run began.
  // A symbolic link at path is refused (ELOOP), never followed; a folder throws EISDIR.
  virtual std::unique_ptr<IWritableFile> OpenForAppend(std::string_view path) = 0;
  // Opens a file for reading; a folder throws EISDIR.
  virtual std::unique_ptr<IReadableFile> OpenForReading(std::string_view path) = 0;

  // Makes link a second name of the file existing (a hard link; links are not followed).
  // Never replaces: an entry at link throws EEXIST. A file system without hard links throws
  // EPERM, EOPNOTSUPP (ENOTSUP) or EMLINK, another file system EXDEV.
  virtual void CreateHardLink(std::string_view existing, std::string_view link) = 0;
  // Renames from to to, replacing what is at to in one step, so to names the old file or the
  // new one at every moment; a folder at either end throws EISDIR. Keeps the spelling of an
  // existing to.
  virtual void ReplaceFile(std::string_view from, std::string_view to) = 0;
  // Whether both names exist and name one file (hard links of each other, or one entry);
  // links are not followed. Never throws except std::bad_alloc.
  virtual bool SameFile(std::string_view a, std::string_view b) = 0;
  // Sets the permission bits (07777) of the file path names; a file that has them already is
  // left alone. A file system that keeps no modes answers with its errno (ModesNotKept in
  // platform/file_mode.h tells those answers apart from real failures).
  virtual void SetPermissions(std::string_view path, mode_t mode) = 0;
  // Replaces the file at path with contents so that after a crash it holds the old contents
  // or the new ones (platform::WriteFileAtomically: flushed, renamed, folder flushed). A new
  // file gets 0644 before the umask.
  virtual void WriteFileAtomically(std::string_view path, std::string_view contents) = 0;
};

// The operating system's file system: one process-wide, stateless instance, usable from any
// thread for the life of the program.
IFileSystem& RealFileSystem();

// How the temporary file of IFileSystem::CopyFile is named in the target's folder: this
// prefix and six letters or digits. A copy killed midway leaves it behind.
inline constexpr std::string_view kCopyTemporaryPrefix = ".xel2-copy-";
// Whether name (a folder entry) is exactly such a temporary file's name.
bool IsCopyTemporary(std::string_view name);

}  // namespace xel2::platform
