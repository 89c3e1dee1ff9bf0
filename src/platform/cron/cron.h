#pragma once
// Cron schedules: five fields (minute, hour, day of month, month, day of
// week with 0 = Sunday), each "*", "?", numbers, ranges, lists and steps,
// with JAN-DEC and SUN-SAT names; the descriptors @yearly, @annually,
// @monthly, @weekly, @daily, @midnight, @hourly and "@every <duration>";
// and an optional "TZ=<zone> " or "CRON_TZ=<zone> " prefix.
//
// Occurrences are whole seconds. The fields are read in the schedule's own
// zone when it has a prefix, else in the zone the caller names (UTC by
// default). Around daylight-saving changes a local time that does not exist
// that day fires at the first instant after the gap, and a local time that
// happens twice fires once, at its first instant.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/clock.h"
#include "platform/error.h"

namespace date {
class time_zone;
}

namespace platform::cron {

class Schedule {
 public:
  // The zone named by the text's prefix; null when it had none.
  const date::time_zone* Zone() const { return zone_; }
  // Fixed interval of "@every"; zero for field schedules.
  std::chrono::seconds Every() const { return every_; }

 private:
  friend Result<Schedule> Parse(std::string_view text);
  friend std::optional<TimePoint> Next(const Schedule&, TimePoint, const date::time_zone*);
  uint64_t minutes_ = 0;  // bit n: minute n
  uint32_t hours_ = 0;
  uint32_t days_ = 0;        // bit n: day of month n (1..31)
  uint16_t months_ = 0;      // bit n: month n (1..12)
  uint8_t weekdays_ = 0;     // bit n: weekday n (0 = Sunday)
  bool anyDay_ = false;      // day-of-month field was "*" or "?"
  bool anyWeekday_ = false;  // day-of-week field was "*" or "?"
  std::chrono::seconds every_{0};
  const date::time_zone* zone_ = nullptr;
};

// Parses a cron text; the error says what is wrong with it.
[[nodiscard]] Result<Schedule> Parse(std::string_view text);

// The first occurrence strictly after `after`; none when there is no
// occurrence within five years. `zone` (null: UTC) is where the fields are
// read unless the schedule names its own.
std::optional<TimePoint> Next(const Schedule& schedule, TimePoint after, const date::time_zone* zone = nullptr);

// The zone of a tz database name ("Europe/Paris", "UTC"); an error when unknown.
[[nodiscard]] Result<const date::time_zone*> LocateZone(std::string_view name);

}  // namespace platform::cron
