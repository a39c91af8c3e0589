/*
 * Tests the string-level XML helpers, each of which works on raw text rather than on a document.
 * The helpers cover value extraction between markers, reading character data with references and
 * CDATA sections while advancing a position, CDATA extraction under an exact tag, decoding of
 * line-break references, the HTML entity table and attribute escaping.
 */
#include "util/xml_text.h"

#include <gtest/gtest.h>

#include <string>

#include "util/exceptions.h"
#include "util/html_entities.h"

namespace xel2 {
namespace {

TEST(ExtractVal, Markers) {
  struct Case {
    const char* text;
    const char* start;
    const char* end;
    bool found;
    const char* value;
  } const cases[] = {
      {"a=\"5\"", "a=\"", "\"", true, "5"},
      {"job_id=\"17\" ok=\"1\"", "job_id=\"", "\"", true, "17"},
      {"x ok=\"1\" ok=\"2\"", "ok=\"", "\"", true, "1"},
      {"a=\"\"", "a=\"", "\"", true, ""},
      {"a=\"5", "a=\"", "\"", false, ""},
      {"b=\"5\"", "a=\"", "\"", false, ""},
      {"a=\"5\"", "", "\"", false, ""},
      {"a=\"5\"", "a=\"", "", false, ""},
      {"<R>Имя</R>", "<R>", "</R>", true, "Имя"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::string value = "old";
    EXPECT_EQ(TryExtractVal(c.text, c.start, c.end, value), c.found);
    EXPECT_EQ(value, c.value);
  }
  EXPECT_EQ(ExtractVal("a=\"5\"", "a=\"", "\""), "5");
  // ExtractIntVal converts the extracted text, so a leading minus sign gives -3.
  EXPECT_EQ(ExtractIntVal("recordCount=\"-3\"", "recordCount=\"", "\""), -3);
}

TEST(ExtractVal, Failures) {
  try {
    ExtractVal("a=\"5", "a=\"", "\"");
    FAIL() << "no exception";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.ClassName(), "Exception");
    // A missing end marker throws a plain Exception with this fixed message; text that is not a
    // number throws EConvertError instead.
    EXPECT_EQ(e.Message(), "XMLPr.ExtractVal:\rXML format error!");
  }
  EXPECT_THROW(ExtractIntVal("job_id=\"x1\"", "job_id=\"", "\""), EConvertError);
}

TEST(ReadXMLText, ReadsCharacterData) {
  struct Case {
    std::string text;
    size_t start;
    std::string value;
    size_t end;
  } const cases[] = {
      {"x&amp;y<![CDATA[z]]></V>", 0, "x&yz", 20},
      {"abc", 0, "abc", 3},
      {"abc", 1, "bc", 3},
      {"", 0, "", 0},
      {"<![CDATA[]]>", 0, "", 12},
      {"<![CDATA[a<b&c;]]>&lt;<![CDATA[d]]>e</V>", 0, "a<b&c;<de", 36},
      {"<V>", 0, "", 0},
      {"<![CDATA", 0, "", 0},  // too short to open a section: stops
      {"&#1025;&#x451;&apos;&nbsp;&Aacute;", 0, "Ёё'\u00a0Á", 34},
      {"a&unknown;b& c;&#;&#xZ;&#0;&#xD800;&#1114112;", 0,
       "a&unknown;b& c;&#;&#xZ;&#0;&#xD800;&#1114112;", 45},
      {"&AMP;", 0, "&AMP;", 5},  // names are case-sensitive
      {"x", 5, "", 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    size_t pos = c.start;
    std::string value;
    ReadXMLText(c.text, pos, value);
    EXPECT_EQ(value, c.value);
    EXPECT_EQ(pos, c.end);
  }
}

TEST(ReadXMLText, AppendsToTheGivenValue) {
  size_t pos = 0;
  std::string value = "pre-";
  // The decoded text is appended to value, not assigned to it.
  ReadXMLText("text", pos, value);
  EXPECT_EQ(value, "pre-text");
}

TEST(ReadXMLText, MalformedInput) {
  // An '&' with no ';' after it and an unclosed CDATA section both throw "Invalid XML format",
  // even after some text has been read.
  for (const char* text : {"a&b", "<![CDATA[never closed", "ok<![CDATA[x]]>&amp"}) {
    SCOPED_TRACE(text);
    size_t pos = 0;
    std::string value;
    try {
      ReadXMLText(text, pos, value);
      ADD_FAILURE() << "no exception";
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(), "Invalid XML format");
    }
  }
}

TEST(TryExtractCDataValue, Cases) {
  struct Case {
    const char* text;
    bool found;
    const char* value;
  } const cases[] = {
      {"<A r=\"1\"><RESULT><![CDATA[a;b\nc]]></RESULT></A>", true, "a;b\nc"},
      {"<RESULT><![CDATA[a]]>&amp;<![CDATA[b]]></RESULT>", true, "a&b"},
      {"<RESULT>plain</RESULT>", false, ""},
      {"<RESULT> <![CDATA[x]]></RESULT>", false, ""},
      {"<result><![CDATA[x]]></result>", false, ""},
      {"", false, ""},
      {"<HEADER/><RESULT><![CDATA[]]></RESULT>", true, ""},
      {"<RESULT><![CDATA[x]]>tail</RESULT>", true, "xtail"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::string value = "old";
    EXPECT_EQ(TryExtractCDataValue(c.text, "RESULT", value), c.found);
    EXPECT_EQ(value, c.value);
  }
}

TEST(TryExtractCDataValue, ClosingTagMustFollow) {
  // Once the CDATA has been read, the exact closing tag must come next; a truncated tag, no tag, a
  // different tag or another element throws.
  for (const char* text : {"<RESULT><![CDATA[x]]></RESULT", "<RESULT><![CDATA[x]]>",
                           "<RESULT><![CDATA[x]]></RESULTS>", "<RESULT><![CDATA[x]]><B/>"}) {
    SCOPED_TRACE(text);
    std::string value;
    EXPECT_THROW(TryExtractCDataValue(text, "RESULT", value), Exception);
  }
}

TEST(DecodeLineBreakRefs, Cases) {
  struct Case {
    const char* text;
    bool crlf;
    const char* decoded;
  } const cases[] = {
      {"a&#13;&#10;b", true, "a\r\nb"},
      {"a&#13;&#10;b", false, "a\nb"},
      {"a&#10;b&#10;", true, "a\r\nb\r\n"},
      {"a&#12;b", true, "a&#12;b"},
      {"a&#12;b&#10;", false, "a&#12;b\n"},
      {"a&#10", true, "a&#10"},
      {"&#1", true, "&#1"},
      {"&#1x;&#10;", false, "&#1x;\n"},
      {"&#&#13;", true, "&#"},
      {"", true, ""},
      {"&amp;#10;", true, "&amp;#10;"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(DecodeLineBreakRefs(c.text, c.crlf), c.decoded);
  }
}

TEST(HtmlEntities, FullHtml4SetAndApos) {
  // 253 entries: the HTML 4 set plus apos. Names are case-sensitive, so "Euro" is not found.
  EXPECT_EQ(HtmlEntityCount(), 253u);
  struct Case {
    const char* name;
    char32_t cp;
  } const cases[] = {
      {"AElig", 0xC6}, {"aelig", 0xE6}, {"zwnj", 0x200C}, {"euro", 0x20AC},
      {"quot", 0x22},  {"lt", 0x3C},    {"apos", 0x27},   {"thetasym", 0x3D1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FindHtmlEntity(c.name), c.cp);
  }
  EXPECT_FALSE(FindHtmlEntity("Euro").has_value());
  EXPECT_FALSE(FindHtmlEntity("").has_value());
  EXPECT_EQ(DecodeHtmlEntity("&euro;"), "€");
  // Hex references accept an upper-case X, and "&;" is returned unchanged.
  EXPECT_EQ(DecodeHtmlEntity("&#X20AC;"), "€");
  EXPECT_EQ(DecodeHtmlEntity("&;"), "&;");
}

TEST(EscapeXmlAttributeTest, WritesReferencesOnlyForWhatWouldChangeTheValue) {
  // The five XML specials become named references and tab, LF and CR become numeric ones;
  // backslashes and non-ASCII letters pass through.
  EXPECT_EQ(EscapeXmlAttribute("a&b<c>d\"e'f"), "a&amp;b&lt;c&gt;d&quot;e&apos;f");
  EXPECT_EQ(EscapeXmlAttribute("\t\n\r"), "&#9;&#10;&#13;");
  EXPECT_EQ(EscapeXmlAttribute("bin\\Файл.dll"), "bin\\Файл.dll");
}

}  // namespace
}  // namespace xel2
