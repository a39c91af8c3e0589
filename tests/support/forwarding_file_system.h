// A file system that hands every call to another one, for test doubles that change or watch
// only a few calls: derive and override those.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system.h"

namespace xel2::testing {

// Every override passes its arguments unchanged to inner_ and returns its result, so a subclass
// that overrides one call keeps the wrapped behaviour for all the others.
class ForwardingFileSystem : public platform::IFileSystem {
 public:
  // Only a reference is kept, so inner must outlive this object; by default it is the file system
  // that platform::RealFileSystem() refers to.
  explicit ForwardingFileSystem(platform::IFileSystem& inner = platform::RealFileSystem())
      : inner_(inner) {}

  bool Exists(std::string_view path) override { return inner_.Exists(path); }
  bool FileExists(std::string_view path) override { return inner_.FileExists(path); }
  bool DirectoryExists(std::string_view path) override { return inner_.DirectoryExists(path); }
  void Rename(std::string_view from, std::string_view to) override { inner_.Rename(from, to); }
  void CopyFile(std::string_view from, std::string_view to, bool fail_if_exists) override {
    inner_.CopyFile(from, to, fail_if_exists);
  }
  // The list is handed over whole, so a double that needs to see each path must look inside it.
  void FlushToDisk(const std::vector<std::string>& paths) override { inner_.FlushToDisk(paths); }
  void DeleteFile(std::string_view path) override { inner_.DeleteFile(path); }
  void RemoveDirectory(std::string_view path) override { inner_.RemoveDirectory(path); }
  void CreateDirectories(std::string_view path) override { inner_.CreateDirectories(path); }
  bool IsReadOnly(std::string_view path) override { return inner_.IsReadOnly(path); }
  void SetReadOnly(std::string_view path, bool read_only) override {
    inner_.SetReadOnly(path, read_only);
  }
  uint64_t FileSize(std::string_view path) override { return inner_.FileSize(path); }
  TDateTime ModifiedTime(std::string_view path) override { return inner_.ModifiedTime(path); }
  void SetModifiedTime(std::string_view path, TDateTime time) override {
    inner_.SetModifiedTime(path, time);
  }
  std::vector<platform::DirEntry> List(std::string_view folder, std::string_view mask) override {
    return inner_.List(folder, mask);
  }
  bool IsSymbolicLink(std::string_view path) override { return inner_.IsSymbolicLink(path); }
  std::string RealPath(std::string_view path) override { return inner_.RealPath(path); }
  std::optional<mode_t> Permissions(std::string_view path) override {
    return inner_.Permissions(path);
  }
  // The returned file goes straight from inner_ to the caller, so writes through it bypass this
  // class; a double that watches writes must wrap the returned object.
  std::unique_ptr<platform::IWritableFile> CreateFile(std::string_view path,
                                                      std::optional<mode_t> mode) override {
    return inner_.CreateFile(path, mode);
  }
  std::unique_ptr<platform::IWritableFile> OpenForAppend(std::string_view path) override {
    return inner_.OpenForAppend(path);
  }
  std::unique_ptr<platform::IReadableFile> OpenForReading(std::string_view path) override {
    return inner_.OpenForReading(path);
  }
  void CreateHardLink(std::string_view existing, std::string_view link) override {
    inner_.CreateHardLink(existing, link);
  }
  void ReplaceFile(std::string_view from, std::string_view to) override {
    inner_.ReplaceFile(from, to);
  }
  bool SameFile(std::string_view a, std::string_view b) override { return inner_.SameFile(a, b); }
  void SetPermissions(std::string_view path, mode_t mode) override {
    inner_.SetPermissions(path, mode);
  }
  // This is forwarded as one call rather than built here from CreateFile and Rename, so overriding
  // those does not affect atomic writes; the same holds for CopyFile and ReplaceFile.
  void WriteFileAtomically(std::string_view path, std::string_view contents) override {
    inner_.WriteFileAtomically(path, contents);
  }

 protected:
  // Lets a subclass reach the wrapped file system directly without going back through its own
  // overrides, for example to do the real work after recording or changing a call.
  platform::IFileSystem& Inner() const { return inner_; }

 private:
  // Being a reference, it cannot be pointed at another file system after construction.
  platform::IFileSystem& inner_;
};

}  // namespace xel2::testing
