// Renaming that never replaces: the one primitive both the file-system seam's Rename and its
// copy (when the target must not exist) are built on. Paths are taken as the disk spells them;
// no case resolution happens here.
#pragma once

#include <string>

namespace xel2::platform {

// renameat2(RENAME_NOREPLACE); where the file system lacks it (EINVAL, ENOSYS) falls back to
// RenameByLink. Throws std::system_error (EEXIST when the target exists).
void RenameNoReplace(const std::string& from, const std::string& to);

// The fallback, exposed so it can be tested on file systems that do have renameat2: a hard
// link under the new name (which fails atomically when the name exists), then the old name is
// removed; when unlinking fails the new link is removed again, so both names stay as they
// were. Folders and file systems without hard links (EPERM, EOPNOTSUPP, EMLINK) get a plain
// rename after an existence test; only that last case leaves a window in which a target made
// by another process at the same moment could be replaced.
void RenameByLink(const std::string& from, const std::string& to);

}  // namespace xel2::platform
