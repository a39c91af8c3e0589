#include "platform/paths.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <system_error>

#include "support/temp_dir.h"

namespace xel2::platform {
namespace {

using Dir = xel2::testing::TempDir;

bool IsFolder(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Sets or clears an environment variable for one test and puts the old value back.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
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
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// Runs the test inside a fresh folder so relative paths can be checked; the old current
// folder comes back afterwards.
class CurrentFolder {
 public:
  explicit CurrentFolder(const std::string& path) : old_(getcwd(nullptr, 0)) {
    EXPECT_EQ(chdir(path.c_str()), 0);
  }
  ~CurrentFolder() {
    EXPECT_EQ(chdir(old_), 0);
    free(old_);
  }
  CurrentFolder(const CurrentFolder&) = delete;
  CurrentFolder& operator=(const CurrentFolder&) = delete;

 private:
  char* old_;
};

TEST(Paths, SeparatorsAndDiskForm) {
  EXPECT_TRUE(IsPathSeparator('\\'));
  EXPECT_TRUE(IsPathSeparator('/'));
  EXPECT_FALSE(IsPathSeparator(':'));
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
    EXPECT_EQ(ResolvePath(dir / c.Spelled), dir / c.Expected);
  }
}

TEST(Paths, ResolvePrefersTheExactNameThenTheFirstInByteOrder) {
  Dir dir;
  dir.WriteFile("ServIntf.dll", "mixed");
  dir.WriteFile("SERVINTF.DLL", "upper");
  EXPECT_EQ(ResolvePath(dir / "ServIntf.dll"), dir / "ServIntf.dll");
  EXPECT_EQ(ResolvePath(dir / "SERVINTF.DLL"), dir / "SERVINTF.DLL");
  // Neither is spelled exactly: "SERVINTF.DLL" < "ServIntf.dll" byte for byte.
  EXPECT_EQ(ResolvePath(dir / "servintf.dll"), dir / "SERVINTF.DLL");
}

TEST(Paths, ResolveFindsHiddenEntriesAndDanglingLinks) {
  Dir dir;
  dir.WriteFile(".Config", "x");
  ASSERT_EQ(symlink("nowhere", (dir / "Link").c_str()), 0);
  EXPECT_EQ(ResolvePath(dir / ".config"), dir / ".Config");
  EXPECT_EQ(ResolvePath(dir / "LINK"), dir / "Link");
}

TEST(Paths, RelativePathsResolveAgainstTheCurrentFolderAndStayRelative) {
  Dir dir;
  dir.WriteFile("Sub/Data.INI", "x");
  const CurrentFolder here(dir.Path());
  EXPECT_EQ(ResolvePath("sub\\data.ini"), "Sub/Data.INI");
  EXPECT_EQ(ResolvePath("./SUB/new.ini"), "./Sub/new.ini");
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
    EXPECT_EQ(JoinPath(c.A, c.B), c.Expected);
  }
}

TEST(Paths, ProgramPathAndFolder) {
  const std::string dir = ProgramDir();
  const std::string path = ProgramPath();
  ASSERT_FALSE(dir.empty());
  EXPECT_EQ(dir.back(), '/');
  EXPECT_EQ(path.rfind(dir, 0), 0u);
  EXPECT_EQ(path.find('/', dir.size()), std::string::npos);
  EXPECT_TRUE(IsFolder(dir));
}

TEST(Paths, UserDataDirComesFromXdgThenHomeAndIsCreated) {
  Dir dir;
  {
    const ScopedEnv xdg("XDG_DATA_HOME", (dir / "data//").c_str());
    EXPECT_EQ(UserDataDir(), dir / "data/");
    EXPECT_TRUE(IsFolder(dir / "data"));
  }
  const ScopedEnv home("HOME", dir.Path().c_str());
  for (const char* ignored : {static_cast<const char*>(nullptr), "", "relative/data"}) {
    SCOPED_TRACE(ignored ? ignored : "(unset)");
    const ScopedEnv xdg("XDG_DATA_HOME", ignored);
    EXPECT_EQ(UserDataDir(), dir / ".local/share/");
    EXPECT_TRUE(IsFolder(dir / ".local/share"));
  }
}

TEST(Paths, UserFoldersWithoutAnyVariableThrow) {
  const ScopedEnv home("HOME", nullptr);
  const ScopedEnv data("XDG_DATA_HOME", nullptr);
  const ScopedEnv config("XDG_CONFIG_HOME", nullptr);
  try {
    UserDataDir();
    FAIL() << "no folder expected";
  } catch (const std::system_error& e) {
    EXPECT_EQ(e.code(), std::errc::no_such_file_or_directory);
  }
  EXPECT_THROW(UserConfigDir(), std::system_error);
}

TEST(Paths, UserDataDirThatCannotBeCreatedThrows) {
  Dir dir;
  const std::string file = dir.WriteFile("file", "x");
  const ScopedEnv xdg("XDG_DATA_HOME", (file + "/data").c_str());
  EXPECT_THROW(UserDataDir(), std::system_error);
}

TEST(Paths, ConfigRuntimeAndTempFolders) {
  Dir dir;
  {
    const ScopedEnv home("HOME", dir.Path().c_str());
    const ScopedEnv config("XDG_CONFIG_HOME", nullptr);
    EXPECT_EQ(UserConfigDir(), dir / ".config/");
    EXPECT_FALSE(IsFolder(dir / ".config"));
  }
  {
    const ScopedEnv config("XDG_CONFIG_HOME", "/etc/cfg");
    EXPECT_EQ(UserConfigDir(), "/etc/cfg/");
  }
  {
    const ScopedEnv runtime("XDG_RUNTIME_DIR", nullptr);
    EXPECT_EQ(RuntimeDir(), "/tmp/");
  }
  {
    const ScopedEnv runtime("XDG_RUNTIME_DIR", "/run/user/7");
    EXPECT_EQ(RuntimeDir(), "/run/user/7/");
  }
  {
    const ScopedEnv tmp("TMPDIR", "/var/tmp///");
    EXPECT_EQ(TempDir(), "/var/tmp/");
  }
  {
    const ScopedEnv tmp("TMPDIR", "");
    EXPECT_EQ(TempDir(), "/tmp/");
  }
}

}  // namespace
}  // namespace xel2::platform
