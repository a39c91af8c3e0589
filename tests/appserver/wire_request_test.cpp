/*
 * Tests how client requests are decoded as they arrive over HTTP. Covers percent-decoding of form
 * values, splitting a form body into ordered name and value pairs, and mapping the named fields
 * onto TWireRequest. Binary bodies are also covered, either raw or packed with the client's
 * PackPayload, including a limit on their unpacked size.
 */
#include "appserver/wire_request.h"

#include <gtest/gtest.h>

#include "session/payload.h"

namespace xel2::appserver {
namespace {

TEST(WireRequest, FormValuesArePercentDecoded) {
  struct Case {
    const char* encoded;
    const char* decoded;
  };
  // '+' becomes a space, and non-ASCII text and newlines pass through unchanged. Incomplete or
  // non-hex escapes stay literal: in "%%41" the first '%' is kept and "%41" decodes to "A".
  const Case cases[] = {
      {"%3CCLIENTUPDATE%20action%3D%22get_file%22%2F%3E", "<CLIENTUPDATE action=\"get_file\"/>"},
      {"a%20b%2Bc%25", "a b+c%"},
      {"a+b", "a b"},
      {"Файл", "Файл"},
      {"line\nfeed", "line\nfeed"},
      {"%D0%96", "Ж"},
      {"100%", "100%"},
      {"%4", "%4"},
      {"%zz", "%zz"},
      {"%%41", "%A"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.encoded);
    EXPECT_EQ(FormDecode(c.encoded), c.decoded);
  }
}

TEST(WireRequest, FormFieldsKeepTheirOrder) {
  // The empty segment between "&&" is dropped, a field without '=' gets an empty value, and a
  // field with an empty name is kept, all in their original order.
  const auto fields = ParseFormFields("method=job_get_status&&sessionid=7&bare&job_id=3&=x");
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"method", "job_get_status"}, {"sessionid", "7"}, {"bare", ""}, {"job_id", "3"}, {"", "x"}};
  EXPECT_EQ(fields, expected);
  EXPECT_TRUE(ParseFormFields("").empty());
}

TEST(WireRequest, AFormRequestNamesItsFields) {
  const TWireRequest request = DecodeFormRequest(
      "method=job_process&SessionID=12&task=%3CTASK%2F%3E&job_id=4&provider_name=P&other=1");
  EXPECT_EQ(request.Method, "job_process");
  EXPECT_EQ(request.SessionId, "12");
  EXPECT_EQ(request.Task, "<TASK/>");
  EXPECT_EQ(request.JobId, "4");
  EXPECT_EQ(request.ProviderName, "P");
  // A form request is never marked Binary.
  EXPECT_FALSE(request.Binary);
}

TEST(WireRequest, ABinaryRequestIsUnpackedWhenPacked) {
  // 9000 spaces make the task long and compressible, so packing visibly changes it.
  const std::string task =
      "<CLIENTUPDATE action=\"compare_files\">" + std::string(9000, ' ') + "<FILE/></CLIENTUPDATE>";
  TBytes packed(task.begin(), task.end());
  PackPayload(packed, 1);
  ASSERT_TRUE(IsPackedPayload(packed));
  const TWireRequest request = DecodeBinaryRequest(packed, "job_process", "5");
  EXPECT_EQ(request.Task, task);
  EXPECT_EQ(request.Method, "job_process");
  EXPECT_EQ(request.SessionId, "5");
  EXPECT_TRUE(request.Binary);
  // Bytes that are not packed are taken as the task text as they stand.
  EXPECT_EQ(DecodeBinaryRequest(TBytes{'<', 'A', '/', '>'}, "job_process", "0").Task, "<A/>");
  TBytes broken = packed;
  // Flipping one bit of the last packed byte must make unpacking fail rather than yield altered
  // text.
  broken.back() ^= 1;
  EXPECT_THROW(DecodeBinaryRequest(broken, "job_process", "5"), EDecompressionError);
  // The server's own bound on the inflated size: the task itself fits, one byte less does not.
  EXPECT_EQ(DecodeBinaryRequest(packed, "job_process", "5", task.size()).Task, task);
  EXPECT_THROW(DecodeBinaryRequest(packed, "job_process", "5", task.size() - 1), EPayloadTooLarge);
}

}  // namespace
}  // namespace xel2::appserver
