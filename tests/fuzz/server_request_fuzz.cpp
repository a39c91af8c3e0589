// Arbitrary bytes through the server's reading of a request: the framing of the HTTP head, the
// form and binary bodies (plain and packed) and the task they carry, handled by a real server
// over a small release folder. None may crash, hang or allocate without bound; decoding fails
// only with EDecompressionError, and handling never throws: every fault becomes an answer.
//
// The first byte chooses what the rest is: bits 0-1 the body (form fields, a plain binary
// task, a binary task packed here, or bytes behind the "gzipv2" marker as they came), bit 2
// whether the task is signed with its right TRUST_CODE (so that random tasks get past the
// envelope to the providers), bit 3 whether it runs in a logged-in session.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <memory>
#include <optional>
#include <string>

#include "appserver/app_server.h"
#include "appserver/http_framing.h"
#include "appserver/task.h"
#include "appserver/wire_request.h"
#include "session/payload.h"
#include "support/temp_dir.h"
#include "util/password_hash.h"
#include "util/xml.h"

namespace {

using namespace xel2;
using namespace xel2::appserver;

// Small, so that a random member cannot make an input slow or large.
constexpr uint64_t kMaxInflated = uint64_t{1} << 20;

// The task text with its TRUST_CODE set; the text unchanged when it is no XML.
std::string Signed(const std::string& text) {
  try {
    const XmlNode root = LoadXMLRoot(text);
    root.SetAttribute("TRUST_CODE", TrustCode(root));
    return root.Xml();
  } catch (const Exception&) {
    return text;
  }
}

struct TFixture {
  testing::TempDir Release;
  std::unique_ptr<TAppServer> Server;
  std::string Session;

  TFixture() {
    Release.WriteFile("UPDATER.EXE", "updater");
    Release.WriteFile("core.bpl", std::string(3000, 'c'));
    Release.WriteFile("bin/lib.dll", "lib");
    TAppServerSetup setup;
    setup.ReleaseDir = Release.Path();
    setup.MaxPiece = 1000;
    setup.ClientUpdate.ResourceList =
        "<RESOURCELIST><RESOURCE>"
        "<RESOURCE NAME=\"UPDATER\" REQUIRED=\"1\"><ITEM><ITEM PATH=\"UPDATER.EXE\"/></ITEM>"
        "</RESOURCE><RESOURCE NAME=\"CLIENT\" REQUIRED=\"1\"><ITEM><ITEM PATH=\"*.BPL\"/>"
        "<ITEM PATH=\"bin\\*.dll\"/></ITEM></RESOURCE></RESOURCE></RESOURCELIST>";
    Server = std::make_unique<TAppServer>(setup);
    TWireRequest login;
    login.Method = "job_process";
    login.SessionId = "0";
    login.Task = Signed("<SESSIONPROVIDER action=\"authentication\" LOGIN=\"nobody\" PASSWORD=\"" +
                        PasswordHash("") + "\" BUDGET_ID=\"0\" CURDATE=\"2024-05-17\"/>");
    const TWireAnswer answer = Server->Handle(login);
    const std::string text(answer.Body.begin(), answer.Body.end());
    Session = LoadXMLRoot(text).Attribute("SESSION_ID").value_or("0");
  }
};

TFixture& Fixture() {
  static TFixture fixture;
  return fixture;
}

void CheckFraming(std::string_view bytes) {
  const THttpFrameLimits limits{1024, 4096};
  const THttpFrame frame = FrameRequest(bytes, limits);
  switch (frame.State) {
    case THttpFrame::TState::kComplete:
      if (frame.Bytes() > bytes.size() || frame.HeadBytes > limits.MaxHeaderBytes) std::abort();
      break;
    case THttpFrame::TState::kRefused:
      if (frame.Status < 400 || frame.Status > 431 || frame.Reason.empty()) std::abort();
      break;
    case THttpFrame::TState::kIncomplete:
      if (frame.HeadBytes > bytes.size()) std::abort();
      break;
  }
  if (frame.HeadBytes > 0 &&
      WithoutExpect(bytes.substr(0, frame.HeadBytes)).size() > frame.HeadBytes)
    std::abort();
}

std::optional<TWireRequest> Decode(uint8_t choice, std::string rest) {
  const bool sign = (choice & 4) != 0;
  switch (choice & 3) {
    case 0: {
      TWireRequest request = DecodeFormRequest(rest);
      if (sign) request.Task = Signed(request.Task);
      return request;
    }
    case 1:
    case 2: {
      const std::string task = sign ? Signed(rest) : rest;
      TBytes body(task.begin(), task.end());
      if ((choice & 3) == 2) PackPayload(body);
      return DecodeBinaryRequest(body, "job_process", "0", kMaxInflated);
    }
    default: {
      TBytes body = {'g', 'z', 'i', 'p', 'v', '2'};
      body.insert(body.end(), rest.begin(), rest.end());
      try {
        return DecodeBinaryRequest(body, "job_process", "0", kMaxInflated);
      } catch (const EDecompressionError&) {
        return std::nullopt;
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  CheckFraming(rest);
  std::optional<TWireRequest> request = Decode(data[0], rest);
  if (!request) return 0;
  if ((data[0] & 8) != 0) request->SessionId = Fixture().Session;
  try {
    Fixture().Server->Handle(*request);
  } catch (const std::exception&) {
    std::abort();
  }
  return 0;
}
