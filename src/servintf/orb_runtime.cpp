/*
 * Holds the process's one TOrbRuntime in a static holder and starts the ORB lazily under its
 * mutex. The setters record the TLS settings and the call timeout, and they refuse TLS changes
 * once the ORB exists. Orb() applies the settings at its first call. The holder's destructor ends
 * the ORB at unload, but only when no object of the library remains.
 */
#include "servintf/orb_runtime.h"

#include <string>

#include "com/com_types.h"
#include "servintf/call_result.h"
#include "servintf/com_object.h"
#include "servintf/orb_log.h"

namespace xel2::servintf {

namespace {

// Ends the ORB with the library's static objects, before omniORB's own end.
struct TOrbRuntimeHolder {
  TOrbRuntime Runtime;
  ~TOrbRuntimeHolder() {
    // An object still alive would call a dead ORB; leaving the ORB to the process is safer.
    if (LiveObjectCount() == 0) Runtime.Destroy();
  }
};

TOrbRuntimeHolder holder;

}  // namespace

TOrbRuntime& TOrbRuntime::Instance() {
  return holder.Runtime;
}

// Callers hold mutex_, so no thread can start the ORB between this check and the change that
// follows it.
void TOrbRuntime::RequireNotStarted() const {
  if (!CORBA::is_nil(orb_)) {
    throw ECallFailure(com::E_UNEXPECTED,
                       "The ORB runs already; TLS settings must come before the first connect");
  }
}

void TOrbRuntime::SetUseSSL(bool useSSL) {
  std::lock_guard lock(mutex_);
  // Returns before the check, so setting the current value again succeeds even after the ORB has
  // started.
  if (useSSL == useSSL_) return;
  RequireNotStarted();
  useSSL_ = useSSL;
}

bool TOrbRuntime::UseSSL() const {
  std::lock_guard lock(mutex_);
  return useSSL_;
}

// One locked and checked path for the four TLS texts; text picks the member of sslFiles_ to
// replace.
void TOrbRuntime::SetSslText(std::string TSslFiles::*text, std::string value) {
  std::lock_guard lock(mutex_);
  RequireNotStarted();
  sslFiles_.*text = std::move(value);
}

void TOrbRuntime::SetCertificateFile(std::string path) {
  SetSslText(&TSslFiles::CertificateFile, std::move(path));
}

void TOrbRuntime::SetKeyFile(std::string path) {
  SetSslText(&TSslFiles::KeyFile, std::move(path));
}

void TOrbRuntime::SetKeyPassword(std::string password) {
  SetSslText(&TSslFiles::KeyPassword, std::move(password));
}

void TOrbRuntime::SetCAFile(std::string path) {
  SetSslText(&TSslFiles::CAFile, std::move(path));
}

void TOrbRuntime::SetCallTimeout(int32_t milliseconds) {
  // Checked before the lock is taken; 0 is allowed and means no limit.
  if (milliseconds < 0) RaiseInvalidArgument("A call timeout is not negative");
  std::lock_guard lock(mutex_);
  callTimeout_ = milliseconds;
}

int32_t TOrbRuntime::CallTimeout() const {
  std::lock_guard lock(mutex_);
  return callTimeout_;
}

CORBA::ORB_ptr TOrbRuntime::Orb() {
  std::lock_guard lock(mutex_);
  // The mutex makes concurrent first calls start only one ORB.
  if (!CORBA::is_nil(orb_)) return orb_.in();
  // Either step is done before ORB_init, which is what DropTlsOffWarning requires.
  if (useSSL_) {
    InstallSslContext(sslFiles_);
  } else {
    DropTlsOffWarning();
  }
  const std::string maxMessage = std::to_string(kMaxMessageBytes);
  // With kMaxMessageBytes at 64 << 20, the option reads giopMaxMsgSize = "67108864"; the null pair
  // ends the list.
  const char* options[][2] = {{"giopMaxMsgSize", maxMessage.c_str()}, {nullptr, nullptr}};
  try {
    int argc = 0;
    orb_ = CORBA::ORB_init(argc, nullptr, "omniORB4", options);
  } catch (const CORBA::Exception& e) {
    // orb_ stays nil on failure, so the next call tries to start the ORB again.
    throw ECallFailure(com::E_FAIL, std::string("The ORB cannot start") +
                                        (useSSL_ ? " with the TLS files given" : "") +
                                        ": CORBA::" + e._name());
  }
  omniORB::setClientConnectTimeout(kConnectTimeoutMs);
  return orb_.in();
}

std::string TOrbRuntime::Version() {
  return std::string("omniORB ") + omniORB::versionString();
}

void TOrbRuntime::Destroy() noexcept {
  std::lock_guard lock(mutex_);
  if (CORBA::is_nil(orb_)) return;
  try {
    orb_->destroy();
  } catch (...) {
    // The process goes on without the ORB either way.
  }
  // Reset to nil so that a second Destroy returns at once.
  orb_ = CORBA::ORB::_nil();
}

}  // namespace xel2::servintf
