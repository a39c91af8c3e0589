// The updater's own settings: where updates come from (the update kind, the shared folder, the
// list of alternative folders) and what is updated (the resource list), plus the connection
// settings of a separate update server.
//
// Five values persist per user and per client version in the registry section "Updater" under
// the installation key (ClientEnvironment().RegKey as it is at construction, current user):
// "UpdateKind", "ServerUpdateKind", "CheckUpdate" (32-bit numbers), "Path", "ExPathes"
// (strings). Each setter writes its value there at once and throws what the registry throws.
// The resource list, the update-server INI text and the taken-from-server mark live only in
// memory; the application server's answer fills them at start-up.
//
// Not thread-safe: the GUI thread only.
#pragma once

#include <string>
#include <vector>

#include "settings/params.h"
#include "util/ini_file.h"
#include "util/xml.h"

namespace xel2 {

// The update kinds: how the user, the client or the server chose to update. The registry, the
// switch "/UPDATEKIND:" and the server's answer carry them as plain integers, so a kind is
// passed as an int; any other integer (an old registry value, a mistyped switch) stays as it
// is and is none of these, which every reader takes as the update from the application server.
enum TUpdateKind : int {
  kUpdateKindNone = 0,      // the settings dialog was saved with no source chosen
  kUpdateKindShare = 1,     // the shared folder Path ("Общая папка")
  kUpdateKindRemote = 2,    // the application server ("Удаленное соединение")
  kUpdateKindAsServer = 3,  // as the server says (the default)
  kUpdateKindFolderList = 4,  // the first reachable folder of ExPathes ("Расширенный список")
};

class TUpdaterParams : public TParams {
 public:
  // Defaults only; Load reads the registry. The built-in resource list names the client
  // executable ClientEnvironment().MainExeName as it is now.
  TUpdaterParams();

  // Creates the process-wide instance and loads it. The new instance replaces one made by an
  // earlier Init (references to that one then dangle) only once Load has succeeded: when Load
  // throws, nothing changes.
  static void Init();

  // The kind the user chose (or "/UPDATEKIND" gave); kUpdateKindAsServer by default.
  int UpdateKind_() const;
  void Set_UpdateKind(int value);
  // The default kind the server gave; kUpdateKindShare until it gives one.
  int ServerUpdateKind() const;
  void SetServerUpdateKind(int value);
  // Kept and loaded for the client's sake; the updater itself never reads it.
  int CheckUpdate() const;
  void SetCheckUpdate(int value);
  std::string Path() const;
  void SetPath(const std::string& value);
  std::string ExPathes() const;
  void SetExPathes(const std::string& value);

  // The kind in effect: ServerUpdateKind when the server gave one in this run and the user
  // left the choice to it (UpdateKind_ kUpdateKindAsServer); otherwise UpdateKind_.
  int UpdateKind() const;

  // The resource list as XML text (see settings/resource_list.h); the built-in list until the
  // server replaces it.
  const std::string& ResData() const { return FResData; }
  void SetResData(const std::string& value) { FResData = value; }
  // INI text with the settings of a separate update server; empty means there is none.
  const std::string& ConnectionIni() const { return FConnectionIni; }
  void SetConnectionIni(const std::string& value) { FConnectionIni = value; }
  // Whether the server gave a default update kind during this run.
  bool isTakedServer() const { return FTakedServer; }
  void SetTakedServer(bool value) { FTakedServer = value; }

  // The root element of ResData, in a document of its own. Not well-formed text throws
  // EDOMParseError; text without an element throws Exception
  // "XML format error: root not found!\r\r" followed by its first 100 characters.
  XmlNode GetResData() const;
  // See ResourceNames in settings/resource_list.h: with aRequiredOnly the names of the
  // required resources, without it the names of all, in list order.
  static std::vector<std::string> GetResNames(const XmlNode& aData, bool aRequiredOnly);
  // The client INI file (ClientEnvironment().ClientIniFile; a missing file counts as empty)
  // with every key of every section of ConnectionIni laid over it: a key both hold takes the
  // update server's value, new keys and sections are added; keys of ConnectionIni above its
  // first section belong to no section and are left out. Nothing is written to disk. Throws
  // what reading the client INI file throws.
  TMemIniFile CreateConnectionIniFile() const;

 protected:
  void SetDefaults() override;

 private:
  std::string FResData;
  std::string FConnectionIni;
  bool FTakedServer = false;
};

// The instance made by TUpdaterParams::Init; throws Exception when there is none.
TUpdaterParams& UpdaterParams();

// Frees the instance (the end of the program; tests). Nothing happens when there is none.
void DoneUpdaterParams();

}  // namespace xel2
