/*
 * Turns the client parameter LibPath into folder and mask searches for the COM class table, and
 * tells the updater's own executable apart by its file name so that it registers nothing.
 */
#include "app/client_libraries.h"

#include "platform/paths.h"
#include "platform/unicode.h"
#include "session/client_params.h"
#include "util/text_utils.h"

namespace xel2 {

namespace {

constexpr std::string_view kDefaultLibraryMask = "*.ocx";

// Splits the entry at its last slash or backslash: everything up to and including it is the
// folder, put into disk form, and the rest is the mask. An entry with no separator searches
// programDir. For example, programDir "/opt/app/" and "libs\*.ocx" give the mask "*.ocx" and the
// disk form of "libs\" joined to "/opt/app/". A folder that already starts with '/' is kept as it
// is.
TLibraryMask EntryMask(std::string_view programDir, std::string_view entry) {
  const size_t separator = entry.find_last_of("\\/");
  if (separator == std::string_view::npos) return {std::string(programDir), std::string(entry)};
  const std::string folder = platform::ToDiskPath(entry.substr(0, separator + 1));
  const std::string mask(entry.substr(separator + 1));
  if (folder.starts_with('/')) return {folder, mask};
  return {platform::JoinPath(programDir, folder), mask};
}

}  // namespace

std::vector<TLibraryMask> ClientLibraryMasks(std::string_view programDir,
                                             std::string_view libPath) {
  std::vector<TLibraryMask> masks;
  for (const std::string_view entry : SplitTrimmed(libPath, ';'))
    masks.push_back(EntryMask(programDir, entry));
  if (masks.empty()) masks.push_back({std::string(programDir), std::string(kDefaultLibraryMask)});
  return masks;
}

bool RegistersClientLibraries(std::string_view exePath) {
  const size_t separator = exePath.find_last_of("\\/");
  const std::string_view name =
      separator == std::string_view::npos ? exePath : exePath.substr(separator + 1);
  return LowerCase(name) != "updater.exe";
}

void RegisterClientLibraries(com::TComClassTable& table, const std::string& programDir) {
  for (const TLibraryMask& search : ClientLibraryMasks(programDir, ClientIniParam("LibPath")))
    table.RegisterLibrariesInFolder(search.Folder, search.Mask);
}

}  // namespace xel2
