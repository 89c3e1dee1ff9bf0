/*
 * Gives every screen its colours and styled text: account colour and emoji lookups, grade lookups
 * on caller-held tables, named styles, rainbow colouring and small text builders. All rainbow
 * colours come from a lazily built table of 360 whole hues at fixed saturation and lightness,
 * indexed through wrapHue. RainbowLine adds a per-thread cache of bold opening codes per hue,
 * rebuilt whenever the colour profile changes, and merges neighbouring glyphs that share codes.
 * The builders stack on these: separators and rules are RainbowLine over repeated box characters,
 * and titles and cursor marks use RainbowString.
 */
#include "theme/theme.h"

#include <utf8proc.h>

#include <algorithm>
#include <array>
#include <mutex>
#include <random>

#include "platform/term/render.h"
#include "platform/text.h"

namespace theme {
namespace {

namespace text = platform::text;

constexpr double kSaturation = 0.85;
constexpr double kLightness = 0.65;

// Folds any hue into 0..359, negatives included: -30 gives ((-30 % 360) + 360) % 360 = 330, and
// 725 gives 5.
int wrapHue(long long h) { return static_cast<int>(((h % 360) + 360) % 360); }

// Every rainbow colour is one of 360 whole hues: worked out once.
const std::string& hueColor(int hue) {
  static const auto table = [] {
    std::array<std::string, 360> t;
    for (int h = 0; h < 360; ++h) t[static_cast<size_t>(h)] = style::HSLToHex(h, kSaturation, kLightness);
    return t;
  }();
  return table[static_cast<size_t>(hue)];
}

// A missing key and an empty value both come back empty, so callers treat them alike.
std::string lookup(const std::map<std::string, std::string, std::less<>>& m, std::string_view key) {
  auto it = m.find(key);
  return it == m.end() ? std::string() : it->second;
}

// Upper-cases code point by code point, so a character whose capital takes several code points
// keeps its one-to-one mapping.
std::string upper(std::string_view s) {
  std::u32string cps = text::Decode(s);
  for (auto& cp : cps) cp = static_cast<char32_t>(utf8proc_toupper(static_cast<utf8proc_int32_t>(cp)));
  return text::Encode(cps);
}

std::string repeat(std::string_view unit, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += unit;
  return out;
}

}  // namespace

// ---- Tables -------------------------------------------------------------------

const std::map<std::string, std::string> UserColors = {
    {"vasco", "#00e5ff"}, {"selim", "#ffd600"}, {"teodor", "#ff4081"}, {"odile", "#ff9100"}, {"system", "#aa00ff"},
};

const std::map<std::string, std::string> UserEmojis = {
    {"vasco", "🚀"}, {"selim", "\u26A1"}, {"teodor", "🔥"}, {"odile", "💃"}, {"system", "🦤"},
};

const std::array<std::string_view, 8> SessionColors = {"red",    "blue",   "green", "yellow",
                                                       "purple", "orange", "pink",  "cyan"};

// ---- Named styles ----------------------------------------------------------------

const style::Style Dim = style::Style().Faint();
const style::Style Bold = style::Style().Bold();
const style::Style Active = style::Style().Foreground("#00ff00");
const style::Style Warning = style::Style().Foreground("#ff9800");
const style::Style Error = style::Style().Foreground("#ff1744");
const style::Style Success = style::Style().Foreground("#00e676");
const style::Style StarFull = style::Style().Foreground("#ffd700");
const style::Style StarEmpty = style::Style().Foreground("#666666");
const style::Style Placeholder = style::Style().Foreground("#444444");
const style::Style PreviewURL = style::Style().Foreground("#00e676").Faint();
const style::Style MetaText = style::Style().Foreground("#8a8aa0");
const style::Style badgeText = style::Style().Foreground("#080812").Bold().Padding(0, 1);
const style::Style subtleBadgeText = style::Style().Foreground("#d7d7e8").Background("#24243d").Padding(0, 1);

// ---- Lookups -------------------------------------------------------------------

std::string UserColor(std::string_view name) {
  // The key is copied into a std::string because these maps use the default comparator, which has
  // no string_view lookup.
  auto it = UserColors.find(std::string(name));
  return it == UserColors.end() ? std::string(kSystemColor) : it->second;
}

std::string UserEmoji(const GradeTables& grades, std::string_view name) {
  std::string icon = lookup(grades.userGradeIcons, name);
  if (!icon.empty()) return icon;
  auto it = UserEmojis.find(std::string(name));
  return it == UserEmojis.end() ? std::string(kDefaultEmoji) : it->second;
}

std::string UserGradeLabel(const GradeTables& grades, std::string_view name) {
  std::string label = lookup(grades.userGradeLabels, name);
  return label.empty() ? std::string(name) : label;
}

void SetUserGradeIcon(GradeTables& grades, std::string_view name, std::string_view icon) {
  grades.userGradeIcons.insert_or_assign(std::string(name), std::string(icon));
}

void SetUserGradeLabel(GradeTables& grades, std::string_view name, std::string_view gradeLabel) {
  grades.userGradeLabels.insert_or_assign(std::string(name), std::string(gradeLabel));
}

std::string RandomColor() {
  // The generator is shared by all callers, so each draw happens under this mutex.
  static std::mutex mu;
  static std::mt19937 gen{std::random_device{}()};
  std::lock_guard lock(mu);
  std::uniform_int_distribution<size_t> pick(0, SessionColors.size() - 1);
  return std::string(SessionColors[pick(gen)]);
}

// ---- Rainbow -------------------------------------------------------------------

std::vector<std::string> Rainbow(int steps, int offset) {
  std::vector<std::string> out;
  if (steps <= 0) return out;
  out.reserve(static_cast<size_t>(steps));
  for (int i = 0; i < steps; ++i) {
    // Each hue is computed in long long before wrapping; steps 4 with offset 10 gives hues 10,
    // 100, 190 and 280.
    long long hue = static_cast<long long>(i) * 360 / steps + offset;
    out.push_back(hueColor(wrapHue(hue)));
  }
  return out;
}

std::string RainbowColor(int steps, int offset, int i) {
  // Uses the same formula as Rainbow, so for 0 <= i < steps it matches Rainbow(steps, offset)[i]
  // without building the vector.
  return hueColor(wrapHue(static_cast<long long>(i) * 360 / steps + offset));
}

std::string RainbowString(std::string_view s, int offset) {
  if (s.empty()) return {};
  return style::Style().Foreground(hueColor(wrapHue(offset))).Render(s);
}

namespace {

// The codes around one bold glyph of each hue, for the colour profile in use
// (Render's own, worked out once per hue).
struct BoldHues {
  // -1 matches no profile, so the first call on each thread builds the table.
  int profile = -1;
  std::array<std::string, 360> open;
  std::string close;
};

const BoldHues& boldHues() {
  // thread_local lets each thread build and read its own copy without a lock.
  thread_local BoldHues t;
  int now = static_cast<int>(style::CurrentColorProfile());
  if (t.profile != now) {
    for (int h = 0; h < 360; ++h)
      t.open[static_cast<size_t>(h)] = style::Style().Bold().Foreground(hueColor(h)).openCodes();
    // One closing sequence, taken from hue 0, ends a run of any hue.
    t.close = style::Style().Bold().Foreground(hueColor(0)).closeCodes();
    t.profile = now;
  }
  return t;
}

}  // namespace

std::string RainbowLine(std::string_view s, int offset) {
  if (s.empty()) return std::string(s);
  std::u32string cps = text::Decode(s);
  auto plain = [](char32_t cp) { return cp == U' ' || cp == U'\t'; };
  // Hues are spread over visible characters only, so "ab c" with offset 0 colours a, b and c at 0,
  // 120 and 240 while the blank takes no hue.
  int visible = static_cast<int>(std::count_if(cps.begin(), cps.end(), [&](char32_t cp) { return !plain(cp); }));
  if (visible == 0) return std::string(s);
  const BoldHues& hues = boldHues();
  std::string out;
  out.reserve(s.size() + static_cast<size_t>(visible) * 24);
  // Neighbouring glyphs whose codes are the same (most of them outside true
  // colour) share one opening and one closing: the line looks the same and
  // an idle launcher sends a fraction of the bytes at every animation frame.
  const std::string* open = nullptr;
  std::string gap;  // blanks met inside a run, kept plain unless the run goes on
  auto closeRun = [&] {
    if (open) out += hues.close;
    open = nullptr;
    out += gap;
    gap.clear();
  };
  int next = 0;
  for (char32_t cp : cps) {
    if (plain(cp)) {
      (open ? gap : out) += static_cast<char>(cp);
      continue;
    }
    // next counts visible glyphs only, matching the divisor visible, so the last glyph's hue stays
    // short of offset + 360.
    int hue = wrapHue(static_cast<long long>(next++) * 360 / visible + offset);
    std::string glyph = text::Encode(cp);
    // A line break or an escape takes Render's long road.
    if (cp == U'\n' || cp == U'\r' || cp == 0x1b) {
      closeRun();
      out += style::Style().Bold().Foreground(hueColor(hue)).Render(glyph);
      continue;
    }
    const std::string& codes = hues.open[static_cast<size_t>(hue)];
    // Compares code contents, not hues: distinct hues that render to the same codes under a
    // reduced profile still share one run.
    if (open && *open == codes) {
      // A blank under bold and a foreground colour shows as a blank.
      out += gap;
      gap.clear();
    } else {
      closeRun();
      out += codes;
      open = &codes;
    }
    out += glyph;
  }
  closeRun();
  return out;
}

// ---- Builders -------------------------------------------------------------------

std::string RenderSeparator(int width, int offset) {
  // A width of zero or less falls back to 60 cells of rule.
  if (width <= 0) width = 60;
  return RainbowLine(repeat("━", width), offset);
}

std::string RenderHeaderWithGrade(int offset, int width, std::string_view gradeLine) {
  int w = width > 0 ? width : 60;
  // Centres by code points; at width 60 the 14-code-point title gets (60 - 14) / 2 = 23 leading
  // spaces, and a title wider than the width gets none.
  int pad = (w - static_cast<int>(text::RuneCount(kHeaderTitle))) / 2;
  std::string title(kHeaderTitle);
  if (pad > 0) title = std::string(static_cast<size_t>(pad), ' ') + title;
  std::string out = "\n" + RainbowString(title, offset);
  if (!gradeLine.empty()) {
    out += "\n";
    out += gradeLine;
  }
  // The separator's hue is shifted a quarter turn from the title's.
  out += "\n" + RenderSeparator(w, offset + 90) + "\n";
  return out;
}

int ContentWidth(int width) {
  // An unknown width gives 72, a narrow terminal keeps its full width below 48, and wider ones are
  // capped at 104.
  if (width <= 0) return 72;
  if (width < 48) return width;
  return std::min(width, 104);
}

std::string MagicRule(int width, int offset) {
  // The rule leaves room for its two-space indent and stays between 18 and 64: width 80 gives
  // min(80, 104) - 4 = 76, clamped to 64; width 10 gives 6, raised to 18.
  int n = std::clamp(ContentWidth(width) - 4, 18, 64);
  return "  " + RainbowLine(repeat("─", n), offset);
}

std::string CenterBlock(std::string_view block, int width) {
  auto lines = text::Split(block, "\n");
  int maxW = 0;
  for (const auto& l : lines) maxW = std::max(maxW, static_cast<int>(text::RuneCount(l)));
  // A block wider than the width gets no padding rather than a negative count.
  int pad = std::max(0, (width - maxW) / 2);
  std::string prefix(static_cast<size_t>(pad), ' ');
  for (auto& l : lines) l = prefix + l;
  return text::Join(lines, "\n");
}

std::string Shortcut(std::string_view letter) { return style::Style().Bold().Foreground("#ffffff").Render(letter); }

std::string ShortcutBar(const std::vector<std::string>& items) {
  std::vector<std::string> pairs;
  // i + 1 < size stops before an unpaired last key and never underflows on an empty list.
  for (size_t i = 0; i + 1 < items.size(); i += 2) pairs.push_back(Shortcut(items[i]) + " " + Dim.Render(items[i + 1]));
  if (pairs.empty()) return {};
  // A key bar stays on the screen however short the terminal.
  return std::string(platform::term::kKeepLine) + text::Join(pairs, "   ");
}

std::string ScreenTitle(std::string_view icon, std::string_view label, int offset) {
  // A screen's title stays on the screen however short the terminal.
  return std::string(platform::term::kKeepLine) + RainbowString(std::string(icon) + "  " + upper(label), offset);
}

std::string SectionTitle(std::string_view icon, std::string_view label, int offset) {
  return std::string(icon) + " " + RainbowString(label, offset);
}

std::string CursorMark(bool selected, int offset) {
  if (!selected) return "  ";
  static constexpr std::array<std::string_view, 4> marks = {"›", "»", "▸", "›"};
  // The mark changes every 12 steps of offset and wraps negatives: offset 30 gives 30 / 12 = 2,
  // which is "▸".
  size_t idx = static_cast<size_t>(((offset / 12) % 4 + 4) % 4);
  // The selected row stays on the screen however long the list.
  return std::string(platform::term::kFocusLine) + RainbowString(marks[idx], offset) + " ";
}

std::string Badge(std::string_view label, std::string_view bg) { return badgeText.Background(bg).Render(label); }

std::string SoftBadge(std::string_view label) { return subtleBadgeText.Render(label); }

std::string Meta(const std::vector<std::string>& parts) {
  std::vector<std::string> kept;
  for (const auto& p : parts) {
    // Blank parts are dropped by their trimmed form, but kept parts keep their own spaces.
    if (!text::Trim(p).empty()) kept.push_back(p);
  }
  return MetaText.Render(text::Join(kept, " · "));
}

std::string Truncate(std::string_view s, int max) {
  if (max <= 0) return {};
  // A cut keeps max - 1 code points plus the ellipsis, so "abcdef" with max 4 becomes "abc…".
  if (text::RuneCount(s) <= static_cast<size_t>(max)) return std::string(s);
  if (max == 1) return "…";
  return text::TakeRunes(s, static_cast<size_t>(max - 1)) + "…";
}

}  // namespace theme
