/*
 * Tests RegistryStore, which keeps registry-style keys and values in a .reg text file. Each test
 * builds a store on a file inside a temporary directory, drives it through its public methods, and
 * then checks both the answers and the file itself: its bytes, permission bits, inode and
 * neighbours. The cases cover a missing file, round trips of every value kind, case-insensitive
 * paths, key and value edits, read-only refusal, malformed and damaged files, where root files
 * live, and concurrent writers in separate processes and threads. ScopedEnv changes the
 * environment only for one test, so the root-file tests do not leak into later ones.
 */
#include "platform/registry_store.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/reg_file_bytes.h"
#include "support/temp_dir.h"

namespace xel2::platform {
namespace {

// Most tests use this key path. It starts with a backslash, and other tests then query it without
// one, so the store treats both spellings as the same path.
constexpr char kUpdater[] = "\\Software\\Brelvo\\ClientUpdater\\1.0\\Updater";

// Sets an environment variable for the life of the object, then puts the old value back.
class ScopedEnv {
 public:
  // The old value is copied into a string before setenv runs, because setenv may invalidate the
  // pointer that getenv returned.
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = getenv(name)) old_ = old;
    // A null value means the variable must be absent for the scope, so it is unset rather than set
    // to an empty string.
    value ? setenv(name, value, 1) : unsetenv(name);
  }
  // If the variable was absent at construction, it is unset again rather than left with the test's
  // value.
  ~ScopedEnv() { old_ ? setenv(name_, old_->c_str(), 1) : unsetenv(name_); }

 private:
  // Not owned: the caller's string must outlive the object. The tests pass only literals or
  // temporaries that live for the whole full-expression.
  const char* name_;
  std::optional<std::string> old_;
};

bool Exists(const std::string& path) {
  return std::filesystem::exists(path);
}

// Used to tell whether a change replaced the file. Rewriting it through a new file gives a new
// inode, while leaving it alone keeps the same one.
ino_t InodeOf(const std::string& path) {
  struct stat st;
  EXPECT_EQ(stat(path.c_str(), &st), 0);
  return st.st_ino;
}

mode_t ModeOf(const std::string& path) {
  struct stat st;
  EXPECT_EQ(stat(path.c_str(), &st), 0);
  // The mask keeps only the permission, setuid, setgid and sticky bits, so results compare
  // directly with literals such as 0600.
  return st.st_mode & 07777;
}

class RegistryStoreTest : public ::testing::Test {
 protected:
  std::string StorePath() const { return dir_ / "config/Brelvo/user.reg"; }
  // The root name given here is the one written into every key header of the file, for example
  // "[HKEY_CURRENT_USER\...]".
  RegistryStore Store(RegistryAccess access = RegistryAccess::ReadWrite) const {
    return RegistryStore(StorePath(), "HKEY_CURRENT_USER", access);
  }

  // gtest builds a new fixture, and so a new TempDir object, for every test.
  testing::TempDir dir_;
};

// Both access modes must behave the same way on a missing file. The empty path names the root,
// which exists even when there is no file.
TEST_F(RegistryStoreTest, AMissingFileIsAnEmptyStoreAndReadingCreatesNothing) {
  for (RegistryAccess access : {RegistryAccess::ReadWrite, RegistryAccess::ReadOnly}) {
    const RegistryStore store = Store(access);
    EXPECT_TRUE(store.KeyExists(""));
    EXPECT_FALSE(store.KeyExists(kUpdater));
    EXPECT_FALSE(store.ValueExists(kUpdater, "UpdateKind"));
    EXPECT_EQ(store.ReadValue(kUpdater, "UpdateKind"), std::nullopt);
    EXPECT_TRUE(store.SubKeyNames("Software").empty());
    EXPECT_TRUE(store.ValueNames(kUpdater).empty());
  }
  // Even the parent directory is absent, so reading never creates directories or files.
  EXPECT_FALSE(Exists(dir_ / "config"));
}

TEST_F(RegistryStoreTest, EveryValueKindReadsBackFromTheFile) {
  // Names and data are chosen to need escaping in the file: quotes, backslashes, '=', brackets and
  // non-ASCII text. The list also holds the empty (default) value name, a DWORD with the top bit
  // set, the largest QWORD, bytes 0 and 255, and a multi-string whose last element is empty.
  const std::vector<std::pair<std::string, RegValue>> values = {
      {"Строка \"=]\\", RegValue::MakeString("Значение \\ \" = ] [")},
      {"", RegValue::MakeString("default")},
      {"Expand", RegValue::MakeExpandString("%HOME%\\x")},
      {"DWord", RegValue::MakeDWord(0x80000001u)},
      {"QWord", RegValue::MakeQWord(0xFFFFFFFFFFFFFFFFull)},
      {"Binary", RegValue::MakeBinary({0, 1, 254, 255})},
      {"Multi", RegValue::MakeMultiString({"a", "б", ""})},
  };
  {
    // The writer lives in its own block, so it is gone before the reader is made. Whatever the
    // reader returns therefore came from the file.
    RegistryStore writer = Store();
    for (const auto& [name, value] : values) writer.WriteValue(kUpdater, name, value);
  }
  const RegistryStore reader = Store();
  std::vector<std::string> names;
  for (const auto& [name, value] : values) {
    SCOPED_TRACE(name);
    EXPECT_EQ(reader.ReadValue(kUpdater, name), value);
    names.push_back(name);
  }
  // Value names come back in the order they were first written, not sorted.
  EXPECT_EQ(reader.ValueNames(kUpdater), names);
  // The header is written with CRLF line ends, once RegExportText has decoded the raw bytes.
  EXPECT_TRUE(testing::RegExportText(dir_.ReadFile("config/Brelvo/user.reg"))
                  .starts_with("Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\"));
  // The user's file is readable only by its owner.
  EXPECT_EQ(ModeOf(StorePath()), 0600u);
}

// All three writes reach the same key, even with leading, doubled and trailing separators. The
// second write replaces the first value but keeps its first spelling "UpdateKind". Case folding
// also applies to Cyrillic, so "ПУТЬ" finds "Путь".
TEST_F(RegistryStoreTest, PathsAndNamesIgnoreCaseAndKeepTheirSpelling) {
  RegistryStore store = Store();
  store.WriteValue("Software\\Brelvo", "UpdateKind", RegValue::MakeDWord(1));
  store.WriteValue("\\SOFTWARE\\\\brelvo\\", "UPDATEKIND", RegValue::MakeDWord(2));
  store.WriteValue("software\\BRELVO", "Путь", RegValue::MakeString("x"));
  EXPECT_EQ(store.ReadValue("\\software\\BRELVO", "updatekind"), RegValue::MakeDWord(2));
  EXPECT_TRUE(store.ValueExists("SOFTWARE\\BRELVO", "ПУТЬ"));
  EXPECT_EQ(store.ValueNames("software\\brelvo"), (std::vector<std::string>{"UpdateKind", "Путь"}));
  // Sub key names also keep the spelling used when each key was first made.
  EXPECT_EQ(store.SubKeyNames(""), std::vector<std::string>{"Software"});
  EXPECT_EQ(store.SubKeyNames("SOFTWARE"), std::vector<std::string>{"Brelvo"});
}

TEST_F(RegistryStoreTest, CreateKeyMakesParentsAndWritingTheSameDataLeavesTheFileAlone) {
  RegistryStore store = Store();
  // Creating a deep key also creates every missing parent on the way down.
  store.CreateKey(kUpdater);
  EXPECT_TRUE(store.KeyExists("Software\\Brelvo\\ClientUpdater"));
  EXPECT_TRUE(store.ValueNames(kUpdater).empty());
  store.WriteValue(kUpdater, "Path", RegValue::MakeString("p"));
  // The inode is taken after the only real change. Writing equal data under a differently cased
  // name, and creating an existing key, must not replace the file.
  const ino_t before = InodeOf(StorePath());
  store.WriteValue(kUpdater, "path", RegValue::MakeString("p"));
  store.CreateKey(kUpdater);
  EXPECT_EQ(InodeOf(StorePath()), before);
}

// "Older" shares a prefix with "Old", so deletion must match whole path components and not string
// prefixes.
TEST_F(RegistryStoreTest, DeleteKeyTakesItsSubKeysAndLeavesTheRest) {
  RegistryStore store = Store();
  store.WriteValue("Software\\Brelvo\\Old\\A\\B", "v", RegValue::MakeDWord(1));
  store.WriteValue("Software\\Brelvo\\Old", "v", RegValue::MakeDWord(1));
  store.WriteValue("Software\\Brelvo\\Older", "v", RegValue::MakeDWord(1));
  // Returns true only when the key existed, so the repeat below returns false.
  EXPECT_TRUE(store.DeleteKey("software\\brelvo\\OLD"));
  EXPECT_FALSE(store.DeleteKey("Software\\Brelvo\\Old"));
  EXPECT_FALSE(store.KeyExists("Software\\Brelvo\\Old\\A\\B"));
  EXPECT_TRUE(store.KeyExists("Software\\Brelvo"));
  EXPECT_EQ(store.SubKeyNames("Software\\Brelvo"), std::vector<std::string>{"Older"});
  try {
    // "\\" normalises to the root, which cannot be deleted. The refusal comes as a system_error
    // carrying invalid_argument.
    store.DeleteKey("\\");
    FAIL() << "the root key was deleted";
  } catch (const std::system_error& e) {
    EXPECT_EQ(e.code(), std::errc::invalid_argument);
  }
}

// Value names match without regard to case. Deleting from a missing key returns false and does not
// create that key.
TEST_F(RegistryStoreTest, DeleteValueAnswersWhetherThereWasOne) {
  RegistryStore store = Store();
  store.WriteValue(kUpdater, "a", RegValue::MakeDWord(1));
  store.WriteValue(kUpdater, "b", RegValue::MakeDWord(2));
  EXPECT_TRUE(store.DeleteValue(kUpdater, "A"));
  EXPECT_FALSE(store.DeleteValue(kUpdater, "a"));
  EXPECT_FALSE(store.DeleteValue("Software\\Missing", "a"));
  EXPECT_EQ(store.ValueNames(kUpdater), std::vector<std::string>{"b"});
  EXPECT_FALSE(store.KeyExists("Software\\Missing"));
}

TEST_F(RegistryStoreTest, CopyKeyCarriesAnOlderVersionsSettingsForward) {
  RegistryStore store = Store();
  const std::string old = "Software\\Brelvo\\ClientUpdater\\2.4";
  store.WriteValue(old + "\\Updater", "UpdateKind", RegValue::MakeDWord(1));
  store.WriteValue(old + "\\Updater", "Path", RegValue::MakeString("\\\\srv\\Общая"));
  store.WriteValue(old + "\\Forms\\Main", "Left", RegValue::MakeDWord(10));
  store.WriteValue(old, "Top", RegValue::MakeString("level"));

  // The destination is given in lower case and then read back with capitals. The copy includes the
  // source key's own values, every sub key at any depth, and sub key order, while the source stays
  // in place.
  EXPECT_TRUE(store.CopyKey(old, "software\\brelvo\\clientupdater\\2.5"));
  const std::string copy = "Software\\Brelvo\\ClientUpdater\\2.5";
  EXPECT_EQ(store.ReadValue(copy + "\\Updater", "UpdateKind"), RegValue::MakeDWord(1));
  EXPECT_EQ(store.ReadValue(copy + "\\Updater", "Path"), RegValue::MakeString("\\\\srv\\Общая"));
  EXPECT_EQ(store.ReadValue(copy + "\\Forms\\Main", "Left"), RegValue::MakeDWord(10));
  EXPECT_EQ(store.ReadValue(copy, "Top"), RegValue::MakeString("level"));
  EXPECT_EQ(store.SubKeyNames(copy), (std::vector<std::string>{"Updater", "Forms"}));
  EXPECT_TRUE(store.KeyExists(old + "\\Forms\\Main"));

  // A missing source returns false and leaves no destination key behind.
  EXPECT_FALSE(store.CopyKey("Software\\Brelvo\\ClientUpdater\\2.3", copy + "\\x"));
  EXPECT_FALSE(store.KeyExists(copy + "\\x"));
}

// Every change must fail with permission_denied, and the message must contain the file path, even
// when the file does not exist yet.
TEST_F(RegistryStoreTest, AReadOnlyStoreRefusesChangesAndCreatesNothing) {
  RegistryStore store = Store(RegistryAccess::ReadOnly);
  const std::vector<std::pair<const char*, std::function<void()>>> changes = {
      {"WriteValue", [&] { store.WriteValue(kUpdater, "a", RegValue::MakeDWord(1)); }},
      {"CreateKey", [&] { store.CreateKey(kUpdater); }},
      {"DeleteValue", [&] { store.DeleteValue(kUpdater, "a"); }},
      {"DeleteKey", [&] { store.DeleteKey(kUpdater); }},
      {"CopyKey", [&] { store.CopyKey(kUpdater, "Software\\Copy"); }},
  };
  for (const auto& [what, change] : changes) {
    SCOPED_TRACE(what);
    try {
      change();
      ADD_FAILURE() << "no error";
    } catch (const std::system_error& e) {
      EXPECT_EQ(e.code(), std::errc::permission_denied);
      EXPECT_NE(std::string(e.what()).find(StorePath()), std::string::npos) << e.what();
    }
  }
  EXPECT_FALSE(Exists(dir_ / "config"));

  // A second, writable store makes the key, so this read-only store sees it on its next access.
  // CreateKey on an existing key then succeeds, because nothing changes.
  Store().WriteValue(kUpdater, "a", RegValue::MakeDWord(1));
  store.CreateKey(kUpdater);  // opening a key that exists is no change
  EXPECT_EQ(store.ReadValue(kUpdater, "a"), RegValue::MakeDWord(1));
}

TEST_F(RegistryStoreTest, AMalformedFileFailsNamingItAndIsNeverOverwritten) {
  const std::string garbage =
      "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\A]\n\"v\"=dword:zz\n";
  dir_.WriteFile("config/Brelvo/user.reg", garbage);
  RegistryStore store = Store();
  try {
    store.ReadValue("A", "v");
    FAIL() << "no error";
  } catch (const RegFormatError& e) {
    EXPECT_EQ(e.File(), StorePath());
    EXPECT_EQ(e.Line(), 4u);
  }
  // Changes fail the same way as reads, and the malformed bytes are never replaced.
  EXPECT_THROW(store.WriteValue("A", "w", RegValue::MakeDWord(1)), RegFormatError);
  EXPECT_THROW(store.DeleteKey("A"), RegFormatError);
  EXPECT_EQ(dir_.ReadFile("config/Brelvo/user.reg"), garbage);
}

// The file is in the RegExportBytes form. After one change it stays in that form, gains a header
// for each parent key, and has the new value appended after the existing ones in the same key.
TEST_F(RegistryStoreTest, AFileFromRegExportIsReadAndRewrittenInItsOwnForm) {
  const std::string exported =
      "Windows Registry Editor Version 5.00\n\n"
      "[HKEY_CURRENT_USER\\Software\\Brelvo\\ClientUpdater\\1.0\\Updater]\n"
      "\"Path\"=\"\\\\\\\\srv\\\\Папка\"\n\"UpdateKind\"=dword:00000001\n\n";
  dir_.WriteFile("config/Brelvo/user.reg", testing::RegExportBytes(exported));
  RegistryStore store = Store();
  EXPECT_EQ(store.ReadValue(kUpdater, "Path"), RegValue::MakeString("\\\\srv\\Папка"));
  store.WriteValue(kUpdater, "ExPathes", RegValue::MakeString("a;b"));
  EXPECT_EQ(
      dir_.ReadFile("config/Brelvo/user.reg"),
      testing::RegExportBytes("Windows Registry Editor Version 5.00\n\n"
                              "[HKEY_CURRENT_USER\\Software]\n\n"
                              "[HKEY_CURRENT_USER\\Software\\Brelvo]\n\n"
                              "[HKEY_CURRENT_USER\\Software\\Brelvo\\ClientUpdater]\n\n"
                              "[HKEY_CURRENT_USER\\Software\\Brelvo\\ClientUpdater\\1.0]\n\n"
                              "[HKEY_CURRENT_USER\\Software\\Brelvo\\ClientUpdater\\1.0\\Updater]\n"
                              "\"Path\"=\"\\\\\\\\srv\\\\Папка\"\n"
                              "\"UpdateKind\"=dword:00000001\n"
                              "\"ExPathes\"=\"a;b\"\n\n"));
}

// What the Windows tools and a broken disk leave: each file either reads, or is kept aside
// whole under a name that sorts by time while a fresh store takes its place.
TEST_F(RegistryStoreTest, AFileThatCannotBeReadIsKeptAsideForAFreshOne) {
  const std::string header = "Windows Registry Editor Version 5.00\r\n\r\n";
  const std::string key = "[HKEY_CURRENT_USER\\Software\\Brelvo\\ClientUpdater\\1.0\\Updater]\r\n";
  // bytes is empty when no file should exist. damaged tells whether SetAsideIfDamaged should move
  // the file aside.
  struct Case {
    const char* what;
    std::optional<std::string> bytes;  // nothing: no file
    bool damaged;
  };
  // Four readable forms come first (no file, reg export, CRLF UTF-8, REGEDIT4), then five that
  // cannot be parsed: torn text, a torn continuation line, an odd-length UTF-16 tail, binary noise
  // and a foreign INI-style file.
  const std::vector<Case> cases = {
      {"no file", std::nullopt, false},
      {"reg export",
       testing::RegExportBytes("Windows Registry Editor Version "
                               "5.00\n\n[HKEY_CURRENT_USER\\Software\\Brelvo\\ClientUpdater\\1."
                               "0\\Updater]\n\"UpdateKind\"=dword:00000004\n\n"),
       false},
      {"an earlier version's UTF-8", header + key + "\"UpdateKind\"=dword:00000004\r\n", false},
      {"regedit /A", "REGEDIT4\r\n\r\n" + key + "\"UpdateKind\"=dword:00000004\r\n", false},
      {"a torn line", header + key + "\"Path\"=\"\\\\\\\\srv\\\\sha", true},
      {"a torn hex list", header + key + "\"E\"=hex(2):25,00,\\\r\n", true},
      {"a torn UTF-16 file", testing::RegExportBytes(header) + "x", true},
      {"random bytes", std::string("\x8F\x00\x13\xF1 \xC7\xFF\x7F\x01[\x80\n\x02", 13), true},
      {"another program's file", "[settings]\nkind=4\n", true},
  };
  const auto now = std::chrono::system_clock::from_time_t(1797539400);  // 2026-12-17 20:30:00 UTC
  // The kept-aside name is the store path plus ".damaged-" and the UTC time of now in compact
  // form. Every damaged case expects this exact name.
  const std::string keptAs = StorePath() + ".damaged-20261217T203000Z";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts from an empty directory, so a file kept aside by an earlier case cannot
    // push the name to a numbered variant.
    std::filesystem::remove_all(dir_ / "config");
    if (c.bytes) dir_.WriteFile("config/Brelvo/user.reg", *c.bytes);
    RegistryStore store = Store();

    const std::optional<DamagedRegistryFile> damaged = store.SetAsideIfDamaged(now);

    ASSERT_EQ(damaged.has_value(), c.damaged);
    if (!c.damaged) {
      // A readable case leaves the file byte for byte as it was. When there was no file, none is
      // created.
      EXPECT_EQ(Exists(StorePath()), c.bytes.has_value()) << "nothing is made";
      if (c.bytes) {
        EXPECT_EQ(dir_.ReadFile("config/Brelvo/user.reg"), *c.bytes);
        EXPECT_EQ(store.ReadValue(kUpdater, "UpdateKind"), RegValue::MakeDWord(4));
      }
      continue;
    }
    EXPECT_EQ(damaged->KeptAs, keptAs);
    EXPECT_EQ(dir_.ReadFile("config/Brelvo/user.reg.damaged-20261217T203000Z"), *c.bytes);
    // Reason starts with the store path and a colon, just like the format errors elsewhere.
    EXPECT_EQ(damaged->Reason.rfind(StorePath() + ":", 0), 0u) << damaged->Reason;
    // The fresh file holds only the header, in the RegExportBytes form, with owner-only
    // permissions.
    EXPECT_EQ(dir_.ReadFile("config/Brelvo/user.reg"),
              testing::RegExportBytes("Windows Registry Editor Version 5.00\n\n"));
    EXPECT_EQ(ModeOf(StorePath()), 0600u);
    EXPECT_EQ(store.ReadValue(kUpdater, "UpdateKind"), std::nullopt);
    store.WriteValue(kUpdater, "UpdateKind", RegValue::MakeDWord(2));
    EXPECT_EQ(store.ReadValue(kUpdater, "UpdateKind"), RegValue::MakeDWord(2));
    // The replacement file parses, so a second call finds nothing to set aside.
    EXPECT_EQ(store.SetAsideIfDamaged(now), std::nullopt) << "the fresh file reads";
  }
}

// The time-stamped name is already taken, so the damaged file goes to that name plus "-2", and the
// earlier kept file is left untouched.
TEST_F(RegistryStoreTest, AKeptAsideNameThatIsTakenGetsANumber) {
  const auto now = std::chrono::system_clock::from_time_t(1797539400);
  const std::string stamped = "config/Brelvo/user.reg.damaged-20261217T203000Z";
  dir_.WriteFile(stamped, "the first damaged file");
  dir_.WriteFile("config/Brelvo/user.reg", "the second");
  RegistryStore store = Store();

  const std::optional<DamagedRegistryFile> damaged = store.SetAsideIfDamaged(now);

  ASSERT_TRUE(damaged.has_value());
  EXPECT_EQ(damaged->KeptAs, dir_ / stamped + "-2");
  EXPECT_EQ(dir_.ReadFile(stamped), "the first damaged file");
  EXPECT_EQ(dir_.ReadFile(stamped + "-2"), "the second");
}

// A read-only store may not move files. The call fails with permission_denied, and the directory
// still holds exactly one entry: no kept copy, lock file or temporary file is left.
TEST_F(RegistryStoreTest, AReadOnlyStoreDoesNotSetADamagedFileAside) {
  dir_.WriteFile("config/Brelvo/user.reg", "damaged");
  try {
    Store(RegistryAccess::ReadOnly).SetAsideIfDamaged();
    FAIL() << "no error";
  } catch (const std::system_error& e) {
    EXPECT_EQ(e.code(), std::errc::permission_denied);
  }
  EXPECT_EQ(dir_.ReadFile("config/Brelvo/user.reg"), "damaged");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_ / "config/Brelvo"),
                          std::filesystem::directory_iterator()),
            1);
}

TEST_F(RegistryStoreTest, NamesTheFileCannotCarryAreRefused) {
  RegistryStore store = Store();
  EXPECT_THROW(store.WriteValue(kUpdater, "a\nb", RegValue::MakeDWord(1)), std::system_error);
  EXPECT_THROW(store.WriteValue("Software\\a\rb", "v", RegValue::MakeDWord(1)), std::system_error);
  // The explicit length of 12 keeps the embedded NUL, which a literal passed alone would cut off.
  EXPECT_THROW(store.CreateKey(std::string("Software\\a\0b", 12)), std::system_error);
  // A rejected name creates nothing on disk, not even the directory.
  EXPECT_FALSE(Exists(dir_ / "config"));
}

TEST_F(RegistryStoreTest, TheRootsLiveInTheUsersConfigFolderAndTheOverriddenSystemFile) {
  // With XDG_CONFIG_HOME set, the user file is placed under it in "Brelvo/user.reg".
  // XEL2_SYSTEM_REG names the machine file directly.
  const ScopedEnv config("XDG_CONFIG_HOME", (dir_ / "xdg").c_str());
  const ScopedEnv system("XEL2_SYSTEM_REG", (dir_ / "etc/system.reg").c_str());
  EXPECT_EQ(RegistryRootFile(RegistryRoot::CurrentUser), dir_ / "xdg/Brelvo/user.reg");
  EXPECT_EQ(RegistryRootFile(RegistryRoot::LocalMachine), dir_ / "etc/system.reg");

  RegistryStore user = RegistryStore::ForRoot(RegistryRoot::CurrentUser);
  user.WriteValue(kUpdater, "UpdateKind", RegValue::MakeDWord(3));
  EXPECT_NE(testing::RegExportText(dir_.ReadFile("xdg/Brelvo/user.reg"))
                .find("[HKEY_CURRENT_USER\\Software\\Brelvo]"),
            std::string::npos);
  EXPECT_EQ(ModeOf(dir_ / "xdg/Brelvo/user.reg"), 0600u);

  // Fixing the umask makes the 0644 check independent of the environment. The machine file is
  // world-readable, while the user file is 0600.
  const mode_t oldMask = umask(022);
  RegistryStore machine = RegistryStore::ForRoot(RegistryRoot::LocalMachine);
  machine.WriteValue("Software\\Brelvo", "Proxy", RegValue::MakeString("p"));
  umask(oldMask);
  EXPECT_EQ(machine.RootName(), "HKEY_LOCAL_MACHINE");
  EXPECT_NE(testing::RegExportText(dir_.ReadFile("etc/system.reg"))
                .find("[HKEY_LOCAL_MACHINE\\Software\\Brelvo]"),
            std::string::npos);
  EXPECT_EQ(ModeOf(dir_ / "etc/system.reg"), 0644u);
  // The lock file sits next to the machine file and remains after the write.
  EXPECT_TRUE(Exists(dir_ / "etc/system.reg.lock"));

  // Without XDG_CONFIG_HOME the user file falls back to HOME/.config. The ScopedEnv objects are
  // destroyed in reverse order, so each one restores the value that the one before it had set.
  const ScopedEnv noConfig("XDG_CONFIG_HOME", nullptr);
  const ScopedEnv home("HOME", (dir_ / "home").c_str());
  EXPECT_EQ(RegistryRootFile(RegistryRoot::CurrentUser), dir_ / "home/.config/Brelvo/user.reg");
}

TEST_F(RegistryStoreTest, TheDefaultSystemFileIsUnderEtc) {
  const ScopedEnv system("XEL2_SYSTEM_REG", nullptr);
  EXPECT_EQ(RegistryRootFile(RegistryRoot::LocalMachine), "/etc/xdg/Brelvo/system.reg");
}

// Each child writes its own values as fast as it can; both start together.
void WriteValuesInChild(const std::string& path, int child, int count, int startPipe) {
  // Blocks until the parent closes the write end. Both children then see end of file at the same
  // moment, which is what makes them start together.
  char go;
  if (read(startPipe, &go, 1) < 0) _exit(2);
  try {
    RegistryStore store(path);
    for (int i = 0; i < count; ++i)
      store.WriteValue("Software\\Test", "p" + std::to_string(child) + "_" + std::to_string(i),
                       RegValue::MakeDWord(static_cast<uint32_t>(i)));
  } catch (...) {
    // _exit keeps the forked child from running the parent's exit handlers and test reporting.
    // Status 1 means the store threw and 2 means the pipe read failed.
    _exit(1);
  }
  _exit(0);
}

TEST_F(RegistryStoreTest, TwoProcessesWritingAtOnceLoseNothing) {
  constexpr int kPerProcess = 500;
  int start[2];
  ASSERT_EQ(pipe(start), 0);
  std::vector<pid_t> children;
  for (int child = 0; child < 2; ++child) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    // The child must close its copy of the write end, or its own read would never see end of file.
    if (pid == 0) {
      close(start[1]);
      WriteValuesInChild(StorePath(), child, kPerProcess, start[0]);
    }
    children.push_back(pid);
  }
  // Closing the last write end is the start signal. Closing the read end here as well keeps the
  // parent from holding it.
  close(start[0]);
  close(start[1]);  // the end of the pipe starts both
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // A lost update would not show as a failed child, so the values are counted in the file below.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  }

  // One parse for the check: reading 1000 values through the store would parse 1000 times.
  const RegDocument document = ParseRegText(dir_.ReadFile("config/Brelvo/user.reg"), "user.reg");
  const RegDocumentKey* key = document.Find("HKEY_CURRENT_USER\\Software\\Test");
  ASSERT_NE(key, nullptr);
  // Exactly 1000 values: none lost, none extra, and each holds its own index.
  EXPECT_EQ(key->Values().size(), 2u * kPerProcess);
  for (int child = 0; child < 2; ++child)
    for (int i = 0; i < kPerProcess; ++i) {
      const RegValue* value = key->Find("p" + std::to_string(child) + "_" + std::to_string(i));
      ASSERT_NE(value, nullptr) << child << " " << i;
      EXPECT_EQ(*value, RegValue::MakeDWord(static_cast<uint32_t>(i)));
    }
}

// Four threads share one store, two per key (t % 2), so each key must end with 2 × 50 = 100
// values.
TEST_F(RegistryStoreTest, ThreadsSharingOneStoreLoseNothing) {
  constexpr int kThreads = 4;
  constexpr int kPerThread = 50;
  RegistryStore store = Store();
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&store, t] {
      for (int i = 0; i < kPerThread; ++i)
        store.WriteValue("Software\\Test\\" + std::to_string(t % 2),
                         "t" + std::to_string(t) + "_" + std::to_string(i),
                         RegValue::MakeDWord(static_cast<uint32_t>(i)));
    });
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(store.ValueNames("Software\\Test\\0").size(), 2u * kPerThread);
  EXPECT_EQ(store.ValueNames("Software\\Test\\1").size(), 2u * kPerThread);
}

TEST_F(RegistryStoreTest, TheNextChangeRemovesWhatAKilledWriterLeft) {
  Store().WriteValue(kUpdater, "UpdateKind", RegValue::MakeDWord(1));
  // Both names start with the store's hidden temporary prefix. Only the one with the store's own
  // suffix form counts as stale.
  const std::string stale = dir_ / "config/Brelvo/.user.reg.tmp-00c0ffee0123";
  const std::string lookalike = dir_ / "config/Brelvo/.user.reg.tmp-keep";
  dir_.WriteFile("config/Brelvo/.user.reg.tmp-00c0ffee0123", "torn");
  dir_.WriteFile("config/Brelvo/.user.reg.tmp-keep", "not ours");

  // Reading takes no lock, so it leaves the files alone; a change removes the stale one.
  Store().ReadValue(kUpdater, "UpdateKind");
  EXPECT_TRUE(Exists(stale));
  // The change removes the stale file but leaves the lookalike, and the new value still reaches
  // the real file.
  Store().WriteValue(kUpdater, "UpdateKind", RegValue::MakeDWord(2));
  EXPECT_FALSE(Exists(stale));
  EXPECT_TRUE(Exists(lookalike));
  EXPECT_EQ(Store().ReadValue(kUpdater, "UpdateKind"), RegValue::MakeDWord(2));
}

}  // namespace
}  // namespace xel2::platform
