// Runs a test inside a folder of its own so relative paths can be checked; the old current
// folder comes back when the object dies. The current folder belongs to the whole process:
// only for tests that start no threads which rely on it.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

namespace xel2::testing {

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

}  // namespace xel2::testing
