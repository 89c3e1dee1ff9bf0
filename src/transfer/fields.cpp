// The HTTP fields the service reads and writes: dates, byte ranges, content
// types, and the Host and Origin checks.
#include <charconv>
#include <ctime>
#include <map>

#include <fmt/format.h>

#include "platform/text.h"
#include "transfer/transfer.h"

namespace transfer {
namespace {

namespace text = platform::text;

// Indexed by tm_wday (0 is Sunday) and tm_mon (0 is January); parseHTTPDate matches month names
// against this same table.
const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

}  // namespace

// Reads the seconds as UTC through gmtime_r and prints an IMF-fixdate, so 0 gives "Thu, 01 Jan
// 1970 00:00:00 GMT"; with a four-digit year this is the 29-byte form parseHTTPDate takes back.
std::string formatHTTPDate(int64_t unixSeconds) {
  std::time_t t = static_cast<std::time_t>(unixSeconds);
  std::tm tm{};
  ::gmtime_r(&t, &tm);
  return fmt::format("{}, {:02d} {} {:04d} {:02d}:{:02d}:{:02d} GMT", kDays[tm.tm_wday], tm.tm_mday, kMonths[tm.tm_mon],
                     tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
}

std::optional<int64_t> parseHTTPDate(std::string_view s) {
  // IMF-fixdate only: "Sun, 06 Nov 1994 08:49:37 GMT".
  if (s.size() != 29 || s.substr(3, 2) != ", " || s.substr(25) != " GMT") return std::nullopt;
  // Reads exactly len characters from offset at as a number: a field with fewer digits or anything
  // left after them gives nullopt.
  auto num = [&](size_t at, size_t len) -> std::optional<int> {
    int v = 0;
    auto [p, ec] = std::from_chars(s.data() + at, s.data() + at + len, v);
    if (ec != std::errc() || p != s.data() + at + len) return std::nullopt;
    return v;
  };
  std::tm tm{};
  // Fixed offsets of "Sun, 06 Nov 1994 08:49:37 GMT": day at 5, month name at 8, year at 12, then
  // hour, minute and second at 17, 20 and 23; the day name itself is not checked.
  auto day = num(5, 2), year = num(12, 4), hour = num(17, 2), min = num(20, 2), sec = num(23, 2);
  if (!day || !year || !hour || !min || !sec || s[7] != ' ' || s[11] != ' ' || s[16] != ' ' || s[19] != ':' ||
      s[22] != ':')
    return std::nullopt;
  int month = -1;
  for (int m = 0; m < 12; ++m)
    if (s.substr(8, 3) == kMonths[m]) month = m;
  if (month < 0) return std::nullopt;
  tm.tm_mday = *day;
  tm.tm_mon = month;
  tm.tm_year = *year - 1900;
  tm.tm_hour = *hour;
  tm.tm_min = *min;
  tm.tm_sec = *sec;
  // timegm reads the fields as UTC, the inverse of gmtime_r above, and ignores tm_wday.
  return static_cast<int64_t>(::timegm(&tm));
}

// Takes one "bytes=a-b" range; nullopt means the whole file is served (download answers 200), and
// a length of 0 means the range cannot be met (download answers 416).
std::optional<ByteRange> parseRange(std::string_view header, int64_t size) {
  if (!header.starts_with("bytes=")) return std::nullopt;
  std::string range = text::Trim(header.substr(6));
  // Several ranges: the whole file is a valid answer and needs no multipart body.
  size_t dash = range.find('-');
  if (range.find(',') != std::string::npos || dash == std::string::npos) return std::nullopt;
  // A sign before the digits is refused, so "+5" in either half counts as malformed, not as a
  // number.
  auto number = [](std::string_view s) -> int64_t {  // -1: absent, -2: malformed
    if (s.empty()) return -1;
    if (s.front() == '+' || s.front() == '-') return -2;
    auto v = parseInt(s);
    return v ? *v : -2;
  };
  int64_t a = number(std::string_view(range).substr(0, dash));
  int64_t b = number(std::string_view(range).substr(dash + 1));
  // "bytes=-" has neither half and is refused like a malformed one.
  if (a == -2 || b == -2 || (a == -1 && b == -1)) return std::nullopt;
  // Suffix form: with size 1000, "bytes=-300" gives start 700, length 300; "bytes=-5000" gives the
  // whole file; "bytes=-0" gives length 0.
  if (a == -1) {  // the last b bytes
    int64_t n = std::min(b, size);
    return ByteRange{size - n, n};
  }
  // "bytes=500-100" ends before it starts and is refused, so the whole file is served.
  if (b != -1 && b < a) return std::nullopt;
  if (a >= size) return ByteRange{a, 0};
  // The end is cut to the last byte: with size 1000, "bytes=900-2000" and "bytes=900-" both give
  // start 900, length 100.
  int64_t end = b == -1 ? size - 1 : std::min(b, size - 1);
  return ByteRange{a, end - a + 1};
}

// Chooses by the extension after the name's last dot (case-insensitive, so "a.tar.gz" is gzip),
// then by the head's leading magic bytes, then text or binary by the head's bytes.
std::string contentType(std::string_view name, std::string_view head) {
  static const std::map<std::string, std::string, std::less<>> kTypes = {
      {".css", "text/css; charset=utf-8"},
      {".csv", "text/csv; charset=utf-8"},
      {".gif", "image/gif"},
      {".gz", "application/gzip"},
      {".htm", "text/html; charset=utf-8"},
      {".html", "text/html; charset=utf-8"},
      {".jpeg", "image/jpeg"},
      {".jpg", "image/jpeg"},
      {".js", "text/javascript; charset=utf-8"},
      {".json", "application/json"},
      {".md", "text/markdown; charset=utf-8"},
      {".mp4", "video/mp4"},
      {".pdf", "application/pdf"},
      {".png", "image/png"},
      {".svg", "image/svg+xml"},
      {".tar", "application/x-tar"},
      {".txt", "text/plain; charset=utf-8"},
      {".wasm", "application/wasm"},
      {".webp", "image/webp"},
      {".xml", "text/xml; charset=utf-8"},
      {".zip", "application/zip"},
  };
  size_t dot = name.rfind('.');
  if (dot != std::string_view::npos) {
    if (auto it = kTypes.find(text::AsciiLower(name.substr(dot))); it != kTypes.end()) return it->second;
  }
  struct Magic {
    std::string_view prefix;
    const char* type;
  };
  static const Magic kMagic[] = {
      {"%PDF-", "application/pdf"},
      {"\x89PNG\r\n\x1a\n", "image/png"},
      {"\xff\xd8\xff", "image/jpeg"},
      {"GIF87a", "image/gif"},
      {"GIF89a", "image/gif"},
      {"PK\x03\x04", "application/zip"},
      {"\x1f\x8b\x08", "application/gzip"},
  };
  for (const auto& m : kMagic)
    if (head.starts_with(m.prefix)) return m.type;
  // The head may end inside a character: leave out a last sequence that
  // is not whole before checking the rest.
  size_t end = head.size();
  // Drops up to three trailing continuation bytes and then a lead byte: a head ending in the first
  // two bytes of a three-byte character loses both, so only the complete part is validated.
  for (size_t k = 0; k < 3 && end > 0 && (static_cast<unsigned char>(head[end - 1]) & 0xc0) == 0x80; ++k) --end;
  if (end > 0 && static_cast<unsigned char>(head[end - 1]) >= 0xc0) --end;
  if (!text::IsValidUtf8(head.substr(0, end))) return "application/octet-stream";
  // Every byte counts here, the dropped tail included: NUL or another control below 0x20 other
  // than tab, LF, CR, FF or ESC means binary; an empty head is text.
  for (char ch : head) {
    unsigned char c = static_cast<unsigned char>(ch);
    if (c < 0x20 && c != '\t' && c != '\n' && c != '\r' && c != '\f' && c != 0x1b) return "application/octet-stream";
  }
  return "text/plain; charset=utf-8";
}

namespace {

// host[:port] lower-cased, without a port that is the default of `scheme`
// (or of either scheme when it is unknown, as for a Host header).
std::string authority(std::string_view hostPort, std::string_view scheme) {
  std::string a = text::AsciiLower(hostPort);
  const size_t colon = a.rfind(':');
  // A colon followed by "]" lies inside an IPv6 address, so "[::1]" keeps its colons and only a
  // colon after the bracket starts a port.
  if (colon != std::string::npos && a.find(']', colon) == std::string::npos) {
    const std::string_view port = std::string_view(a).substr(colon + 1);
    // With scheme "" both 80 and 443 go: "Example.com:443" becomes "example.com"; with "http" the
    // same text keeps ":443"; a bare trailing colon goes too.
    if ((port == "80" && scheme != "https") || (port == "443" && scheme != "http") || port.empty()) a.resize(colon);
  }
  return a;
}

// The host of an authority without its port; an IPv6 address keeps its brackets.
std::string_view hostOnly(std::string_view a) {
  // "[::1]:7683" gives "[::1]" and "localhost:7683" gives "localhost".
  if (a.starts_with('[')) {
    const size_t close = a.find(']');
    return close == std::string_view::npos ? a : a.substr(0, close + 1);
  }
  const size_t colon = a.find(':');
  return colon == std::string_view::npos ? a : a.substr(0, colon);
}

}  // namespace

// The Host must equal, once normalized, a loopback name with this port or listenAddr;
// "LOCALHOST:7683" matches when the port is 7683, "localhost:80" does not.
bool servedHost(std::string_view host, std::string_view listenAddr, int port, std::string_view terminalHost) {
  if (host.empty()) return false;
  const std::string h = authority(host, "");
  const std::string p = std::to_string(port);
  for (const std::string& own : {"127.0.0.1:" + p, "localhost:" + p, "[::1]:" + p, std::string(listenAddr)})
    if (!own.empty() && h == authority(own, "")) return true;
  // The web terminal's host is compared without ports, so it is served on any port.
  return !terminalHost.empty() && hostOnly(h) == hostOnly(authority(terminalHost, ""));
}

bool crossSiteRequest(std::optional<std::string_view> origin, std::string_view fetchSite, std::string_view host,
                      std::string_view terminalHost) {
  // Without an Origin only the Sec-Fetch-Site header decides; when it is absent the request
  // passes.
  if (!origin) return fetchSite == "cross-site" || fetchSite == "same-site";
  // An origin is a scheme and an authority, nothing else ("null" included
  // is refused: sandboxed and file pages send it).
  const size_t sep = origin->find("://");
  // "null" and anything else without a scheme separator are refused.
  if (sep == std::string_view::npos) return true;
  const std::string scheme = text::AsciiLower(origin->substr(0, sep));
  const std::string_view rest = origin->substr(sep + 3);
  if ((scheme != "http" && scheme != "https") || rest.empty() || rest.find_first_of("/?#@ ") != std::string_view::npos)
    return true;
  const std::string from = authority(rest, scheme);
  if (!host.empty() && from == authority(host, "")) return false;
  if (!terminalHost.empty() && from == authority(terminalHost, "")) return false;
  return true;
}

}  // namespace transfer
