/*
 * Builds the std::system_error that platform file functions throw: the errno goes in the generic
 * category, and the message is the operation followed by the quoted path or paths.
 */
#include "platform/fs_error.h"

#include <string>

namespace xel2::platform {
namespace {

// Wraps the path in double quotes as given, escaping nothing inside it.
std::string Quoted(std::string_view path) {
  std::string out;
  out.reserve(path.size() + 2);
  out += '"';
  out += path;
  out += '"';
  return out;
}

}  // namespace

std::system_error FileError(int error, std::string_view operation, std::string_view path) {
  return std::system_error(error, std::generic_category(),
                           std::string(operation) + " " + Quoted(path));
}

std::system_error FileError(int error, std::string_view operation, std::string_view from,
                            std::string_view to) {
  return std::system_error(error, std::generic_category(),
                           std::string(operation) + " " + Quoted(from) + " to " + Quoted(to));
}

}  // namespace xel2::platform
