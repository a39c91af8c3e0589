/*
 * Tests the path helpers: separators, looking up existing names ignoring case, joining, the
 * program's own path, and the user data, config, runtime and temp folders taken from environment
 * variables. Lookups run against files made in a TempDir. Variables are set through ScopedEnv,
 * which puts each one back when its scope ends. Rows that need a folder owned by another user give
 * one away with chown, which works only with privileges. Without them, one test leaves that row
 * out and the other reports a failure with a note.
 */
#include "platform/paths.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "support/current_folder.h"
#include "support/temp_dir.h"

namespace xel2::platform {
namespace {

using Dir = xel2::testing::TempDir;

bool IsFolder(const std::string& path) {
  struct stat st;
  // stat follows links, so a link to a folder counts as a folder.
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Sets or clears an environment variable for one test and puts the old value back.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    // old_ stays empty when the variable was unset, so the destructor can tell unset apart from
    // set to "".
    if (const char* old = getenv(name)) old_ = old;
    if (value)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }
  ~ScopedEnv() {
    if (old_)
      setenv(name_, old_->c_str(), 1);
    else
      unsetenv(name_);
  }
  // A copy would restore the variable a second time, possibly over a later change.
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  // Only the pointer is kept; every caller passes a string literal, which outlives the object.
  const char* name_;
  std::optional<std::string> old_;
};

TEST(Paths, SeparatorsAndDiskForm) {
  EXPECT_TRUE(IsPathSeparator('\\'));
  EXPECT_TRUE(IsPathSeparator('/'));
  EXPECT_FALSE(IsPathSeparator(':'));
  // Only the separators change: a drive letter and a doubled leading separator stay.
  EXPECT_EQ(ToDiskPath("C:\\a\\b/c"), "C:/a/b/c");
  EXPECT_EQ(ToDiskPath("\\\\server\\share\\"), "//server/share/");
  EXPECT_EQ(ToDiskPath(""), "");
}

TEST(Paths, ResolveFindsNamesIgnoringCase) {
  Dir dir;
  dir.WriteFile("ServIntf.dll", "x");
  dir.WriteFile("Bin/Lib/Файл.txt", "x");
  struct Case {
    std::string Spelled;
    std::string Expected;
  };
  const Case cases[] = {
      {"ServIntf.dll", "ServIntf.dll"},
      {"SERVINTF.DLL", "ServIntf.dll"},
      {"bin\\LIB\\файл.TXT", "Bin/Lib/Файл.txt"},
      {"BIN/lib/", "Bin/Lib/"},
      // Past the first missing name nothing is looked up: new names keep their spelling.
      {"bin/NEW/Sub/x.TXT", "Bin/NEW/Sub/x.TXT"},
      {"Missing.dll", "Missing.dll"},
      {"bin/./lib/../LIB", "Bin/./Lib/../Lib"},
      // A file is no folder: the rest stays as spelled.
      {"servintf.dll/inner", "ServIntf.dll/inner"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Spelled);
    // dir / Spelled puts the temporary folder in front, so only the spelled part can change. "."
    // and ".." stay as spelled, and the next name is looked up in the folder they lead to.
    EXPECT_EQ(ResolvePath(dir / c.Spelled), dir / c.Expected);
  }
}

TEST(Paths, ResolvePrefersTheExactNameThenTheFirstInByteOrder) {
  Dir dir;
  dir.WriteFile("ServIntf.dll", "mixed");
  dir.WriteFile("SERVINTF.DLL", "upper");
  EXPECT_EQ(ResolvePath(dir / "ServIntf.dll"), dir / "ServIntf.dll");
  // An exact spelling wins even when another spelling sorts before it.
  EXPECT_EQ(ResolvePath(dir / "SERVINTF.DLL"), dir / "SERVINTF.DLL");
  // Neither is spelled exactly: "SERVINTF.DLL" < "ServIntf.dll" byte for byte.
  EXPECT_EQ(ResolvePath(dir / "servintf.dll"), dir / "SERVINTF.DLL");
}

TEST(Paths, ResolveFindsHiddenEntriesAndDanglingLinks) {
  Dir dir;
  dir.WriteFile(".Config", "x");
  // The link points nowhere, so its name has to be found in the folder's listing rather than by
  // following it.
  ASSERT_EQ(symlink("nowhere", (dir / "Link").c_str()), 0);
  EXPECT_EQ(ResolvePath(dir / ".config"), dir / ".Config");
  EXPECT_EQ(ResolvePath(dir / "LINK"), dir / "Link");
}

TEST(Paths, RelativePathsResolveAgainstTheCurrentFolderAndStayRelative) {
  Dir dir;
  dir.WriteFile("Sub/Data.INI", "x");
  // CurrentFolder switches the working folder for this scope, so the relative paths below resolve
  // inside dir.
  const testing::CurrentFolder here(dir.Path());
  EXPECT_EQ(ResolvePath("sub\\data.ini"), "Sub/Data.INI");
  // The leading "./" stays, and only the existing "SUB" changes spelling.
  EXPECT_EQ(ResolvePath("./SUB/new.ini"), "./Sub/new.ini");
  // An empty path stays empty; the current folder is not put in front of it.
  EXPECT_EQ(ResolvePath(""), "");
}

TEST(Paths, JoinPutsExactlyOneSeparatorBetween) {
  struct Case {
    const char* A;
    const char* B;
    const char* Expected;
  };
  const Case cases[] = {
      {"/opt/app", "bin\\x.dll", "/opt/app/bin/x.dll"},
      {"/opt/app/", "/x", "/opt/app/x"},
      {"C:\\dir\\\\", "\\\\x", "C:/dir/x"},
      {"/", "x", "/x"},
      {"", "x/y", "x/y"},
      {"a", "", "a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.A) + " + " + c.B);
    // Worked example: "C:\\dir\\\\" and "\\\\x" lose every separator at the joint and get exactly
    // one '/', giving "C:/dir/x". An empty side adds no separator at all.
    EXPECT_EQ(JoinPath(c.A, c.B), c.Expected);
  }
}

TEST(Paths, ProgramPathAndFolder) {
  const std::string dir = ProgramDir();
  const std::string path = ProgramPath();
  ASSERT_FALSE(dir.empty());
  // The folder ends with '/', so the path must start with it and contain no further '/': the
  // program sits directly in that folder.
  EXPECT_EQ(dir.back(), '/');
  EXPECT_EQ(path.rfind(dir, 0), 0u);
  EXPECT_EQ(path.find('/', dir.size()), std::string::npos);
  EXPECT_TRUE(IsFolder(dir));
}

TEST(Paths, UserDataDirComesFromXdgThenHomeAndIsCreated) {
  Dir dir;
  {
    // "data//" comes back with a single trailing '/', and the folder is created along the way.
    const ScopedEnv xdg("XDG_DATA_HOME", (dir / "data//").c_str());
    EXPECT_EQ(UserDataDir(), dir / "data/");
    EXPECT_TRUE(IsFolder(dir / "data"));
  }
  const ScopedEnv home("HOME", dir.Path().c_str());
  // An unset, empty or relative XDG_DATA_HOME is ignored in favour of HOME/.local/share.
  for (const char* ignored : {static_cast<const char*>(nullptr), "", "relative/data"}) {
    SCOPED_TRACE(ignored ? ignored : "(unset)");
    // Each pass's ScopedEnv restores the variable before the next pass sets it.
    const ScopedEnv xdg("XDG_DATA_HOME", ignored);
    EXPECT_EQ(UserDataDir(), dir / ".local/share/");
    EXPECT_TRUE(IsFolder(dir / ".local/share"));
  }
}

TEST(Paths, UserFoldersWithoutAnyVariableThrow) {
  // All three stay unset for the rest of the test; they are restored in reverse order when the
  // objects end.
  const ScopedEnv home("HOME", nullptr);
  const ScopedEnv data("XDG_DATA_HOME", nullptr);
  const ScopedEnv config("XDG_CONFIG_HOME", nullptr);
  try {
    UserDataDir();
    FAIL() << "no folder expected";
  } catch (const std::system_error& e) {
    // With no variable to build the folder from, the error is no_such_file_or_directory.
    EXPECT_EQ(e.code(), std::errc::no_such_file_or_directory);
  }
  EXPECT_THROW(UserConfigDir(), std::system_error);
}

TEST(Paths, UserDataDirThatCannotBeCreatedThrows) {
  Dir dir;
  const std::string file = dir.WriteFile("file", "x");
  // A path below a regular file cannot be created, whatever the permissions.
  const ScopedEnv xdg("XDG_DATA_HOME", (file + "/data").c_str());
  EXPECT_THROW(UserDataDir(), std::system_error);
}

TEST(Paths, ConfigRuntimeAndTempFolders) {
  Dir dir;
  {
    const ScopedEnv home("HOME", dir.Path().c_str());
    const ScopedEnv config("XDG_CONFIG_HOME", nullptr);
    EXPECT_EQ(UserConfigDir(), dir / ".config/");
    // Unlike UserDataDir, UserConfigDir does not create its folder.
    EXPECT_FALSE(IsFolder(dir / ".config"));
  }
  {
    const ScopedEnv config("XDG_CONFIG_HOME", "/etc/cfg");
    EXPECT_EQ(UserConfigDir(), "/etc/cfg/");
  }
  {
    const ScopedEnv tmp("TMPDIR", "/var/tmp///");
    EXPECT_EQ(TempDir(), "/var/tmp/");
  }
  {
    const ScopedEnv tmp("TMPDIR", "");
    // An empty TMPDIR is treated as unset.
    EXPECT_EQ(TempDir(), "/tmp/");
  }
}

// A folder of somebody else: false where this process may not give files away (not root).
bool GiveAway(const std::string& path) {
  // geteuid() + 1 is simply some other user id; chown to it fails without the right to give files
  // away.
  return chown(path.c_str(), geteuid() + 1, getegid()) == 0;
}

TEST(Paths, TheRuntimeFolderIsTheUsersOwnOrAPrivateOneUnderTmp) {
  Dir dir;
  const std::string fallback = PrivateRuntimeDir("/tmp");
  // The fallback name carries the effective user id, so users who share /tmp get separate folders.
  EXPECT_EQ(fallback, "/tmp/xel2-runtime-" + std::to_string(geteuid()) + "/");
  const std::string own = dir / "own";
  ASSERT_EQ(mkdir(own.c_str(), 0700), 0);
  const std::string file = dir.WriteFile("file", "");
  const std::string foreign = dir / "foreign";
  ASSERT_EQ(mkdir(foreign.c_str(), 0700), 0);
  // If chown fails, the row for another user's folder is left out rather than failing.
  const bool foreignMade = GiveAway(foreign);
  struct Row {
    const char* Name;
    std::optional<std::string> Value;
    std::string Expected;
  };
  std::vector<Row> rows = {
      {"not set", std::nullopt, fallback},
      {"empty", "", fallback},
      {"relative", "run/user", fallback},
      {"a folder that does not exist (after su)", dir / "missing", fallback},
      {"not a folder", file, fallback},
      {"a folder of this user", own, own + "/"},
      {"a folder of this user, trailing separators", own + "//", own + "/"},
  };
  // This row is added only when the folder really belongs to another user.
  if (foreignMade) rows.push_back({"a folder of another user", foreign, fallback});
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Name);
    // A nullopt Value unsets the variable for this row.
    const ScopedEnv runtime("XDG_RUNTIME_DIR", row.Value ? row.Value->c_str() : nullptr);
    // Every value that is refused falls back to the private folder under /tmp. This user's own
    // folder is taken, with trailing separators cut to one.
    EXPECT_EQ(RuntimeDir(), row.Expected);
  }
}

TEST(Paths, APrivateRuntimeFolderIsMadeForThisUserAndRefusedWhenOthersCouldWriteIt) {
  const std::string name = "xel2-runtime-" + std::to_string(geteuid());
  {
    Dir parent;
    // The first call creates the folder. The lstat below checks the entry itself, so a link could
    // not pass for the folder.
    EXPECT_EQ(PrivateRuntimeDir(parent.Path()), parent / name + "/");
    struct stat st;
    ASSERT_EQ(lstat((parent / name).c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    // Only the owner's bits remain, whatever the umask.
    EXPECT_EQ(st.st_mode & 0777, 0700u) << "made private";
    // A second call accepts the folder that the first call made.
    EXPECT_EQ(PrivateRuntimeDir(parent.Path()), parent / name + "/") << "and taken again";
  }
  struct Row {
    const char* Name;
    // Plant makes the entry that stands in the way and returns false if it could not.
    std::function<bool(const std::string& path)> Plant;
    std::errc Error;
  };
  const std::vector<Row> rows = {
      {"writable by others",
       [](const std::string& path) {
         return mkdir(path.c_str(), 0700) == 0 && chmod(path.c_str(), 0777) == 0;
       },
       std::errc::operation_not_permitted},
      {"writable by the group",
       [](const std::string& path) {
         return mkdir(path.c_str(), 0700) == 0 && chmod(path.c_str(), 0770) == 0;
       },
       std::errc::operation_not_permitted},
      {"another user's",
       [](const std::string& path) { return mkdir(path.c_str(), 0700) == 0 && GiveAway(path); },
       std::errc::operation_not_permitted},
      {"a regular file",
       [](const std::string& path) {
         return close(open(path.c_str(), O_CREAT | O_WRONLY, 0600)) == 0;
       },
       std::errc::not_a_directory},
      {"a link to a folder",
       [](const std::string& path) {
         // The link is refused as not_a_directory even though its target is a folder, because the
         // entry itself is a link.
         return mkdir((path + ".target").c_str(), 0700) == 0 &&
                symlink((path + ".target").c_str(), path.c_str()) == 0;
       },
       std::errc::not_a_directory},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Name);
    Dir parent;
    // A fresh parent for each row keeps one planted entry from affecting the next row.
    if (!row.Plant(parent / name)) {
      ADD_FAILURE() << "could not plant the folder (giving files away needs root)";
      continue;
    }
    try {
      PrivateRuntimeDir(parent.Path());
      ADD_FAILURE() << "taken";
    } catch (const std::system_error& e) {
      EXPECT_EQ(e.code(), row.Error) << e.what();
      // The message must name the path that was refused.
      EXPECT_NE(std::string(e.what()).find(parent / name), std::string::npos) << e.what();
    }
  }
  Dir parent;
  // A parent folder that does not exist makes the call throw rather than being created.
  EXPECT_THROW(PrivateRuntimeDir(parent / "missing"), std::system_error);
}

}  // namespace
}  // namespace xel2::platform
