// The registry of this system: one text file in the "reg export" form per root key.
// HKEY_CURRENT_USER lives in ${XDG_CONFIG_HOME:-$HOME/.config}/Brelvo/user.reg, and
// HKEY_LOCAL_MACHINE in /etc/xdg/Brelvo/system.reg (or the file named by the environment
// variable XEL2_SYSTEM_REG), which users may read but not change.
//
// Every call goes to the file; nothing is cached, so a value another process wrote is seen by
// the next read. A change takes an exclusive flock on "<file>.lock" beside the file, reads the
// file again, applies the change and replaces the file through WriteFileAtomically, so two
// processes (or threads) writing different values at once lose nothing, and a crash never
// leaves a torn file. Reads take no lock: the file is only ever replaced by a rename, so a
// reader that opens it sees one complete version, and a store that may only be read (the
// machine file, a read-only open) never needs to create a lock file.
//
// Key paths are relative to the root key, "\"-separated, with the leading "\" optional and
// empty components ignored ("\Software\Brelvo\" is "Software\Brelvo"); the empty path is the
// root key itself. Key and value names compare ignoring case and keep the spelling they were
// created with; the default value's name is the empty string. A missing file is an empty
// store. A file that is not in the text form makes every call throw RegFormatError (see
// reg_format.h) naming the file and line, and a change is then refused rather than writing
// over what the file held; SetAsideIfDamaged is the one way past such a file.
//
// Failures of the file system throw std::system_error naming the operation and the path.
// Calls are safe from any thread; one object may be shared.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/reg_format.h"

namespace xel2::platform {

enum class RegistryRoot { LocalMachine, CurrentUser };

enum class RegistryAccess {
  ReadWrite,
  // Every change throws std::system_error (EACCES) naming the file and creates nothing;
  // CreateKey of a key that exists is no change and succeeds.
  ReadOnly,
};

// "HKEY_LOCAL_MACHINE" or "HKEY_CURRENT_USER".
std::string_view RegistryRootName(RegistryRoot root);

// The file that holds a root key (see the top of this file). Throws std::system_error when the
// user's configuration folder cannot be found (neither XDG_CONFIG_HOME nor HOME).
std::string RegistryRootFile(RegistryRoot root);

// What SetAsideIfDamaged did with a file it could not read.
struct DamagedRegistryFile {
  std::string KeptAs;  // the path the damaged file has now
  std::string Reason;  // why it could not be read: the RegFormatError's text
};

class RegistryStore {
 public:
  // The store of a root key in its file. The user's file is created 0600 (it may hold proxy
  // passwords), the machine's 0644; an existing file keeps its mode.
  static RegistryStore ForRoot(RegistryRoot root,
                               RegistryAccess access = RegistryAccess::ReadWrite);

  // A store over an explicit file holding the keys of rootName (tests, tools). Nothing is
  // touched on the disk until the first change.
  explicit RegistryStore(std::string filePath, std::string rootName = "HKEY_CURRENT_USER",
                         RegistryAccess access = RegistryAccess::ReadWrite,
                         mode_t newFileMode = 0600);

  const std::string& FilePath() const { return filePath_; }
  const std::string& RootName() const { return rootName_; }
  RegistryAccess Access() const { return access_; }

  // The root key (the empty path) always exists.
  bool KeyExists(std::string_view key) const;
  // Opens or creates the key with its missing parents.
  void CreateKey(std::string_view key);
  bool ValueExists(std::string_view key, std::string_view name) const;
  // Nothing when the key or the value does not exist.
  std::optional<RegValue> ReadValue(std::string_view key, std::string_view name) const;
  // Creates the key when needed. A value of that name is replaced whatever its kind; writing
  // the data a value already holds leaves the file alone. Names holding a line break or a NUL
  // are refused (std::system_error, EINVAL), as for keys in CreateKey and CopyKey.
  void WriteValue(std::string_view key, std::string_view name, const RegValue& value);
  // False when the key or the value did not exist (nothing is written then).
  bool DeleteValue(std::string_view key, std::string_view name);
  // Deletes the key with all keys below it; false when it did not exist. The root key cannot
  // be deleted (std::system_error, EINVAL).
  bool DeleteKey(std::string_view key);
  // Copies every value and sub-key of from into to (created when missing; what to already
  // holds stays unless overwritten by a value of the same name). False, and no change, when
  // from does not exist.
  bool CopyKey(std::string_view from, std::string_view to);
  // Names of the direct sub-keys and of the values, in file order; empty when the key does
  // not exist.
  std::vector<std::string> SubKeyNames(std::string_view key) const;
  std::vector<std::string> ValueNames(std::string_view key) const;

  // When the file is not in the text form, renames it to "<file>.damaged-<now in UTC>"
  // ("user.reg.damaged-20261217T203000Z", so the names sort by age; "-2", "-3"... follow a name
  // that is taken) and starts an empty store in a new file, so that the settings begin afresh
  // and nothing the old file held is lost. Nothing, and no change, when the file reads or does
  // not exist. The file is looked at again under the write lock, so of several processes that
  // start at once only one sets it aside. A read-only store throws std::system_error (EACCES)
  // for a damaged file, as for any change; failures of the file system throw it too.
  std::optional<DamagedRegistryFile> SetAsideIfDamaged(
      std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

 private:
  std::string FullPath(std::string_view key) const;
  RegDocument Load() const;
  // The text of the RegFormatError the file gives; nothing when it reads or does not exist.
  std::optional<std::string> FormatFault() const;
  // Runs change on the file's current document under the write lock and writes the result
  // back when change answers true (it answers whether it changed anything); answers that.
  bool Modify(const std::function<bool(RegDocument&)>& change);

  std::string filePath_;
  std::string rootName_;
  RegistryAccess access_;
  mode_t newFileMode_;
};

}  // namespace xel2::platform
