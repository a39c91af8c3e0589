// What an update engine needs around it in a test: a user profile of its own (registry,
// boot log) inside a temporary folder, UpdaterParams loaded from it, the scripted UI, and
// file systems that keep a file locked or record what was asked.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "engine/transaction.h"
#include "engine/update_engine.h"
#include "platform/paths.h"
#include "platform/unicode.h"
#include "settings/updater_params.h"
#include "support/fake_ui.h"
#include "support/forwarding_file_system.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "util/boot_log.h"
#include "util/client_env.h"
#include "util/exceptions.h"

namespace xel2::testing {

// Points the user's folders into a temporary folder for the life of the object.
class ScopedUserFolders {
 public:
  ScopedUserFolders() {
    for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR"})
      vars_.Set(name, dir_ / name);
  }

  const TempDir& Dir() const { return dir_; }

 private:
  TempDir dir_;
  ScopedEnvVars vars_;
};

// UpdaterParams over a fresh profile, the boot log in a folder of its own, a fake UI, and no
// transaction or progress window left behind.
class EngineEnv {
 public:
  EngineEnv() {
    ResetClientEnvironment();
    ClientEnvironment().RegKey = "\\Software\\Brelvo\\ClientUpdater\\1.0\\";
    ClientEnvironment().BootLogDir = folders_.Dir() / "log/";
    std::filesystem::create_directories(ClientEnvironment().BootLogDir);
    SetBootLogClock(&LogClock);
    TUpdaterParams::Init();
  }
  ~EngineEnv() {
    SetBootLogClock(nullptr);
    TUpdaterTransaction::GlobalFreeInstance();
    SetShowProgressForm(false);
    DoneUpdaterParams();
    ResetClientEnvironment();
  }
  EngineEnv(const EngineEnv&) = delete;
  EngineEnv& operator=(const EngineEnv&) = delete;

  FakeUi& Ui() const { return *ui_; }

  // Every line of the boot log so far, without the time stamps.
  std::vector<std::string> LogLines() const {
    std::vector<std::string> lines;
    const std::string path = ClientEnvironment().BootLogDir + BootLogFileName("");
    if (!std::filesystem::exists(path)) return lines;
    const std::string text = folders_.Dir().ReadFile("log/" + BootLogFileName(""));
    size_t start = 0;
    while (start < text.size()) {
      const size_t end = text.find('\n', start);
      lines.push_back(StripTime(text.substr(start, end - start)));
      if (end == std::string::npos) break;
      start = end + 1;
    }
    return lines;
  }

  bool Logged(const std::string& line) const {
    for (const std::string& logged : LogLines())
      if (logged == line) return true;
    return false;
  }

 private:
  // Every line gets the same stamp, so it is cut off by its known length.
  static TDateTime LogClock() { return 45000; }
  static std::string StripTime(const std::string& line) {
    const std::string empty = BootLogLine(LogClock(), "");
    const size_t stamp = empty.size() - 1;
    return line.size() >= stamp ? line.substr(stamp) : line;
  }

  ScopedUserFolders folders_;
  ScopedFakeUi ui_;
};

// Forwards to inner, except for chosen paths (compared ignoring case, the kind of separators
// and doubled ones), whatever the order or thread of the calls: renaming a locked file
// (or linking it) always fails with EBUSY, as a file held open by a running program does on the
// system the updater was made for, and copying from a broken source always fails with EIO.
class PathFaultFileSystem final : public ForwardingFileSystem {
 public:
  explicit PathFaultFileSystem(platform::IFileSystem& inner) : ForwardingFileSystem(inner) {}

  void Lock(const std::string& path) { locked_.push_back(path); }
  void BreakSource(const std::string& path) { broken_.push_back(path); }
  // Renames and hard links together: the two ways of setting a file aside.
  int MoveAttempts() const { return moveAttempts_; }

  void Rename(std::string_view from, std::string_view to) override {
    RefuseLocked(from, "rename ");
    Inner().Rename(from, to);
  }
  void CreateHardLink(std::string_view existing, std::string_view link) override {
    RefuseLocked(existing, "link ");
    Inner().CreateHardLink(existing, link);
  }
  void CopyFile(std::string_view from, std::string_view to, bool fail_if_exists) override {
    for (const std::string& broken : broken_)
      if (SameText(Spelling(broken), Spelling(from)))
        throw std::system_error(EIO, std::generic_category(), "copy " + std::string(from));
    Inner().CopyFile(from, to, fail_if_exists);
  }

 private:
  void RefuseLocked(std::string_view path, const std::string& operation) {
    ++moveAttempts_;
    for (const std::string& locked : locked_)
      if (SameText(Spelling(locked), Spelling(path)))
        throw std::system_error(EBUSY, std::generic_category(), operation + std::string(path));
  }

  // One spelling for every way of writing a path: '/' only, never two in a row.
  static std::string Spelling(std::string_view path) {
    std::string out;
    for (const char c : platform::ToDiskPath(path))
      if (c != '/' || out.empty() || out.back() != '/') out += c;
    return out;
  }

  std::vector<std::string> locked_;
  std::vector<std::string> broken_;
  std::atomic<int> moveAttempts_{0};
};

// A file system without hard links, as some network and FAT file systems are: every link
// fails with the given errno.
class NoLinksFileSystem final : public ForwardingFileSystem {
 public:
  explicit NoLinksFileSystem(int error, platform::IFileSystem& inner = platform::RealFileSystem())
      : ForwardingFileSystem(inner), error_(error) {}
  void CreateHardLink(std::string_view existing, std::string_view) override {
    throw std::system_error(error_, std::generic_category(), "link " + std::string(existing));
  }

 private:
  int error_;
};

// Every file below root (links not followed) with its contents, by path relative to root;
// staged ".~new" files are left out, since a failed update may keep them for the next run.
inline std::map<std::string, std::string> FolderSnapshot(const TempDir& dir,
                                                         const std::string& root) {
  std::map<std::string, std::string> files;
  const std::filesystem::path base = dir / root;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(base)) {
    if (!entry.is_regular_file()) continue;
    const std::string relative = std::filesystem::relative(entry.path(), base).string();
    if (relative.ends_with(".~new")) continue;
    files[relative] = dir.ReadFile(root + "/" + relative);
  }
  return files;
}

// Runs f, expecting an ENError with exactly text.
template <typename F>
void ExpectUpdateError(F f, const std::string& text) {
  try {
    f();
    ADD_FAILURE() << "no error, expected: " << text;
  } catch (const ENError& e) {
    EXPECT_EQ(e.Msg(), text);
    EXPECT_EQ(e.Code(), -1);
  }
}

}  // namespace xel2::testing
