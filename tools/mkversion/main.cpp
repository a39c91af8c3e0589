// mkversion: writes a version resource blob for the build to link into an executable.
//
//   mkversion --output FILE --file-version A.B.C.D [--product-version A.B.C.D]
//             [--language HEX] [--codepage DECIMAL] [--string NAME=VALUE]...
//
// The language defaults to 0419 (Russian) and the code page to 1251; strings keep their order.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/version_resource.h"

namespace {

using xel2::platform::VersionResourceContent;

struct Options {
  std::string output;
  VersionResourceContent content;
  bool has_file_version = false;
  bool has_product_version = false;
};

// Parses text as an unsigned 16-bit number in the given base, naming what in the error. The copy
// gives strtoul a terminated string, and errno is cleared first so an out-of-range result shows up
// as ERANGE. strtoul would take a sign or wrap a negative value, and on empty input it returns 0
// with end already at the terminator, so each of those cases is rejected here. For example,
// "65536" fails the 0xFFFF check.
uint16_t ParseNumber(std::string_view text, int base, std::string_view what) {
  const std::string copy(text);
  char* end = nullptr;
  errno = 0;
  const unsigned long value = std::strtoul(copy.c_str(), &end, base);
  if (copy.empty() || *end != '\0' || errno != 0 || value > 0xFFFF || copy[0] == '-' ||
      copy[0] == '+') {
    throw std::invalid_argument("bad " + std::string(what) + ": " + copy);
  }
  return static_cast<uint16_t>(value);
}

// "A.B.C.D" into the two halves; fewer numbers mean zeros for the rest.
void ParseVersion(std::string_view text, uint32_t& ms, uint32_t& ls) {
  // Parts start at zero, so "1.2" becomes {1, 2, 0, 0}.
  uint16_t parts[4] = {0, 0, 0, 0};
  size_t index = 0;
  size_t begin = 0;
  for (;;) {
    // For the last part, dot is npos and substr takes the rest of the text. An empty part, as in
    // "1..2", reaches ParseNumber empty and is rejected.
    const size_t dot = text.find('.', begin);
    // Checked before storing, so "1.2.3.4.5" throws on its fifth number instead of writing past
    // parts.
    if (index == 4) throw std::invalid_argument("bad version: " + std::string(text));
    parts[index++] = ParseNumber(text.substr(begin, dot - begin), 10, "version");
    if (dot == std::string_view::npos) break;
    begin = dot + 1;
  }
  // Parts 0 and 1 go into the MS field and parts 2 and 3 into the LS field.
  ms = xel2::platform::VersionHalf(parts[0], parts[1]);
  ls = xel2::platform::VersionHalf(parts[2], parts[3]);
}

// Splits at the first '=', so the value may itself contain '='. An empty name is refused, but an
// empty value ("NAME=") is kept.
void AddString(std::string_view pair, VersionResourceContent& content) {
  const size_t equals = pair.find('=');
  if (equals == std::string_view::npos || equals == 0) {
    throw std::invalid_argument("bad string, expected NAME=VALUE: " + std::string(pair));
  }
  content.Strings.emplace_back(pair.substr(0, equals), pair.substr(equals + 1));
}

// Every flag takes exactly one value. A repeated flag overwrites the earlier one, except --string,
// whose pairs accumulate in order.
Options ParseOptions(int argc, char** argv) {
  Options options;
  auto& fixed = options.content.Fixed;
  for (int i = 1; i < argc; ++i) {
    const std::string_view flag = argv[i];
    // Checked before the flag is even recognised, so an unknown flag in last place reports a
    // missing value.
    if (i + 1 >= argc) throw std::invalid_argument("missing value after " + std::string(flag));
    const std::string_view value = argv[++i];
    if (flag == "--output") {
      options.output = value;
    } else if (flag == "--file-version") {
      ParseVersion(value, fixed.dwFileVersionMS, fixed.dwFileVersionLS);
      options.has_file_version = true;
    } else if (flag == "--product-version") {
      ParseVersion(value, fixed.dwProductVersionMS, fixed.dwProductVersionLS);
      options.has_product_version = true;
    } else if (flag == "--language") {
      options.content.Translation.Language = ParseNumber(value, 16, "language");
    } else if (flag == "--codepage") {
      options.content.Translation.CodePage = ParseNumber(value, 10, "code page");
    } else if (flag == "--string") {
      AddString(value, options.content);
    } else {
      throw std::invalid_argument("unknown option " + std::string(flag));
    }
  }
  if (options.output.empty() || !options.has_file_version) {
    throw std::invalid_argument("--output and --file-version are required");
  }
  // Done after the loop, so --product-version defaults to the file version whichever order the
  // flags came in.
  if (!options.has_product_version) {
    fixed.dwProductVersionMS = fixed.dwFileVersionMS;
    fixed.dwProductVersionLS = fixed.dwFileVersionLS;
  }
  return options;
}

// Closing before the check lets a failure to open, write or flush show up in the stream state.
void WriteBlob(const std::string& path, const std::vector<uint8_t>& blob) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(blob.data()), static_cast<std::streamsize>(blob.size()));
  out.close();
  if (!out) throw std::runtime_error("cannot write " + path);
}

}  // namespace

// Any parse, build or write error is printed and ends the run with status 2.
int main(int argc, char** argv) {
  try {
    const Options options = ParseOptions(argc, argv);
    WriteBlob(options.output, xel2::platform::BuildVersionResource(options.content));
    return 0;
  } catch (const std::exception& e) {
    std::cerr << "mkversion: " << e.what() << '\n';
    return 2;
  }
}
