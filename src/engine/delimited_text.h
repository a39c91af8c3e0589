// Lists of folders typed by users and stored as one line: the folders of the extended update
// source are separated by ";", and a name that holds a separator is written in double quotes.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace xel2 {

// Splits text into items the way a VCL string list reads its DelimitedText:
//  - delimiter separates items; so does, outside quotes, every run of blanks and control
//    characters (bytes up to U+0020), which is why a name with a blank must be quoted;
//  - an item that starts with quote runs to the next lone quote, a doubled quote inside it
//    standing for one quote character; an unclosed quote takes the rest of the text; text
//    right after the closing quote starts the next item;
//  - blanks around items are dropped, one delimiter with nothing before it gives an empty
//    item, and a delimiter as the very last character gives a final empty item.
// Bytes above U+0020 (UTF-8 sequences included) are item text. Pure; never throws except
// std::bad_alloc.
std::vector<std::string> SplitDelimitedText(std::string_view text, char delimiter = ';',
                                            char quote = '"');

}  // namespace xel2
