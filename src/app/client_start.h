// The preparation of the process environment the updater shares with the client application
// it updates: the client INI file, the installation names derived from the command line, the
// registry key of the installation (versioned by the client executable, with the settings of
// a slightly older client carried forward), the instance mutex name with the activation and
// end-of-session hook, the update parameters, the product caption and the fixed formats.
//
// GUI thread only: the start-up routine prepares once, before anything is logged or
// connected, and undoes it at the end (DoneClientStart or ClientStartGuard).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/instance_hook.h"
#include "platform/registry_store.h"

namespace xel2 {

// A when B is empty; A + "_" + B when both are non-empty; B when only B is non-empty.
std::string JoinName(std::string_view A, std::string_view B);

// "Brelvo Soft Mutex: " + appName + "_" + prefix, with every "\" after the colon turned into
// "_".
std::string BuildInstanceMutexName(std::string_view appName, std::string_view prefix);

// The process-wide instance mutex name; empty until the hook is installed by
// PrepareClientStart (never when SkipInstanceHook is set) and again after DoneClientStart.
const std::string& InstanceMutexName();

// The registry key of one client version: JoinName(base + major "." minor, regName) + "\".
// Base ends with "\": VersionedRegKey("\Software\Brelvo\ClientUpdater\", 1, 0, "X") is
// "\Software\Brelvo\ClientUpdater\1.0_X\".
std::string VersionedRegKey(std::string_view base, uint16_t major, uint16_t minor,
                            std::string_view regName);

// The key of a client without version information: base + regName + "\" when there is a
// registry name, else base unchanged, so no key component is ever empty or starts with "_".
std::string UnversionedRegKey(std::string_view base, std::string_view regName);

// The minor versions whose settings a client of minor version minor may take over, nearest
// first: none for 0, {0} for 1, {minor - 1, minor - 2} otherwise. Never another major version.
std::vector<uint16_t> MigrationMinors(uint16_t minor);

// When the key of major.minor does not exist in store, copies into it every value and sub-key
// of the nearest existing key of MigrationMinors(minor) (same major, same registry name); the
// older key stays. Answers the key copied from, empty when nothing was copied. Failures of the
// store pass to the caller.
std::string MigrateOlderSettings(platform::RegistryStore& store, std::string_view base,
                                 uint16_t major, uint16_t minor, std::string_view regName);

// Prepares the environment, in this order: ClientIniFile from "/INI" (default: the program's
// folder + the current ClientIniFile); for any program but the updater the client's COM
// libraries in com::ComClassTable() (client_libraries.h; a failure passes on); Prefix,
// CacheName and RegName from "/PREFIX", "/CACHE" and "/REGNAME"; a user registry file that
// cannot be read set aside for a fresh one (RegistryStore::SetAsideIfDamaged); RegKey
// versioned by the file version of clientExePath (see VersionedRegKey, UnversionedRegKey) with
// MigrateOlderSettings in the current user's registry; FormsRegKey, GridsRegKey, LogSuffix;
// unless SkipInstanceHook, InstanceMutexName and the instance hook (Ui() must be installed);
// TUpdaterParams::Init; AppCaption from the running executable's product name and four-number
// version; ApplyFixedFormats. Needs the switch list. Failures of the registry (other than a
// damaged file), the hook and the parameters pass to the caller; what was settled before stays,
// and DoneClientStart undoes it. The default ClientIniFile is spelt as the disk holds it
// (ResolvePath); a "/INI" value stays as the user wrote it.
//
// Answers the lines for the boot log of what it had to set right in the user's settings (a
// file set aside, stored values of the wrong kind passed over, TParams::LoadNotes), in that
// order. It runs before the boot log's first line, so the caller logs them after that line.
std::vector<std::string> PrepareClientStart(const std::string& clientExePath,
                                            TShutdownCallback shutdownCallback);

// Whether an instance of the client holds its instance mutex. False at once with "/INSTANCE"
// and while InstanceMutexName is empty (no instance can be named then). True when some
// process, this one included, holds it. Otherwise false without aCreate; with aCreate the
// mutex is created with ownership, kept until DoneClientStart, and the answer is false when it
// was created anew, true when it existed already. Throws std::system_error when the lock file
// cannot be opened.
bool InstanceExists(bool aCreate);

// The end of the program: removes the hook, releases a mutex InstanceExists created and clears
// InstanceMutexName. Harmless when nothing was prepared. The update parameters stay; the
// start-up routine frees them in its own order.
void DoneClientStart() noexcept;

// DoneClientStart at the end of a scope.
class ClientStartGuard {
 public:
  ClientStartGuard() = default;
  ~ClientStartGuard() { DoneClientStart(); }
  ClientStartGuard(const ClientStartGuard&) = delete;
  ClientStartGuard& operator=(const ClientStartGuard&) = delete;
};

}  // namespace xel2
