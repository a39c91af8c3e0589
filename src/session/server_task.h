// Server tasks: one XML element whose tag names the server procedure, together with the
// session it runs on, and the family of Exec operations that send it as a server job, show
// the status window for starts that do not wait, examine the answer for server errors and
// either hand it back or raise the error as ENError.
//
// Main thread. The task element is shared: the job run and the error handling change it, so
// a second execution sends what the first left behind.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "session/server_error.h"
#include "session/server_job_intf.h"
#include "ui/status_form.h"
#include "util/variant.h"
#include "util/xml.h"

namespace xel2 {

// The job's answer has been examined; AError (may be null) is the server error found in it.
using TNServerTaskResultProc =
    std::function<void(const INServerJobPtr& AJob, const INServerErrorPtr& AError, bool& Redo)>;
// The job's answer text (empty for a plain error answer) and the error found in it.
using TNServerResultDataProc =
    std::function<void(const std::string& AData, const INServerErrorPtr& AError)>;

// Exec flags.
inline constexpr uint8_t kExecShowStatus = 0x10;   // status window while the job runs on
inline constexpr uint8_t kExecStatusModal = 0x20;  // shown modally
inline constexpr uint8_t kExecCancelButton = 0x40;
inline constexpr uint8_t kExecHideButton = 0x80;
inline constexpr uint8_t kExecDefaultFlags = 0xF0;

inline constexpr int kProcTypeProcedure = 1;
inline constexpr int kProcTypeReference = 2;

class INServerTask {
 public:
  virtual ~INServerTask() = default;

  virtual TNServer& GetServer() const = 0;
  virtual XmlNode GetDoc() const = 0;
  virtual std::string GetXML() const = 0;
  // Null when the attribute is missing.
  virtual Variant GetAttribute(const std::string& AName) const = 0;
  // Value as text (Null as "").
  virtual void SetAttribute(const std::string& AName, const Variant& AValue) = 0;
  // The CDATA of the first child element AName (A to Z folded); Null when there is none.
  virtual Variant GetParam(const std::string& AName) const = 0;
  // Leaves the child element AName (appended when missing) holding Value as one CDATA section.
  virtual void SetParam(const std::string& AName, const Variant& AValue) = 0;

  // The general form: sends the task as a job (AJob receives it), shows the status window
  // for a job still running when AFlags has kExecShowStatus, and calls AResultProc (may be
  // empty) with the examined answer. An error no handler resolved is raised (with AWait out
  // of this call; without, on the main thread later).
  virtual void Exec(bool AWait, uint8_t AFlags, INServerJobPtr& AJob,
                    TNServerTaskResultProc AResultProc) = 0;
  // As Exec; the callback gets the answer text instead of the job.
  virtual void ExecData(bool AWait, uint8_t AFlags, INServerJobPtr& AJob,
                        TNServerResultDataProc AResultProc) = 0;
  // As ExecData, answering the answer text (empty when not waiting).
  virtual std::string ExecResult(bool AWait, uint8_t AFlags) = 0;
  // Sends, waits, answers the answer text exactly as the transport delivered it.
  virtual std::string Execute() = 0;
  // Execute, then the answer parsed; its root element.
  virtual XmlNode ExecXML() = 0;
  // Like Exec, but the callback gets the job itself and the answer is not examined.
  virtual void ExecJob(bool AWait, uint8_t AFlags, INServerJobPtr& AJob,
                       TNServerJobResultProc AResultProc) = 0;

  // The forms with the default flags.
  void Exec(bool AWait, TNServerTaskResultProc AResultProc, INServerJobPtr& AJob) {
    Exec(AWait, kExecDefaultFlags, AJob, std::move(AResultProc));
  }
  void ExecData(bool AWait, TNServerResultDataProc AResultProc, INServerJobPtr& AJob) {
    ExecData(AWait, kExecDefaultFlags, AJob, std::move(AResultProc));
  }
  void ExecData(bool AWait, TNServerResultDataProc AResultProc) {
    INServerJobPtr job;
    ExecData(AWait, kExecDefaultFlags, job, std::move(AResultProc));
  }
};
using INServerTaskPtr = std::shared_ptr<INServerTask>;

class TNServerTask final : public INServerTask {
 public:
  // AServer is not owned and must outlive the task.
  TNServerTask(TNServer& AServer, XmlNode ADoc);

  TNServer& GetServer() const override { return FServer; }
  XmlNode GetDoc() const override { return FDoc; }
  std::string GetXML() const override { return FDoc.Xml(); }
  Variant GetAttribute(const std::string& AName) const override;
  void SetAttribute(const std::string& AName, const Variant& AValue) override;
  Variant GetParam(const std::string& AName) const override;
  void SetParam(const std::string& AName, const Variant& AValue) override;
  void Exec(bool AWait, uint8_t AFlags, INServerJobPtr& AJob,
            TNServerTaskResultProc AResultProc) override;
  void ExecData(bool AWait, uint8_t AFlags, INServerJobPtr& AJob,
                TNServerResultDataProc AResultProc) override;
  std::string ExecResult(bool AWait, uint8_t AFlags) override;
  std::string Execute() override;
  XmlNode ExecXML() override;
  void ExecJob(bool AWait, uint8_t AFlags, INServerJobPtr& AJob,
               TNServerJobResultProc AResultProc) override;

  using INServerTask::Exec;
  using INServerTask::ExecData;

 private:
  XmlNode FDoc;
  TNServer& FServer;
};

// The status window of a job that runs on after the call that started it. AFlags are the
// status-window flags, the Exec flags shifted right by 6: 1 shows "Отмена", 2 "Скрыть". GUI
// thread; the window closes at the latest when the last reference goes.
IStatusFormPtr CreateStatusForm(int AFlags);

// A new task element: AProcType 1 an element named AName in upper case, 2 an element
// "REFERENCE" with ref_name = AName; action = AAction unless empty. Any other AProcType
// throws Exception "GetNServerTaskIntf: Invalid ProcType!".
INServerTaskPtr GetNServerTaskIntf(TNServer& AServer, int AProcType, const std::string& AName,
                                   const std::string& AAction);
// The same on GlobalServer().
INServerTaskPtr GetNServerTaskIntf(int AProcType, const std::string& AName,
                                   const std::string& AAction);
// Wraps an existing task element.
INServerTaskPtr GetNServerTaskIntf(TNServer& AServer, const XmlNode& ADoc);
INServerTaskPtr GetNServerTaskIntf(const XmlNode& ADoc);

// Parses ATaskXml (its root element is the task; XML errors are thrown), runs it on
// GlobalServer() and answers the answer text.
std::string ExecTaskXML(const std::string& ATaskXml);

// ExecTaskXML over AServer for a thread other than the GUI thread, with one request per
// answer as there: the task is sent and its answer received on the calling thread, and an
// error answer (a failure of the transport is one too) is handed to the error handlers on the
// GUI thread (Ui()->RunOnMainThread), which deal with it exactly as with an answer of
// ExecTaskXML: they may ask the user and have the task sent again (from the calling thread),
// and what they do not resolve is thrown to the caller. The warnings and hints of the answer
// are the caller's to show on the GUI thread. AServer must outlive the call.
std::string ExecTaskXMLOffMainThread(TNServer& AServer, const std::string& ATaskXml);

}  // namespace xel2
