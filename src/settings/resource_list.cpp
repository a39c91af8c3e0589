/*
 * Builds the built-in resource list as XML text and reads entry names back from a parsed list.
 * ResourceEntry escapes every attribute and path before splicing them in, so BuiltInResourceList
 * can concatenate whole entries inside the container. ResourceNames finds that container and walks
 * its element children, filtering them through IsRequired.
 */
#include "settings/resource_list.h"

#include <initializer_list>

#include "platform/unicode.h"
#include "util/xml_text.h"

namespace xel2 {
namespace {

constexpr std::string_view kContainer = "RESOURCE";
constexpr std::string_view kName = "NAME";
constexpr std::string_view kRequired = "REQUIRED";
constexpr std::string_view kRequiredMark = "1";

std::string ResourceEntry(std::string_view name, std::string_view caption,
                          std::string_view required, std::initializer_list<std::string> paths) {
  // Each entry wraps one ITEM PATH element per mask in an outer ITEM; an empty paths list still
  // gives "<ITEM></ITEM>".
  std::string entry = "<RESOURCE NAME=\"" + EscapeXmlAttribute(name) + "\" CAPTION=\"" +
                      EscapeXmlAttribute(caption) + "\" REQUIRED=\"" +
                      EscapeXmlAttribute(required) + "\"><ITEM>";
  for (const std::string& path : paths)
    entry += "<ITEM PATH=\"" + EscapeXmlAttribute(path) + "\"/>";
  return entry + "</ITEM></RESOURCE>";
}

bool IsRequired(const XmlNode& entry) {
  std::string required;
  // A missing REQUIRED counts as optional, and only the exact text "1" counts as required, so "01"
  // or " 1" are optional.
  return TryGetAttrStr(entry, kRequired, required) && required == kRequiredMark;
}

}  // namespace

std::string BuiltInResourceList(std::string_view mainExeName) {
  return "<RESOURCELIST CAPTION=\"Список ресурсов\"><RESOURCE>" +
         ResourceEntry("INI", "Конфигурация подключения", "0", {"*.INI"}) +
         ResourceEntry("UPDATER", "Обновление клиентской части", "1", {"UPDATER.EXE"}) +
         ResourceEntry("CLIENT", "Клиентское приложение", "1",
                       {UpperCase(mainExeName), "*.OCX", "KILLCACHE.BAT", "*.BPL"}) +
         "</RESOURCE></RESOURCELIST>";
}

std::vector<std::string> ResourceNames(const XmlNode& resourceList, bool requiredOnly) {
  std::vector<std::string> names;
  XmlNode container;
  // With no container the result is empty.
  if (!FindChildNode(resourceList, kContainer, container)) return names;
  for (const XmlNode& entry : ChildElements(container)) {
    if (requiredOnly && !IsRequired(entry)) continue;
    // Only entries that pass the filter are asked for NAME, so a skipped entry without one does
    // not throw.
    names.push_back(GetAttr(entry, kName).ToString());
  }
  return names;
}

}  // namespace xel2
