/*
 * Implements TParams as an in-memory map of named parameters, ordered without regard to letter
 * case, each with a value, a stored type and listeners, and backed by one TKsRegistry section.
 * SetValue creates or updates entries and, outside the defaults mode, writes them through
 * WriteToRegistry. Load first runs Reset, which applies SetDefaults while ScopedMode suppresses
 * writes, and then replaces each value with the result of ReadFromRegistry. Reading back accepts
 * numbers held in strings, and a stored kind that gives no value is recorded as a note rather than
 * thrown.
 */
#include "settings/params.h"

#include <algorithm>
#include <utility>

#include "platform/unicode.h"
#include "util/client_env.h"
#include "util/convert.h"
#include "util/exceptions.h"

namespace xel2 {
namespace {

constexpr char kDefaultSection[] = "Params";

[[noreturn]] void ThrowInt64NotHandled() {
  throw Exception("Параметр int64 пока не обрабатывается");
}

// The stored type of a new parameter, from the type of its first value.
TParamType TypeOfNewValue(const Variant& value) {
  switch (value.Type()) {
    case VarType::Int8:
    case VarType::UInt8:
    case VarType::Int16:
    case VarType::UInt16:
    case VarType::Int32:
    case VarType::UInt32:
      return TParamType::tpInteger;
    case VarType::String:
      return TParamType::tpString;
    case VarType::Bool:
      return TParamType::tpBool;
    case VarType::Int64:
      // ThrowInt64NotHandled never returns, so control never falls into the default case.
      ThrowInt64NotHandled();
    default:
      throw Exception("Неверный тип параметра");
  }
}

// The integer a stored value gives a number parameter: a 32-bit number, or a string of decimal
// digits (with an optional sign) that fits.
std::optional<int> StoredInteger(const platform::RegValue& stored) {
  // The kind is checked just before the call, so the call cannot throw; the empty name would only
  // label its error.
  if (stored.Type == platform::RegType::DWord) return RegValueToInteger(stored, "");
  if (stored.Type != platform::RegType::String && stored.Type != platform::RegType::ExpandString)
    return std::nullopt;
  const std::string& text = stored.Text;
  // Index of the first digit: 1 when a sign leads, else 0.
  const size_t digits = text.starts_with('-') || text.starts_with('+') ? 1 : 0;
  // "42" and "-7" pass; "" and "+" fail the size test; " 42" and "0x10" fail the digit test, so
  // TryStrToInt only sees plain decimal text.
  const bool decimal =
      text.size() > digits &&
      std::all_of(text.begin() + digits, text.end(), [](char c) { return c >= '0' && c <= '9'; });
  int number = 0;
  // Decimal text that does not fit, such as "99999999999", is still rejected by TryStrToInt and
  // gives nothing, so the default stays.
  if (!decimal || !TryStrToInt(text, number)) return std::nullopt;
  return number;
}

std::optional<std::string> StoredText(const platform::RegValue& stored) {
  if (stored.Type != platform::RegType::String && stored.Type != platform::RegType::ExpandString)
    return std::nullopt;
  return stored.Text;
}

// The value a parameter of type takes from what is stored; nothing when the stored kind cannot
// give one.
std::optional<Variant> StoredVariant(const platform::RegValue& stored, TParamType type) {
  switch (type) {
    case TParamType::tpInteger:
      if (const std::optional<int> number = StoredInteger(stored)) return Variant(int32_t{*number});
      return std::nullopt;
    case TParamType::tpBool:
      // Any nonzero number is true, whether it comes from a DWord or from text such as "2".
      if (const std::optional<int> number = StoredInteger(stored)) return Variant(*number != 0);
      return std::nullopt;
    case TParamType::tpString:
      if (std::optional<std::string> text = StoredText(stored)) return Variant(std::move(*text));
      return std::nullopt;
    case TParamType::tpInt64:
      break;
  }
  // Reached only for tpInt64.
  ThrowInt64NotHandled();
}

std::string RegTypeName(platform::RegType type) {
  switch (type) {
    case platform::RegType::String:
      return "REG_SZ";
    case platform::RegType::ExpandString:
      return "REG_EXPAND_SZ";
    case platform::RegType::Binary:
      return "REG_BINARY";
    case platform::RegType::DWord:
      return "REG_DWORD";
    case platform::RegType::MultiString:
      return "REG_MULTI_SZ";
    case platform::RegType::QWord:
      return "REG_QWORD";
  }
  // A kind without a name is shown by its number, for example "a value of type 11".
  return "a value of type " + std::to_string(static_cast<uint32_t>(type));
}

// Puts the mode back when the defaults are applied, also when applying them throws.
class ScopedMode {
 public:
  // The old mode is captured in previous_ before it is overwritten.
  ScopedMode(TParamMode& mode, TParamMode temporary) : mode_(mode), previous_(mode) {
    mode_ = temporary;
  }
  ~ScopedMode() { mode_ = previous_; }
  ScopedMode(const ScopedMode&) = delete;
  ScopedMode& operator=(const ScopedMode&) = delete;

 private:
  TParamMode& mode_;
  TParamMode previous_;
};

}  // namespace

bool TParams::NameLess::operator()(const std::string& a, const std::string& b) const {
  // "Width" and "width" are the same key, so a second SetValue in another letter case updates the
  // existing entry.
  return CompareText(a, b) < 0;
}

TParams::TParams() {
  // The constructor touches no file; the section can still be changed through SetCurrentSection
  // before Load.
  FReg.SetRootSection(ClientEnvironment().RegKey);
  FReg.SetSection(kDefaultSection);
}

TParams::~TParams() = default;

void TParams::Load() {
  Reset();
  // Cleared after Reset, so only the notes of this load remain.
  FLoadNotes.clear();
  // Map order gives name order. Each value is assigned directly rather than through SetValue, so
  // no listener runs and nothing is written.
  for (auto& [name, data] : FValueList) data.value = ReadFromRegistry(name, data);
}

void TParams::Reset() {
  const ScopedMode mode(FMode, TParamMode::mdSetDefault);
  SetDefaults();
}

void TParams::addListener(const std::string& paramName, TClientParamsListener listener) {
  std::vector<TClientParamsListener>& listeners = Find(paramName).listeners;
  // Function pointers compare by address, so the same function is added only once.
  if (std::find(listeners.begin(), listeners.end(), listener) == listeners.end())
    listeners.push_back(listener);
}

void TParams::removeListener(const std::string& paramName, TClientParamsListener listener) {
  std::vector<TClientParamsListener>& listeners = Find(paramName).listeners;
  listeners.erase(std::remove(listeners.begin(), listeners.end(), listener), listeners.end());
}

Variant TParams::GetValue(const std::string& name) const {
  return Find(name).value;
}

void TParams::SetValue(const std::string& name, const Variant& value) {
  auto found = FValueList.find(name);
  if (found == FValueList.end()) {
    // A type TypeOfNewValue refuses throws before emplace, so nothing is added; a new entry has no
    // listeners yet but is still written in mdNormal.
    found = FValueList.emplace(name, TParamData{value, TypeOfNewValue(value), {}}).first;
  } else {
    TParamData& data = found->second;
    // Returning here also skips the write, so an unchanged value is never rewritten.
    if (data.value == value) return;
    data.value = value;
    // A listener may add or remove listeners; the ones registered now are the ones told.
    const std::vector<TClientParamsListener> listeners = data.listeners;
    for (TClientParamsListener listener : listeners) listener();
  }
  // A std::map insert does not invalidate found, so it remains usable even if a listener added
  // parameters.
  if (FMode == TParamMode::mdNormal) WriteToRegistry(name, found->second);
}

TParams::TParamData& TParams::Find(const std::string& name) {
  // Reuses the const lookup; the const_cast is sound because *this is not const here.
  return const_cast<TParamData&>(std::as_const(*this).Find(name));
}

const TParams::TParamData& TParams::Find(const std::string& name) const {
  const auto found = FValueList.find(name);
  if (found == FValueList.end()) throw Exception("Параметр " + name + " не найден");
  return found->second;
}

void TParams::WriteToRegistry(const std::string& name, const TParamData& data) {
  switch (data.vType) {
    case TParamType::tpInteger:
      // ToInt, ToBool and ToString may throw for a value that does not convert to the parameter's
      // type.
      FReg.WriteInteger(name, data.value.ToInt());
      return;
    case TParamType::tpBool:
      FReg.WriteBool(name, data.value.ToBool());
      return;
    case TParamType::tpString:
      FReg.WriteString(name, data.value.ToString());
      return;
    case TParamType::tpInt64:
      break;
  }
  ThrowInt64NotHandled();
}

Variant TParams::ReadFromRegistry(const std::string& name, const TParamData& data) {
  const std::optional<platform::RegValue> stored = FReg.ReadValue(name);
  // A missing value leaves the parameter at its current value, the default set by Reset.
  if (!stored) return data.value;
  if (std::optional<Variant> value = StoredVariant(*stored, data.vType)) return std::move(*value);
  const bool text = data.vType == TParamType::tpString;
  // For example: Registry value "Port" of <path> is REG_BINARY, not a number; its default 80 is
  // used.
  FLoadNotes.push_back(
      "Registry value \"" + name + "\" of " + FReg.FullPath() + " is " + RegTypeName(stored->Type) +
      ", not " + (text ? "a text" : "a number") + "; its default " +
      (text ? "\"" + data.value.ToString() + "\"" : data.value.ToString()) + " is used");
  return data.value;
}

}  // namespace xel2
