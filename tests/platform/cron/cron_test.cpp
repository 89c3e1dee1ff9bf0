/*
 * Tests the cron parser and its Next search. An expression is parsed into a schedule, and Next
 * then gives the first firing strictly after a given time. The fields are read in the expression's
 * own zone prefix if it has one, else in the caller's zone; a null zone reads them in UTC, as the
 * cases show. The helpers turn each result into text: a parse error shows its message, no firing
 * shows "none", and every expected time is compared in UTC.
 */
#include "platform/cron/cron.h"

#include <gtest/gtest.h>

#include "platform/clock.h"

namespace {

namespace cron = platform::cron;

// A bad literal fails the test through EXPECT_TRUE instead of stopping it.
platform::TimePoint at(const std::string& rfc3339) {
  platform::TimePoint t;
  EXPECT_TRUE(platform::ParseRFC3339(rfc3339, t)) << rfc3339;
  return t;
}

std::string next(const std::string& expression, const std::string& after, const char* zone = nullptr) {
  auto s = cron::Parse(expression);
  if (!s) return "error: " + s.error().message;
  const date::time_zone* z = nullptr;
  // LocateZone's result is dereferenced without a check, so only known zone names may be passed
  // here.
  if (zone) z = *cron::LocateZone(zone);
  auto n = cron::Next(*s, at(after), z);
  return n ? platform::FormatRFC3339UTC(*n) : "none";
}

struct Case {
  std::string expression, after, want;
};

TEST(CronNext, FieldsRangesStepsAndNames) {
  // A step counts from the start of its range. For 5/20 that gives minutes 5, 25 and 45, so after
  // 09:26 the next match is 09:45. For 8-10/2 it gives hours 8 and 10, so after 08:30 the next
  // match is 10:00.
  const Case cases[] = {
      {"0 9 * * *", "2026-03-05T08:59:30Z", "2026-03-05T09:00:00Z"},
      {"0 9 * * *", "2026-03-05T09:00:00Z", "2026-03-06T09:00:00Z"},  // strictly after
      {"* * * * *", "2026-03-05T09:00:00.5Z", "2026-03-05T09:01:00Z"},
      {"*/15 * * * *", "2026-03-05T09:50:00Z", "2026-03-05T10:00:00Z"},
      {"5/20 * * * *", "2026-03-05T09:26:00Z", "2026-03-05T09:45:00Z"},
      {"0 8-10/2 * * *", "2026-03-05T08:30:00Z", "2026-03-05T10:00:00Z"},
      {"15,45 1 * * *", "2026-03-05T01:20:00Z", "2026-03-05T01:45:00Z"},
      {"0 0 31 * *", "2026-04-01T00:00:00Z", "2026-05-31T00:00:00Z"},  // skips 30-day April
      {"0 0 29 2 *", "2026-03-01T00:00:00Z", "2028-02-29T00:00:00Z"},
      {"0 0 1 JAN,jul *", "2026-02-01T00:00:00Z", "2026-07-01T00:00:00Z"},
      {"0 0 * * MON-fri", "2026-12-12T00:00:00Z", "2026-12-14T00:00:00Z"},  // Saturday → Monday
      {"0 0 * * 0", "2026-12-12T00:00:00Z", "2026-12-13T00:00:00Z"},
      {"0 0 1 * ?", "2026-12-12T00:00:00Z", "2027-01-01T00:00:00Z"},
      // Both day fields restricted: either one matches.
      {"0 0 13 * 5", "2026-12-12T00:00:00Z", "2026-12-13T00:00:00Z"},
      {"0 0 1 * 1", "2026-12-12T00:00:00Z", "2026-12-14T00:00:00Z"},
      // One day field a star: both must match (Friday the 13th).
      {"0 0 13 * 5", "2026-02-12T00:00:00Z", "2026-02-13T00:00:00Z"},
      {"0 0 */2 * 5", "2026-12-01T00:00:00Z", "2026-12-03T00:00:00Z"},
      {"  0   9 *  * *  ", "2026-03-05T08:00:00Z", "2026-03-05T09:00:00Z"},
      {"59 23 31 12 *", "2026-12-31T23:59:00Z", "2027-12-31T23:59:00Z"},
      // A step past the field's end keeps only the start, however large.
      {"59/2147483647 * * * *", "2026-03-05T09:00:00Z", "2026-03-05T09:59:00Z"},
      {"0 0 * * 6/2147483647", "2026-12-13T00:00:00Z", "2026-12-19T00:00:00Z"},  // Sunday → Saturday
      {"0 1-3/2147483646 * * *", "2026-03-05T01:30:00Z", "2026-03-06T01:00:00Z"},
      {"*/2147483647 * * * *", "2026-03-05T09:00:00Z", "2026-03-05T10:00:00Z"},
  };
  for (const auto& c : cases) EXPECT_EQ(next(c.expression, c.after), c.want) << c.expression << " after " << c.after;
}

TEST(CronNext, Descriptors) {
  // @weekly fires at midnight on Sunday. An @every result lands on a whole second: 1.5s after
  // 10:00:00 gives 10:00:01, not 10:00:01.5.
  const Case cases[] = {
      {"@yearly", "2026-03-05T10:00:00Z", "2027-01-01T00:00:00Z"},
      {"@annually", "2026-03-05T10:00:00Z", "2027-01-01T00:00:00Z"},
      {"@monthly", "2026-03-05T10:00:00Z", "2026-04-01T00:00:00Z"},
      {"@weekly", "2026-12-12T10:00:00Z", "2026-12-13T00:00:00Z"},
      {"@daily", "2026-03-05T10:00:00Z", "2026-03-06T00:00:00Z"},
      {"@midnight", "2026-03-05T10:00:00Z", "2026-03-06T00:00:00Z"},
      {"@hourly", "2026-03-05T10:00:00Z", "2026-03-05T11:00:00Z"},
      {"@every 2s", "2026-03-05T10:00:00.7Z", "2026-03-05T10:00:02Z"},
      {"@every 1h30m", "2026-03-05T10:00:00Z", "2026-03-05T11:30:00Z"},
      {"@every 1.5s", "2026-03-05T10:00:00Z", "2026-03-05T10:00:01Z"},
  };
  for (const auto& c : cases) EXPECT_EQ(next(c.expression, c.after), c.want) << c.expression;
}

TEST(CronNext, NothingWithinFiveYearsIsNone) {
  // A 30 February, or a 31st in those four months, never exists, so the search runs to its limit
  // and gives none.
  EXPECT_EQ(next("0 0 30 2 *", "2026-01-01T00:00:00Z"), "none");
  EXPECT_EQ(next("0 0 31 4,6,9,11 *", "2026-01-01T00:00:00Z"), "none");
  EXPECT_EQ(next("0 0 29 2 *", "2026-03-01T00:00:00Z"), "2028-02-29T00:00:00Z");
  // 43830 h is 1826.25 days. The five years from 2026 hold one leap day and span 1826 days, so
  // this interval ends six hours past that span.
  EXPECT_EQ(next("@every 43830h", "2026-01-01T00:00:00Z"), "none");  // five years and a bit
}

TEST(CronNext, ZonePrefixAndCallerZone) {
  // 09:00 in Paris is 08:00 UTC in winter and 07:00 UTC in summer.
  EXPECT_EQ(next("TZ=Europe/Paris 0 9 * * *", "2026-01-10T12:00:00Z"), "2026-01-11T08:00:00Z");
  EXPECT_EQ(next("CRON_TZ=Europe/Paris 0 9 * * *", "2026-07-10T12:00:00Z"), "2026-07-11T07:00:00Z");
  // Without a prefix the caller's zone reads the fields; a prefix wins over it.
  EXPECT_EQ(next("0 9 * * *", "2026-01-10T12:00:00Z", "America/New_York"), "2026-01-10T14:00:00Z");
  // New York is at -05:00 in January, so 09:00 there is 14:00Z, still later the same day. With
  // TZ=UTC the same fields mean 09:00Z, which has already passed, so the next firing is the
  // following day.
  EXPECT_EQ(next("TZ=UTC 0 9 * * *", "2026-01-10T12:00:00Z", "America/New_York"), "2026-01-11T09:00:00Z");
}

TEST(CronNext, DaylightSavingGapRunsAtTheEndOfTheGap) {
  // Paris, 29 March 2026: 02:00 local jumps to 03:00 (01:00 UTC).
  EXPECT_EQ(next("TZ=Europe/Paris 30 2 * * *", "2026-03-28T12:00:00Z"), "2026-03-29T01:00:00Z");
  // Starting from the gap's own firing at 01:00Z, the next run is 02:30 on the following day,
  // which is 00:30Z under summer time. The gap's run is not repeated.
  EXPECT_EQ(next("TZ=Europe/Paris 30 2 * * *", "2026-03-29T01:00:00Z"), "2026-03-30T00:30:00Z");
  // Several skipped times of one gap fire once, then the schedule goes on after it.
  EXPECT_EQ(next("TZ=Europe/Paris */15 2,3 * * *", "2026-03-29T00:59:00Z"), "2026-03-29T01:00:00Z");
  // The gap fired once at 01:00Z, which is 03:00 local and also covers 03:00 itself. The quarters
  // of hour 3 then go on from 03:15, which is 01:15Z.
  EXPECT_EQ(next("TZ=Europe/Paris */15 2,3 * * *", "2026-03-29T01:00:00Z"), "2026-03-29T01:15:00Z");
}

TEST(CronNext, DaylightSavingRepeatRunsOnce) {
  // Paris, 25 October 2026: 03:00 local goes back to 02:00 (01:00 UTC), so 02:30 happens twice.
  EXPECT_EQ(next("TZ=Europe/Paris 30 2 * * *", "2026-10-24T12:00:00Z"), "2026-10-25T00:30:00Z");
  // The first 02:30 falls at 00:30Z, while the offset is still +02:00. The second 02:30 at 01:30Z
  // is skipped, so the next run is the following day's 02:30, which is 01:30Z under +01:00.
  EXPECT_EQ(next("TZ=Europe/Paris 30 2 * * *", "2026-10-25T00:30:00Z"), "2026-10-26T01:30:00Z");
  // 00:00Z is the first 02:00 local. 01:00Z reads as 02:00 again and is skipped, so the next
  // firing is 02:00Z, which is 03:00 local.
  EXPECT_EQ(next("TZ=Europe/Paris 0 * * * *", "2026-10-25T00:00:00Z"), "2026-10-25T02:00:00Z");
}

TEST(CronParse, RefusesMalformedTexts) {
  // Also refused: a reversed range, a zero step, an empty list item, two steps, @reboot, an @every
  // with no, zero, negative or unreadable length, a zone prefix with no fields, and a descriptor
  // with a capital letter.
  for (const char* bad : {"",
                          "   ",
                          "* * * *",
                          "* * * * * *",
                          "60 * * * *",
                          "* 24 * * *",
                          "* * 0 * *",
                          "* * 32 * *",
                          "* * * 13 * ",
                          "* * * * 7",
                          "5-2 * * * *",
                          "*/0 * * * *",
                          "1,,2 * * * *",
                          "a * * * *",
                          "* * * FOO *",
                          "1-2-3 * * * *",
                          "*/2/3 * * * *",
                          "@reboot",
                          "@every",
                          "@every 0s",
                          "@every -5m",
                          "@every soon",
                          "TZ=Nowhere/City 0 9 * * *",
                          "TZ=Europe/Paris",
                          "@Daily"}) {
    EXPECT_FALSE(cron::Parse(bad).has_value()) << bad;
  }
}

TEST(CronParse, ErrorsSayWhatIsWrong) {
  // These messages are compared in full, so any change to Parse's wording must be made here too.
  EXPECT_EQ(cron::Parse("* * * * 7").error().message, "day of week: 7 is above the maximum 6");
  EXPECT_EQ(cron::Parse("0 9 * *").error().message, "expected exactly 5 fields, found 4: \"0 9 * *\"");
  EXPECT_EQ(cron::Parse("TZ=Nowhere/City 0 9 * * *").error().message, "unknown time zone \"Nowhere/City\"");
}

}  // namespace
