/*
 * Implements TKsRegistry over a platform RegistryStore chosen by root key and access mode. Every
 * read goes through ReadValue, which calls Open, so the key is reopened, and created if missing,
 * on each read and then left open in FCurrent. Every write goes through Write, which opens the key
 * and closes it again through CloseOnExit. FCurrent pairs the store with the path it was opened
 * on, so changing RootSection, Section or the access mode affects nothing until the next Open.
 * Encoding of values is left to the ks_reg_values helpers.
 */
#include "settings/ks_registry.h"

#include <algorithm>
#include <exception>
#include <system_error>
#include <utility>

#include "platform/unicode.h"

namespace xel2 {
namespace {

using platform::RegistryAccess;
using platform::RegistryRoot;
using platform::RegistryStore;
using platform::RegValue;

RegistryRoot RootOf(TTypeSection section) {
  // Any value other than tHKEY_LOCAL_MACHINE selects the current user's root key.
  return section == TTypeSection::tHKEY_LOCAL_MACHINE ? RegistryRoot::LocalMachine
                                                      : RegistryRoot::CurrentUser;
}

RegistryAccess StoreAccessOf(TTypeAccess access) {
  return access == TTypeAccess::tKEY_READ ? RegistryAccess::ReadOnly : RegistryAccess::ReadWrite;
}

Exception NotFoundError(const std::string& name, const std::string& path) {
  return Exception("Parameter " + name + " not found in the registry, the path: " + path);
}

Exception OpenError(const std::string& path) {
  return Exception("Impossible to open section in the registry, the path:  " + path);
}

// Closes the section's key when a write leaves its scope, whether the write succeeded or not.
class CloseOnExit {
 public:
  // Holds a reference, so the registry must outlive the guard; it is only created as a local
  // inside Write.
  explicit CloseOnExit(TKsRegistry& registry) : registry_(registry) {}
  ~CloseOnExit() { registry_.Close(); }
  CloseOnExit(const CloseOnExit&) = delete;
  CloseOnExit& operator=(const CloseOnExit&) = delete;

 private:
  TKsRegistry& registry_;
};

}  // namespace

TKsRegistry::TKsRegistry() = default;

std::unique_ptr<TKsRegistry> TKsRegistry::CreateSection(const std::string& aSection) {
  auto registry = std::make_unique<TKsRegistry>();
  registry->SetSection(aSection);
  return registry;
}

void TKsRegistry::SetRootSection(const std::string& value) {
  FRootSection = value;
  // "Software\App" becomes "Software\App\", while an empty value stays empty, so SectionPath is
  // then Section alone.
  if (!FRootSection.empty() && FRootSection.back() != '\\') FRootSection += '\\';
}

void TKsRegistry::SetTypeSection(TTypeSection value) {
  // Choosing the same root key again keeps the open key.
  if (value == FTypeSection) return;
  // The open key belongs to the old root key.
  Close();
  FTypeSection = value;
}

void TKsRegistry::SetSectionWithRules(const std::string& aSection) {
  if (aSection.empty()) return;
  // SameText ignores letter case, so "EMPTY" clears Section as well.
  SetSection(SameText(aSection, "Empty") ? std::string() : aSection);
}

std::string TKsRegistry::FullPath() const {
  // No separator is added here; the leading "\" of the default RootSection gives the break after
  // the root key's name.
  return std::string(platform::RegistryRootName(RootOf(FTypeSection))) + SectionPath();
}

void TKsRegistry::Open() {
  // Closing first means a failed Open leaves no key open, rather than the previous one.
  Close();
  try {
    // Store and path are built in locals so that FCurrent is set only after CreateKey has
    // succeeded.
    RegistryStore store = SectionStore();
    std::string path = SectionPath();
    store.CreateKey(path);
    FCurrent.emplace(OpenKey{std::move(store), std::move(path)});
  } catch (const std::system_error&) {
    // The cause stays nested so that a log can tell a corrupt file from a refused change.
    std::throw_with_nested(OpenError(FullPath()));
  }
}

bool TKsRegistry::ValueExists(const std::string& name) {
  Open();
  // FCurrent is always set here, because Open either emplaced it or threw.
  return FCurrent->Store.ValueExists(FCurrent->Path, name);
}

bool TKsRegistry::DeleteKey() {
  // A key that is gone cannot stay open.
  Close();
  try {
    return SectionStore().DeleteKey(SectionPath());
  } catch (const std::system_error&) {
    return false;
  }
}

bool TKsRegistry::DeleteValue(const std::string& name) {
  // Does not call Open: after a write the key is closed, so a call that follows only writes
  // answers false.
  if (!FCurrent) return false;
  return FCurrent->Store.DeleteValue(FCurrent->Path, name);
}

bool TKsRegistry::ReadBool(const std::string& name) {
  return RegValueToBool(ReadRequired(name), name);
}

bool TKsRegistry::ReadBool(const std::string& name, bool def) {
  const std::optional<RegValue> value = ReadValue(name);
  // A missing value gives def, but a present value of another kind still throws
  // ERegistryException.
  return value ? RegValueToBool(*value, name) : def;
}

int TKsRegistry::ReadInteger(const std::string& name) {
  return RegValueToInteger(ReadRequired(name), name);
}

int TKsRegistry::ReadInteger(const std::string& name, int def) {
  const std::optional<RegValue> value = ReadValue(name);
  return value ? RegValueToInteger(*value, name) : def;
}

std::string TKsRegistry::ReadString(const std::string& name) {
  return RegValueToString(ReadRequired(name), name);
}

std::string TKsRegistry::ReadString(const std::string& name, const std::string& def) {
  const std::optional<RegValue> value = ReadValue(name);
  return value ? RegValueToString(*value, name) : def;
}

double TKsRegistry::ReadFloat(const std::string& name) {
  return RegValueToDouble(ReadRequired(name), name);
}

double TKsRegistry::ReadFloat(const std::string& name, double def) {
  const std::optional<RegValue> value = ReadValue(name);
  return value ? RegValueToDouble(*value, name) : def;
}

Currency TKsRegistry::ReadCurrency(const std::string& name) {
  return RegValueToCurrency(ReadRequired(name), name);
}

Currency TKsRegistry::ReadCurrency(const std::string& name, Currency def) {
  const std::optional<RegValue> value = ReadValue(name);
  return value ? RegValueToCurrency(*value, name) : def;
}

TDateTime TKsRegistry::ReadDate(const std::string& name) {
  return ReadDateTime(name);
}

TDateTime TKsRegistry::ReadDate(const std::string& name, TDateTime def) {
  return ReadDateTime(name, def);
}

TDateTime TKsRegistry::ReadTime(const std::string& name) {
  return ReadDateTime(name);
}

TDateTime TKsRegistry::ReadTime(const std::string& name, TDateTime def) {
  return ReadDateTime(name, def);
}

TDateTime TKsRegistry::ReadDateTime(const std::string& name) {
  // Date, time and date-time are all stored as the same eight-byte float, so a value written with
  // WriteDate can be read with ReadTime.
  return ReadFloat(name);
}

TDateTime TKsRegistry::ReadDateTime(const std::string& name, TDateTime def) {
  return ReadFloat(name, def);
}

size_t TKsRegistry::ReadBinaryData(const std::string& name, std::span<uint8_t> buffer) {
  // The value is kept in a local so that the reference RegValueToBytes returns stays valid during
  // the copy.
  const RegValue value = ReadRequired(name);
  const std::vector<uint8_t>& bytes = RegValueToBytes(value, name, buffer.size());
  // RegValueToBytes has already ensured the size is at most buffer.size(); buffer bytes past the
  // value's size keep their old contents.
  std::copy(bytes.begin(), bytes.end(), buffer.begin());
  return bytes.size();
}

void TKsRegistry::WriteBool(const std::string& name, bool value) {
  Write(name, BoolRegValue(value));
}

void TKsRegistry::WriteInteger(const std::string& name, int value) {
  Write(name, IntegerRegValue(value));
}

void TKsRegistry::WriteString(const std::string& name, const std::string& value) {
  // Differs from WriteExpandString only in the kind stored; ReadString accepts both kinds.
  Write(name, RegValue::MakeString(value));
}

void TKsRegistry::WriteExpandString(const std::string& name, const std::string& value) {
  Write(name, RegValue::MakeExpandString(value));
}

void TKsRegistry::WriteFloat(const std::string& name, double value) {
  Write(name, DoubleRegValue(value));
}

void TKsRegistry::WriteCurrency(const std::string& name, Currency value) {
  Write(name, CurrencyRegValue(value));
}

void TKsRegistry::WriteDate(const std::string& name, TDateTime value) {
  WriteDateTime(name, value);
}

void TKsRegistry::WriteTime(const std::string& name, TDateTime value) {
  WriteDateTime(name, value);
}

void TKsRegistry::WriteDateTime(const std::string& name, TDateTime value) {
  WriteFloat(name, value);
}

void TKsRegistry::WriteBinaryData(const std::string& name, std::span<const uint8_t> data) {
  Write(name, RegValue::MakeBinary(std::vector<uint8_t>(data.begin(), data.end())));
}

RegistryStore TKsRegistry::SectionStore() const {
  // A new store is built on each call from the current FTypeSection and FTypeAccess, which is why
  // a changed access mode takes effect only at the next Open.
  return RegistryStore::ForRoot(RootOf(FTypeSection), StoreAccessOf(FTypeAccess));
}

std::optional<RegValue> TKsRegistry::ReadValue(const std::string& name) {
  Open();
  return FCurrent->Store.ReadValue(FCurrent->Path, name);
}

RegValue TKsRegistry::ReadRequired(const std::string& name) {
  std::optional<RegValue> value = ReadValue(name);
  // The path in the message reflects the settings at the moment of the read.
  if (!value) throw NotFoundError(name, FullPath());
  return std::move(*value);
}

void TKsRegistry::Write(const std::string& name, const RegValue& value) {
  Open();
  // Declared after Open, so a failed Open needs no closing; if WriteValue throws, the destructor
  // still closes the key.
  const CloseOnExit closer(*this);
  FCurrent->Store.WriteValue(FCurrent->Path, name, value);
}

}  // namespace xel2
