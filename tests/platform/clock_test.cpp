#include "platform/clock.h"

#include <gtest/gtest.h>

#include "support/testenv.h"

TEST(Clock, Rfc3339RoundTripsInUtc) {
  platform::TimePoint t;
  ASSERT_TRUE(platform::ParseRFC3339("2026-03-05T15:07:09+01:00", t));
  EXPECT_EQ(platform::FormatRFC3339UTC(t), "2026-03-05T14:07:09Z");
  ASSERT_TRUE(platform::ParseRFC3339("2026-03-05T14:07:09.5Z", t));
  EXPECT_EQ(platform::FormatUTC(t, "%Y%m%d-%H%M%S"), "20260305-140709");
  for (const char* bad : {"", "2026-03-05", "2026-13-05T00:00:00Z", "2026-03-05T14:07:09", "2026-02-30T00:00:00Z"})
    EXPECT_FALSE(platform::ParseRFC3339(bad, t)) << bad;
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
  platform::SetClockForTest([] { return platform::TimePoint{}; });
  EXPECT_EQ(platform::UnixNanos(platform::Now()), 0);
  platform::SetClockForTest({});
  EXPECT_GT(platform::UnixNanos(platform::Now()), 0);
  uint8_t a[16] = {}, b[16] = {};
  ASSERT_TRUE(platform::RandomBytes(a));
  ASSERT_TRUE(platform::RandomBytes(b));
  EXPECT_NE(std::string(a, a + 16), std::string(b, b + 16));
}
