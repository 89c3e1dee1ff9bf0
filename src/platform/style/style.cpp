/*
 * Turns text into terminal output with ANSI escape sequences, from colour conversion up to
 * bordered, padded and aligned blocks. Render normalizes input, splits it into lines, optionally
 * word-wraps them with wrapLine, then makes each line carry its own attributes with
 * carryAttributes before styleLine colours it and padding, border and margins are added around it.
 * SgrState tracks the attributes that SGR sequences inside the text switch on and off, so that
 * they can be closed and reopened at line breaks. The block helpers at the end measure, pad and
 * combine rendered blocks line by line. The colour profile is process-wide state in gProfile, read
 * whenever a colour is written.
 */
#include "platform/style/style.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <map>

#include <fmt/format.h>

#include "platform/ascii.h"
#include "platform/proc.h"

namespace style {
namespace {

namespace width = platform::width;
namespace text = platform::text;

constexpr int kTabWidth = 4;

// Named apart from Style::Width, which would hide it inside member functions.
int cellWidth(std::string_view s) { return width::Width(s); }

// Holds -1 until a profile is detected or set, otherwise the int value of a ColorProfile; it is
// shared by CurrentColorProfile and SetColorProfile.
std::atomic<int> gProfile{-1};

// A zero or negative count gives an empty string, so callers may pass a computed gap without
// checking it.
std::string spaces(int n) { return n > 0 ? std::string(static_cast<size_t>(n), ' ') : std::string(); }

// "38;2;r;g;b" or "38;5;n" (base 38 for foreground, 48 for background).
std::string colorParams(const std::string& hex, int base) {
  // A malformed or empty colour yields no parameters, and callers skip empty results; for example
  // "#ff0000" with base 38 gives "38;2;255;0;0" under TrueColor, and "38;5;196" otherwise.
  auto c = ParseHex(hex);
  if (!c) return {};
  if (CurrentColorProfile() == ColorProfile::TrueColor) return fmt::format("{};2;{};{};{}", base, c->r, c->g, c->b);
  return fmt::format("{};5;{}", base, ToANSI256(*c));
}

// Only the second byte and the final byte are checked; the first byte is taken to be ESC because
// callers pass escape pieces.
bool isSgr(std::string_view esc) { return esc.size() >= 3 && esc[1] == '[' && esc.back() == 'm'; }

// The numeric parameters of an SGR sequence; "ESC[m" is one parameter 0.
std::vector<int> sgrParams(std::string_view esc) {
  // Drops the "ESC[" prefix and the final "m"; the size of at least 3 comes from isSgr.
  std::string_view body = esc.substr(2, esc.size() - 3);
  std::vector<int> out;
  for (const auto& part : text::Split(body, ";")) {
    int v = 0;
    // Each field keeps only its leading digits, so an empty field reads as 0: "1;;31" gives 1, 0,
    // 31; the cap stops a long digit run from overflowing int.
    for (char ch : part) {
      if (ch < '0' || ch > '9') break;
      v = v * 10 + (ch - '0');
      if (v > 100000) break;
    }
    out.push_back(v);
  }
  if (out.empty()) out.push_back(0);
  return out;
}

// The attributes set by the SGR sequences seen so far, one entry per kind,
// so that they can be closed at a line's end and opened again on the next.
class SgrState {
 public:
  void Apply(std::string_view esc) {
    auto p = sgrParams(esc);
    for (size_t i = 0; i < p.size(); ++i) {
      int v = p[i];
      if (v == 38 || v == 48 || v == 58) {
        // Extended colours carry their own sub-parameters.
        size_t n = (i + 1 < p.size() && p[i + 1] == 5) ? 2 : (i + 1 < p.size() && p[i + 1] == 2) ? 4 : 0;
        std::string value = std::to_string(v);
        for (size_t k = 1; k <= n && i + k < p.size(); ++k) value += ";" + std::to_string(p[i + k]);
        i += n;
        if (v == 38) set_[Kind::Fg] = value;
        if (v == 48) set_[Kind::Bg] = value;
        continue;
      }
      switch (v) {
        // A full reset forgets every attribute, so nothing is reopened on the next line.
        case 0: set_.clear(); break;
        case 1: set_[Kind::Bold] = "1"; break;
        case 2: set_[Kind::Faint] = "2"; break;
        case 3: set_[Kind::Italic] = "3"; break;
        case 4: set_[Kind::Underline] = "4"; break;
        case 5:
        // Both blink codes share one slot, so the later one replaces the earlier.
        case 6: set_[Kind::Blink] = std::to_string(v); break;
        case 7: set_[Kind::Reverse] = "7"; break;
        case 8: set_[Kind::Conceal] = "8"; break;
        case 9: set_[Kind::Strike] = "9"; break;
        // Code 22 turns off both bold and faint, matching offCode, which maps both kinds to 22.
        case 22:
          set_.erase(Kind::Bold);
          set_.erase(Kind::Faint);
          break;
        case 23: set_.erase(Kind::Italic); break;
        case 24: set_.erase(Kind::Underline); break;
        case 25: set_.erase(Kind::Blink); break;
        case 27: set_.erase(Kind::Reverse); break;
        case 28: set_.erase(Kind::Conceal); break;
        case 29: set_.erase(Kind::Strike); break;
        case 39: set_.erase(Kind::Fg); break;
        case 49: set_.erase(Kind::Bg); break;
        default:
          // A basic or bright colour replaces any extended colour stored for the same side.
          if ((v >= 30 && v <= 37) || (v >= 90 && v <= 97)) set_[Kind::Fg] = std::to_string(v);
          if ((v >= 40 && v <= 47) || (v >= 100 && v <= 107)) set_[Kind::Bg] = std::to_string(v);
          break;
      }
    }
  }

  // The map orders entries by Kind, so the reopening sequence has a fixed order whatever order the
  // codes arrived in.
  std::string Open() const {
    if (set_.empty()) return {};
    std::vector<std::string> parts;
    for (const auto& [k, v] : set_) parts.push_back(v);
    return "\x1b[" + text::Join(parts, ";") + "m";
  }

  std::string Close() const {
    if (set_.empty()) return {};
    std::vector<std::string> parts;
    for (const auto& [k, v] : set_) {
      std::string off = offCode(k);
      // Bold and faint share 22, so duplicates are dropped: bold, faint and a foreground give
      // "ESC[22;39m".
      if (std::find(parts.begin(), parts.end(), off) == parts.end()) parts.push_back(off);
    }
    return "\x1b[" + text::Join(parts, ";") + "m";
  }

 private:
  enum class Kind { Bold, Faint, Italic, Underline, Blink, Reverse, Conceal, Strike, Fg, Bg };
  static std::string offCode(Kind k) {
    switch (k) {
      case Kind::Bold:
      case Kind::Faint: return "22";
      case Kind::Italic: return "23";
      case Kind::Underline: return "24";
      case Kind::Blink: return "25";
      case Kind::Reverse: return "27";
      case Kind::Conceal: return "28";
      case Kind::Strike: return "29";
      case Kind::Fg: return "39";
      case Kind::Bg: return "49";
    }
    return "0";
  }
  // At most one entry per Kind, each holding the parameter text that reopens it.
  std::map<Kind, std::string> set_;
};

// Makes every line self-contained: attributes still active at a line's end
// are closed there and opened again at the start of the next line, so
// borders and padding next to the line never take its colours.
std::vector<std::string> carryAttributes(const std::vector<std::string>& lines) {
  std::vector<std::string> out;
  out.reserve(lines.size());
  // The state lives across lines: each line starts by reopening what earlier lines left active,
  // then its own sequences update the state before its end is closed.
  SgrState state;
  for (const auto& line : lines) {
    std::string l = state.Open();
    // Lines without ESC cannot change the state, so their pieces are not scanned.
    if (line.find('\x1b') != std::string::npos) {
      for (const auto& p : width::Pieces(line)) {
        if (p.escape && isSgr(p.bytes)) state.Apply(p.bytes);
      }
    }
    l += line;
    l += state.Close();
    out.push_back(std::move(l));
  }
  return out;
}

// Word wrap of one line without line breaks.
std::vector<std::string> wrapLine(std::string_view line, int cells) {
  // cur is the line being built, word the pending run of non-space pieces with any escapes, and
  // gap the spaces before it; widths are tracked apart because escapes take no cells.
  std::vector<std::string> out;
  std::string cur, word, gap;
  int curW = 0, wordW = 0, gapW = 0;

  auto emit = [&] {
    out.push_back(std::move(cur));
    cur.clear();
    curW = 0;
  };
  // Appends text cutting it wherever the line is full.
  auto hardAppend = [&](std::string_view t) {
    for (const auto& p : width::Pieces(t)) {
      // Escapes never cause a break, and a break needs text already on the line, so a single piece
      // wider than cells still lands on a line of its own.
      if (!p.escape && curW > 0 && curW + p.cells > cells) emit();
      cur.append(p.bytes);
      curW += p.cells;
    }
  };
  auto flush = [&] {
    // Example with cells 5 and "aa bb cc": "aa" fits, then 2+1+2=5 fits giving "aa bb", then
    // 5+1+2=8 does not, so "aa bb" is emitted and "cc" starts the next line.
    if (curW + gapW + wordW <= cells) {
      cur += gap;
      cur += word;
      curW += gapW + wordW;
    } else if (curW == 0) {
      hardAppend(gap + word);
    } else {
      // The blanks at the break are dropped.
      emit();
      if (wordW <= cells) {
        cur = word;
        curW = wordW;
      } else {
        hardAppend(word);
      }
    }
    word.clear();
    gap.clear();
    wordW = gapW = 0;
  };

  for (const auto& p : width::Pieces(line)) {
    // Escapes join the current word so they stay with the text beside them and never end a word.
    if (p.escape) {
      word.append(p.bytes);
    } else if (p.bytes == " ") {
      if (!word.empty()) flush();
      gap += ' ';
      ++gapW;
    } else {
      word.append(p.bytes);
      wordW += p.cells;
    }
  }
  // Trailing spaces are kept only when they still fit on the last line.
  if (!word.empty()) {
    flush();
  } else if (gapW > 0 && curW + gapW <= cells) {
    cur += gap;
  }
  // The last line is always pushed, so an empty input line gives one empty output line.
  out.push_back(std::move(cur));
  return out;
}

std::string normalize(std::string_view t) {
  // CRLF is folded before splitting on "\n"; a lone CR is left in place.
  std::string s = text::ReplaceAll(t, "\r\n", "\n");
  return text::ReplaceAll(s, "\t", spaces(kTabWidth));
}

std::vector<std::string> splitLines(std::string_view block) { return text::Split(block, "\n"); }

int leftShare(int gap, Position pos) {
  if (gap <= 0) return 0;
  pos = std::clamp(pos, 0.0, 1.0);
  // The fraction is truncated: gap 5 at Center gives 2 on the left and 3 on the right.
  return std::clamp(static_cast<int>(gap * pos), 0, gap);
}

std::string repeatToWidth(const std::string& unit, int cells) {
  // A zero-width unit counts as one cell so the loop always advances; cells the unit cannot fill
  // exactly become spaces, e.g. a two-cell unit in 5 cells gives two units and one space.
  int w = std::max(1, cellWidth(unit));
  std::string out;
  for (int used = 0; used + w <= cells; used += w) out += unit;
  int rest = cells - cellWidth(out);
  out += spaces(rest);
  return out;
}

}  // namespace

// ---- Colours ----------------------------------------------------------------

ColorProfile DetectColorProfile() {
  std::string colorterm = text::AsciiLower(platform::proc::Getenv("COLORTERM"));
  if (colorterm == "truecolor" || colorterm == "24bit") return ColorProfile::TrueColor;
  std::string term = text::AsciiLower(platform::proc::Getenv("TERM"));
  if (text::Contains(term, "direct") || text::Contains(term, "truecolor") || text::Contains(term, "24bit")) {
    return ColorProfile::TrueColor;
  }
  return ColorProfile::ANSI256;
}

ColorProfile CurrentColorProfile() {
  // A relaxed load is enough here because only the int value itself is shared.
  int p = gProfile.load(std::memory_order_relaxed);
  if (p < 0) {
    p = static_cast<int>(DetectColorProfile());
    int expected = -1;
    // Concurrent first callers agree on one value: whoever loses the exchange adopts the stored
    // one, which also covers a SetColorProfile made in between.
    if (!gProfile.compare_exchange_strong(expected, p)) p = expected;
  }
  return static_cast<ColorProfile>(p);
}

void SetColorProfile(ColorProfile profile) { gProfile.store(static_cast<int>(profile)); }

std::optional<RGB> ParseHex(std::string_view hex) {
  // The leading '#' is required.
  if (hex.empty() || hex[0] != '#') return std::nullopt;
  hex.remove_prefix(1);
  using platform::text::HexDigit;
  // Every character is checked before the length, so "#12g" is rejected like a wrong length.
  for (char c : hex) {
    if (HexDigit(c) < 0) return std::nullopt;
  }
  if (hex.size() == 6) {
    return RGB{HexDigit(hex[0]) * 16 + HexDigit(hex[1]), HexDigit(hex[2]) * 16 + HexDigit(hex[3]),
               HexDigit(hex[4]) * 16 + HexDigit(hex[5])};
  }
  // Each short digit is doubled by multiplying by 17: "#fa0" gives 255, 170, 0.
  if (hex.size() == 3) return RGB{HexDigit(hex[0]) * 17, HexDigit(hex[1]) * 17, HexDigit(hex[2]) * 17};
  return std::nullopt;
}

std::string ToHex(RGB c) {
  // Out-of-range channels are clamped so the output always has two hex digits per channel.
  auto ch = [](int v) { return std::clamp(v, 0, 255); };
  return fmt::format("#{:02x}{:02x}{:02x}", ch(c.r), ch(c.g), ch(c.b));
}

std::string HSLToHex(double hue, double saturation, double lightness) {
  double h = std::fmod(hue, 360.0);
  if (h < 0) h += 360.0;
  double s = std::clamp(saturation, 0.0, 1.0);
  double l = std::clamp(lightness, 0.0, 1.0);
  // c is the chroma, x the middle component and m the lightness offset; hue 0, saturation 1,
  // lightness 0.5 give c=1, x=0, m=0 and so "#ff0000".
  double c = (1.0 - std::fabs(2.0 * l - 1.0)) * s;
  double x = c * (1.0 - std::fabs(std::fmod(h / 60.0, 2.0) - 1.0));
  double m = l - c / 2.0;
  double r = 0, g = 0, b = 0;
  if (h < 60) {
    r = c, g = x;
  } else if (h < 120) {
    r = x, g = c;
  } else if (h < 180) {
    g = c, b = x;
  } else if (h < 240) {
    g = x, b = c;
  } else if (h < 300) {
    r = x, b = c;
  } else {
    r = c, b = x;
  }
  auto scale = [m](double v) { return static_cast<int>(std::lround((v + m) * 255.0)); };
  return ToHex(RGB{scale(r), scale(g), scale(b)});
}

int ToANSI256(RGB c) {
  // The six component levels of the palette's 6x6x6 colour cube, indices 16 to 231.
  static constexpr int levels[6] = {0, 95, 135, 175, 215, 255};
  auto nearest = [](int v) {
    int best = 0;
    for (int i = 1; i < 6; ++i) {
      // The strict comparison keeps the lower index on ties.
      if (std::abs(levels[i] - v) < std::abs(levels[best] - v)) best = i;
    }
    return best;
  };
  auto dist = [](int r1, int g1, int b1, int r2, int g2, int b2) {
    return (r1 - r2) * (r1 - r2) + (g1 - g2) * (g1 - g2) + (b1 - b2) * (b1 - b2);
  };
  int ri = nearest(c.r), gi = nearest(c.g), bi = nearest(c.b);
  int cubeDist = dist(c.r, c.g, c.b, levels[ri], levels[gi], levels[bi]);
  int avg = (c.r + c.g + c.b) / 3;
  // The grey ramp, indices 232 to 255, has values 8+10k, and subtracting 3 before dividing rounds
  // to the nearest step: average 128 gives step 12, value 128, index 244.
  int grey = std::clamp((avg - 8 + 5) / 10, 0, 23);
  int gv = 8 + 10 * grey;
  int greyDist = dist(c.r, c.g, c.b, gv, gv, gv);
  // The grey ramp wins only when strictly closer; ties go to the cube. For "#ff0000" the cube
  // gives 16+36*5 = 196.
  if (greyDist < cubeDist) return 232 + grey;
  return 16 + 36 * ri + 6 * gi + bi;
}

// ---- Borders ----------------------------------------------------------------

Border RoundedBorder() { return Border{"─", "─", "│", "│", "╭", "╮", "╰", "╯"}; }
Border DoubleBorder() { return Border{"═", "═", "║", "║", "╔", "╗", "╚", "╝"}; }

// ---- Style setters -----------------------------------------------------------

Style Style::Foreground(std::string_view hex) const {
  // Each setter works on a copy of *this and returns it, leaving the original style unchanged.
  Style s = *this;
  // The text is stored as given; ParseHex checks it only at render time, which is how a malformed
  // colour becomes no colour.
  s.fg_ = std::string(hex);
  return s;
}

Style Style::Background(std::string_view hex) const {
  Style s = *this;
  s.bg_ = std::string(hex);
  return s;
}

Style Style::Bold(bool on) const {
  Style s = *this;
  s.bold_ = on;
  return s;
}

Style Style::Faint(bool on) const {
  Style s = *this;
  s.faint_ = on;
  return s;
}

Style Style::Italic(bool on) const {
  Style s = *this;
  s.italic_ = on;
  return s;
}

Style Style::Border(const style::Border& border) const {
  Style s = *this;
  s.border_ = border;
  return s;
}

Style Style::BorderForeground(std::string_view hex) const {
  Style s = *this;
  s.border_fg_ = std::string(hex);
  return s;
}

Style Style::Padding(int all) const { return Padding(all, all, all, all); }
Style Style::Padding(int vertical, int horizontal) const { return Padding(vertical, horizontal, vertical, horizontal); }
Style Style::Padding(int top, int right, int bottom, int left) const {
  Style s = *this;
  // Negative sizes become 0 so later width sums never shrink.
  s.pad_top_ = std::max(0, top);
  s.pad_right_ = std::max(0, right);
  s.pad_bottom_ = std::max(0, bottom);
  s.pad_left_ = std::max(0, left);
  return s;
}

Style Style::Margin(int all) const { return Margin(all, all, all, all); }
Style Style::Margin(int vertical, int horizontal) const { return Margin(vertical, horizontal, vertical, horizontal); }
Style Style::Margin(int top, int right, int bottom, int left) const {
  Style s = *this;
  s.margin_top_ = std::max(0, top);
  s.margin_right_ = std::max(0, right);
  s.margin_bottom_ = std::max(0, bottom);
  s.margin_left_ = std::max(0, left);
  return s;
}

Style Style::MarginLeft(int cells) const {
  Style s = *this;
  s.margin_left_ = std::max(0, cells);
  return s;
}

Style Style::Width(int cells) const {
  Style s = *this;
  s.width_ = std::max(0, cells);
  return s;
}

Style Style::Align(Position horizontal) const {
  Style s = *this;
  s.align_ = std::clamp(horizontal, 0.0, 1.0);
  return s;
}

int Style::HorizontalFrameSize() const {
  // Border sides are measured in cells; top and bottom add one line each in VerticalFrameSize.
  int b = border_ ? cellWidth(border_->left) + cellWidth(border_->right) : 0;
  return pad_left_ + pad_right_ + margin_left_ + margin_right_ + b;
}

int Style::VerticalFrameSize() const {
  int b = border_ ? 2 : 0;
  return pad_top_ + pad_bottom_ + margin_top_ + margin_bottom_ + b;
}

// ---- Rendering ----------------------------------------------------------------

bool Style::isBlock() const {
  // A valid background alone makes a block so that lines are filled to one width in that colour; a
  // foreground alone does not.
  return width_ > 0 || border_.has_value() || pad_top_ || pad_right_ || pad_bottom_ || pad_left_ || margin_top_ ||
         margin_right_ || margin_bottom_ || margin_left_ || align_ > 0.0 || ParseHex(bg_).has_value();
}

// Example: bold with "#ff0000" under TrueColor gives "ESC[1;38;2;255;0;0m".
std::string Style::openCodes() const {
  std::vector<std::string> p;
  if (bold_) p.push_back("1");
  if (faint_) p.push_back("2");
  if (italic_) p.push_back("3");
  if (auto f = colorParams(fg_, 38); !f.empty()) p.push_back(f);
  if (auto b = colorParams(bg_, 48); !b.empty()) p.push_back(b);
  if (p.empty()) return {};
  return "\x1b[" + text::Join(p, ";") + "m";
}

// Only what openCodes switched on is switched off, never with a full reset, so an enclosing style
// survives.
std::string Style::closeCodes() const {
  std::vector<std::string> p;
  if (bold_ || faint_) p.push_back("22");
  if (italic_) p.push_back("23");
  if (ParseHex(fg_)) p.push_back("39");
  if (ParseHex(bg_)) p.push_back("49");
  if (p.empty()) return {};
  return "\x1b[" + text::Join(p, ";") + "m";
}

std::string Style::styleLine(std::string_view line) const {
  std::string open = openCodes();
  // Empty lines get no escapes at all, and a style without codes leaves text untouched.
  if (line.empty() || open.empty()) return std::string(line);
  // A plain line holds no reset to answer.
  if (line.find('\x1b') == std::string_view::npos) return open + std::string(line) + closeCodes();
  bool hasFg = ParseHex(fg_).has_value(), hasBg = ParseHex(bg_).has_value();
  // Extended colour arguments are skipped so that, for example, "38;5;39" is not taken for the
  // foreground reset 39.
  auto resetsOurs = [&](std::string_view esc) {
    auto p = sgrParams(esc);
    for (size_t i = 0; i < p.size(); ++i) {
      int v = p[i];
      if (v == 38 || v == 48 || v == 58) {
        i += (i + 1 < p.size() && p[i + 1] == 5) ? 2 : (i + 1 < p.size() && p[i + 1] == 2) ? 4 : 0;
        continue;
      }
      if (v == 0 || (v == 22 && (bold_ || faint_)) || (v == 23 && italic_) || (v == 39 && hasFg) ||
          (v == 49 && hasBg)) {
        return true;
      }
    }
    return false;
  };
  auto pieces = width::Pieces(line);
  std::string out = open;
  for (size_t i = 0; i < pieces.size(); ++i) {
    const auto& p = pieces[i];
    out.append(p.bytes);
    if (p.escape && isSgr(p.bytes) && resetsOurs(p.bytes)) {
      // The style is reopened only if visible text follows, so the line does not end in an opening
      // sequence straight before the close.
      bool textFollows = std::any_of(pieces.begin() + static_cast<long>(i) + 1, pieces.end(),
                                     [](const width::Piece& q) { return !q.escape; });
      if (textFollows) out += open;
    }
  }
  out += closeCodes();
  return out;
}

std::string Style::Render(std::string_view input) const {
  // One plain line in colours and attributes only: nothing to split, carry or wrap.
  if (!isBlock() && input.find_first_of("\n\r\t\x1b") == std::string_view::npos) return styleLine(input);
  std::string s = normalize(input);
  // A width no larger than the horizontal padding leaves no room, and text is then not wrapped.
  int room = width_ > 0 ? width_ - pad_left_ - pad_right_ : 0;
  std::vector<std::string> lines;
  if (room > 0) {
    for (const auto& l : splitLines(s)) {
      for (auto& w : wrapLine(l, room)) lines.push_back(std::move(w));
    }
  } else {
    lines = splitLines(s);
  }
  // Carrying runs before styling so each line closes and reopens the text's own attributes on its
  // own.
  lines = carryAttributes(lines);

  if (!isBlock()) {
    // Each line is styled separately so every line ends with its own close codes.
    for (auto& l : lines) l = styleLine(l);
    return text::Join(lines, "\n");
  }

  // Padding blanks take the background colour too, so the block is one coloured rectangle.
  std::string bgOpen, bgClose;
  if (auto b = colorParams(bg_, 48); !b.empty()) {
    bgOpen = "\x1b[" + b + "m";
    bgClose = "\x1b[49m";
  }
  auto blank = [&](int n) { return n > 0 ? bgOpen + spaces(n) + bgClose : std::string(); };

  int inner = room > 0 ? room : 0;
  // Lines wider than the room, such as unwrapped ones, widen the whole block.
  for (const auto& l : lines) inner = std::max(inner, cellWidth(l));

  std::vector<std::string> body;
  for (int i = 0; i < pad_top_; ++i) body.push_back(blank(pad_left_ + inner + pad_right_));
  for (const auto& l : lines) {
    int gap = inner - cellWidth(l);
    int left = leftShare(gap, align_);
    body.push_back(blank(pad_left_ + left) + styleLine(l) + blank(gap - left + pad_right_));
  }
  for (int i = 0; i < pad_bottom_; ++i) body.push_back(blank(pad_left_ + inner + pad_right_));

  int boxW = pad_left_ + inner + pad_right_;
  if (border_) {
    const auto& b = *border_;
    // Border characters get only the border colour; an empty border colour leaves them plain.
    Style paint = Style().Foreground(border_fg_);
    std::vector<std::string> framed;
    framed.push_back(paint.styleLine(b.top_left + repeatToWidth(b.top, boxW) + b.top_right));
    std::string left = paint.styleLine(b.left), right = paint.styleLine(b.right);
    for (const auto& l : body) framed.push_back(left + l + right);
    framed.push_back(paint.styleLine(b.bottom_left + repeatToWidth(b.bottom, boxW) + b.bottom_right));
    // boxW grows by the side widths so that margin rows match the framed lines.
    boxW += cellWidth(b.left) + cellWidth(b.right);
    body = std::move(framed);
  }

  std::vector<std::string> out;
  int fullW = margin_left_ + boxW + margin_right_;
  // Margins are bare spaces, never coloured.
  for (int i = 0; i < margin_top_; ++i) out.push_back(spaces(fullW));
  for (auto& l : body) out.push_back(spaces(margin_left_) + l + spaces(margin_right_));
  for (int i = 0; i < margin_bottom_; ++i) out.push_back(spaces(fullW));
  return text::Join(out, "\n");
}

// ---- Blocks -----------------------------------------------------------------

int BlockWidth(std::string_view block) {
  int w = 0;
  for (const auto& l : splitLines(block)) w = std::max(w, cellWidth(l));
  return w;
}

int BlockHeight(std::string_view block) { return static_cast<int>(splitLines(block).size()); }

std::string JoinHorizontal(Position vertical, const std::vector<std::string>& blocks) {
  if (blocks.empty()) return {};
  // A single block is returned as it is, without filling its lines.
  if (blocks.size() == 1) return blocks[0];
  std::vector<std::vector<std::string>> cols;
  size_t height = 0;
  for (const auto& b : blocks) {
    cols.push_back(splitLines(b));
    height = std::max(height, cols.back().size());
  }
  std::vector<std::string> out(height);
  for (auto& col : cols) {
    int w = 0;
    for (const auto& l : col) w = std::max(w, cellWidth(l));
    int extra = static_cast<int>(height - col.size());
    // Example: height 5, a column of 2 lines, Center: extra 3, one blank line above and two below.
    int above = leftShare(extra, vertical);
    std::vector<std::string> filled(static_cast<size_t>(above), spaces(w));
    for (const auto& l : col) filled.push_back(l + spaces(w - cellWidth(l)));
    while (filled.size() < height) filled.push_back(spaces(w));
    // Every row of a column is filled to its width so later columns start at the same cell.
    for (size_t i = 0; i < height; ++i) out[i] += filled[i];
  }
  return text::Join(out, "\n");
}

std::string JoinVertical(Position horizontal, const std::vector<std::string>& blocks) {
  if (blocks.empty()) return {};
  std::vector<std::string> lines;
  for (const auto& b : blocks) {
    for (auto& l : splitLines(b)) lines.push_back(std::move(l));
  }
  int w = 0;
  for (const auto& l : lines) w = std::max(w, cellWidth(l));
  for (auto& l : lines) {
    int gap = w - cellWidth(l);
    int left = leftShare(gap, horizontal);
    l = spaces(left) + l + spaces(gap - left);
  }
  return text::Join(lines, "\n");
}

std::string PlaceHorizontal(int width, Position horizontal, std::string_view block) {
  int bw = BlockWidth(block);
  // A block at least as wide as the target is returned unchanged, with its lines not filled.
  if (bw >= width) return std::string(block);
  int gap = width - bw;
  int left = leftShare(gap, horizontal);
  auto lines = splitLines(block);
  // Each line is first filled to the block width, then the gap is split around it.
  for (auto& l : lines) l = spaces(left) + l + spaces(bw - cellWidth(l) + gap - left);
  return text::Join(lines, "\n");
}

std::string PlaceVertical(int height, Position vertical, std::string_view block) {
  int bh = BlockHeight(block);
  if (bh >= height) return std::string(block);
  int bw = BlockWidth(block);
  int gap = height - bh;
  int above = leftShare(gap, vertical);
  std::vector<std::string> lines(static_cast<size_t>(above), spaces(bw));
  for (auto& l : splitLines(block)) lines.push_back(l + spaces(bw - cellWidth(l)));
  while (static_cast<int>(lines.size()) < height) lines.push_back(spaces(bw));
  return text::Join(lines, "\n");
}

std::string Place(int width, int height, Position horizontal, Position vertical, std::string_view block) {
  // Horizontal placement runs first so that the blank rows added vertically take the final width.
  return PlaceVertical(height, vertical, PlaceHorizontal(width, horizontal, block));
}

std::string Wrap(std::string_view input, int cells) {
  if (cells <= 0) return std::string(input);
  std::vector<std::string> lines;
  for (const auto& l : splitLines(input)) {
    for (auto& w : wrapLine(l, cells)) lines.push_back(std::move(w));
  }
  // Attributes are carried over the new breaks as well as the original ones.
  return text::Join(carryAttributes(lines), "\n");
}

}  // namespace style
