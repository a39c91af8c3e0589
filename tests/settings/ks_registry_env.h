// A registry of its own for one test: the user's folders and the machine's registry file point
// into a fresh temporary folder for the life of the object, and back afterwards.
#pragma once

#include <string>

#include "platform/registry_store.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace xel2::testing {

class ScopedRegistryEnv {
 public:
  ScopedRegistryEnv() {
    Set("HOME", dir_.Path());
    Set("XDG_CONFIG_HOME", dir_ / "config");
    Set("XDG_DATA_HOME", dir_ / "data");
    Set("XDG_RUNTIME_DIR", dir_.Path());
    Set("XEL2_SYSTEM_REG", SystemFile());
  }

  const TempDir& Dir() const { return dir_; }
  std::string UserFile() const { return dir_ / "config/Brelvo/user.reg"; }
  std::string SystemFile() const { return dir_ / "system/system.reg"; }

  // Direct views of the two files, to plant and inspect what the code under test sees.
  platform::RegistryStore User() const { return platform::RegistryStore(UserFile()); }
  platform::RegistryStore Machine() const {
    return platform::RegistryStore(SystemFile(), "HKEY_LOCAL_MACHINE");
  }

 private:
  void Set(const char* name, const std::string& value) { vars_.Set(name, value); }

  TempDir dir_;
  ScopedEnvVars vars_;
};

}  // namespace xel2::testing
