/*
 * Pins down how parameters become a query string: UrlEncodeValue percent-encodes values,
 * DateTimeParamText writes date-time values, and TfxHttpParams joins name=value pairs with &. The
 * table-driven cases run each row under SCOPED_TRACE, so a failure names its row. The list tests
 * show four rules. SetParam replaces an existing name, compared ignoring case, and keeps the first
 * spelling and position. Names are written as given and only values are encoded. AddParams merges
 * another list through the same replace-or-append rule.
 */
#include "http/http_params.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/datetime.h"
#include "util/variant.h"

namespace xel2 {
namespace {

// Builds a date through TryEncodeDate and marks the test failed, without aborting it, if the
// encoding is refused. The value then stays 0, which DateTimeParamText writes as empty text.
TDateTime Date(int year, int month, int day) {
  TDateTime value = 0;
  EXPECT_TRUE(TryEncodeDate(year, month, day, value));
  return value;
}

// Gives the time of day as its own value. Adding it to Date gives a combined date-time, as the
// cases below do.
TDateTime Time(int hour, int minute, int second, int millisecond) {
  TDateTime value = 0;
  EXPECT_TRUE(TryEncodeTime(hour, minute, second, millisecond, value));
  return value;
}

TEST(UrlEncodeValueTest, EncodesExactlyThePunctuationRanges) {
  struct Case {
    const char* name;
    std::string text;
    std::string encoded;
  };
  // Encoded characters become % and two upper-case hex digits. The ends-of-ranges row checks both
  // edges of each punctuation run. The at sign, control characters, DEL and non-ASCII UTF-8 bytes
  // are copied unchanged. The NUL row shows that text is read only up to an embedded NUL, so the
  // five-byte input gives just ab.
  const Case cases[] = {
      {"space, plus and percent", "a b+c%", "a%20b%2Bc%25"},
      {"XML of a task", "<T a=\"1\"/>", "%3CT%20a%3D%221%22%2F%3E"},
      {"ends of the ranges", " /:?[`{~", "%20%2F%3A%3F%5B%60%7B%7E"},
      {"hyphen, full stop, underscore", "-._", "%2D%2E%5F"},
      {"the at sign passes", "user@host", "user@host"},
      {"letters and digits pass", "AZaz09", "AZaz09"},
      {"line breaks and DEL pass", "a\r\nb\x7F", "a\r\nb\x7F"},
      {"Cyrillic stays as its UTF-8 bytes", "Привет", "Привет"},
      {"stops at the first NUL", std::string("ab\0c&", 5), "ab"},
      {"empty", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(UrlEncodeValue(c.text), c.encoded);
  }
}

TEST(DateTimeParamTextTest, WritesTheDateAndTimePartsThatArePresent) {
  struct Case {
    const char* name;
    TDateTime value;
    std::string text;
  };
  // Zero and negative values give empty text. A value with no time part writes only the date, and
  // one with no date part writes only the time. In these rows milliseconds are written with three
  // digits after a full stop.
  const Case cases[] = {
      {"midnight of a date", Date(2024, 5, 17), "2024-05-17"},
      {"date and time", Date(2024, 5, 17) + Time(9, 5, 3, 250), "2024-05-17T09:05:03.250"},
      {"time of day alone", Time(9, 5, 3, 250), "09:05:03.250"},
      {"last millisecond of a day", Date(2024, 12, 31) + Time(23, 59, 59, 999),
       "2024-12-31T23:59:59.999"},
      {"zero", 0, ""},
      {"before the zero day", -1.5, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(DateTimeParamText(c.value), c.text);
  }
}

// Values are encoded, names are not: the underscore of a method name lies in the encoded
// range, and a server decodes %5F back to it.
TEST(HttpParamsTest, EncodesFieldsInOrder) {
  // Fields come out in the order they were first set. The int64_t and int overloads are written as
  // plain decimal.
  TfxHttpParams params;
  params.SetParam("method", "job_get_status");
  params.SetParam("sessionid", int64_t{7});
  params.SetParam("job_id", 3);
  EXPECT_EQ(params.EncodeParams(), "method=job%5Fget%5Fstatus&sessionid=7&job_id=3");
}

TEST(HttpParamsTest, EncodesEachKindOfValue) {
  struct Case {
    const char* name;
    Variant value;
    std::string text;
  };
  // The minus sign of the negative integer is encoded because the hyphen lies in the encoded
  // range. A Boolean is written as True. A date-time value is left unencoded, so its colons and
  // full stop stay as written.
  const Case cases[] = {
      {"null gives the bare name", Variant::Null(), "a&v&z=1"},
      {"empty gives an empty value", Variant(), "a&v=&z=1"},
      {"text is encoded", "x&y=z", "a&v=x%26y%3Dz&z=1"},
      {"negative 64-bit integer", int64_t{-9000000000}, "a&v=%2D9000000000&z=1"},
      {"Boolean", true, "a&v=True&z=1"},
      {"date-time is not encoded", VarDate{Date(2024, 5, 17) + Time(9, 5, 3, 250)},
       "a&v=2024-05-17T09:05:03.250&z=1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each value sits between a null field a and z=1, so the row also shows the separators around
    // it. A null value writes the bare name with no =, while an empty Variant writes the name
    // followed by =.
    TfxHttpParams params;
    params.SetParam("a", Variant::Null());
    params.SetParam("v", c.value);
    params.SetParam("z", 1);
    EXPECT_EQ(params.EncodeParams(), c.text);
  }
}

TEST(HttpParamsTest, NamesAreNotEncodedAndAnEmptyNameWritesNone) {
  TfxHttpParams params;
  // An empty name with a value still writes =lead, and the blank inside a b is left as it is.
  params.SetParam("", "lead");
  params.SetParam("a b", "1");
  EXPECT_EQ(params.EncodeParams(), "=lead&a b=1");

  TfxHttpParams bare;
  bare.SetParam("x", "1");
  // A field with both an empty name and a null value writes nothing, not even its & separator.
  bare.SetParam("", Variant::Null());
  EXPECT_EQ(bare.EncodeParams(), "x=1");
}

TEST(HttpParamsTest, SetParamReplacesIgnoringCaseAndKeepsTheFirstSpelling) {
  TfxHttpParams params;
  // Replacement compares names ignoring case for Cyrillic letters as well. It keeps the slot and
  // spelling of the first SetParam and takes the latest value.
  params.SetParam("task", "a");
  params.SetParam("Задача", "b");
  params.SetParam("Task", "c");
  params.SetParam("ЗАДАЧА", "d");
  ASSERT_EQ(params.Count(), 2);
  EXPECT_EQ(params.Items(0).Name, "task");
  EXPECT_EQ(params.Items(1).Name, "Задача");
  EXPECT_EQ(params.EncodeParams(), "task=c&Задача=d");
  EXPECT_EQ(params.IndexOfName("TASK"), 0);
  EXPECT_EQ(params.IndexOfName("задача"), 1);
  // IndexOfName gives -1 for an absent name, and a longer name that merely starts with an existing
  // one does not match.
  EXPECT_EQ(params.IndexOfName("tasks"), -1);
}

TEST(HttpParamsTest, AddParamsSetsEveryFieldOfTheOtherList) {
  TfxHttpParams params;
  params.SetParam("a", 1);
  params.SetParam("b", 2);
  TfxHttpParams other;
  other.SetParam("B", 20);
  other.SetParam("c", 30);
  // B replaces the value of b in place, and c is appended after it.
  params.AddParams(other);
  EXPECT_EQ(params.EncodeParams(), "a=1&b=20&c=30");

  // Adding a list to itself changes nothing, since every name already exists with the same value.
  params.AddParams(params);
  EXPECT_EQ(params.EncodeParams(), "a=1&b=20&c=30");

  // After Clear the list is empty and encodes to an empty string.
  params.Clear();
  EXPECT_EQ(params.Count(), 0);
  EXPECT_EQ(params.EncodeParams(), "");
}

}  // namespace
}  // namespace xel2
