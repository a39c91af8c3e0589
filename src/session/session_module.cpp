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
  // Workers first: they poll through their session, and what they still deliver to the main
  // thread may need it.
  StopServerJobWorkers();
  FreeGlobalServer();
  FreeNServerErrorHandlers();
}

}  // namespace xel2
