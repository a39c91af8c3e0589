// The user's folders of one test: HOME and the XDG folders point into a fresh temporary folder
// for the life of the object, so the registry, the boot log and the lock files of the code
// under test never touch the real ones; the client environment starts from the updater's own
// values and is put back afterwards.
#pragma once

#include <string>

#include "platform/registry_store.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "util/client_env.h"

namespace xel2::testing {

class ScopedUserEnv {
 public:
  ScopedUserEnv() {
    Set("HOME", dir_.Path());
    Set("XDG_CONFIG_HOME", dir_ / "config");
    Set("XDG_DATA_HOME", dir_ / "data");
    Set("XDG_RUNTIME_DIR", dir_.Path());
    ResetClientEnvironment();
    ApplyUpdaterEnvironment();
  }
  ~ScopedUserEnv() { ResetClientEnvironment(); }
  ScopedUserEnv(const ScopedUserEnv&) = delete;
  ScopedUserEnv& operator=(const ScopedUserEnv&) = delete;

  const TempDir& Dir() const { return dir_; }
  std::string UserRegistryFile() const { return dir_ / "config/Brelvo/user.reg"; }
  // A direct view of the current user's registry, to plant and inspect keys.
  platform::RegistryStore User() const { return platform::RegistryStore(UserRegistryFile()); }

 private:
  void Set(const char* name, const std::string& value) { vars_.Set(name, value); }

  TempDir dir_;
  ScopedEnvVars vars_;
};

}  // namespace xel2::testing
