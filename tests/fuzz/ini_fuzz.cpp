// Arbitrary bytes as an INI file: decoding and reading may not crash, hang or leak, and what
// Text() writes must read back to the same contents, or a file written from memory would
// change its meaning.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <system_error>

#include "util/ini_file.h"

namespace {

void ReadEverything(const xel2::TMemIniFile& ini) {
  ini.ReadValuesBeforeSections();
  for (const std::string& section : ini.ReadSections()) {
    ini.ReadSectionValues(section);
    for (const std::string& key : ini.ReadSection(section)) {
      ini.ReadBool(section, key, true);
      ini.ReadInteger(section, key, 0);
    }
  }
}

void CheckRoundTrip(const xel2::TMemIniFile& ini) {
  const std::string text = ini.Text();
  if (xel2::TMemIniFile::FromText(text).Text() != text) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const xel2::TMemIniFile ini = xel2::TMemIniFile::FromText(bytes);
  ReadEverything(ini);
  CheckRoundTrip(ini);
  try {
    CheckRoundTrip(xel2::TMemIniFile::FromText(xel2::DecodeIniBytes(bytes)));
  } catch (const std::system_error&) {
  }
  return 0;
}
