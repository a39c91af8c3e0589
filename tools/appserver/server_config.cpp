/*
 * Builds the server setup from the INI file named in the options, then the command-line values.
 * With no file name every key reads as empty, but a named file that is missing is an error. Names
 * read from the INI resolve against the INI's folder; command-line values override them and are
 * used as given. Every file read or parsed here is checked at once, and any failure becomes an
 * EConfigError naming the file.
 */
#include "appserver/server_config.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "platform/file_handle.h"
#include "platform/paths.h"
#include "platform/unicode.h"
#include "settings/resource_list.h"
#include "util/client_env.h"
#include "util/convert.h"
#include "util/xml.h"

namespace xel2::appserver {

namespace {

constexpr char kClientUpdate[] = "CLIENTUPDATE";

std::string ReadTextFile(const std::string& path) {
  platform::ReadOnlyFile file(path);
  std::string text;
  char buffer[64 * 1024];
  while (const size_t count = file.Read(buffer, sizeof buffer)) text.append(buffer, count);
  return text;
}

std::vector<std::string> SplitAccounts(const std::string& list) {
  std::vector<std::string> accounts;
  size_t start = 0;
  // The loop runs while start <= size so the text after the last ';' is taken too. Each piece is
  // trimmed of spaces and blank pieces are dropped: " a ; ;b" gives "a", "b".
  while (start <= list.size()) {
    const size_t end = std::min(list.find(';', start), list.size());
    std::string account = list.substr(start, end - start);
    const size_t first = account.find_first_not_of(' ');
    if (first != std::string::npos) {
      accounts.push_back(account.substr(first, account.find_last_not_of(' ') - first + 1));
    }
    start = end + 1;
  }
  return accounts;
}

// The folder of the configuration file, with a trailing '/'; "" for none.
std::string ConfigFolder(const std::string& configFile) {
  const size_t slash = configFile.find_last_of('/');
  // Only '/' counts as a separator; "server.ini" has no folder, so names in it stay relative to
  // the current folder.
  return slash == std::string::npos ? "" : configFile.substr(0, slash + 1);
}

std::string RelativeTo(const std::string& folder, const std::string& name) {
  // Absolute names, empty names and names with no folder to join are returned unchanged.
  if (name.empty() || name.starts_with('/') || folder.empty()) return name;
  return platform::JoinPath(folder, name);
}

// The document of an XML file, serialised again: one line, no declaration, so that it reads
// the same whatever encoding declaration or byte-order mark the file had.
std::string XmlFileText(const std::string& path, const std::string& what) {
  try {
    // Parsing and serialising again both checks that the file is XML and gives a text independent
    // of its encoding declaration.
    return LoadXMLRoot(ReadTextFile(path)).Xml();
  } catch (const std::exception& e) {
    throw EConfigError(what + " \"" + path + "\": " + e.what());
  }
}

std::string PlainFileText(const std::string& path, const std::string& what) {
  try {
    return ReadTextFile(path);
  } catch (const std::exception& e) {
    throw EConfigError(what + " \"" + path + "\": " + e.what());
  }
}

TMemIniFile ReadConfig(const std::string& path) {
  if (path.empty()) return {};
  try {
    // The probe open makes a missing file an error; without it the INI reader would not report
    // one.
    platform::ReadOnlyFile probe(path);  // a missing file is an error here, not an empty INI
    return TMemIniFile::FromFile(path);
  } catch (const std::exception& e) {
    throw EConfigError("configuration \"" + path + "\": " + e.what());
  }
}

TClientUpdateConfig ReadClientUpdate(const TMemIniFile& ini, const std::string& folder,
                                     const TServerOptions& options) {
  TClientUpdateConfig config;
  const auto value = [&](const char* key) { return ini.ReadString(kClientUpdate, key, ""); };
  // A command-line list file wins. With no list file at all the built-in list is used and
  // PublishResourceList stays false.
  const std::string listFile = options.ResourceListFile.empty()
                                   ? RelativeTo(folder, value("resource_list_file"))
                                   : options.ResourceListFile;
  config.PublishResourceList = !listFile.empty();
  config.ResourceList = listFile.empty() ? BuiltInResourceList(ClientEnv{}.MainExeName)
                                         : XmlFileText(listFile, "resource list");
  try {
    // The masks are parsed only to reject a bad list now rather than at the first scan; the result
    // is discarded.
    ReadResourceMasks(LoadXMLRoot(config.ResourceList));
  } catch (const std::exception& e) {
    throw EConfigError("resource list \"" + listFile + "\": " + e.what());
  }
  config.UpdateTypeDefault = value("client_update_type_default");
  int kind = 0;
  // The value is kept as text; it may be empty, but when given it must parse as an integer.
  if (!config.UpdateTypeDefault.empty() && !TryStrToInt(config.UpdateTypeDefault, kind)) {
    throw EConfigError("[CLIENTUPDATE] client_update_type_default is not a number");
  }
  config.ShareFolder = value("client_share_folder");
  config.PathesList = value("client_pathes_list");
  if (const std::string file = value("update_server_ini_file"); !file.empty()) {
    config.UpdateServerIni = PlainFileText(RelativeTo(folder, file), "update server INI");
  }
  if (const std::string file = value("client_updater_params_file"); !file.empty()) {
    config.UpdaterParams = XmlFileText(RelativeTo(folder, file), "updater parameters");
  }
  return config;
}

}  // namespace

const char* EConfigError::ClassName() const noexcept {
  return "EConfigError";
}

std::vector<TUser> ReadUsers(const TMemIniFile& ini) {
  std::vector<TUser> users;
  for (const std::string& name : ini.ReadSection("USERS")) {
    std::string digest = ini.ReadString("USERS", name, "");
    // Checking the form here lets Authenticate compare digests without checking them again.
    if (!IsPasswordDigest(digest)) {
      throw EConfigError("[USERS] " + name +
                         ": the password digest is not ver3: and 32 "
                         "hexadecimal digits");
    }
    users.push_back({name, std::move(digest), {}});
  }
  for (const std::string& name : ini.ReadSection("ACCOUNTS")) {
    auto user = std::find_if(users.begin(), users.end(),
                             [&](const TUser& u) { return SameText(u.Name, name); });
    if (user == users.end()) throw EConfigError("[ACCOUNTS] " + name + ": no such user in [USERS]");
    user->Accounts = SplitAccounts(ini.ReadString("ACCOUNTS", name, ""));
    // A list holding only spaces and semicolons counts as no account.
    if (user->Accounts.empty()) throw EConfigError("[ACCOUNTS] " + name + ": no accounts listed");
  }
  return users;
}

TAppServerSetup LoadSetup(const TServerOptions& options) {
  const TMemIniFile ini = ReadConfig(options.ConfigFile);
  const std::string folder = ConfigFolder(options.ConfigFile);

  TAppServerSetup setup;
  setup.Users = ReadUsers(ini);
  // When the key is absent the default caption of TBudgetInfo stays.
  setup.Budget.Caption = ini.ReadString("SESSION", "budget_caption", setup.Budget.Caption);
  setup.ClientUpdate = ReadClientUpdate(ini, folder, options);
  setup.ReleaseDir = options.ReleaseDir.empty()
                         ? RelativeTo(folder, ini.ReadString(kClientUpdate, "release_folder", ""))
                         : options.ReleaseDir;
  // Only presence is required here; whether the folder exists is checked when TReleaseFolder is
  // built.
  if (setup.ReleaseDir.empty()) {
    throw EConfigError("no release folder: give --release or [CLIENTUPDATE] release_folder");
  }
  setup.MaxPiece = static_cast<size_t>(options.MaxPiece);
  setup.FileFaults = {options.InjectNames, options.FailPartSizeFile};
  setup.Fail = {options.FailActions, options.FailCode, options.FailFormat, options.FailIgnorable,
                options.FailTimes};
  setup.JobActions = options.JobActions;
  setup.AllJobs = options.AllJobs;
  setup.JobSteps = options.JobSteps;
  setup.PackLevel = options.PackLevel;
  return setup;
}

}  // namespace xel2::appserver
