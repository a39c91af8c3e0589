// The session's transport: what the session asks of the HTTP or CORBA connection to the
// application server.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "util/variant.h"

namespace xel2 {

struct TNServerJobStatus {
  int32_t globalWorkAmount = 0;
  int32_t globalCompletionStatus = 0;
  std::string globalTaskName;
  int32_t localWorkAmount = 0;
  int32_t localCompletionStatus = 0;
  std::string localTaskName;
};

// One transport per session. Called from the GUI thread and from the job thread at once; an
// implementation says what it guards.
class INServerConnection {
 public:
  virtual ~INServerConnection() = default;
  // "HTTP" or "CORBA".
  virtual std::string GetConnectionMode() = 0;
  // First step of every login; ACertLogin only for the certificate login.
  virtual void Connect(const std::string& AUserName, bool ACertLogin) = 0;
  virtual void Disconnect() = 0;
  virtual void SetSessionID(int64_t ASessionID) = 0;
  // First step of closing, before the logout request.
  virtual void BeginClose() = 0;
  // Runs ATask; ACompress lets the request travel packed. AData is the answer text.
  virtual void ProcessJob(const std::string& ATask, bool ACompress, std::string& AData) = 0;
  // Starts ATask as a server job and gives its number.
  virtual int32_t StartJob(const std::string& ATask) = 0;
  virtual bool CancelJob(int32_t AJob_ID) = 0;
  // AStatus: a text, or an array of six values.
  virtual void GetJobStatus(int32_t AJob_ID, Variant& AStatus) = 0;
  virtual void FetchJob(int32_t AJob_ID, std::string& AData) = 0;
  // AData: a text, or an array.
  virtual void GetMetadata(const std::string& AProviderName, Variant& AData) = 0;
  // How many files a download may fetch at once over this transport, each request on a
  // connection of its own; at least 1. One unless a transport says it holds more.
  virtual int ParallelDownloads() { return 1; }
};
using INServerConnectionPtr = std::shared_ptr<INServerConnection>;

}  // namespace xel2
