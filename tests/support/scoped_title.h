// The application's title set for the life of an object and put back afterwards, for tests of
// the dialogs captioned with it.
#pragma once

#include <string>
#include <utility>

#include "ui/application_title.h"

namespace xel2::testing {

class ScopedApplicationTitle {
 public:
  explicit ScopedApplicationTitle(std::string title) : previous_(ApplicationTitle()) {
    SetApplicationTitle(std::move(title));
  }
  ~ScopedApplicationTitle() { SetApplicationTitle(previous_); }
  ScopedApplicationTitle(const ScopedApplicationTitle&) = delete;
  ScopedApplicationTitle& operator=(const ScopedApplicationTitle&) = delete;

 private:
  std::string previous_;
};

}  // namespace xel2::testing
