// The one writer for files that must survive a crash (the registry files and anything else
// whose loss would cost the user settings). The new contents go to a temporary file in the
// same folder, which is written completely, flushed to the disk (fsync), given the mode of the
// file it replaces and renamed over it; then the folder itself is flushed so the rename
// persists. A reader of the path therefore sees the old contents or the new ones, never a mix.
//
// What it does not guarantee:
// - Exclusion: two writers of one path both succeed and the last rename wins; callers that
//   change a file by reading it first must hold a lock of their own around both steps.
// - Identity: the path gets a new inode. Hard links keep the old contents, a symbolic link at
//   the path is replaced by a regular file, and owner, ACLs and extended attributes of the old
//   file are not carried over (only its permission bits are).
// - Durability of the rename when the folder cannot be flushed: the write is then reported as
//   done (the new contents are in place) but a power loss may bring back the old file.
// - Clean-up after a crash: a process killed between creating and renaming the temporary file
//   leaves it behind, as a hidden file named after the target ("." + name + ".tmp-" + twelve
//   hex digits). A writer that excludes every other writer of the path removes those with
//   RemoveStaleTemporaries; the write itself does not, as a live writer's file looks the same.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace xel2::platform {

// The system calls of the writer that can fail midway, so that tests can make one of them
// fail (or write only part of the bytes) without relying on permission bits or full disks.
// Each behaves as the POSIX call of the same name, errno included.
class AtomicWriteCalls {
 public:
  virtual ~AtomicWriteCalls() = default;
  virtual ssize_t Write(int fd, const void* data, size_t size);
  virtual int Fsync(int fd);
  virtual int Rename(const char* from, const char* to);
};

// Replaces the file at path with contents as described above. The folder must exist. A new
// file gets newFileMode (before the umask); an existing file's permission bits are kept.
// Throws std::system_error naming the operation and the path when any step before the rename
// fails; the old file is then untouched and the temporary file removed.
void WriteFileAtomically(const std::string& path, std::string_view contents,
                         mode_t newFileMode = 0644);
void WriteFileAtomically(const std::string& path, std::string_view contents, mode_t newFileMode,
                         AtomicWriteCalls& calls);

// "." + targetName + ".tmp-": how the names of the temporary files for a target named
// targetName (the last component of its path) begin, as a mask for a listing would need it.
std::string TemporaryPrefix(std::string_view targetName);
// Whether name (a folder entry) is exactly what the writer names a temporary file for a target
// named targetName: TemporaryPrefix(targetName) and twelve lower-case hex digits. Case counts.
bool IsTemporaryOf(std::string_view name, std::string_view targetName);

// Removes from path's folder every regular file IsTemporaryOf names for path's last component:
// what writers of path that were killed midway left. Nothing else is touched, however much it
// resembles one. Only for a caller that holds every other writer of path off (a lock both
// take), since a live writer's temporary file looks the same. Never throws; what cannot be
// removed now is left for a later call.
void RemoveStaleTemporaries(const std::string& path) noexcept;

}  // namespace xel2::platform
