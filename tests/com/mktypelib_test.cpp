// The stamping tool: what it writes is what the loader reads, and anything the loader would
// refuse fails the build instead.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/program_runner.h"
#include "support/temp_dir.h"

namespace xel2::com {
namespace {

// A valid braced identifier, used wherever a case needs one that the tool accepts.
constexpr char kGuid[] = "{DD4EDEFA-9DFF-4A53-993D-81DF64C1EBA9}";

TEST(MkTypeLib, WritesTheTypeLibraryText) {
  xel2::testing::TempDir dir;
  const xel2::testing::RunResult run = xel2::testing::RunToEnd(
      {XEL2_MKTYPELIB_PATH,
       {"--output", dir / "out", "--library", "ServIntf", "--coclass", "ORB", kGuid, "--interface",
        "IORBProvider", "{deb23949-1c82-4f64-b16e-c4d4ae2ef84c}"}},
      xel2::testing::kToolTimeout);
  ASSERT_EQ(run.ExitCode, 0) << xel2::testing::Describe(run);
  // The lower-case interface identifier given on the command line comes out upper-case. Lines
  // follow the header and library line in argument order.
  EXPECT_EQ(dir.ReadFile("out"),
            "XEL2-TYPELIB 1\nlibrary ServIntf\n"
            "coclass ORB {DD4EDEFA-9DFF-4A53-993D-81DF64C1EBA9}\n"
            "interface IORBProvider {DEB23949-1C82-4F64-B16E-C4D4AE2EF84C}\n");
}

TEST(MkTypeLib, RefusesWhatTheLoaderWouldRefuse) {
  const struct {
    const char* name;
    std::vector<std::string> arguments;
  } cases[] = {
      {"a dot in the library name", {"--library", "Serv.Intf"}},
      {"a blank in a class name", {"--library", "L", "--coclass", "O R B", kGuid}},
      {"an empty class name", {"--library", "L", "--coclass", "", kGuid}},
      {"an unbraced identifier",
       {"--library", "L", "--coclass", "ORB", "DD4EDEFA-9DFF-4A53-993D-81DF64C1EBA9"}},
      {"an identifier missing", {"--library", "L", "--coclass", "ORB"}},
      {"no library", {"--coclass", "ORB", kGuid}},
      {"an unknown option", {"--library", "L", "--record", "R", kGuid}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    xel2::testing::TempDir dir;
    // Every case gets a valid --output, so only its listed arguments can be why the tool refuses.
    std::vector<std::string> arguments = {"--output", dir / "out"};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    const xel2::testing::RunResult run =
        xel2::testing::RunToEnd({XEL2_MKTYPELIB_PATH, arguments}, xel2::testing::kToolTimeout);
    // Each refused command line exits with 2.
    EXPECT_EQ(run.ExitCode, 2) << xel2::testing::Describe(run);
    // A refusal must leave no output file at all, not even a partial one.
    EXPECT_FALSE(std::filesystem::exists(dir / "out"));
  }
}

}  // namespace
}  // namespace xel2::com
