// The process-wide objects of the session module, created and freed by the start-up routine.
//
// Order at start: after the client environment and the first InitBootLog, before anything
// sends a task: InitSessionModule (the error-handler registry with its three handlers, then
// the uninitialised GlobalServer). The UI seam must be installed before the first task runs.
// Order at end: DoneSessionModule after the last task and before the UI seam is removed; it
// stops and awaits any job worker still polling (serving its main-thread calls and delivering
// its queued result while the session still exists), closes and frees GlobalServer, then
// frees the registry. GUI thread.
#pragma once

namespace xel2 {

void InitSessionModule();
void DoneSessionModule() noexcept;

}  // namespace xel2
