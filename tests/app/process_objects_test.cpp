#include "app/process_objects.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/paths.h"
#include "session/error_handlers.h"
#include "session/nserver.h"
#include "settings/updater_params.h"
#include "user_env.h"
#include "util/client_env.h"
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
    EXPECT_TRUE(ParamExists("/updatemode"));
    EXPECT_EQ(ParamValue("/ROOTPROCESS", ""), "12");
    TUpdaterParams::Init();
  }
  EXPECT_FALSE(GlobalServerExists());
  EXPECT_EQ(NServerErrorHandlers(), nullptr);
  EXPECT_THROW(ParamList(), std::exception);
  EXPECT_THROW(UpdaterParams(), std::exception);
  EXPECT_EQ(ClientEnvironment().AppName, "XEL2") << "the built-in values are back";
}

}  // namespace
}  // namespace xel2
