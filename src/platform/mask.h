// File-name masks as the Windows tools understand them, for directory listings and resource
// lists.
#pragma once

#include <string_view>

namespace xel2::platform {

// Whether the whole name matches the mask, ignoring case as SameText does. The mask "*.*"
// matches every name, with or without a dot. Otherwise "*" stands for any run of characters
// (also none), "?" for exactly one character (a code point, not a byte), "[abc]" and "[a-z]"
// for one character of the set, "[!...]" for one character outside it. Inside a set a "]"
// right after the opening "[" or "[!" is a member, a "-" first or last is a member, and a range
// whose ends are reversed holds nothing; a "[" without its closing "]" is an ordinary
// character. An empty mask matches only the empty name. Runs in O(name × mask) time at worst;
// thread-safe.
bool MatchesMask(std::string_view name, std::string_view mask);

}  // namespace xel2::platform
