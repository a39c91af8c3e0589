// Helpers that read XML text directly, without a parser: for attribute values and long CDATA
// sections of server answers that are cheaper to cut out than to parse, and for the line-break
// references the server leaves in some values.
//
// Positions are 0-based byte offsets into the UTF-8 text. The markers searched for are matched
// byte for byte, so a match never splits a character of a valid UTF-8 text.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace xel2 {

// The text between the first startTag and the first endTag behind it. False, value empty, when
// either is missing or empty.
bool TryExtractVal(std::string_view text, std::string_view startTag, std::string_view endTag,
                   std::string& value);
// Throws Exception "XMLPr.ExtractVal:\rXML format error!" when TryExtractVal finds nothing.
std::string ExtractVal(std::string_view text, std::string_view startTag, std::string_view endTag);
// ExtractVal read by StrToInt; a text that is no integer throws EConvertError.
int ExtractIntVal(std::string_view text, std::string_view startTag, std::string_view endTag);

// Appends to value the character data at pos and moves pos behind it: CDATA sections give
// their contents, references ("&amp;", "&#1025;", "&#x401;") their characters, other
// characters themselves. Stops at a "<" that opens no CDATA section (pos stays on it) or at the
// end. An unterminated CDATA section, or an "&" without a ";" behind it, throws Exception
// "Invalid XML format". A reference that names no character is kept as written.
void ReadXMLText(std::string_view text, size_t& pos, std::string& value);

// Reads the contents of the element name when its opening tag is directly followed by
// "<![CDATA[": value is ReadXMLText from there, and the closing tag must follow (else
// Exception "Invalid XML format"). False, value empty, when there is no such opening.
// name goes into the tags unchanged.
bool TryExtractCDataValue(std::string_view text, std::string_view name, std::string& value);

// The character of one reference from "&" to ";" inclusive, as UTF-8; the reference itself
// when it names no character (unknown name, bad number, NUL, surrogate, beyond U+10FFFF).
std::string DecodeHtmlEntity(std::string_view reference);

// Drops every literal "&#13;" and turns every literal "&#10;" into CR LF (crlf) or LF.
std::string DecodeLineBreakRefs(std::string_view text, bool crlf);

// text with the characters that end or change an attribute value written as references: & < >
// " ' and also tab, line feed and carriage return, which a parser would otherwise turn into
// blanks. Everything else, non-ASCII included, is kept.
std::string EscapeXmlAttribute(std::string_view text);

}  // namespace xel2
