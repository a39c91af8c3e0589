// Loaded modules of code: the libraries of the component model. Our safety rule is that code is
// loaded only from files in a folder only its user can write, so before a file is loaded its
// real path (every link resolved) must be a regular file owned by this effective user or by
// root and writable by no one else, and the folder holding it likewise. A shared folder such as
// /tmp (sticky, writable by all) is refused too, because anyone could have placed the file
// there.
//
// What the check does not guarantee: the folders above the holding folder are not examined, so
// a user who can rename one of them could swap the whole folder; keep libraries below folders
// of this user's own.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace xel2::platform {

// One reference to a loaded module (dlopen with RTLD_NOW | RTLD_LOCAL). The module is NOT
// unloaded when the object goes: objects and threads of its code may outlive their creator, so
// a module stays loaded for the life of the process unless Unload is called. Movable; the
// moved-from object holds nothing. Unload and Symbol are not meant to race on one object.
class TSharedLibrary {
 public:
  // Loads the file at path (resolved as ResolvePath does) after the trust check above. Throws
  // std::system_error naming the file and the reason: EACCES for a file or folder that fails
  // the check, the errno of a path that cannot be examined (ENOENT for a missing file), ENOEXEC
  // with the loader's own text when the file cannot be loaded.
  static TSharedLibrary Load(std::string_view path);
  // A new reference to the module of the file at path when the process has it loaded already
  // (the same file, under whatever name it was loaded); nullopt otherwise. Loads nothing.
  static std::optional<TSharedLibrary> FindLoaded(std::string_view path);

  TSharedLibrary(TSharedLibrary&& other) noexcept;
  TSharedLibrary& operator=(TSharedLibrary&& other) noexcept;
  TSharedLibrary(const TSharedLibrary&) = delete;
  TSharedLibrary& operator=(const TSharedLibrary&) = delete;
  ~TSharedLibrary() = default;

  // The address of the exported symbol name. Throws std::system_error (ENOSYS) naming the file
  // and the symbol when the module does not export it, or after Unload.
  void* Symbol(const char* name) const;
  // Gives this reference back (dlclose); the module goes when no reference is left. Once: a
  // later call does nothing. No code of the module may run afterwards through this reference.
  void Unload() noexcept;
  // The real path of the file the module was loaded from.
  const std::string& Path() const noexcept { return path_; }

 private:
  TSharedLibrary(void* handle, std::string path) : handle_(handle), path_(std::move(path)) {}
  void* handle_ = nullptr;
  std::string path_;
};

}  // namespace xel2::platform
