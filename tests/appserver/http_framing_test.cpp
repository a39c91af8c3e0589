// Where a request ends in the bytes received so far, by rows of received bytes.
#include "appserver/http_framing.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace xel2::appserver {
namespace {

using TState = THttpFrame::TState;

TEST(HttpFraming, FramesTheRequestAtTheStartOfTheBytes) {
  // Each row gives the bytes received so far, the state expected, the head and body lengths
  // expected, and whether a 100-continue is expected.
  struct TCase {
    std::string Received;
    TState State;
    size_t HeadBytes;
    size_t BodyBytes;
    bool ExpectContinue;
  };
  const std::string head = "POST /x HTTP/1.1\r\nContent-Length: 5\r\n\r\n";
  // Worked lengths: "POST /x HTTP/1.1\r\n\r\n" is 16+2+2=20 bytes, and the bare-LF row is
  // 16+18+1=35. Two equal Content-Length lines, with odd case and spacing, are accepted. The
  // Expect row is not yet whole because its body is still missing.
  const std::vector<TCase> cases = {
      {"POST /x HTTP/1.1\r\nHost: a\r\n", TState::kIncomplete, 0, 0, false},
      {"POST /x HTTP/1.1\r\n\r\n", TState::kComplete, 20, 0, false},
      {head + "hel", TState::kIncomplete, head.size(), 5, false},
      {head + "hello", TState::kComplete, head.size(), 5, false},
      // The next request's bytes behind this one do not change where this one ends.
      {head + "helloPOST", TState::kComplete, head.size(), 5, false},
      {"POST / HTTP/1.1\nContent-Length: 2\n\nhi", TState::kComplete, 35, 2, false},
      {"POST / HTTP/1.1\r\ncontent-length:  2 \r\ncontent-length: 2\r\n\r\nhi", TState::kComplete,
       59, 2, false},
      {"POST / HTTP/1.1\r\nEXPECT: 100-Continue\r\nContent-Length: 2\r\n\r\n", TState::kIncomplete,
       60, 2, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Received);
    // {} gives default limits, which none of these rows reach.
    const THttpFrame frame = FrameRequest(c.Received, {});
    EXPECT_EQ(frame.State, c.State);
    EXPECT_EQ(frame.HeadBytes, c.HeadBytes);
    EXPECT_EQ(frame.BodyBytes, c.BodyBytes);
    EXPECT_EQ(frame.ExpectContinue, c.ExpectContinue);
    if (frame.HeadBytes > 0) EXPECT_EQ(frame.Method, "POST");
  }
}

TEST(HttpFraming, RefusesWhatBreaksTheLimitsOrCannotBeFramed) {
  struct TCase {
    std::string Received;
    int Status;
  };
  // The head limit is 64 bytes and the body limit 100 bytes, matching the 431 and 413 rows below.
  const THttpFrameLimits limits{64, 100};
  // Even 64 bytes with no end of head are refused 431. Lengths that overflow, are negative, empty
  // or conflicting get 400; a chunked body gets 411.
  const std::vector<TCase> cases = {
      {std::string(64, 'a'), 431},
      {"POST / HTTP/1.1\r\nX: " + std::string(60, 'a') + "\r\n\r\n", 431},
      {"POST / HTTP/1.1\r\nContent-Length: 101\r\n\r\n", 413},
      {"POST / HTTP/1.1\r\nContent-Length: 99999999999999999999999\r\n\r\n", 400},
      {"POST / HTTP/1.1\r\nContent-Length: -1\r\n\r\n", 400},
      {"POST / HTTP/1.1\r\nContent-Length:\r\n\r\n", 400},
      {"POST / HTTP/1.1\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\n", 400},
      {"POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n", 411},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Received);
    const THttpFrame frame = FrameRequest(c.Received, limits);
    EXPECT_EQ(frame.State, TState::kRefused);
    EXPECT_EQ(frame.Status, c.Status);
    EXPECT_FALSE(frame.Reason.empty());
  }
  // A head that ends exactly at the limit is whole.
  const std::string atLimit = "POST / HTTP/1.1\r\nX: " + std::string(40, 'a') + "\r\n\r\n";
  ASSERT_EQ(atLimit.size(), 64u);
  // So the head limit is inclusive: a head of exactly 64 bytes frames as whole.
  EXPECT_EQ(FrameRequest(atLimit, limits).State, TState::kComplete);
}

TEST(HttpFraming, TheHeadLosesOnlyItsExpectLines) {
  // Expect lines are dropped whatever their case or value. In the second call the first line is
  // the request line, so it is kept even though it reads like an Expect header.
  EXPECT_EQ(WithoutExpect("POST / HTTP/1.1\r\nExpect: 100-continue\r\nHost: a\r\nexpect:x\r\n\r\n"),
            "POST / HTTP/1.1\r\nHost: a\r\n\r\n");
  EXPECT_EQ(WithoutExpect("Expect: 1\nA: b\n\n"), "Expect: 1\nA: b\n\n");
}

TEST(HttpFraming, ARefusalClosesTheConnectionAndSaysWhy) {
  // Content-Length 9 counts the 8 bytes of the reason plus the newline after it.
  EXPECT_EQ(RefusalAnswer(431, "too long"),
            "HTTP/1.1 431 Request Header Fields Too Large\r\nContent-Type: text/plain; "
            "charset=utf-8\r\nContent-Length: 9\r\nConnection: close\r\n\r\ntoo long\n");
}

}  // namespace
}  // namespace xel2::appserver
