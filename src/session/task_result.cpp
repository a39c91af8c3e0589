/*
 * Parses a server answer into a document and takes out the WARNINGS and HINTS lists it carries.
 * Each list's entries are collected without duplicates across all the elements searched. They are
 * joined into one numbered text per kind and shown as dialogs only after the whole answer has been
 * walked.
 */
#include "session/task_result.h"

#include <algorithm>

#include "platform/unicode.h"
#include "ui/msg_dlg.h"
#include "util/convert.h"

namespace xel2 {

namespace {

// Linear search over what is already collected; the first occurrence keeps its place, so entries
// stay in the order the server sent them.
void AddUnique(std::vector<std::string>& entries, std::string text) {
  if (std::find(entries.begin(), entries.end(), text) == entries.end()) {
    entries.push_back(std::move(text));
  }
}

void CollectFrom(const XmlNode& list, std::vector<std::string>& entries) {
  for (const XmlNode& node : list.ChildNodes()) AddUnique(entries, node.Text());
}

// Takes the WARNINGS and HINTS children out of AElement into the two lists.
void TakeMessages(const XmlNode& AElement, std::vector<std::string>& warnings,
                  std::vector<std::string>& hints) {
  // The matching children are removed only after the walk, so the child list is not changed while
  // it is being iterated.
  std::vector<XmlNode> taken;
  for (const XmlNode& child : ChildElements(AElement)) {
    if (SameTextAscii(child.Name(), "WARNINGS")) {
      CollectFrom(child, warnings);
      taken.push_back(child);
    } else if (SameTextAscii(child.Name(), "HINTS")) {
      CollectFrom(child, hints);
      taken.push_back(child);
    }
  }
  for (const XmlNode& child : taken) AElement.RemoveChild(child);
}

XmlNode NextSiblingElement(const XmlNode& node) {
  XmlNode next = node.NextSibling();
  while (next && !next.IsElement()) next = next.NextSibling();
  return next;
}

}  // namespace

std::string JoinResultMessages(const std::vector<std::string>& AEntries) {
  // A single entry gets no number, and an empty list yields "", which is what keeps the callers
  // below from opening a dialog.
  if (AEntries.size() == 1) return AEntries.front() + "\r\n";
  std::string text;
  for (size_t i = 0; i < AEntries.size(); ++i) {
    text += IntToStr(static_cast<int64_t>(i + 1)) + ". " + AEntries[i] + "\r\n";
  }
  return text;
}

void LoadTaskResult(const std::string& AText, XmlNode& ADocument) {
  if (AText.empty()) {
    ADocument = NewXMLDocument();
    return;
  }
  const XmlNode root = LoadDOMElement(AText, true);
  ADocument = root.OwnerDocument();
  XmlNode element = root;
  // For a "TASK" answer the messages sit in its child elements, starting at the first one; any
  // other root is searched itself, then its following siblings.
  if (SameTextAscii(root.Name(), "TASK")) element = FirstChildElement(root);
  std::vector<std::string> warnings;
  std::vector<std::string> hints;
  for (; element; element = NextSiblingElement(element)) TakeMessages(element, warnings, hints);
  const std::string warningText = JoinResultMessages(warnings);
  const std::string hintText = JoinResultMessages(hints);
  // Warnings are shown before hints, each only when its list is non-empty.
  if (!warningText.empty()) TMsgDlg::ShowWarning(warningText, {TMsgDlgBtn::Ok});
  if (!hintText.empty()) TMsgDlg::ShowInformation(hintText, TMsgDlgButtons{TMsgDlgBtn::Ok});
}

std::string TaskResultText(const std::string& AText) {
  XmlNode document;
  LoadTaskResult(AText, document);
  return document.Xml();
}

}  // namespace xel2
