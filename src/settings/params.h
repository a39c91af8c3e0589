// The base of the persistent settings objects: a named, typed set of parameters held in memory
// and mirrored in one registry section of the current user (RootSection = the installation key
// RegKey at construction, Section "Params" unless a subclass sets another). Each parameter is
// the registry value of its name: integers and Booleans as 32-bit numbers, texts as strings.
//
// A subclass declares every parameter with its default in SetDefaults by calling SetValue, and
// exposes each one as a typed getter and setter over GetValue and SetValue. Load applies the
// defaults and then the stored values; every later change is written back at once and told to
// the parameter's listeners.
//
// Errors (the base Exception, texts exact):
//   "Параметр <name> не найден"              an unknown name (GetValue, add/removeListener)
//   "Неверный тип параметра"                 a new parameter of a type that cannot be stored
//   "Параметр int64 пока не обрабатывается"  a new parameter holding a 64-bit integer
// Failures of the registry section (ks_registry.h) pass through.
//
// Not thread-safe: used from the GUI thread. Listeners run synchronously inside SetValue and
// Reset, on the caller's thread.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "settings/ks_registry.h"
#include "util/variant.h"

namespace xel2 {

enum class TParamMode {
  mdNormal,      // changes are written to the registry at once
  mdSetDefault,  // changes stay in memory (while the defaults are applied)
};

// tpInt64 is declared but refused.
enum class TParamType { tpInteger, tpBool, tpString, tpInt64 };

using TClientParamsListener = void (*)();

class TParams {
 public:
  TParams();
  virtual ~TParams();
  TParams(const TParams&) = delete;
  TParams& operator=(const TParams&) = delete;

  // Reset, then every parameter in name order takes the stored value of its registry value,
  // read with its current value as the default: no comparison, no listener, no write (the
  // section key is created when missing). Integers and Booleans are read from a 32-bit number
  // or from a string holding a decimal number (what "reg add" stores without "/t"), texts from
  // either string kind; a value of any other kind is passed over, so the parameter keeps its
  // default, and noted in LoadNotes. A section that cannot be opened throws the open error.
  virtual void Load();
  // One line for the boot log per stored value the last Load passed over, in name order. Load
  // runs before the boot log is open at start-up, so the caller logs them.
  const std::vector<std::string>& LoadNotes() const { return FLoadNotes; }
  // Applies the defaults (SetDefaults) in mdSetDefault, so nothing is written; listeners of
  // parameters whose value changes are called. The previous mode is restored also when
  // SetDefaults throws.
  void Reset();

  // Adds listener to the parameter's list unless it is there already; the list keeps the order
  // of adding. An unknown name throws the not-found error.
  void addListener(const std::string& paramName, TClientParamsListener listener);
  // Removes listener; nothing when it is not in the list. An unknown name throws the not-found
  // error.
  void removeListener(const std::string& paramName, TClientParamsListener listener);

  // The registry section below the root section.
  std::string CurrentSection() const { return FReg.Section(); }
  void SetCurrentSection(const std::string& section) { FReg.SetSection(section); }

 protected:
  // Declares every parameter with its default by setting it.
  virtual void SetDefaults() = 0;

  // A copy of the value; names compare ignoring case. An unknown name throws the not-found
  // error.
  Variant GetValue(const std::string& name) const;
  // A value equal to the current one by the variant comparison (3 as Int8 equals 3 as Int32)
  // changes nothing. Otherwise the value is stored (an existing parameter keeps its type),
  // the listeners are called in order and, in mdNormal, the value is written to the registry
  // under name, converted to the parameter's type. A value that does not convert throws the
  // variant's conversion error from that write, after value and listeners were updated. A new
  // parameter takes its type from the value: 8- to 32-bit integers tpInteger, strings
  // tpString, Booleans tpBool; a 64-bit integer or any other type (float, date, Null, Empty)
  // throws and adds nothing.
  void SetValue(const std::string& name, const Variant& value);

 private:
  struct TParamData {
    Variant value;
    TParamType vType;
    std::vector<TClientParamsListener> listeners;
  };
  struct NameLess {
    bool operator()(const std::string& a, const std::string& b) const;
  };
  using ValueList = std::map<std::string, TParamData, NameLess>;

  TParamData& Find(const std::string& name);
  const TParamData& Find(const std::string& name) const;
  void WriteToRegistry(const std::string& name, const TParamData& data);
  Variant ReadFromRegistry(const std::string& name, const TParamData& data);

  TParamMode FMode = TParamMode::mdNormal;
  ValueList FValueList;
  TKsRegistry FReg;
  std::vector<std::string> FLoadNotes;
};

}  // namespace xel2
