// Arbitrary bytes as a version resource: every query must answer or say "not found", never
// read outside the blob, crash or hang; a value it finds lies inside the blob.
#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/version_resource.h"

namespace {

void Require(bool condition) {
  if (!condition) __builtin_trap();
}

void RequireInside(std::span<const uint8_t> blob, std::span<const uint8_t> value) {
  if (value.empty()) return;
  Require(value.data() >= blob.data() && value.data() + value.size() <= blob.data() + blob.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace xel2::platform;
  const std::span<const uint8_t> blob(data, size);
  for (const char* sub_block :
       {"\\", "\\VarFileInfo\\Translation", "\\StringFileInfo\\041904E3\\ProductName",
        "\\StringFileInfo\\041904e3\\fileversion"}) {
    if (const auto value = QueryVersionValue(blob, sub_block)) RequireInside(blob, value->Bytes);
    QueryVersionString(blob, sub_block);
  }
  QueryFixedFileInfo(blob);
  for (const VersionTranslation translation : QueryTranslations(blob)) {
    QueryVersionString(blob, "\\StringFileInfo\\" + StringTableName(translation) + "\\Comments");
  }
  return 0;
}
