// The command-line switches of the process ("/UPDATEMODE", "/INI:<path>", ...), as one list
// built at start-up and read by name everywhere else.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace xel2 {

// An ordered list of switches, bare ("/UPDATEMODE") or valued ("/ROOTPROCESS:42"). The first
// ":" of an entry separates name from value, so "/INI:C:\x.ini" has the value "C:\x.ini".
// Names compare ignoring case (SameText); the list keeps duplicates and the first match wins.
// Not thread-safe: the process-wide list below is used from the GUI thread only.
class TParamList {
 public:
  TParamList() = default;
  explicit TParamList(std::vector<std::string> entries) : entries_(std::move(entries)) {}
  // The program's arguments argv[1] to argv[argc - 1]; argv[0], the program, is left out.
  static TParamList FromArgs(int argc, const char* const* argv);

  // True when an entry's name (the text before its first ":") or the whole entry equals name.
  bool ParamExists(std::string_view name) const;
  // The text after the first ":" of the first valued entry named name; empty when the switch
  // is only given bare; defaultValue when it is not given at all.
  std::string ParamValue(std::string_view name, std::string_view defaultValue) const;
  // Removes the first entry that equals name as a whole: a valued entry does not match a name.
  void ParamDelete(std::string_view name);
  // The entries joined by one blank, for display and logs. An entry with a blank, a double
  // quote or a character below the blank, and an empty entry, is enclosed in double quotes
  // with inner double quotes doubled. Empty for an empty list.
  std::string ParamsText() const;

  // The entries as separate arguments, for handing them on to another program as an argv:
  // a value with blanks stays one argument.
  const std::vector<std::string>& Entries() const { return entries_; }

 private:
  std::vector<std::string> entries_;
};

// The process-wide list. The start-up routine builds it before anything reads it and frees it
// at the end; all of these are for the GUI thread.

// Builds the list from the program's arguments, replacing any earlier one.
void InitParamList(int argc, const char* const* argv);
// Frees the list; ParamList() throws afterwards until the next InitParamList.
void DoneParamList();
// The list. Throws Exception when it has not been built.
TParamList& ParamList();
// Installs list as the process-wide one and answers the previous one (null when none): the
// seam through which tests give the code under test its switches.
std::unique_ptr<TParamList> ExchangeParamList(std::unique_ptr<TParamList> list);

// Installs a list for the lifetime of the object and puts the previous one back afterwards.
class ScopedParamList {
 public:
  explicit ScopedParamList(std::vector<std::string> entries)
      : previous_(ExchangeParamList(std::make_unique<TParamList>(std::move(entries)))) {}
  ~ScopedParamList() { ExchangeParamList(std::move(previous_)); }
  ScopedParamList(const ScopedParamList&) = delete;
  ScopedParamList& operator=(const ScopedParamList&) = delete;

 private:
  std::unique_ptr<TParamList> previous_;
};

// The operations of TParamList on the process-wide list; each throws as ParamList() does.
bool ParamExists(std::string_view name);
std::string ParamValue(std::string_view name, std::string_view defaultValue);
void ParamDelete(std::string_view name);
std::string ParamsText();

// Removes the first element equal to s (exact, case-sensitive), keeping the order of the rest;
// answers whether one was removed. The update run uses it to leave a resource name out.
bool RemoveString(std::vector<std::string>& names, std::string_view s);

}  // namespace xel2
