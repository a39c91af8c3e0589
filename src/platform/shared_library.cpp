/*
 * Loads shared libraries only after the resolved file and its folder pass an ownership and
 * write-permission check, and wraps each dlopen handle in a movable TSharedLibrary. FindLoaded
 * skips the check because RTLD_NOLOAD opens nothing new. Every failure becomes a std::system_error
 * whose text names the library.
 */
#include "platform/shared_library.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <system_error>
#include <utility>

#include "platform/paths.h"

namespace xel2::platform {
namespace {

std::system_error LibraryError(int error, std::string_view path, std::string_view reason) {
  std::string text = "load library \"";
  text += path;
  text += '"';
  if (!reason.empty()) {
    text += ": ";
    text += reason;
  }
  return std::system_error(error, std::generic_category(), text);
}

std::string RealPath(const std::string& path) {
  char real[PATH_MAX];
  if (realpath(path.c_str(), real) == nullptr) throw LibraryError(errno, path, "");
  return real;
}

// Whether only this user (or root) owns and may write what st describes.
bool OnlyOwnerWrites(const struct stat& st) {
  return (st.st_uid == geteuid() || st.st_uid == 0) && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

struct stat StatOrThrow(const std::string& path, std::string_view library) {
  struct stat st;
  // The error names the library rather than path, so a failing folder stat still says which file
  // was being loaded.
  if (stat(path.c_str(), &st) != 0) throw LibraryError(errno, library, "");
  return st;
}

std::string FolderOf(const std::string& real) {
  const size_t slash = real.rfind('/');
  // For /usr/lib/a.so this gives /usr/lib; for /a.so the slash sits at index 0, which gives the
  // root folder /.
  return slash == 0 ? "/" : real.substr(0, slash);
}

std::string LoaderText() {
  const char* text = dlerror();
  // dlerror answers null when no error is pending, so a fixed text takes its place.
  return text ? text : "the loader gives no reason";
}

// The real path of the file at path when it passes the trust check; throws otherwise.
std::string TrustedLibraryPath(std::string_view path) {
  // Every check runs on the resolved path, so a symbolic link is judged by its target, the same
  // file dlopen receives.
  const std::string real = RealPath(ResolvePath(path));
  const struct stat file = StatOrThrow(real, real);
  if (!S_ISREG(file.st_mode)) throw LibraryError(EACCES, real, "not a regular file");
  if (!OnlyOwnerWrites(file)) {
    throw LibraryError(EACCES, real, "the file may be written by another user");
  }
  const struct stat folder = StatOrThrow(FolderOf(real), real);
  if (!OnlyOwnerWrites(folder)) {
    throw LibraryError(EACCES, real, "the folder holding it may be written by another user");
  }
  return real;
}

}  // namespace

TSharedLibrary TSharedLibrary::Load(std::string_view path) {
  std::string real = TrustedLibraryPath(path);
  // RTLD_NOW binds every symbol at load, so an unresolved one fails here with ENOEXEC instead of
  // at its first call.
  void* handle = dlopen(real.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) throw LibraryError(ENOEXEC, real, LoaderText());
  return TSharedLibrary(handle, std::move(real));
}

std::optional<TSharedLibrary> TSharedLibrary::FindLoaded(std::string_view path) {
  char real[PATH_MAX];
  if (realpath(ResolvePath(path).c_str(), real) == nullptr) return std::nullopt;
  // RTLD_NOLOAD returns a handle only for a module the process already has, and adds a reference
  // to it.
  void* handle = dlopen(real, RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
  if (!handle) return std::nullopt;
  return TSharedLibrary(handle, real);
}

TSharedLibrary::TSharedLibrary(TSharedLibrary&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)), path_(std::move(other.path_)) {}

TSharedLibrary& TSharedLibrary::operator=(TSharedLibrary&& other) noexcept {
  handle_ = std::exchange(other.handle_, nullptr);
  path_ = std::move(other.path_);
  return *this;
}

void* TSharedLibrary::Symbol(const char* name) const {
  void* address = handle_ ? dlsym(handle_, name) : nullptr;
  if (!address) {
    throw std::system_error(ENOSYS, std::generic_category(),
                            "no symbol \"" + std::string(name) + "\" in \"" + path_ + "\"");
  }
  return address;
}

void TSharedLibrary::Unload() noexcept {
  // Setting the handle to null first means a second call finds nothing to close.
  if (void* handle = std::exchange(handle_, nullptr)) dlclose(handle);
}

}  // namespace xel2::platform
