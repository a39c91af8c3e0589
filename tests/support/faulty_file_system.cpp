/*
 * Wraps another file system so that tests can count, fail or "kill" its operations. Each override
 * first calls Enter with its operation and one path, then forwards to the inner file system. Enter
 * does all the bookkeeping under one mutex. It checks for a past death, counts calls that change
 * the disk against the DieOn threshold, counts calls per operation and throws the armed fault.
 * Files returned by CreateFile, OpenForAppend and OpenForReading are wrapped so that their Write,
 * Close and Read pass through the same Enter and share its counters.
 */
#include "support/faulty_file_system.h"

#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>

namespace xel2::testing {
namespace {

// The enum value is the index into calls_ and faults_, so the arrays of kFsOpCount entries cover
// every FsOp only while WriteFileAtomically stays the last enumerator.
size_t Index(FsOp op) {
  return static_cast<size_t>(op);
}

// These are the operations FailOn refuses. IsReadOnly, FileSize and the other reads are not in the
// list, so they can still be failed.
bool IsQuery(FsOp op) {
  return op == FsOp::Exists || op == FsOp::FileExists || op == FsOp::DirectoryExists ||
         op == FsOp::IsSymbolicLink || op == FsOp::Permissions || op == FsOp::SameFile;
}

// Only these operations move the DieOn counter. Opening for append or reading, Read, List and
// RealPath never do, though Write and Close through an opened file do.
bool ChangesTheDisk(FsOp op) {
  switch (op) {
    case FsOp::Rename:
    case FsOp::CopyFile:
    case FsOp::DeleteFile:
    case FsOp::RemoveDirectory:
    case FsOp::CreateDirectories:
    case FsOp::SetReadOnly:
    case FsOp::SetModifiedTime:
    case FsOp::CreateFile:
    case FsOp::Write:
    case FsOp::Close:
    case FsOp::FlushToDisk:
    case FsOp::CreateHardLink:
    case FsOp::ReplaceFile:
    case FsOp::SetPermissions:
    case FsOp::WriteFileAtomically:
      return true;
    default:
      return false;
  }
}

}  // namespace

// Holds a reference to its owner so that every Write and Close goes through the owner's Enter.
// Since Enter runs first, a failure or death leaves the inner file untouched.
class FaultyFileSystem::WritableFile final : public platform::IWritableFile {
 public:
  WritableFile(FaultyFileSystem& owner, std::string path,
               std::unique_ptr<platform::IWritableFile> inner)
      : owner_(owner), path_(std::move(path)), inner_(std::move(inner)) {}
  void Write(const void* data, size_t size) override {
    owner_.Enter(FsOp::Write, path_);
    inner_->Write(data, size);
  }
  void Close() override {
    owner_.Enter(FsOp::Close, path_);
    inner_->Close();
  }

 private:
  FaultyFileSystem& owner_;
  std::string path_;
  std::unique_ptr<platform::IWritableFile> inner_;
};

// Read is counted per operation but is not a disk change, so it can be failed yet never triggers a
// death.
class FaultyFileSystem::ReadableFile final : public platform::IReadableFile {
 public:
  ReadableFile(FaultyFileSystem& owner, std::string path,
               std::unique_ptr<platform::IReadableFile> inner)
      : owner_(owner), path_(std::move(path)), inner_(std::move(inner)) {}
  size_t Read(void* buffer, size_t size) override {
    owner_.Enter(FsOp::Read, path_);
    return inner_->Read(buffer, size);
  }

 private:
  FaultyFileSystem& owner_;
  std::string path_;
  std::unique_ptr<platform::IReadableFile> inner_;
};

FaultyFileSystem::FaultyFileSystem(platform::IFileSystem& inner) : inner_(inner) {}

// Counts continue from construction or Reset. Arming a call number already passed never fires:
// after three Renames, FailOn(Rename, 2, EIO) matches no later call.
void FaultyFileSystem::FailOn(FsOp op, size_t nth, int error) {
  if (IsQuery(op)) throw std::invalid_argument("existence queries cannot fail");
  if (nth < 1) throw std::invalid_argument("calls are counted from 1");
  const std::lock_guard lock(mutex_);
  faults_[Index(op)] = Fault{nth, error};
}

// Enter compares with equality after incrementing, so a threshold already passed never kills.
// Likewise, the value 0 left by Reset never matches, because changes_ is at least 1 when compared.
void FaultyFileSystem::DieOn(size_t nthChange) {
  if (nthChange < 1) throw std::invalid_argument("calls are counted from 1");
  const std::lock_guard lock(mutex_);
  dieOn_ = nthChange;
}

size_t FaultyFileSystem::Changes() const {
  const std::lock_guard lock(mutex_);
  return changes_;
}

bool FaultyFileSystem::Died() const {
  const std::lock_guard lock(mutex_);
  return dead_;
}

size_t FaultyFileSystem::Calls(FsOp op) const {
  const std::lock_guard lock(mutex_);
  return calls_[Index(op)];
}

void FaultyFileSystem::Reset() {
  const std::lock_guard lock(mutex_);
  calls_.fill(0);
  faults_.fill(std::nullopt);
  changes_ = 0;
  dieOn_ = 0;
  dead_ = false;
}

// The order decides what is counted. After a death, every call throws before any counter moves. A
// dying call is included in changes_ but not in calls_. For example, with DieOn(2), a Rename
// followed by a DeleteFile gives Changes()==2 and Calls(DeleteFile)==0. When a call is both the
// dying change and an armed fault, the death wins.
void FaultyFileSystem::Enter(FsOp op, std::string_view path) {
  const std::lock_guard lock(mutex_);
  if (dead_) throw SimulatedDeath{"after death: " + std::string(path)};
  if (ChangesTheDisk(op) && ++changes_ == dieOn_) {
    dead_ = true;
    throw SimulatedDeath{std::string(path)};
  }
  // The fault stays armed after it fires, but it matches only the one call number. With
  // FailOn(Write, 3, ENOSPC), only the third Write throws.
  const size_t call = ++calls_[Index(op)];
  const std::optional<Fault>& fault = faults_[Index(op)];
  if (fault && fault->Nth == call)
    throw std::system_error(fault->Error, std::generic_category(),
                            "injected fault at \"" + std::string(path) + "\"");
}

bool FaultyFileSystem::Exists(std::string_view path) {
  Enter(FsOp::Exists, path);
  return inner_.Exists(path);
}

bool FaultyFileSystem::FileExists(std::string_view path) {
  Enter(FsOp::FileExists, path);
  return inner_.FileExists(path);
}

bool FaultyFileSystem::DirectoryExists(std::string_view path) {
  Enter(FsOp::DirectoryExists, path);
  return inner_.DirectoryExists(path);
}

// Only the source path reaches Enter and the error text. The same holds for CopyFile,
// CreateHardLink, ReplaceFile and SameFile.
void FaultyFileSystem::Rename(std::string_view from, std::string_view to) {
  Enter(FsOp::Rename, from);
  inner_.Rename(from, to);
}

void FaultyFileSystem::CopyFile(std::string_view from, std::string_view to, bool fail_if_exists) {
  Enter(FsOp::CopyFile, from);
  inner_.CopyFile(from, to, fail_if_exists);
}

void FaultyFileSystem::FlushToDisk(const std::vector<std::string>& paths) {
  // The whole batch is one call regardless of how many paths it holds. The first path, or an empty
  // one, only names the step in the thrown message.
  Enter(FsOp::FlushToDisk, paths.empty() ? std::string_view() : std::string_view(paths.front()));
  inner_.FlushToDisk(paths);
}

void FaultyFileSystem::DeleteFile(std::string_view path) {
  Enter(FsOp::DeleteFile, path);
  inner_.DeleteFile(path);
}

void FaultyFileSystem::RemoveDirectory(std::string_view path) {
  Enter(FsOp::RemoveDirectory, path);
  inner_.RemoveDirectory(path);
}

void FaultyFileSystem::CreateDirectories(std::string_view path) {
  Enter(FsOp::CreateDirectories, path);
  inner_.CreateDirectories(path);
}

bool FaultyFileSystem::IsReadOnly(std::string_view path) {
  Enter(FsOp::IsReadOnly, path);
  return inner_.IsReadOnly(path);
}

void FaultyFileSystem::SetReadOnly(std::string_view path, bool read_only) {
  Enter(FsOp::SetReadOnly, path);
  inner_.SetReadOnly(path, read_only);
}

uint64_t FaultyFileSystem::FileSize(std::string_view path) {
  Enter(FsOp::FileSize, path);
  return inner_.FileSize(path);
}

TDateTime FaultyFileSystem::ModifiedTime(std::string_view path) {
  Enter(FsOp::ModifiedTime, path);
  return inner_.ModifiedTime(path);
}

void FaultyFileSystem::SetModifiedTime(std::string_view path, TDateTime time) {
  Enter(FsOp::SetModifiedTime, path);
  inner_.SetModifiedTime(path, time);
}

std::vector<platform::DirEntry> FaultyFileSystem::List(std::string_view folder,
                                                       std::string_view mask) {
  Enter(FsOp::List, folder);
  return inner_.List(folder, mask);
}

bool FaultyFileSystem::IsSymbolicLink(std::string_view path) {
  Enter(FsOp::IsSymbolicLink, path);
  return inner_.IsSymbolicLink(path);
}

std::string FaultyFileSystem::RealPath(std::string_view path) {
  Enter(FsOp::RealPath, path);
  return inner_.RealPath(path);
}

std::optional<mode_t> FaultyFileSystem::Permissions(std::string_view path) {
  Enter(FsOp::Permissions, path);
  return inner_.Permissions(path);
}

std::unique_ptr<platform::IWritableFile> FaultyFileSystem::CreateFile(std::string_view path,
                                                                      std::optional<mode_t> mode) {
  // The call is counted even if the inner CreateFile then throws. On success, the inner file is
  // wrapped so that its writes are counted too.
  Enter(FsOp::CreateFile, path);
  return std::make_unique<WritableFile>(*this, std::string(path), inner_.CreateFile(path, mode));
}

std::unique_ptr<platform::IWritableFile> FaultyFileSystem::OpenForAppend(std::string_view path) {
  Enter(FsOp::OpenForAppend, path);
  return std::make_unique<WritableFile>(*this, std::string(path), inner_.OpenForAppend(path));
}

std::unique_ptr<platform::IReadableFile> FaultyFileSystem::OpenForReading(std::string_view path) {
  Enter(FsOp::OpenForReading, path);
  return std::make_unique<ReadableFile>(*this, std::string(path), inner_.OpenForReading(path));
}

void FaultyFileSystem::CreateHardLink(std::string_view existing, std::string_view link) {
  Enter(FsOp::CreateHardLink, existing);
  inner_.CreateHardLink(existing, link);
}

void FaultyFileSystem::ReplaceFile(std::string_view from, std::string_view to) {
  Enter(FsOp::ReplaceFile, from);
  inner_.ReplaceFile(from, to);
}

bool FaultyFileSystem::SameFile(std::string_view a, std::string_view b) {
  Enter(FsOp::SameFile, a);
  return inner_.SameFile(a, b);
}

void FaultyFileSystem::SetPermissions(std::string_view path, mode_t mode) {
  Enter(FsOp::SetPermissions, path);
  inner_.SetPermissions(path, mode);
}

void FaultyFileSystem::WriteFileAtomically(std::string_view path, std::string_view contents) {
  Enter(FsOp::WriteFileAtomically, path);
  inner_.WriteFileAtomically(path, contents);
}

}  // namespace xel2::testing
