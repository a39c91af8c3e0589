/*
 * Tests TProcessObjects, which builds the process-wide state in its constructor and tears it down
 * in its destructor. While it lives, it provides the log folder under the built-in name, the
 * program's environment step, the error handlers, an uninitialized global server, the COM class
 * table and the switch list. Destruction, or a throwing environment step, removes them again and
 * restores the built-in ClientEnvironment values.
 */
#include "app/process_objects.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <vector>

#include "com/class_table.h"
#include "platform/paths.h"
#include "session/error_handlers.h"
#include "session/nserver.h"
#include "settings/updater_params.h"
#include "user_env.h"
#include "util/client_env.h"
#include "util/exceptions.h"
#include "util/switches.h"

namespace xel2 {
namespace {

TEST(ProcessObjectsTest, EverythingExistsInItsOrderWhileAliveAndNothingAfterwards) {
  testing::ScopedUserEnv env;
  const char* argv[] = {"/opt/xel2/updater.exe", "/UPDATEMODE", "/ROOTPROCESS:12"};
  {
    const TProcessObjects objects(3, argv, ApplyUpdaterEnvironment);

    EXPECT_TRUE(std::filesystem::is_directory(platform::UserDataDir() + "XEL2/ClientLog"))
        << "the built-in name's log folder is made before the updater's own values apply";
    EXPECT_EQ(ClientEnvironment().AppName, "ClientUpdater");
    EXPECT_EQ(ClientEnvironment().ClientIniFile, "Xel2Clnt.ini");
    EXPECT_NE(NServerErrorHandlers(), nullptr);
    ASSERT_TRUE(GlobalServerExists());
    EXPECT_FALSE(GlobalServer().Initialized());
    EXPECT_NO_THROW(com::ComClassTable());
    EXPECT_TRUE(ParamExists("/updatemode"));
    EXPECT_EQ(ParamValue("/ROOTPROCESS", ""), "12");
    // UpdaterParams can be initialized only while the objects live, and it is gone again after the
    // scope.
    TUpdaterParams::Init();
  }
  EXPECT_FALSE(GlobalServerExists());
  EXPECT_EQ(NServerErrorHandlers(), nullptr);
  EXPECT_THROW(com::ComClassTable(), std::logic_error);
  EXPECT_THROW(ParamList(), std::exception);
  EXPECT_THROW(UpdaterParams(), std::exception);
  EXPECT_EQ(ClientEnvironment().AppName, "XEL2") << "the built-in values are back";
}

// The step runs after the switch list is built, so it can read /NAME:Given. A null step keeps
// "XEL2", and the log folder always uses the built-in name.
TEST(ProcessObjectsTest, TheProgramsOwnEnvironmentStepRunsLastOrNotAtAll) {
  struct Row {
    const char* Name;
    TProgramEnvironment Step;
    const char* AppName;
  };
  const std::vector<Row> rows = {
      {"the updater", ApplyUpdaterEnvironment, "ClientUpdater"},
      {"the client keeps the built-in values", nullptr, "XEL2"},
      {"a step sees the switch list",
       [] { ClientEnvironment().AppName = ParamValue("/NAME", "none"); }, "Given"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Name);
    testing::ScopedUserEnv env;
    const char* argv[] = {"/opt/xel2/MainController.exe", "/NAME:Given"};
    const TProcessObjects objects(2, argv, row.Step);
    EXPECT_EQ(ClientEnvironment().AppName, row.AppName);
    EXPECT_TRUE(ParamExists("/NAME"));
    EXPECT_TRUE(std::filesystem::is_directory(platform::UserDataDir() + "XEL2/ClientLog"));
  }
}

// The throw leaves the constructor, and everything built before the step is already undone.
TEST(ProcessObjectsTest, AFailingEnvironmentStepUndoesTheStart) {
  testing::ScopedUserEnv env;
  const char* argv[] = {"/opt/xel2/updater.exe"};
  EXPECT_THROW(TProcessObjects(1, argv, [] { throw Exception("no environment"); }), Exception);
  EXPECT_FALSE(GlobalServerExists());
  EXPECT_THROW(com::ComClassTable(), std::logic_error);
  EXPECT_THROW(ParamList(), std::exception);
  EXPECT_EQ(ClientEnvironment().AppName, "XEL2");
}

}  // namespace
}  // namespace xel2
