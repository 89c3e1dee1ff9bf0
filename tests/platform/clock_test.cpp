/*
 * Tests the platform clock helpers. RFC 3339 text is parsed into a TimePoint and written back in
 * UTC or in the local zone. The nanosecond range of a TimePoint limits what parsing accepts. The
 * clock and random sources can be swapped out for tests. Local output follows the TZ variable, so
 * each test that sets TZ calls tzset right after.
 */
#include "platform/clock.h"

#include <gtest/gtest.h>

#include "support/testenv.h"

TEST(Clock, Rfc3339RoundTripsInUtc) {
  platform::TimePoint t;
  ASSERT_TRUE(platform::ParseRFC3339("2026-03-05T15:07:09+01:00", t));
  EXPECT_EQ(platform::FormatRFC3339UTC(t), "2026-03-05T14:07:09Z");
  ASSERT_TRUE(platform::ParseRFC3339("2026-03-05T14:07:09.5Z", t));
  EXPECT_EQ(platform::FormatUTC(t, "%Y%m%d-%H%M%S"), "20260305-140709");
  // Each of these is refused: empty text, a date with no time, month 13, a time with no zone, and
  // a day the month does not have.
  for (const char* bad : {"", "2026-03-05", "2026-13-05T00:00:00Z", "2026-03-05T14:07:09", "2026-02-30T00:00:00Z"})
    EXPECT_FALSE(platform::ParseRFC3339(bad, t)) << bad;
}

// Nanoseconds since 1970 hold 1677-09-21T00:12:43.145224192Z to
// 2262-04-11T23:47:16.854775807Z: a time one nanosecond past either end is
// refused, never wrapped to another time.
TEST(Clock, TimesPastTheRangeAreRefusedNotWrapped) {
  struct Case {
    const char* text;
    platform::TimeReading want;
    const char* utc;  // Within: the time read back
  };
  using R = platform::TimeReading;
  // An offset counts toward the range: 23:47:16-01:00 is 00:47:16Z on the next day, which is past
  // the end. Hour 24 comes out as Malformed rather than AfterRange, so the shape of the text is
  // judged before its range.
  const Case cases[] = {
      {"2262-04-11T23:47:16.854775807Z", R::Within, "2262-04-11T23:47:16Z"},
      {"2262-04-11T23:47:16.854775808Z", R::AfterRange, ""},
      {"2262-04-11T23:47:16-01:00", R::AfterRange, ""},
      {"2300-01-01T00:00:00Z", R::AfterRange, ""},
      {"9999-12-31T23:59:59Z", R::AfterRange, ""},
      {"1677-09-21T00:12:43.145224192Z", R::Within, "1677-09-21T00:12:43Z"},
      {"1677-09-21T00:12:43.145224191Z", R::BeforeRange, ""},
      {"1677-09-21T01:12:43.145224191+01:00", R::BeforeRange, ""},
      {"0001-01-01T00:00:00Z", R::BeforeRange, ""},
      {"1969-12-31T23:59:59.5Z", R::Within, "1969-12-31T23:59:59Z"},
      {"9999-12-31T24:00:00Z", R::Malformed, ""},
  };
  for (const auto& c : cases) {
    platform::TimePoint t{};
    // ReadRFC3339 tells which side of the range a time falls on. ParseRFC3339 only says whether
    // the time is Within, so the two calls must agree on every case.
    EXPECT_EQ(platform::ReadRFC3339(c.text, t), c.want) << c.text;
    EXPECT_EQ(platform::ParseRFC3339(c.text, t), c.want == R::Within) << c.text;
    if (c.want == R::Within) {
      EXPECT_EQ(platform::FormatRFC3339UTC(t), c.utc) << c.text;
    }
  }
  platform::TimePoint t;
  ASSERT_TRUE(platform::ParseRFC3339("2262-04-11T23:47:16.854775807Z", t));
  // The last readable nanosecond maps exactly onto TimePoint::max() and the first onto min(), with
  // no slack at either end.
  EXPECT_EQ(t, platform::TimePoint::max());
  ASSERT_TRUE(platform::ParseRFC3339("1677-09-21T00:12:43.145224192Z", t));
  EXPECT_EQ(t, platform::TimePoint::min());
  // Both ends are written back as read.
  testenv::ScopedEnv tz("TZ", "UTC");
  ::tzset();
  EXPECT_EQ(platform::FormatLocalRFC3339Nano(platform::TimePoint::min()), "1677-09-21T00:12:43.145224192Z");
  EXPECT_EQ(platform::FormatLocalRFC3339Nano(platform::TimePoint::max()), "2262-04-11T23:47:16.854775807Z");
}

TEST(Clock, LocalTimeCarriesItsOffset) {
  testenv::ScopedEnv tz("TZ", "Europe/Paris");
  ::tzset();
  platform::TimePoint t;
  ASSERT_TRUE(platform::ParseRFC3339("2026-03-05T14:07:09.25Z", t));
  EXPECT_EQ(platform::FormatLocalRFC3339Nano(t), "2026-03-05T15:07:09.25+01:00");
  EXPECT_EQ(platform::FormatLocal(t, "%Y-%m-%d %H:%M"), "2026-03-05 15:07");
  tz.Set("TZ", "UTC");
  ::tzset();
}

TEST(Clock, TestSourcesReplaceAndRestore) {
  // A test clock that returns the zero TimePoint makes Now() read as the epoch. An empty function
  // puts the real clock back.
  platform::SetClockForTest([] { return platform::TimePoint{}; });
  EXPECT_EQ(platform::UnixNanos(platform::Now()), 0);
  platform::SetClockForTest({});
  EXPECT_GT(platform::UnixNanos(platform::Now()), 0);
  uint8_t a[16] = {}, b[16] = {};
  ASSERT_TRUE(platform::RandomBytes(a));
  ASSERT_TRUE(platform::RandomBytes(b));
  EXPECT_NE(std::string(a, a + 16), std::string(b, b + 16));
}
