/*
 * Routes the current time and random bytes through replaceable sources held under one mutex, with
 * the system clock and getrandom as the fallbacks. It also turns TimePoints into RFC 3339 and
 * strftime text, and reads RFC 3339 text back. Formatting takes whole seconds from the duration
 * count and handles the fraction apart from them. Parsing checks the text strictly, builds whole
 * seconds first, and converts to clock ticks only with overflow checks, so a time outside the
 * TimePoint span is reported rather than wrapped.
 */
#include "platform/clock.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <mutex>

#include <fmt/format.h>

namespace platform {
namespace {

std::mutex g_mu;
std::function<TimePoint()> g_clock;
std::function<bool(std::span<uint8_t>)> g_random;

bool systemRandom(std::span<uint8_t> out) {
  size_t off = 0;
  while (off < out.size()) {
    // getrandom may return fewer bytes than asked, so the loop resumes at the offset until the
    // span is full. EINTR retries; any other error fails the whole fill.
    ssize_t n = ::getrandom(out.data() + off, out.size() - off, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    off += static_cast<size_t>(n);
  }
  return true;
}

// Whole seconds since 1970, read off the count: turning the whole second back
// into the clock's nanoseconds (to_time_t) overflows in the first second of
// the span a TimePoint covers.
std::time_t wholeSeconds(TimePoint t) {
  return static_cast<std::time_t>(std::chrono::floor<std::chrono::seconds>(t.time_since_epoch()).count());
}

std::string formatTm(const std::tm& tm, const char* layout) {
  char buf[256];
  size_t n = std::strftime(buf, sizeof buf, layout, &tm);
  return std::string(buf, n);
}

}  // namespace

TimePoint Now() {
  std::function<TimePoint()> source;
  {
    std::lock_guard lock(g_mu);
    // The source is copied out under the lock and called after the lock is released, so a
    // concurrent SetClockForTest cannot destroy the function while it runs.
    source = g_clock;
  }
  return source ? source() : std::chrono::system_clock::now();
}

void SetClockForTest(std::function<TimePoint()> source) {
  std::lock_guard lock(g_mu);
  g_clock = std::move(source);
}

bool RandomBytes(std::span<uint8_t> out) {
  std::function<bool(std::span<uint8_t>)> source;
  {
    std::lock_guard lock(g_mu);
    source = g_random;
  }
  return source ? source(out) : systemRandom(out);
}

void SetRandomForTest(std::function<bool(std::span<uint8_t>)> source) {
  std::lock_guard lock(g_mu);
  g_random = std::move(source);
}

std::string FormatUTC(TimePoint t, const char* layout) {
  std::time_t secs = wholeSeconds(t);
  std::tm tm{};
  ::gmtime_r(&secs, &tm);
  return formatTm(tm, layout);
}

std::string FormatLocal(TimePoint t, const char* layout) {
  std::time_t secs = wholeSeconds(t);
  std::tm tm{};
  ::localtime_r(&secs, &tm);
  return formatTm(tm, layout);
}

std::string FormatRFC3339UTC(TimePoint t) { return FormatUTC(t, "%Y-%m-%dT%H:%M:%SZ"); }

std::string FormatLocalRFC3339Nano(TimePoint t) {
  constexpr long long kPerSecond = 1'000'000'000;
  long long nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count() % kPerSecond;
  // % keeps the sign of a negative count, so before 1970 the remainder is lifted to match the
  // floor taken by wholeSeconds. For example, -0.25 s gives -250000000, which becomes 750000000
  // with whole second -1.
  if (nanos < 0) nanos += kPerSecond;
  std::time_t secs = wholeSeconds(t);
  std::tm tm{};
  ::localtime_r(&secs, &tm);
  std::string out = formatTm(tm, "%Y-%m-%dT%H:%M:%S");
  if (nanos != 0) {
    std::string frac = fmt::format("{:09d}", nanos);
    while (!frac.empty() && frac.back() == '0') frac.pop_back();
    out += "." + frac;
  }
  long off = tm.tm_gmtoff;
  if (off == 0) return out + "Z";
  char sign = off < 0 ? '-' : '+';
  if (off < 0) off = -off;
  // A tm_gmtoff of 19800 gives "+05:30". A negative offset is made positive only after its sign
  // has been taken.
  return out + fmt::format("{}{:02d}:{:02d}", sign, off / 3600, (off % 3600) / 60);
}

int64_t UnixNanos(TimePoint t) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

TimeReading ReadRFC3339(const std::string& text, TimePoint& out) {
  int Y, M, D, h, m, s;
  int consumed = 0;
  if (std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%n", &Y, &M, &D, &h, &m, &s, &consumed) != 6)
    return TimeReading::Malformed;
  // %n counts the characters sscanf consumed; anything other than 19 means a field was short, for
  // example "2026-3-05T10:00:00" consumes 18.
  if (consumed != 19) return TimeReading::Malformed;
  size_t i = 19;
  long long nanos = 0;
  if (i < text.size() && text[i] == '.') {
    ++i;
    int digits = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
      // Digits past the ninth are read over but dropped, which truncates to nanoseconds. Fewer
      // than nine are scaled up afterwards, so ".5" becomes 500000000.
      if (digits < 9) {
        nanos = nanos * 10 + (text[i] - '0');
        ++digits;
      }
      ++i;
    }
    if (digits == 0) return TimeReading::Malformed;
    while (digits++ < 9) nanos *= 10;
  }
  long offset = 0;
  if (i < text.size() && (text[i] == 'Z' || text[i] == 'z')) {
    ++i;
  } else if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    int oh, om;
    // The length check requires the full "+hh:mm" to be present, so that i += 6 stays within the
    // text.
    if (std::sscanf(text.c_str() + i + 1, "%2d:%2d", &oh, &om) != 2 || text.size() < i + 6)
      return TimeReading::Malformed;
    offset = (oh * 3600L + om * 60L) * (text[i] == '-' ? -1 : 1);
    i += 6;
  } else {
    return TimeReading::Malformed;
  }
  if (i != text.size()) return TimeReading::Malformed;
  // s may be 60 for a leap second; the seconds addition below rolls it into the next minute.
  if (M < 1 || M > 12 || D < 1 || D > 31 || h > 23 || m > 59 || s > 60) return TimeReading::Malformed;
  using namespace std::chrono;
  auto ymd = year{Y} / month{static_cast<unsigned>(M)} / day{static_cast<unsigned>(D)};
  // ok() rejects a day past the end of its month, such as February 30.
  if (!ymd.ok()) return TimeReading::Malformed;
  // Seconds hold any four-digit year; nanoseconds since 1970 only reach
  // 1677-09-21 to 2262-04-11, and a time past either end would wrap.
  const sys_seconds secs = sys_days{ymd} + hours{h} + minutes{m} + seconds{s} - seconds{offset};
  using Count = system_clock::duration::rep;
  constexpr Count kPerSecond = duration_cast<system_clock::duration>(seconds{1}).count();
  Count whole = secs.time_since_epoch().count();
  Count part = duration_cast<system_clock::duration>(nanoseconds{nanos}).count();
  // Before 1970 the fraction is taken from the next second up, so the
  // earliest time that fits is not lost to the multiplication.
  if (whole < 0 && part > 0) {
    whole += 1;
    part -= kPerSecond;
  }
  Count ticks = 0;
  // Either overflow puts the time beyond the TimePoint span, and the sign of whole tells which
  // end.
  if (__builtin_mul_overflow(whole, kPerSecond, &ticks) || __builtin_add_overflow(ticks, part, &ticks))
    return whole < 0 ? TimeReading::BeforeRange : TimeReading::AfterRange;
  out = TimePoint{system_clock::duration{ticks}};
  return TimeReading::Within;
}

bool ParseRFC3339(const std::string& text, TimePoint& out) { return ReadRFC3339(text, out) == TimeReading::Within; }

}  // namespace platform
