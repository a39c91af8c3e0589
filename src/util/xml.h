// XML documents and the helpers through which the system reads and writes them.
//
// One handle type, XmlNode, serves both levels of helpers below. A handle keeps its whole
// document alive (it shares ownership of it), so a node returned by any function stays valid as
// long as some handle to it is held, even after the handle it came from is gone. Removing a
// node from its document (RemoveChild, RemoveChildren, SetChildCData) destroys it: handles to a
// removed node or to anything below it must not be used afterwards, as with an erased container
// element. A default-constructed handle is "none". Handles are cheap to copy; a document and
// its handles belong to one thread at a time.
//
// Parsing never loads external resources and never expands entities other than the five
// predefined ones and character references; a DOCTYPE is skipped. Serialisation adds no
// whitespace and no declaration of its own.
//
// The two levels of helpers differ in how they compare element names:
//  - DOM level (LoadDOMElement ... GetElementCData): names compare exactly; a missing item is
//    answered with none or an empty text, never an exception.
//  - Node level (NewXMLRoot ... ChildElements): child names compare with only A to Z folded
//    (SameTextAscii); Get… forms throw Exception with fixed texts, Try… forms answer false.
// Attribute names compare exactly at both levels.
#pragma once

#include <iterator>
#include <memory>
#include <optional>
#include <pugixml.hpp>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "util/exceptions.h"
#include "util/variant.h"

namespace xel2 {

// Errors of the document layer itself (a misused node, an invalid name).
class EXMLDocError : public Exception {
 public:
  using Exception::Exception;
  const char* ClassName() const noexcept override;
};

// Text that is not well-formed XML. Message() is the parser's reason with its byte offset.
class EDOMParseError : public EXMLDocError {
 public:
  EDOMParseError(std::string reason, ptrdiff_t offset);
  const char* ClassName() const noexcept override;
  const std::string& Reason() const noexcept { return reason_; }
  ptrdiff_t Offset() const noexcept { return offset_; }

 private:
  std::string reason_;
  ptrdiff_t offset_;
};

// The DOM node type numbers.
enum class XmlNodeType {
  None = 0,
  Element = 1,
  Text = 3,
  CData = 4,
  ProcessingInstruction = 7,  // also the "<?xml ...?>" declaration
  Comment = 8,
  Document = 9,
  DocumentType = 10,
};

class XmlNode {
 public:
  XmlNode() = default;

  explicit operator bool() const noexcept { return static_cast<bool>(node_); }
  bool IsNull() const noexcept { return !node_; }
  friend bool operator==(const XmlNode& a, const XmlNode& b) noexcept { return a.node_ == b.node_; }

  XmlNodeType Type() const noexcept;
  bool IsElement() const noexcept { return Type() == XmlNodeType::Element; }
  // The tag of an element or processing instruction; "#text", "#cdata-section", "#comment",
  // "#document" for the others; "" for none.
  std::string Name() const;
  // The data of a text, CDATA, comment or processing instruction; "" for elements, documents.
  std::string Value() const;
  // Replaces the data of a text, CDATA, comment or processing instruction; EXMLDocError else.
  void SetValue(std::string_view value) const;
  // The text and CDATA below this node (or of it), concatenated in document order.
  std::string Text() const;
  // Text() without a copy where it is one node's data, as a file piece's Base64 text is: a
  // view of that data, valid while the document lives unchanged. Otherwise scratch receives
  // Text() and the view is of scratch.
  std::string_view TextView(std::string& scratch) const;
  // The node as XML text, without added whitespace; a document with its own declaration.
  std::string Xml() const;

  XmlNode Parent() const;
  XmlNode FirstChild() const;
  XmlNode NextSibling() const;
  std::vector<XmlNode> ChildNodes() const;
  bool HasChildNodes() const noexcept { return static_cast<bool>(node_.first_child()); }
  // The document node this node belongs to; none for none.
  XmlNode OwnerDocument() const;
  // The first element child of the owner document.
  XmlNode DocumentElement() const;

  std::optional<std::string> Attribute(std::string_view name) const;
  // The attributes in document order, as (name, value).
  std::vector<std::pair<std::string, std::string>> Attributes() const;
  // Sets or adds the attribute of an element; EXMLDocError for an invalid name or a node that
  // is not an element.
  void SetAttribute(std::string_view name, std::string_view value) const;
  bool RemoveAttribute(std::string_view name) const;

  // Append a new last child and answer it. Elements only under an element or a document
  // without a document element; names must be XML names; EXMLDocError otherwise.
  XmlNode AppendElement(std::string_view name) const;
  XmlNode AppendText(std::string_view text) const;
  XmlNode AppendCData(std::string_view data) const;
  // Appends a deep copy of node (of any document) and answers the copy.
  XmlNode AppendCopy(const XmlNode& node) const;
  // Removes and destroys child (see the note at the top); EXMLDocError when it is not a child.
  void RemoveChild(const XmlNode& child) const;
  void RemoveChildren() const;

 private:
  friend class XmlDocumentAccess;
  XmlNode(std::shared_ptr<pugi::xml_document> document, pugi::xml_node node);
  XmlNode Wrap(pugi::xml_node node) const;
  // A handle's constness is that of the handle, not of the node (as with a pointer), while
  // pugi's mutators want a non-const handle.
  pugi::xml_node Edit() const noexcept { return node_; }

  std::shared_ptr<pugi::xml_document> document_;
  pugi::xml_node node_;
};

// A new, empty document node.
XmlNode NewXMLDocument();

// ---- DOM level

// The document element of text parsed into a new document. When text gives none (it is not
// well-formed or has no element): with raise false none; with raise true Exception
// "Error loading XML:\r\n" + the parser's reason ("Error loading XML" when it gives none).
XmlNode LoadDOMElement(std::string_view text, bool raise);
// The first element child of parent named exactly name; none when there is none or parent is.
XmlNode FindChildElement(const XmlNode& parent, std::string_view name);
XmlNode FirstChildElement(const XmlNode& parent);
// The next following sibling element with element's own name; none at the end or for none.
XmlNode NextSameNameElement(const XmlNode& element);
// The first element named exactly tagName anywhere below element, in document order.
XmlNode FindElementByTagName(const XmlNode& element, std::string_view tagName);
// The data of node's CDATA children, concatenated; "" when none.
std::string GetCDataText(const XmlNode& node);
// GetCDataText of FindElementByTagName(element, tagName); "" when there is no such element.
std::string GetElementCData(const XmlNode& element, std::string_view tagName);

// ---- Node level

// The element name of a new document of version "1.0" that holds only it.
XmlNode NewXMLRoot(std::string_view name);
// The root element of text parsed into a new document. Not well-formed text throws
// EDOMParseError; text without an element (the empty text included) throws Exception
// "XML format error: root not found!\r\r" + its first 100 characters (code points).
XmlNode LoadXMLRoot(std::string_view text);
// The first element child of document.
bool FindRootElement(const XmlNode& document, XmlNode& root);
bool FindChildNode(const XmlNode& node, std::string_view name, XmlNode& child);
// Throws Exception "XML format error: child node with name \"<name>\" not found".
XmlNode GetChildNode(const XmlNode& node, std::string_view name);

// A present attribute is a string (possibly ""); a missing one Null.
bool TryGetAttr(const XmlNode& node, std::string_view name, Variant& value);
bool TryGetAttrStr(const XmlNode& node, std::string_view name, std::string& s);
// True only for a present, non-empty attribute.
bool TryGetAttrNotEmpty(const XmlNode& node, std::string_view name, std::string& s);
// Throws Exception "XMLPr: XML node \"<node>\" has no attribute \"<name>\"".
Variant GetAttr(const XmlNode& node, std::string_view name);
Variant GetAttrDef(const XmlNode& node, std::string_view name, const Variant& fallback);

// True when the child exists; value is the data of its single text or CDATA child, Null when
// that is empty or the child has no child nodes. A child holding more than one node, or one
// of another type, throws EXMLDocError "Element \"<child>\" does not contain a single text
// node".
bool TryGetChildValue(const XmlNode& node, std::string_view name, Variant& value);
bool TryGetChildText(const XmlNode& node, std::string_view name, std::string& s);
// Null without the child; else its CDATA children concatenated (other children skipped).
Variant GetChildCData(const XmlNode& node, std::string_view name);
// Leaves the child name (appended when missing) holding exactly one CDATA section with
// value as text (Null as "").
void SetChildCData(const XmlNode& node, std::string_view name, const Variant& value);

class TXMLChildNodeEnumerator;

// The element children of FNode in document order, for a range-for:
//   for (const XmlNode& child : ChildElements(node)) ...
struct TXMLChildNodeEnumeration {
  XmlNode FNode;

  class Iterator;
  TXMLChildNodeEnumerator GetEnumerator() const;
  Iterator begin() const;
  std::default_sentinel_t end() const noexcept { return {}; }
};

// Takes the child list on the first MoveNext; once MoveNext has answered false it keeps
// answering false, whatever happens to the node. Removing FNode's children during the walk
// destroys nodes the walk still holds, so a loop that removes children walks by hand.
class TXMLChildNodeEnumerator {
 public:
  explicit TXMLChildNodeEnumerator(TXMLChildNodeEnumeration enumeration);
  bool MoveNext();
  const XmlNode& Current() const noexcept { return FCurrentNode; }

 private:
  TXMLChildNodeEnumeration FEnumeration;
  bool FCanModeNext = true;
  int FIndex = -1;
  std::vector<XmlNode> FChildNodes;
  XmlNode FCurrentNode;
};

class TXMLChildNodeEnumeration::Iterator {
 public:
  using value_type = XmlNode;
  using difference_type = std::ptrdiff_t;

  explicit Iterator(TXMLChildNodeEnumerator enumerator);
  const XmlNode& operator*() const noexcept { return enumerator_.Current(); }
  Iterator& operator++();
  void operator++(int) { ++*this; }
  bool operator==(std::default_sentinel_t) const noexcept { return done_; }

 private:
  TXMLChildNodeEnumerator enumerator_;
  bool done_ = false;
};

TXMLChildNodeEnumeration ChildElements(const XmlNode& node);

}  // namespace xel2
