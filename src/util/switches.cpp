/*
 * Implements the switch list and its process-wide instance. Each entry is split at its first colon
 * and matched by name with SameText, scanning from the front so the first match wins. The global
 * list lives in a function-local unique_ptr that InitParamList, DoneParamList and
 * ExchangeParamList replace. Every free function goes through ParamList, which throws while no
 * list is installed.
 */
#include "util/switches.h"

#include <algorithm>

#include "platform/unicode.h"
#include "util/exceptions.h"

namespace xel2 {
namespace {

constexpr char kNameValueSeparator = ':';

// Owned here rather than by a static object so that the start-up routine decides when the list
// comes into being and when it goes.
std::unique_ptr<TParamList>& Instance() {
  static std::unique_ptr<TParamList> instance;
  return instance;
}

// The name of a valued entry; nothing for a bare one.
bool TrySplitName(std::string_view entry, std::string_view& name) {
  const size_t colon = entry.find(kNameValueSeparator);
  if (colon == std::string_view::npos) return false;
  name = entry.substr(0, colon);
  return true;
}

bool NeedsQuotes(std::string_view entry) {
  return entry.empty() || std::any_of(entry.begin(), entry.end(), [](char c) {
           return static_cast<unsigned char>(c) <= ' ' || c == '"';
         });
}

std::string Quoted(std::string_view entry) {
  std::string text = "\"";
  for (const char c : entry) {
    // Inner quotes are doubled: a"b is written "a""b".
    if (c == '"') text += '"';
    text += c;
  }
  text += '"';
  return text;
}

}  // namespace

TParamList TParamList::FromArgs(int argc, const char* const* argv) {
  std::vector<std::string> entries;
  // Starting at 1 leaves out the program name; an argc below 2 gives an empty list.
  for (int i = 1; i < argc; ++i) entries.emplace_back(argv[i]);
  return TParamList(std::move(entries));
}

bool TParamList::ParamExists(std::string_view name) const {
  return std::any_of(entries_.begin(), entries_.end(), [name](const std::string& entry) {
    std::string_view entryName;
    // A bare entry matches as a whole and a valued one by its name, so "/INI" finds both "/INI"
    // and "/INI:x".
    return SameText(entry, name) || (TrySplitName(entry, entryName) && SameText(entryName, name));
  });
}

std::string TParamList::ParamValue(std::string_view name, std::string_view defaultValue) const {
  for (const std::string& entry : entries_) {
    std::string_view entryName;
    if (TrySplitName(entry, entryName) && SameText(entryName, name))
      return entry.substr(entryName.size() + 1);
  }
  // When no valued entry matched, a bare entry of that name gives empty text, and no entry at all
  // gives the default.
  return ParamExists(name) ? std::string() : std::string(defaultValue);
}

void TParamList::ParamDelete(std::string_view name) {
  const auto found =
      std::find_if(entries_.begin(), entries_.end(),
                   [name](const std::string& entry) { return SameText(entry, name); });
  if (found != entries_.end()) entries_.erase(found);
}

std::string TParamList::ParamsText() const {
  std::string text;
  for (const std::string& entry : entries_) {
    // Entries are told apart by address, not by value, so equal entries still get their separating
    // blank.
    if (&entry != &entries_.front()) text += ' ';
    text += NeedsQuotes(entry) ? Quoted(entry) : entry;
  }
  return text;
}

void InitParamList(int argc, const char* const* argv) {
  ExchangeParamList(std::make_unique<TParamList>(TParamList::FromArgs(argc, argv)));
}

void DoneParamList() {
  ExchangeParamList(nullptr);
}

TParamList& ParamList() {
  if (!Instance()) throw Exception("The command-line switch list is not built");
  return *Instance();
}

std::unique_ptr<TParamList> ExchangeParamList(std::unique_ptr<TParamList> list) {
  // The swap leaves the previous list in the parameter, which is handed back.
  Instance().swap(list);
  return list;
}

bool ParamExists(std::string_view name) {
  return ParamList().ParamExists(name);
}

std::string ParamValue(std::string_view name, std::string_view defaultValue) {
  return ParamList().ParamValue(name, defaultValue);
}

void ParamDelete(std::string_view name) {
  ParamList().ParamDelete(name);
}

std::string ParamsText() {
  return ParamList().ParamsText();
}

bool RemoveString(std::vector<std::string>& names, std::string_view s) {
  const auto found = std::find(names.begin(), names.end(), s);
  if (found == names.end()) return false;
  names.erase(found);
  return true;
}

}  // namespace xel2
