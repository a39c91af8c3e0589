// The process-wide objects of the session module, created and freed by the start-up routine.
//
// Order at start: after the client environment and the first InitBootLog, before anything
// sends a task: InitSessionModule (the error-handler registry with its three handlers, then
// the uninitialised GlobalServer). The UI seam must be installed before the first task runs.
// Order at end: DoneSessionModule after the last task and before the UI seam is removed; it
// closes and frees GlobalServer, stops and awaits any job worker still polling, then frees
// the registry. Main thread.
#pragma once

namespace xel2 {

void InitSessionModule();
void DoneSessionModule() noexcept;

}  // namespace xel2
