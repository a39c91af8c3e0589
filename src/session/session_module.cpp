#include "session/session_module.h"

#include "session/error_handlers.h"
#include "session/nserver.h"
#include "session/server_job.h"

namespace xel2 {

void InitSessionModule() {
  ResumeServerJobWorkers();
  CreateNServerErrorHandlers();
  RegisterStandardErrorHandlers();
  CreateGlobalServer();
}

void DoneSessionModule() noexcept {
  FreeGlobalServer();
  StopServerJobWorkers();
  FreeNServerErrorHandlers();
}

}  // namespace xel2
