// A file system for tests that works like the real one until told to fail: the Nth call of a
// chosen operation throws the chosen errno instead of touching the disk. Counting the calls
// per operation lets a test find every step of a routine and fail each one in turn.
#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/file_system.h"

namespace xel2::testing {

enum class FsOp {
  Exists,
  FileExists,
  DirectoryExists,
  Rename,
  CopyFile,
  FlushToDisk,
  DeleteFile,
  RemoveDirectory,
  CreateDirectories,
  IsReadOnly,
  SetReadOnly,
  FileSize,
  ModifiedTime,
  SetModifiedTime,
  List,
  IsSymbolicLink,
  RealPath,
  Permissions,
  CreateFile,
  OpenForAppend,
  // Write and Close of the files CreateFile or OpenForAppend made, Read of those
  // OpenForReading opened: counted over all such files together.
  Write,
  Close,
  OpenForReading,
  Read,
  CreateHardLink,
  ReplaceFile,
  SameFile,
  SetPermissions,
  WriteFileAtomically,
};
inline constexpr size_t kFsOpCount = static_cast<size_t>(FsOp::WriteFileAtomically) + 1;

// What a simulated death throws: not a std::exception, so no handler that copes with a failed
// step takes it for one; it unwinds the whole update as a killed process would stop.
struct SimulatedDeath {
  std::string Step;  // the operation and path the process died at
};

// Forwards to inner (the real file system unless given); thread-safe. The three existence
// queries, IsSymbolicLink and Permissions never throw in the seam's contract, so they are
// counted but cannot be failed, and so is SameFile.
class FaultyFileSystem final : public platform::IFileSystem {
 public:
  explicit FaultyFileSystem(platform::IFileSystem& inner = platform::RealFileSystem());

  // The call number nth (1-based, counting from construction or the last Reset) of op throws
  // std::system_error(error) before reaching the inner file system; later calls work again.
  // Arming an operation again replaces its earlier fault. Throws std::invalid_argument for
  // the existence queries or nth < 1.
  void FailOn(FsOp op, size_t nth, int error);
  // The process "dies" at its nth call (1-based) that changes the disk: that call and every
  // later call of any operation throw SimulatedDeath without reaching the inner file system,
  // so nothing after the death (a rollback included) touches the disk.
  void DieOn(size_t nthChange);
  // Calls so far that change the disk (creating, writing, flushing, renaming, linking,
  // deleting, setting attributes), the dying one included.
  size_t Changes() const;
  bool Died() const;
  // Calls of op so far, the failed one included.
  size_t Calls(FsOp op) const;
  // Forgets the counts, the armed faults and a death.
  void Reset();

  bool Exists(std::string_view path) override;
  bool FileExists(std::string_view path) override;
  bool DirectoryExists(std::string_view path) override;
  void Rename(std::string_view from, std::string_view to) override;
  void CopyFile(std::string_view from, std::string_view to, bool fail_if_exists) override;
  void FlushToDisk(const std::vector<std::string>& paths) override;
  void DeleteFile(std::string_view path) override;
  void RemoveDirectory(std::string_view path) override;
  void CreateDirectories(std::string_view path) override;
  bool IsReadOnly(std::string_view path) override;
  void SetReadOnly(std::string_view path, bool read_only) override;
  uint64_t FileSize(std::string_view path) override;
  TDateTime ModifiedTime(std::string_view path) override;
  void SetModifiedTime(std::string_view path, TDateTime time) override;
  std::vector<platform::DirEntry> List(std::string_view folder, std::string_view mask) override;
  bool IsSymbolicLink(std::string_view path) override;
  std::string RealPath(std::string_view path) override;
  std::optional<mode_t> Permissions(std::string_view path) override;
  std::unique_ptr<platform::IWritableFile> CreateFile(std::string_view path,
                                                      std::optional<mode_t> mode) override;
  std::unique_ptr<platform::IWritableFile> OpenForAppend(std::string_view path) override;
  std::unique_ptr<platform::IReadableFile> OpenForReading(std::string_view path) override;
  void CreateHardLink(std::string_view existing, std::string_view link) override;
  void ReplaceFile(std::string_view from, std::string_view to) override;
  bool SameFile(std::string_view a, std::string_view b) override;
  void SetPermissions(std::string_view path, mode_t mode) override;
  void WriteFileAtomically(std::string_view path, std::string_view contents) override;

 private:
  class WritableFile;
  class ReadableFile;

  struct Fault {
    size_t Nth = 0;
    int Error = 0;
  };

  // Counts the call and throws when it is the armed one; what() names the path. Also called
  // by the files this file system made, which it must outlive.
  void Enter(FsOp op, std::string_view path);

  platform::IFileSystem& inner_;
  mutable std::mutex mutex_;
  std::array<size_t, kFsOpCount> calls_{};
  std::array<std::optional<Fault>, kFsOpCount> faults_{};
  size_t changes_ = 0;
  size_t dieOn_ = 0;
  bool dead_ = false;
};

}  // namespace xel2::testing
