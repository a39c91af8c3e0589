/*
 * Routes a wire request by method name to job, task or metadata handlers, and Handle turns
 * whatever they return or throw into answer text, a status and a body that may be packed. Task
 * methods parse the task, check its trust code and run it: a "TASK" batch element by element, or a
 * single SESSIONPROVIDER or CLIENTUPDATE task. The result is either returned at once or stored in
 * jobs_ to be polled and fetched later. Execute turns errors from running a task into error
 * answers, and Handle catches errors raised before that. The setup's fail plan can inject server
 * errors for chosen actions, counted across all calls in injected_.
 */
#include "appserver/app_server.h"

#include <algorithm>
#include <exception>

#include "platform/unicode.h"
#include "session/payload.h"
#include "util/convert.h"
#include "util/xml.h"

namespace xel2::appserver {

namespace {

const char kBadRequest[] = "Неверный запрос к серверу приложений.";

// An empty sessionid means session 0, which RequireSession rejects; text that is not a number is
// refused as a bad request.
int64_t SessionNumber(const std::string& text) {
  if (text.empty()) return 0;
  int64_t number = 0;
  if (!TryStrToInt64(text, number)) {
    throw EServerError(kErrBadRequest, kBadRequest, "sessionid is not a number");
  }
  return number;
}

int32_t JobNumber(const std::string& text) {
  int number = 0;
  if (!TryStrToInt(text, number)) {
    throw EServerError(kErrBadRequest, kBadRequest, "job_id is missing or not a number");
  }
  return number;
}

// Reports "error N" when the text is an error answer with code N, otherwise "ok".
std::string StatusOf(const std::string& text) {
  const std::optional<int> code = ErrorAnswerCode(text);
  return code ? "error " + IntToStr(*code) : "ok";
}

// The bytes of text with one block copy (a file piece's answer is some 133 KB).
void AssignText(TBytes& bytes, const std::string& text) {
  const auto* data = reinterpret_cast<const uint8_t*>(text.data());
  bytes.assign(data, data + text.size());
}

// The Packed flag is read back from the body itself, so it follows the body's actual form rather
// than the zip request.
TWireAnswer Packed(const std::string& text, bool zip, int level, TWireAnswer answer) {
  AssignText(answer.Body, text);
  if (zip) PackPayload(answer.Body, level);
  answer.Packed = IsPackedPayload(answer.Body);
  return answer;
}

// Wraps any non-server exception under kErrInternal, keeping what() as the detail.
EServerError InternalError(const std::exception& e) {
  return EServerError(kErrInternal, "Внутренняя ошибка сервера приложений.", e.what());
}

}  // namespace

// Builds an unpacked error body and an "error <code>" status; TaskTag, Action and Packed keep
// their defaults.
TWireAnswer RefusedRequest(const EServerError& error) {
  TWireAnswer answer;
  AssignText(answer.Body, ErrorAnswer(error));
  answer.Status = "error " + IntToStr(error.Code());
  return answer;
}

// AnswerBytes is the size of the body as sent, after any packing.
void DescribeAnswer(const TWireAnswer& answer, TLogEntry& entry) {
  entry.TaskTag = answer.TaskTag;
  entry.Action = answer.Action;
  entry.Status = answer.Status;
  entry.Packed = answer.Packed;
  entry.AnswerBytes = answer.Body.size();
}

// clientUpdate_ is given *release_, so release_ must be initialised first, which requires it to be
// declared before clientUpdate_ in the class.
TAppServer::TAppServer(TAppServerSetup setup)
    : setup_(std::move(setup)),
      sessions_(setup_.Users),
      jobs_(setup_.JobSteps),
      release_(std::make_unique<TReleaseFolder>(setup_.ReleaseDir)),
      clientUpdate_(std::make_unique<TClientUpdateService>(setup_.ClientUpdate, *release_,
                                                           setup_.MaxPiece, setup_.FileFaults)) {}

TWireAnswer TAppServer::Handle(const TWireRequest& request) {
  TWireAnswer answer;
  TReply reply;
  try {
    // Dispatch fills answer's task tag and action by reference, so they stay in the answer even
    // when it throws.
    reply = Dispatch(request, answer);
  } catch (const EServerError& e) {
    reply = {ErrorAnswer(e), false, "error " + IntToStr(e.Code())};
  } catch (const std::exception& e) {
    const EServerError error = InternalError(e);
    reply = {ErrorAnswer(error), false, "error " + IntToStr(error.Code())};
  }
  // A reply without its own status gets one from its text, so error answers made inside Execute
  // still show "error N".
  answer.Status = reply.Status.empty() ? StatusOf(reply.Text) : reply.Status;
  return Packed(reply.Text, reply.Zip, setup_.PackLevel, std::move(answer));
}

TAppServer::TReply TAppServer::Dispatch(const TWireRequest& request, TWireAnswer& answer) {
  // The session is parsed before the method is checked, so a bad sessionid fails every method.
  const int64_t session = SessionNumber(request.SessionId);
  const std::string& method = request.Method;
  if (method == "job_process") return ProcessJob(request, session, answer);
  if (method == "job_start") return StartJob(request, session, answer);
  if (method == "job_get_status") {
    const int32_t id = JobNumber(request.JobId);
    return {JobStatusAnswer(id, jobs_.Poll(session, id))};
  }
  if (method == "job_fetch") {
    TJobResult result = jobs_.Fetch(session, JobNumber(request.JobId));
    // The stored answer keeps the task's ZipResult, so a job's result is packed only when it is
    // fetched.
    return {std::move(result.Answer), result.ZipResult};
  }
  if (method == "job_cancel")
    return {JobCancelAnswer(jobs_.Cancel(session, JobNumber(request.JobId)))};
  if (method == "get_metadata") return {MetadataAnswer(request, session)};
  throw EServerError(kErrBadRequest, kBadRequest, "unknown method \"" + LogSafe(method) + "\"");
}

TTask TAppServer::ReceiveTask(const TWireRequest& request, TWireAnswer& answer) const {
  TTask task = ParseTask(request.Task);
  answer.TaskTag = task.Tag;
  answer.Action = task.Action;
  // The tag and action are copied into answer before the trust check, so a refused task still has
  // them in its answer.
  CheckTrustCode(task.Root);
  return task;
}

TAppServer::TReply TAppServer::ProcessJob(const TWireRequest& request, int64_t session,
                                          TWireAnswer& answer) {
  const TTask task = ReceiveTask(request, answer);
  std::string result = Execute(task, session);
  // The task runs to completion here in every case; for a job action the finished result is only
  // stored, and the client gets the job id with status "job N".
  if (!IsJobAction(task.Action)) return {std::move(result), task.ZipResult};
  const int32_t id =
      jobs_.Start(session, task.Tag + "/" + task.Action, {std::move(result), task.ZipResult});
  return {JobStartedText(id), false, "job " + IntToStr(id)};
}

TAppServer::TReply TAppServer::StartJob(const TWireRequest& request, int64_t session,
                                        TWireAnswer& answer) {
  const TTask task = ReceiveTask(request, answer);
  std::string result = Execute(task, session);
  const int32_t id =
      jobs_.Start(session, task.Tag + "/" + task.Action, {std::move(result), task.ZipResult});
  return {JobStartAnswer(id), false, "job " + IntToStr(id)};
}

bool TAppServer::IsJobAction(const std::string& action) const {
  // With AllJobs every action is a job; otherwise the action must exactly equal one listed in
  // JobActions.
  return setup_.AllJobs || std::find(setup_.JobActions.begin(), setup_.JobActions.end(), action) !=
                               setup_.JobActions.end();
}

std::string TAppServer::Execute(const TTask& task, int64_t session) {
  // All errors become answer texts here, so a job stores an error answer as its result. Single
  // tasks are checked for injection against their own root; a batch checks each element in
  // RunBatch.
  try {
    if (task.Tag == "TASK") return RunBatch(task, session);
    if (std::optional<EServerError> injected = InjectedError(task, task.Root)) {
      return ErrorAnswer(*injected, setup_.Fail.Format);
    }
    return RunSingle(task, session);
  } catch (const EServerError& e) {
    return ErrorAnswer(e);
  } catch (const std::exception& e) {
    return ErrorAnswer(InternalError(e));
  }
}

std::string TAppServer::RunSingle(const TTask& task, int64_t session) {
  // Tags are compared ignoring ASCII case. CLIENTUPDATE needs a known session, while a session
  // task gets the number as it is.
  if (SameTextAscii(task.Tag, "SESSIONPROVIDER")) {
    return RunSessionTask(sessions_, setup_.Budget, task, session);
  }
  if (SameTextAscii(task.Tag, "CLIENTUPDATE")) {
    RequireSession(session);
    return clientUpdate_->Run(task);
  }
  throw EServerError(kErrUnknownTask,
                     "Неизвестная задача сервера: " + task.Tag + "/" + task.Action);
}

std::string TAppServer::RunBatch(const TTask& batch, int64_t session) {
  const XmlNode root = NewXMLRoot("TASK");
  bool failed = false;
  // The answer has one element per batch child with the same name, except ignore_exception
  // children. A success gets completed="true" and a copy of the result's root; a failure gets
  // completed="false" and an errStr CDATA, and the entries after it get no completed attribute.
  for (const XmlNode& child : ChildElements(batch.Root)) {
    if (child.Name() == "ignore_exception") continue;
    const XmlNode entry = root.AppendElement(child.Name());
    if (failed) continue;  // not processed: the client sends it again after the failure
    const TTask subtask{child, child.Name(), child.Attribute("action").value_or(""), false};
    try {
      // batch.Root is the scope searched for ignore rules, so the batch's own ignore_exception
      // children can suppress an injected error.
      if (std::optional<EServerError> injected = InjectedError(subtask, batch.Root)) {
        throw *injected;
      }
      const std::string result = RunSingle(subtask, session);
      entry.SetAttribute("completed", "true");
      entry.AppendCopy(LoadXMLRoot(result));
    } catch (const EServerError& e) {
      failed = true;
      entry.SetAttribute("completed", "false");
      entry.AppendElement("errStr").AppendCData(ErrorDocument(e));
    }
  }
  return root.Xml();
}

std::optional<EServerError> TAppServer::InjectedError(const TTask& task,
                                                      const XmlNode& ignoreScope) {
  const TFailPlan& plan = setup_.Fail;
  const bool chosen =
      std::find(plan.Actions.begin(), plan.Actions.end(), task.Action) != plan.Actions.end();
  if (!chosen) return std::nullopt;
  // Only listed actions are considered, and an ignored error returns before the counter is
  // touched.
  if (plan.Ignorable && IgnoresError(ignoreScope, plan.Code)) return std::nullopt;
  // With Times = 2 the counter values 0 and 1 inject and 2 onward do not; Times of 0 or less
  // injects on every call. fetch_add still counts calls after the limit is reached.
  if (plan.Times > 0 && injected_.fetch_add(1) >= plan.Times) return std::nullopt;
  EServerError error(plan.Code, "Ошибка сервера, вызванная для проверки: " + task.Action,
                     "injected by --fail-action");
  error.SetIgnorable(plan.Ignorable);
  return error;
}

void TAppServer::RequireSession(int64_t session) {
  // Session 0 is rejected without a lookup.
  if (session == 0 || !sessions_.Find(session)) {
    throw EServerError(kErrSessionUnknown, "Сессия не найдена или уже завершена.",
                       "unknown session");
  }
}

std::string TAppServer::MetadataAnswer(const TWireRequest& request, int64_t session) {
  RequireSession(session);
  if (request.ProviderName.empty()) {
    throw EServerError(kErrBadRequest, kBadRequest, "provider_name is missing");
  }
  // This server has no data providers, so every provider describes no fields.
  const XmlNode root = NewXMLRoot("METADATA");
  root.SetAttribute("provider_name", request.ProviderName);
  root.AppendElement("fields");
  root.AppendElement("header");
  root.AppendElement("params");
  return root.Xml();
}

}  // namespace xel2::appserver
