/*
 * Tests how client libraries are found and registered. ClientLibraryMasks turns the LibPath list
 * into folder-and-mask pairs under the program folder. RegistersClientLibraries decides from the
 * executable's name whether registration happens at all. RegisterClientLibraries is run against a
 * temporary program folder with its own INI file and class table, and the tests check which
 * library ends up registered for the counter class. The fixture's destructor resets the INI
 * parameters and the client environment, so no test sees another's INI file.
 */
#include "app/client_libraries.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "com/com_error.h"
#include "com/counter_interface.h"
#include "platform/paths.h"
#include "session/client_params.h"
#include "support/temp_dir.h"
#include "util/client_env.h"

namespace xel2 {
namespace {

using Masks = std::vector<TLibraryMask>;

// The cases show the rules. An empty or blank-only list ("", "  ; ;") falls back to *.ocx in the
// program folder. Entries are trimmed and split on ';', and empty entries are skipped. A backslash
// counts as a separator. A relative folder is appended to the program folder without resolving
// "..", and an absolute path keeps its own folder.
TEST(ClientLibraryMasksTest, EveryEntryIsASearchInItsFolderOfTheProgram) {
  struct Case {
    const char* libPath;
    Masks masks;
  };
  const Case cases[] = {
      {"", {{"/opt/client/", "*.ocx"}}},
      {"  ; ;", {{"/opt/client/", "*.ocx"}}},
      {"grid.ocx", {{"/opt/client/", "grid.ocx"}}},
      {" grid.ocx ; *.dll ", {{"/opt/client/", "grid.ocx"}, {"/opt/client/", "*.dll"}}},
      {"libs\\*.ocx;;libs/sub/x.ocx",
       {{"/opt/client/libs/", "*.ocx"}, {"/opt/client/libs/sub/", "x.ocx"}}},
      {"..\\shared\\*.ocx", {{"/opt/client/../shared/", "*.ocx"}}},
      {"/usr/lib/xel2/*.ocx", {{"/usr/lib/xel2/", "*.ocx"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.libPath);
    EXPECT_EQ(ClientLibraryMasks("/opt/client/", c.libPath), c.masks);
  }
}

// Only a file named updater.exe, in any case and in any folder, turns registration off. A folder
// of that name, or the name without its extension, still registers.
TEST(ClientLibraryMasksTest, OnlyTheUpdaterRegistersNothing) {
  struct Case {
    const char* exePath;
    bool registers;
  };
  const Case cases[] = {
      {"/opt/client/updater.exe", false},
      {"/opt/client/Updater.EXE", false},
      {"updater.exe", false},
      {"/opt/client/MainController.exe", true},
      {"/opt/updater.exe/client", true},
      {"/opt/client/updater", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.exePath);
    EXPECT_EQ(RegistersClientLibraries(c.exePath), c.registers);
  }
}

// A program folder with its client INI file, and a class table of its own.
class RegisterClientLibrariesTest : public ::testing::Test {
 protected:
  ~RegisterClientLibrariesTest() override {
    ResetClientIniParams();
    ResetClientEnvironment();
  }

  std::string ProgramDir() const { return program_.Path() + "/"; }

  void WriteIni(const std::string& text) {
    // The environment is pointed at the new file first; the reset afterwards drops cached INI
    // values, so the next read sees this text.
    ClientEnvironment().ClientIniFile = program_.WriteFile("Xel2Clnt.ini", text);
    ResetClientIniParams();
  }
  // The counter library (a type library inside) or the one without a type library, under name.
  std::string Library(const std::string& name, const char* file = "counter.dll") {
    const std::string path = program_ / name;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    // copy_file fails when the target already exists, so each name can be used only once per test.
    std::filesystem::copy_file(std::string(XEL2_TEST_COMPONENT_DIR) + "/" + file, path);
    return path;
  }
  // The registered file in its disk form (the table keeps the name as the folder search
  // spells it, with either separator).
  std::string RegisteredPath() const {
    std::string path;
    // When the lookup fails the path stays empty, so the caller's comparison fails too.
    EXPECT_TRUE(table_.FindLibraryPath(com::testing::CLSID_Counter, path));
    // Brings the stored spelling to the form built by program_ / name, so both can be compared as
    // strings.
    return platform::ToDiskPath(path);
  }

  testing::TempDir program_;
  com::TComClassTable table_;
};

// other.dll has no type library but is never touched, because without LibPath only *.ocx is
// searched; otherwise the call would throw.
TEST_F(RegisterClientLibrariesTest, WithoutLibPathTheProgramFoldersOcxAreRegistered) {
  WriteIni("[COMMON]\nOther=1\n");
  const std::string ocx = Library("grid.ocx");
  Library("other.dll", "untyped.dll");

  RegisterClientLibraries(table_, ProgramDir());

  EXPECT_EQ(RegisteredPath(), ocx);
  EXPECT_EQ(table_.FindClassID("TestCounter.Counter"), com::testing::CLSID_Counter);
}

// The untyped grid.ocx would make registration throw, so success shows the LibPath entry replaced
// the default *.ocx mask.
TEST_F(RegisterClientLibrariesTest, LibPathEntriesAreRegisteredByTheirAbsolutePath) {
  WriteIni("[COMMON]\nLibPath= libs\\*.dll \n");
  Library("grid.ocx", "untyped.dll");
  const std::string library = Library("libs/counter.dll");

  RegisterClientLibraries(table_, ProgramDir());

  EXPECT_EQ(RegisteredPath(), library) << "not the bare name, not the program folder's ocx";
}

// broken.ocx comes first in the list; its failure stops the run before counter.dll is reached, so
// the class stays unregistered.
TEST_F(RegisterClientLibrariesTest, ALibraryWithoutATypeLibraryEndsTheRegistration) {
  WriteIni("[COMMON]\nLibPath=broken.ocx;counter.dll\n");
  Library("broken.ocx", "untyped.dll");
  Library("counter.dll");

  EXPECT_THROW(RegisterClientLibraries(table_, ProgramDir()), com::EOleSysError);

  std::string path;
  EXPECT_FALSE(table_.FindLibraryPath(com::testing::CLSID_Counter, path));
}

}  // namespace
}  // namespace xel2
