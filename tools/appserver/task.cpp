/*
 * Parses a task text into a TTask, checks its MD5 trust code over the tag and a fixed list of
 * attributes, finds ignore_exception children and shortens values for the request log. The Root
 * that ParseTask gives is the element that TrustCode, CheckTrustCode and IgnoresError read.
 */
#include "appserver/task.h"

#include <openssl/evp.h>

#include <array>
#include <stdexcept>

#include "appserver/error_answer.h"
#include "platform/unicode.h"
#include "util/convert.h"

namespace xel2::appserver {

namespace {

// Order matters: the values are joined in this order with no separator, so tag TASK with action x
// and nothing else hashes the text TASKx.
constexpr std::array<std::string_view, 6> kTrustAttributes = {
    "action", "ID", "VERSION", "DOCUMENT_ID", "DOCUMENTCLASS_ID", "ref_name"};

constexpr size_t kLogValueLimit = 64;

std::string Md5Hex(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  // EVP_Digest returns 1 on success; any other result throws instead of giving a partial digest.
  if (EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_md5(), nullptr) != 1) {
    throw std::runtime_error("MD5 digest failed");
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(size * 2);
  for (unsigned int i = 0; i < size; ++i) {
    // Each byte gives two digits, high nibble first: 0x3F becomes 3f, so MD5's 16 bytes give 32
    // digits.
    hex += kHex[digest[i] >> 4];
    hex += kHex[digest[i] & 0x0F];
  }
  return hex;
}

bool IsUtf8Continuation(char c) {
  return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

}  // namespace

TTask ParseTask(std::string_view text) {
  TTask task;
  try {
    task.Root = LoadXMLRoot(text);
  } catch (const EDOMParseError& e) {
    throw EServerError(kErrBadTask, "Задача сервера не является документом XML.", e.Message());
  } catch (const Exception&) {
    throw EServerError(kErrBadTask, "Задача сервера не является документом XML.",
                       "the task text holds no element");
  }
  task.Tag = task.Root.Name();
  task.Action = task.Root.Attribute("action").value_or("");
  task.ZipResult = task.Root.Attribute("zip_result").value_or("") == "1";
  return task;
}

std::string TrustCode(const XmlNode& task) {
  std::string text = task.Name();
  for (const std::string_view name : kTrustAttributes) {
    text += task.Attribute(name).value_or("");
  }
  return Md5Hex(text);
}

void CheckTrustCode(const XmlNode& task) {
  const std::optional<std::string> sent = task.Attribute("TRUST_CODE");
  // SameTextAscii lets a client send the digits in upper case.
  if (sent && SameTextAscii(*sent, TrustCode(task))) return;
  throw EServerError(kErrTrustCode, "Неверный код проверки задачи.",
                     sent ? "TRUST_CODE does not match the task" : "the task has no TRUST_CODE");
}

bool IgnoresError(const XmlNode& task, int code) {
  // Compared as exact text, so code 5 matches id "5" but not "05".
  const std::string id = IntToStr(code);
  for (const XmlNode& child : ChildElements(task)) {
    if (child.Name() == "ignore_exception" && child.Attribute("id").value_or("") == id) {
      return true;
    }
  }
  return false;
}

std::string LogSafe(std::string_view text) {
  std::string safe;
  const bool cut = text.size() > kLogValueLimit;
  size_t end = cut ? kLogValueLimit : text.size();
  while (cut && end > 0 && IsUtf8Continuation(text[end])) --end;
  for (size_t i = 0; i < end; ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    safe += (c < 0x20 || c == 0x7F) ? '?' : text[i];
  }
  if (cut) safe += "...";
  return safe;
}

}  // namespace xel2::appserver
