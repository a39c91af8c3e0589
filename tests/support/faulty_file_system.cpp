#include "support/faulty_file_system.h"

#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>

namespace xel2::testing {
namespace {

size_t Index(FsOp op) {
  return static_cast<size_t>(op);
}

bool IsQuery(FsOp op) {
  return op == FsOp::Exists || op == FsOp::FileExists || op == FsOp::DirectoryExists ||
         op == FsOp::IsSymbolicLink || op == FsOp::Permissions;
}

}  // namespace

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

void FaultyFileSystem::FailOn(FsOp op, size_t nth, int error) {
  if (IsQuery(op)) throw std::invalid_argument("existence queries cannot fail");
  if (nth < 1) throw std::invalid_argument("calls are counted from 1");
  const std::lock_guard lock(mutex_);
  faults_[Index(op)] = Fault{nth, error};
}

size_t FaultyFileSystem::Calls(FsOp op) const {
  const std::lock_guard lock(mutex_);
  return calls_[Index(op)];
}

void FaultyFileSystem::Reset() {
  const std::lock_guard lock(mutex_);
  calls_.fill(0);
  faults_.fill(std::nullopt);
}

void FaultyFileSystem::Enter(FsOp op, std::string_view path) {
  const std::lock_guard lock(mutex_);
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

void FaultyFileSystem::Rename(std::string_view from, std::string_view to) {
  Enter(FsOp::Rename, from);
  inner_.Rename(from, to);
}

void FaultyFileSystem::CopyFile(std::string_view from, std::string_view to, bool fail_if_exists) {
  Enter(FsOp::CopyFile, from);
  inner_.CopyFile(from, to, fail_if_exists);
}

void FaultyFileSystem::FlushToDisk(const std::vector<std::string>& paths) {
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
  Enter(FsOp::CreateFile, path);
  return std::make_unique<WritableFile>(*this, std::string(path), inner_.CreateFile(path, mode));
}

std::unique_ptr<platform::IReadableFile> FaultyFileSystem::OpenForReading(std::string_view path) {
  Enter(FsOp::OpenForReading, path);
  return std::make_unique<ReadableFile>(*this, std::string(path), inner_.OpenForReading(path));
}

}  // namespace xel2::testing
