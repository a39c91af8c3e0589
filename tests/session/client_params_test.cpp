/*
 * Tests two things: how ClientParamList merges an INI file into one sorted list of "Name=Value"
 * lines, and how ClientIniParam looks names up in a list built from the environment's client INI
 * file. A file without sections gives every key. Otherwise the list takes COMMON, SERVER and the
 * section that ServerMode names. When the mode is empty or missing and a CORBA section exists,
 * ServerMode=CORBA stands in for it. Lookups ignore case, match whole names only, and return the
 * line that sorts first. The fixture resets both the environment and the built list around each
 * test, because ClientIniParam keeps its list from one lookup to the next.
 */
#include "session/client_params.h"

#include <gtest/gtest.h>

#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "support/temp_dir.h"
#include "util/client_env.h"
#include "util/ini_file.h"

namespace xel2 {
namespace {

using Lines = std::vector<std::string>;

ClientParamList BuildFrom(const std::string& text) {
  return ClientParamList::Build(TMemIniFile::FromText(text));
}

TEST(ClientParamListTest, BuildsTheMergedListAsTheMainSessionReadsIt) {
  struct Case {
    const char* name;
    std::string text;
    Lines lines;
  };
  // Sections are matched ignoring case, so [Http] serves ServerMode=http. In the second case the
  // CRLF endings, the spaces around '=', the ';' comment and the blank line leave three lines,
  // sorted by text. An empty ServerMode line is replaced by ServerMode=CORBA rather than kept.
  const Case cases[] = {
      {"empty file", "", {}},
      {"no sections: every key, sorted",
       "URL=u\r\nServerMode = http\r\n; note\r\n\r\nA=1\r\n",
       {"A=1", "ServerMode=http", "URL=u"}},
      {"no sections: no CORBA default", "X=1\n", {"X=1"}},
      {"COMMON and SERVER merged",
       "[COMMON]\nLibPath=a.ocx\n[SERVER]\nServerMode=CORBA\n[OTHER]\nZ=1\n[CORBA]\nServer=s\n",
       {"LibPath=a.ocx", "Server=s", "ServerMode=CORBA"}},
      {"ServerMode empty with a CORBA section",
       "[SERVER]\nServerMode=\nInteractive=0\n[CORBA]\nServer=corbaloc:iiop:h:1/x\n[HTTP]\nURL=u\n",
       {"Interactive=0", "Server=corbaloc:iiop:h:1/x", "ServerMode=CORBA"}},
      {"ServerMode missing with a CORBA section",
       "[SERVER]\n[CORBA]\nServer=s\n",
       {"Server=s", "ServerMode=CORBA"}},
      {"ServerMode missing and no CORBA section", "[SERVER]\nA=1\n[HTTP]\nURL=u\n", {"A=1"}},
      {"ServerMode names a section in any case",
       "[SERVER]\nServerMode=http\n[CORBA]\nServer=s\n[Http]\nURL=https://h/\nHttpLib=1\n",
       {"HttpLib=1", "ServerMode=http", "URL=https://h/"}},
      {"ServerMode names a missing section", "[SERVER]\nServerMode=HTTP\n", {"ServerMode=HTTP"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(BuildFrom(c.text).Lines(), c.lines);
  }
}

TEST(ClientParamListTest, ServerModeEmptyWithCorbaSectionReadsCorba) {
  const ClientParamList list = BuildFrom("[SERVER]\nServerMode=\n[CORBA]\nServer=s\n");
  EXPECT_EQ(list.Value("ServerMode"), "CORBA");
  // "SERVER" here is a key name, not a section: the lookup ignores case, so it finds the line
  // Server=s.
  EXPECT_EQ(list.Value("SERVER"), "s");
}

TEST(ClientParamListTest, AKeyInTwoSectionsGivesTheValueThatSortsFirst) {
  struct Case {
    const char* name;
    std::string text;
    std::string url;
  };
  const Case cases[] = {
      {"SERVER's value sorts first", "[COMMON]\nURL=http://b/\n[SERVER]\nURL=http://a/\n",
       "http://a/"},
      {"COMMON's value sorts first", "[COMMON]\nURL=http://a/\n[SERVER]\nURL=http://b/\n",
       "http://a/"},
      {"the ServerMode section's value sorts first",
       "[SERVER]\nServerMode=HTTP\nURL=http://z/\n[HTTP]\nURL=http://a/\n", "http://a/"},
      {"an empty value sorts before any other", "[COMMON]\nURL=\n[SERVER]\nURL=http://a/\n", ""},
      {"values equal ignoring case: the first added wins",
       "[COMMON]\nURL=http://A/\n[SERVER]\nURL=http://a/\n", "http://A/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(BuildFrom(c.text).Value("url"), c.url);
  }
}

TEST(ClientParamListTest, AnEmptyServerModeInCommonHidesTheOneInServer) {
  // "ServerMode=" sorts before "ServerMode=HTTP", so the mode reads empty and CORBA applies.
  const ClientParamList list =
      BuildFrom("[COMMON]\nServerMode=\n[SERVER]\nServerMode=HTTP\n[CORBA]\nServer=s\n");
  EXPECT_EQ(list.Value("ServerMode"), "CORBA");
  // Neither ServerMode line is the empty one: the empty line has become ServerMode=CORBA, and it
  // sorts before ServerMode=HTTP. The lookup therefore reads CORBA, and Server=s shows the CORBA
  // section was merged in.
  EXPECT_EQ(list.Lines(), (Lines{"Server=s", "ServerMode=CORBA", "ServerMode=HTTP"}));
}

TEST(ClientParamListTest, LooksNamesUpIgnoringCaseAndOnlyAsWholeNames) {
  const ClientParamList list = BuildFrom("[COMMON]\nLibPath=a.ocx;b.ocx\nLib=x\nA=b=c\n");
  EXPECT_EQ(list.Value("LIBPATH"), "a.ocx;b.ocx");
  EXPECT_EQ(list.Value("lib"), "x");
  // The line is split at its first '=', so the name is A and the rest, "b=c", is the value.
  EXPECT_EQ(list.Value("A"), "b=c");
  // "Li" is only a prefix of LibPath and Lib, so it finds nothing; the same holds for "A=b" and
  // for the empty name.
  EXPECT_EQ(list.Value("Li"), "");
  EXPECT_EQ(list.Value("A=b"), "");
  EXPECT_EQ(list.Value(""), "");
}

class ClientIniParamTest : public ::testing::Test {
 protected:
  // Resetting both before and after keeps another test's client INI path and built list from
  // leaking in or out.
  void SetUp() override {
    ResetClientEnvironment();
    ResetClientIniParams();
  }
  void TearDown() override {
    ResetClientIniParams();
    ResetClientEnvironment();
  }

  // Only the path changes; a list already built is not read again until ResetClientIniParams.
  void UseIni(const std::string& path) { ClientEnvironment().ClientIniFile = path; }

  testing::TempDir dir_;
};

TEST_F(ClientIniParamTest, ReadsTheClientIniFileOfTheEnvironment) {
  UseIni(dir_.WriteFile("Xel2Clnt.ini", "[SERVER]\nServerMode=http\n[HTTP]\nURL=https://h/\n"));
  EXPECT_EQ(ClientIniParam("ServerMode"), "http");
  EXPECT_EQ(ClientIniParam("url"), "https://h/");
  EXPECT_EQ(ClientIniParam("ProxyServer"), "");
}

TEST_F(ClientIniParamTest, EmptyOrMissingFileGivesAnEmptyList) {
  for (const std::string& path : {std::string(), dir_ / "absent.ini"}) {
    SCOPED_TRACE(path);
    // The reset inside the loop makes the second path actually read; otherwise the list built from
    // the empty path would answer again.
    ResetClientIniParams();
    UseIni(path);
    EXPECT_EQ(ClientIniParam("ServerMode"), "");
  }
}

TEST_F(ClientIniParamTest, IsBuiltOnceAndNeverReadAgain) {
  const std::string path = dir_.WriteFile("client.ini", "[SERVER]\nServerMode=HTTP\n");
  UseIni(path);
  EXPECT_EQ(ClientIniParam("ServerMode"), "HTTP");
  // After the file is rewritten and the path points elsewhere, the lookups still give the first
  // list's answers. Interactive, present only in the new text, reads empty.
  dir_.WriteFile("client.ini", "[SERVER]\nServerMode=CORBA\nInteractive=0\n");
  UseIni(dir_ / "absent.ini");
  EXPECT_EQ(ClientIniParam("ServerMode"), "HTTP");
  EXPECT_EQ(ClientIniParam("Interactive"), "");
  ResetClientIniParams();
  UseIni(path);
  EXPECT_EQ(ClientIniParam("ServerMode"), "CORBA");
}

TEST_F(ClientIniParamTest, AFailedBuildThrowsAndTheNextLookupTriesAgain) {
  // A folder named client.ini cannot be read as a file, so the build throws std::system_error.
  dir_.WriteFile("client.ini/inside", "");
  UseIni(dir_ / "client.ini");
  EXPECT_THROW(ClientIniParam("ServerMode"), std::system_error);
  // The failed build left no list behind, so this lookup builds again from other.ini. That file
  // has no sections, so its ServerMode key counts directly.
  UseIni(dir_.WriteFile("other.ini", "ServerMode=HTTP\n"));
  EXPECT_EQ(ClientIniParam("ServerMode"), "HTTP");
}

TEST_F(ClientIniParamTest, ConcurrentFirstLookupsAllSeeTheOneList) {
  UseIni(dir_.WriteFile("client.ini", "[SERVER]\nServerMode=\n[CORBA]\nServer=s\n"));
  std::vector<std::string> answers(8);
  std::vector<std::thread> threads;
  for (std::string& answer : answers) {
    // All eight threads make their first lookup at once. Each must get CORBA, which comes from the
    // empty mode plus the CORBA section.
    threads.emplace_back([&answer] { answer = ClientIniParam("ServerMode"); });
  }
  for (std::thread& thread : threads) thread.join();
  for (const std::string& answer : answers) EXPECT_EQ(answer, "CORBA");
}

}  // namespace
}  // namespace xel2
