/*
 * Keeps header lines behind one mutex that every method holds for its whole body; SetValue builds
 * its new line before locking, so the lock covers only the search and the write.
 */
#include "http/header_list.h"

#include "platform/unicode.h"

namespace xel2 {

namespace {

// The text before the first "="; a line without "=" is compared by its whole text, as if it were
// all name.
std::string_view NameOf(std::string_view line) {
  return line.substr(0, line.find('='));
}

}  // namespace

void TfxHeaderList::Clear() {
  std::lock_guard lock(mutex_);
  lines_.clear();
}

void TfxHeaderList::Add(std::string line) {
  std::lock_guard lock(mutex_);
  lines_.push_back(std::move(line));
}

void TfxHeaderList::SetValue(std::string_view name, std::string_view value) {
  std::string line = std::string(name) + "=" + std::string(value);
  std::lock_guard lock(mutex_);
  for (std::string& existing : lines_) {
    if (SameTextAscii(NameOf(existing), name)) {
      existing = std::move(line);
      return;
    }
  }
  lines_.push_back(std::move(line));
}

void TfxHeaderList::Assign(std::vector<std::string> lines) {
  std::lock_guard lock(mutex_);
  lines_ = std::move(lines);
}

std::vector<std::string> TfxHeaderList::Lines() const {
  std::lock_guard lock(mutex_);
  return lines_;
}

size_t TfxHeaderList::Count() const {
  std::lock_guard lock(mutex_);
  return lines_.size();
}

}  // namespace xel2
