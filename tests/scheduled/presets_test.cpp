/*
 * Tests the conversions between schedule presets and five-field cron text, the French wording
 * shown for a cron and for its next run, and the one-line cleaning of log text.
 * SchedulePreset::ToCron builds cron text or returns an error message. PresetFromCron maps cron
 * text back to a preset, and falls back to "advanced" holding the trimmed text. The tests that
 * read local times set TZ to Europe/Paris and call tzset first. They set it back to UTC at their
 * end so later tests read UTC.
 */
#include <gtest/gtest.h>

#include "scheduled/scheduled.h"
#include "support/testenv.h"

namespace {

using scheduled::SchedulePreset;

// The defaults (09:00, weekday 1, month day 1, every 15) are the values PresetFromCron leaves in
// the fields a cron does not set. Expected presets can therefore be written with only the fields
// that matter.
SchedulePreset preset(std::string kind, int hour = 9, int minute = 0, int weekday = 1, int monthDay = 1, int every = 15,
                      std::string cron = "") {
  // The aggregate order is kind, hour, minute, weekday, month day, interval, cron, and every call
  // site passes its values in that order.
  return SchedulePreset{kind, hour, minute, weekday, monthDay, every, cron};
}

TEST(SchedulePresets, GuidedPresetsRoundTrip) {
  // Each guided kind, and an advanced cron, must give back the same preset after ToCron and then
  // PresetFromCron. The cases include edge values such as 23:59, weekday 0 and 6, month day 31,
  // and intervals 5 and 59.
  for (const auto& p :
       {preset("daily", 9, 0), preset("daily", 23, 59), preset("hourly"), preset("weekly", 7, 5, 0),
        preset("weekly", 18, 30, 6), preset("monthly", 0, 0, 1, 31), preset("every_minutes", 9, 0, 1, 1, 5),
        preset("every_minutes", 9, 0, 1, 1, 59), preset("advanced", 9, 0, 1, 1, 15, "*/2 8-18 * * 1-5")}) {
    auto cron = p.ToCron();
    ASSERT_TRUE(cron) << p.Kind;
    EXPECT_EQ(scheduled::PresetFromCron(*cron), p) << *cron;
  }
}

TEST(SchedulePresets, FromCron) {
  struct Case {
    std::string cron;
    SchedulePreset want;
  };
  const Case cases[] = {
      {"0 9 * * *", preset("daily", 9, 0)},
      {"  05   7 * * *  ", preset("daily", 7, 5)},
      {"75 30 * * *", preset("daily", 30, 75)},
      {"0 * * * *", preset("hourly")},
      {"*/15 * * * *", preset("every_minutes", 9, 0, 1, 1, 15)},
      {"*/2 * * * *", preset("every_minutes", 9, 0, 1, 1, 2)},
      {"*/ * * * *", preset("advanced", 9, 0, 1, 1, 15, "*/ * * * *")},
      {"0 */2 * * *", preset("advanced", 9, 0, 1, 1, 15, "0 */2 * * *")},
      {"30 8 * * 7", preset("weekly", 8, 30, 7)},
      {"0 6 15 * *", preset("monthly", 6, 0, 1, 15)},
      {"0 6 15 * 1", preset("advanced", 9, 0, 1, 1, 15, "0 6 15 * 1")},
      {"0 6 * 3 *", preset("advanced", 9, 0, 1, 1, 15, "0 6 * 3 *")},
      {"0 9 * *", preset("advanced", 9, 0, 1, 1, 15, "0 9 * *")},
      {"0 9 * * * *", preset("advanced", 9, 0, 1, 1, 15, "0 9 * * * *")},
      {" @daily ", preset("advanced", 9, 0, 1, 1, 15, "@daily")},
      {"", preset("advanced", 9, 0, 1, 1, 15, "")},
  };
  for (const auto& c : cases) EXPECT_EQ(scheduled::PresetFromCron(c.cron), c.want) << c.cron;
}

TEST(SchedulePresets, ToCronRefusesOutOfRangeValues) {
  struct Case {
    SchedulePreset p;
    std::string want;
  };
  // Hourly ignores hour and minute, so 99:30 still gives "0 * * * *". The interval must lie within
  // the accepted range: 2 and 60 are refused, while the round-trip test accepts 5 and 59. Advanced
  // text is trimmed at its ends but its inner double space is kept. Only whitespace counts as
  // missing.
  const Case cases[] = {
      {preset("daily", 24, 0), "heure invalide"},
      {preset("daily", 24, 60), "heure invalide"},
      {preset("daily", 9, 60), "minute invalide"},
      {preset("hourly", 99, 30), "0 * * * *"},
      {preset("weekly", 9, 0, 7), "jour de semaine invalide"},
      {preset("monthly", 9, 0, 1, 0), "jour du mois invalide"},
      {preset("monthly", 9, 0, 1, 32), "jour du mois invalide"},
      {preset("every_minutes", 9, 0, 1, 1, 2), "intervalle minutes invalide"},
      {preset("every_minutes", 9, 0, 1, 1, 60), "intervalle minutes invalide"},
      {preset("advanced", 9, 0, 1, 1, 15, "  "), "cron manquant"},
      {preset("advanced", 9, 0, 1, 1, 15, " 1 2  3 4 5 "), "1 2  3 4 5"},
      {preset("yearly"), "périodicité invalide"},
  };
  for (const auto& c : cases) {
    auto r = c.p.ToCron();
    // The cron text or the error message is compared to one expected string, so a single table
    // covers both outcomes.
    EXPECT_EQ(r ? *r : r.error().message, c.want) << c.p.Kind;
  }
}

TEST(SchedulePresets, Wording) {
  struct Case {
    std::string cron, want;
  };
  // HumanCron names weekday 7 "jours invalides" even though PresetFromCron reads it as weekly.
  // Text it cannot read is "Périodicité invalide", and an advanced cron is echoed after its label.
  const Case cases[] = {
      {"0 9 * * *", "Tous les jours à 09:00"},       {"0 * * * *", "Toutes les heures"},
      {"30 18 * * 5", "Tous les vendredis à 18:30"}, {"30 18 * * 7", "Tous les jours invalides à 18:30"},
      {"5 6 1 * *", "Le 1 de chaque mois à 06:05"},  {"*/20 * * * *", "Toutes les 20 minutes"},
      {"0 */2 * * *", "Cron avancé: 0 */2 * * *"},   {"  ", "Périodicité invalide"},
  };
  for (const auto& c : cases) EXPECT_EQ(scheduled::HumanCron(c.cron), c.want);
  EXPECT_EQ(scheduled::WeekdayLabel(0), "Dimanche");
  EXPECT_EQ(scheduled::WeekdayLabel(3), "Mercredi");
  EXPECT_EQ(scheduled::WeekdayLabel(7), "Jour invalide");
  EXPECT_EQ(scheduled::ScheduleKindLabel("every_minutes"), "Toutes les X minutes");
  EXPECT_EQ(scheduled::ScheduleKindLabel("weekly"), "Chaque semaine");
  EXPECT_EQ(scheduled::ScheduleKindLabel("zzz"), "Cron avancé");
  auto d = scheduled::DefaultSchedulePreset();
  // The default preset is daily at 09:00 with every other field at the helper's defaults.
  EXPECT_EQ(d, preset("daily"));
}

TEST(SchedulePresets, NextRunLabel) {
  // tzset makes the C library read the new TZ, so the label shows Paris time.
  testenv::ScopedEnv tz("TZ", "Europe/Paris");
  ::tzset();
  platform::TimePoint now;
  // 10:00 UTC is 11:00 in Paris. That is past today's 09:00 occurrence, so the next one falls on
  // the following day.
  ASSERT_TRUE(platform::ParseRFC3339("2026-12-12T10:00:00Z", now));
  scheduled::Action a;
  a.enabled = true;
  a.cron = "0 9 * * *";
  EXPECT_EQ(scheduled::NextRunLabel(a, now), "2026-12-13 10:00");  // 09:00 UTC, shown in Paris time
  a.cron = "0 0 30 2 *";
  // Day 30 of month 2 never occurs, so the label is "-" and not an error. An unparsable cron gives
  // "cron invalide". A paused action gives "-" whatever its cron.
  EXPECT_EQ(scheduled::NextRunLabel(a, now), "-");
  a.cron = "59/2147483647 * * * *";  // a step past the hour's end: :59 only
  EXPECT_EQ(scheduled::NextRunLabel(a, now), "2026-12-12 11:59");
  a.cron = "bad";
  EXPECT_EQ(scheduled::NextRunLabel(a, now), "cron invalide");
  a.enabled = false;
  EXPECT_EQ(scheduled::NextRunLabel(a, now), "-");
  // Sets TZ back to UTC and calls tzset again, so tests that run afterwards do not read Paris
  // time.
  tz.Set("TZ", "UTC");
  ::tzset();
}

// A list keeps a label until the instant given with it: the label must
// read the same up to that instant and otherwise from it on.
TEST(SchedulePresets, NextRunLabelHoldsExactlyUntilItsInstant) {
  testenv::ScopedEnv tz("TZ", "Europe/Paris");
  ::tzset();
  using namespace std::chrono_literals;
  struct Case {
    const char* cron;
    const char* now;
  };
  // The cases cover a label that changes when a minute, a quarter hour or an @every interval rolls
  // over, including sub-second start times. They also cover a TZ= prefix and a local time close to
  // a clock change.
  const Case cases[] = {
      {"0 9 * * *", "2026-12-12T10:00:00Z"},      {"* * * * *", "2026-12-12T10:00:42.300Z"},
      {"*/15 * * * *", "2026-12-12T10:14:59Z"},   {"@every 90s", "2026-12-12T10:00:00Z"},
      {"@every 90s", "2026-12-12T10:00:29.500Z"}, {"@every 1h", "2026-12-12T10:00:12Z"},
      {"@every 5s", "2026-12-12T10:00:57Z"},      {"TZ=America/New_York 30 8 * * 1", "2026-12-12T10:00:00Z"},
      {"0 2 29 3 *", "2026-03-29T00:59:59.900Z"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.cron) + " at " + c.now);
    platform::TimePoint now;
    ASSERT_TRUE(platform::ParseRFC3339(c.now, now));
    scheduled::Action a;
    a.enabled = true;
    a.cron = c.cron;
    const auto shown = scheduled::NextRunLabelUntil(a, now);
    // The label paired with its validity instant must match the plain NextRunLabel at the same
    // moment.
    EXPECT_EQ(shown.label, scheduled::NextRunLabel(a, now));
    ASSERT_GT(shown.until, now);
    ASSERT_NE(shown.until, platform::TimePoint::max());
    // 1 ms before `until` the label must be unchanged, and at `until` itself it must differ. This
    // pins the change instant exactly, not approximately.
    EXPECT_EQ(scheduled::NextRunLabel(a, shown.until - 1ms), shown.label);
    EXPECT_NE(scheduled::NextRunLabel(a, shown.until), shown.label);
  }
  scheduled::Action paused;
  paused.cron = "* * * * *";
  // A default-constructed action is not enabled, so its label never changes and `until` is the
  // maximum time point.
  EXPECT_EQ(scheduled::NextRunLabelUntil(paused, platform::TimePoint{}).until, platform::TimePoint::max());
  tz.Set("TZ", "UTC");
  ::tzset();
}

TEST(ScheduledLogText, OneLineWithNothingThatActsOnATerminal) {
  struct Case {
    std::string in, want;
  };
  // LogText joins lines with " / " and collapses blank lines and CRLF. It drops ESC, BEL, the C1
  // character U+009B and DEL, but keeps the printable bytes that followed them. Tab becomes a
  // space, an invalid UTF-8 byte becomes U+FFFD, and U+2028 counts as a line break.
  const Case cases[] = {
      {"Revue nocturne", "Revue nocturne"},
      {"worktree add: Preparing worktree\nfatal: already checked out\n: exit status 128",
       "worktree add: Preparing worktree / fatal: already checked out / : exit status 128"},
      {"a\r\n\r\n  b\n", "a / b"},
      {"Revue\x1b[31m rouge\x1b]0;titre\x07", "Revue[31m rouge]0;titre"},
      {"c1\xc2\x9b et \x7f"
       "del",
       "c1 et del"},
      {"tab\there", "tab here"},
      {"ren\xe9", "ren\uFFFD"},
      {"d\u00e9j\u00e0 \u2028 ici", "d\u00e9j\u00e0 / ici"},
  };
  for (const auto& c : cases) EXPECT_EQ(scheduled::LogText(c.in), c.want) << c.in;
}

}  // namespace
