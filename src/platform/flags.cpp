/*
 * Parses and prints command-line flags and the duration text that Duration flags use. Each
 * registration stores a record with the flag's name, its kind, an untyped pointer to the caller's
 * variable and its default text. Parse looks each word up with find and writes the converted value
 * through that pointer, and Usage prints the stored records. ParseDuration and FormatDuration
 * share one set of units.
 */
#include "platform/flags.h"

#include <algorithm>
#include <cmath>

namespace platform::flags {
namespace {

// Only the six true and six false spellings listed are accepted; any other value returns false and
// leaves out unchanged.
bool parseBool(std::string_view v, bool& out) {
  for (auto t : {"1", "t", "T", "TRUE", "true", "True"})
    if (v == t) return out = true, true;
  for (auto f : {"0", "f", "F", "FALSE", "false", "False"})
    if (v == f) return out = false, true;
  return false;
}

}  // namespace

// Sums each number times its unit's nanoseconds in long double, so "1m30.5s" is 60e9 + 30.5e9 =
// 90.5e9 ns, then rounds to the nearest integer. The sign applies to the whole text, and a bare
// "0" is the only number allowed without a unit.
Result<Duration> ParseDuration(std::string_view s) {
  const std::string orig(s);
  auto bad = [&] { return Failf("time: invalid duration {}", Quote(orig)); };
  bool neg = false;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
    neg = s[0] == '-';
    s.remove_prefix(1);
  }
  if (s == "0") return Duration{0};
  if (s.empty()) return bad();
  long double total = 0;
  while (!s.empty()) {
    size_t i = 0;
    long double value = 0;
    bool digits = false;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
      value = value * 10 + (s[i] - '0');
      ++i;
      digits = true;
    }
    if (i < s.size() && s[i] == '.') {
      ++i;
      long double scale = 0.1L;
      while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
        value += (s[i] - '0') * scale;
        scale /= 10;
        ++i;
        digits = true;
      }
    }
    if (!digits) return bad();
    size_t u = i;
    while (u < s.size() && !(s[u] >= '0' && s[u] <= '9') && s[u] != '.') ++u;
    // The unit runs up to the next digit or dot, so "1h30m" yields "h" first and the multibyte µ
    // stays whole.
    std::string_view unit = s.substr(i, u - i);
    long double mult;
    if (unit == "ns")
      mult = 1;
    else if (unit == "us" || unit == "µs" || unit == "μs")
      mult = 1e3L;
    else if (unit == "ms")
      mult = 1e6L;
    else if (unit == "s")
      mult = 1e9L;
    else if (unit == "m")
      mult = 60e9L;
    else if (unit == "h")
      mult = 3600e9L;
    else if (unit.empty())
      return Failf("time: missing unit in duration {}", Quote(orig));
    else
      return Failf("time: unknown unit {} in duration {}", Quote(std::string(unit)), Quote(orig));
    total += value * mult;
    // Checked after each term, just under the int64 limit of about 9.22e18 ns, so the rounding
    // below stays in range.
    if (total > 9.2e18L) return bad();
    s.remove_prefix(u);
  }
  auto ns = static_cast<int64_t>(std::llround(total));
  return Duration{neg ? -ns : ns};
}

std::string FormatDuration(Duration d) {
  int64_t ns = d.count();
  if (ns == 0) return "0s";
  std::string sign = ns < 0 ? "-" : "";
  // Negated as -(ns+1)+1 in unsigned arithmetic, so the most negative value does not overflow.
  uint64_t u = ns < 0 ? static_cast<uint64_t>(-(ns + 1)) + 1 : static_cast<uint64_t>(ns);
  // frac(1005, 1000) pads the remainder "5" to "005" and gives "1.005"; frac(1500000, 1000000)
  // trims trailing zeros and gives "1.5".
  auto frac = [](uint64_t v, uint64_t unit) {
    std::string whole = std::to_string(v / unit);
    uint64_t rem = v % unit;
    if (rem == 0) return whole;
    std::string digits = std::to_string(rem);
    std::string pad(std::to_string(unit).size() - 1 - digits.size(), '0');
    std::string f = pad + digits;
    while (!f.empty() && f.back() == '0') f.pop_back();
    return whole + "." + f;
  };
  if (u < 1000) return sign + std::to_string(u) + "ns";
  if (u < 1000000) return sign + frac(u, 1000) + "µs";
  if (u < 1000000000) return sign + frac(u, 1000000) + "ms";
  uint64_t secsTotal = u / 1000000000;
  uint64_t h = secsTotal / 3600;
  uint64_t m = (secsTotal % 3600) / 60;
  // Seconds are the remainder within the minute: 3723.5 s gives h=1, m=2 and "1h2m3.5s". Once
  // hours print, minutes print too, so two hours gives "2h0m0s".
  std::string secs = frac(u % 60000000000ULL, 1000000000);
  if (h > 0) return sign + std::to_string(h) + "h" + std::to_string(m) + "m" + secs + "s";
  if (m > 0) return sign + std::to_string(m) + "m" + secs + "s";
  return sign + secs + "s";
}

// The default is written into the target at once, so it holds even when the flag never appears.
// The pointer must stay valid until Parse is done. A false default leaves defText empty, and Usage
// then shows no default.
void FlagSet::Bool(const std::string& name, bool* target, bool def, const std::string& usage) {
  *target = def;
  flags_.push_back({name, Kind::Bool, target, usage, def ? "true" : ""});
}

void FlagSet::String(const std::string& name, std::string* target, const std::string& def, const std::string& usage) {
  *target = def;
  flags_.push_back({name, Kind::String, target, usage, def.empty() ? "" : Quote(def)});
}

void FlagSet::Duration(const std::string& name, flags::Duration* target, flags::Duration def,
                       const std::string& usage) {
  *target = def;
  flags_.push_back({name, Kind::Duration, target, usage, def.count() == 0 ? "" : FormatDuration(def)});
}

// Returns the first flag registered under the name.
FlagSet::Flag* FlagSet::find(std::string_view name) {
  for (auto& f : flags_)
    if (f.name == name) return &f;
  return nullptr;
}

FlagSet::Parsed FlagSet::Parse(const std::vector<std::string>& args) {
  rest_.clear();
  size_t i = 0;
  while (i < args.size()) {
    const std::string& word = args[i];
    // A word with no leading hyphen, or a single character, ends the flags and becomes the first
    // word of rest_.
    if (word.size() < 2 || word[0] != '-') break;  // a positional word, or a lone "-"
    size_t hyphens = 1;
    if (word[1] == '-') {
      hyphens = 2;
      if (word.size() == 2) {  // "--" ends the flags and is consumed
        ++i;
        break;
      }
    }
    std::string body = word.substr(hyphens);
    // Three leading hyphens or a name that starts with '=' are errors, e.g. "---x" or "-=1".
    if (body.empty() || body[0] == '-' || body[0] == '=') return {Outcome::Error, "bad flag syntax: " + word};
    ++i;
    std::string name = body;
    std::string value;
    bool hasValue = false;
    if (auto eq = body.find('='); eq != std::string::npos) {
      name = body.substr(0, eq);
      value = body.substr(eq + 1);
      hasValue = true;
    }
    Flag* f = find(name);
    if (!f) {
      // Help and error results return before rest_ is filled, so Args() stays empty. Flags parsed
      // before the failing word keep the values already written.
      if (name == "h" || name == "help") return {Outcome::Help, ""};
      return {Outcome::Error, "flag provided but not defined: -" + name};
    }
    switch (f->kind) {
      case Kind::Bool: {
        // A boolean never takes the next word: "--v false" sets v to true and stops at the
        // positional word "false".
        bool b = true;
        if (hasValue && !parseBool(value, b))
          return {Outcome::Error, "invalid boolean value " + Quote(value) + " for -" + name + ": parse error"};
        *static_cast<bool*>(f->target) = b;
        break;
      }
      case Kind::String:
      case Kind::Duration: {
        if (!hasValue) {
          if (i >= args.size()) return {Outcome::Error, "flag needs an argument: -" + name};
          // The next word is taken even if it starts with a hyphen, so "--name -x" sets name to
          // "-x".
          value = args[i++];
        }
        if (f->kind == Kind::String) {
          *static_cast<std::string*>(f->target) = value;
        } else {
          auto d = ParseDuration(value);
          if (!d) return {Outcome::Error, "invalid value " + Quote(value) + " for flag -" + name + ": parse error"};
          *static_cast<flags::Duration*>(f->target) = *d;
        }
        break;
      }
    }
  }
  rest_.assign(args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
  return {};
}

// Sorts pointers, so flags_ keeps its registration order. Every entry is printed with two hyphens.
std::string FlagSet::Usage() const {
  std::vector<const Flag*> sorted;
  for (const auto& f : flags_) sorted.push_back(&f);
  std::sort(sorted.begin(), sorted.end(), [](const Flag* a, const Flag* b) { return a->name < b->name; });
  std::string out = "Usage of " + program_ + ":\n";
  for (const Flag* f : sorted) {
    out += "  --" + f->name;
    if (f->kind == Kind::String) out += " string";
    if (f->kind == Kind::Duration) out += " duration";
    out += "\n    \t" + f->usage;
    if (!f->defText.empty()) out += " (default " + f->defText + ")";
    out += "\n";
  }
  return out;
}

}  // namespace platform::flags
