// Helpers of the client library's tests: a real xel2-appserver process with its CORBA face on
// loopback, and servintf.dll loaded through a class table of the test's own.
#pragma once

#include <signal.h>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "com/class_table.h"
#include "com/corba_client.h"
#include "platform/unicode.h"
#include "session/server_job.h"
#include "support/program_runner.h"
#include "support/temp_dir.h"
#include "util/password_hash.h"
#include "util/xml.h"

namespace xel2::servintf::testing {

using xel2::testing::Command;
using xel2::testing::RunningProgram;
using xel2::testing::StandardOutput;
using xel2::testing::TempDir;

// Ample for a sanitized server to come up on a loaded machine.
inline constexpr std::chrono::milliseconds kServerStartTimeout{60000};

// A server process serving an empty release folder over HTTP and CORBA; stopped when the
// object goes.
class TCorbaServerProcess {
 public:
  explicit TCorbaServerProcess(const std::vector<std::string>& options = {}) {
    std::vector<std::string> arguments{
        "--release", release_.Path(), "--port", "0", "--corba-port", "0", "--log", dir_ / "log"};
    arguments.insert(arguments.end(), options.begin(), options.end());
    process_ = std::make_unique<RunningProgram>(Command{XEL2_APPSERVER_PATH, arguments},
                                                dir_ / "stderr", StandardOutput::kToPipe);
    std::string line;
    try {
      process_->ReadLine(kServerStartTimeout);  // the HTTP face
      line = process_->ReadLine(kServerStartTimeout);
    } catch (const std::exception& e) {
      throw std::runtime_error(std::string("the server did not come up (") + e.what() +
                               "): " + dir_.ReadFile("stderr"));
    }
    const std::string prefix = "corba listening on ";
    if (!line.starts_with(prefix)) throw std::runtime_error("the server said \"" + line + "\"");
    base_ = line.substr(prefix.size());
  }

  // corbaloc:iiop:1.2@127.0.0.1:PORT/<object>, as the client's INI file would give it.
  std::string Location(const std::string& object) const {
    std::string base = base_;
    const std::string ssl = "corbaloc:ssliop:";
    if (base.starts_with(ssl)) base = "corbaloc:iiop:" + base.substr(ssl.size());
    return base + object;
  }

  // Ends the server at once, as a crash would.
  void Kill() {
    ::kill(process_->Pid(), SIGKILL);
    process_->Wait(kServerStartTimeout);
  }

  std::string Log() const { return dir_.ReadFile("log"); }

 private:
  TempDir release_;
  TempDir dir_;
  std::unique_ptr<RunningProgram> process_;
  std::string base_;
};

// servintf.dll registered in a class table of its own; unloaded when the object goes, after
// the test has released every object.
class TServIntfLibrary {
 public:
  TServIntfLibrary() { table_.RegisterLibraryClasses(XEL2_SERVINTF_PATH); }
  ~TServIntfLibrary() { table_.UnloadLibrary(XEL2_SERVINTF_PATH); }

  template <typename T>
  com::ComPtr<T> Create(const com::TGUID& classId) {
    com::ComPtr<T> object = table_.CreateRegisteredObject(classId).template As<T>();
    if (!object) throw std::runtime_error("the object lacks the interface");
    return object;
  }

  com::TComClassTable& Table() { return table_; }

 private:
  com::TComClassTable table_;
};

// The object's description of its last failure on this thread ("" when it has none).
template <typename T>
std::string Description(const com::ComPtr<T>& object) {
  com::ComPtr<com::IErrorInfoSource> source = object.template As<com::IErrorInfoSource>();
  if (!source) return "(no IErrorInfoSource)";
  com::BSTR text = nullptr;
  source->GetErrorDescription(&text);
  const std::string description = com::WideToUtf8(text);
  com::SysFreeString(text);
  return description;
}

inline std::u16string Wide(const std::string& text) {
  return Utf8ToUtf16(text);
}

// A text out argument as UTF-8, freed.
inline std::string TakeText(com::BSTR text) {
  const std::string out = com::WideToUtf8(text);
  com::SysFreeString(text);
  return out;
}

// A provider connected to location (S_OK expected by the caller's check of the result).
template <typename T>
com::HRESULT Connect(const com::ComPtr<T>& provider, const std::string& location) {
  const com::HRESULT set = provider->put_Location(Wide(location).c_str());
  if (com::Failed(set)) return set;
  return provider->put_Connected(com::kComTrue);
}

// The answer bytes of ProcessTaskEx as text; the buffer is freed.
struct TBytesAnswer {
  com::HRESULT Result = com::E_UNEXPECTED;
  std::string Text;
};

inline TBytesAnswer ProcessTaskEx(com::ITransactEngineEx* engine, const std::string& task) {
  TBytesAnswer out;
  int32_t length = -1;
  uint8_t* answer = nullptr;
  out.Result =
      engine->ProcessTaskEx(static_cast<int32_t>(task.size()),
                            reinterpret_cast<const uint8_t*>(task.data()), &length, &answer);
  if (answer) out.Text.assign(reinterpret_cast<char*>(answer), static_cast<size_t>(length));
  com::CoTaskMemFree(answer);
  return out;
}

inline TBytesAnswer FetchJobEx(com::ITransactEngineEx* engine, int32_t job) {
  TBytesAnswer out;
  int32_t length = -1;
  uint8_t* answer = nullptr;
  out.Result = engine->FetchJobEx(job, &length, &answer);
  if (answer) out.Text.assign(reinterpret_cast<char*>(answer), static_cast<size_t>(length));
  com::CoTaskMemFree(answer);
  return out;
}

// The task text signed as the client's job layer signs it.
inline std::string SignedTask(std::string_view xml) {
  const XmlNode root = LoadXMLRoot(xml);
  root.SetAttribute("TRUST_CODE", TrustCode(root));
  return root.Xml();
}

inline std::string LoginTask() {
  return SignedTask("<SESSIONPROVIDER action=\"authentication\" LOGIN=\"nobody\" PASSWORD=\"" +
                    PasswordHash("") + "\" BUDGET_ID=\"0\" CURDATE=\"2024-05-17\"/>");
}

}  // namespace xel2::servintf::testing
