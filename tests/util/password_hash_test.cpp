#include "util/password_hash.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

namespace xel2 {
namespace {

// The digest is of the bytes the Windows client would have sent, so the code page matters.
class PasswordHashTest : public ::testing::Test {
 protected:
  void SetUp() override { unsetenv("XEL2_ANSI_CODEPAGE"); }
  void TearDown() override { unsetenv("XEL2_ANSI_CODEPAGE"); }
};

TEST_F(PasswordHashTest, DigestsTheAnsiBytes) {
  struct Case {
    std::string text;
    std::string hash;
  };
  const Case cases[] = {
      {"", "ver3:D41D8CD98F00B204E9800998ECF8427E"},
      {"abc", "ver3:900150983CD24FB0D6963F7D28E17F72"},
      // windows-1251 bytes, not the UTF-8 ones.
      {"Пароль", "ver3:08F8E03BD59A7C67DC44028B3E073D5E"},
      {"пароль123", "ver3:9AF98CFD4AEE895DAFD89928BC5053D3"},
      // A character the code page lacks counts as '?': the digest of "a?b".
      {"a日b", "ver3:0166D849F21A9D699D896EA2A79A375F"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(PasswordHash(c.text), c.hash);
  }
}

TEST_F(PasswordHashTest, FollowsTheConfiguredCodePage) {
  setenv("XEL2_ANSI_CODEPAGE", "koi8-r", 1);
  EXPECT_EQ(PasswordHash("Пароль"), "ver3:FC81FC199F583CDE0CFBD471540622EA");
}

}  // namespace
}  // namespace xel2
