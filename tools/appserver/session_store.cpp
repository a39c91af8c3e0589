/*
 * Holds users, pending account tokens and open sessions under one mutex. A user with accounts logs
 * in in two steps. Authenticate checks the digest and issues a one-time random token listing the
 * accounts, and LoginWithToken consumes it and opens a session under the chosen account. A user
 * without accounts gets a session straight away. Sessions and tokens are each capped, and the
 * entry with the smallest stamp from the shared counter clock_ is dropped first. RunSessionTask
 * maps the four session actions onto these calls and builds their XML answers.
 */
#include "appserver/session_store.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <algorithm>
#include <stdexcept>

#include "appserver/error_answer.h"
#include "platform/datetime.h"
#include "platform/unicode.h"
#include "util/convert.h"
#include "util/password_hash.h"
#include "util/sys_utils.h"
#include "util/xml.h"

namespace xel2::appserver {

namespace {

constexpr std::string_view kDigestPrefix = "ver3:";
constexpr size_t kDigestHexDigits = 32;

const char kBadLogin[] = "Неверное имя пользователя или пароль.";

void RandomBytes(void* buffer, size_t size) {
  // RAND_bytes returns 1 only on success; any other result throws instead of using unfilled bytes.
  if (RAND_bytes(static_cast<unsigned char*>(buffer), static_cast<int>(size)) != 1) {
    throw std::runtime_error("the random generator failed");
  }
}

std::string RandomToken() {
  // 16 random bytes become 32 upper-case hexadecimal digits; LoginWithToken upper-cases the token
  // sent, so lower case is accepted.
  unsigned char bytes[16];
  RandomBytes(bytes, sizeof bytes);
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string token;
  for (const unsigned char b : bytes) {
    token += kHex[b >> 4];
    token += kHex[b & 0x0F];
  }
  return token;
}

bool DigestsEqual(std::string_view a, std::string_view b) {
  // Upper-casing makes hexadecimal case irrelevant; CRYPTO_memcmp compares without stopping at the
  // first differing byte.
  const std::string upperA = UpperCaseAscii(a);
  const std::string upperB = UpperCaseAscii(b);
  return upperA.size() == upperB.size() &&
         CRYPTO_memcmp(upperA.data(), upperB.data(), upperA.size()) == 0;
}

// Drops the entry of map with the smallest stamp(entry) until it holds fewer than limit.
template <typename Map, typename Stamp>
void EvictOldest(Map& map, size_t limit, Stamp stamp) {
  // Evicts until size is below limit, leaving room for exactly one new entry; with limit 1 the map
  // is emptied, so opening a second session drops the first.
  while (!map.empty() && map.size() >= limit) {
    const auto oldest = std::min_element(map.begin(), map.end(), [&](const auto& a, const auto& b) {
      return stamp(a.second) < stamp(b.second);
    });
    map.erase(oldest);
  }
}

std::string Attr(const TTask& task, std::string_view name) {
  return task.Root.Attribute(name).value_or("");
}

XmlNode AnswerRoot(const TTask& task) {
  return NewXMLRoot(task.Tag);
}

std::string LoginAnswer(const TTask& task, const TSession& session, const TBudgetInfo& budget) {
  const XmlNode root = AnswerRoot(task);
  root.SetAttribute("SESSION_ID", IntToStr(session.Id));
  root.SetAttribute("USER_NAME", session.UserName);
  root.SetAttribute("IS_LOCAL", "0");
  root.SetAttribute("BUDGET_YEAR", IntToStr(BudgetYear(Attr(task, "CURDATE"))));
  root.SetAttribute("BUDGET_CAPTION", budget.Caption);
  return root.Xml();
}

std::string AccountsAnswer(const TTask& task, const TAuthResult& result) {
  const XmlNode root = AnswerRoot(task);
  root.SetAttribute("TOKEN", result.Token);
  for (const std::string& account : result.Accounts) {
    const XmlNode entry = root.AppendElement("ACCOUNT");
    entry.SetAttribute("USER_ID", account);
    entry.SetAttribute("NAME", account);
  }
  return root.Xml();
}

int64_t SessionNumber(const std::string& text) {
  int64_t number = 0;
  if (!TryStrToInt64(text, number)) {
    throw EServerError(kErrBadRequest, "Неверный запрос к серверу приложений.",
                       "SESSION_ID is not a number");
  }
  return number;
}

}  // namespace

bool IsPasswordDigest(std::string_view text) {
  if (!text.starts_with(kDigestPrefix)) return false;
  const std::string_view hex = text.substr(kDigestPrefix.size());
  return hex.size() == kDigestHexDigits &&
         hex.find_first_not_of("0123456789ABCDEFabcdef") == std::string_view::npos;
}

TSessionStore::TSessionStore(std::vector<TUser> users, size_t maxSessions, size_t maxTokens)
    : users_(std::move(users)),
      maxSessions_(std::max<size_t>(maxSessions, 1)),
      maxTokens_(std::max<size_t>(maxTokens, 1)) {
  // The public user always exists; unless configured it gets the digest of the empty password.
  if (!FindUser(kPublicUser)) users_.push_back({std::string(kPublicUser), PasswordHash(""), {}});
}

TUser* TSessionStore::FindUser(std::string_view name) {
  for (TUser& user : users_) {
    if (SameText(user.Name, name)) return &user;
  }
  return nullptr;
}

bool TSessionStore::HasOpenSession(std::string_view login) const {
  // The public user is never reported as having a session, since several may share that name.
  if (SameText(login, kPublicUser)) return false;
  std::lock_guard lock(mutex_);
  return std::any_of(sessions_.begin(), sessions_.end(),
                     [&](const auto& entry) { return SameText(entry.second.UserName, login); });
}

TAuthResult TSessionStore::Authenticate(std::string_view login, std::string_view digest,
                                        std::string_view newDigest) {
  std::lock_guard lock(mutex_);
  TUser* user = FindUser(login);
  // An unknown user and a wrong digest give the same answer.
  if (!user || !DigestsEqual(user->PasswordDigest, digest)) {
    throw EServerError(kErrAuthentication, kBadLogin, "authentication refused");
  }
  const bool isPublic = SameText(user->Name, kPublicUser);
  // A new password is stored before the token or session is made; the public user cannot change
  // it, and the new digest must be well formed.
  if (!newDigest.empty()) {
    if (isPublic || !IsPasswordDigest(newDigest)) {
      throw EServerError(kErrAuthentication, "Пароль этого пользователя не может быть изменен.",
                         "password change refused");
    }
    user->PasswordDigest = std::string(newDigest);
  }
  TAuthResult result;
  // A user with accounts gets a token, not a session; the token carries a copy of the account
  // list.
  if (!user->Accounts.empty()) {
    EvictOldest(tokens_, maxTokens_, [](const TPendingToken& t) { return t.Issued; });
    result.Token = RandomToken();
    result.Accounts = user->Accounts;
    tokens_[result.Token] = {user->Name, user->Accounts, ++clock_};
    return result;
  }
  if (!isPublic) {
    // Signing in closes any other session under the same name, except for the public user, who may
    // hold many.
    std::erase_if(sessions_,
                  [&](const auto& entry) { return SameText(entry.second.UserName, user->Name); });
  }
  result.Session = OpenLocked(user->Name);
  return result;
}

TSession TSessionStore::LoginWithToken(std::string_view userId, std::string_view token) {
  std::lock_guard lock(mutex_);
  const auto found = tokens_.find(UpperCaseAscii(token));
  if (found == tokens_.end()) {
    throw EServerError(kErrAuthentication, kBadLogin, "unknown or used token");
  }
  // The token is removed before the account is checked, so a refused account still uses it up.
  const TPendingToken pending = std::move(found->second);
  tokens_.erase(found);
  const bool offered = std::any_of(pending.Accounts.begin(), pending.Accounts.end(),
                                   [&](const std::string& a) { return SameText(a, userId); });
  if (!offered) throw EServerError(kErrAuthentication, kBadLogin, "account not offered");
  // This session is named by the account chosen, and an earlier session of that account is
  // replaced.
  std::erase_if(sessions_,
                [&](const auto& entry) { return SameText(entry.second.UserName, userId); });
  return OpenLocked(std::string(userId));
}

std::optional<TSession> TSessionStore::Find(int64_t id) {
  std::lock_guard lock(mutex_);
  const auto found = sessions_.find(id);
  if (found == sessions_.end()) return std::nullopt;
  // Refreshing LastUse makes eviction drop the least recently used session.
  found->second.LastUse = ++clock_;
  return TSession{id, found->second.UserName};
}

int64_t TSessionStore::FullSessionId(uint32_t low) const {
  std::lock_guard lock(mutex_);
  int64_t match = 0;
  for (const auto& [id, session] : sessions_) {
    // Matches on the low 32 bits only; 0 means no match or more than one, and real ids are never
    // 0.
    if (static_cast<uint32_t>(id) != low) continue;
    if (match != 0) return 0;
    match = id;
  }
  return match;
}

void TSessionStore::Logout(int64_t caller, int64_t sessionId) {
  std::lock_guard lock(mutex_);
  const auto found = sessions_.find(caller);
  // A caller may end only its own session.
  if (found == sessions_.end() || caller != sessionId) {
    throw EServerError(kErrSessionUnknown, "Сессия не найдена или уже завершена.",
                       "logout of a session that is not the caller's");
  }
  sessions_.erase(found);
}

size_t TSessionStore::SessionCount() const {
  std::lock_guard lock(mutex_);
  return sessions_.size();
}

TSession TSessionStore::OpenLocked(const std::string& userName) {
  EvictOldest(sessions_, maxSessions_, [](const TOpenSession& s) { return s.LastUse; });
  const int64_t id = NewSessionIdLocked();
  sessions_[id] = {userName, ++clock_};
  return {id, userName};
}

int64_t TSessionStore::NewSessionIdLocked() const {
  for (;;) {
    uint64_t bits = 0;
    RandomBytes(&bits, sizeof bits);
    // Masking the top bit keeps the id non-negative; 0 and ids already in use are drawn again.
    const auto id = static_cast<int64_t>(bits & static_cast<uint64_t>(INT64_MAX));
    if (id != 0 && !sessions_.contains(id)) return id;
  }
}

int BudgetYear(std::string_view curDate) {
  try {
    // An empty or unreadable CURDATE falls back to the current local year.
    if (!curDate.empty()) {
      DateParts date;
      TimeParts time;
      DecodeDateTime(TextToDateTime(curDate), date, time);
      return date.Year;
    }
  } catch (const std::exception&) {
    // An unreadable date falls back to this year, as an empty one does.
  }
  DateParts date;
  TimeParts time;
  DecodeDateTime(NowLocal(), date, time);
  return date.Year;
}

std::string RunSessionTask(TSessionStore& store, const TBudgetInfo& budget, const TTask& task,
                           int64_t caller) {
  if (task.Action == "check_sessions_count") {
    const XmlNode root = AnswerRoot(task);
    root.SetAttribute("session_already_exists",
                      store.HasOpenSession(Attr(task, "LOGIN")) ? "1" : "0");
    // Always "1", since authentication replaces an existing session of the same user.
    root.SetAttribute("can_overwrite_session", "1");
    return root.Xml();
  }
  if (task.Action == "authentication") {
    const TAuthResult result =
        store.Authenticate(Attr(task, "LOGIN"), Attr(task, "PASSWORD"), Attr(task, "NEW_PASSWORD"));
    // No session means the user has accounts, so the answer offers them with the token.
    if (!result.Session) return AccountsAnswer(task, result);
    return LoginAnswer(task, *result.Session, budget);
  }
  if (task.Action == "login") {
    return LoginAnswer(task, store.LoginWithToken(Attr(task, "USER_ID"), Attr(task, "TOKEN")),
                       budget);
  }
  if (task.Action == "logout") {
    store.Logout(caller, SessionNumber(Attr(task, "SESSION_ID")));
    return AnswerRoot(task).Xml();
  }
  // Any other action of this tag is refused as an unknown task.
  throw EServerError(kErrUnknownTask,
                     "Неизвестная задача сервера: " + task.Tag + "/" + task.Action);
}

}  // namespace xel2::appserver
