#include "platform/reg_document.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "platform/unicode.h"

namespace xel2::platform {
namespace {

// The index key of a name. UpperCase maps each code point as SameText does before comparing,
// so two names are SameText exactly when their folded forms are equal; that lets lookups use a
// hash map instead of comparing against every name, which matters for large keys that are
// re-read on every change.
std::string Fold(std::string_view text) {
  return UpperCase(text);
}

bool IsAtOrBelow(std::string_view folded, std::string_view baseFolded) {
  if (folded.size() == baseFolded.size()) return folded == baseFolded;
  return folded.size() > baseFolded.size() && folded.starts_with(baseFolded) &&
         folded[baseFolded.size()] == '\\';
}

std::string_view ParentOf(std::string_view path) {
  const size_t slash = path.rfind('\\');
  return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
}

std::string_view LastComponent(std::string_view path) {
  const size_t slash = path.rfind('\\');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// Positions of the backslashes of a path. Folding maps '\' only to itself and nothing else to
// '\', so the k-th backslash of a path and of its folded form separate the same components.
std::vector<size_t> SeparatorPositions(std::string_view path) {
  std::vector<size_t> positions;
  for (size_t i = 0; i < path.size(); ++i)
    if (path[i] == '\\') positions.push_back(i);
  return positions;
}

// The part of path after its first components components, with its leading '\'; empty when
// path has no more components than that.
std::string SuffixAfter(std::string_view path, size_t components) {
  const std::vector<size_t> separators = SeparatorPositions(path);
  if (components == 0 || separators.size() < components) return std::string();
  return std::string(path.substr(separators[components - 1]));
}

}  // namespace

RegValue RegValue::MakeString(std::string text) {
  RegValue value;
  value.Type = RegType::String;
  value.Text = std::move(text);
  return value;
}

RegValue RegValue::MakeExpandString(std::string text) {
  RegValue value;
  value.Type = RegType::ExpandString;
  value.Text = std::move(text);
  return value;
}

RegValue RegValue::MakeDWord(uint32_t number) {
  RegValue value;
  value.Type = RegType::DWord;
  value.Number = number;
  return value;
}

RegValue RegValue::MakeQWord(uint64_t number) {
  RegValue value;
  value.Type = RegType::QWord;
  value.Number = number;
  return value;
}

RegValue RegValue::MakeBinary(std::vector<uint8_t> bytes) {
  RegValue value;
  value.Type = RegType::Binary;
  value.Bytes = std::move(bytes);
  return value;
}

RegValue RegValue::MakeMultiString(std::vector<std::string> strings) {
  RegValue value;
  value.Type = RegType::MultiString;
  value.Strings = std::move(strings);
  return value;
}

RegValue RegValue::MakeOther(uint32_t type, std::vector<uint8_t> bytes) {
  RegValue value;
  value.Type = static_cast<RegType>(type);
  value.Bytes = std::move(bytes);
  return value;
}

RegDocumentKey::RegDocumentKey(std::string path) : path_(std::move(path)), folded_(Fold(path_)) {}

const RegValue* RegDocumentKey::Find(std::string_view name) const {
  const auto it = index_.find(Fold(name));
  return it == index_.end() ? nullptr : &values_[it->second].Data;
}

void RegDocumentKey::Set(std::string_view name, RegValue data) {
  std::string folded = Fold(name);
  const auto it = index_.find(folded);
  if (it != index_.end()) {
    values_[it->second].Data = std::move(data);
    return;
  }
  index_.emplace(std::move(folded), values_.size());
  values_.push_back(Value{std::string(name), std::move(data)});
}

bool RegDocumentKey::Erase(std::string_view name) {
  const auto it = index_.find(Fold(name));
  if (it == index_.end()) return false;
  values_.erase(values_.begin() + static_cast<std::ptrdiff_t>(it->second));
  index_.clear();
  for (size_t i = 0; i < values_.size(); ++i) index_.emplace(Fold(values_[i].Name), i);
  return true;
}

RegDocumentKey* RegDocument::Find(std::string_view path) {
  const auto it = index_.find(Fold(NormalizeRegPath(path)));
  return it == index_.end() ? nullptr : it->second;
}

const RegDocumentKey* RegDocument::Find(std::string_view path) const {
  const auto it = index_.find(Fold(NormalizeRegPath(path)));
  return it == index_.end() ? nullptr : it->second;
}

RegDocumentKey& RegDocument::Ensure(std::string_view path) {
  const std::string normal = NormalizeRegPath(path);
  if (normal.empty()) throw std::invalid_argument("empty registry key path");
  const std::string folded = Fold(normal);
  if (const auto it = index_.find(folded); it != index_.end()) return *it->second;

  // Shallowest first: each ancestor below the root, then the key itself. A key that exists
  // lends its spelling to the keys made below it, so only the new names are spelled as given.
  const std::vector<size_t> cuts = SeparatorPositions(normal);
  const std::vector<size_t> foldedCuts = SeparatorPositions(folded);
  std::string spelled = normal.substr(0, cuts.empty() ? normal.size() : cuts[0]);
  if (const auto root = index_.find(Fold(spelled)); root != index_.end())
    spelled = root->second->path_;
  RegDocumentKey* key = nullptr;
  for (size_t k = 1; k <= cuts.size(); ++k) {
    const size_t end = k < cuts.size() ? cuts[k] : normal.size();
    std::string prefixFolded = k < cuts.size() ? folded.substr(0, foldedCuts[k]) : folded;
    if (const auto found = index_.find(prefixFolded); found != index_.end()) {
      key = found->second;
    } else {
      key = &Insert(spelled + normal.substr(cuts[k - 1], end - cuts[k - 1]), prefixFolded);
    }
    spelled = key->path_;
  }
  return key != nullptr ? *key : Insert(normal, folded);
}

RegDocumentKey& RegDocument::Insert(std::string path, std::string folded) {
  const std::string_view parent = ParentOf(folded);
  size_t position = keys_.size();
  if (!parent.empty()) {
    position = InsertPosition(parent);
  } else {
    // A bare root key goes before the keys below it, where an export lists it.
    const auto below = std::find_if(keys_.begin(), keys_.end(), [&](const auto& key) {
      return IsAtOrBelow(key->folded_, folded);
    });
    position = static_cast<size_t>(below - keys_.begin());
  }
  auto key = std::make_unique<RegDocumentKey>(std::move(path));
  RegDocumentKey& result = *key;
  keys_.insert(keys_.begin() + static_cast<std::ptrdiff_t>(position), std::move(key));
  index_.emplace(std::move(folded), &result);
  return result;
}

size_t RegDocument::InsertPosition(std::string_view parentFolded) const {
  for (size_t i = keys_.size(); i > 0; --i)
    if (IsAtOrBelow(keys_[i - 1]->folded_, parentFolded)) return i;
  return keys_.size();
}

bool RegDocument::EraseTree(std::string_view path) {
  const std::string folded = Fold(NormalizeRegPath(path));
  if (!index_.contains(folded)) return false;
  std::erase_if(keys_, [&](const auto& key) { return IsAtOrBelow(key->folded_, folded); });
  Reindex();
  return true;
}

bool RegDocument::CopyTree(std::string_view from, std::string_view to) {
  const RegDocumentKey* source = Find(from);
  if (source == nullptr) return false;
  const std::string target = NormalizeRegPath(to);
  const size_t depth = SeparatorPositions(source->path_).size() + 1;

  // A snapshot first, so that a target inside the source does not copy its own copies.
  struct Item {
    std::string Suffix;
    std::vector<RegDocumentKey::Value> Values;
  };
  std::vector<Item> items;
  for (const auto& key : keys_)
    if (IsAtOrBelow(key->folded_, source->folded_))
      items.push_back(Item{SuffixAfter(key->path_, depth), key->values_});

  for (Item& item : items) {
    RegDocumentKey& copy = Ensure(target + item.Suffix);
    for (RegDocumentKey::Value& value : item.Values) copy.Set(value.Name, std::move(value.Data));
  }
  return true;
}

std::vector<std::string> RegDocument::SubKeyNames(std::string_view path) const {
  const std::string folded = Fold(NormalizeRegPath(path));
  std::vector<std::string> names;
  for (const auto& key : keys_)
    if (ParentOf(key->folded_) == folded) names.emplace_back(LastComponent(key->path_));
  return names;
}

void RegDocument::Reindex() {
  index_.clear();
  for (const auto& key : keys_) index_.emplace(key->folded_, key.get());
}

std::string NormalizeRegPath(std::string_view path) {
  std::string normal;
  normal.reserve(path.size());
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('\\', start);
    if (end == std::string_view::npos) end = path.size();
    if (end > start) {
      if (!normal.empty()) normal += '\\';
      normal += path.substr(start, end - start);
    }
    start = end + 1;
  }
  return normal;
}

}  // namespace xel2::platform
