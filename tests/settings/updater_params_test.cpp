/*
 * Tests TUpdaterParams, the updater's settings kept in the Updater section of the installation
 * key. It also tests the process-wide instance that TUpdaterParams::Init creates, UpdaterParams
 * returns and DoneUpdaterParams destroys. The fixture points HOME and the XDG variables into a
 * temporary folder, so the user registry file and the client INI live there. TearDown destroys the
 * instance and resets the client environment. The tests cover the defaults, the effective update
 * kind, which setters persist, reloading, Init's all-or-nothing replacement, the built-in resource
 * list and merging the server's connection INI into the client's.
 */
#include "settings/updater_params.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/registry_store.h"
#include "settings/resource_list.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "util/client_env.h"
#include "util/exceptions.h"
#include "util/ini_file.h"
#include "util/xml.h"

namespace xel2 {
namespace {

using platform::RegistryRoot;
using platform::RegistryStore;
using platform::RegValue;

// Installation key in the form ClientEnvironment expects, with leading and trailing backslashes;
// its Updater section resolves to kUpdaterKey.
constexpr char kRegKey[] = "\\Software\\Brelvo\\ClientUpdater\\1.0\\";
constexpr char kUpdaterKey[] = "Software\\Brelvo\\ClientUpdater\\1.0\\Updater";

// Joins piece to itself the given number of times; zero or fewer times gives an empty string.
std::string Repeat(const std::string& piece, int times) {
  std::string text;
  for (int i = 0; i < times; ++i) text += piece;
  return text;
}

// A fresh user profile inside a temporary folder, with the installation key of client 1.0.
class UpdaterParamsTest : public ::testing::Test {
 protected:
  // Each variable points to a subfolder named after it, so the user registry file lands under
  // XDG_CONFIG_HOME inside the temporary folder.
  void SetUp() override {
    for (const char* name : {"XDG_CONFIG_HOME", "HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR"})
      vars_.Set(name, temp_ / name);
    ResetClientEnvironment();
    ClientEnvironment().RegKey = kRegKey;
    // Points at a file that is not written yet; ConnectionIniTest writes it when a test needs it.
    ClientEnvironment().ClientIniFile = temp_ / "program/Xel2Clnt.ini";
  }
  void TearDown() override {
    // Destroys the instance first, so every test starts with none.
    DoneUpdaterParams();
    ResetClientEnvironment();
  }

  // Opens the current-user store afresh, reading the files in the temporary profile.
  static RegistryStore UserRegistry() { return RegistryStore::ForRoot(RegistryRoot::CurrentUser); }

  testing::TempDir temp_;
  testing::ScopedEnvVars vars_;
};

// With nothing stored, the chosen kind is 3, and with no server kind taken the effective kind is
// also 3. ResData defaults to the built-in list for MainController.exe, and Init writes no values.
TEST_F(UpdaterParamsTest, FreshProfileHasTheDefaultsAndWritesNothing) {
  TUpdaterParams::Init();
  const TUpdaterParams& params = UpdaterParams();
  EXPECT_EQ(params.UpdateKind_(), 3);
  EXPECT_EQ(params.UpdateKind(), 3);
  EXPECT_EQ(params.ServerUpdateKind(), 1);
  EXPECT_EQ(params.CheckUpdate(), 1);
  EXPECT_EQ(params.Path(), "");
  EXPECT_EQ(params.ExPathes(), "");
  EXPECT_EQ(params.ResData(), BuiltInResourceList("MainController.exe"));
  EXPECT_EQ(params.ConnectionIni(), "");
  EXPECT_FALSE(params.isTakedServer());
  EXPECT_TRUE(UserRegistry().ValueNames(kUpdaterKey).empty());
}

// UpdateKind() returns the server's kind only when the chosen kind is 3 and a server kind was
// taken. So chosen 3 with server 4 gives 4, chosen 2 with server 1 stays 2, and chosen 3 with no
// server kind stays 3. UpdateKind_ returns the chosen value in every case.
TEST_F(UpdaterParamsTest, EffectiveKindDefersToTheServerOnlyForKindThree) {
  const struct {
    int chosen;
    bool serverGaveKind;
    int serverKind;
    int effective;
  } cases[] = {
      {3, false, 1, 3},  // no default from the server in this run
      {3, true, 1, 1},  {3, true, 4, 4}, {2, true, 1, 2},
      {4, true, 1, 4},  {1, true, 2, 1}, {0, true, 1, 0},
  };
  TUpdaterParams::Init();
  TUpdaterParams& params = UpdaterParams();
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "chosen " << c.chosen << ", server " << c.serverGaveKind
                                      << "/" << c.serverKind);
    params.Set_UpdateKind(c.chosen);
    params.SetServerUpdateKind(c.serverKind);
    params.SetTakedServer(c.serverGaveKind);
    EXPECT_EQ(params.UpdateKind(), c.effective);
    EXPECT_EQ(params.UpdateKind_(), c.chosen);
  }
}

// The five persistent setters store DWORDs for numbers and REG_SZ for texts, with quotes and
// semicolons kept exactly as given.
TEST_F(UpdaterParamsTest, SettersWriteTheUpdaterSectionOfTheInstallationKey) {
  TUpdaterParams::Init();
  TUpdaterParams& params = UpdaterParams();
  params.Set_UpdateKind(2);
  params.SetServerUpdateKind(4);
  params.SetCheckUpdate(0);
  params.SetPath("/srv/share/client");
  params.SetExPathes("/mnt/a;\"/mnt/b c\"");

  const RegistryStore registry = UserRegistry();
  const struct {
    const char* name;
    RegValue value;
  } expected[] = {
      {"UpdateKind", RegValue::MakeDWord(2)},
      {"ServerUpdateKind", RegValue::MakeDWord(4)},
      {"CheckUpdate", RegValue::MakeDWord(0)},
      {"Path", RegValue::MakeString("/srv/share/client")},
      {"ExPathes", RegValue::MakeString("/mnt/a;\"/mnt/b c\"")},
  };
  for (const auto& e : expected) {
    SCOPED_TRACE(e.name);
    EXPECT_EQ(registry.ReadValue(kUpdaterKey, e.name), e.value);
  }
  // The in-memory fields never reach the registry.
  params.SetResData("<RESOURCELIST/>");
  params.SetConnectionIni("[SERVER]\r\nServer=u\r\n");
  params.SetTakedServer(true);
  // The count is still five, so ResData, ConnectionIni and the server flag added no values.
  EXPECT_EQ(registry.ValueNames(kUpdaterKey).size(), std::size(expected));
}

// Init matches stored names regardless of case ("updatekind" fills UpdateKind_) and fills every
// missing value with its default.
TEST_F(UpdaterParamsTest, InitLoadsWhatAnEarlierRunStored) {
  RegistryStore registry = UserRegistry();
  registry.WriteValue(kUpdaterKey, "updatekind", RegValue::MakeDWord(4));
  registry.WriteValue(kUpdaterKey, "ExPathes", RegValue::MakeString("/a;/b"));
  registry.WriteValue(kUpdaterKey, "Path", RegValue::MakeString("/share"));

  TUpdaterParams::Init();
  EXPECT_EQ(UpdaterParams().UpdateKind_(), 4);
  EXPECT_EQ(UpdaterParams().ExPathes(), "/a;/b");
  EXPECT_EQ(UpdaterParams().Path(), "/share");
  EXPECT_EQ(UpdaterParams().ServerUpdateKind(), 1);
  EXPECT_EQ(UpdaterParams().CheckUpdate(), 1);
}

// UpdaterParams throws before Init and after Done, and a second Done with no instance does not
// throw.
TEST_F(UpdaterParamsTest, InstanceExistsOnlyBetweenInitAndDone) {
  EXPECT_THROW(UpdaterParams(), Exception);
  TUpdaterParams::Init();
  UpdaterParams().SetConnectionIni("[A]\nb=c\n");
  // A second Init starts from the registry again, without the memory of the first.
  TUpdaterParams::Init();
  EXPECT_EQ(UpdaterParams().ConnectionIni(), "");
  DoneUpdaterParams();
  EXPECT_THROW(UpdaterParams(), Exception);
  DoneUpdaterParams();
}

// An unreadable user file makes Init throw and leaves no instance. When an instance already
// exists, a failing Init keeps it, including its in-memory ConnectionIni.
TEST_F(UpdaterParamsTest, InitThatCannotLoadChangesNothing) {
  const std::string userReg = "XDG_CONFIG_HOME/Brelvo/user.reg";
  temp_.WriteFile(userReg, "this is not a registry file\n");
  EXPECT_ANY_THROW(TUpdaterParams::Init());
  EXPECT_THROW(UpdaterParams(), Exception);

  // Removing the file lets the next Init start from an empty store.
  std::filesystem::remove(temp_ / userReg);
  TUpdaterParams::Init();
  UpdaterParams().SetConnectionIni("[SERVER]\nServer=u\n");
  temp_.WriteFile(userReg, "this is not a registry file\n");
  EXPECT_ANY_THROW(TUpdaterParams::Init());
  EXPECT_EQ(UpdaterParams().ConnectionIni(), "[SERVER]\nServer=u\n");
}

// The executable name is read from ClientEnvironment when TUpdaterParams is constructed, so
// changing it to Other.exe afterwards does not alter the list.
TEST_F(UpdaterParamsTest, BuiltInListNamesTheClientExecutableOfConstruction) {
  ClientEnvironment().MainExeName = "Клиент.exe";
  const TUpdaterParams params;
  ClientEnvironment().MainExeName = "Other.exe";

  const XmlNode root = params.GetResData();
  EXPECT_EQ(TUpdaterParams::GetResNames(root, true),
            (std::vector<std::string>{"UPDATER", "CLIENT"}));
  std::vector<std::string> clientItems;
  XmlNode container = GetChildNode(root, "RESOURCE");
  for (const XmlNode& resource : ChildElements(container)) {
    if (GetAttr(resource, "NAME").ToString() != "CLIENT") continue;
    for (const XmlNode& item : ChildElements(GetChildNode(resource, "ITEM"))) {
      clientItems.push_back(GetAttr(item, "PATH").ToString());
    }
  }
  EXPECT_EQ(clientItems,
            (std::vector<std::string>{"КЛИЕНТ.EXE", "*.OCX", "KILLCACHE.BAT", "*.BPL"}));
}

// When ResData parses without a root element, GetResData throws a message ending in the first 100
// characters of the text. Characters, not bytes, are counted: 4 + 60 + 36 = 100, which cuts the 60
// Cyrillic letters to 36. Malformed XML throws EDOMParseError instead.
TEST_F(UpdaterParamsTest, GetResDataOfTextWithoutRootNamesItsFirstHundredCharacters) {
  const struct {
    std::string text;
    std::string shown;
  } cases[] = {
      {"", ""},
      {"<!-- nothing -->", "<!-- nothing -->"},
      // Characters, not bytes: the Cyrillic letters are two bytes each.
      {"<!--" + Repeat("x", 60) + Repeat("ж", 60) + "-->",
       "<!--" + Repeat("x", 60) + Repeat("ж", 36)},
  };
  TUpdaterParams params;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    params.SetResData(c.text);
    try {
      params.GetResData();
      ADD_FAILURE() << "no exception";
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(), "XML format error: root not found!\r\r" + c.shown);
    }
  }
  params.SetResData("<RESOURCELIST><RESOURCE>");
  EXPECT_THROW(params.GetResData(), EDOMParseError);
}

// Adds a client INI with SERVER and HTTP sections, written to the path that the fixture
// configured.
class ConnectionIniTest : public UpdaterParamsTest {
 protected:
  static constexpr char kClientIni[] =
      "[SERVER]\r\nServer=app.example\r\nPort=8080\r\n[HTTP]\r\nURL=http://app.example/\r\n";

  std::string WriteClientIni() const { return temp_.WriteFile("program/Xel2Clnt.ini", kClientIni); }
};

// CreateConnectionIniFile starts from the client INI and lays the server's sections over it. A
// shared key takes the server's value, and new keys and sections go after the existing ones. The
// client file on disk stays unchanged.
TEST_F(ConnectionIniTest, UpdateServerKeysWinAndNewOnesAreAdded) {
  WriteClientIni();
  TUpdaterParams params;
  params.SetConnectionIni(
      "[SERVER]\r\nServer=update.example\r\n[CORBA]\r\nSessionProvider=sp\r\n"
      "[HTTP]\r\nProxy=proxy:3128\r\n");

  const TMemIniFile merged = params.CreateConnectionIniFile();
  const struct {
    const char* section;
    const char* key;
    const char* value;
  } expected[] = {
      {"SERVER", "Server", "update.example"}, {"SERVER", "Port", "8080"},
      {"HTTP", "URL", "http://app.example/"}, {"HTTP", "Proxy", "proxy:3128"},
      {"CORBA", "SessionProvider", "sp"},
  };
  for (const auto& e : expected) {
    SCOPED_TRACE(::testing::Message() << e.section << "/" << e.key);
    EXPECT_EQ(merged.ReadString(e.section, e.key, "<missing>"), e.value);
  }
  // The client's sections come first, in file order, and CORBA is appended after them.
  EXPECT_EQ(merged.ReadSections(), (std::vector<std::string>{"SERVER", "HTTP", "CORBA"}));
  EXPECT_EQ(merged.ReadSection("SERVER"), (std::vector<std::string>{"Server", "Port"}));
  EXPECT_EQ(temp_.ReadFile("program/Xel2Clnt.ini"), kClientIni);
}

// With no client INI, whether the path names a missing file or is empty, the result holds only the
// server's sections. The Loose line before the first section is dropped.
TEST_F(ConnectionIniTest, MissingClientIniGivesOnlyTheUpdateServerKeys) {
  TUpdaterParams params;
  params.SetConnectionIni("Loose=1\r\n[SERVER]\r\nServer=update.example\r\n[HTTP]\r\nURL=u\r\n");
  for (const std::string& path : {temp_ / "program/missing.ini", std::string()}) {
    SCOPED_TRACE(path);
    ClientEnvironment().ClientIniFile = path;
    const TMemIniFile merged = params.CreateConnectionIniFile();
    EXPECT_EQ(merged.ReadSections(), (std::vector<std::string>{"SERVER", "HTTP"}));
    EXPECT_EQ(merged.ReadSectionValues("SERVER"),
              std::vector<std::string>{"Server=update.example"});
    EXPECT_EQ(merged.ReadSectionValues("HTTP"), std::vector<std::string>{"URL=u"});
    EXPECT_TRUE(merged.ReadValuesBeforeSections().empty());
  }
}

// An empty ConnectionIni yields the client INI's content; both sides are compared as TMemIniFile
// text.
TEST_F(ConnectionIniTest, EmptyConnectionIniGivesTheClientIniAsItIs) {
  WriteClientIni();
  const TMemIniFile merged = TUpdaterParams().CreateConnectionIniFile();
  EXPECT_EQ(merged.Text(), TMemIniFile::FromText(kClientIni).Text());
}

}  // namespace
}  // namespace xel2
