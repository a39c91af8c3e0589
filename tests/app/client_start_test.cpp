/*
 * Tests how a client start is prepared. PrepareClientStart reads the switches and the client
 * executable's file version and builds the registry key and other names. It copies settings from
 * an older minor version forward, loads the updater parameters from the settled key, installs the
 * instance hook and returns notes for the boot log. DoneClientStart and DoneUpdaterParams undo
 * this. Pure name and key helpers are tested on their own. Because Prepare leaves global state
 * behind, tests that loop over rows reset the client environment, apply the updater environment
 * again and call both Done functions before the next row.
 */
#include "app/client_start.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/scoped_class_table.h"
#include "app/user_env.h"
#include "platform/named_mutex.h"
#include "platform/paths.h"
#include "platform/reg_format.h"
#include "platform/version_resource.h"
#include "settings/updater_params.h"
#include "support/fake_ui.h"
#include "support/holding_child.h"
#include "support/program_runner.h"
#include "util/boot_log.h"
#include "util/client_env.h"
#include "util/switches.h"

namespace xel2 {
namespace {

using testing::HoldingChild;

using testing::RunTool;

// Every expected key is built from this base. For example, Key("1.0") gives the base followed by
// "1.0\\".
constexpr char kBase[] = "\\Software\\Brelvo\\ClientUpdater\\";

std::string Key(const std::string& tail) {
  return kBase + tail + "\\";
}

// Every test runs as the updater would: its own user folders, the fake user interface, the
// client environment after module initialisation, and everything prepared undone afterwards.
class ClientStartTest : public ::testing::Test {
 protected:
  // Runs even when an assertion ends a test early, so the last prepared state is always undone.
  ~ClientStartTest() override {
    DoneClientStart();
    DoneUpdaterParams();
  }

  // A copy of the small client executable carrying file version major.minor.1.2.
  std::string Client(uint16_t major, uint16_t minor) {
    // The name carries only major and minor, e.g. client-2.5.exe, which is carrying file version
    // 2.5.1.2. Only "2.5" is expected to appear in the key.
    const std::string name = "client-" + std::to_string(major) + "." + std::to_string(minor);
    platform::VersionResourceContent content;
    content.Fixed.dwFileVersionMS = platform::VersionHalf(major, minor);
    content.Fixed.dwFileVersionLS = platform::VersionHalf(1, 2);
    content.Strings = {{"ProductName", "XEL2 client"}};
    const std::vector<uint8_t> blob = platform::BuildVersionResource(content);
    const std::string blobPath = env_.Dir().WriteFile(
        name + ".blob", std::string(reinterpret_cast<const char*>(blob.data()), blob.size()));
    const std::string copy = env_.Dir() / (name + ".exe");
    // Overwriting lets a loop build the same version again.
    std::filesystem::copy_file(XEL2_STAMPED_CLIENT_PATH, copy,
                               std::filesystem::copy_options::overwrite_existing);
    // objcopy replaces the version section of the copy with the blob written above, so each copy
    // reports the requested version.
    RunTool(
        {XEL2_OBJCOPY_PATH,
         {"--update-section", std::string(platform::kVersionSectionName) + "=" + blobPath, copy}});
    return copy;
  }

  // A file with no version section. Its key gets no version component.
  std::string Unversioned() { return env_.Dir().WriteFile("plain.exe", "no version here\n"); }

  std::vector<std::string> Prepare(std::vector<std::string> switches,
                                   const std::string& clientExePath,
                                   TShutdownCallback callback = {}) {
    // The given switches hold only for this call; otherwise the fixture's empty params_ list
    // applies.
    ScopedParamList params(std::move(switches));
    return PrepareClientStart(clientExePath, std::move(callback));
  }

  const ClientEnv& Env() const { return ClientEnvironment(); }

  testing::ScopedUserEnv env_;
  testing::ScopedComClassTable classTable_;
  testing::ScopedFakeUi ui_;
  // No switches unless a test gives its own.
  ScopedParamList params_{std::vector<std::string>{}};
};

// An underscore is added only when both parts are non-empty. Underscores already in the parts are
// kept, so "A_" and "_B" give "A___B".
TEST(JoinNameTest, JoinsOnlyNonEmptyParts) {
  struct Row {
    const char* A;
    const char* B;
    const char* Joined;
  };
  for (const Row& row : {Row{"", "", ""}, Row{"A", "", "A"}, Row{"", "B", "B"},
                         Row{"A", "B", "A_B"}, Row{"A_", "_B", "A___B"}}) {
    SCOPED_TRACE(std::string(row.A) + "|" + row.B);
    EXPECT_EQ(JoinName(row.A, row.B), row.Joined);
  }
}

// The underscore after AppName is always present, even with an empty prefix. Backslashes in either
// part become underscores; all other characters, non-ASCII included, are kept.
TEST(InstanceMutexNameTest, BackslashesAfterTheColonBecomeUnderscores) {
  struct Row {
    const char* AppName;
    const char* Prefix;
    const char* Name;
  };
  for (const Row& row : {
           Row{"ClientUpdater", "", "Brelvo Soft Mutex: ClientUpdater_"},
           Row{"ClientUpdater", "DEV", "Brelvo Soft Mutex: ClientUpdater_DEV"},
           Row{"ClientUpdater", "A\\B\\", "Brelvo Soft Mutex: ClientUpdater_A_B_"},
           Row{"X\\Y", "p", "Brelvo Soft Mutex: X_Y_p"},
           Row{"XEL2", "Отдел", "Brelvo Soft Mutex: XEL2_Отдел"},
       }) {
    SCOPED_TRACE(std::string(row.AppName) + "|" + row.Prefix);
    EXPECT_EQ(BuildInstanceMutexName(row.AppName, row.Prefix), row.Name);
  }
}

// The key is the base, then "major.minor", then "_" and the name when one is given. The
// unversioned form returns the base unchanged for an empty name.
TEST(RegKeyTest, VersionedAndUnversionedKeys) {
  EXPECT_EQ(VersionedRegKey(kBase, 1, 0, ""), Key("1.0"));
  EXPECT_EQ(VersionedRegKey(kBase, 1, 0, "X"), Key("1.0_X"));
  EXPECT_EQ(VersionedRegKey(kBase, 65535, 12, "A_B"), Key("65535.12_A_B"));
  EXPECT_EQ(UnversionedRegKey(kBase, ""), kBase);
  EXPECT_EQ(UnversionedRegKey(kBase, "X"), Key("X"));
}

// At most two lower minors are returned, nearest first: 5 gives 4, 3; 1 gives only 0; 0 gives
// nothing.
TEST(RegKeyTest, MigrationLooksAtMostTwoMinorVersionsBack) {
  EXPECT_EQ(MigrationMinors(0), std::vector<uint16_t>{});
  EXPECT_EQ(MigrationMinors(1), std::vector<uint16_t>{0});
  EXPECT_EQ(MigrationMinors(2), (std::vector<uint16_t>{1, 0}));
  EXPECT_EQ(MigrationMinors(5), (std::vector<uint16_t>{4, 3}));
}

// Each row starts with an empty user registry and plants older keys, each with a Mark value and a
// Forms\Grid sub-key. It then checks what the new version's key holds after Prepare. The rows show
// that copying happens only from the same major and the same registry name, at most two minors
// back, nearest first. The old keys are never removed.
TEST_F(ClientStartTest, SettingsOfAnOlderClientAreCarriedForward) {
  struct Row {
    const char* Name;
    uint16_t Major;
    uint16_t Minor;
    std::vector<std::string> Existing;  // keys planted below kBase, each with Mark = its name
    std::vector<std::string> Switches;
    const char* Expected;  // the Mark the new key holds; "" when nothing was copied
  };
  const std::vector<Row> rows = {
      {"2.5 from 2.4", 2, 5, {"2.4"}, {}, "2.4"},
      {"2.5 from 2.3", 2, 5, {"2.3"}, {}, "2.3"},
      {"the nearer one wins", 2, 5, {"2.3", "2.4"}, {}, "2.4"},
      {"not three back", 2, 5, {"2.2"}, {}, ""},
      {"2.1 from 2.0", 2, 1, {"2.0"}, {}, "2.0"},
      {"minor 0 takes nothing", 3, 0, {"2.9"}, {}, ""},
      {"other majors never", 3, 1, {"2.0", "2.9", "4.0"}, {}, ""},
      {"same registry name", 2, 5, {"2.4", "2.4_X"}, {"/REGNAME:X"}, "2.4_X"},
      {"other registry names never", 2, 5, {"2.4", "2.4_Y"}, {"/REGNAME:X"}, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Name);
    // Removing the file gives each row an empty registry, so keys planted by earlier rows cannot
    // be copied.
    std::filesystem::remove(env_.UserRegistryFile());
    platform::RegistryStore user = env_.User();
    for (const std::string& key : row.Existing) {
      user.WriteValue(Key(key), "Mark", platform::RegValue::MakeString(key));
      user.WriteValue(Key(key) + "Forms\\Grid", "Width", platform::RegValue::MakeDWord(640));
    }
    // Reset and apply again so names derived from the previous row's switches do not carry over.
    ResetClientEnvironment();
    ApplyUpdaterEnvironment();

    Prepare(row.Switches, Client(row.Major, row.Minor));

    const std::string expected = row.Expected;
    // RegKey is the new version's key as Prepare built it, e.g. Key("2.5"), or Key("2.5_X") under
    // /REGNAME:X.
    const std::optional<platform::RegValue> mark = user.ReadValue(Env().RegKey, "Mark");
    if (expected.empty()) {
      EXPECT_FALSE(mark) << "nothing may be copied into " << Env().RegKey;
    } else {
      ASSERT_TRUE(mark);
      EXPECT_EQ(mark->Text, expected);
      EXPECT_EQ(user.ReadValue(Env().RegKey + "Forms\\Grid", "Width"),
                platform::RegValue::MakeDWord(640))
          << "sub-keys come along";
    }
    for (const std::string& key : row.Existing) {
      EXPECT_EQ(user.ReadValue(Key(key), "Mark"), platform::RegValue::MakeString(key))
          << "the old key " << key << " stays";
    }
    DoneClientStart();
    DoneUpdaterParams();
  }
}

// The 2.5 key already exists, so nothing is copied: the 2.4-only value must not appear and 2.5's
// own Mark is kept.
TEST_F(ClientStartTest, AnExistingKeyOfTheVersionIsLeftAlone) {
  platform::RegistryStore user = env_.User();
  user.WriteValue(Key("2.4"), "Mark", platform::RegValue::MakeString("2.4"));
  user.WriteValue(Key("2.4"), "OnlyOld", platform::RegValue::MakeDWord(1));
  user.WriteValue(Key("2.5"), "Mark", platform::RegValue::MakeString("2.5"));

  Prepare({}, Client(2, 5));

  EXPECT_EQ(Env().RegKey, Key("2.5"));
  EXPECT_EQ(user.ReadValue(Key("2.5"), "Mark"), platform::RegValue::MakeString("2.5"));
  EXPECT_FALSE(user.ValueExists(Key("2.5"), "OnlyOld"));
}

// The values exist only under the 2.4 key. Reading them after preparing 2.5 shows the parameters
// load after the migration has copied the key.
TEST_F(ClientStartTest, TheUpdateParametersLoadFromTheSettledKey) {
  env_.User().WriteValue(Key("2.4") + "Updater", "UpdateKind", platform::RegValue::MakeDWord(4));
  env_.User().WriteValue(Key("2.4") + "Updater", "Path",
                         platform::RegValue::MakeString("\\\\srv\\share"));

  Prepare({}, Client(2, 5));

  EXPECT_EQ(UpdaterParams().UpdateKind_(), 4);
  EXPECT_EQ(UpdaterParams().Path(), "\\\\srv\\share");
}

// The rows show how the names are built. CacheName joins prefix and cache, RegName joins prefix
// and registry name, and the key tail is the version joined with RegName. The mutex name and log
// suffix use the prefix alone. Switch names match in any case, and empty switch values count as
// absent. A backslash stays in the names but becomes an underscore in the mutex and log file
// names.
TEST_F(ClientStartTest, NamesFollowTheSwitches) {
  struct Row {
    std::vector<std::string> Switches;
    const char* Prefix;
    const char* CacheName;
    const char* RegName;
    const char* KeyTail;
    const char* MutexName;
    const char* LogFile;
  };
  const std::vector<Row> rows = {
      {{}, "", "", "", "1.0", "Brelvo Soft Mutex: ClientUpdater_", "XelBoot.log"},
      {{"/PREFIX:A", "/REGNAME:B"},
       "A",
       "A",
       "A_B",
       "1.0_A_B",
       "Brelvo Soft Mutex: ClientUpdater_A",
       "XelBoot_A.log"},
      {{"/REGNAME:B"}, "", "", "B", "1.0_B", "Brelvo Soft Mutex: ClientUpdater_", "XelBoot.log"},
      {{"/CACHE:C", "/PREFIX:A"},
       "A",
       "A_C",
       "A",
       "1.0_A",
       "Brelvo Soft Mutex: ClientUpdater_A",
       "XelBoot_A.log"},
      {{"/CACHE:C"}, "", "C", "", "1.0", "Brelvo Soft Mutex: ClientUpdater_", "XelBoot.log"},
      {{"/PREFIX:A\\B"},
       "A\\B",
       "A\\B",
       "A\\B",
       "1.0_A\\B",
       "Brelvo Soft Mutex: ClientUpdater_A_B",
       "XelBoot_A_B.log"},
      {{"/PREFIX:", "/CACHE:", "/REGNAME:"},
       "",
       "",
       "",
       "1.0",
       "Brelvo Soft Mutex: ClientUpdater_",
       "XelBoot.log"},
      {{"/prefix:dev", "/RegName:x"},
       "dev",
       "dev",
       "dev_x",
       "1.0_dev_x",
       "Brelvo Soft Mutex: ClientUpdater_dev",
       "XelBoot_dev.log"},
  };
  // One executable at version 1.0 serves every row, so every key tail starts with "1.0".
  const std::string client = Client(1, 0);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.KeyTail);
    ResetClientEnvironment();
    ApplyUpdaterEnvironment();

    Prepare(row.Switches, client);

    EXPECT_EQ(Env().Prefix, row.Prefix);
    EXPECT_EQ(Env().CacheName, row.CacheName);
    EXPECT_EQ(Env().RegName, row.RegName);
    EXPECT_EQ(Env().RegKey, Key(row.KeyTail));
    EXPECT_EQ(Env().FormsRegKey, Key(row.KeyTail) + "Forms\\");
    EXPECT_EQ(Env().GridsRegKey, Key(row.KeyTail) + "GridsEh\\");
    EXPECT_EQ(Env().LogSuffix, row.Prefix);
    EXPECT_EQ(BootLogFileName(Env().LogSuffix), row.LogFile);
    EXPECT_EQ(InstanceMutexName(), row.MutexName);
    DoneClientStart();
    DoneUpdaterParams();
  }
}

TEST_F(ClientStartTest, ClientIniFileIsTheSwitchValueExactlyOrBesideTheProgram) {
  struct Row {
    std::vector<std::string> Switches;
    std::string Expected;
  };
  for (const Row& row : {
           Row{{}, platform::ProgramDir() + "Xel2Clnt.ini"},
           Row{{"/INI:/srv/xel2/My Client.INI"}, "/srv/xel2/My Client.INI"},
           Row{{"/ini:C:\\XEL2\\xel2clnt.ini"}, "C:\\XEL2\\xel2clnt.ini"},
       }) {
    SCOPED_TRACE(row.Expected);
    ResetClientEnvironment();
    ApplyUpdaterEnvironment();
    Prepare(row.Switches, Unversioned());
    EXPECT_EQ(Env().ClientIniFile, row.Expected);
    DoneClientStart();
    DoneUpdaterParams();
  }
}

// Without version information the key is the base alone, or the registry name alone, with no stray
// separator. A missing executable is handled the same way as one without a version.
TEST_F(ClientStartTest, AClientWithoutVersionInformationGetsNoEmptyKeyComponent) {
  Prepare({}, Unversioned());
  EXPECT_EQ(Env().RegKey, kBase);
  EXPECT_EQ(Env().FormsRegKey, std::string(kBase) + "Forms\\");
  DoneClientStart();
  DoneUpdaterParams();

  ResetClientEnvironment();
  ApplyUpdaterEnvironment();
  Prepare({"/PREFIX:A", "/REGNAME:B"}, env_.Dir() / "missing.exe");
  EXPECT_EQ(Env().RegKey, Key("A_B"));
  EXPECT_EQ(Env().GridsRegKey, Key("A_B") + "GridsEh\\");
}

// The path still leads to the executable, so its version is read and the key is "2.7".
TEST_F(ClientStartTest, DoubledAndTrailingSeparatorsInTheClientPathAreAccepted) {
  Client(2, 7);
  Prepare({}, env_.Dir().Path() + "//client-2.7.exe/");
  EXPECT_EQ(Env().RegKey, Key("2.7"));
}

// The caption comes from the running test program's own version information, not from the client
// executable passed in.
TEST_F(ClientStartTest, CaptionIsTheRunningProgramsProductAndVersion) {
  Prepare({}, Client(2, 5));
  EXPECT_EQ(Env().AppCaption, "XEL2 test 1.0.0.0");
}

TEST_F(ClientStartTest, TheHookIsInstalledAndRemovedAgain) {
  // A prefix of this process: the activation address is global to the machine, and other
  // test processes listen under the default name at the same time.
  Prepare({"/PREFIX:hook" + std::to_string(getpid())}, Client(1, 0));
  // One watch serves the activation socket and one serves session-end signals.
  EXPECT_EQ(ui_->WatchCount(), 2u) << "activation and the end of the session";
  EXPECT_TRUE(platform::SendActivation(InstanceMutexName()));
  ui_->ProcessMessages();
  EXPECT_EQ(ui_->ActivationCount(), 1);

  const std::string name = InstanceMutexName();
  DoneClientStart();
  // DoneClientStart removes both watches and clears the name, so a later activation finds no
  // listener.
  EXPECT_EQ(ui_->WatchCount(), 0u);
  EXPECT_EQ(InstanceMutexName(), "");
  EXPECT_FALSE(platform::SendActivation(name)) << "nobody listens any more";
}

// SkipInstanceHook leaves no watches and no mutex name, and InstanceExists is then false. The
// parameters still load, and 3 is the default when nothing is planted.
TEST_F(ClientStartTest, SkipInstanceHookLeavesNoHookAndNoName) {
  ClientEnvironment().SkipInstanceHook = true;
  Prepare({}, Client(1, 0));
  EXPECT_EQ(ui_->WatchCount(), 0u);
  EXPECT_EQ(InstanceMutexName(), "");
  EXPECT_FALSE(InstanceExists(true));
  EXPECT_EQ(UpdaterParams().UpdateKind_(), 3) << "the parameters are loaded all the same";
}

// The names in the user's registry folder that a damaged file was kept under.
std::vector<std::string> KeptAside(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string name = entry.path().filename();
    if (name.starts_with("user.reg.damaged-")) names.push_back(name);
  }
  return names;
}

// What Windows' own tools and broken disks leave in the user's registry file: every start goes
// on, with what can be read of it.
TEST_F(ClientStartTest, EveryStartSurvivesItsSettingsFile) {
  // The 2.5 Updater key with its hive name, as a registry export writes it.
  const std::string section = "HKEY_CURRENT_USER\\Software\\Brelvo\\ClientUpdater\\2.5\\Updater";
  const std::string header = "Windows Registry Editor Version 5.00\r\n\r\n[" + section + "]\r\n";
  struct Case {
    const char* what;
    std::string bytes;
    int updateKind;
    std::string path;
    bool keptAside;
    std::string note;  // the start of the one line for the boot log; empty: none
  };
  const std::vector<Case> cases = {
      {"regedit /A writes ANSI text",
       "REGEDIT4\r\n\r\n[" + section +
           "]\r\n\"UpdateKind\"=dword:00000001\r\n"
           "\"Path\"=\"\\\\\\\\srv\\\\\xCE\xE1\xF9\xE0\xFF \xEF\xE0\xEF\xEA\xE0\"\r\n\r\n",
       1, "\\\\srv\\Общая папка", false, ""},
      {"a torn line", header + "\"UpdateKind\"=dword:00000001\r\n\"Path\"=\"\\\\\\\\sr", 3, "",
       true, "Settings file cannot be read: " + env_.UserRegistryFile() + ":5: "},
      {"random bytes", std::string("\x8F\x00\x13\xF1 \xC7\xFF\x7F\x01[\x80\n\x02", 13), 3, "", true,
       "Settings file cannot be read: " + env_.UserRegistryFile() + ":1: "},
      {"reg add without /t stores a number as REG_SZ", header + "\"UpdateKind\"=\"4\"\r\n", 4, "",
       false, ""},
      {"a REG_SZ that is no number", header + "\"UpdateKind\"=\"четыре\"\r\n", 3, "", false,
       "Registry value \"UpdateKind\" of " + section +
           " is REG_SZ, not a number; its default 3 is used"},
  };
  const std::string client = Client(2, 5);
  const std::string folder = env_.Dir() / "config/Brelvo";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Clears files put aside by earlier cases, so the count below sees only this case's file.
    std::filesystem::remove_all(folder);
    env_.Dir().WriteFile("config/Brelvo/user.reg", c.bytes);
    ResetClientEnvironment();
    ApplyUpdaterEnvironment();

    const std::vector<std::string> notes = Prepare({}, client);

    EXPECT_EQ(UpdaterParams().UpdateKind_(), c.updateKind);
    EXPECT_EQ(UpdaterParams().Path(), c.path);
    ASSERT_EQ(notes.size(), c.note.empty() ? 0u : 1u);
    if (!c.note.empty()) {
      // rfind at position 0 checks only the start, because the parser's text after the position is
      // not fixed.
      EXPECT_EQ(notes[0].rfind(c.note, 0), 0u) << notes[0];
    }
    const std::vector<std::string> keptAside = KeptAside(folder);
    ASSERT_EQ(keptAside.size(), c.keptAside ? 1u : 0u);
    if (c.keptAside) {
      EXPECT_EQ(env_.Dir().ReadFile("config/Brelvo/" + keptAside[0]), c.bytes);
      EXPECT_NE(notes[0].find("; kept aside as " + folder + "/" + keptAside[0] +
                              ", a fresh one is started"),
                std::string::npos)
          << notes[0];
      // The fresh file already holds the Updater section written during Prepare.
      EXPECT_TRUE(env_.User().KeyExists(Env().RegKey + "Updater"))
          << "the fresh file holds the section";
    }
    DoneClientStart();
    DoneUpdaterParams();
  }
}

// HoldingChild takes the mutex in a separate process. While it holds the mutex, InstanceExists is
// true for either argument, while /INSTANCE makes it false at once. Once the child has gone, the
// lock is gone too.
TEST_F(ClientStartTest, InstanceExistsWhileAnotherProcessHoldsTheMutex) {
  Prepare({}, Client(1, 0));
  EXPECT_FALSE(InstanceExists(false));
  {
    HoldingChild child(InstanceMutexName());
    ASSERT_TRUE(child.Owned());
    EXPECT_TRUE(InstanceExists(false));
    EXPECT_TRUE(InstanceExists(true));
    {
      ScopedParamList instance({"/INSTANCE"});
      EXPECT_FALSE(InstanceExists(false)) << "/INSTANCE answers at once";
      EXPECT_FALSE(InstanceExists(true));
    }
  }
  EXPECT_FALSE(InstanceExists(false)) << "the lock died with its holder";
}

// InstanceExists(true) creates the mutex and returns false the first time. From then on this
// process holds it, so later calls return true and another process cannot take it. DoneClientStart
// releases it and clears the name.
TEST_F(ClientStartTest, InstanceExistsCreatesAndKeepsTheMutexUntilDone) {
  Prepare({}, Client(1, 0));
  EXPECT_FALSE(InstanceExists(true)) << "created anew";
  EXPECT_EQ(platform::FindNamedMutexHolder(InstanceMutexName()),
            platform::MutexHolder::kThisProcess);
  EXPECT_TRUE(InstanceExists(false)) << "this process holds it now";
  EXPECT_TRUE(InstanceExists(true)) << "it exists already";
  {
    HoldingChild child(InstanceMutexName());
    EXPECT_FALSE(child.Owned()) << "another process cannot take it";
  }

  const std::string name = InstanceMutexName();
  DoneClientStart();
  EXPECT_EQ(platform::FindNamedMutexHolder(name), platform::MutexHolder::kNobody);
  EXPECT_FALSE(InstanceExists(false)) << "no name, no instance";
}

}  // namespace
}  // namespace xel2
