/*
 * Holds the single process-wide ClientEnv as a function-local static made on first use, and resets
 * it or gives it the updater's values.
 */
#include "util/client_env.h"

namespace xel2 {

ClientEnv& ClientEnvironment() {
  static ClientEnv environment;
  return environment;
}

void ResetClientEnvironment() {
  ClientEnvironment() = ClientEnv{};
}

void ApplyUpdaterEnvironment() {
  ClientEnv& env = ClientEnvironment();
  env.AppName = "ClientUpdater";
  env.AppCaption = "ClientUpdater";
  env.ClientIniFile = "Xel2Clnt.ini";
  env.RegKey = "\\Software\\Brelvo\\" + env.AppName + "\\";
}

}  // namespace xel2
