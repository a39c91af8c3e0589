// Inventories: a keyed list that owns one record per key, and the list of the files below a
// folder that match the masks of the selected resources, keyed by their relative paths.
#pragma once

#include <algorithm>
#include <cstddef>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/file_info.h"
#include "platform/file_system.h"
#include "platform/unicode.h"

namespace xel2 {

// Keys, each with the record it owns (possibly none). Deleting an entry, clearing the list or
// destroying it destroys the records. Indexes run from 0 to Count() - 1; an index outside that
// range throws std::out_of_range. Keys compare byte by byte, or ignoring case (CompareText) when
// the list is made case-insensitive; sorting and Find use the same comparison. Not thread-safe.
template <typename T>
class TStringList {
 public:
  explicit TStringList(bool caseSensitive = true) : caseSensitive_(caseSensitive) {}
  virtual ~TStringList() = default;
  TStringList(TStringList&&) noexcept = default;
  TStringList& operator=(TStringList&&) noexcept = default;
  TStringList(const TStringList&) = delete;
  TStringList& operator=(const TStringList&) = delete;

  int Count() const noexcept { return static_cast<int>(items_.size()); }
  bool CaseSensitive() const noexcept { return caseSensitive_; }
  const std::string& Key(int index) const { return At(index).Key; }

  // The record of an entry; nullptr when it has none. The list keeps ownership.
  T* Data(int index) { return At(index).Data.get(); }
  const T* Data(int index) const { return At(index).Data.get(); }
  // Replaces the record of an entry, destroying the one it held.
  void SetData(int index, std::unique_ptr<T> data) { At(index).Data = std::move(data); }

  // Appends key with data (always at the end, also on a sorted list) and answers its index.
  int AddData(std::string key, std::unique_ptr<T> data) {
    if (sorted_ && !items_.empty() && Compare(items_.back().Key, key) > 0) sorted_ = false;
    items_.push_back({std::move(key), std::move(data)});
    return Count() - 1;
  }

  // The index of the entry that holds exactly this record (identity, not equality); -1 when
  // none does.
  int IndexOfData(const T* data) const {
    for (size_t i = 0; i < items_.size(); ++i)
      if (items_[i].Data.get() == data) return static_cast<int>(i);
    return -1;
  }

  void Delete(int index) {
    items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(Checked(index)));
  }

  void Clear() noexcept {
    items_.clear();
    sorted_ = true;
  }

  // Orders the entries by key; entries with equal keys keep their relative order.
  void Sort() {
    std::stable_sort(items_.begin(), items_.end(),
                     [this](const Item& a, const Item& b) { return Compare(a.Key, b.Key) < 0; });
    sorted_ = true;
  }

  // Whether the keys are in order: after Sort, for an empty list, and while entries were added
  // in order.
  bool Sorted() const noexcept { return sorted_; }

  // Binary search on a sorted list: true when key is present, with index at its first entry;
  // false with index where key would be inserted. Throws std::logic_error on an unsorted list,
  // where a binary search would answer at random.
  bool Find(std::string_view key, int& index) const {
    if (!sorted_) throw std::logic_error("Find needs a sorted list");
    const auto first = std::lower_bound(
        items_.begin(), items_.end(), key,
        [this](const Item& item, std::string_view k) { return Compare(item.Key, k) < 0; });
    index = static_cast<int>(first - items_.begin());
    return first != items_.end() && Compare(first->Key, key) == 0;
  }

 protected:
  int Compare(std::string_view a, std::string_view b) const {
    if (!caseSensitive_) return CompareText(a, b);
    return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
  }

 private:
  struct Item {
    std::string Key;
    std::unique_ptr<T> Data;
  };

  size_t Checked(int index) const {
    if (index < 0 || index >= Count()) throw std::out_of_range("List index out of bounds");
    return static_cast<size_t>(index);
  }
  Item& At(int index) { return items_[Checked(index)]; }
  const Item& At(int index) const { return items_[Checked(index)]; }

  std::vector<Item> items_;
  bool caseSensitive_;
  bool sorted_ = true;
};

// An inventory: keys ignore case; each key is a path relative to the scanned root with '\'
// between its parts and no leading '\' ("xel2clnt.ini", "bin\ServIntf.dll"), spelled as the
// disk spells it; each record's FullPath() is the file's path below the root as given.
//
// Keys never leave the root: names "." and ".." are never listed, a name holding '\' (possible
// on this system, where it would read as a different path) is skipped, and symbolic links to
// folders are never listed and entered only when they lead to a folder inside the root
// (LeadsOutside), so nothing reached through an inventory key lies outside the root. A symbolic
// link to a file is listed as the file it names (its size and time; its CRC is the target's
// contents): what the engines do to a key (move it aside, replace it, delete it) acts on the link
// itself, which lies inside the root. A dangling link is listed with the link's own size and time
// and CRC 0.
//
// The file-system seam given at construction must outlive the list and its records.
class TFilesList : public TStringList<TFileInfo> {
 public:
  explicit TFilesList(platform::IFileSystem& fs);

  // Rebuilds the list: clears it; answers false when rootDir is not an existing folder.
  // Otherwise each non-empty mask in turn is normalised (NormalizePath) and split at '\' into
  // parts (an empty part stays); part k is matched (MatchesMask, ignoring case, "*.*" matching
  // every name) against the names of the folders and of the other entries of every folder
  // reached at depth k: matching files (entries of every attribute) are listed, matching
  // folders entered while a part k + 1 exists. A file matched by two masks is listed twice.
  // At the end a non-empty list is sorted (ignoring case); answers whether it is not empty.
  //
  // A part that is empty or holds a character no file name may hold (control characters and
  // " : < > | / \; '*', '?' and the set brackets are wildcards) throws EArgumentException when
  // the scan comes to use it (so a mask that begins with '\' throws whenever the root exists);
  // the list keeps the files added before, unsorted (Sorted() tells whether they happen to be
  // in order). A folder that cannot be read throws the seam's std::system_error; one that
  // vanished meanwhile counts as empty.
  bool BuildFileList(const std::vector<std::string>& masks, std::string_view rootDir);

  // The same on a new list over fs: list receives it when the answer is true and is reset to
  // nullptr otherwise, also when the build throws.
  static bool BuildFileList(const std::vector<std::string>& masks, std::string_view rootDir,
                            std::unique_ptr<TFilesList>& list, platform::IFileSystem& fs);

 private:
  struct Scan;

  platform::IFileSystem* fs_;
};

}  // namespace xel2
