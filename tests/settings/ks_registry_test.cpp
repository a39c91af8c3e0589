/*
 * Tests TKsRegistry against a per-test ScopedRegistryEnv, whose user and machine registry files
 * lie in a temporary folder that the tests also read and plant directly through RegistryStore. A
 * TKsRegistry keeps a root key kind, a root section, a section, an access mode and possibly an
 * open key. Reads with a default open, or create, the key and leave it open. Writes close it
 * whether they succeed or fail. DeleteValue acts only on the key open at that moment. Errors are
 * checked by class name and exact message.
 */
#include "settings/ks_registry.h"

#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>
#include <vector>

#include "platform/reg_format.h"
#include "settings/ks_registry_env.h"

namespace xel2 {
namespace {

using platform::RegType;
using platform::RegValue;

// Root plus the section "Updater" names kKey, the same key as the store addresses it, without a
// root key name or leading backslash. kUserPath is what FullPath reports for the current user.
constexpr char kRoot[] = "\\Software\\Brelvo\\ClientUpdater\\1.0\\";
constexpr char kKey[] = "Software\\Brelvo\\ClientUpdater\\1.0\\Updater";
constexpr char kUserPath[] = "HKEY_CURRENT_USER\\Software\\Brelvo\\ClientUpdater\\1.0\\Updater";
// A header followed by a line the store's text format cannot parse, so any open of this file fails
// with RegFormatError.
constexpr char kCorrupt[] = "Windows Registry Editor Version 5.00\n\nthis is not a key line\n";

// The message of the exception fn throws, and its class name; fails the test when it throws
// none or one that is not ours.
struct Thrown {
  std::string ClassName;
  std::string Message;
};

// Only Exception is caught; anything else escapes and fails the test through gtest. When nothing
// is thrown, the empty Thrown makes the caller's comparisons fail as well.
Thrown Catch(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const Exception& e) {
    return {e.ClassName(), e.Message()};
  }
  ADD_FAILURE() << "nothing was thrown";
  return {};
}

// The store failure nested in an open error, or nothing.
std::exception_ptr NestedCause(const Exception& e) {
  // An exception thrown with std::throw_with_nested also derives from std::nested_exception, so
  // the dynamic_cast finds the wrapped cause. Otherwise the result is nullptr.
  const auto* nested = dynamic_cast<const std::nested_exception*>(&e);
  return nested != nullptr ? nested->nested_ptr() : nullptr;
}

class KsRegistryTest : public ::testing::Test {
 protected:
  // Sets both root and section on every call and returns reg_, so a test can chain a call on the
  // configured object.
  TKsRegistry& Section() {
    reg_.SetRootSection(kRoot);
    reg_.SetSection("Updater");
    return reg_;
  }
  // Reads straight from the user file, bypassing TKsRegistry, and requires the Binary kind.
  std::vector<uint8_t> StoredBytes(const std::string& name) const {
    const std::optional<RegValue> value = env_.User().ReadValue(kKey, name);
    EXPECT_TRUE(value.has_value()) << name;
    if (!value) return {};
    EXPECT_EQ(value->Type, RegType::Binary) << name;
    return value->Bytes;
  }

  testing::ScopedRegistryEnv env_;
  TKsRegistry reg_;
};

// A fresh object opens nothing and creates no user file. CreateSection builds an object whose
// section is already set.
TEST_F(KsRegistryTest, StartsWithTheSoftwareKeyOfTheCurrentUser) {
  EXPECT_EQ(reg_.RootSection(), "\\Software\\");
  EXPECT_EQ(reg_.Section(), "");
  EXPECT_EQ(reg_.TypeSection(), TTypeSection::tHKEY_CURRENT_USER);
  EXPECT_EQ(reg_.TypeAccess(), TTypeAccess::tKEY_ALL_ACCESS);
  EXPECT_FALSE(reg_.IsKeyOpen());
  EXPECT_FALSE(std::filesystem::exists(env_.UserFile()));
  EXPECT_EQ(TKsRegistry::CreateSection("Updater")->Section(), "Updater");
}

// A backslash is appended only when one is missing. An empty root stays empty.
TEST_F(KsRegistryTest, RootSectionAlwaysEndsWithABackslash) {
  const struct {
    const char* given;
    const char* stored;
  } cases[] = {
      {"\\Software\\Brelvo", "\\Software\\Brelvo\\"},
      {"\\Software\\Brelvo\\", "\\Software\\Brelvo\\"},
      {"Software", "Software\\"},
      {"\\", "\\"},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.given);
    reg_.SetRootSection(c.given);
    EXPECT_EQ(reg_.RootSection(), c.stored);
  }
}

// "Empty" in any letter case clears the section, and an empty text leaves "Before" untouched. Near
// matches such as "Empty1" or " Empty" are stored verbatim.
TEST_F(KsRegistryTest, SectionWithRulesClearsOnEmptyAndIgnoresAnEmptyText) {
  const struct {
    const char* given;
    const char* section;
  } cases[] = {
      {"Empty", ""},          {"EMPTY", ""},        {"eMpTy", ""},        {"", "Before"},
      {"Updater", "Updater"}, {"Empty1", "Empty1"}, {" Empty", " Empty"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.given);
    reg_.SetSection("Before");
    reg_.SetSectionWithRules(c.given);
    EXPECT_EQ(reg_.Section(), c.section);
  }
}

// For example, "HKEY_CURRENT_USER" + "\Software\...\1.0\" + "Updater" gives kUserPath. Switching
// the root key kind changes only the first part.
TEST_F(KsRegistryTest, FullPathJoinsTheRootKeyNameRootSectionAndSection) {
  Section();
  EXPECT_EQ(reg_.FullPath(), kUserPath);
  reg_.SetTypeSection(TTypeSection::tHKEY_LOCAL_MACHINE);
  EXPECT_EQ(reg_.FullPath(), "HKEY_LOCAL_MACHINE\\Software\\Brelvo\\ClientUpdater\\1.0\\Updater");
}

// Every read without a default, by name, so that a table covers the whole family.
using NamedRead = std::pair<const char*, std::function<void(TKsRegistry&, const std::string&)>>;
// The function-local static table is built once. ReadBinaryData is included because its signature
// has no default form.
const std::vector<NamedRead>& ReadsWithoutDefault() {
  static const std::vector<NamedRead> reads = {
      {"ReadBool", [](TKsRegistry& r, const std::string& n) { r.ReadBool(n); }},
      {"ReadInteger", [](TKsRegistry& r, const std::string& n) { r.ReadInteger(n); }},
      {"ReadString", [](TKsRegistry& r, const std::string& n) { r.ReadString(n); }},
      {"ReadFloat", [](TKsRegistry& r, const std::string& n) { r.ReadFloat(n); }},
      {"ReadCurrency", [](TKsRegistry& r, const std::string& n) { r.ReadCurrency(n); }},
      {"ReadDate", [](TKsRegistry& r, const std::string& n) { r.ReadDate(n); }},
      {"ReadTime", [](TKsRegistry& r, const std::string& n) { r.ReadTime(n); }},
      {"ReadDateTime", [](TKsRegistry& r, const std::string& n) { r.ReadDateTime(n); }},
      {"ReadBinaryData",
       [](TKsRegistry& r, const std::string& n) {
         std::array<uint8_t, 16> buffer{};
         r.ReadBinaryData(n, buffer);
       }},
  };
  return reads;
}

// For both root key kinds, every read without a default of a missing value throws a plain
// Exception naming the value and the full path of that kind.
TEST_F(KsRegistryTest, ReadWithoutDefaultOfAMissingValueNamesValueAndFullPath) {
  for (const TTypeSection root :
       {TTypeSection::tHKEY_CURRENT_USER, TTypeSection::tHKEY_LOCAL_MACHINE}) {
    Section().SetTypeSection(root);
    const std::string path =
        root == TTypeSection::tHKEY_CURRENT_USER
            ? kUserPath
            : "HKEY_LOCAL_MACHINE\\Software\\Brelvo\\ClientUpdater\\1.0\\Updater";
    for (const auto& [what, read] : ReadsWithoutDefault()) {
      SCOPED_TRACE(std::string(what) + " " + path);
      // The init-capture copies the structured binding into the lambda.
      const Thrown thrown = Catch([&, read = read] { read(reg_, "UpdateKind"); });
      EXPECT_EQ(thrown.ClassName, "Exception");
      EXPECT_EQ(thrown.Message,
                "Parameter UpdateKind not found in the registry, the path: " + path);
    }
  }
}

// Defaults are returned but never written, so the key is created empty. It stays open, and later
// reads with defaults on it leave it empty.
TEST_F(KsRegistryTest, ReadWithDefaultOfAMissingValueCreatesTheEmptyKeyAndKeepsItOpen) {
  EXPECT_EQ(Section().ReadInteger("UpdateKind", 42), 42);
  EXPECT_TRUE(reg_.IsKeyOpen());
  EXPECT_TRUE(env_.User().KeyExists(kKey));
  EXPECT_TRUE(env_.User().ValueNames(kKey).empty());

  EXPECT_TRUE(reg_.ReadBool("Flag", true));
  EXPECT_EQ(reg_.ReadString("Path", "def"), "def");
  EXPECT_EQ(reg_.ReadFloat("F", 2.5), 2.5);
  EXPECT_EQ(reg_.ReadCurrency("C", Currency{7}), Currency{7});
  EXPECT_EQ(reg_.ReadDateTime("D", 45000.25), 45000.25);
  EXPECT_TRUE(env_.User().ValueNames(kKey).empty());
}

// With the user file corrupt, every call that opens the key fails the same way, reads and writes
// alike. The message has two blanks before the path, and the store's RegFormatError is nested as
// the cause. The key stays closed and the file is not rewritten.
TEST_F(KsRegistryTest, OpenErrorNamesThePathWithTwoBlanksAndKeepsTheCause) {
  env_.Dir().WriteFile("config/Brelvo/user.reg", kCorrupt);
  const std::string expected =
      std::string("Impossible to open section in the registry, the path:  ") + kUserPath;
  const std::vector<std::pair<const char*, std::function<void()>>> calls = {
      {"Open", [&] { reg_.Open(); }},
      {"ValueExists", [&] { reg_.ValueExists("A"); }},
      {"ReadInteger", [&] { reg_.ReadInteger("A"); }},
      {"ReadString with default", [&] { reg_.ReadString("A", "x"); }},
      {"WriteInteger", [&] { reg_.WriteInteger("A", 1); }},
      {"WriteString", [&] { reg_.WriteString("A", "x"); }},
  };
  Section();
  for (const auto& [what, call] : calls) {
    SCOPED_TRACE(what);
    try {
      call();
      ADD_FAILURE() << "nothing was thrown";
    } catch (const Exception& e) {
      EXPECT_EQ(std::string(e.ClassName()), "Exception");
      EXPECT_EQ(e.Message(), expected);
      const std::exception_ptr cause = NestedCause(e);
      ASSERT_TRUE(cause);
      EXPECT_THROW(std::rethrow_exception(cause), platform::RegFormatError);
    }
    EXPECT_FALSE(reg_.IsKeyOpen());
  }
  EXPECT_EQ(env_.Dir().ReadFile("config/Brelvo/user.reg"), kCorrupt);
}

// With read access, even a read with a default gives the open error instead of creating the key,
// and no user file appears.
TEST_F(KsRegistryTest, ReadAccessNeverCreatesTheSection) {
  Section().SetTypeAccess(TTypeAccess::tKEY_READ);
  const Thrown thrown = Catch([&] { reg_.ReadInteger("UpdateKind", 1); });
  EXPECT_EQ(thrown.Message,
            std::string("Impossible to open section in the registry, the path:  ") + kUserPath);
  EXPECT_FALSE(std::filesystem::exists(env_.UserFile()));
}

// Read access still reads an existing value and opens the key. A write raises a system_error with
// permission_denied and closes the key, DeleteKey returns false, and the file stays byte for byte
// the same.
TEST_F(KsRegistryTest, ReadAccessReadsAnExistingSectionAndRefusesWrites) {
  env_.User().WriteValue(kKey, "UpdateKind", RegValue::MakeDWord(3));
  const std::string before = env_.Dir().ReadFile("config/Brelvo/user.reg");
  Section().SetTypeAccess(TTypeAccess::tKEY_READ);

  EXPECT_EQ(reg_.ReadInteger("UpdateKind"), 3);
  EXPECT_TRUE(reg_.IsKeyOpen());
  try {
    reg_.WriteInteger("UpdateKind", 4);
    ADD_FAILURE() << "the write went through";
  } catch (const std::system_error& e) {
    EXPECT_EQ(e.code(), std::errc::permission_denied);
  }
  EXPECT_FALSE(reg_.IsKeyOpen());
  EXPECT_FALSE(reg_.DeleteKey());
  EXPECT_EQ(env_.Dir().ReadFile("config/Brelvo/user.reg"), before);
}

// The write at 686 succeeds and the one at 691 fails, and either way the key ends closed.
// DeleteValue then returns false because no key is open, and the value A keeps 1.
TEST_F(KsRegistryTest, WriteClosesTheKeyWhetherItSucceedsOrFails) {
  Section().ReadInteger("A", 0);
  ASSERT_TRUE(reg_.IsKeyOpen());
  reg_.WriteInteger("A", 1);
  EXPECT_FALSE(reg_.IsKeyOpen());

  reg_.ReadInteger("A", 0);
  // The store refuses a value name that its text form could not carry.
  EXPECT_THROW(reg_.WriteInteger("bad\nname", 1), std::system_error);
  EXPECT_FALSE(reg_.IsKeyOpen());
  EXPECT_FALSE(reg_.DeleteValue("A"));
  EXPECT_EQ(env_.User().ReadValue(kKey, "A"), RegValue::MakeDWord(1));
}

// Each integer is stored as a DWORD of its bit pattern. INT_MIN goes in as 0x80000000 and reads
// back as INT_MIN. ReadBool is true for any nonzero value, for example -5.
TEST_F(KsRegistryTest, IntegersAndBooleansAreThirtyTwoBitNumbers) {
  const int integers[] = {0, 1, -5, INT_MAX, INT_MIN};
  for (const int value : integers) {
    SCOPED_TRACE(value);
    Section().WriteInteger("I", value);
    EXPECT_EQ(env_.User().ReadValue(kKey, "I"), RegValue::MakeDWord(static_cast<uint32_t>(value)));
    EXPECT_EQ(reg_.ReadInteger("I"), value);
    EXPECT_EQ(reg_.ReadBool("I"), value != 0);
  }
  reg_.WriteBool("B", true);
  EXPECT_EQ(env_.User().ReadValue(kKey, "B"), RegValue::MakeDWord(1));
  EXPECT_TRUE(reg_.ReadBool("B"));
  reg_.WriteBool("B", false);
  EXPECT_EQ(env_.User().ReadValue(kKey, "B"), RegValue::MakeDWord(0));
  // The default applies only to a missing value, so a stored false wins over the default true.
  EXPECT_FALSE(reg_.ReadBool("B", true));
}

// String and ExpandString keep their kinds in the file, and ReadString returns both as stored,
// with no expansion of %HOME%. A stored empty string is returned instead of the default.
TEST_F(KsRegistryTest, StringsKeepTheirKindAndBothReadAsText) {
  Section().WriteString("S", "Путь C:\\Клиент");
  EXPECT_EQ(env_.User().ReadValue(kKey, "S"), RegValue::MakeString("Путь C:\\Клиент"));
  EXPECT_EQ(reg_.ReadString("S"), "Путь C:\\Клиент");

  reg_.WriteExpandString("E", "%HOME%\\bin");
  EXPECT_EQ(env_.User().ReadValue(kKey, "E"), RegValue::MakeExpandString("%HOME%\\bin"));
  EXPECT_EQ(reg_.ReadString("E"), "%HOME%\\bin");

  reg_.WriteString("Empty", "");
  EXPECT_EQ(reg_.ReadString("Empty", "def"), "");
}

// Doubles are stored as their IEEE bytes in little-endian order: 1.5 is 0x3FF8000000000000, so the
// low six bytes are zero. Currency is its 64-bit integer, where -12345 is ...FFFFCFC7.
TEST_F(KsRegistryTest, FloatsCurrencyAndDatesAreEightLittleEndianBytes) {
  Section().WriteFloat("F", 1.5);
  EXPECT_EQ(StoredBytes("F"), (std::vector<uint8_t>{0, 0, 0, 0, 0, 0, 0xF8, 0x3F}));
  EXPECT_EQ(reg_.ReadFloat("F"), 1.5);

  reg_.WriteCurrency("C", Currency{-12345});  // -1.2345
  EXPECT_EQ(StoredBytes("C"),
            (std::vector<uint8_t>{0xC7, 0xCF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(reg_.ReadCurrency("C"), Currency{-12345});

  // Date, Time and DateTime each store 8 bytes, and each reads back the whole moment unchanged.
  // ReadFloat reads the DateTime bytes as the same double.
  const TDateTime moment = 46005.572627315;
  const std::vector<std::pair<const char*, std::function<void()>>> writes = {
      {"Date", [&] { reg_.WriteDate("Date", moment); }},
      {"Time", [&] { reg_.WriteTime("Time", moment); }},
      {"DateTime", [&] { reg_.WriteDateTime("DateTime", moment); }},
  };
  for (const auto& [name, write] : writes) {
    SCOPED_TRACE(name);
    write();
    EXPECT_EQ(StoredBytes(name).size(), 8u);
  }
  EXPECT_EQ(reg_.ReadDate("Date"), moment);
  EXPECT_EQ(reg_.ReadTime("Time"), moment);
  EXPECT_EQ(reg_.ReadDateTime("DateTime"), moment);
  EXPECT_EQ(reg_.ReadFloat("DateTime"), moment);
}

// ReadBinaryData copies into the start of the buffer and returns the byte count, leaving the rest
// (0xAA here) untouched. A buffer that is too small raises ERegistryException and is left as it
// was. An empty value returns 0.
TEST_F(KsRegistryTest, BinaryDataRoundTripsWithinTheBuffer) {
  const std::vector<uint8_t> data = {0x00, 0xFF, 0x10};
  Section().WriteBinaryData("Bin", data);
  EXPECT_EQ(StoredBytes("Bin"), data);

  std::array<uint8_t, 8> buffer{};
  buffer.fill(0xAA);
  EXPECT_EQ(reg_.ReadBinaryData("Bin", buffer), 3u);
  EXPECT_EQ((std::vector<uint8_t>(buffer.begin(), buffer.begin() + 4)),
            (std::vector<uint8_t>{0x00, 0xFF, 0x10, 0xAA}));

  std::array<uint8_t, 2> small{};
  const Thrown thrown = Catch([&] { reg_.ReadBinaryData("Bin", small); });
  EXPECT_EQ(thrown.ClassName, "ERegistryException");
  EXPECT_EQ(thrown.Message, "Invalid data type for 'Bin'");
  EXPECT_EQ(small, (std::array<uint8_t, 2>{}));

  reg_.WriteBinaryData("None", {});
  EXPECT_EQ(reg_.ReadBinaryData("None", small), 0u);
}

// A value of the wrong kind raises ERegistryException even when a default is given, since defaults
// cover only missing values. A QWORD is no integer, and only exactly eight binary bytes read as a
// float, date, currency or bool.
TEST_F(KsRegistryTest, AValueOfAnotherKindRaisesTheRegistryError) {
  const RegValue eight = RegValue::MakeBinary({1, 2, 3, 4, 5, 6, 7, 8});
  const struct {
    const char* what;
    RegValue stored;
    std::function<void(TKsRegistry&)> read;
  } cases[] = {
      {"string as integer", RegValue::MakeString("5"), [](TKsRegistry& r) { r.ReadInteger("V"); }},
      {"string as integer with default", RegValue::MakeString("5"),
       [](TKsRegistry& r) { r.ReadInteger("V", 1); }},
      {"qword as integer", RegValue::MakeQWord(5), [](TKsRegistry& r) { r.ReadInteger("V"); }},
      {"binary as bool", eight, [](TKsRegistry& r) { r.ReadBool("V", false); }},
      {"dword as string", RegValue::MakeDWord(5), [](TKsRegistry& r) { r.ReadString("V", ""); }},
      {"multi-string as string", RegValue::MakeMultiString({"a", "b"}),
       [](TKsRegistry& r) { r.ReadString("V"); }},
      {"dword as float", RegValue::MakeDWord(5), [](TKsRegistry& r) { r.ReadFloat("V"); }},
      {"four bytes as float", RegValue::MakeBinary({1, 2, 3, 4}),
       [](TKsRegistry& r) { r.ReadFloat("V", 0); }},
      {"nine bytes as date", RegValue::MakeBinary({1, 2, 3, 4, 5, 6, 7, 8, 9}),
       [](TKsRegistry& r) { r.ReadDateTime("V"); }},
      {"string as currency", RegValue::MakeString("1"),
       [](TKsRegistry& r) { r.ReadCurrency("V"); }},
      {"string as binary", RegValue::MakeString("abc"),
       [](TKsRegistry& r) {
         std::array<uint8_t, 16> buffer{};
         r.ReadBinaryData("V", buffer);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case overwrites V through the store and then reopens the section.
    env_.User().WriteValue(kKey, "V", c.stored);
    const Thrown thrown = Catch([&] { c.read(Section()); });
    EXPECT_EQ(thrown.ClassName, "ERegistryException");
    EXPECT_EQ(thrown.Message, "Invalid data type for 'V'");
  }
}

// A value of kind 0 with two bytes is read by ReadBinaryData like binary data.
TEST_F(KsRegistryTest, AKindWithoutAFormOfItsOwnReadsAsBinary) {
  env_.User().WriteValue(kKey, "None", RegValue::MakeOther(0, {9, 8}));
  std::array<uint8_t, 4> buffer{};
  EXPECT_EQ(Section().ReadBinaryData("None", buffer), 2u);
  EXPECT_EQ(buffer[0], 9);
  EXPECT_EQ(buffer[1], 8);
}

// Both value names and key segments ignore case, since "updater" reaches the same key. The write
// by the second object is seen by the open key of reg_ on its next read, so values are not cached.
TEST_F(KsRegistryTest, ValueNamesIgnoreCaseAndAnotherWriterIsSeenAtOnce) {
  Section().WriteInteger("UpdateKind", 2);
  EXPECT_EQ(reg_.ReadInteger("updatekind"), 2);
  TKsRegistry other;
  other.SetRootSection(kRoot);
  other.SetSection("updater");
  other.WriteInteger("UPDATEKIND", 3);
  EXPECT_EQ(reg_.ReadInteger("UpdateKind"), 3);
}

// ValueExists opens the section, creating it if needed, and then compares names without regard to
// case.
TEST_F(KsRegistryTest, ValueExistsOpensTheSection) {
  EXPECT_FALSE(Section().ValueExists("A"));
  EXPECT_TRUE(reg_.IsKeyOpen());
  EXPECT_TRUE(env_.User().KeyExists(kKey));
  reg_.WriteString("A", "x");
  EXPECT_TRUE(reg_.ValueExists("a"));
}

// Right after Section() no key is open, so DeleteValue returns false and deletes nothing. After
// Open it succeeds once, and a second call finds nothing to delete.
TEST_F(KsRegistryTest, DeleteValueWorksOnlyOnTheKeyOpenAtThatMoment) {
  env_.User().WriteValue(kKey, "A", RegValue::MakeDWord(1));
  EXPECT_FALSE(Section().DeleteValue("A"));
  EXPECT_TRUE(env_.User().ValueExists(kKey, "A"));

  reg_.Open();
  EXPECT_TRUE(reg_.DeleteValue("A"));
  EXPECT_FALSE(env_.User().ValueExists(kKey, "A"));
  EXPECT_FALSE(reg_.DeleteValue("A"));

  // The key stays the one that was opened, whatever Section names now.
  env_.User().WriteValue(kKey, "B", RegValue::MakeDWord(1));
  reg_.SetSection("Other");
  EXPECT_TRUE(reg_.DeleteValue("B"));
}

// DeleteKey removes the section with its subkeys, leaves sibling keys, closes the key and returns
// false when there is nothing to delete. An empty root and section address the root key itself,
// which it refuses. A corrupt file also gives false rather than an exception.
TEST_F(KsRegistryTest, DeleteKeyRemovesTheSectionTreeAndNeverThrows) {
  env_.User().WriteValue(std::string(kKey) + "\\Sub", "A", RegValue::MakeDWord(1));
  env_.User().WriteValue("Software\\Brelvo\\Keep", "A", RegValue::MakeDWord(1));
  Section().Open();
  EXPECT_TRUE(reg_.DeleteKey());
  EXPECT_FALSE(reg_.IsKeyOpen());
  EXPECT_FALSE(env_.User().KeyExists(kKey));
  EXPECT_TRUE(env_.User().KeyExists("Software\\Brelvo\\Keep"));
  EXPECT_FALSE(reg_.DeleteKey());

  reg_.SetRootSection("");
  reg_.SetSection("");
  EXPECT_FALSE(reg_.DeleteKey());  // the root key itself

  env_.Dir().WriteFile("config/Brelvo/user.reg", kCorrupt);
  Section();
  EXPECT_FALSE(reg_.DeleteKey());
}

// Switching the root key kind closes the user's open key. Later writes go to the machine file
// under the same key path.
TEST_F(KsRegistryTest, TheMachineRootUsesItsOwnFileAndClosesTheUsersKey) {
  Section().ReadInteger("A", 0);
  ASSERT_TRUE(reg_.IsKeyOpen());
  reg_.SetTypeSection(TTypeSection::tHKEY_LOCAL_MACHINE);
  EXPECT_FALSE(reg_.IsKeyOpen());

  reg_.WriteString("Where", "machine");
  EXPECT_EQ(env_.Machine().ReadValue(kKey, "Where"), RegValue::MakeString("machine"));
  EXPECT_FALSE(env_.User().ValueExists(kKey, "Where"));
}

}  // namespace
}  // namespace xel2
