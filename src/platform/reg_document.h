// The registry's contents in memory: keys in the order a file lists them, each with its values
// in order. Key paths are full paths starting with the root key's name
// ("HKEY_CURRENT_USER\Software\Brelvo"); key paths and value names compare ignoring case
// (SameText) and keep the spelling they were created with. Not thread-safe; one document
// belongs to one caller.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace xel2::platform {

// The registry's value kinds, numbered as the registry numbers them (the N of "hex(N):").
// Other numbers may occur in a file (REG_NONE is 0, for example); such a value keeps its number
// and its bytes as they were.
enum class RegType : uint32_t {
  String = 1,        // REG_SZ
  ExpandString = 2,  // REG_EXPAND_SZ, kept unexpanded
  Binary = 3,        // REG_BINARY
  DWord = 4,         // REG_DWORD, 32 bits
  MultiString = 7,   // REG_MULTI_SZ
  QWord = 11,        // REG_QWORD, 64 bits
};

// One value. Which member holds the data depends on Type; the others stay empty or zero, so
// two values compare equal exactly when they hold the same data of the same kind. A
// multi-string cannot hold a single empty string (the registry's own form cannot tell it from
// no strings), so {""} reads back as {}.
struct RegValue {
  RegType Type = RegType::String;
  std::string Text;                  // String, ExpandString (UTF-8)
  std::vector<std::string> Strings;  // MultiString (UTF-8)
  uint64_t Number = 0;               // DWord (at most 32 bits), QWord
  std::vector<uint8_t> Bytes;        // Binary and every kind without a form of its own

  static RegValue MakeString(std::string text);
  static RegValue MakeExpandString(std::string text);
  static RegValue MakeDWord(uint32_t number);
  static RegValue MakeQWord(uint64_t number);
  static RegValue MakeBinary(std::vector<uint8_t> bytes);
  static RegValue MakeMultiString(std::vector<std::string> strings);
  static RegValue MakeOther(uint32_t type, std::vector<uint8_t> bytes);

  friend bool operator==(const RegValue&, const RegValue&) = default;
};

// One key with its values. The default value ("@" in a file) has the empty name.
class RegDocumentKey {
 public:
  struct Value {
    std::string Name;
    RegValue Data;
  };

  explicit RegDocumentKey(std::string path);

  const std::string& Path() const { return path_; }
  const std::vector<Value>& Values() const { return values_; }
  // Nothing when the key has no value of that name.
  const RegValue* Find(std::string_view name) const;
  // A value that exists keeps its place and the spelling of its name; a new one goes last.
  void Set(std::string_view name, RegValue data);
  // False when there was no such value.
  bool Erase(std::string_view name);

 private:
  friend class RegDocument;

  std::string path_;
  std::string folded_;
  std::vector<Value> values_;
  std::unordered_map<std::string, size_t> index_;  // folded name -> position in values_
};

// Every key's parents below the root key are keys of the document too (created just before it
// when a file or a caller names only the deeper key), as the registry has them after an
// import; the bare root key is a key of its own only when a file names it or a value is
// written to it. Paths given to the members may have empty components, which are dropped.
class RegDocument {
 public:
  RegDocument() = default;
  RegDocument(RegDocument&&) noexcept = default;
  RegDocument& operator=(RegDocument&&) noexcept = default;

  size_t KeyCount() const { return keys_.size(); }
  const RegDocumentKey& KeyAt(size_t position) const { return *keys_[position]; }

  // Nothing when the path names no key. The pointer lives until the key is erased.
  RegDocumentKey* Find(std::string_view path);
  const RegDocumentKey* Find(std::string_view path) const;
  // The key at path, created with its missing parents when needed. A new key goes after the
  // last key below its parent, so a written file keeps each tree together. An empty path is
  // refused with std::invalid_argument.
  RegDocumentKey& Ensure(std::string_view path);
  // Removes the key and every key below it; false when there was no such key.
  bool EraseTree(std::string_view path);
  // Gives the key at to every value and every sub-key of the key at from, merged over what to
  // already holds (a value of the same name is replaced). False, and no change, when from
  // names no key. Copying a key into its own sub-tree copies the sub-tree as it was before.
  bool CopyTree(std::string_view from, std::string_view to);
  // The names of the direct sub-keys, in document order; empty when there are none.
  std::vector<std::string> SubKeyNames(std::string_view path) const;

 private:
  RegDocumentKey& Insert(std::string path, std::string folded);
  size_t InsertPosition(std::string_view parentFolded) const;
  void Reindex();

  std::vector<std::unique_ptr<RegDocumentKey>> keys_;
  std::unordered_map<std::string, RegDocumentKey*> index_;  // folded path -> key
};

// "A\\\\B\\" -> "A\\B": the form documents keep paths in.
std::string NormalizeRegPath(std::string_view path);

}  // namespace xel2::platform
