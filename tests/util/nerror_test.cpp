/*
 * Tests the error type built from texts, codes and server answers. It covers how a text is split
 * at the "<ALTERMSG>" and "<EXINFO>" markers into message, alternative message and parameters, and
 * how the code is read from an XML or plain server answer. It also covers how the list of
 * ignorable entries is loaded from an answer and written back as ignore_exception elements of a
 * request. The split parts come back through Msg, AlterMsg (also returned by Info) and Params,
 * while Message keeps the whole original text.
 */
#include <gtest/gtest.h>

#include <string>

#include "util/exceptions.h"
#include "util/xml.h"

namespace xel2 {
namespace {

// When "<ALTERMSG>" is present, "<EXINFO>" is only looked for after it, and only its first
// occurrence splits. So "x<ALTERMSG>y<EXINFO>z<EXINFO>w" gives "x", "y" and "z<EXINFO>w". Without
// "<ALTERMSG>", the text splits at "<EXINFO>" alone.
TEST(ENError, MarkerSplit) {
  struct Case {
    const char* text;
    const char* msg;
    const char* alterMsg;
    const char* params;
  } const cases[] = {
      {"x<ALTERMSG>y<EXINFO>z", "x", "y", "z"},
      {"x<EXINFO>z", "x", "", "z"},
      {"plain", "plain", "", ""},
      // An empty user part falls back to the whole text, markers included.
      {"<ALTERMSG>y", "<ALTERMSG>y", "y", ""},
      // "<EXINFO>" before "<ALTERMSG>" is no marker.
      {"x<EXINFO>z<ALTERMSG>y", "x<EXINFO>z", "y", ""},
      {"x<ALTERMSG>y<EXINFO>z<EXINFO>w", "x", "y", "z<EXINFO>w"},
      {"", "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // An error built from text with code -1 has no ignore list at all, so IgnoreParams is null and
    // the error is not ignorable.
    const ENError error(c.text, -1);
    EXPECT_EQ(error.Msg(), c.msg);
    EXPECT_EQ(error.AlterMsg(), c.alterMsg);
    EXPECT_EQ(error.Info(), c.alterMsg);
    EXPECT_EQ(error.Params(), c.params);
    EXPECT_EQ(error.Message(), c.text);
    EXPECT_EQ(error.Code(), -1);
    EXPECT_EQ(error.IgnoreParams(), nullptr);
    EXPECT_FALSE(error.Ignorable());
  }
}

TEST(ENError, ConstructionForms) {
  // The four-argument form stores message, info and code as given, while Message returns the first
  // argument and Params stays empty.
  const ENError general("source", "msg", "info", 7);
  EXPECT_EQ(general.Message(), "source");
  EXPECT_EQ(general.Msg(), "msg");
  EXPECT_EQ(general.Info(), "info");
  EXPECT_EQ(general.Code(), 7);
  EXPECT_EQ(general.Params(), "");

  // WithInfo leaves the markers in the text unsplit, sets Info separately and uses code -1.
  const ENError withInfo = ENError::WithInfo("msg<EXINFO>kept", "info");
  EXPECT_EQ(withInfo.Message(), "msg<EXINFO>kept");
  EXPECT_EQ(withInfo.Msg(), "msg<EXINFO>kept");
  EXPECT_EQ(withInfo.Info(), "info");
  EXPECT_EQ(withInfo.Code(), -1);

  // Formatted uses code 0 rather than the -1 of the text constructor, with no alternative message.
  const ENError formatted = ENError::Formatted("Session 5 is closed");
  EXPECT_EQ(formatted.Code(), 0);
  EXPECT_EQ(formatted.Msg(), "Session 5 is closed");
  EXPECT_EQ(formatted.Info(), "");

  // kConnectionLostCode is -2147467260 as an int, and SetParams replaces the parameters after
  // construction.
  ENError lost("Нет соединения с сервером приложений.\r\rrefused", kConnectionLostCode);
  EXPECT_EQ(lost.Code(), -2147467260);
  lost.SetParams("p");
  EXPECT_EQ(lost.Params(), "p");
}

// Only kConnectionLostCode makes IsServerConnectionInvalid true, while the other codes listed,
// 0x80004005 among them, do not.
TEST(ENError, ConnectionInvalidOnlyForTheAbortCode) {
  for (const int code : {kConnectionLostCode, -1, 0, 8, static_cast<int>(0x80004005)}) {
    SCOPED_TRACE(code);
    EXPECT_EQ(ENError("x", code).IsServerConnectionInvalid(), code == kConnectionLostCode);
  }
}

// An answer with a root element is read as XML. The code comes from the attribute, and the texts
// from the CDATA of MESSAGE, ALTERMSG and PARAMS. The entries are the IGNORE_PARAMS children of
// IGNORE_PARAMS, so <other/> is skipped. The raw answer stays in both Message and ResponseData.
TEST(ENError, FromServerXml) {
  const std::string answer =
      "<ERROR code=\"1234\"><MESSAGE><![CDATA[Нет прав]]></MESSAGE>"
      "<ALTERMSG><![CDATA[stack]]></ALTERMSG><PARAMS><![CDATA[p=1]]></PARAMS>"
      "<IGNORE_PARAMS><IGNORE_PARAMS CODE=\"10\" PARAM=\"A\"/><other/>"
      "<IGNORE_PARAMS CODE=\"11\"/></IGNORE_PARAMS></ERROR>";
  const ENError error = ENError::CreateFromServerResult(answer);
  EXPECT_EQ(error.Code(), 1234);
  EXPECT_EQ(error.Msg(), "Нет прав");
  EXPECT_EQ(error.Info(), "stack");
  EXPECT_EQ(error.Params(), "p=1");
  EXPECT_EQ(error.Message(), answer);
  EXPECT_EQ(error.ResponseData(), answer);
  // A non-empty ignore list makes the error ignorable, and the missing PARAM attribute of the
  // second entry reads as an empty string.
  EXPECT_TRUE(error.Ignorable());
  ASSERT_NE(error.IgnoreParams(), nullptr);
  ASSERT_EQ(error.IgnoreParams()->size(), 2u);
  EXPECT_EQ((*error.IgnoreParams())[0].Code, "10");
  EXPECT_EQ((*error.IgnoreParams())[0].Param, "A");
  EXPECT_EQ((*error.IgnoreParams())[1].Code, "11");
  EXPECT_EQ((*error.IgnoreParams())[1].Param, "");
}

// A zero, missing or non-numeric code attribute gives -1. An XML answer yields an ignore list even
// without IGNORE_PARAMS, empty here, unlike an error built from text.
TEST(ENError, ServerXmlCodes) {
  struct Case {
    const char* root;
    int code;
  } const cases[] = {
      {"<E code=\"0\"/>", -1},  {"<E/>", -1},
      {"<E code=\"x\"/>", -1},  {"<E code=\"-2147467260\"/>", kConnectionLostCode},
      {"<E code=\"42\"/>", 42},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.root);
    const ENError error = ENError::CreateFromServerResult(c.root);
    EXPECT_EQ(error.Code(), c.code);
    // Without MESSAGE the user reads the whole answer.
    EXPECT_EQ(error.Msg(), c.root);
    EXPECT_FALSE(error.Ignorable());
    ASSERT_NE(error.IgnoreParams(), nullptr);
    EXPECT_TRUE(error.IgnoreParams()->empty());
  }
}

// A plain answer gets the fixed Russian prefix and a carriage return in front of it. Its code is
// the number after the first four characters, counted as characters, so four Cyrillic letters
// count as four. When no number follows, the code is -1.
TEST(ENError, FromPlainServerText) {
  struct Case {
    std::string answer;
    int code;
  } const cases[] = {
      {"XEL-0042 Нет такой записи", 42},
      {"XEL-abcd", -1},
      {"XEL-", -1},
      {"", -1},
      {"ЖЖЖЖ1234 и далее", 1234},  // characters, not bytes
      {"XEL-42", 42},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    const ENError error = ENError::CreateFromServerResult(c.answer);
    EXPECT_EQ(error.Code(), c.code);
    EXPECT_EQ(error.Msg(), "Произошла серверная ошибка \r" + c.answer);
    EXPECT_EQ(error.ResponseData(), c.answer);
    EXPECT_FALSE(error.Ignorable());
    ASSERT_NE(error.IgnoreParams(), nullptr);
  }
}

// The prefix goes on the message part only, while the markers are split as for a text error, so
// Info and Params come from the answer.
TEST(ENError, PlainServerTextHonoursMarkers) {
  const ENError error = ENError::CreateFromServerResult("XEL-0007 a<ALTERMSG>b<EXINFO>c");
  EXPECT_EQ(error.Code(), 7);
  EXPECT_EQ(error.Msg(), "Произошла серверная ошибка \rXEL-0007 a");
  EXPECT_EQ(error.Info(), "b");
  EXPECT_EQ(error.Params(), "c");
}

// Every ignore_exception child of task, as "id" or "id/param" when it has a param.
std::string IgnoreElements(const XmlNode& task) {
  std::string out;
  for (XmlNode e = FindChildElement(task, "ignore_exception"); e; e = NextSameNameElement(e)) {
    // A missing id shows as "?" in the expected string.
    out += e.Attribute("id").value_or("?");
    // An empty param still gets its slash, which tells it apart from no param attribute.
    if (const auto param = e.Attribute("param")) out += "/" + *param;
    out += ";";
  }
  return out;
}

// Entries with an empty code are skipped. When nothing is left to write, the error code, 5 here,
// becomes the only id. With codeOnly, the params are dropped.
TEST(ENError, AssignIgnoreParams) {
  struct Case {
    const char* name;
    std::vector<TIgnoreParam> entries;
    bool codeOnly;
    const char* expected;
  } const cases[] = {
      {"pairs with params", {{"10", "A"}, {"11", ""}}, false, "10/A;11/;"},
      {"codes only", {{"10", "A"}, {"11", "B"}}, true, "10;11;"},
      {"empty code falls back", {{"", "A"}}, false, "5;"},
      {"empty codes skipped", {{"", "A"}, {"12", "B"}}, false, "12/B;"},
      {"empty list falls back", {}, false, "5;"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ENError error("x", 5);
    if (c.entries.empty()) {
      // Only an error built from a server answer starts with an ignore list, so the empty-list
      // case needs one to reach the fallback.
      error = ENError::CreateFromServerResult("<E code=\"5\"/>");
    }
    for (const TIgnoreParam& p : c.entries) error.AddIgnoreParam(p.Code, p.Param);
    const XmlNode task = NewXMLRoot("CLIENTUPDATE");
    error.AssignIgnoreParams(task, c.codeOnly);
    EXPECT_EQ(IgnoreElements(task), c.expected);
  }
}

// An error built from text with no entries added has no ignore list, so not even the fallback code
// is written.
TEST(ENError, AssignIgnoreParamsWithoutListDoesNothing) {
  const XmlNode task = NewXMLRoot("CLIENTUPDATE");
  ENError("x", 5).AssignIgnoreParams(task, false);
  EXPECT_EQ(task.Xml(), "<CLIENTUPDATE/>");
}

// Load succeeds only for a direct child spelled IGNORE_PARAMS in upper case, and every nested
// IGNORE_PARAMS entry is counted, with or without CODE.
TEST(TIgnoreParams, Load) {
  struct Case {
    const char* xml;
    bool loaded;
    size_t count;
  } const cases[] = {
      {"<E><IGNORE_PARAMS/></E>", true, 0},
      {"<E/>", false, 0},
      {"<E><ignore_params><IGNORE_PARAMS CODE=\"1\"/></ignore_params></E>", false, 0},
      {"<E><X><IGNORE_PARAMS/></X></E>", false, 0},
      {"<E><IGNORE_PARAMS><IGNORE_PARAMS/><IGNORE_PARAMS CODE=\"2\"/></IGNORE_PARAMS></E>", true,
       2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.xml);
    TIgnoreParams params;
    EXPECT_EQ(params.Load(LoadDOMElement(c.xml, true)), c.loaded);
    EXPECT_EQ(params.size(), c.count);
  }
}

// AssignParam appends after the existing children and returns the new element. The param attribute
// is written whenever a param is passed, even an empty one, and left out when none is passed.
TEST(TIgnoreParams, AssignParamAppendsLast) {
  const XmlNode task = LoadDOMElement("<T><a/></T>", true);
  const XmlNode first = TIgnoreParams::AssignParam(task, "10");
  const XmlNode second = TIgnoreParams::AssignParam(task, "11", "");
  EXPECT_EQ(first.Parent(), task);
  EXPECT_EQ(second.Name(), "ignore_exception");
  EXPECT_EQ(task.Xml(),
            "<T><a/><ignore_exception id=\"10\"/><ignore_exception id=\"11\" param=\"\"/></T>");
}

}  // namespace
}  // namespace xel2
