/*
 * Keeps the title in a function-local static string, set by move and read by reference.
 */
#include "ui/application_title.h"

#include <utility>

namespace xel2 {

namespace {

std::string& Title() {
  static std::string title;
  return title;
}

}  // namespace

void SetApplicationTitle(std::string title) {
  Title() = std::move(title);
}

const std::string& ApplicationTitle() {
  return Title();
}

}  // namespace xel2
