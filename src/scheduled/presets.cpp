/*
 * Converts between cron text and the schedule presets the screens edit, and turns schedules, next
 * starts and log text into French labels. PresetFromCron recognises the five-field forms each
 * preset writes and keeps anything else as an "advanced" preset holding the trimmed text. ToCron
 * goes the other way and checks the ranges of the fields its kind uses. HumanCron reads a cron
 * through PresetFromCron, so a label and the preset shown for it agree. NextRunLabelUntil pairs a
 * label with the instant until which it stays true. LogText folds any text into one printable
 * line.
 */
#include <charconv>

#include "platform/clock.h"
#include "platform/cron/cron.h"
#include "platform/text.h"
#include "scheduled/scheduled.h"

namespace scheduled {
namespace {

constexpr const char* kWeekdays[] = {"Dimanche", "Lundi", "Mardi", "Mercredi", "Jeudi", "Vendredi", "Samedi"};
constexpr const char* kWeekdaysPlural[] = {"dimanches", "lundis",    "mardis", "mercredis",
                                           "jeudis",    "vendredis", "samedis"};

// Fields are split on any run of whitespace, so "0  9 * * *" with doubled spaces still gives five
// fields; a blank text gives none.
std::vector<std::string> cronFields(std::string_view text) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    size_t start = i;
    while (i < text.size() && !std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    if (i > start) out.emplace_back(text.substr(start, i - start));
  }
  return out;
}

// A decimal integer with an optional sign, nothing else.
bool readInt(std::string_view s, int& out) {
  // from_chars takes a "-" sign but not a "+", so one "+" is removed here; "5x" fails because the
  // parse must reach the end.
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return false;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc() && p == s.data() + s.size();
}

// The other fields keep their defaults, so a screen that switches kind starts from them.
SchedulePreset advanced(std::string_view text) {
  SchedulePreset p = DefaultSchedulePreset();
  p.Kind = "advanced";
  p.Cron = platform::text::Trim(std::string(text));
  return p;
}

}  // namespace

// Each kind reads only its own fields: daily at 09:00, weekday 1, day 1, and every 15 minutes for
// the interval kind.
SchedulePreset DefaultSchedulePreset() {
  SchedulePreset p;
  p.Kind = "daily";
  p.Hour = 9;
  p.Minute = 0;
  p.Weekday = 1;
  p.MonthDay = 1;
  p.EveryMinutes = 15;
  return p;
}

Status validateTime(int hour, int minute) {
  if (hour < 0 || hour > 23) return platform::Fail("heure invalide");
  if (minute < 0 || minute > 59) return platform::Fail("minute invalide");
  return {};
}

SchedulePreset PresetFromCron(std::string_view cron) {
  auto f = cronFields(cron);
  // A six-field cron with seconds, or any count other than five, stays advanced.
  if (f.size() != 5) return advanced(cron);
  const std::string &minute = f[0], &hour = f[1], &day = f[2], &month = f[3], &weekday = f[4];
  bool restStar = hour == "*" && day == "*" && month == "*" && weekday == "*";
  if (minute.starts_with("*/") && restStar) {
    int every = 0;
    if (!readInt(std::string_view(minute).substr(2), every)) return advanced(cron);
    SchedulePreset p = DefaultSchedulePreset();
    p.Kind = "every_minutes";
    p.EveryMinutes = every;
    return p;
  }
  // Only minute "0" is hourly: "30 * * * *" reaches readInt on hour "*", fails and becomes
  // advanced.
  if (minute == "0" && restStar) {
    SchedulePreset p = DefaultSchedulePreset();
    p.Kind = "hourly";
    return p;
  }
  int m = 0, h = 0;
  if (!readInt(minute, m) || !readInt(hour, h)) return advanced(cron);
  SchedulePreset p = DefaultSchedulePreset();
  p.Hour = h;
  p.Minute = m;
  int n = 0;
  if (day == "*" && month == "*" && weekday == "*") {
    p.Kind = "daily";
  } else if (day == "*" && month == "*" && readInt(weekday, n)) {
    p.Kind = "weekly";
    p.Weekday = n;
  } else if (readInt(day, n) && month == "*" && weekday == "*") {
    p.Kind = "monthly";
    p.MonthDay = n;
  } else {
    return advanced(cron);
  }
  return p;
}

// Cron puts the minute first: daily with Hour 9 and Minute 5 gives "5 9 * * *".
Result<std::string> SchedulePreset::ToCron() const {
  if (Kind == "daily") {
    if (auto v = validateTime(Hour, Minute); !v) return std::unexpected(v.error());
    return fmt::format("{} {} * * *", Minute, Hour);
  }
  if (Kind == "hourly") return std::string("0 * * * *");
  if (Kind == "weekly") {
    if (auto v = validateTime(Hour, Minute); !v) return std::unexpected(v.error());
    if (Weekday < 0 || Weekday > 6) return platform::Fail("jour de semaine invalide");
    return fmt::format("{} {} * * {}", Minute, Hour, Weekday);
  }
  if (Kind == "monthly") {
    if (auto v = validateTime(Hour, Minute); !v) return std::unexpected(v.error());
    if (MonthDay < 1 || MonthDay > 31) return platform::Fail("jour du mois invalide");
    return fmt::format("{} {} {} * *", Minute, Hour, MonthDay);
  }
  if (Kind == "every_minutes") {
    if (EveryMinutes < 5 || EveryMinutes > 59) return platform::Fail("intervalle minutes invalide");
    return fmt::format("*/{} * * * *", EveryMinutes);
  }
  // Advanced text is only trimmed and checked not empty; its cron syntax is not checked here.
  if (Kind == "advanced") {
    std::string c = platform::text::Trim(Cron);
    if (c.empty()) return platform::Fail("cron manquant");
    return c;
  }
  return platform::Fail("périodicité invalide");
}

std::string WeekdayLabel(int day) { return day >= 0 && day <= 6 ? kWeekdays[day] : "Jour invalide"; }

std::string ScheduleKindLabel(std::string_view kind) {
  if (kind == "daily") return "Tous les jours";
  if (kind == "hourly") return "Toutes les heures";
  if (kind == "weekly") return "Chaque semaine";
  if (kind == "monthly") return "Chaque mois";
  if (kind == "every_minutes") return "Toutes les X minutes";
  return "Cron avancé";
}

std::string HumanCron(std::string_view cron) {
  SchedulePreset p = PresetFromCron(cron);
  // Hours and minutes are zero-padded: 9 and 5 show "à 09:05".
  if (p.Kind == "daily") return fmt::format("Tous les jours à {:02d}:{:02d}", p.Hour, p.Minute);
  if (p.Kind == "hourly") return "Toutes les heures";
  if (p.Kind == "weekly") {
    const char* plural = p.Weekday >= 0 && p.Weekday <= 6 ? kWeekdaysPlural[p.Weekday] : "jours invalides";
    return fmt::format("Tous les {} à {:02d}:{:02d}", plural, p.Hour, p.Minute);
  }
  if (p.Kind == "monthly") return fmt::format("Le {} de chaque mois à {:02d}:{:02d}", p.MonthDay, p.Hour, p.Minute);
  if (p.Kind == "every_minutes") return fmt::format("Toutes les {} minutes", p.EveryMinutes);
  // A blank cron gives no fields, so it reaches here as advanced with an empty Cron.
  if (p.Cron.empty()) return "Périodicité invalide";
  return "Cron avancé: " + p.Cron;
}

std::string NextRunLabel(const Action& action, TimePoint now) { return NextRunLabelUntil(action, now).label; }

NextRunShown NextRunLabelUntil(const Action& action, TimePoint now) {
  using namespace std::chrono_literals;
  constexpr TimePoint kNever = TimePoint::max();
  if (!action.enabled) return {"-", kNever};
  auto schedule = platform::cron::Parse(action.cron);
  if (!schedule) return {"cron invalide", kNever};
  auto next = platform::cron::Next(*schedule, now);
  // Nothing within the years the search looks at: looked at again later.
  if (!next) return {"-", now + 1min};
  // Computed as the loop computes it (fields in UTC), shown in local time,
  // so the label names the real start.
  std::string label = platform::FormatLocal(*next, "%Y-%m-%d %H:%M");
  // Example: Every 90 s and a start at 10:00:40 give minuteEnd 10:01:00, so the label holds until
  // 09:59:30; from then on the start falls in 10:01.
  if (schedule->Every() > 0s) {
    // The start moves with the clock (a whole number of seconds after it):
    // the label holds until the start reaches the next minute.
    const TimePoint minuteEnd = std::chrono::floor<std::chrono::minutes>(*next) + 1min;
    return {std::move(label), minuteEnd - schedule->Every()};
  }
  // A calendar schedule starts at the same occurrence from any instant
  // before it.
  return {std::move(label), *next};
}

// Any run of line breaks, with the spaces before it and the blanks after it, becomes " / ": "a
// \n\n  b" gives "a / b"; leading breaks add nothing, so "\nx" gives "x".
std::string LogText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool lineBreak = false;  // a run of line breaks is one separator
  for (size_t i = 0; i < text.size();) {
    size_t len = platform::text::ValidUtf8SequenceLength(text, i);
    // A byte that starts no valid UTF-8 sequence is skipped alone and shown as U+FFFD.
    char32_t cp = len == 0 ? U'\uFFFD' : platform::text::DecodeAt(text, i);
    i += len == 0 ? 1 : len;
    if (cp == '\n' || cp == '\r' || cp == 0x85 || cp == 0x2028 || cp == 0x2029) {
      lineBreak = true;
      continue;
    }
    // Dropped, as the screens drop them: they would act on whatever shows the log.
    if (cp < 0x20 && cp != '\t') continue;
    // DEL and the C1 controls U+0080 to U+009F are dropped as decoded code points.
    if (cp == 0x7f || (cp >= 0x80 && cp <= 0x9f)) continue;
    if (lineBreak) {
      if (cp == ' ' || cp == '\t') continue;  // the indentation of the next line
      while (!out.empty() && out.back() == ' ') out.pop_back();
      if (!out.empty()) out += " / ";
      lineBreak = false;
    }
    // A tab inside a line becomes one space, so trailing tabs are trimmed like spaces.
    if (cp == '\t') {
      out += ' ';
    } else if (len == 0) {
      out += "\uFFFD";
    } else {
      out.append(text.substr(i - len, len));
    }
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

}  // namespace scheduled
