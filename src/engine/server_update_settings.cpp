/*
 * Reads the update settings the application server publishes into the updater parameters, and
 * opens a connection to a separate update server when they name one. LoadParamsFromServer runs the
 * CLIENTUPDATE procedure and passes the parsed root of its answer to ApplyServerUpdateSettings.
 * GetUpdateServerConnection goes only by the ConnectionIni those parameters hold at the time of
 * the call.
 */
#include "engine/server_update_settings.h"

#include <memory>

#include "engine/update_engine.h"
#include "session/nserver.h"
#include "session/server_task.h"
#include "session/task_result.h"
#include "util/boot_log.h"
#include "util/convert.h"
#include "util/ini_file.h"
#include "util/xml_text.h"

namespace xel2 {
namespace {

// The INI text the answer's updater parameters name, or "" when they name none.
std::string UpdaterParamsIni(const XmlNode& answer) {
  std::string document;
  // An empty or missing child returns here, so no empty document is parsed.
  if (!TryGetChildText(answer, "client_updater_params", document) || document.empty()) return {};
  std::string ini;
  // The child's text is a document of its own; a failure to parse it passes to the caller.
  if (!TryGetChildText(LoadXMLRoot(document), "ini", ini)) return {};
  return ini;
}

}  // namespace

void ApplyServerUpdateSettings(const XmlNode& answer, TUpdaterParams& params) {
  std::string value;
  if (TryGetAttrNotEmpty(answer, "client_resource_description", value))
    params.SetResData(DecodeLineBreakRefs(value, true));
  if (TryGetAttrNotEmpty(answer, "client_update_type_default", value)) {
    params.SetServerUpdateKind(StrToInt(value));
    // The mark is set only after StrToInt succeeded, so a bad number changes neither value.
    params.SetTakedServer(true);
  }
  if (TryGetAttrNotEmpty(answer, "client_share_folder", value)) params.SetPath(value);
  if (TryGetAttrNotEmpty(answer, "client_pathes_list", value)) params.SetExPathes(value);
  if (TryGetAttrNotEmpty(answer, "update_server_ini", value)) params.SetConnectionIni(value);
  // This comes last, so it overwrites what update_server_ini set when both are present.
  if (const std::string ini = UpdaterParamsIni(answer); !ini.empty()) params.SetConnectionIni(ini);
}

void TUpdateEngine::LoadParamsFromServer() {
  const INServerTaskPtr task =
      GetNServerTaskIntf(kProcTypeProcedure, "CLIENTUPDATE", "get_resource_description");
  ApplyServerUpdateSettings(LoadXMLRoot(TaskResultText(task->Execute())), UpdaterParams());
}

bool TUpdateEngine::GetUpdateServerConnection(std::unique_ptr<TNServer>& server) {
  // Without connection settings the current server stays in use, and server is left untouched.
  if (UpdaterParams().ConnectionIni().empty()) return false;
  BootLog("Switching to update server..");
  server = std::make_unique<TNServer>();
  try {
    {
      // Init is given a pointer to the settings, so they live in this block until Init returns.
      const TMemIniFile settings = UpdaterParams().CreateConnectionIniFile();
      server->Init(&settings);
    }
    BootLog("Open connection...");
    server->OpenNoBody();
  } catch (...) {
    server.reset();
    throw;
  }
  return true;
}

}  // namespace xel2
