/*
 * Tests TPieceReadAhead, which runs a preparation for a file piece under a key of path, offset and
 * size, and keeps the result in a bounded number of slots. Take hands a result out once, and only
 * when the file's stamp still matches the one the preparation recorded. Preparations run on their
 * own; each test waits on a promise the preparation sets, never on a timer.
 */
#include "appserver/piece_read_ahead.h"

#include <gtest/gtest.h>

#include <future>
#include <stdexcept>
#include <string>

namespace xel2::appserver {
namespace {

// The fields of this stamp are the file system, the file identity, the size, and two fields that
// change on write and on attribute change, as the cases below label them.
const platform::FileVersion kStamp{1, 2, 300, 4, 5};

TPieceKey Key(uint64_t offset) {
  // Only the offset differs between keys in these tests.
  return {"/release/a.bpl", offset, 100};
}

// A preparation that reports when it has run, so a test waits for an event, never for time.
class Preparation {
 public:
  explicit Preparation(std::string answer, platform::FileVersion stamp = kStamp)
      : answer_(std::move(answer)), stamp_(stamp) {}

  TPieceReadAhead::TPrepare Make() {
    return [this]() -> std::optional<TPreparedPiece> {
      // A promise can be set only once, so each Preparation expects its function to run at most
      // once.
      ran_.set_value();
      return TPreparedPiece{stamp_, answer_};
    };
  }
  void WaitUntilRun() { ran_.get_future().wait(); }

 private:
  std::string answer_;
  platform::FileVersion stamp_;
  std::promise<void> ran_;
};

TEST(PieceReadAhead, APreparedAnswerIsTakenOnceForItsKeyAndStamp) {
  TPieceReadAhead ahead(4);
  Preparation prepared("<piece 100/>");
  ahead.Prepare(Key(100), prepared.Make());
  prepared.WaitUntilRun();
  // A key with another offset finds nothing.
  EXPECT_EQ(ahead.Take(Key(200), kStamp), std::nullopt);
  EXPECT_EQ(ahead.Take(Key(100), kStamp), "<piece 100/>");
  EXPECT_EQ(ahead.Take(Key(100), kStamp), std::nullopt) << "used up";
}

TEST(PieceReadAhead, AnotherStampOfTheFileGivesNothing) {
  struct Case {
    const char* what;
    platform::FileVersion now;
  };
  const Case cases[] = {
      {"other size", {1, 2, 301, 4, 5}},
      {"written since", {1, 2, 300, 6, 7}},
      {"attributes changed since", {1, 2, 300, 4, 6}},
      {"another file in its place", {1, 9, 300, 4, 5}},
      {"another file system", {8, 2, 300, 4, 5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TPieceReadAhead ahead(4);
    Preparation prepared("<piece/>");
    ahead.Prepare(Key(100), prepared.Make());
    prepared.WaitUntilRun();
    EXPECT_EQ(ahead.Take(Key(100), c.now), std::nullopt);
    // A take with a stale stamp still drops the entry, so even the right stamp finds nothing
    // afterwards.
    EXPECT_EQ(ahead.Take(Key(100), kStamp), std::nullopt) << "dropped by the first take";
  }
}

TEST(PieceReadAhead, APreparationThatFailsOrRefusesGivesNothing) {
  TPieceReadAhead ahead(4);
  std::promise<void> thrown;
  // A preparation that throws leaves nothing to take; Take does not rethrow.
  ahead.Prepare(Key(100), [&]() -> std::optional<TPreparedPiece> {
    thrown.set_value();
    throw std::runtime_error("cannot read");
  });
  thrown.get_future().wait();
  EXPECT_EQ(ahead.Take(Key(100), kStamp), std::nullopt);

  std::promise<void> refused;
  ahead.Prepare(Key(200), [&]() -> std::optional<TPreparedPiece> {
    refused.set_value();
    return std::nullopt;
  });
  refused.get_future().wait();
  EXPECT_EQ(ahead.Take(Key(200), kStamp), std::nullopt);
}

TEST(PieceReadAhead, TheOldestAnswerGivesWayWhenEverySlotIsTaken) {
  // With two slots, the third preparation evicts the oldest, at offset 100, while the other two
  // stay takeable.
  TPieceReadAhead ahead(2);
  Preparation first("<first/>");
  Preparation second("<second/>");
  Preparation third("<third/>");
  ahead.Prepare(Key(100), first.Make());
  first.WaitUntilRun();
  ahead.Prepare(Key(200), second.Make());
  second.WaitUntilRun();
  ahead.Prepare(Key(300), third.Make());
  third.WaitUntilRun();
  EXPECT_EQ(ahead.Take(Key(100), kStamp), std::nullopt);
  EXPECT_EQ(ahead.Take(Key(300), kStamp), "<third/>");
  EXPECT_EQ(ahead.Take(Key(200), kStamp), "<second/>");
}

TEST(PieceReadAhead, AKeyIsPreparedOnlyOnce) {
  TPieceReadAhead ahead(4);
  Preparation kept("<kept/>");
  ahead.Prepare(Key(100), kept.Make());
  kept.WaitUntilRun();
  // Never run: the key is prepared already, so this preparation is not queued.
  ahead.Prepare(Key(100), []() -> std::optional<TPreparedPiece> {
    return TPreparedPiece{kStamp, "<replaced/>"};
  });
  EXPECT_EQ(ahead.Take(Key(100), kStamp), "<kept/>");
}

}  // namespace
}  // namespace xel2::appserver
