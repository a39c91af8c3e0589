/*
 * Builds the running program's TServices; Now keeps its default steady clock.
 */
#include "platform/services.h"

#include <thread>

#include "platform/process.h"

namespace xel2::platform {

TServices RealServices() {
  return {RealFileSystem(),
          [](std::chrono::milliseconds duration) { std::this_thread::sleep_for(duration); },
          [](const std::string& program, const std::vector<std::string>& arguments) {
            // Failures of StartProcess propagate to the caller unchanged.
            StartProcess(program, arguments);
          }};
}

}  // namespace xel2::platform
