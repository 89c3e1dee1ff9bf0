#pragma once
// Time and randomness come in through these functions so tests can fix them.
#include <chrono>
#include <cstdint>
#include <functional>
#include <span>
#include <string>

namespace platform {

using TimePoint = std::chrono::system_clock::time_point;

// The current time; a test may replace the source.
TimePoint Now();
void SetClockForTest(std::function<TimePoint()> source);  // empty restores the system clock

// Fills the buffer from the cryptographic random source (getrandom). Returns
// false when the source fails; a test may replace it.
bool RandomBytes(std::span<uint8_t> out);
void SetRandomForTest(std::function<bool(std::span<uint8_t>)> source);  // empty restores getrandom

// "2026-03-05T14:07:09Z": RFC 3339 in UTC, whole seconds.
std::string FormatRFC3339UTC(TimePoint t);
// What a text read as an RFC 3339 time gives: a time a TimePoint holds, a
// well-formed time before or after the span it covers (1677-09-21 to
// 2262-04-11, nanoseconds since 1970), or no time at all.
enum class TimeReading { Within, BeforeRange, AfterRange, Malformed };
// Reads RFC 3339 ("Z" or a numeric offset, optional fraction); `out` is set
// only when the time is Within.
TimeReading ReadRFC3339(const std::string& text, TimePoint& out);
// ReadRFC3339 that is Within; false for a malformed text and for a time past
// either end of the span, which would otherwise wrap to another one.
bool ParseRFC3339(const std::string& text, TimePoint& out);
// strftime-style formatting in UTC or in the local zone (TZ).
std::string FormatUTC(TimePoint t, const char* strftimeLayout);
std::string FormatLocal(TimePoint t, const char* strftimeLayout);
// Local time with offset and fractional seconds: "2026-03-05T15:07:09.123456789+01:00".
std::string FormatLocalRFC3339Nano(TimePoint t);
// Nanoseconds since the Unix epoch.
int64_t UnixNanos(TimePoint t);

}  // namespace platform
