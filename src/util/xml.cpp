/*
 * Wraps a pugixml DOM in XmlNode handles, each holding a shared pointer to its document and a raw
 * node, so a handle keeps the tree alive and a null raw node becomes an empty handle. Parse sorts
 * loader results into Ok, NoRoot and Malformed, and the public loaders turn these into handles,
 * empty handles or exceptions. Every pugixml node that XmlNode navigation or editing returns goes
 * through Wrap, which passes the document along. The free functions use the same raw access for
 * name lookups, reading attributes and child values into Variant, reading and writing CDATA, and
 * enumerating child elements.
 */
#include "util/xml.h"

#include "platform/unicode.h"

namespace xel2 {

// Builds handles from the parts the free functions work with; XmlNode keeps them private so
// that no caller can make a handle without its document.
class XmlDocumentAccess {
 public:
  static XmlNode Make(std::shared_ptr<pugi::xml_document> document, pugi::xml_node node) {
    // A null raw node becomes a default handle, dropping the document pointer, so callers test the
    // handle instead of the raw node.
    return node ? XmlNode(std::move(document), node) : XmlNode();
  }
  // Raw exposes the pugixml node. Wrap makes a handle that shares an existing handle's document,
  // which lets the free functions return handles.
  static pugi::xml_node Raw(const XmlNode& node) { return node.node_; }
  static XmlNode Wrap(const XmlNode& sibling, pugi::xml_node node) { return sibling.Wrap(node); }
};

namespace {

// Declarations, comments and processing instructions are kept so that the node types of the
// parsed tree are those of the text; whitespace-only text between elements is dropped.
constexpr unsigned kParseFlags =
    pugi::parse_default | pugi::parse_declaration | pugi::parse_comments | pugi::parse_pi;
// Raw printing adds no indentation or line breaks, and no declaration is written before a printed
// node.
constexpr unsigned kPrintFlags = pugi::format_raw | pugi::format_no_declaration;

// NoRoot is kept apart from Malformed because LoadXMLRoot reports it with its own message.
enum class ParseStatus { Ok, NoRoot, Malformed };

struct Parsed {
  std::shared_ptr<pugi::xml_document> document;
  ParseStatus status = ParseStatus::Ok;
  std::string reason;
  // Filled only for parser errors; the extra top-level element case leaves it at 0.
  ptrdiff_t offset = 0;
};

// Skips any declaration, comment or processing instruction before the root, and returns a null
// node when parent has no element child.
pugi::xml_node FirstElement(pugi::xml_node parent) {
  for (pugi::xml_node child = parent.first_child(); child; child = child.next_sibling()) {
    if (child.type() == pugi::node_element) return child;
  }
  return {};
}

int CountElements(pugi::xml_node parent) {
  int count = 0;
  for (pugi::xml_node child = parent.first_child(); child; child = child.next_sibling()) {
    if (child.type() == pugi::node_element) ++count;
  }
  return count;
}

Parsed Parse(std::string_view text) {
  Parsed parsed;
  // The document is created even when parsing fails, so Parsed always holds one. The text is read
  // as UTF-8 whatever its declaration says.
  parsed.document = std::make_shared<pugi::xml_document>();
  const pugi::xml_parse_result result =
      parsed.document->load_buffer(text.data(), text.size(), kParseFlags, pugi::encoding_utf8);
  // Text with no element at all, such as "" or only a comment, gives NoRoot.
  if (result.status == pugi::status_no_document_element) {
    parsed.status = ParseStatus::NoRoot;
    parsed.reason = result.description();
  } else if (!result) {
    parsed.status = ParseStatus::Malformed;
    parsed.reason = result.description();
    parsed.offset = result.offset;
  } else if (CountElements(*parsed.document) > 1) {
    // The parser accepts several top-level elements; a document has exactly one.
    parsed.status = ParseStatus::Malformed;
    parsed.reason = "Only one top level element is allowed";
  }
  return parsed;
}

// The next node in document order below root, or null after the last one.
pugi::xml_node NextInTree(pugi::xml_node current, pugi::xml_node root) {
  // A preorder walk limited to the subtree of root: with root holding a(b) and c, the order
  // starting from a is a, b, c, then null. The climb stops at root, so root's own siblings are
  // never visited.
  if (current.first_child()) return current.first_child();
  while (current != root) {
    if (current.next_sibling()) return current.next_sibling();
    current = current.parent();
  }
  return {};
}

bool IsNameStart(unsigned char c) {
  // Every byte of 0x80 and above is accepted, so UTF-8 encoded names pass without being decoded.
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == ':' || c >= 0x80;
}

bool IsNameChar(unsigned char c) {
  return IsNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

// Names go into the XML text unescaped, so anything else would change the document's shape.
void CheckName(std::string_view name) {
  // An empty name fails, and so does one whose first character may only appear later, such as the
  // digit in "1a".
  bool valid = !name.empty() && IsNameStart(static_cast<unsigned char>(name.front()));
  for (const char c : name) valid = valid && IsNameChar(static_cast<unsigned char>(c));
  if (!valid) throw EXMLDocError("Invalid XML name \"" + std::string(name) + "\"");
}

pugi::xml_attribute FindAttribute(pugi::xml_node node, std::string_view name) {
  // The match is exact and case-sensitive, and the first attribute with that name wins.
  for (pugi::xml_attribute a = node.first_attribute(); a; a = a.next_attribute()) {
    if (std::string_view(a.name()) == name) return a;
  }
  return {};
}

bool IsTextLike(pugi::xml_node node) {
  return node.type() == pugi::node_pcdata || node.type() == pugi::node_cdata;
}

// These node types hold their content as their own value; elements and documents carry theirs in
// their children.
bool HasData(pugi::xml_node node) {
  switch (node.type()) {
    case pugi::node_pcdata:
    case pugi::node_cdata:
    case pugi::node_comment:
    case pugi::node_pi:
      return true;
    default:
      return false;
  }
}

struct StringWriter : pugi::xml_writer {
  std::string text;
  // Collects the printer's output chunks into one string.
  void write(const void* data, size_t size) override {
    text.append(static_cast<const char*>(data), size);
  }
};

// The first 100 code points of text; they never need more than 400 bytes.
std::string First100Characters(std::string_view text) {
  const std::u32string head = Utf8ToUtf32(text.substr(0, 400));
  return Utf32ToUtf8(std::u32string_view(head).substr(0, 100));
}

}  // namespace

const char* EXMLDocError::ClassName() const noexcept {
  return "EXMLDocError";
}

EDOMParseError::EDOMParseError(std::string reason, ptrdiff_t offset)
    : EXMLDocError(reason + " at offset " + std::to_string(offset)),
      reason_(std::move(reason)),
      offset_(offset) {}
const char* EDOMParseError::ClassName() const noexcept {
  return "EDOMParseError";
}

// ---- XmlNode

XmlNode::XmlNode(std::shared_ptr<pugi::xml_document> document, pugi::xml_node node)
    : document_(std::move(document)), node_(node) {}

XmlNode XmlNode::Wrap(pugi::xml_node node) const {
  // Every handle derived from this one shares its document, which keeps the tree alive.
  return XmlDocumentAccess::Make(document_, node);
}

XmlNodeType XmlNode::Type() const noexcept {
  switch (node_.type()) {
    case pugi::node_element:
      return XmlNodeType::Element;
    case pugi::node_pcdata:
      return XmlNodeType::Text;
    case pugi::node_cdata:
      return XmlNodeType::CData;
    case pugi::node_pi:
    // An XML declaration is reported as a processing instruction.
    case pugi::node_declaration:
      return XmlNodeType::ProcessingInstruction;
    case pugi::node_comment:
      return XmlNodeType::Comment;
    case pugi::node_document:
      return XmlNodeType::Document;
    case pugi::node_doctype:
      return XmlNodeType::DocumentType;
    case pugi::node_null:
      break;
  }
  // Reached for a null node and for any type not listed above.
  return XmlNodeType::None;
}

std::string XmlNode::Name() const {
  switch (node_.type()) {
    case pugi::node_pcdata:
      return "#text";
    case pugi::node_cdata:
      return "#cdata-section";
    case pugi::node_comment:
      return "#comment";
    case pugi::node_document:
      return "#document";
    default:
      // Elements, processing instructions and declarations use their pugixml names.
      return node_.name();
  }
}

std::string XmlNode::Value() const {
  // A declaration keeps its content as attributes, so its value is rebuilt from them, for example
  // version="1.0" encoding="UTF-8".
  if (node_.type() == pugi::node_declaration) {
    std::string text;
    for (pugi::xml_attribute a = node_.first_attribute(); a; a = a.next_attribute()) {
      if (!text.empty()) text += ' ';
      text = text + a.name() + "=\"" + a.value() + "\"";
    }
    return text;
  }
  // Elements and the document have no value of their own here.
  return HasData(node_) ? node_.value() : "";
}

void XmlNode::SetValue(std::string_view value) const {
  // Only text, CDATA, comment and processing instruction nodes accept a value; an element or a
  // document throws.
  if (!HasData(node_)) throw EXMLDocError("The node \"" + Name() + "\" has no value to set");
  Edit().set_value(value.data(), value.size());
}

std::string XmlNode::Text() const {
  // A data node answers with its own value, so a comment returns its own text even though Text
  // skips comments below an element.
  if (HasData(node_)) return node_.value();
  std::string text;
  // Collects all text and CDATA below the node, at any depth and in document order:
  // <a>x<b>y</b><![CDATA[z]]></a> gives "xyz".
  for (pugi::xml_node n = node_.first_child(); n; n = NextInTree(n, node_)) {
    if (IsTextLike(n)) text += n.value();
  }
  return text;
}

std::string_view XmlNode::TextView(std::string& scratch) const {
  // The returned view points into the document or into scratch, so it stays valid only while
  // neither of them changes.
  if (HasData(node_)) return node_.value();
  pugi::xml_node only;
  for (pugi::xml_node n = node_.first_child(); n; n = NextInTree(n, node_)) {
    if (!IsTextLike(n)) continue;
    // A second text node means the pieces must be joined, which needs storage, so scratch receives
    // Text and the view refers to it.
    if (only) {
      scratch = Text();
      return scratch;
    }
    only = n;
  }
  return only ? only.value() : "";
}

std::string XmlNode::Xml() const {
  if (!node_) return "";
  StringWriter writer;
  // Printed as UTF-8 with kPrintFlags and an empty indentation string.
  node_.print(writer, "", kPrintFlags, pugi::encoding_utf8);
  return std::move(writer.text);
}

XmlNode XmlNode::Parent() const {
  // Wrap turns a missing parent, child or sibling into an empty handle.
  return Wrap(node_.parent());
}
XmlNode XmlNode::FirstChild() const {
  return Wrap(node_.first_child());
}
XmlNode XmlNode::NextSibling() const {
  return Wrap(node_.next_sibling());
}

std::vector<XmlNode> XmlNode::ChildNodes() const {
  std::vector<XmlNode> children;
  // Every node type is included, comments and text as well, in document order.
  for (pugi::xml_node child = node_.first_child(); child; child = child.next_sibling()) {
    children.push_back(Wrap(child));
  }
  return children;
}

XmlNode XmlNode::OwnerDocument() const {
  // Both return an empty handle for an empty handle. DocumentElement skips any declaration or
  // comment before the root.
  return node_ ? Wrap(node_.root()) : XmlNode();
}

XmlNode XmlNode::DocumentElement() const {
  return node_ ? Wrap(FirstElement(node_.root())) : XmlNode();
}

std::optional<std::string> XmlNode::Attribute(std::string_view name) const {
  const pugi::xml_attribute attribute = FindAttribute(node_, name);
  // nullopt tells a missing attribute apart from one whose value is empty.
  if (!attribute) return std::nullopt;
  return std::string(attribute.value());
}

std::vector<std::pair<std::string, std::string>> XmlNode::Attributes() const {
  std::vector<std::pair<std::string, std::string>> attributes;
  for (pugi::xml_attribute a = node_.first_attribute(); a; a = a.next_attribute()) {
    attributes.emplace_back(a.name(), a.value());
  }
  return attributes;
}

void XmlNode::SetAttribute(std::string_view name, std::string_view value) const {
  // Only elements may carry attributes; a document or a text node refuses.
  if (node_.type() != pugi::node_element) {
    throw EXMLDocError("Attributes can only be set on an element");
  }
  // The name is checked before any lookup, so an invalid name throws even when nothing would
  // change.
  CheckName(name);
  pugi::xml_attribute attribute = FindAttribute(node_, name);
  // An existing attribute is changed in place and keeps its position; a new one goes last.
  if (!attribute) attribute = Edit().append_attribute(std::string(name).c_str());
  attribute.set_value(value.data(), value.size());
}

bool XmlNode::RemoveAttribute(std::string_view name) const {
  const pugi::xml_attribute attribute = FindAttribute(node_, name);
  // Returns false when the attribute is absent or could not be removed.
  return attribute && Edit().remove_attribute(attribute);
}

XmlNode XmlNode::AppendElement(std::string_view name) const {
  CheckName(name);
  // A document accepts an element only while it has none, which keeps it to one root element.
  const bool emptyDocument = node_.type() == pugi::node_document && !FirstElement(node_);
  if (node_.type() != pugi::node_element && !emptyDocument) {
    throw EXMLDocError("An element cannot be added to the node \"" + Name() + "\"");
  }
  return Wrap(Edit().append_child(std::string(name).c_str()));
}

XmlNode XmlNode::AppendText(std::string_view text) const {
  // Text and CDATA go only into elements, never straight into the document.
  if (node_.type() != pugi::node_element) throw EXMLDocError("Text needs an element");
  pugi::xml_node child = Edit().append_child(pugi::node_pcdata);
  child.set_value(text.data(), text.size());
  return Wrap(child);
}

XmlNode XmlNode::AppendCData(std::string_view data) const {
  if (node_.type() != pugi::node_element) throw EXMLDocError("A CDATA section needs an element");
  pugi::xml_node child = Edit().append_child(pugi::node_cdata);
  child.set_value(data.data(), data.size());
  return Wrap(child);
}

XmlNode XmlNode::AppendCopy(const XmlNode& node) const {
  const pugi::xml_node proto = XmlDocumentAccess::Raw(node);
  const bool element = proto.type() == pugi::node_element;
  const bool emptyDocument = node_.type() == pugi::node_document && !FirstElement(node_);
  // Copying a document is refused. An element may go only into an element or an empty document,
  // while other node types, such as comments, may also go into a document.
  if (!proto || proto.type() == pugi::node_document ||
      (element && node_.type() != pugi::node_element && !emptyDocument)) {
    throw EXMLDocError("The node \"" + node.Name() + "\" cannot be copied here");
  }
  // A deep copy, so the source may come from another document and is left unchanged.
  const pugi::xml_node copy = Edit().append_copy(proto);
  // A null result means pugixml refused to place the copy here.
  if (!copy) throw EXMLDocError("The node \"" + node.Name() + "\" cannot be copied here");
  return Wrap(copy);
}

void XmlNode::RemoveChild(const XmlNode& child) const {
  const pugi::xml_node raw = XmlDocumentAccess::Raw(child);
  // Only a direct child is accepted; a grandchild or a node from another document throws.
  if (!raw || raw.parent() != node_) throw EXMLDocError("The node is not a child of this node");
  Edit().remove_child(raw);
}

// Removes children from the front until none is left.
void XmlNode::RemoveChildren() const {
  while (pugi::xml_node child = node_.first_child()) Edit().remove_child(child);
}

XmlNode NewXMLDocument() {
  // An empty document with no declaration and no root; the returned handle is the document node
  // itself.
  auto document = std::make_shared<pugi::xml_document>();
  const pugi::xml_node node = *document;
  return XmlDocumentAccess::Make(std::move(document), node);
}

// ---- DOM level

XmlNode LoadDOMElement(std::string_view text, bool raise) {
  // Both failure statuses count as failure. With raise false the caller gets an empty handle and
  // no reason.
  Parsed parsed = Parse(text);
  if (parsed.status == ParseStatus::Ok) {
    const pugi::xml_node root = FirstElement(*parsed.document);
    return XmlDocumentAccess::Make(std::move(parsed.document), root);
  }
  if (!raise) return {};
  // The parser's reason is added to the message after a CRLF.
  if (parsed.reason.empty()) throw Exception("Error loading XML");
  throw Exception("Error loading XML:\r\n" + parsed.reason);
}

XmlNode FindChildElement(const XmlNode& parent, std::string_view name) {
  // Searches only direct children, matching names exactly and with case significant; FindChildNode
  // is the case-insensitive lookup.
  const pugi::xml_node raw = XmlDocumentAccess::Raw(parent);
  for (pugi::xml_node child = raw.first_child(); child; child = child.next_sibling()) {
    if (child.type() == pugi::node_element && std::string_view(child.name()) == name) {
      return XmlDocumentAccess::Wrap(parent, child);
    }
  }
  return {};
}

XmlNode FirstChildElement(const XmlNode& parent) {
  // Returns an empty handle when parent has no element child.
  return XmlDocumentAccess::Wrap(parent, FirstElement(XmlDocumentAccess::Raw(parent)));
}

XmlNode NextSameNameElement(const XmlNode& element) {
  const pugi::xml_node raw = XmlDocumentAccess::Raw(element);
  // Only siblings after element are searched, so calling it again on each result walks all
  // same-named siblings in order.
  const std::string_view name = raw.name();
  for (pugi::xml_node next = raw.next_sibling(); next; next = next.next_sibling()) {
    if (next.type() == pugi::node_element && std::string_view(next.name()) == name) {
      return XmlDocumentAccess::Wrap(element, next);
    }
  }
  return {};
}

XmlNode FindElementByTagName(const XmlNode& element, std::string_view tagName) {
  const pugi::xml_node root = XmlDocumentAccess::Raw(element);
  // Searches the whole subtree in document order but never matches element itself.
  for (pugi::xml_node n = root.first_child(); n; n = NextInTree(n, root)) {
    if (n.type() == pugi::node_element && std::string_view(n.name()) == tagName) {
      return XmlDocumentAccess::Wrap(element, n);
    }
  }
  return {};
}

std::string GetCDataText(const XmlNode& node) {
  std::string text;
  const pugi::xml_node raw = XmlDocumentAccess::Raw(node);
  // Reads only direct CDATA children, joining several sections and ignoring plain text.
  for (pugi::xml_node child = raw.first_child(); child; child = child.next_sibling()) {
    if (child.type() == pugi::node_cdata) text += child.value();
  }
  return text;
}

std::string GetElementCData(const XmlNode& element, std::string_view tagName) {
  // A missing element reads as "" because an empty handle has no children.
  return GetCDataText(FindElementByTagName(element, tagName));
}

// ---- Node level

XmlNode NewXMLRoot(std::string_view name) {
  // The name is checked first, so an invalid name leaves no document behind.
  CheckName(name);
  XmlNode document = NewXMLDocument();
  // The declaration comes before the root, and the returned handle is the root element, not the
  // document.
  pugi::xml_node declaration =
      XmlDocumentAccess::Raw(document).append_child(pugi::node_declaration);
  declaration.append_attribute("version").set_value("1.0");
  return document.AppendElement(name);
}

XmlNode LoadXMLRoot(std::string_view text) {
  Parsed parsed = Parse(text);
  // Malformed text raises EDOMParseError with the offset; text without any element raises a plain
  // Exception quoting the start of the text.
  if (parsed.status == ParseStatus::Malformed) throw EDOMParseError(parsed.reason, parsed.offset);
  if (parsed.status == ParseStatus::NoRoot) {
    throw Exception("XML format error: root not found!\r\r" + First100Characters(text));
  }
  const pugi::xml_node root = FirstElement(*parsed.document);
  return XmlDocumentAccess::Make(std::move(parsed.document), root);
}

bool FindRootElement(const XmlNode& document, XmlNode& root) {
  // root is overwritten in every case, with an empty handle when there is no element.
  root = FirstChildElement(document);
  return static_cast<bool>(root);
}

bool FindChildNode(const XmlNode& node, std::string_view name, XmlNode& child) {
  const pugi::xml_node raw = XmlDocumentAccess::Raw(node);
  for (pugi::xml_node n = raw.first_child(); n; n = n.next_sibling()) {
    // Names compare with SameTextAscii, unlike the exact comparison in FindChildElement.
    if (n.type() == pugi::node_element && SameTextAscii(n.name(), name)) {
      child = XmlDocumentAccess::Wrap(node, n);
      return true;
    }
  }
  // child is reset so that a stale handle never survives a failed lookup.
  child = XmlNode();
  return false;
}

XmlNode GetChildNode(const XmlNode& node, std::string_view name) {
  XmlNode child;
  if (!FindChildNode(node, name, child)) {
    throw Exception("XML format error: child node with name \"" + std::string(name) +
                    "\" not found");
  }
  return child;
}

bool TryGetAttr(const XmlNode& node, std::string_view name, Variant& value) {
  std::optional<std::string> text = node.Attribute(name);
  // A present attribute gives a string variant even when its value is empty; only a missing
  // attribute gives Null.
  value = text ? Variant(std::move(*text)) : Variant::Null();
  return text.has_value();
}

bool TryGetAttrStr(const XmlNode& node, std::string_view name, std::string& s) {
  std::optional<std::string> text = node.Attribute(name);
  s = text ? std::move(*text) : std::string();
  return text.has_value();
}

bool TryGetAttrNotEmpty(const XmlNode& node, std::string_view name, std::string& s) {
  // An attribute that is present but empty also returns false, leaving s empty.
  return TryGetAttrStr(node, name, s) && !s.empty();
}

Variant GetAttr(const XmlNode& node, std::string_view name) {
  Variant value;
  if (!TryGetAttr(node, name, value)) {
    throw Exception("XMLPr: XML node \"" + node.Name() + "\" has no attribute \"" +
                    std::string(name) + "\"");
  }
  return value;
}

Variant GetAttrDef(const XmlNode& node, std::string_view name, const Variant& fallback) {
  Variant value;
  // The fallback is returned as given, whatever its type, and only when the attribute is missing.
  return TryGetAttr(node, name, value) ? value : fallback;
}

bool TryGetChildValue(const XmlNode& node, std::string_view name, Variant& value) {
  // The value stays Null unless a nonempty text is found; a true result says only that the element
  // exists.
  value = Variant::Null();
  XmlNode child;
  if (!FindChildNode(node, name, child)) return false;
  const pugi::xml_node raw = XmlDocumentAccess::Raw(child);
  const pugi::xml_node only = raw.first_child();
  // An element with no children counts as found and reads as Null.
  if (!only) return true;
  // A comment, a nested element or mixed content throws instead of being read in part.
  if (only.next_sibling() || !IsTextLike(only)) {
    throw EXMLDocError("Element \"" + child.Name() + "\" does not contain a single text node");
  }
  // An empty text node leaves the value Null, the same as no text at all.
  if (*only.value() != '\0') value = Variant(std::string(only.value()));
  return true;
}

bool TryGetChildText(const XmlNode& node, std::string_view name, std::string& s) {
  Variant value;
  const bool found = TryGetChildValue(node, name, value);
  // Null becomes "", so a missing element and an empty one both leave s empty; the return value
  // tells them apart.
  s = value.ToStringOr("");
  return found;
}

Variant GetChildCData(const XmlNode& node, std::string_view name) {
  XmlNode child;
  // Null only for a missing element; an element with no CDATA gives an empty string.
  if (!FindChildNode(node, name, child)) return Variant::Null();
  return Variant(GetCDataText(child));
}

void SetChildCData(const XmlNode& node, std::string_view name, const Variant& value) {
  // A Null value is written as an empty section.
  const std::string text = value.ToStringOr("");
  XmlNode child;
  if (FindChildNode(node, name, child)) {
    pugi::xml_node only = XmlDocumentAccess::Raw(child).first_child();
    // A lone CDATA child is updated in place; any other content is cleared and replaced by one new
    // section.
    if (only && !only.next_sibling() && only.type() == pugi::node_cdata) {
      only.set_value(text.data(), text.size());
      return;
    }
    child.RemoveChildren();
  } else {
    // A missing element is appended as the last child of node.
    child = node.AppendElement(name);
  }
  child.AppendCData(text);
}

// ---- enumeration

TXMLChildNodeEnumerator TXMLChildNodeEnumeration::GetEnumerator() const {
  return TXMLChildNodeEnumerator(*this);
}

TXMLChildNodeEnumeration::Iterator TXMLChildNodeEnumeration::begin() const {
  return Iterator(GetEnumerator());
}

TXMLChildNodeEnumerator::TXMLChildNodeEnumerator(TXMLChildNodeEnumeration enumeration)
    : FEnumeration(std::move(enumeration)) {}

bool TXMLChildNodeEnumerator::MoveNext() {
  if (!FCanModeNext) return false;
  // The children are listed once, on the first call while FIndex is still negative, so later
  // changes to the node are not seen.
  if (FIndex < 0) FChildNodes = FEnumeration.FNode.ChildNodes();
  bool found = false;
  while (!found) {
    ++FIndex;
    if (static_cast<size_t>(FIndex) >= FChildNodes.size()) {
      FCurrentNode = XmlNode();
      break;
    }
    FCurrentNode = FChildNodes[static_cast<size_t>(FIndex)];
    // Non-element children are skipped; the loop runs until it finds an element or reaches the
    // end.
    found = FCurrentNode.IsElement();
  }
  // Once the end is reached, every later call returns false at once.
  FCanModeNext = found;
  return found;
}

TXMLChildNodeEnumeration::Iterator::Iterator(TXMLChildNodeEnumerator enumerator)
    : enumerator_(std::move(enumerator)) {
  // Advancing in the constructor puts begin() on the first element child, or marks it done when
  // there is none.
  done_ = !enumerator_.MoveNext();
}

TXMLChildNodeEnumeration::Iterator& TXMLChildNodeEnumeration::Iterator::operator++() {
  done_ = !enumerator_.MoveNext();
  return *this;
}

TXMLChildNodeEnumeration ChildElements(const XmlNode& node) {
  // Only the handle is stored; nothing is listed until iteration starts.
  return {node};
}

}  // namespace xel2
