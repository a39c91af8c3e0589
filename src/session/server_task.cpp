#include "session/server_task.h"

#include <mutex>
#include <utility>

#include "platform/unicode.h"
#include "session/nserver.h"
#include "ui/status_form.h"
#include "ui/ui.h"
#include "util/exceptions.h"

namespace xel2 {

namespace {

// The status window of one Exec. The call that starts a job opens it when the job runs on;
// the status callback and the result callback address it until the job has ended. The status
// callback may arrive on another thread than the one that opened it (the seam decides where
// main-thread calls run), hence the lock; the modal loop itself runs without it.
class StatusWindow {
 public:
  // Null when the job has ended already.
  IStatusFormPtr Open(uint8_t AFlags) {
    std::lock_guard<std::mutex> guard(lock_);
    if (ended_) return nullptr;
    view_ = CreateStatusForm(AFlags >> 6);
    return view_;
  }

  void Update(const TNServerJobStatus& AStatus) {
    std::lock_guard<std::mutex> guard(lock_);
    if (!view_) return;
    view_->SetInfo(AStatus.globalTaskName);
    const bool determinate = AStatus.globalWorkAmount > 1;
    view_->SetProgressMode(determinate);
    if (!determinate) return;
    view_->SetMax(AStatus.globalWorkAmount);
    view_->SetPosition(AStatus.globalCompletionStatus);
  }

  void Hide() {
    if (const IStatusFormPtr view = View()) view->Hide();
  }

  // After the result callback: shown again for a job that runs again, else closed for good.
  void AfterResult(bool ARedo) {
    IStatusFormPtr view;
    {
      std::lock_guard<std::mutex> guard(lock_);
      if (ARedo) {
        view = view_;
      } else {
        ended_ = true;
        view = std::exchange(view_, nullptr);
      }
    }
    if (!view) return;
    if (ARedo) {
      view->Show();
    } else {
      view->Close();
    }
  }

 private:
  IStatusFormPtr View() {
    std::lock_guard<std::mutex> guard(lock_);
    return view_;
  }

  std::mutex lock_;
  IStatusFormPtr view_;
  bool ended_ = false;
};

// Shows the window again or closes it when the result step ends, also by an exception.
class AfterResultGuard {
 public:
  AfterResultGuard(StatusWindow& window, const bool& redo) : window_(window), redo_(redo) {}
  ~AfterResultGuard() { window_.AfterResult(redo_); }
  AfterResultGuard(const AfterResultGuard&) = delete;
  AfterResultGuard& operator=(const AfterResultGuard&) = delete;

 private:
  StatusWindow& window_;
  const bool& redo_;
};

// The last step of every examined answer: a server error that the result callback neither had
// redone nor handled goes to its handlers, which raise what they do not resolve.
void HandleUnresolvedError(const INServerJobPtr& AJob, const INServerErrorPtr& AError, bool& Redo) {
  if (!Redo && AError && !AError->GetHandled()) AError->Handle(AJob, Redo, true);
}

void ShowStatusWhileRunning(const INServerJobPtr& AJob, uint8_t AFlags,
                            const std::shared_ptr<StatusWindow>& AWindow) {
  if ((AFlags & kExecShowStatus) == 0 || !AJob || !AJob->GetActive()) return;
  AJob->SetStatusProc([AWindow](const TNServerJobStatus& status) { AWindow->Update(status); });
  const IStatusFormPtr view = AWindow->Open(AFlags);
  if (!view) return;
  if ((AFlags & kExecStatusModal) == 0) {
    view->Show();
    return;
  }
  if (view->ShowModal() == mrCancel) AJob->Cancel();
}

}  // namespace

TNServerTask::TNServerTask(TNServer& AServer, XmlNode ADoc)
    : FDoc(std::move(ADoc)), FServer(AServer) {}

Variant TNServerTask::GetAttribute(const std::string& AName) const {
  const std::optional<std::string> value = FDoc.Attribute(AName);
  return value ? Variant(*value) : Variant::Null();
}

void TNServerTask::SetAttribute(const std::string& AName, const Variant& AValue) {
  FDoc.SetAttribute(AName, AValue.ToStringOr(""));
}

Variant TNServerTask::GetParam(const std::string& AName) const {
  return GetChildCData(FDoc, AName);
}

void TNServerTask::SetParam(const std::string& AName, const Variant& AValue) {
  SetChildCData(FDoc, AName, AValue);
}

void TNServerTask::Exec(bool AWait, uint8_t AFlags, INServerJobPtr& AJob,
                        TNServerTaskResultProc AResultProc) {
  auto window = std::make_shared<StatusWindow>();
  TNServerJobResultProc onResult = [window, AResultProc](const INServerJobPtr& job, bool& Redo) {
    window->Hide();
    AfterResultGuard after(*window, Redo);
    INServerErrorPtr error;
    CheckJobResult(job, error);
    if (AResultProc) AResultProc(job, error, Redo);
    HandleUnresolvedError(job, error, Redo);
  };
  FServer.ExecJob(FDoc, AWait, std::move(onResult), AJob);
  ShowStatusWhileRunning(AJob, AFlags, window);
}

void TNServerTask::ExecData(bool AWait, uint8_t AFlags, INServerJobPtr& AJob,
                            TNServerResultDataProc AResultProc) {
  Exec(AWait, AFlags, AJob,
       [AResultProc](const INServerJobPtr& job, const INServerErrorPtr& error, bool&) {
         if (AResultProc) AResultProc(job->GetResultData(), error);
       });
}

std::string TNServerTask::ExecResult(bool AWait, uint8_t AFlags) {
  // A file piece's answer is some 133 KB: it is taken from the job once and then only moved.
  auto answer = std::make_shared<std::string>();
  INServerJobPtr job;
  Exec(AWait, AFlags, job, [answer](const INServerJobPtr& done, const INServerErrorPtr&, bool&) {
    *answer = done->GetResultData();
  });
  return std::move(*answer);
}

std::string TNServerTask::Execute() {
  return ExecResult(true, kExecDefaultFlags);
}

XmlNode TNServerTask::ExecXML() {
  return LoadXMLRoot(Execute());
}

void TNServerTask::ExecJob(bool AWait, uint8_t AFlags, INServerJobPtr& AJob,
                           TNServerJobResultProc AResultProc) {
  auto window = std::make_shared<StatusWindow>();
  TNServerJobResultProc onResult = [window, AResultProc](const INServerJobPtr& job, bool& Redo) {
    window->Hide();
    AfterResultGuard after(*window, Redo);
    if (AResultProc) AResultProc(job, Redo);
  };
  FServer.ExecJob(FDoc, AWait, std::move(onResult), AJob);
  ShowStatusWhileRunning(AJob, AFlags, window);
}

IStatusFormPtr CreateStatusForm(int AFlags) {
  return std::make_shared<TStatusFormAdapter>(AFlags);
}

INServerTaskPtr GetNServerTaskIntf(TNServer& AServer, int AProcType, const std::string& AName,
                                   const std::string& AAction) {
  XmlNode root;
  if (AProcType == kProcTypeProcedure) {
    root = NewXMLRoot(UpperCase(AName));
  } else if (AProcType == kProcTypeReference) {
    root = NewXMLRoot("REFERENCE");
    root.SetAttribute("ref_name", AName);
  } else {
    throw Exception("GetNServerTaskIntf: Invalid ProcType!");
  }
  if (!AAction.empty()) root.SetAttribute("action", AAction);
  return std::make_shared<TNServerTask>(AServer, root);
}

INServerTaskPtr GetNServerTaskIntf(int AProcType, const std::string& AName,
                                   const std::string& AAction) {
  return GetNServerTaskIntf(GlobalServer(), AProcType, AName, AAction);
}

INServerTaskPtr GetNServerTaskIntf(TNServer& AServer, const XmlNode& ADoc) {
  return std::make_shared<TNServerTask>(AServer, ADoc);
}

INServerTaskPtr GetNServerTaskIntf(const XmlNode& ADoc) {
  return GetNServerTaskIntf(GlobalServer(), ADoc);
}

std::string ExecTaskXML(const std::string& ATaskXml) {
  return GetNServerTaskIntf(LoadXMLRoot(ATaskXml))->Execute();
}

std::string ExecTaskXMLOffMainThread(TNServer& AServer, const std::string& ATaskXml) {
  std::string answer;
  INServerJobPtr job;
  AServer.ExecJob(
      LoadXMLRoot(ATaskXml), true,
      [&answer](const INServerJobPtr& done, bool& Redo) {
        INServerErrorPtr error;
        CheckJobResult(done, error);
        answer = done->GetResultData();
        // The handlers may ask the user, so they run where the user interface lives.
        if (error) Ui()->RunOnMainThread([&] { HandleUnresolvedError(done, error, Redo); });
      },
      job);
  return answer;
}

}  // namespace xel2
