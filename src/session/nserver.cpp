/*
 * Owns one server session. Init picks the transport (HTTP or CORBA) and the compression flags from
 * the SERVER section, and the Open overloads log in through Login. Login runs one login's steps
 * between Connect and marking the session active: a session check, one or two SESSIONPROVIDER
 * requests, and storing the answer's attributes. On any failure it disconnects and rethrows. Job,
 * status, metadata and fetch calls forward to the transport and decode its XML text or Variant
 * arrays. The interactive lock count is shared with the error handlers, and the global server and
 * the relogin hook live in function-local statics.
 */
#include "session/nserver.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <utility>

#include "http/http_params.h"
#include "platform/unicode.h"
#include "session/client_params.h"
#include "session/server_job.h"
#include "session/server_task.h"
#include "session/transport_factory.h"
#include "session/var_array_text.h"
#include "ui/dlg.h"
#include "util/boot_log.h"
#include "util/convert.h"
#include "util/exceptions.h"
#include "util/password_hash.h"
#include "util/xml_text.h"

namespace xel2 {

namespace {

using Attributes = std::vector<std::pair<const char*, std::string>>;

// Empty until CreateGlobalServer; GlobalServer checks for that.
std::unique_ptr<TNServer>& GlobalServerSlot() {
  static std::unique_ptr<TNServer> server;
  return server;
}

// Empty by default, and then TryRelogin reports failure.
TReloginHook& ReloginHookSlot() {
  static TReloginHook hook;
  return hook;
}

INServerTaskPtr NewRequest(TNServer& AServer, const char* AElement, const char* AAction,
                           const Attributes& AAttributes) {
  // Every request is a procedure-type task; its attributes are set in the vector's order.
  INServerTaskPtr task = GetNServerTaskIntf(AServer, kProcTypeProcedure, AElement, AAction);
  for (const auto& [name, value] : AAttributes) task->SetAttribute(name, value);
  return task;
}

XmlNode SendRequest(TNServer& AServer, const char* AElement, const char* AAction,
                    const Attributes& AAttributes) {
  return NewRequest(AServer, AElement, AAction, AAttributes)->ExecXML();
}

std::string AttrText(const XmlNode& ANode, const char* AName) {
  // A missing attribute reads as empty, so callers can compare with "1" without a presence check.
  return ANode.Attribute(AName).value_or("");
}

std::string WorkDateText(TDateTime AWorkDate) {
  return DateTimeParamText(AWorkDate);
}

bool BoolSetting(const TMemIniFile* AIniFile, const std::string& AKey) {
  const std::string value = ClientSetting(AIniFile, "SERVER", AKey);
  // A missing or empty key counts as on, and so does TRUE in any case; any other value, for
  // example "yes", turns the flag off.
  return value.empty() || UpperCase(value) == "TRUE";
}

std::string SessionText(const std::string& AKind, const std::string& AWho,
                        const char* AContinuation) {
  return "Для пользователя с " + AKind + " '" + AWho + "' уже существует открытая сессия" +
         AContinuation;
}

TNServerFieldDef FieldDefOf(const XmlNode& ANode) {
  TNServerFieldDef def;
  def.DataType = static_cast<TNDataType>(GetAttr(ANode, "type").ToInt());
  def.Name = GetAttr(ANode, "name").ToString();
  def.Length = GetAttr(ANode, "len").ToInt();
  def.Scale = GetAttr(ANode, "scale").ToInt();
  return def;
}

std::vector<TNServerFieldDef> FieldDefsOf(const XmlNode& AList) {
  std::vector<TNServerFieldDef> defs;
  // One definition per child element, in document order; a list without children gives none.
  for (const XmlNode& child : ChildElements(AList)) defs.push_back(FieldDefOf(child));
  return defs;
}

const Variant& ElementOf(const VariantArray& AArray, int AIndex) {
  // Counts from the array's lower bound in dimension 1, so index 0 is always the first element
  // whatever that bound is.
  return AArray.At(AArray.LowBound(1) + AIndex);
}

// Four parallel arrays: types, names, lengths, scales; as many definitions as names.
std::vector<TNServerFieldDef> FieldDefsOf(const VariantArray& AColumns) {
  const VariantArray& types = ElementOf(AColumns, 0).AsArray();
  const VariantArray& names = ElementOf(AColumns, 1).AsArray();
  const VariantArray& lengths = ElementOf(AColumns, 2).AsArray();
  const VariantArray& scales = ElementOf(AColumns, 3).AsArray();
  std::vector<TNServerFieldDef> defs;
  // The count comes from the names array; types, lengths and scales must hold at least as many
  // entries.
  for (int i = 0; i < static_cast<int>(names.ElementCount()); ++i) {
    TNServerFieldDef def;
    def.DataType = static_cast<TNDataType>(ElementOf(types, i).ToInt());
    def.Name = ElementOf(names, i).ToString();
    def.Length = ElementOf(lengths, i).ToInt();
    def.Scale = ElementOf(scales, i).ToInt();
    defs.push_back(std::move(def));
  }
  return defs;
}

std::string CDataOrEmpty(const std::string& AText, const char* AName) {
  std::string value;
  // A missing CDATA section leaves the value empty instead of failing.
  TryExtractCDataValue(AText, AName, value);
  return value;
}

std::string AttrMarker(const char* AName) {
  // For example, "recordCount" gives recordCount=" as the start marker for ExtractIntVal and
  // ExtractVal.
  return std::string(AName) + "=\"";
}

}  // namespace

void SetReloginHook(TReloginHook AHook) {
  ReloginHookSlot() = std::move(AHook);
}

TNServer::TNServer() = default;

TNServer::~TNServer() {
  // Done swallows every exception, so the destructor does not throw even when the logout fails.
  Done();
}

std::string TNServer::GetServerMode(const TMemIniFile* AIniFile) {
  return UpperCase(ClientSetting(AIniFile, "SERVER", "ServerMode"));
}

void TNServer::Init(INServerConnectionPtr AIntf) {
  // Any earlier session is closed and its transport released before the new transport is taken.
  Done();
  FIntf = std::move(AIntf);
}

void TNServer::Init(const TMemIniFile* AIniFile) {
  const std::string mode = UpperCase(GetServerMode(AIniFile));
  // Every mode other than HTTP, empty included, picks CORBA.
  Init(mode == "HTTP" ? CreateHttpConnection(AIniFile) : CreateCorbaConnection(AIniFile));
  // Each flag is on unless its key says otherwise (see BoolSetting).
  FClientCompression = BoolSetting(AIniFile, "ClientCompression");
  FServerCompression = BoolSetting(AIniFile, "ServerCompression");
  FInteractive = BoolSetting(AIniFile, "Interactive");
}

void TNServer::Done() noexcept {
  try {
    Close(false);
  } catch (...) {
    // Close without raising mode only throws on memory exhaustion; nothing to report to.
  }
  FIntf.reset();
}

void TNServer::CheckInit() const {
  if (!Initialized()) throw Exception("Server connection is not initialized");
}

void TNServer::CheckActive() const {
  if (!FActive) throw Exception("Server connection not active");
}

void TNServer::CheckInactive() const {
  if (FActive) throw Exception("Server connection already active");
}

template <typename Steps>
void TNServer::Login(const std::string& AUserName, bool ACertLogin, Steps steps) {
  CheckInactive();
  // Without a transport, Init runs with a null ini file, so the settings come from what
  // ClientSetting reads in that case.
  if (!Initialized()) Init(static_cast<const TMemIniFile*>(nullptr));
  try {
    FIntf->Connect(AUserName, ACertLogin);
    steps();
    // The transport learns the session number only after the steps stored it through
    // ApplySessionAttributes.
    FIntf->SetSessionID(FSessionID);
    // Set only after every step succeeded; CheckInactive above refuses a second login while this
    // is true.
    FActive = true;
  } catch (...) {
    FActive = false;
    try {
      // Disconnect errors are swallowed so the login's own failure is rethrown.
      FIntf->Disconnect();
    } catch (...) {
      // The login's own failure is the one the caller must see.
    }
    throw;
  }
}

void TNServer::Open(const std::string& AUserName, const std::string& APassword, int64_t ABudget_ID,
                    TDateTime AWorkDate) {
  // No new password and no account chooser, so a TOKEN answer aborts in ApplyLoginAnswer.
  Open(AUserName, APassword, std::string(), ABudget_ID, AWorkDate, TAuthCallback());
}

void TNServer::Open(const std::string& AUserName, const std::string& APassword,
                    const std::string& ANewPassword, int64_t ABudget_ID, TDateTime AWorkDate) {
  Open(AUserName, APassword, ANewPassword, ABudget_ID, AWorkDate, TAuthCallback());
}

void TNServer::Open(const std::string& AUserName, const std::string& APassword, int64_t ABudget_ID,
                    TDateTime AWorkDate, const TAuthCallback& AChooseAccounts) {
  Open(AUserName, APassword, std::string(), ABudget_ID, AWorkDate, AChooseAccounts);
}

void TNServer::Open(const std::string& AUserName, const std::string& APassword,
                    const std::string& ANewPassword, int64_t ABudget_ID, TDateTime AWorkDate,
                    const TAuthCallback& AChooseAccounts) {
  Login(AUserName, false, [&] {
    // Runs before authentication, so the user can decline to overwrite an open session before any
    // password is sent.
    CheckSessions(AUserName, "", "");
    Attributes attributes = {{"LOGIN", AUserName}, {"PASSWORD", PasswordHash(APassword)}};
    // NEW_PASSWORD is added only when one is given; both passwords are sent as PasswordHash
    // values.
    if (!ANewPassword.empty()) attributes.push_back({"NEW_PASSWORD", PasswordHash(ANewPassword)});
    attributes.push_back({"BUDGET_ID", IntToStr(ABudget_ID)});
    attributes.push_back({"CURDATE", WorkDateText(AWorkDate)});
    const XmlNode answer = SendRequest(*this, "SESSIONPROVIDER", "authentication", attributes);
    ApplyLoginAnswer(answer, ABudget_ID, AWorkDate, AChooseAccounts);
  });
}

void TNServer::Open(const std::string& AUserName, const std::string& AToken,
                    const std::string& AUserID, const std::string& ABudget_ID,
                    TDateTime AWorkDate) {
  Login(AUserName, false, [&] {
    // A non-numeric budget throws here, before any request. The value is sent again as
    // IntToStr(budget), so "007" goes out as "7".
    const int64_t budget = StrToInt64(ABudget_ID);
    const XmlNode answer = SendRequest(*this, "SESSIONPROVIDER", "login",
                                       {{"USER_ID", AUserID},
                                        {"TOKEN", AToken},
                                        {"BUDGET_ID", IntToStr(budget)},
                                        {"CURDATE", WorkDateText(AWorkDate)}});
    // A token login's answer carries the session attributes directly, with no account choice.
    ApplySessionAttributes(answer, budget, AWorkDate);
  });
}

void TNServer::OpenCert(const std::string& AUserName, const std::string& AKeyPhrase,
                        const std::string& ASignedPhrase, const std::string& ACertSN,
                        const std::string& ACertIssuerSN, const std::string& ACertFingerPrint,
                        const std::string& ACertEncodedBlob, int64_t ABudget_ID,
                        TDateTime AWorkDate, const TAuthCallback& AChooseAccounts) {
  Login(AUserName, true, [&] {
    // The certificate is sent for verification before the session check and crtlogin; the answer
    // of that request is not read.
    NewRequest(*this, "PUBLIC", "verify_cert", {{"signFormat", "0"}, {"cert", ACertEncodedBlob}})
        ->Execute();
    // An empty login makes CheckSessions search by certificate fingerprint and word its messages
    // for a certificate.
    CheckSessions("", ACertSN, ACertFingerPrint);
    const XmlNode answer = SendRequest(*this, "SESSIONPROVIDER", "crtlogin",
                                       {{"LOGIN", AUserName},
                                        {"KEYPHRASE", AKeyPhrase},
                                        {"SIGNEDPHRASE", ASignedPhrase},
                                        {"CERTSN", ACertSN},
                                        {"CERTISSUERSN", ACertIssuerSN},
                                        {"CERTIFICATE", ACertEncodedBlob},
                                        {"BUDGET_ID", IntToStr(ABudget_ID)},
                                        {"CURDATE", WorkDateText(AWorkDate)}});
    ApplyLoginAnswer(answer, ABudget_ID, AWorkDate, AChooseAccounts);
  });
}

void TNServer::OpenOAuth(int64_t ABudget_ID, TDateTime AWorkDate,
                         const TAuthCallback& AChooseAccounts, const std::string& ACode) {
  // Logs in under the FUserName currently held.
  Login(FUserName, false, [&] {
    const XmlNode answer = SendRequest(*this, "SESSIONPROVIDER", "authCodeLogin",
                                       {{"AUTH_CODE", ACode},
                                        {"BUDGET_ID", IntToStr(ABudget_ID)},
                                        {"CURDATE", WorkDateText(AWorkDate)},
                                        {"THIN", "1"}});
    ApplyLoginAnswer(answer, ABudget_ID, AWorkDate, AChooseAccounts);
    // Unlike the other logins, the session check runs after the answer, with the FUserName that
    // ApplySessionAttributes has just set from USER_NAME.
    CheckSessions(FUserName, "", "");
  });
}

void TNServer::OpenNoBody() {
  // Already active as kNoBodyUser, with FUserName compared in lower case: nothing to do.
  if (FActive && LowerCase(FUserName) == kNoBodyUser) return;
  Close(false);
  // Empty password, budget 0 and today's date; std::floor drops the time of day from the
  // TDateTime.
  Open(kNoBodyUser, "", 0, std::floor(NowLocal()));
}

void TNServer::CheckSessions(const std::string& ALogin, const std::string& ACertSN,
                             const std::string& ACertFingerPrint) {
  const XmlNode answer = SendRequest(*this, "SESSIONPROVIDER", "check_sessions_count",
                                     {{"LOGIN", ALogin}, {"CERTFINGERPRINT", ACertFingerPrint}});
  // Any value but "1", missing included, means there is no open session.
  if (AttrText(answer, "session_already_exists") != "1") return;
  const bool byLogin = !ALogin.empty();
  const std::string kind = byLogin ? "логином" : "сертификатом";
  const std::string& who = byLogin ? ALogin : ACertSN;
  // Only an explicit "0" forbids overwriting; a missing attribute leads to the confirmation
  // dialog.
  if (AttrText(answer, "can_overwrite_session") == "0") {
    throw ENError::Formatted(SessionText(kind, who, ". Вход в систему невозможен."));
  }
  if (!TDlg::Confirm(SessionText(kind, who,
                                 ", которая будет закрыта в случае создания новой. Продолжить с "
                                 "закрытием старой сессии?"))) {
    // Declining aborts, and Login then disconnects and rethrows.
    Abort();
  }
}

void TNServer::ApplyLoginAnswer(const XmlNode& ARoot, int64_t ABudget_ID, TDateTime AWorkDate,
                                const TAuthCallback& AChooseAccounts) {
  const std::optional<std::string> token = ARoot.Attribute("TOKEN");
  // No TOKEN: the answer already carries the session attributes.
  if (!token) {
    ApplySessionAttributes(ARoot, ABudget_ID, AWorkDate);
    return;
  }
  // A TOKEN answer needs an account choice; without a chooser the login is aborted.
  if (!AChooseAccounts) Abort();
  // The chooser gets the whole answer and returns the USER_ID for a second login request that
  // reuses the token.
  const std::string userID = AChooseAccounts(ARoot);
  const XmlNode answer = SendRequest(*this, "SESSIONPROVIDER", "login",
                                     {{"USER_ID", userID},
                                      {"TOKEN", *token},
                                      {"BUDGET_ID", IntToStr(ABudget_ID)},
                                      {"CURDATE", WorkDateText(AWorkDate)}});
  ApplySessionAttributes(answer, ABudget_ID, AWorkDate);
}

void TNServer::ApplySessionAttributes(const XmlNode& ARoot, int64_t ABudget_ID,
                                      TDateTime AWorkDate) {
  // Converted first, so that a malformed answer changes none of the session's values.
  const int64_t sessionID = StrToInt64(AttrText(ARoot, "SESSION_ID"));
  const int32_t budgetYear = StrToInt(AttrText(ARoot, "BUDGET_YEAR"));
  FSessionID = sessionID;
  FBudgetIsLocal = AttrText(ARoot, "IS_LOCAL") == "1";
  FBudgetYear = budgetYear;
  FBudgetCaption = AttrText(ARoot, "BUDGET_CAPTION");
  FUserName = AttrText(ARoot, "USER_NAME");
  // The budget and the work date come from the caller, not from the answer.
  FBudget_ID = ABudget_ID;
  FWorkDate = AWorkDate;
}

void TNServer::Close(bool ARaiseMode) {
  // Closing an inactive session does nothing, so Done may call it any number of times.
  if (!FActive) return;
  std::exception_ptr failure;
  // The count stays raised for the whole close, so AcquireInteractive refuses the error dialogs of
  // a failing logout request. EnableInteractive below balances it on every path.
  DisableInteractive();
  try {
    FIntf->BeginClose();
    Logout();
  } catch (const std::exception& e) {
    BootLog("NServer logout error: " + ExceptionMessage(e));
    failure = std::current_exception();
  } catch (...) {
    BootLog("NServer logout error: unknown exception");
    failure = std::current_exception();
  }
  try {
    FIntf->Disconnect();
  } catch (...) {
    // Only the first failure is kept: a disconnect failure is recorded only when the logout
    // succeeded.
    if (!failure) failure = std::current_exception();
  }
  EnableInteractive();
  // The session ends as inactive even when the logout or the disconnect failed.
  FActive = false;
  // With ARaiseMode false, a logout failure is only logged and a disconnect failure is dropped.
  if (failure && ARaiseMode) std::rethrow_exception(failure);
}

void TNServer::Logout() {
  NewRequest(*this, "SESSIONPROVIDER", "logout", {{"SESSION_ID", IntToStr(FSessionID)}})->Execute();
}

bool TNServer::AcquireInteractive() {
  // Succeeds only when nothing holds the lock; for example, the count of 1 during Close makes the
  // error handlers skip their dialogs.
  if (FInteractiveLockCount != 0) return false;
  ++FInteractiveLockCount;
  return true;
}

void TNServer::DisableInteractive() {
  // Unlike AcquireInteractive this never refuses; each call needs a matching EnableInteractive.
  ++FInteractiveLockCount;
}

void TNServer::EnableInteractive() {
  --FInteractiveLockCount;
}

void TNServer::ProcessJob(const std::string& ATask, std::string& Data) {
  // Cleared first, so a transport that throws leaves Data empty rather than holding an older
  // answer.
  Data.clear();
  // FClientCompression, read by Init, selects the transport's compressed path.
  FIntf->ProcessJob(ATask, FClientCompression, Data);
}

int32_t TNServer::StartJob(const std::string& ATask) {
  return FIntf->StartJob(ATask);
}

bool TNServer::CancelJob(int32_t AJob_ID) {
  return FIntf->CancelJob(AJob_ID);
}

void TNServer::FetchJob(int32_t AJob_ID, std::string& Data) {
  Data.clear();
  FIntf->FetchJob(AJob_ID, Data);
}

void TNServer::GetJobStatus(int32_t AJob_ID, TNServerJobStatus& Data) {
  Data = TNServerJobStatus();
  Variant status;
  FIntf->GetJobStatus(AJob_ID, status);
  // A string status is parsed as XML with a status element, in which the task names are optional.
  // Any other Variant is read as an array of six values in the order of the fields below.
  if (status.IsString()) {
    const XmlNode node = GetChildNode(LoadXMLRoot(status.ToString()), "status");
    Data.globalWorkAmount = GetAttr(node, "global_work_amount").ToInt();
    Data.globalCompletionStatus = GetAttr(node, "global_completion_status").ToInt();
    Data.globalTaskName = GetAttrDef(node, "global_task_name", "").ToString();
    Data.localWorkAmount = GetAttr(node, "local_work_amount").ToInt();
    Data.localCompletionStatus = GetAttr(node, "local_completion_status").ToInt();
    Data.localTaskName = GetAttrDef(node, "local_task_name", "").ToString();
    return;
  }
  const VariantArray& values = status.AsArray();
  Data.globalWorkAmount = ElementOf(values, 0).ToInt();
  Data.globalCompletionStatus = ElementOf(values, 1).ToInt();
  Data.globalTaskName = ElementOf(values, 2).ToString();
  Data.localWorkAmount = ElementOf(values, 3).ToInt();
  Data.localCompletionStatus = ElementOf(values, 4).ToInt();
  Data.localTaskName = ElementOf(values, 5).ToString();
}

void TNServer::GetMetadata(const std::string& AProviderName, TNServerMetadata& Data) {
  // Reset first, so a failed decode leaves nothing from an earlier call.
  Data = TNServerMetadata();
  Variant metadata;
  FIntf->GetMetadata(AProviderName, metadata);
  // A string holds XML with fields, header and params lists; otherwise three column sets, each
  // made of the four parallel arrays.
  if (metadata.IsString()) {
    const XmlNode root = LoadXMLRoot(metadata.ToString());
    Data.Fields = FieldDefsOf(GetChildNode(root, "fields"));
    Data.Header = FieldDefsOf(GetChildNode(root, "header"));
    Data.Params = FieldDefsOf(GetChildNode(root, "params"));
    return;
  }
  const VariantArray& parts = metadata.AsArray();
  Data.Fields = FieldDefsOf(ElementOf(parts, 0).AsArray());
  Data.Header = FieldDefsOf(ElementOf(parts, 1).AsArray());
  Data.Params = FieldDefsOf(ElementOf(parts, 2).AsArray());
}

void TNServer::ExecJob(const XmlNode& ADoc, bool AWait, TNServerJobResultProc AResultProc,
                       INServerJobPtr& Job) {
  // Job is assigned before Run, so the caller holds the job even when Run waits or throws.
  Job = std::make_shared<TNServerJob>(this, ADoc, kJobSubmitOnCaller);
  Job->Run(AWait, std::move(AResultProc));
}

Variant TNServer::Fetch(const std::string& ProviderName, const Variant& paramNames,
                        const Variant& paramValues, const Variant& fields,
                        const Variant& indexFieldNames, const Variant& indexFieldValues,
                        int maxRows, const Variant& headFields, Variant& header, bool& finished,
                        Currency& dataVersion, int& recordCount, Variant& deletedRecords) {
  // Variant arrays travel as text attributes; zip_result follows FServerCompression.
  const INServerTaskPtr task = NewRequest(*this, "DATASETFETCH", "fetch",
                                          {{"providerName", ProviderName},
                                           {"paramNames", VarArrayToText(paramNames)},
                                           {"paramValues", VarArrayToText(paramValues)},
                                           {"fields", VarArrayToText(fields)},
                                           {"indexFieldNames", VarArrayToText(indexFieldNames)},
                                           {"indexFieldValues", VarArrayToText(indexFieldValues)},
                                           {"headFields", VarArrayToText(headFields)},
                                           {"maxRows", IntToStr(maxRows)},
                                           {"dataVersion", Variant(dataVersion).ToString()},
                                           {"zip_result", FServerCompression ? "1" : "0"}});
  const std::string answer = task->Execute();
  // Each count is a quoted attribute found anywhere in the answer text; for example,
  // recordCount="120" gives 120.
  recordCount = ExtractIntVal(answer, AttrMarker("recordCount"), "\"");
  const int fieldCount = ExtractIntVal(answer, AttrMarker("fieldCount"), "\"");
  const int rowCount = ExtractIntVal(answer, AttrMarker("rowCount"), "\"");
  const int headerCount = ExtractIntVal(answer, AttrMarker("headerCount"), "\"");
  const int deletedCount = ExtractIntVal(answer, AttrMarker("deletedCount"), "\"");
  dataVersion = Variant(ExtractVal(answer, AttrMarker("dataVersion"), "\"")).ToCurrency();
  // Only "1" marks the fetch as finished.
  finished = ExtractVal(answer, AttrMarker("finished"), "\"") == "1";
  // The header and the deleted records are given 0 rows and true, the result fieldCount, rowCount
  // and false. A missing CDATA section gives empty text.
  header = TextToVarArray(CDataOrEmpty(answer, "HEADER"), headerCount, 0, true);
  deletedRecords = TextToVarArray(CDataOrEmpty(answer, "DELETED"), deletedCount, 0, true);
  return TextToVarArray(CDataOrEmpty(answer, "RESULT"), fieldCount, rowCount, false);
}

bool TNServer::TryRelogin() {
  const TReloginHook& hook = ReloginHookSlot();
  // With no hook installed relogin fails, and SessionEndedHandler then calls Terminate.
  return hook ? hook() : false;
}

std::string TNServer::ConnectionMode() const {
  return FIntf ? FIntf->GetConnectionMode() : std::string();
}

int TNServer::ParallelDownloads() const {
  // At least 1 even when the transport reports 0 or less, and 1 without a transport.
  return FIntf ? std::max(FIntf->ParallelDownloads(), 1) : 1;
}

TNServer& GlobalServer() {
  const std::unique_ptr<TNServer>& server = GlobalServerSlot();
  // Throws std::logic_error when no server has been created.
  if (!server) throw std::logic_error("GlobalServer used before CreateGlobalServer");
  return *server;
}

bool GlobalServerExists() {
  return GlobalServerSlot() != nullptr;
}

void CreateGlobalServer() {
  // Replacing an existing server destroys it, and its destructor closes its session.
  GlobalServerSlot() = std::make_unique<TNServer>();
}

void FreeGlobalServer() noexcept {
  GlobalServerSlot().reset();
}

std::unique_ptr<TNServer> ExchangeGlobalServer(std::unique_ptr<TNServer> AServer) {
  // Returns the previous server, possibly null, so a caller can put another in place and restore
  // the old one later.
  return std::exchange(GlobalServerSlot(), std::move(AServer));
}

}  // namespace xel2
