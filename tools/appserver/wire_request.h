// The HTTP wire format of the server traffic, seen from the server: every request is a POST
// to one URL, either a form (application/x-www-form-urlencoded: the fields method, sessionid
// and task, job_id or provider_name) or a binary job_process (the task as the body, plain or
// packed as "gzipv2", with the HTTP headers method and sessionid).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "session/payload.h"
#include "util/memory_stream.h"

namespace xel2::appserver {

struct TWireRequest {
  std::string Method;        // job_process, job_start, job_cancel, job_get_status, job_fetch, ...
  std::string SessionId;     // decimal text as sent; empty when the field is missing
  std::string Task;          // the task text (job_process, job_start)
  std::string JobId;         // decimal text (job_cancel, job_get_status, job_fetch)
  std::string ProviderName;  // get_metadata
  bool Binary = false;       // the task came as the body, not as a form field
};

// Percent-decoding of one form name or value: "%XX" with two hexadecimal digits gives that
// byte, "+" a blank; a "%" without two digits behind it stays as written.
std::string FormDecode(std::string_view text);

// The fields of a form body in order: split at "&", each at its first "=" (a field without
// "=" has an empty value), both sides decoded. Empty fields are skipped.
std::vector<std::pair<std::string, std::string>> ParseFormFields(std::string_view body);

// A form request. Field names compare ignoring the case of A to Z; a repeated field keeps its
// last value.
TWireRequest DecodeFormRequest(std::string_view body);

// A binary request: body is the task, unpacked when it begins with "gzipv2". Throws
// EDecompressionError for a packed body that does not inflate, EPayloadTooLarge for one that
// inflates beyond maxInflated bytes.
TWireRequest DecodeBinaryRequest(TBytes body, std::string method, std::string sessionId,
                                 uint64_t maxInflated = kMaxUnpackedPayload);

}  // namespace xel2::appserver
