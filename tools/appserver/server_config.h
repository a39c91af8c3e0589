// What the server serves, put together from the command line and the configuration file: the
// users, the update settings it publishes, the release folder and the chosen jobs and faults.
//
// The configuration file is an INI file:
//   [CLIENTUPDATE]  release_folder, resource_list_file, client_update_type_default,
//                   client_share_folder, client_pathes_list, update_server_ini_file,
//                   client_updater_params_file
//   [USERS]         name=ver3:<32 hexadecimal digits>   (the password digest of each user)
//   [ACCOUNTS]      name=account1;account2              (accounts offered at that user's login)
//   [SESSION]       budget_caption
// File names in it are relative to the file's own folder; those on the command line to the
// current folder.
#pragma once

#include <string>
#include <vector>

#include "appserver/app_server.h"
#include "appserver/options.h"
#include "util/exceptions.h"
#include "util/ini_file.h"

namespace xel2::appserver {

// A configuration that cannot be served. Message() names the file, section and key, never a
// password digest.
class EConfigError : public Exception {
 public:
  using Exception::Exception;
  const char* ClassName() const noexcept override;  // "EConfigError"
};

// The users of [USERS] with the accounts of [ACCOUNTS]. Throws EConfigError naming the user
// whose digest is not "ver3:" + 32 hexadecimal digits, or an [ACCOUNTS] entry of a user that
// [USERS] lacks or that lists no account.
std::vector<TUser> ReadUsers(const TMemIniFile& ini);

// The whole setup. Reads and checks every file named (the resource list and the updater
// parameters must be XML; the release folder must be given and is checked when the server is
// made). Throws EConfigError.
TAppServerSetup LoadSetup(const TServerOptions& options);

}  // namespace xel2::appserver
