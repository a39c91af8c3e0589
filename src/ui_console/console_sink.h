// Where the console implementation writes: one stream shared by the console UI and its
// windows, written one whole block at a time so that blocks of different threads never mix.
#pragma once

#include <mutex>
#include <ostream>
#include <string_view>

namespace xel2 {

class ConsoleSink {
 public:
  // Out must outlive the sink and every window that shares it.
  explicit ConsoleSink(std::ostream& out) : out_(out) {}

  // Writes Block followed by a line break when it does not end with one, and flushes.
  void Write(std::string_view block);

 private:
  std::mutex lock_;
  std::ostream& out_;
};

}  // namespace xel2
