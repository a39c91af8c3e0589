#include "engine/files_list.h"

#include <cerrno>
#include <system_error>

#include "engine/name_rules.h"
#include "util/sys_utils.h"

namespace xel2 {
namespace {

// The characters a Windows file name cannot hold, less the wildcards: resource lists are
// written for Windows clients, and a mask that no Windows client could use is a broken list.
bool IsInvalidMaskChar(char c) {
  const auto code = static_cast<unsigned char>(c);
  return code < 0x20 || c == '"' || c == ':' || c == '<' || c == '>' || c == '|' || c == '/' ||
         c == '\\';
}

void CheckMaskPart(std::string_view part, std::string_view mask) {
  if (part.empty())
    throw EArgumentException("Empty folder or file name in the mask \"" + std::string(mask) + "\"");
  for (const char c : part)
    if (IsInvalidMaskChar(c))
      throw EArgumentException("Invalid character in the mask \"" + std::string(mask) + "\"");
}

// A name that can become part of a key: "." and ".." would climb, and a '\' would split into
// parts that name another file.
bool IsListableName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('\\') == std::string_view::npos;
}

std::vector<std::string> SplitParts(std::string_view mask) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (true) {
    const size_t end = mask.find('\\', start);
    parts.emplace_back(mask.substr(start, end - start));
    if (end == std::string_view::npos) return parts;
    start = end + 1;
  }
}

bool IsVanished(const std::system_error& e) {
  const int error = e.code().value();
  return error == ENOENT || error == ENOTDIR;
}

}  // namespace

// One mask's walk: part k is matched in the folders at depth k below the root.
struct TFilesList::Scan {
  TFilesList& List;
  const std::string& Root;
  const std::string& Mask;
  std::vector<std::string> Parts;

  // Whether the subfolder name of folder is a real folder or a link to one inside the root.
  bool StaysInside(const std::string& folder, const std::string& name) const {
    const std::string path = JoinDataPath(folder, name);
    return !List.fs_->IsSymbolicLink(path) || !LeadsOutside(*List.fs_, Root, path);
  }

  void Run(const std::string& relative, size_t part) {
    const std::string folder = relative.empty() ? Root : JoinDataPath(Root, relative);
    CheckMaskPart(Parts[part], Mask);
    std::vector<platform::DirEntry> entries;
    try {
      entries = List.fs_->List(folder, Parts[part]);
    } catch (const std::system_error& e) {
      if (relative.empty() || !IsVanished(e)) throw;
      return;
    }
    if (part + 1 < Parts.size()) {
      for (const platform::DirEntry& entry : entries)
        if (entry.IsFolder && IsListableName(entry.Name) && StaysInside(folder, entry.Name))
          Run(JoinDataPath(relative, entry.Name), part + 1);
    }
    for (const platform::DirEntry& entry : entries)
      if (!entry.IsFolder && IsListableName(entry.Name))
        List.AddData(JoinDataPath(relative, entry.Name),
                     std::make_unique<TFileInfo>(folder, entry, *List.fs_));
  }
};

TFilesList::TFilesList(platform::IFileSystem& fs) : TStringList(false), fs_(&fs) {}

bool TFilesList::BuildFileList(const std::vector<std::string>& masks, std::string_view rootDir) {
  Clear();
  const std::string root(rootDir);
  if (!fs_->DirectoryExists(root)) return false;
  for (const std::string& mask : masks) {
    if (mask.empty()) continue;
    const std::string normalized = NormalizePath(mask);
    Scan{*this, root, mask, SplitParts(normalized)}.Run({}, 0);
  }
  if (Count() == 0) return false;
  Sort();
  return true;
}

bool TFilesList::BuildFileList(const std::vector<std::string>& masks, std::string_view rootDir,
                               std::unique_ptr<TFilesList>& list, platform::IFileSystem& fs) {
  list.reset();
  auto built = std::make_unique<TFilesList>(fs);
  if (!built->BuildFileList(masks, rootDir)) return false;
  list = std::move(built);
  return true;
}

}  // namespace xel2
