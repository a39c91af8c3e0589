/*
 * Checks TNServer, which opens and closes server sessions over a connection and wraps job, status,
 * metadata and fetch calls. Most tests use testing::SessionTest, whose server_ talks to a scripted
 * connection_ that records each operation and task XML and answers from queued replies or a
 * responder. A login is Connect, check_sessions_count, then authentication or login, then
 * SetSessionID. A close is BeginClose, logout, then Disconnect. NServerCloseTest adds a boot log
 * in a temporary directory. Standalone tests cover Init from an INI or the client parameter list,
 * the interactive lock and the relogin hook.
 */
#include "session/nserver.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "session/client_params.h"
#include "session/session_env.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "util/boot_log.h"
#include "util/client_env.h"
#include "util/exceptions.h"
#include "util/ini_file.h"
#include "util/password_hash.h"

namespace xel2 {
namespace {

using testing::AttributeNamesOf;
using testing::AttributeOf;
using testing::LoginAnswer;
using testing::ReplyText;
using testing::ReplyThrow;
using testing::ReplyValue;
using Names = std::vector<std::string>;

// 2024-05-17 as days since 1899-12-30.
constexpr TDateTime kWorkDate = 45429;

// The check_sessions_count answer for a login that already has a session. "0" makes the login
// fail, and "1" leads to a question to the user.
std::string ConflictAnswer(const char* canOverwrite) {
  return std::string(R"(<SESSIONPROVIDER session_already_exists="1" can_overwrite_session=")") +
         canOverwrite + R"("/>)";
}

class NServerTest : public testing::SessionTest {};

// Both compression flags start true, and Done does not throw on a session that was never
// initialised.
TEST(NServerStateTest, NewSessionHasItsInitialValues) {
  TNServer server;
  EXPECT_FALSE(server.Initialized());
  EXPECT_FALSE(server.Active());
  EXPECT_TRUE(server.ClientCompression());
  EXPECT_TRUE(server.ServerCompression());
  EXPECT_FALSE(server.Interactive());
  EXPECT_EQ(server.SessionID(), 0);
  EXPECT_EQ(server.ConnectionMode(), "");
  EXPECT_FALSE(server.TryRelogin());
  server.Done();  // safe on a session never initialised
}

// The fixture's server_ is initialised but not logged in, while fresh was never initialised. Open
// runs the same inactive check as CheckInactive. The helper reports an ENError by name so a check
// that raised a connection error is told apart.
TEST_F(NServerTest, ChecksRaiseTheirTexts) {
  TNServer fresh;
  const auto message = [](auto check) {
    try {
      check();
    } catch (const ENError&) {
      return std::string("ENError");
    } catch (const Exception& e) {
      return e.Message();
    }
    return std::string("no exception");
  };
  EXPECT_EQ(message([&] { fresh.CheckInit(); }), "Server connection is not initialized");
  EXPECT_EQ(message([&] { server_.CheckActive(); }), "Server connection not active");
  EXPECT_EQ(message([&] { server_.CheckInactive(); }), "no exception");
  LogIn();
  EXPECT_EQ(message([&] { server_.CheckInactive(); }), "Server connection already active");
  EXPECT_EQ(message([&] { server_.Open("x", "", 0, kWorkDate); }),
            "Server connection already active");
}

TEST_F(NServerTest, PasswordLoginSendsTheSequence) {
  struct Case {
    const char* newPassword;
    Names authentication;
  };
  // NEW_PASSWORD is sent only for a non-empty new password and goes right after PASSWORD.
  // Attribute order is compared exactly.
  const Case cases[] = {
      {"", {"action", "LOGIN", "PASSWORD", "BUDGET_ID", "CURDATE", "TRUST_CODE", "zip_result"}},
      {"n3w",
       {"action", "LOGIN", "PASSWORD", "NEW_PASSWORD", "BUDGET_ID", "CURDATE", "TRUST_CODE",
        "zip_result"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.newPassword);
    // Closing first makes every case start from an inactive session.
    server_.Close(false);
    const size_t before = connection_->Calls().size();
    connection_->ScriptProcessJob(ReplyText(testing::kNoSessionConflict));
    connection_->ScriptProcessJob(ReplyText(LoginAnswer("Иванов", "9000000001")));
    server_.Open("ivanov", "секрет", c.newPassword, 5, kWorkDate);

    const auto calls = connection_->Calls();
    // Exactly four calls: Connect with the login, the session check, the authentication task, then
    // SetSessionID with the number from the answer.
    ASSERT_EQ(calls.size(), before + 4);
    EXPECT_EQ(calls[before].Operation, "Connect");
    EXPECT_EQ(calls[before].Argument, "ivanov");
    const std::string check = calls[before + 1].Argument;
    EXPECT_EQ(LoadXMLRoot(check).Name(), "SESSIONPROVIDER");
    EXPECT_EQ(AttributeOf(check, "action"), "check_sessions_count");
    EXPECT_EQ(AttributeNamesOf(check),
              (Names{"action", "LOGIN", "CERTFINGERPRINT", "TRUST_CODE", "zip_result"}));
    EXPECT_EQ(AttributeOf(check, "LOGIN"), "ivanov");
    EXPECT_EQ(AttributeOf(check, "CERTFINGERPRINT"), "");
    const std::string auth = calls[before + 2].Argument;
    EXPECT_EQ(AttributeOf(auth, "action"), "authentication");
    EXPECT_EQ(AttributeNamesOf(auth), c.authentication);
    // The hash, not the password, is sent, and it carries the ver3: prefix.
    EXPECT_EQ(AttributeOf(auth, "PASSWORD"), PasswordHash("секрет"));
    EXPECT_EQ(AttributeOf(auth, "PASSWORD").rfind("ver3:", 0), 0u);
    EXPECT_EQ(AttributeOf(auth, "NEW_PASSWORD"),
              *c.newPassword ? PasswordHash(c.newPassword) : "<missing>");
    EXPECT_EQ(AttributeOf(auth, "BUDGET_ID"), "5");
    // The work date is sent as a date alone, year-month-day.
    EXPECT_EQ(AttributeOf(auth, "CURDATE"), "2024-05-17");
    EXPECT_EQ(calls[before + 3].Operation, "SetSessionID");
    // The number is above the 32-bit range, and both the connection and the session keep it whole.
    EXPECT_EQ(connection_->SessionID(), 9000000001);

    EXPECT_TRUE(server_.Active());
    EXPECT_EQ(server_.SessionID(), 9000000001);
    EXPECT_EQ(server_.UserName(), "Иванов");
    // The budget values come from the reply built by the fixture's LoginAnswer.
    EXPECT_TRUE(server_.BudgetIsLocal());
    EXPECT_EQ(server_.BudgetYear(), 2026);
    EXPECT_EQ(server_.BudgetCaption(), "Бюджет");
    EXPECT_EQ(server_.Budget_ID(), 5);
    EXPECT_EQ(server_.WorkDate(), kWorkDate);
  }
}

TEST_F(NServerTest, OpenNoBodyLogsInOnlyWhenNeeded) {
  struct Case {
    const char* name;
    const char* reportedBefore;  // nullptr: inactive before
    Names actions;
  };
  // An inactive session logs in. A session already open under NoBody sends nothing, even though
  // the name now reported is written in lower case. A session open under another user is logged
  // out first.
  const Case cases[] = {
      {"inactive", nullptr, {"check_sessions_count", "authentication"}},
      {"active as NoBody", "NoBody", {}},
      {"active as another user", "admin", {"logout", "check_sessions_count", "authentication"}},
  };
  std::string reported;
  // Answers by action, and the login answer reports whatever user name reported holds at that
  // moment.
  connection_->SetProcessJobResponder([&](const std::string& task) {
    const std::string action = testing::ActionOf(task);
    if (action == "check_sessions_count") return ReplyText(testing::kNoSessionConflict);
    if (action == "authentication") return ReplyText(LoginAnswer(reported));
    return ReplyText(testing::kFakeDefaultAnswer);
  });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server_.Close(false);
    if (c.reportedBefore) {
      reported = c.reportedBefore;
      // This login sets up the prior session under the user name the case names.
      server_.Open("someone", "", 0, kWorkDate);
    }
    reported = "nobody";
    const size_t before = connection_->Tasks().size();
    server_.OpenNoBody();
    Names actions;
    const auto tasks = connection_->Tasks();
    for (size_t i = before; i < tasks.size(); ++i) actions.push_back(testing::ActionOf(tasks[i]));
    EXPECT_EQ(actions, c.actions);
    EXPECT_TRUE(server_.Active());
    // When nothing was sent, tasks.back() would be the earlier login, so its attributes are not
    // checked.
    if (c.actions.empty()) continue;
    EXPECT_EQ(AttributeOf(tasks.back(), "LOGIN"), "nobody");
    // A NoBody login sends the hash of an empty password, budget 0 and today's date.
    EXPECT_EQ(AttributeOf(tasks.back(), "PASSWORD"), PasswordHash(""));
    EXPECT_EQ(AttributeOf(tasks.back(), "BUDGET_ID"), "0");
    // Today, without a time part.
    EXPECT_EQ(AttributeOf(tasks.back(), "CURDATE").size(), 10u);
  }
}

TEST_F(NServerTest, SessionConflictsNameTheLoginOrTheCertificate) {
  struct Case {
    const char* name;
    std::function<void(TNServer&)> open;
    std::string kind;
  };
  // A password login names the login. A certificate login with an empty login names the
  // certificate serial instead.
  const Case cases[] = {
      {"password login", [](TNServer& s) { s.Open("ivan", "p", 1, kWorkDate); }, "логином 'ivan'"},
      {"certificate login without a login",
       [](TNServer& s) {
         s.OpenCert("", "kp", "sp", "SN1", "ISN", "FP", "BLOB", 1, kWorkDate, {});
       },
       "сертификатом 'SN1'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every check reports a session that may not be replaced. Any other task gets a plain answer.
    connection_->SetProcessJobResponder([](const std::string& task) {
      return testing::ActionOf(task) == "check_sessions_count" ? ReplyText(ConflictAnswer("0"))
                                                               : ReplyText("<PUBLIC/>");
    });
    try {
      c.open(server_);
      FAIL() << "no exception";
    } catch (const ENError& e) {
      // Code 0 marks a refusal rather than a lost connection. The session stays inactive and the
      // connection is disconnected.
      EXPECT_EQ(e.Code(), 0);
      EXPECT_EQ(e.Msg(), "Для пользователя с " + c.kind +
                             " уже существует открытая сессия. Вход в систему невозможен.");
    }
    EXPECT_FALSE(server_.Active());
    EXPECT_EQ(connection_->Operations().back(), "Disconnect");
  }
  // These are the tasks of the certificate case, which ran last. verify_cert is sent before the
  // session check, and that check carries the certificate fingerprint.
  const std::string cert = connection_->Tasks().at(connection_->Tasks().size() - 2);
  EXPECT_EQ(testing::ActionOf(cert), "verify_cert");
  EXPECT_EQ(AttributeNamesOf(cert),
            (Names{"action", "signFormat", "cert", "TRUST_CODE", "zip_result"}));
  EXPECT_EQ(AttributeOf(connection_->Tasks().back(), "CERTFINGERPRINT"), "FP");
}

TEST_F(NServerTest, SessionConflictAsksBeforeReplacing) {
  struct Case {
    int answer;
    bool active;
  };
  // mrYes closes the old session and logs in. mrNo raises EAbort and leaves the session inactive.
  // Either way exactly one dialog is shown.
  for (const Case c : {Case{mrYes, true}, Case{mrNo, false}}) {
    SCOPED_TRACE(c.answer);
    testing::ScopedFakeUi ui;
    connection_->ScriptProcessJob(ReplyText(ConflictAnswer("1")));
    connection_->ScriptProcessJob(ReplyText(LoginAnswer("ivan")));
    ui->Answer(c.answer);
    if (c.active) {
      server_.Open("ivan", "p", 1, kWorkDate);
    } else {
      EXPECT_THROW(server_.Open("ivan", "p", 1, kWorkDate), EAbort);
      connection_->ScriptProcessJob(ReplyText(""));  // the login answer left unused
    }
    EXPECT_EQ(server_.Active(), c.active);
    ASSERT_EQ(ui->StandardDialogs().size(), 1u);
    EXPECT_EQ(ui->StandardDialogs()[0].Text,
              "Для пользователя с логином 'ivan' уже существует открытая сессия, которая будет "
              "закрыта в случае создания новой. Продолжить с закрытием старой сессии?");
    server_.Close(false);
  }
}

// An answer with a TOKEN and USER children offers a choice of accounts. Without a chooser Open
// raises EAbort. With one, a login task follows carrying the chosen USER_ID, the TOKEN and the
// budget.
TEST_F(NServerTest, AccountChoiceSendsTheChosenUser) {
  const std::string offer = R"(<SESSIONPROVIDER TOKEN="tok"><USER ID="3"/></SESSIONPROVIDER>)";
  connection_->ScriptProcessJob(ReplyText(testing::kNoSessionConflict));
  connection_->ScriptProcessJob(ReplyText(offer));
  EXPECT_THROW(server_.Open("ivan", "p", 1, kWorkDate), EAbort);
  EXPECT_FALSE(server_.Active());

  connection_->ScriptProcessJob(ReplyText(testing::kNoSessionConflict));
  connection_->ScriptProcessJob(ReplyText(offer));
  connection_->ScriptProcessJob(ReplyText(LoginAnswer("Иван", "12")));
  server_.Open("ivan", "p", 7, kWorkDate, [](const XmlNode& root) {
    return FirstChildElement(root).Attribute("ID").value_or("");
  });
  const std::string login = connection_->Tasks().back();
  EXPECT_EQ(testing::ActionOf(login), "login");
  EXPECT_EQ(AttributeNamesOf(login), (Names{"action", "USER_ID", "TOKEN", "BUDGET_ID", "CURDATE",
                                            "TRUST_CODE", "zip_result"}));
  EXPECT_EQ(AttributeOf(login, "USER_ID"), "3");
  EXPECT_EQ(AttributeOf(login, "TOKEN"), "tok");
  EXPECT_EQ(AttributeOf(login, "BUDGET_ID"), "7");
  EXPECT_EQ(server_.SessionID(), 12);
}

TEST_F(NServerTest, TokenLoginReadsItsBudgetAsANumber) {
  // The budget text must be a number. "x1" fails before any reply is used, and "0012" is sent as
  // 12.
  EXPECT_THROW(server_.Open("ivan", "tok", "3", "x1", kWorkDate), EConvertError);
  EXPECT_FALSE(server_.Active());
  connection_->ScriptProcessJob(ReplyText(LoginAnswer("Иван")));
  server_.Open("ivan", "tok", "3", "0012", kWorkDate);
  EXPECT_EQ(AttributeOf(connection_->Tasks().back(), "BUDGET_ID"), "12");
  EXPECT_EQ(server_.Budget_ID(), 12);
}

// A session number that is not a number leaves the session closed, its number at 0 and the
// connection disconnected.
TEST_F(NServerTest, MalformedLoginAnswerLeavesTheSessionClosed) {
  connection_->ScriptProcessJob(ReplyText(testing::kNoSessionConflict));
  connection_->ScriptProcessJob(ReplyText(LoginAnswer("x", "not a number")));
  EXPECT_THROW(server_.Open("ivan", "p", 1, kWorkDate), EConvertError);
  EXPECT_FALSE(server_.Active());
  EXPECT_EQ(server_.SessionID(), 0);
  EXPECT_EQ(connection_->Operations().back(), "Disconnect");
}

class NServerCloseTest : public testing::SessionTest {
 protected:
  // The variables are set before the reset and InitBootLog so that the log path comes from the
  // temporary directory.
  NServerCloseTest() {
    env_.Set("XDG_DATA_HOME", temp_ / "data");
    env_.Set("HOME", temp_ / "home");
    ResetClientEnvironment();
    InitBootLog();
  }
  ~NServerCloseTest() override { ResetClientEnvironment(); }

  std::string LogText() const {
    // A missing file reads as an empty log.
    const std::string path = temp_ / "data/XEL2/ClientLog/XelBoot.log";
    return std::filesystem::exists(path) ? temp_.ReadFile("data/XEL2/ClientLog/XelBoot.log")
                                         : std::string();
  }

  testing::TempDir temp_;
  testing::ScopedEnvVars env_;
};

TEST_F(NServerCloseTest, CloseOfAnInactiveSessionSendsNothing) {
  // Closing an inactive session makes no connection calls at all, not even Disconnect.
  server_.Close(true);
  EXPECT_TRUE(connection_->Calls().empty());
}

TEST_F(NServerCloseTest, LogoutSendsTheSessionNumber) {
  LogIn();
  server_.Close(true);
  const auto ops = connection_->Operations();
  EXPECT_EQ(Names(ops.end() - 3, ops.end()), (Names{"BeginClose", "ProcessJob", "Disconnect"}));
  EXPECT_EQ(testing::ActionOf(connection_->Tasks().back()), "logout");
  // 77 is the session number the fixture's LogIn sets. A successful logout writes nothing to the
  // log and leaves the session initialised.
  EXPECT_EQ(AttributeOf(connection_->Tasks().back(), "SESSION_ID"), "77");
  EXPECT_FALSE(server_.Active());
  EXPECT_TRUE(server_.Initialized());
  EXPECT_EQ(LogText(), "");
}

TEST_F(NServerCloseTest, FailedLogoutIsLoggedAndRaisedOnlyWhenAsked) {
  // Close(false) swallows the failed logout and Close(true) raises it. Both end inactive and
  // disconnected, show no dialog and leave the interactive lock free. Each failure writes one log
  // line, so two are expected.
  for (const bool raise : {false, true}) {
    SCOPED_TRACE(raise);
    LogIn();
    // A lost connection while closing asks nobody: the session holds the interactive lock.
    connection_->ScriptProcessJob(
        ReplyThrow(ENError("Нет соединения с сервером приложений.\r\rdown", kConnectionLostCode)));
    if (raise) {
      EXPECT_THROW(server_.Close(true), ENError);
    } else {
      server_.Close(false);
    }
    EXPECT_FALSE(server_.Active());
    EXPECT_EQ(connection_->Operations().back(), "Disconnect");
    EXPECT_TRUE(ui_->StandardDialogs().empty());
    // Takes the free lock to prove it is free, then releases it for the next round.
    EXPECT_TRUE(server_.AcquireInteractive());
    server_.EnableInteractive();
  }
  const std::string log = LogText();
  size_t lines = 0;
  // The first search needs the full text, and later ones find each further line by its prefix from
  // one character past the last match.
  for (size_t at = log.find("NServer logout error: Нет соединения с сервером приложений.");
       at != std::string::npos; at = log.find("NServer logout error:", at + 1)) {
    ++lines;
  }
  EXPECT_EQ(lines, 2u) << log;
}

TEST(NServerLockTest, AcquireInteractiveTakesOnlyAFreeLock) {
  TNServer server;
  // A second acquire fails until EnableInteractive frees the lock. DisableInteractive also holds
  // it until the next enable.
  EXPECT_TRUE(server.AcquireInteractive());
  EXPECT_FALSE(server.AcquireInteractive());
  server.EnableInteractive();
  EXPECT_TRUE(server.AcquireInteractive());
  server.EnableInteractive();
  server.DisableInteractive();
  EXPECT_FALSE(server.AcquireInteractive());
  server.EnableInteractive();
  EXPECT_TRUE(server.AcquireInteractive());
}

TEST_F(NServerTest, JobStatusFromTextAndFromArrayAgree) {
  // Bounds are inclusive, so there are six slots: global amount, global status, global name, then
  // the same three for the local step.
  VariantArray values(0, 5);
  const Variant items[] = {10, 4, "Загрузка", 3, 1, "файл"};
  for (int i = 0; i < 6; ++i) values.Put(i, items[i]);
  connection_->ScriptJobStatus(ReplyValue(values));
  connection_->ScriptJobStatus(
      ReplyValue(R"(<JOB><status global_work_amount="10" global_completion_status="4" )"
                 R"(global_task_name="Загрузка" local_work_amount="3" local_completion_status="1" )"
                 R"(local_task_name="файл"/></JOB>)"));
  TNServerJobStatus fromArray;
  TNServerJobStatus fromText;
  server_.GetJobStatus(1, fromArray);
  server_.GetJobStatus(1, fromText);
  for (const TNServerJobStatus& s : {fromArray, fromText}) {
    EXPECT_EQ(s.globalWorkAmount, 10);
    EXPECT_EQ(s.globalCompletionStatus, 4);
    EXPECT_EQ(s.globalTaskName, "Загрузка");
    EXPECT_EQ(s.localWorkAmount, 3);
    EXPECT_EQ(s.localCompletionStatus, 1);
    EXPECT_EQ(s.localTaskName, "файл");
  }
}

// The amounts decide when the job is complete, so they are required; the step names only
// label the status window, and a server that leaves them out still runs its job.
TEST_F(NServerTest, JobStatusTextNeedsTheAmountsButNotTheTaskNames) {
  // Wraps the attributes in the status element that the text form of the answer uses.
  const auto status = [](const std::string& attributes) {
    return "<JOB><status " + attributes + "/></JOB>";
  };
  const std::string amounts =
      R"(global_work_amount="10" global_completion_status="4" local_work_amount="3" )"
      R"(local_completion_status="1")";
  struct Case {
    const char* name;
    std::string text;
    std::string globalTaskName;
    std::string localTaskName;
  };
  const Case readable[] = {
      {"all six", status(amounts + R"( global_task_name="Загрузка" local_task_name="файл")"),
       "Загрузка", "файл"},
      {"no task names", status(amounts), "", ""},
      {"no global task name", status(amounts + R"( local_task_name="файл")"), "", "файл"},
      {"no local task name", status(amounts + R"( global_task_name="Загрузка")"), "Загрузка", ""},
  };
  for (const Case& c : readable) {
    SCOPED_TRACE(c.name);
    connection_->ScriptJobStatus(ReplyValue(c.text));
    TNServerJobStatus s;
    ASSERT_NO_THROW(server_.GetJobStatus(1, s));
    EXPECT_EQ(s.globalWorkAmount, 10);
    EXPECT_EQ(s.globalCompletionStatus, 4);
    EXPECT_EQ(s.localWorkAmount, 3);
    EXPECT_EQ(s.localCompletionStatus, 1);
    EXPECT_EQ(s.globalTaskName, c.globalTaskName);
    EXPECT_EQ(s.localTaskName, c.localTaskName);
  }
  // A missing or non-numeric amount, or no status element at all, raises an Exception.
  const std::pair<const char*, std::string> refused[] = {
      {"no global work amount",
       status(R"(global_completion_status="4" local_work_amount="3" local_completion_status="1")")},
      {"no global completion status",
       status(R"(global_work_amount="10" local_work_amount="3" local_completion_status="1")")},
      {"no local work amount",
       status(
           R"(global_work_amount="10" global_completion_status="4" local_completion_status="1")")},
      {"no local completion status",
       status(R"(global_work_amount="10" global_completion_status="4" local_work_amount="3")")},
      {"an amount that is no number",
       status(R"(global_work_amount="ten" global_completion_status="4" local_work_amount="3" )"
              R"(local_completion_status="1")")},
      {"no status element", "<JOB/>"},
  };
  for (const auto& [name, text] : refused) {
    SCOPED_TRACE(name);
    connection_->ScriptJobStatus(ReplyValue(text));
    TNServerJobStatus s;
    EXPECT_THROW(server_.GetJobStatus(1, s), Exception);
  }
}

TEST_F(NServerTest, MetadataFromTextAndFromArrayAgree) {
  const auto array = [](std::initializer_list<Variant> items) {
    // Bounds are inclusive, so an empty list gives 0 to -1.
    VariantArray a(0, static_cast<int>(items.size()) - 1);
    int i = 0;
    for (const Variant& item : items) a.Put(i++, item);
    return Variant(a);
  };
  // Each part holds four parallel arrays: types, names, lengths and scales. The whole answer holds
  // fields, header and params, in that order.
  const Variant fields =
      array({array({2, 0}), array({"ID", "NAME"}), array({4, 40}), array({0, 0})});
  const Variant none = array({array({}), array({}), array({}), array({})});
  connection_->ScriptMetadata(ReplyValue(array({fields, none, none})));
  connection_->ScriptMetadata(
      ReplyValue(R"(<M><fields><f type="2" name="ID" len="4" scale="0"/>)"
                 R"(<f type="0" name="NAME" len="40" scale="0"/></fields><header/><params/></M>)"));
  TNServerMetadata fromArray;
  TNServerMetadata fromText;
  server_.GetMetadata("P", fromArray);
  server_.GetMetadata("P", fromText);
  for (const TNServerMetadata& m : {fromArray, fromText}) {
    ASSERT_EQ(m.Fields.size(), 2u);
    EXPECT_EQ(m.Fields[0].Name, "ID");
    // Type 2 maps to dtLong.
    EXPECT_EQ(m.Fields[0].DataType, TNDataType::dtLong);
    EXPECT_EQ(m.Fields[1].Length, 40);
    EXPECT_TRUE(m.Header.empty());
    EXPECT_TRUE(m.Params.empty());
  }
}

TEST(NServerInitTest, ServerModeChoosesTheTransportCorbaForAnythingButHttp) {
  struct Case {
    const char* mode;
    const char* transport;
  };
  // Only http, in any case, chooses HTTP. Every other value, empty and HTTPS included, chooses
  // CORBA.
  const Case cases[] = {
      {"http", "HTTP"},   {"HTTP", "HTTP"},  {"", "CORBA"},      {"CORBA", "CORBA"},
      {"corba", "CORBA"}, {"IIOP", "CORBA"}, {"HTTPS", "CORBA"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    const TMemIniFile ini = TMemIniFile::FromText(std::string("[SERVER]\nServerMode=") + c.mode +
                                                  "\n[HTTP]\nURL=http://127.0.0.1:1/x\n"
                                                  "[CORBA]\nServer=127.0.0.1:1\n");
    TNServer server;
    server.Init(&ini);
    EXPECT_EQ(server.ConnectionMode(), c.transport);
  }
}

// With no [CORBA] section Init raises and leaves the session uninitialised.
TEST(NServerInitTest, ACorbaTransportWithoutLocationsLeavesTheSessionUninitialised) {
  const TMemIniFile ini = TMemIniFile::FromText("[SERVER]\nServerMode=CORBA\n");
  TNServer server;
  try {
    server.Init(&ini);
    ADD_FAILURE() << "Init must fail";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "В ini-файле '' не найдены параметры соединения к серверу");
  }
  EXPECT_FALSE(server.Initialized());
}

TEST(NServerInitTest, SettingsAreTrueWhenEmptyOrTrue) {
  struct Case {
    const char* value;
    bool expected;
  };
  // Only an empty value or true, in any case, gives true. yes and 1 give false.
  for (const Case c : {Case{"", true}, Case{"true", true}, Case{"TRUE", true}, Case{"yes", false},
                       Case{"1", false}}) {
    SCOPED_TRACE(c.value);
    const TMemIniFile ini =
        TMemIniFile::FromText(std::string("[SERVER]\nServerMode=HTTP\nClientCompression=") +
                              c.value + "\nServerCompression=" + c.value +
                              "\nInteractive=" + c.value + "\n[HTTP]\nURL=http://127.0.0.1:1/x\n");
    TNServer server;
    server.Init(&ini);
    EXPECT_EQ(server.ClientCompression(), c.expected);
    EXPECT_EQ(server.ServerCompression(), c.expected);
    EXPECT_EQ(server.Interactive(), c.expected);
  }
}

TEST(NServerInitTest, WithoutAnIniObjectTheClientParameterListDecides) {
  testing::TempDir temp;
  const std::string path =
      temp.WriteFile("Xel2Clnt.ini",
                     "[SERVER]\nServerMode=http\nServerCompression=no\n[HTTP]\nURL=http://"
                     "127.0.0.1:1/x\n");
  ClientEnvironment().ClientIniFile = path;
  ResetClientIniParams();
  TNServer server;
  // The cast picks the INI-object form of Init for a null pointer, which makes Init read the
  // client parameter list. The missing ClientCompression key gives true.
  server.Init(static_cast<const TMemIniFile*>(nullptr));
  EXPECT_EQ(server.ConnectionMode(), "HTTP");
  EXPECT_FALSE(server.ServerCompression());
  EXPECT_TRUE(server.ClientCompression());
  ResetClientIniParams();
  ResetClientEnvironment();
}

TEST(NServerInitTest, AClientIniWithACorbaSectionAndNoModeChoosesCorba) {
  testing::TempDir temp;
  ClientEnvironment().ClientIniFile =
      temp.WriteFile("Xel2Clnt.ini", "[SERVER]\nServerMode=\n[CORBA]\nServer=127.0.0.1:1\n");
  ResetClientIniParams();
  TNServer server;
  server.Init(static_cast<const TMemIniFile*>(nullptr));
  EXPECT_EQ(server.ConnectionMode(), "CORBA");
  // An empty ServerMode with a CORBA section chooses CORBA, and the parameter list's ServerMode is
  // then set to CORBA as well.
  EXPECT_EQ(ClientIniParam("ServerMode"), "CORBA");
  ResetClientIniParams();
  ResetClientEnvironment();
}

TEST(NServerReloginTest, TheHookAnswers) {
  TNServer server;
  EXPECT_FALSE(server.TryRelogin());
  // TryRelogin returns the hook's result, and false when no hook is set. The hook is cleared at
  // the end so no other test sees it.
  SetReloginHook([] { return true; });
  EXPECT_TRUE(server.TryRelogin());
  SetReloginHook(nullptr);
  EXPECT_FALSE(server.TryRelogin());
}

TEST_F(NServerTest, FetchSendsTheListsAndReadsTheRows) {
  VariantArray names(0, 1);
  names.Put(0, "A");
  names.Put(1, "B;C");
  connection_->ScriptProcessJob(
      ReplyText("<DATA recordCount=\"5\" fieldCount=\"2\" rowCount=\"2\" headerCount=\"1\" "
                "deletedCount=\"0\" dataVersion=\"12.5\" finished=\"1\">"
                "<HEADER><![CDATA[h;]]></HEADER><RESULT><![CDATA[1;x\n2;y\n]]></RESULT></DATA>"));
  Variant header;
  Variant deleted;
  bool finished = false;
  // Currency counts ten-thousandths, so 10000 is version 1. That is why 1 is sent, and why the
  // answered 12.5 comes back as 125000.
  Currency version{10000};
  int count = 0;
  const Variant rows = server_.Fetch("BANKS", names, Variant(), Variant(), Variant(), Variant(),
                                     100, Variant(), header, finished, version, count, deleted);
  const std::string sent = connection_->Tasks().back();
  EXPECT_EQ(LoadXMLRoot(sent).Name(), "DATASETFETCH");
  EXPECT_EQ(AttributeOf(sent, "action"), "fetch");
  // Names are joined with ';', and a ';' inside a name is escaped with a backslash. Empty
  // parameter values are sent as emptyArray.
  EXPECT_EQ(AttributeOf(sent, "paramNames"), "A;B\\;C");
  EXPECT_EQ(AttributeOf(sent, "paramValues"), "emptyArray");
  EXPECT_EQ(AttributeOf(sent, "maxRows"), "100");
  EXPECT_EQ(AttributeOf(sent, "dataVersion"), "1");
  // The count is recordCount from the answer, not the number of rows. finished="1" reads as true.
  EXPECT_EQ(count, 5);
  EXPECT_TRUE(finished);
  EXPECT_EQ(version.Scaled, 125000);
  // The rows are split on newlines and the fields on ';', so row 1, column 1 is y. The header's
  // trailing ';' does not add a value before h.
  EXPECT_EQ(rows.AsArray().At(1, 1).ToString(), "y");
  EXPECT_EQ(header.AsArray().At(0).ToString(), "h");
}

}  // namespace
}  // namespace xel2
