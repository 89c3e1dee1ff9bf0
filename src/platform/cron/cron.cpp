/*
 * Parses cron text into one bitmask per field and finds the next occurrence by walking a local
 * calendar. Parse strips an optional zone prefix, expands a descriptor by parsing its five-field
 * form, and stores "@every" as a fixed interval. For a field schedule it turns each comma list of
 * elements into set bits. Next either adds the interval, or advances year, month, day, hour and
 * minute until every mask matches. It then maps the local time to an instant through the zone,
 * skips instants not after the given time, and stops at a five-year cap.
 */
#include "platform/cron/cron.h"

#include <date/date.h>
#include <date/tz.h>

#include <array>
#include <bit>
#include <charconv>
#include <vector>

#include "platform/flags.h"

namespace platform::cron {
namespace {

using namespace std::chrono_literals;

// The allowed range of one field and its label for error messages. When names are present, index i
// maps to the value min + i, so "mar" is 1 + 2 = 3 and "wed" is 0 + 3 = 3.
struct Bounds {
  int min, max;
  const char* what;
  // Names accepted in the field, indexed from `min` (empty when none).
  std::array<std::string_view, 12> names;
};

constexpr Bounds kMinute{0, 59, "minute", {}};
constexpr Bounds kHour{0, 23, "hour", {}};
constexpr Bounds kDay{1, 31, "day of month", {}};
constexpr Bounds kMonth{
    1, 12, "month", {"jan", "feb", "mar", "apr", "may", "jun", "jul", "aug", "sep", "oct", "nov", "dec"}};
constexpr Bounds kWeekday{0, 6, "day of week", {"sun", "mon", "tue", "wed", "thu", "fri", "sat"}};

// Empty pieces are kept, so "1,,2" yields an empty middle element that field rejects, and an empty
// input yields one empty piece.
std::vector<std::string_view> splitOn(std::string_view s, char sep) {
  std::vector<std::string_view> out;
  size_t start = 0;
  while (true) {
    size_t i = s.find(sep, start);
    out.push_back(s.substr(start, i == std::string_view::npos ? std::string_view::npos : i - start));
    if (i == std::string_view::npos) return out;
    start = i + 1;
  }
}

// Splits on runs of whitespace and drops the empty pieces, so extra spaces between the five fields
// are accepted.
std::vector<std::string_view> fields(std::string_view s) {
  std::vector<std::string_view> out;
  size_t i = 0;
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
  while (i < s.size()) {
    while (i < s.size() && space(s[i])) ++i;
    size_t start = i;
    while (i < s.size() && !space(s[i])) ++i;
    if (i > start) out.push_back(s.substr(start, i - start));
  }
  return out;
}

std::string_view trimSpace(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

[[nodiscard]] Result<int> number(std::string_view s, const Bounds& b) {
  // Only a three-letter text is tried against the names, lowercased byte by byte, so "JAN", "Jan"
  // and "jan" all give 1. Anything else must be a plain decimal number.
  if (b.names[0].size() > 0 && s.size() == 3) {
    for (size_t i = 0; i < b.names.size() && !b.names[i].empty(); ++i) {
      bool same = true;
      for (size_t k = 0; k < 3; ++k) same = same && std::tolower(static_cast<unsigned char>(s[k])) == b.names[i][k];
      if (same) return b.min + static_cast<int>(i);
    }
  }
  int v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // from_chars must consume the whole text, so "5x" and an empty piece both fail.
  if (s.empty() || ec != std::errc() || p != s.data() + s.size())
    return Failf("{}: invalid value {}", b.what, Quote(s));
  return v;
}

// One element of a list: "*", "?", "N", "N-M", each optionally "/step"; "N/step" runs to the maximum.
[[nodiscard]] Result<uint64_t> element(std::string_view expr, const Bounds& b, bool& any) {
  auto rangeAndStep = splitOn(expr, '/');
  if (rangeAndStep.size() > 2) return Failf("{}: too many slashes in {}", b.what, Quote(expr));
  auto lowHigh = splitOn(rangeAndStep[0], '-');
  if (lowHigh.size() > 2) return Failf("{}: too many hyphens in {}", b.what, Quote(expr));
  int start, end;
  // "*" and "?" both cover the field's whole range.
  bool star = lowHigh.size() == 1 && (lowHigh[0] == "*" || lowHigh[0] == "?");
  if (star) {
    start = b.min;
    end = b.max;
  } else {
    auto lo = number(lowHigh[0], b);
    if (!lo) return std::unexpected(lo.error());
    start = end = *lo;
    if (lowHigh.size() == 2) {
      auto hi = number(lowHigh[1], b);
      if (!hi) return std::unexpected(hi.error());
      end = *hi;
    }
  }
  int step = 1;
  if (rangeAndStep.size() == 2) {
    // number reads only the label and the empty name list from these bounds. A step of zero or a
    // negative step is caught just below.
    auto st = number(rangeAndStep[1], Bounds{1, 1 << 20, b.what, {}});
    if (!st) return std::unexpected(st.error());
    step = *st;
    if (step <= 0) return Failf("{}: step must be positive in {}", b.what, Quote(expr));
    // A single start with a step runs to the field maximum: "5/15" in the minute field gives 5,
    // 20, 35 and 50.
    if (!star && lowHigh.size() == 1) end = b.max;
  }
  if (start < b.min) return Failf("{}: {} is below the minimum {}", b.what, start, b.min);
  if (end > b.max) return Failf("{}: {} is above the maximum {}", b.what, end, b.max);
  if (start > end) return Failf("{}: range {} starts after its end", b.what, Quote(expr));
  if (star && step == 1) any = true;
  uint64_t bits = 0;
  // 64 bits: a step near INT_MAX would overflow an int and wrap back into the range.
  for (int64_t v = start; v <= end; v += step) bits |= uint64_t{1} << v;
  return bits;
}

// ORs the masks of all comma elements. anyOut reports whether any element was a bare "*" or "?",
// so "1,*" sets it.
[[nodiscard]] Result<uint64_t> field(std::string_view text, const Bounds& b, bool* anyOut = nullptr) {
  uint64_t bits = 0;
  bool any = false;
  for (auto part : splitOn(text, ',')) {
    if (part.empty()) return Failf("{}: empty element in {}", b.what, Quote(text));
    auto e = element(part, b, any);
    if (!e) return std::unexpected(e.error());
    bits |= *e;
  }
  if (anyOut) *anyOut = any;
  return bits;
}

// Each descriptor maps to a five-field text that Parse reads in its place.
constexpr std::pair<std::string_view, std::string_view> kDescriptors[] = {
    {"@yearly", "0 0 1 1 *"}, {"@annually", "0 0 1 1 *"}, {"@monthly", "0 0 1 * *"}, {"@weekly", "0 0 * * 0"},
    {"@daily", "0 0 * * *"},  {"@midnight", "0 0 * * *"}, {"@hourly", "0 * * * *"},
};

bool has(uint64_t bits, int n) { return (bits >> n) & 1; }

// The lowest set bit at or above n, or -1.
int nextBit(uint64_t bits, int n) {
  if (n >= 64) return -1;
  // For the bits {5, 20} with n = 6, the shift right then left clears bits 0 to 5, leaving bit 20,
  // so the result is 20.
  uint64_t rest = bits >> n << n;
  return rest ? std::countr_zero(rest) : -1;
}

}  // namespace

// date::locate_zone throws for an unknown name; the exception becomes an error result.
Result<const date::time_zone*> LocateZone(std::string_view name) {
  try {
    return date::locate_zone(name);
  } catch (const std::exception&) {
    return Failf("unknown time zone {}", Quote(name));
  }
}

Result<Schedule> Parse(std::string_view text) {
  Schedule s;
  std::string_view expression = text;
  // The zone name runs from just after the first '=' to the first space. "TZ=Europe/Paris 0 9 * *
  // *" gives Europe/Paris, and the rest is parsed as the schedule.
  if (expression.starts_with("TZ=") || expression.starts_with("CRON_TZ=")) {
    size_t eq = expression.find('=');
    size_t sp = expression.find(' ');
    if (sp == std::string_view::npos) return Failf("time zone prefix without a schedule in {}", Quote(text));
    auto zone = LocateZone(expression.substr(eq + 1, sp - eq - 1));
    if (!zone) return std::unexpected(zone.error());
    s.zone_ = *zone;
    expression = trimSpace(expression.substr(sp));
  }
  if (trimSpace(expression).empty()) return Fail("empty schedule");

  if (expression.starts_with('@')) {
    if (expression.starts_with("@every ")) {
      auto d = flags::ParseDuration(trimSpace(expression.substr(7)));
      if (!d) return Failf("@every: {}", d.error().message);
      auto secs = std::chrono::duration_cast<std::chrono::seconds>(*d);
      // Below one second an interval would fire at every look.
      if (secs < 1s)
        return Failf("@every: interval {} is shorter than one second", Quote(trimSpace(expression.substr(7))));
      s.every_ = secs;
      return s;
    }
    for (const auto& [name, expansion] : kDescriptors) {
      if (expression == name) {
        // The recursion goes one level, because each expansion is a five-field text without '@' or
        // a prefix. The prefix zone is copied over, since the recursive parse saw none.
        auto expanded = Parse(expansion);
        if (!expanded) return expanded;
        expanded->zone_ = s.zone_;
        return expanded;
      }
    }
    return Failf("unrecognized descriptor {}", Quote(expression));
  }

  auto f = fields(expression);
  if (f.size() != 5) return Failf("expected exactly 5 fields, found {}: {}", f.size(), Quote(expression));
  auto minutes = field(f[0], kMinute);
  if (!minutes) return std::unexpected(minutes.error());
  auto hours = field(f[1], kHour);
  if (!hours) return std::unexpected(hours.error());
  auto days = field(f[2], kDay, &s.anyDay_);
  if (!days) return std::unexpected(days.error());
  auto months = field(f[3], kMonth);
  if (!months) return std::unexpected(months.error());
  auto weekdays = field(f[4], kWeekday, &s.anyWeekday_);
  if (!weekdays) return std::unexpected(weekdays.error());
  s.minutes_ = *minutes;
  // Each cast keeps every bit: the highest possible bit of each mask fits its narrower type (hour
  // 23, day 31, month 12, weekday 6).
  s.hours_ = static_cast<uint32_t>(*hours);
  s.days_ = static_cast<uint32_t>(*days);
  s.months_ = static_cast<uint16_t>(*months);
  s.weekdays_ = static_cast<uint8_t>(*weekdays);
  return s;
}

std::optional<TimePoint> Next(const Schedule& s, TimePoint after, const date::time_zone* zone) {
  using namespace date;
  // The walk is in whole seconds, which hold any year: an occurrence is
  // compared with `after` and the cap there (for a whole second, "later than
  // after" is "later than its second"), and only one a TimePoint can hold is
  // given. A time near the end of its span must not wrap round to 1677.
  const auto afterSec = std::chrono::floor<std::chrono::seconds>(after);
  const sys_seconds last = std::chrono::floor<std::chrono::seconds>(TimePoint::max());
  // The search never goes past five years after `after`, nor past the last whole second a
  // TimePoint holds.
  const sys_seconds limit = std::min<sys_seconds>(afterSec + years{5}, last);
  if (s.every_ > 0s) {
    // "@every" ignores zones and whole months. After 10:00:00.7 with 30s, afterSec is 10:00:00 and
    // the result is 10:00:30.
    const sys_seconds next = afterSec + s.every_;
    if (next > limit) return std::nullopt;
    return TimePoint{next};
  }
  // A zone named in the schedule's own prefix wins over the caller's zone.
  if (s.zone_) zone = s.zone_;

  // Walk the local calendar field by field: a field that does not match
  // moves the next larger unit on and resets the smaller ones.
  local_seconds startLocal = zone ? zone->to_local(afterSec) : local_seconds{afterSec.time_since_epoch()};
  startLocal += 1s;
  // One second is added before rounding up to a minute, so the occurrence is strictly later. Both
  // 09:00:00 and 09:00:30 lead to a first candidate of 09:01.
  auto ceilMinute = ceil<std::chrono::minutes>(startLocal);
  auto day = floor<days>(ceilMinute);
  year_month_day ymd{day};
  auto tod = ceilMinute - day;
  int y = int(ymd.year()), mo = int(unsigned(ymd.month())), d = int(unsigned(ymd.day()));
  int h = int(std::chrono::duration_cast<std::chrono::hours>(tod).count());
  int mi = int(std::chrono::duration_cast<std::chrono::minutes>(tod).count() % 60);
  // lastYear ends the loop even for masks that match no real date, such as day 30 in February
  // only. The five-year limit on the result is checked separately.
  const int lastYear = y + 6;

  while (y <= lastYear) {
    // field always sets at least one bit within 1..12, so when the months left in this year are
    // used up, the next year starts at its first allowed month.
    if (!has(s.months_, mo)) {
      int nm = nextBit(s.months_, mo);
      if (nm < 0) {
        ++y;
        mo = nextBit(s.months_, 1);
      } else {
        mo = nm;
      }
      d = 1, h = 0, mi = 0;
      continue;
    }
    unsigned last = unsigned((year{y} / month(unsigned(mo)) / date::last).day());
    // A day past the month's end, such as 31 in April, moves to the first of the next month.
    if (d > int(last)) {
      ++mo, d = 1, h = 0, mi = 0;
      if (mo > 12) ++y, mo = 1;
      continue;
    }
    year_month_day cur{year{y}, month(unsigned(mo)), date::day(unsigned(d))};
    int wd = int(weekday{sys_days{cur}}.c_encoding());
    bool domOk = has(s.days_, d), dowOk = has(s.weekdays_, wd);
    // When either day field is a bare "*" or "?", both must match, and the starred one always
    // does. When both are restricted, either one suffices, so "0 0 1 * 1" fires on the 1st and on
    // every Monday.
    bool dayOk = (s.anyDay_ || s.anyWeekday_) ? (domOk && dowOk) : (domOk || dowOk);
    if (!dayOk) {
      ++d, h = 0, mi = 0;
      continue;
    }
    int nh = nextBit(s.hours_, h);
    if (nh < 0) {
      ++d, h = 0, mi = 0;
      continue;
    }
    // Moving to a later hour restarts the minutes at 0.
    if (nh != h) h = nh, mi = 0;
    int nmi = nextBit(s.minutes_, mi);
    if (nmi < 0) {
      // No allowed minute is left in this hour, so the walk moves to the next hour, and past 23 to
      // the next day.
      ++h, mi = 0;
      if (h > 23) ++d, h = 0;
      continue;
    }
    mi = nmi;

    local_seconds candidate = local_days{cur} + std::chrono::hours{h} + std::chrono::minutes{mi};
    sys_seconds at;
    if (!zone) {
      at = sys_seconds{candidate.time_since_epoch()};
    } else {
      auto info = zone->get_info(candidate);
      if (info.result == local_info::nonexistent) {
        // For 02:30 on a night whose clocks jump from 02:00 to 03:00, info.first is the period
        // before the gap, and its end is the transition instant.
        at = info.first.end;  // the first instant after the gap
      } else {
        // For a local time that happens twice, info.first holds the earlier offset, which gives
        // the first of the two instants.
        at = sys_seconds{(candidate - info.first.offset).time_since_epoch()};
      }
    }
    if (at > limit) return std::nullopt;
    // A repeated local time whose first instant already passed is not run
    // again, and a skipped time maps onto the end of its gap, where an
    // earlier one of the same gap may already have fired.
    if (at > afterSec) return TimePoint{at};
    // This candidate is not after `after`, which can happen near a gap or a repeated hour, so the
    // walk tries the next minute.
    ++mi;
    if (mi > 59) {
      mi = 0, ++h;
      if (h > 23) ++d, h = 0;
    }
  }
  return std::nullopt;
}

}  // namespace platform::cron
