/*
 * Decodes POST bodies into a TWireRequest: form bodies are split into fields, percent-decoded and
 * matched to the known field names, and binary bodies become the task after unpacking.
 */
#include "appserver/wire_request.h"

#include <algorithm>

#include "platform/unicode.h"

namespace xel2::appserver {

namespace {

// -1 marks a character that is not a hexadecimal digit, which FormDecode uses to leave a bad
// escape as written.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

std::string FormDecode(std::string_view text) {
  std::string decoded;
  decoded.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '+') {
      decoded += ' ';
    } else if (c == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 &&
               HexValue(text[i + 2]) >= 0) {
      // For example "%41" gives 4*16+1 = 65, the byte A, and i skips the two digits; "%4G" fails
      // the check and stays literal.
      decoded += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
      i += 2;
    } else {
      decoded += c;
    }
  }
  return decoded;
}

std::vector<std::pair<std::string, std::string>> ParseFormFields(std::string_view body) {
  std::vector<std::pair<std::string, std::string>> fields;
  size_t start = 0;
  // The <= lets the text after the last "&" be read too; an empty body or a trailing "&" yields an
  // empty field, which is skipped: "a=1&&b" gives (a,1) and (b,"").
  while (start <= body.size()) {
    const size_t end = std::min(body.find('&', start), body.size());
    const std::string_view field = body.substr(start, end - start);
    if (!field.empty()) {
      const size_t equals = field.find('=');
      const std::string_view name = field.substr(0, equals);
      const std::string_view value =
          equals == std::string_view::npos ? std::string_view() : field.substr(equals + 1);
      fields.emplace_back(FormDecode(name), FormDecode(value));
    }
    start = end + 1;
  }
  return fields;
}

TWireRequest DecodeFormRequest(std::string_view body) {
  TWireRequest request;
  const std::pair<std::string_view, std::string*> targets[] = {
      {"method", &request.Method},
      {"sessionid", &request.SessionId},
      {"task", &request.Task},
      {"job_id", &request.JobId},
      {"provider_name", &request.ProviderName},
  };
  for (auto& [name, value] : ParseFormFields(body)) {
    for (const auto& [field, target] : targets) {
      // Unknown names are ignored; a later field of the same name overwrites the earlier one.
      if (SameTextAscii(name, field)) *target = std::move(value);
    }
  }
  return request;
}

TWireRequest DecodeBinaryRequest(TBytes body, std::string method, std::string sessionId,
                                 uint64_t maxInflated) {
  // body is unpacked in place before its bytes are copied into Task.
  detail::UnpackPayload(body, maxInflated);
  TWireRequest request;
  request.Method = std::move(method);
  request.SessionId = std::move(sessionId);
  request.Task.assign(body.begin(), body.end());
  request.Binary = true;
  return request;
}

}  // namespace xel2::appserver
