// Helpers of the server's tests: tasks signed as the client's job layer signs them, and a
// server over a temporary release folder.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "appserver/app_server.h"
#include "appserver/error_answer.h"
#include "appserver/task.h"
#include "support/temp_dir.h"
#include "util/password_hash.h"
#include "util/xml.h"

namespace xel2::appserver::testing {

// The code of the EServerError that action raises; 0 when it raises none.
inline int CodeOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const EServerError& e) {
    return e.Code();
  }
  return 0;
}

// The task text with the TRUST_CODE the client would set (and zip_result when asked).
inline std::string SignedTask(std::string_view xml, bool zipResult = false) {
  const XmlNode root = LoadXMLRoot(xml);
  root.SetAttribute("TRUST_CODE", TrustCode(root));
  root.SetAttribute("zip_result", zipResult ? "1" : "0");
  return root.Xml();
}

inline TWireRequest ProcessRequest(std::string task, int64_t session = 0) {
  TWireRequest request;
  request.Method = "job_process";
  request.SessionId = std::to_string(session);
  request.Task = std::move(task);
  return request;
}

inline std::string Text(const TWireAnswer& answer) {
  return std::string(answer.Body.begin(), answer.Body.end());
}

// A server over release. Unless setup names its own resource list, the list has UPDATER
// ("UPDATER.EXE") and CLIENT ("*.BPL", "bin\*.dll").
inline std::unique_ptr<TAppServer> MakeServer(const xel2::testing::TempDir& release,
                                              TAppServerSetup setup = {}) {
  setup.ReleaseDir = release.Path();
  if (setup.ClientUpdate.ResourceList.empty()) {
    setup.ClientUpdate.ResourceList =
        "<RESOURCELIST><RESOURCE>"
        "<RESOURCE NAME=\"UPDATER\" REQUIRED=\"1\"><ITEM><ITEM PATH=\"UPDATER.EXE\"/></ITEM>"
        "</RESOURCE>"
        "<RESOURCE NAME=\"CLIENT\" REQUIRED=\"1\"><ITEM><ITEM PATH=\"*.BPL\"/>"
        "<ITEM PATH=\"bin\\*.dll\"/></ITEM></RESOURCE>"
        "</RESOURCE></RESOURCELIST>";
  }
  return std::make_unique<TAppServer>(std::move(setup));
}

// Logs in as the public user and answers the session number.
inline int64_t LoginAsNobody(TAppServer& server) {
  const XmlNode task = NewXMLRoot("SESSIONPROVIDER");
  task.SetAttribute("action", "authentication");
  task.SetAttribute("LOGIN", "nobody");
  task.SetAttribute("PASSWORD", PasswordHash(""));
  task.SetAttribute("BUDGET_ID", "0");
  task.SetAttribute("CURDATE", "2024-05-17");
  const XmlNode answer = LoadXMLRoot(Text(server.Handle(ProcessRequest(SignedTask(task.Xml())))));
  return std::stoll(answer.Attribute("SESSION_ID").value_or("0"));
}

}  // namespace xel2::appserver::testing
