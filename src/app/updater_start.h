// The pieces of the updater's start-up that hold something until the program ends: the
// temporary copy of the CORBA client library and the guaranteed close of the session; with the
// check of the client INI file, the stand-in client starts its session the same way. The
// start-up itself is TMainForm::Start (main_form.h).
//
// GUI thread only.
#pragma once

#include <memory>
#include <string>

#include "com/class_table.h"
#include "platform/file_system.h"
#include "util/exceptions.h"

namespace xel2 {

inline constexpr char kUpdaterMutexName[] = "Brelvo Soft Mutex: updater";
// The start of the error when the updater's mutex cannot be made at all; the lock file's
// failure follows.
inline constexpr char kUpdaterMutexFailed[] = "The updater mutex cannot be created: ";
inline constexpr char kUpdaterTitle[] = "Обновление клиентской части";
inline constexpr char kLibraryFileName[] = "servintf.dll";
inline constexpr char kLibraryCopyName[] = "servintf.dll.!!!";

// For a program beside the updater (the client), at its start: settles a commit that a crash
// left midway in programDir (RecoverInterruptedCommit), unless an updater runs; that one holds
// the updater mutex and owns the folder's commit, and settles a leftover one at its own start.
// A mutex that cannot be made is logged and the folder left alone.
void RecoverUnlessUpdaterRuns(const std::string& programDir, platform::IFileSystem& fs);

// A copy of the program folder's CORBA client library, so that the library in the program
// folder is never the one in use and the update can replace it. The copy lies in a folder only
// this user can write (PrivateRuntimeDir of the temporary folder): the class table loads code
// only from such a folder, and a shared temporary folder would let another user plant the
// library we load.
//
// When the object goes: if the class table it was registered in loaded the copy, the library
// is unloaded once (every object of it must have been released by then: close the session
// first); then the copy is deleted (a failure to delete is ignored).
class TLibraryCopy {
 public:
  // When programDir holds "servintf.dll" (found in any letter case), copies it to
  // PrivateRuntimeDir(tempDir) + "servintf.dll.!!!", replacing an older copy of ours. nullptr
  // without a library, and also when the private folder cannot be had or the copy fails: that
  // is written to the boot log, and no file that we did not write ourselves is ever taken for
  // the copy or deleted. Both folders end with a separator; fs must outlive the object.
  static std::unique_ptr<TLibraryCopy> Make(const std::string& programDir,
                                            const std::string& tempDir, platform::IFileSystem& fs);
  ~TLibraryCopy();
  TLibraryCopy(const TLibraryCopy&) = delete;
  TLibraryCopy& operator=(const TLibraryCopy&) = delete;

  const std::string& Path() const { return path_; }

  // Enters the copy's classes into table (which must outlive the object), so that the CORBA
  // transport creates its objects from the copy. Raises what RegisterLibraryClasses raises;
  // the copy is then still deleted when the object goes.
  void Register(com::TComClassTable& table);

 private:
  TLibraryCopy(std::string path, platform::IFileSystem& fs) : path_(std::move(path)), fs_(fs) {}

  std::string path_;
  platform::IFileSystem& fs_;
  com::TComClassTable* table_ = nullptr;
};

// The error of a missing client INI file: "Не найден файл параметров " + the name in double
// quotes, code -1.
ENError MissingIniError(const std::string& iniFile);

// Throws MissingIniError, after writing it to the boot log, when fs finds no file
// ClientEnvironment().ClientIniFile.
void CheckClientIniFile(platform::IFileSystem& fs);

// Closes GlobalServer() exactly once, whether Close is called or the object goes first:
// "Connection closing...", Done, "Connection close: ok".
class TSessionCloser {
 public:
  TSessionCloser() = default;
  ~TSessionCloser() { Close(); }
  TSessionCloser(const TSessionCloser&) = delete;
  TSessionCloser& operator=(const TSessionCloser&) = delete;

  void Close() noexcept;

 private:
  bool closed_ = false;
};

}  // namespace xel2
