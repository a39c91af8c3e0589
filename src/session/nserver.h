// The client's session with the application server: one transport, the login forms, what the
// server said about the session, the job operations the task layer sends everything through,
// and logout. Plus the process-wide session GlobalServer and the re-login hook.
//
// Threads: driven from the main thread; a job worker (server_job.h) calls ProcessJob,
// GetJobStatus and FetchJob while the main thread waits or goes on. The session holds no lock:
// Init, Done and the login forms must not run while a job of this session is running.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/datetime.h"
#include "session/server_connection.h"
#include "session/server_job_intf.h"
#include "util/ini_file.h"
#include "util/variant.h"
#include "util/xml.h"

namespace xel2 {

enum class TNDataType : int { dtString, dtDateTime, dtLong, dtCurrency, dtBCD, dtBinary };

struct TNServerFieldDef {
  std::string Name;
  // The ordinal the server sent, also one beyond the known types.
  TNDataType DataType = TNDataType::dtString;
  int32_t Length = 0;
  int32_t Scale = 0;
  bool unused = false;
};

struct TNServerMetadata {
  std::vector<TNServerFieldDef> Fields;
  std::vector<TNServerFieldDef> Header;
  std::vector<TNServerFieldDef> Params;
};

// Chooses among the accounts of a login answer that offers several (its root element is
// given) and answers the chosen user id. An empty function means "no chooser": such a login
// is then abandoned silently.
using TAuthCallback = std::function<std::string(const XmlNode& ARoot)>;

// Asked by TryRelogin; empty means no hook (this program sets none).
using TReloginHook = std::function<bool()>;
void SetReloginHook(TReloginHook AHook);

inline constexpr const char* kNoBodyUser = "nobody";

class TNServer {
 public:
  // Uninitialised and inactive; ClientCompression and ServerCompression true, Interactive
  // false.
  TNServer();
  // Done; never throws.
  ~TNServer();
  TNServer(const TNServer&) = delete;
  TNServer& operator=(const TNServer&) = delete;

  // SERVER/ServerMode of AIniFile, or ClientIniParam("ServerMode") when it is null;
  // upper-cased.
  static std::string GetServerMode(const TMemIniFile* AIniFile);

  // Done, then keeps AIntf (not null) as the transport.
  void Init(INServerConnectionPtr AIntf);
  // The transport that ServerMode names: HTTP for "HTTP", CORBA for anything else, empty
  // included (a transport that cannot be made throws and leaves the session as it was); then
  // ClientCompression, ServerCompression and Interactive: from section SERVER of AIniFile, or
  // from the client parameter list when it is null. Each is true when empty or "TRUE" in any case.
  void Init(const TMemIniFile* AIniFile);
  // Close without raising, then releases the transport. Safe in any state.
  void Done() noexcept;

  // Exception "Server connection is not initialized".
  void CheckInit() const;
  // Exception "Server connection not active".
  void CheckActive() const;
  // Exception "Server connection already active".
  void CheckInactive() const;

  // The login forms. Each needs an inactive session (CheckInactive), initialises it from the
  // client parameter list when it has no transport, and ends active or throws with the
  // session inactive and the transport disconnected. A session the server will not let the
  // user replace throws ENError (code 0); a declined question, or accounts offered without a
  // chooser, end the login with the silent abort (EAbort).
  void Open(const std::string& AUserName, const std::string& APassword, int64_t ABudget_ID,
            TDateTime AWorkDate);
  void Open(const std::string& AUserName, const std::string& APassword,
            const std::string& ANewPassword, int64_t ABudget_ID, TDateTime AWorkDate);
  void Open(const std::string& AUserName, const std::string& APassword, int64_t ABudget_ID,
            TDateTime AWorkDate, const TAuthCallback& AChooseAccounts);
  void Open(const std::string& AUserName, const std::string& APassword,
            const std::string& ANewPassword, int64_t ABudget_ID, TDateTime AWorkDate,
            const TAuthCallback& AChooseAccounts);
  // With a token already obtained; ABudget_ID is decimal text (EConvertError otherwise).
  void Open(const std::string& AUserName, const std::string& AToken, const std::string& AUserID,
            const std::string& ABudget_ID, TDateTime AWorkDate);
  void OpenCert(const std::string& AUserName, const std::string& AKeyPhrase,
                const std::string& ASignedPhrase, const std::string& ACertSN,
                const std::string& ACertIssuerSN, const std::string& ACertFingerPrint,
                const std::string& ACertEncodedBlob, int64_t ABudget_ID, TDateTime AWorkDate,
                const TAuthCallback& AChooseAccounts);
  void OpenOAuth(int64_t ABudget_ID, TDateTime AWorkDate, const TAuthCallback& AChooseAccounts,
                 const std::string& ACode);
  // Nothing when already open as "nobody" (any case); else closes without raising and logs
  // in as "nobody" with an empty password, budget 0 and today's date.
  void OpenNoBody();
  // Logs out and disconnects; nothing when inactive. A failed logout is written to the boot
  // log ("NServer logout error: ...") and thrown only with ARaiseMode. The transport stays.
  void Close(bool ARaiseMode);

  // The interactive lock that keeps error handlers from asking while another handler asks or
  // the session closes. AcquireInteractive takes it only when free.
  bool AcquireInteractive();
  void DisableInteractive();
  void EnableInteractive();

  // The transport's operations; the session must be initialised (not checked). Any thread.
  void ProcessJob(const std::string& ATask, std::string& Data);
  int32_t StartJob(const std::string& ATask);
  bool CancelJob(int32_t AJob_ID);
  void FetchJob(int32_t AJob_ID, std::string& Data);
  // Decoded from the transport's XML text or array of six values. In the text the amounts
  // and statuses are required (a missing one throws: the job cannot be judged complete); a
  // missing task name reads as empty, so the job goes on.
  void GetJobStatus(int32_t AJob_ID, TNServerJobStatus& Data);
  void GetMetadata(const std::string& AProviderName, TNServerMetadata& Data);

  // Creates the job of ADoc (flags 1) into Job, then runs it (INServerJob::Run). Job is set
  // before anything is sent, so the caller holds it also when Run throws.
  void ExecJob(const XmlNode& ADoc, bool AWait, TNServerJobResultProc AResultProc,
               INServerJobPtr& Job);

  // One page of a data-set provider's rows (two-dimensional array: column, row).
  Variant Fetch(const std::string& ProviderName, const Variant& paramNames,
                const Variant& paramValues, const Variant& fields, const Variant& indexFieldNames,
                const Variant& indexFieldValues, int maxRows, const Variant& headFields,
                Variant& header, bool& finished, Currency& dataVersion, int& recordCount,
                Variant& deletedRecords);

  // The re-login hook's answer; false without a hook.
  bool TryRelogin();

  bool Initialized() const { return FIntf != nullptr; }
  bool Active() const { return FActive; }
  int64_t SessionID() const { return FSessionID; }
  const std::string& UserName() const { return FUserName; }
  const std::string& BudgetCaption() const { return FBudgetCaption; }
  bool BudgetIsLocal() const { return FBudgetIsLocal; }
  int32_t BudgetYear() const { return FBudgetYear; }
  int64_t Budget_ID() const { return FBudget_ID; }
  TDateTime WorkDate() const { return FWorkDate; }
  bool Interactive() const { return FInteractive; }
  void SetInteractive(bool AValue) { FInteractive = AValue; }
  bool ClientCompression() const { return FClientCompression; }
  bool ServerCompression() const { return FServerCompression; }
  // "HTTP" or "CORBA"; empty when not initialised.
  std::string ConnectionMode() const;
  // The transport's INServerConnection::ParallelDownloads; 1 when not initialised.
  int ParallelDownloads() const;

 private:
  template <typename Steps>
  void Login(const std::string& AUserName, bool ACertLogin, Steps steps);
  void CheckSessions(const std::string& ALogin, const std::string& ACertSN,
                     const std::string& ACertFingerPrint);
  void ApplyLoginAnswer(const XmlNode& ARoot, int64_t ABudget_ID, TDateTime AWorkDate,
                        const TAuthCallback& AChooseAccounts);
  void ApplySessionAttributes(const XmlNode& ARoot, int64_t ABudget_ID, TDateTime AWorkDate);
  void Logout();

  INServerConnectionPtr FIntf;
  int64_t FSessionID = 0;
  bool FActive = false;
  std::string FUserName;
  std::string FBudgetCaption;
  bool FBudgetIsLocal = false;
  int32_t FBudgetYear = 0;
  int64_t FBudget_ID = 0;
  TDateTime FWorkDate = 0;
  bool FInteractive = false;
  int32_t FInteractiveLockCount = 0;
  bool FClientCompression = true;
  bool FServerCompression = true;
};

// The process-wide session. GlobalServer throws std::logic_error when none exists (a fault of
// the start-up order). CreateGlobalServer makes a new, uninitialised one; FreeGlobalServer
// runs Done and frees it. Main thread.
TNServer& GlobalServer();
bool GlobalServerExists();
void CreateGlobalServer();
void FreeGlobalServer() noexcept;
// Puts AServer in place of the process-wide session and answers the one before, for a run
// against a separate update server; the caller puts the old one back afterwards.
std::unique_ptr<TNServer> ExchangeGlobalServer(std::unique_ptr<TNServer> AServer);

}  // namespace xel2
