#include "maincontroller/updater_refresh.h"

#include <algorithm>
#include <exception>
#include <string>
#include <vector>

#include "engine/transaction.h"
#include "engine/update_engine.h"
#include "platform/paths.h"
#include "util/boot_log.h"
#include "util/exceptions.h"

namespace xel2::maincontroller {
namespace {

constexpr char kUpdaterResource[] = "UPDATER";

bool NamesUpdater(const std::vector<std::string>& names) {
  return std::find(names.begin(), names.end(), kUpdaterResource) != names.end();
}

// A copy of the updater in place for the life of the object, to be put back when the refresh
// took the updater away.
class TUpdaterKeeper {
 public:
  TUpdaterKeeper(platform::IFileSystem& fs, std::string updater, const std::string& folder)
      : fs_(fs), updater_(std::move(updater)) {
    if (!fs_.FileExists(updater_)) return;
    fs_.CreateDirectories(folder);
    const std::string copy = platform::JoinPath(folder, "updater.exe.kept");
    fs_.CopyFile(updater_, copy, false);
    copy_ = copy;
  }
  // A copy that cannot be removed is replaced at the next start.
  ~TUpdaterKeeper() {
    if (!copy_.empty()) DeleteQuietly(copy_, fs_);
  }
  TUpdaterKeeper(const TUpdaterKeeper&) = delete;
  TUpdaterKeeper& operator=(const TUpdaterKeeper&) = delete;

  // Puts the copy back when the updater is gone; true when it did.
  bool RestoreWhenGone() {
    if (copy_.empty() || fs_.FileExists(updater_)) return false;
    fs_.CopyFile(copy_, updater_, true);
    fs_.FlushToDisk({updater_});
    return true;
  }

 private:
  platform::IFileSystem& fs_;
  const std::string updater_;
  std::string copy_;
};

void LogFailure(const std::exception& e) noexcept {
  try {
    BootLog("Updater update failed: " + ExceptionClassName(e) + ": " + ExceptionMessage(e));
  } catch (...) {
    BootLog("Updater update failed");
  }
}

}  // namespace

void RefreshUpdater(IUpdateEngine& engine, platform::IFileSystem& fs,
                    const std::string& updaterPath, const std::string& keepFolder) noexcept {
  try {
    if (!NamesUpdater(engine.GetResNames())) return;
    BootLog("Updating the updater...");
    TUpdaterKeeper keeper(fs, updaterPath, keepFolder);
    // A failed synchronisation is rolled back, which puts the old updater back itself.
    engine.Synchronize({kUpdaterResource});
    if (keeper.RestoreWhenGone())
      BootLog("The source has no updater; the one in place is kept");
    else
      BootLog("Updater up to date");
  } catch (const std::exception& e) {
    LogFailure(e);
  } catch (...) {
    BootLog("Updater update failed");
  }
}

}  // namespace xel2::maincontroller
