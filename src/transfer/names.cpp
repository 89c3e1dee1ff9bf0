// Name cleaning, settings parsing, stamps, query escaping and JSON text of the service.
#include <charconv>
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

// Cleaned components are capped at 96 bytes. When a name is shortened, an extension longer than 16
// bytes (its dot included) is not kept apart but cut with the rest.
constexpr size_t kMaxComponent = 96;
constexpr size_t kMaxExtension = 16;

// Only ASCII letters, digits, '.', '_' and '-' pass unchanged; sanitizeComponent turns every other
// byte, or run of them, into a single '-'.
bool keptByte(unsigned char c) { return text::IsAsciiAlnum(static_cast<char>(c)) || c == '.' || c == '_' || c == '-'; }

// Returns a view into `s`, so the caller's string must outlive it; it is empty when every byte of
// `s` is in `set`.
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

}  // namespace

// Worked case: "  ..my file (1).txt " is trimmed to "my file (1).txt", and each run of dropped
// bytes becomes one '-', giving "my-file-1-.txt".
std::string sanitizeComponent(std::string_view element) {
  std::string trimmed = text::Trim(element);
  std::string_view in = trimSet(trimmed, ".");
  std::string out;
  bool inRun = false;
  for (size_t i = 0; i < in.size();) {
    unsigned char c = static_cast<unsigned char>(in[i]);
    size_t n = 1;
    // A lead byte at or above 0x80 skips its whole sequence as one dropped unit; the max with 1
    // makes the loop advance even when the length comes back 0.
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
  // Ends that are only '-' or '.' go, so an input such as "***" (one '-') or "..." ends empty and
  // is named "file".
  std::string s(trimSet(out, "-."));
  if (s.empty()) return "file";
  if (s.size() <= kMaxComponent) return s;
  // Shortening keeps the last extension: a 120-byte stem plus ".txt" becomes 92 stem bytes plus
  // ".txt", less any '-' or '.' the cut leaves at the stem's end.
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

// Backslashes count as separators and leading slashes are dropped, so an absolute path becomes
// relative. A path that cleans to nothing, "." or one that climbs above its root gives "" for the
// caller to refuse.
std::string sanitizeRelPath(std::string_view path) {
  std::string p = text::ReplaceAll(path, "\\", "/");
  size_t lead = p.find_first_not_of('/');
  p = lead == std::string::npos ? "" : p.substr(lead);
  p = platform::fsx::Clean(p);
  if (p == "." || p.empty() || p == ".." || p.starts_with("../")) return "";
  std::vector<std::string> parts = text::Split(p, "/");
  // sanitizeComponent strips leading dots, so a part can never come out as "." or "..".
  for (auto& part : parts) part = sanitizeComponent(part);
  return text::Join(parts, "/");
}

// Renames in place, keeping order. A path is kept as it is only on its first occurrence and when
// no earlier rename took its name. Otherwise "-k" goes before the last extension, with k starting
// at the occurrence count (at least 2). With "a.txt", "a.txt", "a-2.txt", the third becomes
// "a-2-2.txt".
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

// Bytes at or above 0x80 are allowed, so UTF-8 names pass.
bool validDownloadName(std::string_view name) {
  if (name.empty()) return false;
  for (char ch : name) {
    unsigned char c = static_cast<unsigned char>(ch);
    if (c == '/' || c == '\\' || c < 0x20 || c == 0x7f) return false;
  }
  return true;
}

// Accepts an optional sign and then ASCII digits only, with no spaces. The magnitude is read
// unsigned, so "-9223372036854775808" is accepted as the minimum, which negating an int64 could
// not give. Digits past uint64 fail in from_chars and yield nullopt.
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

// The setting is in MiB, so "100" gives 104857600. A missing, malformed, zero or negative value
// gives 512 MiB, and an overflowing one saturates at the int64 maximum.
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
  // A missing, malformed, zero or negative setting gives 14 days.
  if (!v || *v <= 0) return std::chrono::seconds(14 * kDay);
  return std::chrono::seconds(std::min(*v, kMaxDays) * kDay);
}

std::string formatStamp(TimePoint t) {
  // Sub-second time is floored away, and the nanosecond field is always the fixed "-000000000".
  return platform::FormatUTC(std::chrono::floor<std::chrono::seconds>(t), "%Y%m%d-%H%M%S") + "-000000000";
}

// Works byte by byte: unreserved bytes are kept, a space becomes '+', and every other byte becomes
// uppercase %XX. "a b/é" gives "a+b%2F%C3%A9".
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
  // The text is compact and keeps non-ASCII as UTF-8, and invalid UTF-8 is replaced rather than
  // raising an error.
  std::string raw = value.dump(-1, ' ', false, platform::json::Json::error_handler_t::replace);
  // <, > and & only occur inside strings in JSON text: escaping them there
  // keeps an answer inert when a browser takes it for HTML.
  std::string out;
  // The +1 is for the final newline; escapes only grow the string past this reserve.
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

}  // namespace transfer
