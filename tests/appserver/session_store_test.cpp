/*
 * Tests the server's session store, both through the SESSIONPROVIDER task runner and by direct
 * calls. It covers login by password digest, the password-less "nobody" user, choosing an account
 * with a token, logout, password change, refusal codes and eviction of the least recently used
 * session. The fixture holds one store with two named users, one of whom owns two accounts, and a
 * default budget. Run parses a task, hands it to RunSessionTask with the calling session and
 * parses the answer. RefusalCode turns the EServerError that call throws into its code. BudgetYear
 * and IsPasswordDigest are also checked on their own.
 */
#include "appserver/session_store.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "appserver/error_answer.h"
#include "util/password_hash.h"
#include "util/xml.h"

namespace xel2::appserver {
namespace {

class SessionStoreTest : public ::testing::Test {
 protected:
  // The second user's two account IDs make authentication answer with an account offer and a token
  // instead of a session, as the token test below shows; the first user has no accounts and gets a
  // session at once.
  SessionStoreTest()
      : store_({{"ivanov", PasswordHash("secret"), {}},
                {"petrov", PasswordHash("p"), {"petrov_ro", "petrov_rw"}}}) {}

  // The answer document of one SESSIONPROVIDER task.
  XmlNode Run(const std::string& attributes, int64_t caller = 0) {
    const TTask task = ParseTask("<SESSIONPROVIDER " + attributes + "/>");
    return LoadXMLRoot(RunSessionTask(store_, budget_, task, caller));
  }

  XmlNode Authenticate(const std::string& login, const std::string& password) {
    // Only the digest of the password goes into the task. With CURDATE 2024-05-17 the answer's
    // BUDGET_YEAR is 2024.
    return Run("action=\"authentication\" LOGIN=\"" + login + "\" PASSWORD=\"" +
               PasswordHash(password) + "\" BUDGET_ID=\"0\" CURDATE=\"2024-05-17\"");
  }

  // Gives 0 when the task succeeds, so comparing the result with an error code fails visibly
  // instead of passing.
  int RefusalCode(const std::string& attributes, int64_t caller = 0) {
    try {
      Run(attributes, caller);
    } catch (const EServerError& e) {
      return e.Code();
    }
    return 0;
  }

  TSessionStore store_;
  TBudgetInfo budget_;
};

TEST_F(SessionStoreTest, NobodyLogsInWithTheEmptyPasswordsDigest) {
  const XmlNode answer = Authenticate("nobody", "");
  EXPECT_EQ(answer.Name(), "SESSIONPROVIDER");
  EXPECT_EQ(answer.Attribute("USER_NAME"), "nobody");
  EXPECT_EQ(answer.Attribute("IS_LOCAL"), "0");
  EXPECT_EQ(answer.Attribute("BUDGET_YEAR"), "2024");
  EXPECT_EQ(answer.Attribute("BUDGET_CAPTION"), "XEL2");
  // Attribute gives an optional; value() throws when SESSION_ID is missing, which fails the test.
  const int64_t id = std::stoll(answer.Attribute("SESSION_ID").value());
  EXPECT_GT(id, 0);
  ASSERT_TRUE(store_.Find(id));
  EXPECT_EQ(store_.Find(id)->UserName, "nobody");
}

TEST_F(SessionStoreTest, WrongCredentialsAreRefused) {
  struct Case {
    const char* login;
    const char* password;
  };
  // The cases are nobody with a non-empty password, a named user with an empty one, the same user
  // with a password differing only in case (so the digest differs), and an unknown login.
  const Case cases[] = {{"nobody", "x"}, {"ivanov", ""}, {"ivanov", "Secret"}, {"sidorov", ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.login + std::string("/") + c.password);
    EXPECT_EQ(RefusalCode("action=\"authentication\" LOGIN=\"" + std::string(c.login) +
                          "\" PASSWORD=\"" + PasswordHash(c.password) + "\""),
              kErrAuthentication);
  }
  // No refused attempt may leave a session behind.
  EXPECT_EQ(store_.SessionCount(), 0u);
}

TEST_F(SessionStoreTest, DigestsCompareIgnoringTheCaseOfTheirDigits) {
  std::string digest = PasswordHash("secret");
  // Lowering every hex digit still matches. The login is sent in capitals, yet the answer gives
  // the stored spelling, so logins compare ignoring case.
  for (char& c : digest) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  EXPECT_EQ(Run("action=\"authentication\" LOGIN=\"IVANOV\" PASSWORD=\"" + digest + "\"")
                .Attribute("USER_NAME"),
            "ivanov");
}

TEST_F(SessionStoreTest, NobodyNeverConflictsANamedUserDoes) {
  Authenticate("nobody", "");
  // Even with a nobody session open, the check reports none for nobody.
  EXPECT_EQ(Run("action=\"check_sessions_count\" LOGIN=\"nobody\" CERTFINGERPRINT=\"\"")
                .Attribute("session_already_exists"),
            "0");
  const int64_t first =
      std::stoll(Authenticate("ivanov", "secret").Attribute("SESSION_ID").value());
  // The check finds the named user's session although the login is spelled with different case.
  const XmlNode check = Run("action=\"check_sessions_count\" LOGIN=\"Ivanov\"");
  EXPECT_EQ(check.Attribute("session_already_exists"), "1");
  EXPECT_EQ(check.Attribute("can_overwrite_session"), "1");
  // A new login closes the older session, as the check announced.
  const int64_t second =
      std::stoll(Authenticate("ivanov", "secret").Attribute("SESSION_ID").value());
  EXPECT_NE(first, second);
  EXPECT_FALSE(store_.Find(first));
  EXPECT_TRUE(store_.Find(second));
}

TEST_F(SessionStoreTest, LogoutClosesOnlyTheCallersOwnSession) {
  const int64_t mine = std::stoll(Authenticate("nobody", "").Attribute("SESSION_ID").value());
  const int64_t other = std::stoll(Authenticate("nobody", "").Attribute("SESSION_ID").value());
  const std::string logoutOther = "action=\"logout\" SESSION_ID=\"" + std::to_string(other) + "\"";
  // Logging out someone else's session, whether from another session or from caller 0, answers
  // "unknown" rather than revealing that the session exists; a non-numeric ID is a bad request.
  EXPECT_EQ(RefusalCode(logoutOther, mine), kErrSessionUnknown);
  EXPECT_EQ(RefusalCode(logoutOther, 0), kErrSessionUnknown);
  EXPECT_EQ(RefusalCode("action=\"logout\" SESSION_ID=\"x\"", mine), kErrBadRequest);
  EXPECT_TRUE(store_.Find(other));
  Run("action=\"logout\" SESSION_ID=\"" + std::to_string(mine) + "\"", mine);
  EXPECT_FALSE(store_.Find(mine));
  // A second logout of a closed session is treated like any unknown session.
  EXPECT_EQ(RefusalCode("action=\"logout\" SESSION_ID=\"" + std::to_string(mine) + "\"", mine),
            kErrSessionUnknown);
}

TEST_F(SessionStoreTest, AccountsAreChosenWithASingleUseToken) {
  const XmlNode offer = Authenticate("petrov", "p");
  // For a user with accounts there is no session yet, only a TOKEN and one child element per
  // account.
  EXPECT_FALSE(offer.Attribute("SESSION_ID"));
  const std::string token = offer.Attribute("TOKEN").value();
  std::vector<std::string> offered;
  for (const XmlNode& account : ChildElements(offer))
    offered.push_back(*account.Attribute("USER_ID"));
  EXPECT_EQ(offered, (std::vector<std::string>{"petrov_ro", "petrov_rw"}));

  // A USER_ID that was not offered is refused.
  EXPECT_EQ(RefusalCode("action=\"login\" USER_ID=\"ivanov\" TOKEN=\"" + token + "\""),
            kErrAuthentication);
  // The refused attempt spent the token.
  EXPECT_EQ(RefusalCode("action=\"login\" USER_ID=\"petrov_rw\" TOKEN=\"" + token + "\""),
            kErrAuthentication);
  // Each authentication issues a new token.
  const std::string fresh = Authenticate("petrov", "p").Attribute("TOKEN").value();
  // A valid token gives a session for the chosen account, and the budget year follows CURDATE just
  // as it does for a password login.
  const XmlNode login = Run("action=\"login\" USER_ID=\"petrov_rw\" TOKEN=\"" + fresh +
                            "\" BUDGET_ID=\"3\" CURDATE=\"2023-01-02\"");
  EXPECT_EQ(login.Attribute("USER_NAME"), "petrov_rw");
  EXPECT_EQ(login.Attribute("BUDGET_YEAR"), "2023");
  EXPECT_TRUE(store_.Find(std::stoll(login.Attribute("SESSION_ID").value())));
}

TEST_F(SessionStoreTest, PasswordChangesHoldForNamedUsersOnly) {
  // The current password's digest plus NEW_PASSWORD replaces the stored password: the new one then
  // works and the old one is refused.
  Run("action=\"authentication\" LOGIN=\"ivanov\" PASSWORD=\"" + PasswordHash("secret") +
      "\" NEW_PASSWORD=\"" + PasswordHash("new") + "\"");
  EXPECT_EQ(Authenticate("ivanov", "new").Attribute("USER_NAME"), "ivanov");
  EXPECT_EQ(RefusalCode("action=\"authentication\" LOGIN=\"ivanov\" PASSWORD=\"" +
                        PasswordHash("secret") + "\""),
            kErrAuthentication);
  // nobody cannot take a password.
  EXPECT_EQ(RefusalCode("action=\"authentication\" LOGIN=\"nobody\" PASSWORD=\"" +
                        PasswordHash("") + "\" NEW_PASSWORD=\"" + PasswordHash("x") + "\""),
            kErrAuthentication);
}

TEST_F(SessionStoreTest, UnknownActionsAreRefused) {
  // An unrecognised action and a task with no action attribute get the same code.
  EXPECT_EQ(RefusalCode("action=\"crtlogin\""), kErrUnknownTask);
  EXPECT_EQ(RefusalCode(""), kErrUnknownTask);
}

TEST(SessionStore, TheLeastRecentlyUsedSessionMakesRoom) {
  // The second argument bounds the store; the count below stays at 2 after three logins.
  TSessionStore store({}, 2);
  const int64_t a = store.Authenticate("nobody", PasswordHash(""), "").Session->Id;
  const int64_t b = store.Authenticate("nobody", PasswordHash(""), "").Session->Id;
  ASSERT_TRUE(store.Find(a));  // a is now used more recently than b
  // The third login evicts b, since the Find call above made a the more recently used.
  const int64_t c = store.Authenticate("nobody", PasswordHash(""), "").Session->Id;
  EXPECT_EQ(store.SessionCount(), 2u);
  EXPECT_TRUE(store.Find(a));
  EXPECT_FALSE(store.Find(b));
  EXPECT_TRUE(store.Find(c));
}

TEST(SessionStore, BudgetYearFallsBackToThisYear) {
  // BudgetYear takes the leading year of an ISO date, with or without a time part.
  EXPECT_EQ(BudgetYear("2024-05-17"), 2024);
  EXPECT_EQ(BudgetYear("2024-05-17T09:05:03.250"), 2024);
  // An empty text, and a day-first date that does not start with the year, both give the current
  // year.
  const int thisYear = BudgetYear("");
  EXPECT_GE(thisYear, 2024);
  EXPECT_EQ(BudgetYear("17.05.2024"), thisYear);
}

TEST(PasswordDigest, OnlyVer3AndThirtyTwoHexDigits) {
  EXPECT_TRUE(IsPasswordDigest(PasswordHash("")));
  EXPECT_TRUE(IsPasswordDigest("ver3:d41d8cd98f00b204e9800998ecf8427e"));
  // Refused: empty text, prefix only, another version prefix, 31 and 33 digits, and a non-hex
  // digit.
  for (const char* text :
       {"", "ver3:", "ver2:D41D8CD98F00B204E9800998ECF8427E",
        "ver3:D41D8CD98F00B204E9800998ECF8427", "ver3:D41D8CD98F00B204E9800998ECF8427EE",
        "ver3:G41D8CD98F00B204E9800998ECF8427E"}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(IsPasswordDigest(text));
  }
}

}  // namespace
}  // namespace xel2::appserver
