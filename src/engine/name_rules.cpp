/*
 * Rules that keep inventory keys, and the paths built from them, inside the root. Keys are split
 * at either separator. IsKeyBelowRoot rejects climbing or empty parts, and LeadsOutside compares
 * resolved real paths. LinkLeadingOutside applies that test to every folder prefix of a key, and
 * IsStagedName recognises the staging and journal suffixes.
 */
#include "engine/name_rules.h"

#include <system_error>

#include "engine/transaction.h"
#include "platform/paths.h"
#include "platform/unicode.h"

namespace xel2 {
namespace {

bool IsNavigationPart(std::string_view part) {
  return part.empty() || part == "." || part == "..";
}

size_t NextSeparator(std::string_view text, size_t from) {
  for (size_t i = from; i < text.size(); ++i)
    if (platform::IsPathSeparator(text[i])) return i;
  return std::string_view::npos;
}

bool IsSameOrBelow(const std::string& path, const std::string& folder) {
  if (path == folder) return true;
  if (!path.starts_with(folder)) return false;
  // Keeps "/a/bc" from counting as below "/a/b"; a folder already ending in '/', such as "/",
  // needs no separator after it.
  return folder.ends_with('/') || path[folder.size()] == '/';
}

}  // namespace

bool IsKeyBelowRoot(std::string_view key) {
  size_t start = 0;
  while (true) {
    const size_t end = NextSeparator(key, start);
    // An empty part rejects doubled, leading and trailing separators: "a\\b", "\a" and "a\" all
    // fail.
    if (IsNavigationPart(key.substr(start, end - start))) return false;
    if (end == std::string_view::npos) return true;
    start = end + 1;
  }
}

std::string_view FolderOf(std::string_view key) {
  size_t last = std::string_view::npos;
  for (size_t at = NextSeparator(key, 0); at != std::string_view::npos;
       at = NextSeparator(key, at + 1))
    last = at;
  return last == std::string_view::npos ? std::string_view() : key.substr(0, last);
}

bool LeadsOutside(platform::IFileSystem& fs, const std::string& root, const std::string& path) {
  try {
    return !IsSameOrBelow(fs.RealPath(path), fs.RealPath(root));
  } catch (const std::system_error&) {
    // A path that cannot be resolved counts as outside, so callers never follow it.
    return true;
  }
}

std::string_view LinkLeadingOutside(platform::IFileSystem& fs, const std::string& root,
                                    std::string_view key) {
  const std::string_view folder = FolderOf(key);
  if (folder.empty()) return {};
  // For key "a\b\c.txt" the folder is "a\b", and the prefixes tried are "a" and then "a\b"; the
  // first link that leads outside is returned.
  for (size_t end = NextSeparator(folder, 0);; end = NextSeparator(folder, end + 1)) {
    const std::string_view prefix = folder.substr(0, end);
    const std::string path = platform::JoinPath(root, prefix);
    if (fs.IsSymbolicLink(path) && LeadsOutside(fs, root, path)) return prefix;
    if (end == std::string_view::npos) return {};
  }
}

bool IsStagedName(std::string_view key) {
  if (key.size() < kStagingSuffixLength) return false;
  const std::string_view suffix = key.substr(key.size() - kStagingSuffixLength);
  return SameTextAscii(suffix, kStagedNewSuffix) || SameTextAscii(suffix, kStagedDelSuffix) ||
         SameTextAscii(suffix, kJournalSuffix);
}

}  // namespace xel2
