/*
 * Tests TPieceText, which prepares a server answer for XML parsing by cutting out the FILE
 * element's digits when the parser would pass them through unchanged, and gives them back through
 * Data. ThroughCut parses the cut text and maps the element's text back through Data, while Whole
 * parses the answer untouched. Each case checks that both paths give the same result, errors
 * included.
 */
#include "engine/piece_text.h"

#include <gtest/gtest.h>

#include <string>

#include "util/exceptions.h"
#include "util/xml.h"

namespace xel2 {
namespace {

// The FILE text the client decodes, or what the parsing said: through the cut answer, and
// through the answer whole.
std::string ThroughCut(const TPieceText& text) {
  try {
    const XmlNode data = FindElementByTagName(LoadXMLRoot(text.Parsed()), "FILE");
    std::string split;
    // Data maps the text the parser saw back to what was cut. With no FILE element, both paths
    // answer "(none)".
    return data ? std::string(text.Data(data.TextView(split))) : "(none)";
  } catch (const Exception& e) {
    // Errors are turned into text, so a case where both parses fail still compares equal.
    return "(error) " + e.Message();
  }
}

std::string Whole(const std::string& answer) {
  try {
    const XmlNode data = FindElementByTagName(LoadXMLRoot(answer), "FILE");
    return data ? data.Text() : "(none)";
  } catch (const Exception& e) {
    return "(error) " + e.Message();
  }
}

TEST(PieceTextTest, CutsTheDigitsOnlyWhereTheParserWouldPassThemThroughUnchanged) {
  struct Case {
    const char* what;
    std::string answer;
    bool cut;
  };
  const std::string digits = "TWFueSBoYW5kcyBtYWtlIGxpZ2h0IHdvcmsu";
  const std::string head = "<CLIENTUPDATE part_size=\"27\" finished=\"1\">";
  const std::string tail = "</CLIENTUPDATE>";
  // Cutting is allowed when the text is plain characters, whatever the attributes hold, after a
  // declaration, or after an element named FILES. The answer is kept whole when a comment or
  // processing instruction comes before the element. It is also kept whole for CDATA, an entity, a
  // CRLF, a NUL, blanks only, or no text.
  const Case cases[] = {
      {"a piece as the server sends it",
       head + "<FILE xmlns:dt=\"urn:x\" dt:dt=\"bin.base64\">" + digits + "</FILE>" + tail, true},
      {"after the XML declaration",
       "<?xml version=\"1.0\"?>" + head + "<FILE>" + digits + "</FILE>" + tail, true},
      {"an attribute holding > and />",
       head + "<FILE a=\"x>y\" b='/>'>" + digits + "</FILE >" + tail, true},
      {"another element whose name begins with FILE first",
       head + "<FILES n=\"1\"/><FILE>" + digits + "</FILE>" + tail, true},
      {"a comment before the element",
       head + "<!-- <FILE>x</FILE> --><FILE>" + digits + "</FILE>" + tail, false},
      {"a processing instruction before it",
       head + "<?pi <FILE>QQ==</FILE>?><FILE>" + digits + "</FILE>" + tail, false},
      {"CDATA within the text", head + "<FILE>" + digits + "<![CDATA[QQ==]]></FILE>" + tail, false},
      {"an entity within the text", head + "<FILE>" + digits + "&#61;</FILE>" + tail, false},
      {"a line end the parser joins", head + "<FILE>" + digits + "\r\n</FILE>" + tail, false},
      {"a NUL within the text", head + "<FILE>" + digits + std::string(1, '\0') + "</FILE>" + tail,
       false},
      {"an empty element", head + "<FILE/>" + tail, false},
      {"no text", head + "<FILE></FILE>" + tail, false},
      {"blanks only, which the parser drops", head + "<FILE> \n </FILE>" + tail, false},
      {"no FILE element", head + tail, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const TPieceText text(c.answer);
    // A cut shows only as Parsed being shorter than the answer.
    EXPECT_EQ(text.Parsed().size() < c.answer.size(), c.cut);
    EXPECT_EQ(ThroughCut(text), Whole(c.answer));
  }
}

TEST(PieceTextTest, AnyOtherTextOfTheParsedTreeIsGivenAsItIs) {
  const TPieceText text("<A><FILE>QQ==</FILE></A>");
  // When cut, Data answers the digits for the text "#" and returns any other text as given. With
  // the answer kept whole, "#" is ordinary text as well.
  EXPECT_EQ(text.Data("#"), "QQ==");
  EXPECT_EQ(text.Data("TWE="), "TWE=");
  const TPieceText whole("<A><FILE>QQ&#61;=</FILE></A>");
  EXPECT_EQ(whole.Data("#"), "#");
}

}  // namespace
}  // namespace xel2
