// Users and open sessions, and the SESSIONPROVIDER tasks that work on them: the conflict
// check "check_sessions_count", the password login "authentication", the account login
// "login" with a token, and "logout".
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "appserver/task.h"

namespace xel2::appserver {

// The public user every updater logs in as, with the digest of the empty password.
inline constexpr std::string_view kPublicUser = "nobody";

struct TUser {
  std::string Name;
  // "ver3:" + 32 hexadecimal digits, as the client's PasswordHash writes it. A secret: never
  // logged or shown.
  std::string PasswordDigest;
  // Empty: authentication opens a session at once. Otherwise authentication answers a token
  // and these accounts, and "login" with the token and one of them opens the session.
  std::vector<std::string> Accounts;
};

// Whether text has the form of a password digest: "ver3:" and 32 hexadecimal digits.
bool IsPasswordDigest(std::string_view text);

struct TSession {
  int64_t Id = 0;  // positive, random, unique among the open sessions
  std::string UserName;
};

// What authentication gives: a session, or (for a user with accounts) a token to choose with.
struct TAuthResult {
  std::optional<TSession> Session;
  std::string Token;  // 32 hexadecimal digits; single use
  std::vector<std::string> Accounts;
};

// Thread-safe: every member takes the store's lock. Names of users compare ignoring case.
class TSessionStore {
 public:
  // users as configured; the public user with the empty password's digest is added unless
  // users names it. maxSessions and maxTokens bound the memory: opening one more drops the
  // one used least recently.
  explicit TSessionStore(std::vector<TUser> users, size_t maxSessions = 10000,
                         size_t maxTokens = 1000);

  // Whether a user other than the public one has an open session. The public user never
  // conflicts: many updaters log in as it at once.
  bool HasOpenSession(std::string_view login) const;

  // Checks the digest (constant-time). A user other than the public one closes its older
  // sessions here, as the conflict check announced. A non-empty newDigest changes the
  // password held in memory (the configuration file is not written); the public user's
  // password cannot change. Throws EServerError(kErrAuthentication) for an unknown user, a
  // wrong digest or a refused change.
  TAuthResult Authenticate(std::string_view login, std::string_view digest,
                           std::string_view newDigest);

  // Opens a session for account userId of the token's user; the token is spent either way.
  // Throws EServerError(kErrAuthentication) for an unknown token or an account it does not
  // offer.
  TSession LoginWithToken(std::string_view userId, std::string_view token);

  // The open session of that number, marked as used now; nullopt when there is none.
  std::optional<TSession> Find(int64_t id);

  // The number of the open session whose low 32 bits are low (a CORBA client binds its objects
  // to those bits only); 0 when no open session has them, or more than one does.
  int64_t FullSessionId(uint32_t low) const;

  // Closes session sessionId, which must be the caller's own session: throws
  // EServerError(kErrSessionUnknown) when caller names no open session or sessionId is
  // another one.
  void Logout(int64_t caller, int64_t sessionId);

  size_t SessionCount() const;

 private:
  struct TOpenSession {
    std::string UserName;
    uint64_t LastUse = 0;
  };
  struct TPendingToken {
    std::string UserName;
    std::vector<std::string> Accounts;
    uint64_t Issued = 0;
  };

  TUser* FindUser(std::string_view name);
  TSession OpenLocked(const std::string& userName);
  int64_t NewSessionIdLocked() const;

  mutable std::mutex mutex_;
  std::vector<TUser> users_;
  std::map<int64_t, TOpenSession> sessions_;
  std::map<std::string, TPendingToken> tokens_;
  size_t maxSessions_;
  size_t maxTokens_;
  uint64_t clock_ = 0;  // a use counter: orders sessions and tokens by their last use
};

// What the server says about the budget in every login answer.
struct TBudgetInfo {
  std::string Caption = "XEL2";
};

// Runs one SESSIONPROVIDER task for the HTTP session number caller (0 before a login) and
// gives the answer document. Throws EServerError for an unknown action and for the refusals
// of the store.
//  - check_sessions_count (LOGIN): session_already_exists "1"/"0", can_overwrite_session "1".
//  - authentication (LOGIN, PASSWORD, NEW_PASSWORD, BUDGET_ID, CURDATE): the login answer
//    SESSION_ID, USER_NAME, IS_LOCAL "0", BUDGET_YEAR (the year of CURDATE, else this year),
//    BUDGET_CAPTION; for a user with accounts TOKEN and one ACCOUNT child (USER_ID, NAME) each.
//  - login (USER_ID, TOKEN, BUDGET_ID, CURDATE): the login answer.
//  - logout (SESSION_ID): an empty answer element.
std::string RunSessionTask(TSessionStore& store, const TBudgetInfo& budget, const TTask& task,
                           int64_t caller);

// The year of a CURDATE text ("YYYY-MM-DD", or any form TextToDateTime reads); the current
// year when the text is empty or unreadable.
int BudgetYear(std::string_view curDate);

}  // namespace xel2::appserver
