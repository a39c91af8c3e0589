// The client parameter list: the keys of the client INI file merged into one list, so that a
// reader given no INI object (the main session, both transports, the client start
// preparation) finds a key by its name alone, whichever of COMMON, SERVER or the section named
// by ServerMode holds it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "util/ini_file.h"

namespace xel2 {

// "name=value" lines kept in the order of CompareText over whole lines; lines that compare
// equal stay in the order they were added. Duplicates are kept, and a lookup takes the first
// line in that order, so of two values of one key the one that sorts first wins, whichever
// section it came from.
class ClientParamList {
 public:
  // The list of a client INI object:
  // - no sections: its keys (ReadValuesBeforeSections);
  // - else the keys of COMMON, then of SERVER; then ServerMode, upper-cased, names one more
  //   section whose keys are added. An empty ServerMode with a CORBA section present means
  //   CORBA, and the list's ServerMode then reads "CORBA".
  static ClientParamList Build(const TMemIniFile& ini);

  // The value of the first line whose name (the text before its first "=") equals name
  // ignoring case; "" when there is none.
  std::string Value(std::string_view name) const;
  const std::vector<std::string>& Lines() const { return lines_; }

 private:
  void Add(std::string line);
  void AddAll(const std::vector<std::string>& lines);
  // Replaces the first line of that name, or adds one when there is none.
  void SetValue(std::string_view name, std::string_view value);
  // The place of the first line of that name; lines_.size() when there is none.
  size_t Find(std::string_view name) const;

  std::vector<std::string> lines_;
};

// The value of name in the process-wide client parameter list, "" when absent. The first call
// builds the list from the file ClientEnvironment().ClientIniFile names at that moment (an
// empty name gives an empty list, a missing file an empty list too); later calls use that list
// and never read the file again. A failure to read the file throws std::system_error to the
// caller and builds nothing, so the next call tries again rather than answering "" for keys
// that are there. Any thread may call it; the first build happens once.
std::string ClientIniParam(const std::string& name);

// A key as every reader of the client settings finds it: in ASection of AIniFile when one is
// given (a session of its own, such as the update server's), else by name alone through
// ClientIniParam. A missing key reads as "".
std::string ClientSetting(const TMemIniFile* AIniFile, const std::string& ASection,
                          const std::string& AKey);

// Forgets the list, so the next ClientIniParam builds it again. For tests.
void ResetClientIniParams();

}  // namespace xel2
