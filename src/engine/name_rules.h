// The name rules both update engines share: which names of files lie below the folder they are
// relative to, which are the update's own staged files, and which folder on the way is a link
// leading elsewhere. Names here are data with '\' (or '/') between parts, as inventory keys
// and the server spell them.
#pragma once

#include <string>
#include <string_view>

#include "platform/file_system.h"

namespace xel2 {

// Whether key names a file below the folder it is relative to: not empty, not absolute, no
// empty, "." or ".." part (with '\' or '/' between parts). Every key an inventory gives
// passes; the engines check again before they touch a file, so that nothing they write,
// move or delete can lie outside the program folder.
bool IsKeyBelowRoot(std::string_view key);

// The folder part of a key ("bin\sub" of "bin\sub\a.dll", with '\' or '/' between parts);
// empty for a file at the root.
std::string_view FolderOf(std::string_view key);

// Whether the folder path (below root, either separator) leads outside root once every link
// is followed: its real path is neither root's real path nor below it. A path that cannot be
// resolved (a dangling link, a folder that cannot be examined) counts as outside.
bool LeadsOutside(platform::IFileSystem& fs, const std::string& root, const std::string& path);

// The first folder on the way from root to the key's file (a prefix of FolderOf(key), spelled
// as in key) that is a symbolic link leading outside root (LeadsOutside); empty when there is
// none. A link that stays inside root only names another folder of it and is passed. Reads the
// disk through fs.
std::string_view LinkLeadingOutside(platform::IFileSystem& fs, const std::string& root,
                                    std::string_view key);

// Whether key ends in ".~new", ".~del" or ".~jrn" (ignoring case): the transaction's own staged
// and moved-aside files and its commit journal, never program files.
bool IsStagedName(std::string_view key);

}  // namespace xel2
