// The registration of the client's COM libraries when a client program (any program but the
// updater) prepares its start: the libraries the client INI's LibPath names, else every
// "*.ocx" of the program folder, entered into the COM class table.
//
// GUI thread only, during the start preparation.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "com/class_table.h"

namespace xel2 {

// One folder search of the class table.
struct TLibraryMask {
  std::string Folder;  // absolute, with a trailing '/'
  std::string Mask;    // a file name mask of that folder
  friend bool operator==(const TLibraryMask&, const TLibraryMask&) = default;
};

// The searches for libPath: trimmed and split at ";", each entry trimmed, empty entries left
// out. An entry is a mask that may name a folder before it ("libs\*.ocx"); a relative one is
// taken in programDir (which ends with a separator), so that every library is registered by
// its absolute path and later loaded from exactly that file, whatever the current folder is
// then. Without any entry: "*.ocx" in programDir.
std::vector<TLibraryMask> ClientLibraryMasks(std::string_view programDir, std::string_view libPath);

// False only for the updater itself: "updater.exe", compared in lower case, as the file name
// of exePath.
bool RegistersClientLibraries(std::string_view exePath);

// RegisterLibrariesInFolder of every search of ClientLibraryMasks(programDir, the client
// parameter LibPath), in order. A library without a readable type library raises from the
// table and ends the registration; the error passes to the caller.
void RegisterClientLibraries(com::TComClassTable& table, const std::string& programDir);

}  // namespace xel2
