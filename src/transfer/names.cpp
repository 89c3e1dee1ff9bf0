// Name cleaning, settings parsing and the small text formats of the service.
#include <charconv>
#include <ctime>
#include <limits>
#include <map>
#include <set>

#include <fmt/format.h>

#include "platform/fsx.h"
#include "platform/text.h"
#include "transfer/transfer.h"

namespace transfer {
namespace {

namespace text = platform::text;

constexpr size_t kMaxComponent = 96;
constexpr size_t kMaxExtension = 16;

bool keptByte(unsigned char c) { return text::IsAsciiAlnum(static_cast<char>(c)) || c == '.' || c == '_' || c == '-'; }

std::string_view trimSet(std::string_view s, std::string_view set) {
  size_t b = s.find_first_not_of(set);
  if (b == std::string_view::npos) return {};
  size_t e = s.find_last_not_of(set);
  return s.substr(b, e - b + 1);
}

std::string_view trimRightSet(std::string_view s, std::string_view set) {
  size_t e = s.find_last_not_of(set);
  return e == std::string_view::npos ? std::string_view{} : s.substr(0, e + 1);
}

const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

}  // namespace

std::string sanitizeComponent(std::string_view element) {
  std::string trimmed = text::Trim(element);
  std::string_view in = trimSet(trimmed, ".");
  std::string out;
  bool inRun = false;
  for (size_t i = 0; i < in.size();) {
    unsigned char c = static_cast<unsigned char>(in[i]);
    size_t n = 1;
    if (c >= 0x80) n = std::max<size_t>(1, text::ValidUtf8SequenceLength(in, i));
    if (n == 1 && keptByte(c)) {
      out.push_back(static_cast<char>(c));
      inRun = false;
    } else if (!inRun) {
      out.push_back('-');
      inRun = true;
    }
    i += n;
  }
  std::string s(trimSet(out, "-."));
  if (s.empty()) return "file";
  if (s.size() <= kMaxComponent) return s;
  size_t dot = s.rfind('.');
  std::string_view stem = s, ext;
  if (dot != std::string::npos) {
    stem = std::string_view(s).substr(0, dot);
    ext = std::string_view(s).substr(dot);
  }
  if (ext.size() > kMaxExtension) ext = {};
  stem = trimRightSet(stem.substr(0, kMaxComponent - ext.size()), "-.");
  return std::string(stem) + std::string(ext);
}

std::string sanitizeRelPath(std::string_view path) {
  std::string p = text::ReplaceAll(path, "\\", "/");
  size_t lead = p.find_first_not_of('/');
  p = lead == std::string::npos ? "" : p.substr(lead);
  p = platform::fsx::Clean(p);
  if (p == "." || p.empty() || p == ".." || p.starts_with("../")) return "";
  std::vector<std::string> parts = text::Split(p, "/");
  for (auto& part : parts) part = sanitizeComponent(part);
  return text::Join(parts, "/");
}

void dedupeRelPaths(std::vector<std::string>& paths) {
  std::map<std::string, int> seen;
  std::set<std::string> taken;
  for (auto& p : paths) {
    int n = ++seen[p];
    if (n == 1 && !taken.contains(p)) {
      taken.insert(p);
      continue;
    }
    size_t slash = p.rfind('/');
    std::string folder = slash == std::string::npos ? "" : p.substr(0, slash + 1);
    std::string last = p.substr(folder.size());
    size_t dot = last.rfind('.');
    std::string ext = dot == std::string::npos ? "" : last.substr(dot);
    std::string stem = last.substr(0, last.size() - ext.size());
    // A renamed path can meet a name that was sent as it is ("a.txt",
    // "a.txt", "a-2.txt"): an archive must never hold two entries of one name.
    std::string candidate;
    for (int k = std::max(n, 2);; ++k) {
      candidate = fmt::format("{}{}-{}{}", folder, stem, k, ext);
      if (!taken.contains(candidate)) break;
    }
    p = candidate;
    taken.insert(p);
  }
}

bool containsNestedPath(const std::vector<std::string>& paths) {
  for (const auto& p : paths)
    if (p.find('/') != std::string::npos) return true;
  return false;
}

bool validDownloadName(std::string_view name) {
  if (name.empty()) return false;
  for (char ch : name) {
    unsigned char c = static_cast<unsigned char>(ch);
    if (c == '/' || c == '\\' || c < 0x20 || c == 0x7f) return false;
  }
  return true;
}

std::optional<int64_t> parseInt(std::string_view s) {
  bool negative = false;
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return std::nullopt;
  for (char c : s)
    if (c < '0' || c > '9') return std::nullopt;
  uint64_t v = 0;
  auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || ptr != s.data() + s.size()) return std::nullopt;
  const uint64_t max = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
  if (negative) {
    if (v > max + 1) return std::nullopt;
    return v == max + 1 ? std::numeric_limits<int64_t>::min() : -static_cast<int64_t>(v);
  }
  if (v > max) return std::nullopt;
  return static_cast<int64_t>(v);
}

int64_t uploadLimitFromSetting(std::string_view value) {
  constexpr int64_t kMiB = 1 << 20;
  auto v = parseInt(value);
  if (!v || *v <= 0) return 512 * kMiB;
  if (*v > std::numeric_limits<int64_t>::max() / kMiB) return std::numeric_limits<int64_t>::max();
  return *v * kMiB;
}

std::chrono::seconds maxAgeFromSetting(std::string_view value) {
  constexpr int64_t kDay = 24 * 3600;
  // Far beyond any file's age, and small enough that now minus it stays a
  // valid time: a huge setting keeps every file instead of wrapping around.
  constexpr int64_t kMaxDays = 1'000'000;
  auto v = parseInt(value);
  if (!v || *v <= 0) return std::chrono::seconds(14 * kDay);
  return std::chrono::seconds(std::min(*v, kMaxDays) * kDay);
}

std::string formatStamp(TimePoint t) {
  return platform::FormatUTC(std::chrono::floor<std::chrono::seconds>(t), "%Y%m%d-%H%M%S") + "-000000000";
}

std::string queryEscape(std::string_view s) {
  std::string out;
  for (char ch : s) {
    unsigned char c = static_cast<unsigned char>(ch);
    if (text::IsAsciiAlnum(ch) || c == '-' || c == '_' || c == '.' || c == '~') {
      out.push_back(ch);
    } else if (c == ' ') {
      out.push_back('+');
    } else {
      out += fmt::format("%{:02X}", c);
    }
  }
  return out;
}

std::string jsonText(const platform::json::Json& value) {
  std::string raw = value.dump(-1, ' ', false, platform::json::Json::error_handler_t::replace);
  // <, > and & only occur inside strings in JSON text: escaping them there
  // keeps an answer inert when a browser takes it for HTML.
  std::string out;
  out.reserve(raw.size() + 1);
  for (char c : raw) {
    switch (c) {
      case '<': out += "\\u003c"; break;
      case '>': out += "\\u003e"; break;
      case '&': out += "\\u0026"; break;
      default: out.push_back(c);
    }
  }
  out.push_back('\n');
  return out;
}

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
  auto num = [&](size_t at, size_t len) -> std::optional<int> {
    int v = 0;
    auto [p, ec] = std::from_chars(s.data() + at, s.data() + at + len, v);
    if (ec != std::errc() || p != s.data() + at + len) return std::nullopt;
    return v;
  };
  std::tm tm{};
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
  return static_cast<int64_t>(::timegm(&tm));
}

std::optional<ByteRange> parseRange(std::string_view header, int64_t size) {
  if (!header.starts_with("bytes=")) return std::nullopt;
  std::string range = text::Trim(header.substr(6));
  // Several ranges: the whole file is a valid answer and needs no multipart body.
  size_t dash = range.find('-');
  if (range.find(',') != std::string::npos || dash == std::string::npos) return std::nullopt;
  auto number = [](std::string_view s) -> int64_t {  // -1: absent, -2: malformed
    if (s.empty()) return -1;
    if (s.front() == '+' || s.front() == '-') return -2;
    auto v = parseInt(s);
    return v ? *v : -2;
  };
  int64_t a = number(std::string_view(range).substr(0, dash));
  int64_t b = number(std::string_view(range).substr(dash + 1));
  if (a == -2 || b == -2 || (a == -1 && b == -1)) return std::nullopt;
  if (a == -1) {  // the last b bytes
    int64_t n = std::min(b, size);
    return ByteRange{size - n, n};
  }
  if (b != -1 && b < a) return std::nullopt;
  if (a >= size) return ByteRange{a, 0};
  int64_t end = b == -1 ? size - 1 : std::min(b, size - 1);
  return ByteRange{a, end - a + 1};
}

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
  for (size_t k = 0; k < 3 && end > 0 && (static_cast<unsigned char>(head[end - 1]) & 0xc0) == 0x80; ++k) --end;
  if (end > 0 && static_cast<unsigned char>(head[end - 1]) >= 0xc0) --end;
  if (!text::IsValidUtf8(head.substr(0, end))) return "application/octet-stream";
  for (char ch : head) {
    unsigned char c = static_cast<unsigned char>(ch);
    if (c < 0x20 && c != '\t' && c != '\n' && c != '\r' && c != '\f' && c != 0x1b) return "application/octet-stream";
  }
  return "text/plain; charset=utf-8";
}

namespace {

std::string lowerASCII(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// host[:port] lower-cased, without a port that is the default of `scheme`
// (or of either scheme when it is unknown, as for a Host header).
std::string authority(std::string_view hostPort, std::string_view scheme) {
  std::string a = lowerASCII(hostPort);
  const size_t colon = a.rfind(':');
  if (colon != std::string::npos && a.find(']', colon) == std::string::npos) {
    const std::string_view port = std::string_view(a).substr(colon + 1);
    if ((port == "80" && scheme != "https") || (port == "443" && scheme != "http") || port.empty()) a.resize(colon);
  }
  return a;
}

// The host of an authority without its port; an IPv6 address keeps its brackets.
std::string_view hostOnly(std::string_view a) {
  if (a.starts_with('[')) {
    const size_t close = a.find(']');
    return close == std::string_view::npos ? a : a.substr(0, close + 1);
  }
  const size_t colon = a.find(':');
  return colon == std::string_view::npos ? a : a.substr(0, colon);
}

}  // namespace

bool servedHost(std::string_view host, std::string_view listenAddr, int port, std::string_view terminalHost) {
  if (host.empty()) return false;
  const std::string h = authority(host, "");
  const std::string p = std::to_string(port);
  for (const std::string& own : {"127.0.0.1:" + p, "localhost:" + p, "[::1]:" + p, std::string(listenAddr)})
    if (!own.empty() && h == authority(own, "")) return true;
  return !terminalHost.empty() && hostOnly(h) == hostOnly(authority(terminalHost, ""));
}

bool crossSiteRequest(std::optional<std::string_view> origin, std::string_view fetchSite, std::string_view host,
                      std::string_view terminalHost) {
  if (!origin) return fetchSite == "cross-site" || fetchSite == "same-site";
  // An origin is a scheme and an authority, nothing else ("null" included
  // is refused: sandboxed and file pages send it).
  const size_t sep = origin->find("://");
  if (sep == std::string_view::npos) return true;
  const std::string scheme = lowerASCII(origin->substr(0, sep));
  const std::string_view rest = origin->substr(sep + 3);
  if ((scheme != "http" && scheme != "https") || rest.empty() || rest.find_first_of("/?#@ ") != std::string_view::npos)
    return true;
  const std::string from = authority(rest, scheme);
  if (!host.empty() && from == authority(host, "")) return false;
  if (!terminalHost.empty() && from == authority(terminalHost, "")) return false;
  return true;
}

}  // namespace transfer
