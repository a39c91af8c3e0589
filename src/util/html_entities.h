// The named character entities of HTML 4 (the 252 of its DTDs) and "apos".
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace xel2 {

// The code point of the entity called name (without "&" and ";"); names are case-sensitive
// ("Aacute" and "aacute" differ). None for an unknown name.
std::optional<char32_t> FindHtmlEntity(std::string_view name);
size_t HtmlEntityCount();

}  // namespace xel2
