// INI files held in memory: the client's configuration file and the connection settings an
// update server hands out. Nothing is written back to the disk from here; Text() gives the
// contents for whoever wants to store or show them.
//
// How a text reads:
// - Lines end with LF, CRLF or a lone CR; a UTF-8 byte-order mark at the start is skipped.
// - Every line is trimmed of blanks (any byte up to the space). Empty lines and lines starting
//   with ";" are comments. "#" is not a comment mark, and nothing after a value is a comment:
//   values such as "LibPath=a.ocx;b.ocx" keep every character.
// - A line starting with "[" opens the section named by what stands between it and the first
//   "]", trimmed; anything after that "]" is ignored ("[SERVER] ; main" is section SERVER). A
//   line starting with "[" without a "]" is ignored.
// - Any other line holding "=" is a key: the trimmed text before the first "=" is its name,
//   the trimmed text after it its value. A value enclosed in double quotes is the text inside
//   them, blanks included (key=" a " reads " a "); a lone quote is kept as written. Lines
//   without "=" carry nothing and are ignored.
// - Keys above the first section belong to no section; they are kept apart (ValuesBefore-
//   Sections) since a file without any section is a plain list of keys.
// - Section and key names compare ignoring case (SameText) and keep the spelling they were
//   first read or written with, in file order. A section named again goes on the first one; a
//   key named again within a section is ignored: the first one wins.
//
// Thread safety: const members may be called from several threads at once; anything else
// needs the caller's lock.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace xel2 {

class TMemIniFile {
 public:
  // Empty: no sections, no keys, tied to no file.
  TMemIniFile() = default;

  // Reads the file (either path separator, any letter case of an existing name). A file that
  // does not exist gives an empty object; any other failure to open or read it throws
  // std::system_error naming the path. The bytes are decoded by DecodeIniBytes, so that throws
  // what that throws.
  static TMemIniFile FromFile(const std::string& path);
  // Reads text already in memory (UTF-8; no code page guessing). Never throws except
  // std::bad_alloc: any bytes give some object.
  static TMemIniFile FromText(std::string_view text);

  // The contents as UTF-8 text with LF line ends: the keys before the sections, then each
  // section as "[Name]" and its "name=value" lines, sections separated by an empty line.
  // Values that would not read back as they are (surrounding blanks, enclosing quotes) are
  // written in double quotes, so FromText(Text()) holds the same sections, keys and values.
  // Comments and ignored lines of the text read are not kept.
  std::string Text() const;

  // The path FromFile was given (also for a file that did not exist); empty for an object
  // made any other way.
  const std::string& FileName() const { return fileName_; }

  // Section names in file order, as first spelled.
  std::vector<std::string> ReadSections() const;
  // The key names of a section in file order; empty when the section does not exist.
  std::vector<std::string> ReadSection(const std::string& section) const;
  // The keys of a section as "name=value" lines, in file order; empty when it does not exist.
  std::vector<std::string> ReadSectionValues(const std::string& section) const;
  // The keys above the first section as "name=value" lines, in file order.
  std::vector<std::string> ReadValuesBeforeSections() const;

  bool SectionExists(const std::string& section) const;
  bool ValueExists(const std::string& section, const std::string& key) const;

  // The value; def when the section or the key does not exist. A key with an empty value
  // gives the empty text, not def.
  std::string ReadString(const std::string& section, const std::string& key,
                         const std::string& def) const;
  // The value as an integer (decimal with an optional sign, or "$1F"/"0x1F" hexadecimal, as
  // TryStrToInt reads them); def when the key is missing, empty or not such a number.
  int ReadInteger(const std::string& section, const std::string& key, int def) const;
  // "0" is false and every other integer true; def when ReadInteger would fall back to its
  // default ("true", "yes" and "" all give def).
  bool ReadBool(const std::string& section, const std::string& key, bool def) const;

  // Sets the value of an existing key (keeping its place and spelling) or adds the key at the
  // end of the section, adding the section at the end when it is missing. Throws Exception,
  // changing nothing, for a name or value that Text() could not write so that it reads back
  // the same: a line break anywhere, blanks around a name, "]" in a section name, "=" in a
  // key name, or a key name starting with ";" or "[".
  void WriteString(const std::string& section, const std::string& key, const std::string& value);
  // Removes the section with all its keys; nothing happens when it does not exist.
  void EraseSection(const std::string& section);
  // Removes the key; the section stays, also when it becomes empty. Nothing happens when either
  // does not exist.
  void DeleteKey(const std::string& section, const std::string& key);

 private:
  // Orders names as CompareText does, so an index lookup agrees with SameText.
  struct NameLess {
    bool operator()(const std::string& a, const std::string& b) const;
  };

  struct Entry {
    std::string key;
    std::string value;
  };

  class Section {
   public:
    explicit Section(std::string name) : name_(std::move(name)) {}
    const std::string& Name() const { return name_; }
    const std::vector<Entry>& Entries() const { return entries_; }
    const Entry* Find(const std::string& key) const;
    // Adds the key unless the section has it already (the first one read wins).
    void AddIfMissing(std::string key, std::string value);
    void Set(const std::string& key, const std::string& value);
    void Erase(const std::string& key);
    std::vector<std::string> Lines() const;

   private:
    std::string name_;
    std::vector<Entry> entries_;
    std::map<std::string, size_t, NameLess> index_;
  };

  const Section* FindSection(const std::string& section) const;
  // The place of the section of that name, added at the end when missing.
  size_t SectionIndex(const std::string& section);
  // Reads one trimmed line into the section at current (kLoose: no section yet), moving
  // current when the line opens a section.
  void ParseLine(std::string_view line, size_t& current);
  void ReindexSections();

  static constexpr size_t kLoose = static_cast<size_t>(-1);

  std::string fileName_;
  Section loose_{""};
  std::vector<Section> sections_;
  std::map<std::string, size_t, NameLess> sectionIndex_;
};

// The text of an INI file's bytes. A UTF-16 byte-order mark (little or big endian) selects
// UTF-16, whose final odd byte, if any, is dropped; a UTF-8 byte-order mark or valid UTF-8
// takes the bytes as they are (the mark is left for FromText to skip); any other text was
// written in
// the system's ANSI code page and is converted from it, as files saved by Windows editors
// often are. Throws std::system_error (EINVAL) only when the ANSI code page is unknown.
std::string DecodeIniBytes(std::string_view bytes);

}  // namespace xel2
