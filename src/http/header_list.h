// The request object's list of extra request headers, shared by every thread that uses the
// request object.
#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace xel2 {

// "name=value" lines, one header each. Every operation takes the list's own lock, so threads
// may change and read it at the same time; an exchange works on a snapshot (Lines) taken when
// it starts, never on the live list.
class TfxHeaderList {
 public:
  void Clear();
  void Add(std::string line);
  // Sets name=value: replaces the first line whose name equals name ignoring case, else adds.
  void SetValue(std::string_view name, std::string_view value);
  // Replaces the whole list at once, so no reader ever sees it half filled.
  void Assign(std::vector<std::string> lines);
  std::vector<std::string> Lines() const;
  size_t Count() const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

}  // namespace xel2
