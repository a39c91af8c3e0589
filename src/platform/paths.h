// Paths at the file-system boundary. Callers may spell a path with '\' or '/' and in any letter
// case; these helpers turn it into the name the disk actually holds, the way the Windows file
// system would have found it. Also the well-known folders of the running user.
#pragma once

#include <string>
#include <string_view>

namespace xel2::platform {

// '\\' or '/': a file name never contains a backslash, so both separate components.
bool IsPathSeparator(char c);

// Every '\\' becomes '/'; nothing else changes (no collapsing of doubled separators).
std::string ToDiskPath(std::string_view path);

// Disk form of path with each existing component resolved as Windows would find it: exact
// match first, else the single entry matching ignoring case (SameText); components that do not
// exist stay as spelled, and so does everything after the first of them, so new names are
// created as spelled. When several entries match ignoring case and none exactly, the first in
// byte order wins so the answer never depends on the directory's order. "." and ".." and empty
// components are kept as written; a relative path is looked up against the current folder and
// stays relative. A folder that cannot be read ends the resolution there. Never throws except
// std::bad_alloc.
std::string ResolvePath(std::string_view path);

// a + '/' + b with exactly one separator between them; b is taken as relative. Either side may
// use '\\'; the result uses '/'. An empty a gives b, an empty b gives a.
std::string JoinPath(std::string_view a, std::string_view b);

// The running executable (/proc/self/exe). Throws std::system_error when it cannot be read.
std::string ProgramPath();
// The executable's folder with a trailing '/'.
std::string ProgramDir();

// The folders below end with exactly one '/'. Environment values that are empty or relative
// are ignored, as the XDG base directory rules ask, so the answer never depends on the current
// folder.

// ${XDG_DATA_HOME:-$HOME/.local/share}/, created with its parents when missing. Throws
// std::system_error (ENOENT) when neither variable gives a folder, and with the errno of the
// failure when the folder cannot be created.
std::string UserDataDir();
// ${XDG_CONFIG_HOME:-$HOME/.config}/, not created. Throws std::system_error (ENOENT) when
// neither variable gives a folder.
std::string UserConfigDir();
// The folder of this user's lock files, where no other user can plant or hold one:
// ${XDG_RUNTIME_DIR}/ when the variable names a folder this user owns (a variable left over
// from another user after su, or naming nothing, is passed over), else
// PrivateRuntimeDir("/tmp"). Throws what PrivateRuntimeDir throws.
std::string RuntimeDir();
// parent + "xel2-runtime-" + the effective user id + "/", created with mode 0700 when missing.
// Throws std::system_error naming the folder when it cannot be created, or when what is there
// is not a folder (a link is not followed), not this user's, or writable by group or others.
std::string PrivateRuntimeDir(std::string_view parent);
// ${TMPDIR:-/tmp}/
std::string TempDir();

}  // namespace xel2::platform
