/*
 * Sends omniORB's log lines to standard error and drops only those that contain the TLS-off
 * warning text.
 */
#include "servintf/orb_log.h"

#include <omniORB4/CORBA.h>

#include <cstdio>
#include <string_view>

namespace xel2::servintf {

namespace {

void LogUnlessTlsIsMerelyOff(const char* line) {
  if (std::string_view(line).find("SSL CA certificate location is not set") !=
      std::string_view::npos) {
    return;
  }
  std::fputs(line, stderr);
}

}  // namespace

void DropTlsOffWarning() {
  // Replaces omniORB's log function for the whole process.
  omniORB::setLogFunction(LogUnlessTlsIsMerelyOff);
}

}  // namespace xel2::servintf
