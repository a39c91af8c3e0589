// Environment variables set for the life of an object and put back (or removed) afterwards,
// so a test can point HOME and the XDG folders into its own temporary folder.
#pragma once

#include <stdlib.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace xel2::testing {

class ScopedEnvVars {
 public:
  ScopedEnvVars() = default;
  ScopedEnvVars(const ScopedEnvVars&) = delete;
  ScopedEnvVars& operator=(const ScopedEnvVars&) = delete;

  // Set each name once per object: the value before the first call is the one put back.
  void Set(const char* name, const std::string& value) {
    vars_.push_back(std::make_unique<Var>(name, value));
  }

 private:
  class Var {
   public:
    Var(const char* name, const std::string& value) : name_(name) {
      if (const char* old = getenv(name)) old_ = old;
      setenv(name, value.c_str(), 1);
    }
    ~Var() { old_ ? setenv(name_, old_->c_str(), 1) : unsetenv(name_); }
    Var(const Var&) = delete;
    Var& operator=(const Var&) = delete;

   private:
    const char* name_;
    std::optional<std::string> old_;
  };

  std::vector<std::unique_ptr<Var>> vars_;
};

}  // namespace xel2::testing
