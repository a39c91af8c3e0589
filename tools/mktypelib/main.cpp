// mktypelib: writes the type library section of a component library for the build to link in.
//
//   mktypelib --output FILE --library NAME [--coclass NAME {GUID}]... [--interface NAME {GUID}]...
//
// Descriptions keep their order. What is written is read back before it is kept, so a name or
// identifier the loader would refuse fails the build instead of the first run.
#include <iostream>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "com/type_library.h"
#include "platform/atomic_file.h"

namespace {

using xel2::com::TTypeDescription;
using xel2::com::TTypeKind;
using xel2::com::TTypeLibrary;

struct Options {
  std::string output;
  TTypeLibrary library;
};

TTypeDescription Description(TTypeKind kind, std::string_view name, std::string_view guid) {
  const std::optional<xel2::com::TGUID> id = xel2::com::StringToGUID(guid);
  if (!id)
    throw std::invalid_argument("bad identifier for " + std::string(name) + ": " +
                                std::string(guid));
  return TTypeDescription{kind, std::string(name), *id};
}

Options ParseOptions(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string_view flag = argv[i];
    const bool type = flag == "--coclass" || flag == "--interface";
    if (i + (type ? 2 : 1) >= argc) {
      throw std::invalid_argument("missing value after " + std::string(flag));
    }
    if (flag == "--output") {
      options.output = argv[++i];
    } else if (flag == "--library") {
      options.library.Name = argv[++i];
    } else if (type) {
      const TTypeKind kind = flag == "--coclass" ? TTypeKind::CoClass : TTypeKind::Interface;
      options.library.Types.push_back(Description(kind, argv[i + 1], argv[i + 2]));
      i += 2;
    } else {
      throw std::invalid_argument("unknown option " + std::string(flag));
    }
  }
  if (options.output.empty() || options.library.Name.empty()) {
    throw std::invalid_argument("--output and --library are required");
  }
  return options;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    const Options options = ParseOptions(argc, argv);
    const std::string text = xel2::com::FormatTypeLib(options.library);
    if (xel2::com::ParseTypeLib(text) != options.library) {
      throw std::invalid_argument("the type library does not read back as written");
    }
    xel2::platform::WriteFileAtomically(options.output, text);
    return 0;
  } catch (const std::exception& e) {
    std::cerr << "mktypelib: " << e.what() << '\n';
    return 2;
  }
}
