/*
 * Settles the shared client environment step by step from the command line, the client
 * executable's version and the user registry. The instance hook, its mutex name and any mutex this
 * process created live in one function-local state object. PrepareClientStart fills that state,
 * InstanceExists reads the name from it, and DoneClientStart empties it again, so InstanceExists
 * answers false until a hook has been installed. The naming helpers are pure functions that
 * PrepareClientStart combines into registry keys and the mutex name.
 */
#include "app/client_start.h"

#include <memory>
#include <optional>
#include <utility>

#include "app/client_libraries.h"
#include "com/class_table.h"
#include "platform/named_mutex.h"
#include "platform/paths.h"
#include "platform/version_resource.h"
#include "settings/updater_params.h"
#include "util/client_env.h"
#include "util/file_version_info.h"
#include "util/format_settings.h"
#include "util/switches.h"
#include "util/sys_utils.h"

namespace xel2 {

namespace {

constexpr std::string_view kMutexNamePrefix = "Brelvo Soft Mutex: ";

// Created on first use through State() and kept for the whole process; the hook and the mutex are
// owned here so that DoneClientStart can release both in one place.
struct ClientStartState {
  std::string InstanceMutexName;
  std::unique_ptr<TInstanceHook> Hook;
  std::unique_ptr<platform::NamedMutex> InstanceMutex;
};

ClientStartState& State() {
  static ClientStartState state;
  return state;
}

struct FileVersion {
  uint16_t Major = 0;
  uint16_t Minor = 0;
};

// Major and minor of the most significant half of the file version; nullopt when the file has
// no fixed version information.
std::optional<FileVersion> ReadFileVersion(const std::string& path) {
  TFileVersionInfo info;
  info.Init(path);
  platform::VS_FIXEDFILEINFO fixed;
  if (!info.GetFixedInfo(fixed)) return std::nullopt;
  // dwFileVersionMS holds the major version in its high 16 bits and the minor in its low 16, so
  // 0x00020005 gives major 2, minor 5.
  return FileVersion{static_cast<uint16_t>(fixed.dwFileVersionMS >> 16),
                     static_cast<uint16_t>(fixed.dwFileVersionMS & 0xFFFF)};
}

// The file beside the program is named as the disk spells it (found ignoring case, as Windows
// finds it), so that every message names the file the user sees there; a file the user names
// with "/INI" keeps the user's spelling.
void SettleClientIniFile(ClientEnv& env) {
  env.ClientIniFile =
      ParamValue("/INI", platform::ResolvePath(platform::ProgramDir() + env.ClientIniFile));
}

// JoinName leaves out an empty prefix, so with no "/PREFIX" and "/CACHE x" the cache name is just
// "x"; with both switches absent it is empty.
void SettleInstallationNames(ClientEnv& env) {
  env.Prefix = ParamValue("/PREFIX", "");
  env.CacheName = JoinName(env.Prefix, ParamValue("/CACHE", ""));
  env.RegName = JoinName(env.Prefix, ParamValue("/REGNAME", ""));
}

void SettleRegistryKeys(ClientEnv& env, const std::string& clientExePath) {
  const std::optional<FileVersion> version = ReadFileVersion(NormalizePath(clientExePath));
  // Migration runs before RegKey is replaced, because both MigrateOlderSettings and
  // VersionedRegKey need the base key that env.RegKey still holds at this point.
  if (version) {
    platform::RegistryStore store =
        platform::RegistryStore::ForRoot(platform::RegistryRoot::CurrentUser);
    MigrateOlderSettings(store, env.RegKey, version->Major, version->Minor, env.RegName);
    env.RegKey = VersionedRegKey(env.RegKey, version->Major, version->Minor, env.RegName);
  } else {
    env.RegKey = UnversionedRegKey(env.RegKey, env.RegName);
  }
  // Both sub-keys are built from the final RegKey, so they carry its version and registry name.
  env.FormsRegKey = env.RegKey + "Forms\\";
  env.GridsRegKey = env.RegKey + "GridsEh\\";
  env.LogSuffix = env.Prefix;
}

// A user registry file that cannot be read would stop every start; it is kept aside for the
// user to look at, and the settings start afresh. The line for the boot log; nothing when the
// file reads.
std::optional<std::string> SetAsideDamagedUserRegistry() {
  platform::RegistryStore store =
      platform::RegistryStore::ForRoot(platform::RegistryRoot::CurrentUser);
  const std::optional<platform::DamagedRegistryFile> damaged = store.SetAsideIfDamaged();
  if (!damaged) return std::nullopt;
  return "Settings file cannot be read: " + damaged->Reason + "; kept aside as " + damaged->KeptAs +
         ", a fresh one is started";
}

void InstallInstanceHook(const ClientEnv& env, TShutdownCallback shutdownCallback) {
  ClientStartState& state = State();
  // The session end signals allow one watcher at a time, so an earlier hook goes first.
  state.Hook.reset();
  state.InstanceMutexName = BuildInstanceMutexName(env.AppName, env.Prefix);
  state.Hook =
      std::make_unique<TInstanceHook>(state.InstanceMutexName, std::move(shutdownCallback));
}

void SettleCaption(ClientEnv& env) {
  TFileVersionInfo info;
  // An empty path makes the version information describe the running executable rather than
  // clientExePath.
  info.Init("");
  env.AppCaption = info.GetStrValue("ProductName") + " " + info.GetVerStr(true);
}

}  // namespace

std::string JoinName(std::string_view A, std::string_view B) {
  if (B.empty()) return std::string(A);
  if (A.empty()) return std::string(B);
  std::string joined(A);
  joined += '_';
  joined += B;
  return joined;
}

std::string BuildInstanceMutexName(std::string_view appName, std::string_view prefix) {
  std::string instance(appName);
  instance += '_';
  instance += prefix;
  // Only backslashes are replaced. Prefix "a\b" with appName "App" gives the fixed prefix +
  // "App_a_b", and an empty prefix still leaves the trailing "_", as in "App_".
  for (char& c : instance) {
    if (c == '\\') c = '_';
  }
  return std::string(kMutexNamePrefix) + instance;
}

const std::string& InstanceMutexName() {
  return State().InstanceMutexName;
}

std::string VersionedRegKey(std::string_view base, uint16_t major, uint16_t minor,
                            std::string_view regName) {
  const std::string versioned =
      std::string(base) + std::to_string(major) + "." + std::to_string(minor);
  return JoinName(versioned, regName) + "\\";
}

std::string UnversionedRegKey(std::string_view base, std::string_view regName) {
  if (regName.empty()) return std::string(base);
  return std::string(base) + std::string(regName) + "\\";
}

std::vector<uint16_t> MigrationMinors(uint16_t minor) {
  // Minors 0 and 1 are handled first because the general branch would subtract below zero for
  // them. Minor 5, for example, gives {4, 3}.
  if (minor == 0) return {};
  if (minor == 1) return {0};
  return {static_cast<uint16_t>(minor - 1), static_cast<uint16_t>(minor - 2)};
}

std::string MigrateOlderSettings(platform::RegistryStore& store, std::string_view base,
                                 uint16_t major, uint16_t minor, std::string_view regName) {
  const std::string key = VersionedRegKey(base, major, minor, regName);
  // An existing current key is never overwritten, so copying happens at most once per version. The
  // loop stops at the first older key it finds; for 1.5 it tries 1.4, then 1.3.
  if (store.KeyExists(key)) return {};
  for (uint16_t older : MigrationMinors(minor)) {
    const std::string old = VersionedRegKey(base, major, older, regName);
    if (store.KeyExists(old)) {
      store.CopyKey(old, key);
      return old;
    }
  }
  return {};
}

// The order matters. SettleInstallationNames comes before the registry keys and the hook, which
// use RegName and Prefix. The damaged file is set aside before any key is read or copied, so
// migration works on the fresh file.
std::vector<std::string> PrepareClientStart(const std::string& clientExePath,
                                            TShutdownCallback shutdownCallback) {
  ClientEnv& env = ClientEnvironment();
  SettleClientIniFile(env);
  if (RegistersClientLibraries(platform::ProgramPath())) {
    RegisterClientLibraries(com::ComClassTable(), platform::ProgramDir());
  }
  SettleInstallationNames(env);
  std::vector<std::string> notes;
  if (std::optional<std::string> setAside = SetAsideDamagedUserRegistry())
    notes.push_back(std::move(*setAside));
  SettleRegistryKeys(env, clientExePath);
  if (!env.SkipInstanceHook) InstallInstanceHook(env, std::move(shutdownCallback));
  TUpdaterParams::Init();
  const std::vector<std::string>& passedOver = UpdaterParams().LoadNotes();
  notes.insert(notes.end(), passedOver.begin(), passedOver.end());
  SettleCaption(env);
  ApplyFixedFormats();
  return notes;
}

bool InstanceExists(bool aCreate) {
  if (ParamExists("/INSTANCE")) return false;
  ClientStartState& state = State();
  if (state.InstanceMutexName.empty()) return false;
  // The holder check comes first, so a mutex already held answers true without this process
  // creating one.
  if (platform::FindNamedMutexHolder(state.InstanceMutexName) != platform::MutexHolder::kNobody) {
    return true;
  }
  if (!aCreate) return false;
  auto mutex = std::make_unique<platform::NamedMutex>(state.InstanceMutexName);
  // Another process may create the mutex between the check and this line; in that case the new
  // object is dropped here and nothing is stored.
  if (mutex->AlreadyExisted()) return true;
  state.InstanceMutex = std::move(mutex);
  return false;
}

void DoneClientStart() noexcept {
  ClientStartState& state = State();
  state.Hook.reset();
  state.InstanceMutex.reset();
  // With the name cleared, later InstanceExists calls answer false.
  state.InstanceMutexName.clear();
}

}  // namespace xel2
