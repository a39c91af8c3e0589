/*
 * Checks the process-wide client environment: the built-in values it starts with, what
 * ApplyUpdaterEnvironment changes, and that ResetClientEnvironment puts every field back.
 * ClientEnvironment() hands out a mutable reference to shared state, so the tests write to it
 * directly and rely on the fixture's resets to keep each test apart.
 */
#include "util/client_env.h"

#include <gtest/gtest.h>

namespace xel2 {
namespace {

// Resets before and after each test, because the environment is shared by the whole process and a
// change left behind would alter the built-in values that later tests expect.
class ClientEnvTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetClientEnvironment(); }
  void TearDown() override { ResetClientEnvironment(); }
};

TEST_F(ClientEnvTest, StartsWithTheBuiltInValues) {
  const ClientEnv& env = ClientEnvironment();
  EXPECT_EQ(env.AppName, "XEL2");
  EXPECT_EQ(env.AppCaption, "Ядро");
  EXPECT_EQ(env.MainExeName, "MainController.exe");
  EXPECT_EQ(env.Prefix, "");
  EXPECT_EQ(env.RegName, "");
  EXPECT_EQ(env.CacheName, "");
  EXPECT_EQ(env.RegKey, "\\Software\\Brelvo\\XEL2\\");
  EXPECT_EQ(env.FormsRegKey, "\\Software\\Brelvo\\XEL2\\Forms\\");
  EXPECT_EQ(env.GridsRegKey, "\\Software\\Brelvo\\XEL2\\Grids\\");
  EXPECT_EQ(env.LogSuffix, "");
  EXPECT_EQ(env.ClientIniFile, "xel2clnt.ini");
  EXPECT_EQ(env.HelpDir, "\\Help\\");
  EXPECT_EQ(env.HelpFileName, "");
  EXPECT_FALSE(env.SkipInstanceHook);
  EXPECT_EQ(env.BootLogDir, "");
}

TEST_F(ClientEnvTest, UpdaterValuesReplaceOnlyTheirOwn) {
  // Set before the updater values are applied, so the test can show that a field the updater does
  // not own survives the call.
  ClientEnvironment().Prefix = "DEV";
  ApplyUpdaterEnvironment();
  const ClientEnv& env = ClientEnvironment();
  EXPECT_EQ(env.AppName, "ClientUpdater");
  EXPECT_EQ(env.AppCaption, "ClientUpdater");
  EXPECT_EQ(env.ClientIniFile, "Xel2Clnt.ini");
  EXPECT_EQ(env.RegKey, "\\Software\\Brelvo\\ClientUpdater\\");
  // The derived keys keep their built-in values until the start preparation derives them.
  EXPECT_EQ(env.FormsRegKey, "\\Software\\Brelvo\\XEL2\\Forms\\");
  EXPECT_EQ(env.GridsRegKey, "\\Software\\Brelvo\\XEL2\\Grids\\");
  EXPECT_EQ(env.MainExeName, "MainController.exe");
  EXPECT_EQ(env.Prefix, "DEV");
}

TEST_F(ClientEnvTest, ResetUndoesEveryChange) {
  ApplyUpdaterEnvironment();
  ClientEnvironment().SkipInstanceHook = true;
  ClientEnvironment().BootLogDir = "/somewhere/";
  ResetClientEnvironment();
  EXPECT_EQ(ClientEnvironment().AppName, "XEL2");
  EXPECT_FALSE(ClientEnvironment().SkipInstanceHook);
  EXPECT_EQ(ClientEnvironment().BootLogDir, "");
}

}  // namespace
}  // namespace xel2
