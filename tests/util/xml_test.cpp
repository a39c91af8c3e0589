/*
 * Tests the XmlNode handle and the free helpers built on it, using GoogleTest. The handle checks
 * cover lifetime, node types, text gathering, serialisation with escaping, name checks and editing
 * rules. The parsing checks show that declared entities stay unexpanded and that very deep nesting
 * is handled. The DOM-level and node-level helpers differ in how they match names:
 * FindChildElement compares exactly, while FindChildNode, GetChildNode and the child-value helpers
 * fold ASCII letters. MessageOf turns a thrown Exception into "ClassName: Message" so that cases
 * can compare whole error texts.
 */
#include "util/xml.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace xel2 {
namespace {

// Runs call and returns the class name and message of the Exception it throws, joined by ": ", or
// "no exception" if it returns normally; any other exception type propagates to the test.
std::string MessageOf(const auto& call) {
  try {
    call();
  } catch (const Exception& e) {
    return std::string(e.ClassName()) + ": " + e.Message();
  }
  return "no exception";
}

// ---- the handle

TEST(XmlNode, OutlivesTheHandlesItCameFrom) {
  // child is declared outside the block so that it outlives root; after the block it is the only
  // handle left on the document, and the checks below still read its attribute, parent and owner
  // document.
  XmlNode child;
  {
    const XmlNode root = LoadXMLRoot("<R><A v=\"1\"/></R>");
    child = GetChildNode(root, "A");
  }
  EXPECT_EQ(child.Attribute("v"), "1");
  EXPECT_EQ(child.Parent().Name(), "R");
  EXPECT_EQ(child.OwnerDocument().DocumentElement().Name(), "R");
}

TEST(XmlNode, NodeTypesAndNames) {
  // The XML declaration sits before R, so it becomes the document's first child as a processing
  // instruction and is not one of root's five children.
  const XmlNode root =
      LoadXMLRoot("<?xml version=\"1.0\"?><R>t<![CDATA[c]]><!--n--><E/><?p d?></R>");
  const std::vector<XmlNode> children = root.ChildNodes();
  ASSERT_EQ(children.size(), 5u);
  struct Case {
    XmlNodeType type;
    const char* name;
    const char* value;
  } const cases[] = {
      {XmlNodeType::Text, "#text", "t"},
      {XmlNodeType::CData, "#cdata-section", "c"},
      {XmlNodeType::Comment, "#comment", "n"},
      {XmlNodeType::Element, "E", ""},
      {XmlNodeType::ProcessingInstruction, "p", "d"},
  };
  for (size_t i = 0; i < children.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    EXPECT_EQ(children[i].Type(), cases[i].type);
    EXPECT_EQ(children[i].Name(), cases[i].name);
    EXPECT_EQ(children[i].Value(), cases[i].value);
  }
  const XmlNode document = root.OwnerDocument();
  EXPECT_EQ(document.Type(), XmlNodeType::Document);
  EXPECT_EQ(document.FirstChild().Type(), XmlNodeType::ProcessingInstruction);
  EXPECT_EQ(document.FirstChild().Value(), "version=\"1.0\"");
  // Pins the integer value of CData at 4, so reordering the enum breaks this test.
  EXPECT_EQ(static_cast<int>(XmlNodeType::CData), 4);
  // A default-constructed XmlNode is the empty handle: its type is None and its name is empty.
  EXPECT_EQ(XmlNode().Type(), XmlNodeType::None);
  EXPECT_EQ(XmlNode().Name(), "");
}

TEST(XmlNode, TextJoinsAllDescendants) {
  // Text concatenates text and CDATA from every descendant in document order and skips the
  // comment: "a" + "b" + "c" + "d" gives "abcd".
  const XmlNode root = LoadXMLRoot("<R>a<B>b<![CDATA[c]]><!--x--></B>d</R>");
  EXPECT_EQ(root.Text(), "abcd");
  EXPECT_EQ(root.FirstChild().Text(), "a");
}

TEST(XmlNode, TextViewIsTheTextAndCopiesOnlyWhatIsSplit) {
  // Each input is checked for both the text and where the view points: only the two inputs whose
  // text is spread over several nodes should be written into scratch.
  const char* const texts[] = {
      "<R/>",
      "<R>one</R>",
      "<R><![CDATA[<one>]]></R>",
      "<R><!--x-->one<?p?></R>",
      "<R><B>one</B></R>",
      "<R>a<B>b<![CDATA[c]]><!--x--></B>d</R>",
      "<R><B>a</B><B>b</B></R>",
  };
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    const XmlNode root = LoadXMLRoot(text);
    std::string scratch;
    const std::string_view view = root.TextView(scratch);
    EXPECT_EQ(view, root.Text());
    // Text is split across nodes in exactly the inputs that contain "<B>a" or "a<B>";
    // "<R><B>one</B></R>" has one text node even though it is nested.
    const bool split = std::string_view(text).find("<B>a") != std::string_view::npos ||
                       std::string_view(text).find("a<B>") != std::string_view::npos;
    EXPECT_EQ(view.data() == scratch.data(), split) << "copied only when split";
  }
  std::string scratch;
  // For a text node itself, TextView is that node's value.
  EXPECT_EQ(LoadXMLRoot("<R>one</R>").FirstChild().TextView(scratch), "one");
}

TEST(XmlNode, SerialisesWithoutAddedWhitespace) {
  const XmlNode root = NewXMLRoot("TASK");
  root.SetAttribute("action", "get \"file\" <&>\r\n");
  const XmlNode child = root.AppendElement("P");
  child.AppendText("x<y&z");
  child.AppendCData("a]]>b");
  root.AppendElement("E");
  // In the attribute, quote, < and & become references while > stays literal, and CR/LF become
  // &#13;&#10; so that attribute-value normalisation does not turn them into spaces. The CDATA
  // text containing "]]>" is split into two sections, "a]]" and ">b".
  EXPECT_EQ(root.Xml(),
            "<TASK action=\"get &quot;file&quot; &lt;&amp;>&#13;&#10;\"><P>x&lt;y&amp;z"
            "<![CDATA[a]]]]><![CDATA[>b]]></P><E/></TASK>");
  // The document-level Xml starts with the 21-character declaration, which the root's Xml omits.
  EXPECT_EQ(root.OwnerDocument().Xml().substr(0, 21), "<?xml version=\"1.0\"?>");
  // The text reads back to the same values.
  const XmlNode again = LoadXMLRoot(root.Xml());
  EXPECT_EQ(again.Attribute("action"), "get \"file\" <&>\r\n");
  // GetCDataText joins the two CDATA sections back into the original "a]]>b".
  EXPECT_EQ(GetCDataText(GetChildNode(again, "P")), "a]]>b");
}

TEST(XmlNode, RefusesNamesThatWouldChangeTheDocument) {
  const XmlNode root = NewXMLRoot("R");
  // An empty name, a space, >, a leading digit, a quote, a slash and a leading hyphen are each
  // refused by both AppendElement and SetAttribute.
  for (const char* name : {"", "a b", "a>b", "1a", "a\"", "a/b", "-x"}) {
    SCOPED_TRACE(name);
    EXPECT_THROW(root.AppendElement(name), EXMLDocError);
    EXPECT_THROW(root.SetAttribute(name, "v"), EXMLDocError);
  }
  EXPECT_THROW(NewXMLRoot("a<b"), EXMLDocError);
  // Non-ASCII letters, digits, underscore, dot and hyphen after the first character make an
  // accepted name.
  root.AppendElement("Имя_1.x-y");
  EXPECT_EQ(root.Xml(), "<R><Имя_1.x-y/></R>");
}

TEST(XmlNode, EditingRules) {
  const XmlNode root = LoadXMLRoot("<R a=\"1\"><X/>t</R>");
  root.SetAttribute("a", "2");
  root.SetAttribute("b", "");
  // Setting an existing attribute replaces its value, and setting b to "" still creates it, so
  // there are two attributes.
  EXPECT_EQ(root.Attributes().size(), 2u);
  EXPECT_EQ(root.Attribute("a"), "2");
  EXPECT_EQ(root.Attribute("b"), "");
  EXPECT_TRUE(root.RemoveAttribute("b"));
  // The second RemoveAttribute reports false because b is already gone.
  EXPECT_FALSE(root.RemoveAttribute("b"));
  // The document already has its one element, R, so it refuses a second one.
  EXPECT_THROW(root.OwnerDocument().AppendElement("Second"), EXMLDocError);
  // ChildNodes()[1] is the text node "t"; attributes can be set only on elements.
  EXPECT_THROW(root.ChildNodes()[1].SetAttribute("a", "1"), EXMLDocError);
  const XmlNode text = root.ChildNodes()[1];
  EXPECT_THROW(text.AppendElement("Y"), EXMLDocError);
  // SetValue is allowed on a text node but throws on an element.
  text.SetValue("u");
  EXPECT_THROW(root.SetValue("v"), EXMLDocError);
  // RemoveChild refuses a node that is not a child of root; here the node even belongs to another
  // document.
  EXPECT_THROW(root.RemoveChild(LoadXMLRoot("<Other/>")), EXMLDocError);
  root.RemoveChild(root.FirstChild());
  EXPECT_EQ(root.Xml(), "<R a=\"2\">u</R>");
  root.RemoveChildren();
  EXPECT_FALSE(root.HasChildNodes());
}

TEST(XmlNode, AppendCopyAcrossDocuments) {
  const XmlNode target = NewXMLRoot("T");
  // AppendCopy copies S and its subtree into target's document and returns the copy, not the
  // source node.
  const XmlNode copy = target.AppendCopy(LoadXMLRoot("<S k=\"v\"><C/></S>"));
  EXPECT_EQ(copy.OwnerDocument(), target.OwnerDocument());
  EXPECT_EQ(target.Xml(), "<T><S k=\"v\"><C/></S></T>");
  // Copying the empty handle throws instead of appending nothing.
  EXPECT_THROW(target.AppendCopy(XmlNode()), EXMLDocError);
}

// ---- parsing

TEST(XmlParse, NeverExpandsDeclaredEntities) {
  // The entity declarations are parsed but never used: &big; and &ext; stay literal in the text,
  // and only the predefined &amp; is decoded.
  const char* text =
      "<!DOCTYPE r [<!ENTITY big \"xxxxxxxxxx\"><!ENTITY ext SYSTEM \"file:///etc/passwd\">]>"
      "<r>&big;&ext;&amp;</r>";
  const XmlNode root = LoadXMLRoot(text);
  EXPECT_EQ(root.Text(), "&big;&ext;&");
}

TEST(XmlParse, SurvivesDeepNesting) {
  std::string text;
  // 100000 nested levels; parsing, Text, FindElementByTagName and Xml must all handle this depth.
  for (int i = 0; i < 100000; ++i) text += "<a>";
  text += "x";
  for (int i = 0; i < 100000; ++i) text += "</a>";
  const XmlNode root = LoadXMLRoot(text);
  EXPECT_EQ(root.Text(), "x");
  EXPECT_EQ(FindElementByTagName(root, "b"), XmlNode());
  // Xml adds no whitespace, so the output has exactly as many bytes as the input.
  EXPECT_EQ(root.Xml().size(), text.size());
}

TEST(XmlParse, TwoTopLevelElementsAreMalformed) {
  // The same malformed input makes LoadXMLRoot throw, while LoadDOMElement with false returns the
  // empty handle.
  EXPECT_THROW(LoadXMLRoot("<a/><b/>"), EDOMParseError);
  EXPECT_EQ(LoadDOMElement("<a/><b/>", false), XmlNode());
}

// ---- DOM level

TEST(XmlDom, LoadDOMElement) {
  // With true, LoadDOMElement returns the root element; in the cases below it throws instead.
  EXPECT_EQ(LoadDOMElement("<R><A/></R>", true).Name(), "R");
  struct Case {
    const char* text;
    const char* error;
  } const cases[] = {
      {"", "Exception: Error loading XML:\r\nNo document element found"},
      {"<a><b></a>", "Exception: Error loading XML:\r\nStart-end tags mismatch"},
      {"plain text", "Exception: Error loading XML:\r\nNo document element found"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(LoadDOMElement(c.text, false), XmlNode());
    // Only the prefix "Error loading XML:\r\n" plus reason is compared, through substr(0,
    // strlen(error)), so any text after the reason is not checked.
    EXPECT_EQ(MessageOf([&] { LoadDOMElement(c.text, true); }).substr(0, strlen(c.error)), c.error);
  }
}

TEST(XmlDom, ExactNamesAgainstFoldedNames) {
  // FindChildElement matches names exactly, so "resource" misses; FindChildNode folds case and
  // finds the same element.
  const XmlNode root = LoadDOMElement("<R><RESOURCE id=\"1\"/></R>", true);
  EXPECT_EQ(FindChildElement(root, "resource"), XmlNode());
  EXPECT_EQ(FindChildElement(root, "RESOURCE").Attribute("id"), "1");
  XmlNode child;
  EXPECT_TRUE(FindChildNode(root, "resource", child));
  EXPECT_EQ(child.Attribute("id"), "1");
}

TEST(XmlDom, SiblingWalkStepsOverOtherNames) {
  const XmlNode root =
      LoadDOMElement("<R>t<E n=\"1\"/><!--c--><F/><E n=\"2\"/><e n=\"x\"/><E n=\"3\"/></R>", true);
  std::string seen;
  for (XmlNode e = FindChildElement(root, "E"); e; e = NextSameNameElement(e)) {
    seen += *e.Attribute("n");
  }
  EXPECT_EQ(seen, "123");
  // FirstChildElement skips the leading text "t" and returns the first E.
  EXPECT_EQ(FirstChildElement(root).Attribute("n"), "1");
}

TEST(XmlDom, NoneInNoneOut) {
  // Each DOM helper given the empty handle returns the empty handle or "" rather than throwing.
  const XmlNode none;
  EXPECT_EQ(FindChildElement(none, "A"), none);
  EXPECT_EQ(FirstChildElement(none), none);
  EXPECT_EQ(NextSameNameElement(none), none);
  EXPECT_EQ(GetCDataText(none), "");
  EXPECT_EQ(GetElementCData(none, "A"), "");
  EXPECT_EQ(FirstChildElement(LoadDOMElement("<R>text</R>", true)), none);
}

TEST(XmlDom, CDataTexts) {
  const XmlNode root = LoadDOMElement(
      "<R><X><M>plain<![CDATA[one]]><B><![CDATA[deep]]></B><![CDATA[two]]></M></X>"
      "<M><![CDATA[second]]></M></R>",
      true);
  // The first M found is the one inside X; only its direct CDATA children, "one" and "two", are
  // joined, so the plain text, B's "deep" and the second M's "second" are left out.
  EXPECT_EQ(GetElementCData(root, "M"), "onetwo");
  EXPECT_EQ(GetElementCData(root, "B"), "deep");
  EXPECT_EQ(GetElementCData(root, "Missing"), "");
  // The search looks below the element, so root itself never matches the name "R".
  EXPECT_EQ(GetElementCData(root, "R"), "");  // below the element only
  EXPECT_EQ(GetCDataText(root), "");
}

// ---- node level

TEST(XmlNodeLevel, NewXMLRoot) {
  const XmlNode root = NewXMLRoot("CLIENTUPDATE");
  EXPECT_EQ(root.Name(), "CLIENTUPDATE");
  // NewXMLRoot makes a whole document: the declaration followed by an empty root element.
  EXPECT_EQ(root.OwnerDocument().Xml(), "<?xml version=\"1.0\"?><CLIENTUPDATE/>");
  XmlNode found;
  EXPECT_TRUE(FindRootElement(root.OwnerDocument(), found));
  EXPECT_EQ(found, root);
}

TEST(XmlNodeLevel, LoadXMLRootFailures) {
  const std::string long200(200, 'z');
  // 150 two-byte letters: the message keeps 100 characters, not 100 bytes, which would be 50
  // letters.
  const std::string cyrillic150 = [] {
    std::string s;
    for (int i = 0; i < 150; ++i) s += "ж";
    return s;
  }();
  std::string cyrillic100;
  for (int i = 0; i < 100; ++i) cyrillic100 += "ж";
  struct Case {
    std::string text;
    std::string error;
  } const cases[] = {
      {"", "Exception: XML format error: root not found!\r\r"},
      {"<!-- only -->", "Exception: XML format error: root not found!\r\r<!-- only -->"},
      {long200, "Exception: XML format error: root not found!\r\r" + long200.substr(0, 100)},
      {cyrillic150, "Exception: XML format error: root not found!\r\r" + cyrillic100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 20));
    EXPECT_EQ(MessageOf([&] { LoadXMLRoot(c.text); }), c.error);
  }
  EXPECT_THROW(LoadXMLRoot("<a><b></a>"), EDOMParseError);
  // A parse error carries a non-empty reason, a positive offset into the text and the class name
  // EDOMParseError.
  try {
    LoadXMLRoot("<a x=1/>");
  } catch (const EDOMParseError& e) {
    EXPECT_FALSE(e.Reason().empty());
    EXPECT_GT(e.Offset(), 0);
    EXPECT_STREQ(e.ClassName(), "EDOMParseError");
  }
  XmlNode root;
  // A new document has no root element, so FindRootElement returns false and leaves root as the
  // empty handle.
  EXPECT_FALSE(FindRootElement(NewXMLDocument(), root));
  EXPECT_EQ(root, XmlNode());
}

TEST(XmlNodeLevel, ChildNamesFoldOnlyAToZ) {
  // Folding covers only ASCII A–Z: "ITEM" and "item" find Item, while "РЕСУРС" and "ресурс" miss
  // Ресурс. Names must match in full, and text or comment nodes never match, even by "#text".
  const XmlNode root = LoadXMLRoot("<R>text<!--c--><Ресурс/><Item/></R>");
  struct Case {
    const char* name;
    bool found;
  } const cases[] = {
      {"ITEM", true},    {"item", true},    {"Item", true}, {"Ресурс", true},
      {"РЕСУРС", false}, {"ресурс", false}, {"Ite", false}, {"#text", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    XmlNode child;
    EXPECT_EQ(FindChildNode(root, c.name, child), c.found);
    EXPECT_EQ(static_cast<bool>(child), c.found);
  }
  EXPECT_EQ(MessageOf([&] { GetChildNode(root, "RESOURCE"); }),
            "Exception: XML format error: child node with name \"RESOURCE\" not found");
  // GetChildNode matches "item" and returns the node under its real name, Item.
  EXPECT_EQ(GetChildNode(root, "item").Name(), "Item");
}

TEST(XmlNodeLevel, Attributes) {
  const XmlNode node = LoadXMLRoot("<N empty=\"\" full=\"v\"/>");
  struct Case {
    const char* name;
    bool tryAttr;
    bool tryStr;
    bool tryNotEmpty;
    const char* text;
  } const cases[] = {
      {"empty", true, true, false, ""},
      {"full", true, true, true, "v"},
      {"missing", false, false, false, ""},
      {"FULL", false, false, false, ""},  // attribute names are exact
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // value and s start non-empty so the cases show what each function writes on failure:
    // TryGetAttr sets Null and TryGetAttrStr sets "".
    Variant value = 5;
    std::string s = "old";
    EXPECT_EQ(TryGetAttr(node, c.name, value), c.tryAttr);
    EXPECT_EQ(value.IsNull(), !c.tryAttr);
    EXPECT_EQ(TryGetAttrStr(node, c.name, s), c.tryStr);
    EXPECT_EQ(s, c.text);
    s = "old";
    // TryGetAttrNotEmpty returns false for an empty attribute as well as a missing one, and clears
    // s in both cases.
    EXPECT_EQ(TryGetAttrNotEmpty(node, c.name, s), c.tryNotEmpty);
    EXPECT_EQ(s, c.tryNotEmpty ? c.text : "");
    // GetAttrDef returns an attribute that exists even when it is empty; only a missing attribute
    // gives the default.
    EXPECT_EQ(GetAttrDef(node, c.name, "def"), Variant(c.tryAttr ? c.text : "def"));
  }
  // An empty attribute reads as an empty string, not as Null.
  EXPECT_TRUE(GetAttr(node, "empty").IsString());
  EXPECT_EQ(MessageOf([&] { GetAttr(node, "missing"); }),
            "Exception: XMLPr: XML node \"N\" has no attribute \"missing\"");
}

TEST(XmlNodeLevel, ChildValues) {
  // Child lookup folds case ("t" finds T). An empty element and an empty CDATA section give Null
  // as a Variant and "" as text.
  const XmlNode root = LoadXMLRoot(
      "<R><T>text</T><C><![CDATA[cdata]]></C><E></E><EC><![CDATA[]]></EC>"
      "<Two>a<![CDATA[b]]></Two><El><X/></El><Cm><!--c--></Cm></R>");
  struct Case {
    const char* name;
    bool found;
    const char* value;  // nullptr: Null
  } const cases[] = {
      {"t", true, "text"},   {"C", true, "cdata"},        {"E", true, nullptr},
      {"EC", true, nullptr}, {"missing", false, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Variant value = 1;
    std::string s = "old";
    EXPECT_EQ(TryGetChildValue(root, c.name, value), c.found);
    EXPECT_EQ(value, c.value ? Variant(c.value) : Variant::Null());
    EXPECT_EQ(TryGetChildText(root, c.name, s), c.found);
    EXPECT_EQ(s, c.value ? c.value : "");
  }
  // Mixed text and CDATA, an element child and a comment child each throw, because the value must
  // be one text or CDATA node.
  for (const char* name : {"Two", "El", "Cm"}) {
    SCOPED_TRACE(name);
    Variant value;
    EXPECT_EQ(
        MessageOf([&] { TryGetChildValue(root, name, value); }),
        std::string("EXMLDocError: Element \"") + name + "\" does not contain a single text node");
  }
}

TEST(XmlNodeLevel, GetChildCData) {
  const XmlNode root =
      LoadXMLRoot("<R><P>plain only</P><M>x<![CDATA[a]]><B/><![CDATA[b]]></M></R>");
  // A missing child gives Null; a child that has no CDATA gives an empty string, not Null.
  EXPECT_TRUE(GetChildCData(root, "missing").IsNull());
  EXPECT_EQ(GetChildCData(root, "p"), Variant(""));
  EXPECT_TRUE(GetChildCData(root, "p").IsString());
  // Only M's direct CDATA children "a" and "b" are joined; the text "x" and the element B are
  // skipped.
  EXPECT_EQ(GetChildCData(root, "M"), Variant("ab"));
}

TEST(XmlNodeLevel, SetChildCData) {
  struct Case {
    const char* before;
    const char* after;
  } const cases[] = {
      {"<R/>", "<R><V><![CDATA[new]]></V></R>"},
      {"<R><V>plain</V></R>", "<R><V><![CDATA[new]]></V></R>"},
      {"<R><v><![CDATA[old]]></v></R>", "<R><v><![CDATA[new]]></v></R>"},
      {"<R><V><![CDATA[a]]><![CDATA[b]]></V></R>", "<R><V><![CDATA[new]]></V></R>"},
      {"<R><V><X/></V><V/></R>", "<R><V><![CDATA[new]]></V><V/></R>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.before);
    const XmlNode root = LoadXMLRoot(c.before);
    SetChildCData(root, "V", "new");
    EXPECT_EQ(root.Xml(), c.after);
  }
  const XmlNode root = NewXMLRoot("R");
  // The number becomes its text, and Null becomes an empty CDATA section.
  SetChildCData(root, "N", 42);
  SetChildCData(root, "Z", Variant::Null());
  EXPECT_EQ(root.Xml(), "<R><N><![CDATA[42]]></N><Z><![CDATA[]]></Z></R>");
  EXPECT_THROW(SetChildCData(root, "bad name", "x"), EXMLDocError);
}

TEST(XmlNodeLevel, EnumeratorYieldsElementsAndStaysFinished) {
  const XmlNode root = LoadXMLRoot("<R>text<A/><!--comment--><B/></R>");
  TXMLChildNodeEnumerator enumerator = ChildElements(root).GetEnumerator();
  // Current is the empty handle before the first MoveNext and again after the end; only element
  // children are yielded.
  EXPECT_EQ(enumerator.Current(), XmlNode());
  ASSERT_TRUE(enumerator.MoveNext());
  EXPECT_EQ(enumerator.Current().Name(), "A");
  ASSERT_TRUE(enumerator.MoveNext());
  EXPECT_EQ(enumerator.Current().Name(), "B");
  EXPECT_FALSE(enumerator.MoveNext());
  EXPECT_EQ(enumerator.Current(), XmlNode());
  root.AppendElement("C");  // sticky: a later child does not revive a finished walk
  EXPECT_FALSE(enumerator.MoveNext());

  std::string names;
  // A new range-for starts a fresh walk, so it sees C, which the finished enumerator above did
  // not.
  for (const XmlNode& child : ChildElements(root)) names += child.Name();
  EXPECT_EQ(names, "ABC");
  for (const XmlNode& child : ChildElements(LoadXMLRoot("<R>only text</R>"))) {
    ADD_FAILURE() << child.Name();
  }
  for (const XmlNode& child : ChildElements(XmlNode())) ADD_FAILURE() << child.Name();
}

}  // namespace
}  // namespace xel2
