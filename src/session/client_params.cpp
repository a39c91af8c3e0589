/*
 * Builds the merged client parameter list from an INI object and keeps one such list per process
 * behind a mutex. ClientIniParam builds that list on first use and ResetClientIniParams drops it.
 * ClientSetting chooses between an explicit INI object and the process list. Add keeps the list
 * sorted by CompareText, and lookups scan it linearly, comparing names without regard to case.
 */
#include "session/client_params.h"

#include <algorithm>
#include <mutex>
#include <optional>

#include "platform/unicode.h"
#include "util/client_env.h"

namespace xel2 {
namespace {

std::string_view NameOf(std::string_view line) {
  // A line without "=" counts as all name.
  return line.substr(0, line.find('='));
}

bool LineLess(const std::string& a, const std::string& b) {
  return CompareText(a, b) < 0;
}

ClientParamList LoadClientParamList(const std::string& iniFile) {
  if (iniFile.empty()) return ClientParamList();
  return ClientParamList::Build(TMemIniFile::FromFile(iniFile));
}

// The process-wide list and its guard; the list is absent until the first lookup builds it.
struct ProcessList {
  std::mutex mutex;
  std::optional<ClientParamList> list;
};

ProcessList& TheProcessList() {
  static ProcessList instance;
  return instance;
}

}  // namespace

ClientParamList ClientParamList::Build(const TMemIniFile& ini) {
  ClientParamList list;
  if (ini.ReadSections().empty()) {
    list.AddAll(ini.ReadValuesBeforeSections());
    return list;
  }
  list.AddAll(ini.ReadSectionValues("COMMON"));
  list.AddAll(ini.ReadSectionValues("SERVER"));
  // ServerMode is read from the lines already merged, so it may come from COMMON or from SERVER. A
  // value of "corba" becomes "CORBA" and selects that section.
  std::string mode = UpperCase(list.Value("ServerMode"));
  if (mode.empty() && ini.SectionExists("CORBA")) {
    mode = "CORBA";
    list.SetValue("ServerMode", mode);
  }
  if (!mode.empty()) list.AddAll(ini.ReadSectionValues(mode));
  return list;
}

std::string ClientParamList::Value(std::string_view name) const {
  const size_t place = Find(name);
  if (place == lines_.size()) return {};
  // Skips the name and its "=". For "Port=211" the name has 4 characters, so the value starts at 5
  // and reads "211".
  return lines_[place].substr(NameOf(lines_[place]).size() + 1);
}

void ClientParamList::Add(std::string line) {
  // upper_bound places the line after every line that compares equal to it, which keeps equal
  // lines in the order they were added.
  const auto place = std::upper_bound(lines_.begin(), lines_.end(), line, LineLess);
  lines_.insert(place, std::move(line));
}

void ClientParamList::AddAll(const std::vector<std::string>& lines) {
  for (const std::string& line : lines) Add(line);
}

void ClientParamList::SetValue(std::string_view name, std::string_view value) {
  const size_t place = Find(name);
  if (place != lines_.size()) lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(place));
  Add(std::string(name) + '=' + std::string(value));
}

size_t ClientParamList::Find(std::string_view name) const {
  for (size_t i = 0; i < lines_.size(); ++i) {
    if (SameText(NameOf(lines_[i]), name)) return i;
  }
  return lines_.size();
}

std::string ClientIniParam(const std::string& name) {
  ProcessList& process = TheProcessList();
  const std::lock_guard lock(process.mutex);
  // The lock is held while the file loads, so concurrent first callers wait and only one of them
  // builds the list. If loading throws, the optional stays empty and the next call tries again.
  if (!process.list) process.list = LoadClientParamList(ClientEnvironment().ClientIniFile);
  return process.list->Value(name);
}

void ResetClientIniParams() {
  ProcessList& process = TheProcessList();
  const std::lock_guard lock(process.mutex);
  process.list.reset();
}

std::string ClientSetting(const TMemIniFile* AIniFile, const std::string& ASection,
                          const std::string& AKey) {
  return AIniFile ? AIniFile->ReadString(ASection, AKey, "") : ClientIniParam(AKey);
}

}  // namespace xel2
