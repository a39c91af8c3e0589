#include "ui/ui.h"

#include <mutex>
#include <stdexcept>
#include <utility>

namespace xel2 {

namespace {

// Workers ask for the implementation while the GUI thread may install one, hence the lock.
std::mutex& InstalledLock() {
  static std::mutex lock;
  return lock;
}

std::shared_ptr<IUi>& Installed() {
  static std::shared_ptr<IUi> installed;
  return installed;
}

}  // namespace

std::shared_ptr<IUi> Ui() {
  std::shared_ptr<IUi> ui;
  {
    std::lock_guard<std::mutex> guard(InstalledLock());
    ui = Installed();
  }
  if (!ui) throw std::logic_error("no user interface is installed");
  return ui;
}

std::shared_ptr<IUi> SetUi(std::shared_ptr<IUi> implementation) {
  std::lock_guard<std::mutex> guard(InstalledLock());
  return std::exchange(Installed(), std::move(implementation));
}

}  // namespace xel2
