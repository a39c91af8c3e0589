// Typed access to one registry key, the section: RootSection + Section below the current
// user's or the machine's root key. The key is opened on demand and created with its parents
// when missing; every write opens the key, writes and closes it again, so no write ever leaves
// a key open, while a read leaves it open until the next Open, Close or the destructor.
//
// Errors (the base Exception, texts exact):
//   "Parameter <name> not found in the registry, the path: <path>"  a read without default of
//                                                                   a missing value
//   "Impossible to open section in the registry, the path:  <path>" Open failed (the store's
//                                                                   failure is nested in it)
// where <path> is the root key's name followed directly by RootSection and Section
// ("HKEY_CURRENT_USER\Software\Brelvo\ClientUpdater\1.0\Updater"). A value of another registry
// kind than the one read throws ERegistryException (ks_reg_values.h). Other failures of the
// store (std::system_error, RegFormatError) pass through unchanged.
//
// Access modes: tKEY_READ opens the store read-only, so nothing is ever changed through it; a
// section that does not exist then cannot be created and Open throws the open error. tKEY_WRITE
// and tKEY_ALL_ACCESS both read and write (a file cannot be written without being readable).
//
// Not thread-safe: one instance belongs to one thread. The store below is safe across
// processes, so several instances (in one or many processes) may share a section.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "platform/datetime.h"
#include "platform/registry_store.h"
#include "settings/ks_reg_values.h"
#include "util/variant.h"

namespace xel2 {

enum class TTypeSection { tHKEY_LOCAL_MACHINE, tHKEY_CURRENT_USER };
enum class TTypeAccess { tKEY_ALL_ACCESS, tKEY_READ, tKEY_WRITE };

class TKsRegistry {
 public:
  // RootSection "\Software\", Section empty, the current user's root key, all access. Touches
  // no file.
  TKsRegistry();
  // A new instance whose Section is aSection.
  static std::unique_ptr<TKsRegistry> CreateSection(const std::string& aSection);

  TKsRegistry(const TKsRegistry&) = delete;
  TKsRegistry& operator=(const TKsRegistry&) = delete;

  // A key path below the root key; a value that is not empty always ends with "\" (one is
  // appended when missing).
  const std::string& RootSection() const { return FRootSection; }
  void SetRootSection(const std::string& value);
  // A key path below RootSection, stored as given.
  const std::string& Section() const { return FSection; }
  void SetSection(const std::string& value) { FSection = value; }
  // Choosing the other root key closes the open key.
  TTypeSection TypeSection() const { return FTypeSection; }
  void SetTypeSection(TTypeSection value);
  // An open key keeps the access it was opened with until the next Open.
  TTypeAccess TypeAccess() const { return FTypeAccess; }
  void SetTypeAccess(TTypeAccess value) { FTypeAccess = value; }

  // An empty aSection changes nothing; "Empty" in any letter case clears Section; anything
  // else becomes Section.
  void SetSectionWithRules(const std::string& aSection);

  // The path the error texts name: the root key's name + RootSection + Section.
  std::string FullPath() const;
  // Whether a key is open (after a read, ValueExists or Open; never after a write).
  bool IsKeyOpen() const { return FCurrent.has_value(); }

  // Closes the open key, then opens RootSection + Section, creating it and its parents.
  void Open();
  // Nothing when no key is open.
  void Close() noexcept { FCurrent.reset(); }
  // Open, then whether the value exists.
  bool ValueExists(const std::string& name);
  // Closes the open key and deletes the section with every key below it. False, and never a
  // throw, when it did not exist or could not be deleted (the root key itself, a read-only
  // store, a file that cannot be read or written).
  bool DeleteKey();
  // Deletes the value from the key open at this moment; false when no key is open or it has no
  // such value. A failure of the store passes through.
  bool DeleteValue(const std::string& name);

  // Reads without a default throw the not-found error for a missing value; reads with one
  // answer it instead. Both Open first and leave the key open.
  bool ReadBool(const std::string& name);
  bool ReadBool(const std::string& name, bool def);
  int ReadInteger(const std::string& name);
  int ReadInteger(const std::string& name, int def);
  // Either string kind; an expandable string is answered unexpanded.
  std::string ReadString(const std::string& name);
  std::string ReadString(const std::string& name, const std::string& def);
  double ReadFloat(const std::string& name);
  double ReadFloat(const std::string& name, double def);
  Currency ReadCurrency(const std::string& name);
  Currency ReadCurrency(const std::string& name, Currency def);
  TDateTime ReadDate(const std::string& name);
  TDateTime ReadDate(const std::string& name, TDateTime def);
  TDateTime ReadTime(const std::string& name);
  TDateTime ReadTime(const std::string& name, TDateTime def);
  TDateTime ReadDateTime(const std::string& name);
  TDateTime ReadDateTime(const std::string& name, TDateTime def);
  // Copies the binary value into buffer and answers its size; a value larger than buffer
  // throws ERegistryException and leaves buffer alone.
  size_t ReadBinaryData(const std::string& name, std::span<uint8_t> buffer);
  // Open, then the value as it is stored, of whatever kind; nothing when it does not exist.
  // The key stays open.
  std::optional<platform::RegValue> ReadValue(const std::string& name);

  // Open, write, Close: the key is closed also when the write throws.
  void WriteBool(const std::string& name, bool value);
  void WriteInteger(const std::string& name, int value);
  void WriteString(const std::string& name, const std::string& value);
  void WriteExpandString(const std::string& name, const std::string& value);
  void WriteFloat(const std::string& name, double value);
  void WriteCurrency(const std::string& name, Currency value);
  void WriteDate(const std::string& name, TDateTime value);
  void WriteTime(const std::string& name, TDateTime value);
  void WriteDateTime(const std::string& name, TDateTime value);
  void WriteBinaryData(const std::string& name, std::span<const uint8_t> data);

 private:
  struct OpenKey {
    platform::RegistryStore Store;
    std::string Path;
  };

  platform::RegistryStore SectionStore() const;
  std::string SectionPath() const { return FRootSection + FSection; }
  // Open, then the value; the not-found error when it does not exist.
  platform::RegValue ReadRequired(const std::string& name);
  void Write(const std::string& name, const platform::RegValue& value);

  std::string FSection;
  TTypeSection FTypeSection = TTypeSection::tHKEY_CURRENT_USER;
  TTypeAccess FTypeAccess = TTypeAccess::tKEY_ALL_ACCESS;
  std::string FRootSection = "\\Software\\";
  std::optional<OpenKey> FCurrent;
};

}  // namespace xel2
