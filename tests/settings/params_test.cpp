/*
 * Tests TParams through a small subclass against a per-test registry environment. Each test builds
 * parameters and fills them with Reset or Load, which call SetDefaults. It then checks both the
 * in-memory Variant and what reaches the Params section of the user store. Listeners are plain
 * functions that append to one shared call log, and the fixture clears that log before each test.
 * The tests pin down listener order and timing, which types a new parameter accepts, how Load
 * converts stored strings and which notes it records. The last test forks two writers to show that
 * concurrent changes to different names keep each other's values.
 */
#include "settings/params.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/reg_format.h"
#include "settings/ks_registry_env.h"
#include "util/client_env.h"

namespace xel2 {
namespace {

using platform::RegValue;

// The fixture's installation key without its leading backslash, followed by the Params section.
// Stored reads every value from here.
constexpr char kParamsKey[] = "Software\\Brelvo\\Test\\1.0\\Params";

// What the listeners saw, in order.
std::vector<std::string>& Calls() {
  // A function-local static, so listeners, which are plain functions with no context, can all
  // reach the same log.
  static std::vector<std::string> calls;
  return calls;
}
void ListenerA() {
  Calls().push_back("A");
}
void ListenerB() {
  Calls().push_back("B");
}

// Three parameters of the three stored types, plus hooks for the tests.
class TestParams : public TParams {
 public:
  using TParams::GetValue;
  using TParams::SetValue;

  // Value that SetDefaults gives UpdateKind. One test changes it between two Loads to see which
  // listeners fire.
  int defaultKind = 1;
  // When set, SetDefaults throws after all three values are set, so a test can check that Reset
  // recovers from a failure.
  bool throwInDefaults = false;

 protected:
  // Called by Reset and Load. The tests expect these SetValue calls never to reach the registry.
  void SetDefaults() override {
    SetValue("UpdateKind", defaultKind);
    SetValue("Path", "");
    SetValue("CheckUpdate", true);
    if (throwInDefaults) throw Exception("defaults failed");
  }
};

class ParamsTest : public ::testing::Test {
 protected:
  // Clears the log and the process-wide client environment so no test inherits another's RegKey. A
  // TestParams built afterwards turns this key into kParamsKey.
  ParamsTest() {
    Calls().clear();
    ResetClientEnvironment();
    ClientEnvironment().RegKey = "\\Software\\Brelvo\\Test\\1.0\\";
  }
  // Resets again so tests in other suites never see this key.
  ~ParamsTest() override { ResetClientEnvironment(); }

  // Reads the store of env_ directly, bypassing TParams, so tests see exactly what was written. An
  // empty optional means no value exists.
  std::optional<RegValue> Stored(const std::string& name) const {
    return env_.User().ReadValue(kParamsKey, name);
  }

  testing::ScopedRegistryEnv env_;
};

// Returns the message of the Exception that fn throws and checks that its class name is exactly
// Exception. If nothing is thrown it records a failure and returns an empty string; any exception
// not caught as Exception propagates.
std::string MessageOf(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const Exception& e) {
    EXPECT_EQ(std::string(e.ClassName()), "Exception");
    return e.Message();
  }
  ADD_FAILURE() << "nothing was thrown";
  return {};
}

// The registry path is fixed when TParams is constructed, so changing RegKey afterwards still
// writes under the old key. SetCurrentSection moves later writes to another section under that
// same key.
TEST_F(ParamsTest, SectionIsParamsBelowTheInstallationKeyOfConstruction) {
  TestParams params;
  EXPECT_EQ(params.CurrentSection(), "Params");
  ClientEnvironment().RegKey = "\\Software\\Brelvo\\Elsewhere\\";
  params.SetValue("New", 5);
  EXPECT_EQ(Stored("New"), RegValue::MakeDWord(5));

  params.SetCurrentSection("Updater");
  EXPECT_EQ(params.CurrentSection(), "Updater");
  params.SetValue("Other", 6);
  EXPECT_EQ(env_.User().ReadValue("Software\\Brelvo\\Test\\1.0\\Updater", "Other"),
            RegValue::MakeDWord(6));
}

// After Reset only the three defaults exist. GetValue, addListener and removeListener each throw
// the same not-found message naming the missing parameter.
TEST_F(ParamsTest, UnknownNamesRaiseNotFoundWithTheName) {
  TestParams params;
  params.Reset();
  const std::vector<std::pair<const char*, std::function<void()>>> calls = {
      {"GetValue", [&] { params.GetValue("Nope"); }},
      {"addListener", [&] { params.addListener("Nope", ListenerA); }},
      {"removeListener", [&] { params.removeListener("Nope", ListenerA); }},
  };
  for (const auto& [what, call] : calls) {
    SCOPED_TRACE(what);
    EXPECT_EQ(MessageOf(call), "Параметр Nope не найден");
  }
}

// GetValue and SetValue both ignore the case of the name, and the write still reaches the value
// read back as UpdateKind.
TEST_F(ParamsTest, NamesIgnoreCase) {
  TestParams params;
  params.Reset();
  EXPECT_EQ(params.GetValue("updatekind"), Variant(1));
  params.SetValue("UPDATEKIND", 4);
  EXPECT_EQ(params.GetValue("UpdateKind"), Variant(4));
  EXPECT_EQ(Stored("UpdateKind"), RegValue::MakeDWord(4));
}

// Setting an unknown name creates the parameter. Integers up to 32 bits and booleans are stored as
// DWORDs, with negatives in two's complement (-3 becomes 0xFFFFFFFD), and strings as REG_SZ.
// GetValue then returns a Variant equal to the one passed in.
TEST_F(ParamsTest, ANewParameterTakesItsTypeFromItsValue) {
  const struct {
    const char* what;
    Variant value;
    RegValue stored;
  } cases[] = {
      {"Int8", Variant(int8_t{-3}), RegValue::MakeDWord(static_cast<uint32_t>(-3))},
      {"UInt8", Variant(uint8_t{200}), RegValue::MakeDWord(200)},
      {"Int16", Variant(int16_t{-300}), RegValue::MakeDWord(static_cast<uint32_t>(-300))},
      {"UInt16", Variant(uint16_t{60000}), RegValue::MakeDWord(60000)},
      {"Int32", Variant(int32_t{-70000}), RegValue::MakeDWord(static_cast<uint32_t>(-70000))},
      {"UInt32", Variant(uint32_t{70000}), RegValue::MakeDWord(70000)},
      {"String", Variant("Путь"), RegValue::MakeString("Путь")},
      {"Bool true", Variant(true), RegValue::MakeDWord(1)},
      {"Bool false", Variant(false), RegValue::MakeDWord(0)},
  };
  TestParams params;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case name is also the parameter name, so every SetValue here creates a new parameter.
    params.SetValue(c.what, c.value);
    EXPECT_EQ(Stored(c.what), c.stored);
    EXPECT_EQ(params.GetValue(c.what), c.value);
  }
}

// A new parameter of any other Variant type is refused with an exception; int64 has a message of
// its own. The parameter is not created, so GetValue then reports it missing.
TEST_F(ParamsTest, ANewParameterOfAnotherTypeIsRefusedAndNotAdded) {
  const struct {
    const char* what;
    Variant value;
    const char* message;
  } cases[] = {
      {"Int64", Variant(int64_t{3}), "Параметр int64 пока не обрабатывается"},
      {"Double", Variant(1.5), "Неверный тип параметра"},
      {"Currency", Variant(Currency{10000}), "Неверный тип параметра"},
      {"Date", Variant(VarDate{45000}), "Неверный тип параметра"},
      {"Null", Variant::Null(), "Неверный тип параметра"},
      {"Empty", Variant(), "Неверный тип параметра"},
  };
  TestParams params;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(MessageOf([&] { params.SetValue(c.what, c.value); }), c.message);
    EXPECT_EQ(MessageOf([&] { params.GetValue(c.what); }),
              std::string("Параметр ") + c.what + " не найден");
  }
  // Even the refused writes must not have created the Params key.
  EXPECT_FALSE(env_.User().KeyExists(kParamsKey));
}

// Once UpdateKind holds the Int32 3, setting any Variant that compares equal to it counts as no
// change: no listener runs and nothing is written. This holds for int8, uint32, double,
// Currency{30000} and the string "3".
TEST_F(ParamsTest, AnEqualValueOfAnotherTypeChangesNothing) {
  TestParams params;
  params.Load();
  params.addListener("UpdateKind", ListenerA);
  params.SetValue("UpdateKind", 3);
  // ListenerA ran once, which proves it is attached before the log is cleared.
  ASSERT_EQ(Calls().size(), 1u);
  Calls().clear();
  // Deleted behind its back, so a write would show.
  env_.User().DeleteValue(kParamsKey, "UpdateKind");

  const Variant equal[] = {Variant(int8_t{3}), Variant(uint32_t{3}), Variant(3.0),
                           Variant(Currency{30000}), Variant("3")};
  for (const Variant& value : equal) {
    SCOPED_TRACE(VarTypeName(value.Type()));
    params.SetValue("UpdateKind", value);
    // The type stays Int32 even for the double and the string, so the equal value was not taken
    // over.
    EXPECT_EQ(params.GetValue("UpdateKind").Type(), VarType::Int32);
    EXPECT_TRUE(Calls().empty());
    EXPECT_FALSE(Stored("UpdateKind").has_value());
  }
}

// Adding the same listener twice to one name keeps a single entry. Listeners run in the order
// first added and only for their own name. Removing a listener twice, or from a name that has
// none, does not throw.
TEST_F(ParamsTest, ListenersRunOnceEachInTheOrderAddedBeforeTheWrite) {
  TestParams params;
  params.Load();
  params.addListener("UpdateKind", ListenerA);
  params.addListener("UpdateKind", ListenerB);
  params.addListener("UpdateKind", ListenerA);
  params.addListener("Path", ListenerB);

  params.SetValue("UpdateKind", 2);
  // A runs once although it was added twice, and B, attached to Path, stays silent.
  EXPECT_EQ(Calls(), (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(Stored("UpdateKind"), RegValue::MakeDWord(2));

  Calls().clear();
  // The second removal finds nothing to remove and must still succeed.
  params.removeListener("UpdateKind", ListenerA);
  params.removeListener("UpdateKind", ListenerA);
  params.removeListener("CheckUpdate", ListenerA);  // never had one
  params.SetValue("UpdateKind", 3);
  EXPECT_EQ(Calls(), (std::vector<std::string>{"B"}));
}

// A listener that looks at the registry while it runs.
std::string gUserFile;
// Set by RecordStoredKind, which opens its own RegistryStore on the user file and so sees the file
// itself rather than TParams' memory.
std::optional<RegValue> gSeenByListener;
void RecordStoredKind() {
  gSeenByListener = platform::RegistryStore(gUserFile).ReadValue(kParamsKey, "UpdateKind");
}

// A listener runs before the new value is written, so reading the registry from inside it still
// finds the previous 2.
TEST_F(ParamsTest, ListenersSeeTheOldStoredValue) {
  gUserFile = env_.UserFile();
  TestParams params;
  params.Load();
  params.SetValue("UpdateKind", 2);
  params.addListener("UpdateKind", RecordStoredKind);
  params.SetValue("UpdateKind", 5);
  EXPECT_EQ(gSeenByListener, RegValue::MakeDWord(2));
  EXPECT_EQ(Stored("UpdateKind"), RegValue::MakeDWord(5));
}

// A string that cannot become the parameter's DWORD is still taken in memory, and listeners still
// run. The write then throws EVariantTypeCastError and the store keeps the old 2.
TEST_F(ParamsTest, AValueThatDoesNotConvertFailsTheWriteAfterValueAndListeners) {
  TestParams params;
  params.Load();
  params.SetValue("UpdateKind", 2);
  params.addListener("UpdateKind", ListenerA);
  EXPECT_THROW(params.SetValue("UpdateKind", "abc"), EVariantTypeCastError);
  // Memory and store now disagree: memory holds "abc" while the registry still has 2.
  EXPECT_EQ(params.GetValue("UpdateKind"), Variant("abc"));
  EXPECT_EQ(Calls(), (std::vector<std::string>{"A"}));
  EXPECT_EQ(Stored("UpdateKind"), RegValue::MakeDWord(2));
}

// Reset alone writes no defaults. When SetDefaults throws, Reset passes the exception on, and a
// later SetValue writes again, which shows the no-write mode was switched back.
TEST_F(ParamsTest, ResetWritesNothingAndRestoresTheModeWhenDefaultsThrow) {
  TestParams params;
  params.Reset();
  EXPECT_FALSE(env_.User().KeyExists(kParamsKey));

  params.throwInDefaults = true;
  EXPECT_EQ(MessageOf([&] { params.Reset(); }), "defaults failed");
  params.SetValue("UpdateKind", 7);
  EXPECT_EQ(Stored("UpdateKind"), RegValue::MakeDWord(7));
}

// Load applies the defaults and then overwrites each from a stored value found by name regardless
// of case. Here "updatekind" fills UpdateKind and keeps its Int32 type, and DWORD 0 gives false
// for the Boolean.
TEST_F(ParamsTest, LoadTakesStoredValuesAndLeavesMissingDefaultsUnwritten) {
  env_.User().WriteValue(kParamsKey, "updatekind", RegValue::MakeDWord(5));
  env_.User().WriteValue(kParamsKey, "CheckUpdate", RegValue::MakeDWord(0));
  TestParams params;
  params.Load();
  EXPECT_EQ(params.GetValue("UpdateKind"), Variant(5));
  EXPECT_EQ(params.GetValue("UpdateKind").Type(), VarType::Int32);
  EXPECT_EQ(params.GetValue("CheckUpdate"), Variant(false));
  // Path has nothing stored, so it keeps its empty default without being written; only the two
  // pre-written values exist afterwards.
  EXPECT_EQ(params.GetValue("Path"), Variant(""));
  EXPECT_FALSE(Stored("Path").has_value());
  EXPECT_EQ(env_.User().ValueNames(kParamsKey).size(), 2u);
}

// Path's default equals its current value, so B stays silent. The whole user file is compared byte
// for byte to show that this Load wrote nothing.
TEST_F(ParamsTest, LoadCallsListenersOnlyForDefaultsThatChangeAndWritesNothing) {
  TestParams params;
  params.Load();
  params.SetValue("UpdateKind", 7);
  params.addListener("UpdateKind", ListenerA);
  params.addListener("Path", ListenerB);
  params.defaultKind = 2;
  // The user file captured as text, so any write, even of equal values, would change it.
  const std::string before = env_.Dir().ReadFile("config/Brelvo/user.reg");

  params.Load();
  // Reset moved 7 back to the default 2; the stored 7 then came back without a listener.
  EXPECT_EQ(Calls(), (std::vector<std::string>{"A"}));
  EXPECT_EQ(params.GetValue("UpdateKind"), Variant(7));
  EXPECT_EQ(env_.Dir().ReadFile("config/Brelvo/user.reg"), before);
}

// What other tools store: "reg add" without "/t" makes a REG_SZ of every number.
TEST_F(ParamsTest, LoadReadsNumbersFromStringsAndPassesOverOtherKinds) {
  // Each note names the full HKEY_CURRENT_USER path, says what kind was found and gives the
  // default that was kept. Numbers parse from REG_SZ and REG_EXPAND_SZ as signed decimal only:
  // "-2" parses, while "$1F", an empty text and 4294967296 (one past 32 bits) all fall back to 1.
  const std::string path = "HKEY_CURRENT_USER\\Software\\Brelvo\\Test\\1.0\\Params";
  const std::string textForNumber = "Registry value \"UpdateKind\" of " + path +
                                    " is REG_SZ, not a number; its default 1 is used";
  struct Case {
    const char* what;
    const char* name;
    RegValue stored;
    Variant expected;
    std::string note;  // empty: nothing is noted
  };
  // A REG_QWORD is refused even for a Boolean. A text parameter accepts REG_EXPAND_SZ as it
  // stands, so "%X%" is kept unexpanded.
  const std::vector<Case> cases = {
      {"a number as REG_SZ", "UpdateKind", RegValue::MakeString("4"), Variant(4), ""},
      {"a negative number as REG_SZ", "UpdateKind", RegValue::MakeString("-2"), Variant(-2), ""},
      {"a number as REG_EXPAND_SZ", "UpdateKind", RegValue::MakeExpandString("7"), Variant(7), ""},
      {"a Boolean as REG_SZ", "CheckUpdate", RegValue::MakeString("0"), Variant(false), ""},
      {"a text where a number belongs", "UpdateKind", RegValue::MakeString("четыре"), Variant(1),
       textForNumber},
      {"a hexadecimal text", "UpdateKind", RegValue::MakeString("$1F"), Variant(1), textForNumber},
      {"a number too large", "UpdateKind", RegValue::MakeString("4294967296"), Variant(1),
       textForNumber},
      {"an empty text", "UpdateKind", RegValue::MakeString(""), Variant(1), textForNumber},
      {"binary data", "UpdateKind", RegValue::MakeBinary({4, 0, 0, 0}), Variant(1),
       "Registry value \"UpdateKind\" of " + path +
           " is REG_BINARY, not a number; its default 1 is used"},
      {"a 64-bit number", "CheckUpdate", RegValue::MakeQWord(1), Variant(true),
       "Registry value \"CheckUpdate\" of " + path + " is REG_QWORD, not a number; its default " +
           Variant(true).ToString() + " is used"},
      {"a number where a text belongs", "Path", RegValue::MakeDWord(3), Variant(""),
       "Registry value \"Path\" of " + path +
           " is REG_DWORD, not a text; its default \"\" is used"},
      {"a list where a text belongs", "Path", RegValue::MakeMultiString({"a"}), Variant(""),
       "Registry value \"Path\" of " + path +
           " is REG_MULTI_SZ, not a text; its default \"\" is used"},
      {"a text as REG_EXPAND_SZ", "Path", RegValue::MakeExpandString("%X%"), Variant("%X%"), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts with the key deleted, so earlier cases leave nothing behind.
    env_.User().DeleteKey(kParamsKey);
    env_.User().WriteValue(kParamsKey, c.name, c.stored);
    TestParams params;

    params.Load();

    EXPECT_EQ(params.GetValue(c.name), c.expected);
    // Each case stores a single value, so LoadNotes holds at most one note.
    EXPECT_EQ(params.LoadNotes(),
              c.note.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.note});
    EXPECT_EQ(Stored(c.name), c.stored) << "Load writes nothing";
  }
}

// A user file whose body has no valid key line makes Load throw the open-section Exception with
// the full path.
TEST_F(ParamsTest, LoadPassesAnUnreadableSectionThrough) {
  env_.Dir().WriteFile("config/Brelvo/user.reg",
                       "Windows Registry Editor Version 5.00\n\nnot a key line\n");
  TestParams params;
  EXPECT_EQ(MessageOf([&] { params.Load(); }),
            "Impossible to open section in the registry, the path:  "
            "HKEY_CURRENT_USER\\Software\\Brelvo\\Test\\1.0\\Params");
}

// Changes one parameter many times in a child process; the exit code tells how it went.
[[noreturn]] void ChangeInChild(int startPipe, const std::string& name, int last) {
  // Exit code 0 means every write succeeded, 2 means an exception and 3 means the start byte never
  // arrived. _exit skips the atexit handlers inherited from the parent.
  int code = 0;
  try {
    char go = 0;
    // Blocks until the parent writes, so both children begin writing together.
    if (read(startPipe, &go, 1) != 1) _exit(3);
    // Built after the fork, so each child has its own instance and loads what the parent already
    // stored.
    TestParams params;
    params.Load();
    for (int value = 0; value <= last; ++value) params.SetValue(name, value);
  } catch (...) {
    code = 2;
  }
  _exit(code);
}

// Each child writes 0 up to last into its own name while the other runs. The check passes only if
// no child's writes undo the other's values or the parent's Path.
TEST_F(ParamsTest, TwoProcessesChangingDifferentParametersKeepBoth) {
  TestParams params;
  params.Load();
  params.SetValue("UpdateKind", 0);
  params.SetValue("Path", "kept");

  int start[2];
  ASSERT_EQ(pipe(start), 0);
  const struct {
    const char* name;
    int last;
  } children[] = {{"UpdateKind", 40}, {"Other", 41}};
  std::vector<pid_t> pids;
  for (const auto& child : children) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) ChangeInChild(start[0], child.name, child.last);
    pids.push_back(pid);
  }
  // Both start together, so their changes interleave.
  ASSERT_EQ(write(start[1], "gg", 2), 2);
  // The children hold their own copies of the pipe, so the parent can close both ends once it has
  // written.
  close(start[0]);
  close(start[1]);
  for (const pid_t pid : pids) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }

  EXPECT_EQ(Stored("UpdateKind"), RegValue::MakeDWord(40));
  EXPECT_EQ(Stored("Other"), RegValue::MakeDWord(41));
  EXPECT_EQ(Stored("Path"), RegValue::MakeString("kept"));
  // The parent's in-memory 0 is stale, so reloading must pick up the child's 40.
  params.Load();
  EXPECT_EQ(params.GetValue("UpdateKind"), Variant(40));
}

}  // namespace
}  // namespace xel2
