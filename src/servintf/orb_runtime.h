// The process's one omniORB ORB as the library uses it: the settings recorded before it runs
// (TLS, call timeout), started by the first connect of any provider, destroyed with the
// library's static objects. The library stays mapped once loaded (omniORB cannot be loaded a
// second time into a process), so that is when the process ends. Thread-safe.
#pragma once

#include <omniORB4/CORBA.h>

#include <cstdint>
#include <mutex>
#include <string>

#include "servintf/ssl_files_context.h"

namespace xel2::servintf {

// What a call may wait for its answer unless told otherwise, and what connecting may take.
inline constexpr int32_t kDefaultCallTimeoutMs = 30000;
inline constexpr uint32_t kConnectTimeoutMs = 5000;
// The largest GIOP message the ORB sends or takes; beyond any answer of the protocol.
inline constexpr uint32_t kMaxMessageBytes = 64u << 20;

class TOrbRuntime {
 public:
  // The library's one instance.
  static TOrbRuntime& Instance();

  // TLS settings; they take effect when the ORB starts. Raises ECallFailure(E_UNEXPECTED)
  // once it runs, since omniORB reads them only then.
  void SetUseSSL(bool useSSL);
  bool UseSSL() const;
  void SetCertificateFile(std::string path);
  void SetKeyFile(std::string path);
  void SetKeyPassword(std::string password);
  void SetCAFile(std::string path);

  // Milliseconds; 0 waits without limit. Read by objects when they connect.
  void SetCallTimeout(int32_t milliseconds);
  int32_t CallTimeout() const;

  // The ORB, started with the recorded settings on the first call (raises ECallFailure with
  // E_FAIL when it cannot start, e.g. unreadable TLS files). The caller holds no ownership.
  CORBA::ORB_ptr Orb();

  // "omniORB " and its version.
  static std::string Version();

  // Ends the ORB if it runs. Only when no object of the library is left.
  void Destroy() noexcept;

 private:
  void RequireNotStarted() const;  // with mutex_ held
  void SetSslText(std::string TSslFiles::*text, std::string value);

  mutable std::mutex mutex_;
  bool useSSL_ = false;
  TSslFiles sslFiles_;
  int32_t callTimeout_ = kDefaultCallTimeoutMs;
  CORBA::ORB_var orb_;
};

}  // namespace xel2::servintf
