// The process-wide COM class table for the life of the object, as the start-up routine makes
// it, for tests that run the start preparation without the whole routine.
#pragma once

#include "com/class_table.h"

namespace xel2::testing {

class ScopedComClassTable {
 public:
  ScopedComClassTable() { com::CreateComClassTable(); }
  ~ScopedComClassTable() { com::FreeComClassTable(); }
  ScopedComClassTable(const ScopedComClassTable&) = delete;
  ScopedComClassTable& operator=(const ScopedComClassTable&) = delete;
};

}  // namespace xel2::testing
