// omniORB's log as the programs of this system want it on standard error.
#pragma once

namespace xel2::servintf {

// Makes omniORB write its log lines to standard error as before, all but the warning it gives
// at every start of an ORB without TLS files that its TLS transport is off: without TLS that
// is the expected state, and the program's user would read it as a fault. Call it before
// CORBA::ORB_init of an ORB that runs without TLS; it holds for the whole process.
void DropTlsOffWarning();

}  // namespace xel2::servintf
