// Settling a commit that a crash or a killed process left midway: run at every start of a
// program that lives in the program folder, before anything else touches its files.
#pragma once

#include <string_view>

#include "platform/file_system.h"

namespace xel2 {

enum class TRecoveryOutcome {
  kNoJournal,   // no commit was in progress; nothing was touched
  kCompleted,   // every staged file was there: the commit was finished
  kRolledBack,  // a staged file was missing, or finishing failed: the old files are back
  kRefused,     // the journal was not one of ours or named files outside the folder
};

// First removes the temporary files of the journal's writer in folder (IsTemporaryOf): a
// commit killed while writing its journal leaves one and no journal. Then looks for the
// commit journal in folder (the program folder) and settles the commit it
// names, with the transaction's own commit or rollback: when every copy it names is still
// staged or already in place the commit is finished, otherwise it is rolled back. Then the
// staged files of that journal that are left are removed (a ".~del" only while its target
// exists, so no old file is ever lost) and so is the journal. A journal that does not read as
// ours, is a link, or names a link, a path through a link leading outside the folder, an
// absolute path or one with "..", is refused: only the journal itself is removed. Every outcome but
// kNoJournal is written to the boot log. Never throws for what it finds on disk (std::bad_alloc
// aside). fs must be safe for the calling thread; one caller at a time per folder (the program's
// instance lock).
TRecoveryOutcome RecoverInterruptedCommit(std::string_view folder, platform::IFileSystem& fs);

}  // namespace xel2
