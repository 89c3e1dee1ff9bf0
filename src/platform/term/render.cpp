#include "platform/term/render.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <iterator>
#include <optional>
#include <unordered_map>

#include "platform/text.h"
#include "platform/width.h"

namespace platform::term {
namespace {

constexpr std::string_view kSyncBegin = "\x1b[?2026h";
constexpr std::string_view kSyncEnd = "\x1b[?2026l";

bool takeMark(std::string& line, std::string_view mark) {
  bool found = false;
  for (size_t at = line.find(mark); at != std::string::npos; at = line.find(mark, at)) {
    line.erase(at, mark.size());
    found = true;
  }
  return found;
}

bool blank(const std::string& line) { return width::StripAnsi(line).find_first_not_of(" \t") == std::string::npos; }

}  // namespace

std::vector<std::string> FitToHeight(std::vector<std::string> lines, int height) {
  const size_t n0 = lines.size();
  std::vector<char> keep(n0, 0);
  std::vector<char> head(n0, 0);
  std::optional<size_t> focus;
  for (size_t i = 0; i < n0; ++i) {
    keep[i] = takeMark(lines[i], kKeepLine);
    head[i] = takeMark(lines[i], kHeadLine);
    if (takeMark(lines[i], kFocusLine)) focus = i;
  }
  const size_t h = height > 0 ? static_cast<size_t>(height) : 0;
  if (h == 0 || lines.size() <= h) return lines;
  while (lines.size() > h && blank(lines.back()) && !keep[lines.size() - 1]) lines.pop_back();
  const size_t n = lines.size();
  if (n <= h) return lines;

  std::vector<char> shown(n, 0);
  size_t used = 0;
  // The kept lines, the last ones first when there are too many; of a run
  // of them (a note wrapped over several lines) that does not fit whole,
  // its first lines, so that it is read from its beginning.
  size_t keptBudget = std::max<size_t>(h / 2, 1);
  for (size_t end = n; end > 0 && keptBudget > 0;) {
    if (!keep[end - 1]) {
      --end;
      continue;
    }
    size_t start = end - 1;
    while (start > 0 && keep[start - 1]) --start;
    const size_t take = std::min(end - start, keptBudget);
    for (size_t i = start; i < start + take; ++i) shown[i] = 1;
    used += take;
    keptBudget -= take;
    end = start;
  }
  // The header: the title block.
  size_t first = 0;
  while (first < n && blank(lines[first])) ++first;
  size_t headerEnd = first;
  while (headerEnd < n && !blank(lines[headerEnd])) ++headerEnd;
  headerEnd = std::min(headerEnd, std::max<size_t>(h / 3, 1));
  for (size_t i = 0; i < headerEnd && used < h; ++i) {
    if (shown[i]) continue;
    shown[i] = 1;
    ++used;
  }
  // A kept run the half gave no line to (a count above a list, under a
  // tall key bar) still shows its first line, from the top, as long as a
  // row is left for the focus line.
  for (size_t i = 0; i < n && used + 1 < h; ++i) {
    if (!keep[i] || (i > 0 && keep[i - 1])) continue;
    size_t end = i;
    while (end < n && keep[end]) ++end;
    if (std::none_of(shown.begin() + static_cast<std::ptrdiff_t>(i), shown.begin() + static_cast<std::ptrdiff_t>(end),
                     [](char c) { return c != 0; })) {
      shown[i] = 1;
      ++used;
    }
  }
  // The rest: a run around the focus line.
  std::vector<size_t> rest;
  for (size_t i = 0; i < n; ++i)
    if (!shown[i]) rest.push_back(i);
  const size_t budget = h - used;
  // A blank line says nothing: the ones left go before any text does, from
  // the bottom, so that a short terminal spends its rows on what is written.
  for (size_t k = rest.size(); k-- > 0 && rest.size() > budget;)
    if (blank(lines[rest[k]]) && rest[k] != focus) rest.erase(rest.begin() + static_cast<std::ptrdiff_t>(k));
  size_t from = 0;
  if (focus && rest.size() > budget) {
    auto at = std::find(rest.begin(), rest.end(), *focus);
    if (at != rest.end()) {
      size_t pos = static_cast<size_t>(at - rest.begin());
      from = std::min(pos > budget / 2 ? pos - budget / 2 : 0, rest.size() - budget);
    }
  }
  for (size_t k = from; k < rest.size() && k < from + budget; ++k) shown[rest[k]] = 1;
  // A kept run is read from its beginning: a line of it whose line above
  // is left out goes too, rather than stand for the run's middle or its end.
  for (size_t i = 1; i < n; ++i)
    if (keep[i] && keep[i - 1] && shown[i] && !shown[i - 1]) shown[i] = 0;
  // A heading without the line it heads is left out as well; from the
  // bottom, so that a heading over a heading that went goes too.
  for (size_t i = n; i-- > 0;)
    if (head[i] && shown[i] && !keep[i] && (i + 1 == n || !shown[i + 1])) shown[i] = 0;

  std::vector<std::string> out;
  out.reserve(h);
  for (size_t i = 0; i < n; ++i)
    if (shown[i]) out.push_back(std::move(lines[i]));
  return out;
}

namespace {

// The rows after a wrapped line's first: written by that line, never alone.
constexpr std::string_view kContinuation = "\x1b_kvx:cont\x1b\\";

std::vector<std::string> frameLines(std::string_view view, int width, int height) {
  std::vector<std::string> lines;
  if (view.ends_with('\n')) view.remove_suffix(1);
  size_t start = 0;
  while (true) {
    size_t nl = view.find('\n', start);
    std::string line(view.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start));
    if (line.ends_with('\r')) line.pop_back();
    if (takeMark(line, kWrapLine)) {
      const int cells = width::Width(line);
      const int rows = width > 0 && cells > width ? (cells + width - 1) / width : 1;
      lines.push_back(std::string(kKeepLine) + line);
      for (int r = 1; r < rows; ++r) lines.push_back(std::string(kKeepLine) + std::string(kContinuation));
    } else {
      lines.push_back(std::move(line));
    }
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  lines = FitToHeight(std::move(lines), height);
  if (width > 0) {
    for (size_t i = 0; i < lines.size(); ++i) {
      const bool wraps = i + 1 < lines.size() && lines[i + 1] == kContinuation;
      if (!wraps && lines[i] != kContinuation) lines[i] = width::Truncate(lines[i], width);
    }
  }
  return lines;
}

// One glyph of a line, with the colour codes in force where it is drawn.
struct glyph {
  std::string_view bytes;
  size_t codes = 0;  // index in line's codes
  int cells = 0;
  // Every terminal gives it the cells width::Pieces gives it, so the columns
  // after it are known: one code point with no selector or joiner after it,
  // from the scripts, punctuation and box drawing, or an emoji drawn as a
  // picture on its own (two cells everywhere) older than the width tables
  // terminals ship with. The symbols that some terminals draw in one cell
  // and others in two are not.
  bool placed = false;
};

// The colours and attributes in force at a glyph, as the codes that set
// them from the default: "1;38;5;75" (empty for the default). Two glyphs
// look alike when these are equal, however each line got there.
struct sgrState {
  // 1 bold, 2 dim, 3 italic, 4 underline, 5 blink, 7 reverse, 8 hidden, 9 crossed out.
  std::array<bool, 10> on{};
  std::string fg, bg;

  std::string codes() const {
    std::string out;
    auto add = [&](std::string_view p) {
      if (!out.empty()) out += ';';
      out += p;
    };
    for (int i = 1; i < 10; ++i)
      if (on[static_cast<size_t>(i)]) add(std::to_string(i));
    if (!fg.empty()) add(fg);
    if (!bg.empty()) add(bg);
    return out;
  }

  // Applies one colour sequence's parameters; false when one is not known
  // here (the line is then written whole, as it comes).
  bool apply(std::string_view params) {
    std::vector<std::string_view> ps;
    for (size_t at = 0;;) {
      const size_t semi = params.find(';', at);
      ps.push_back(params.substr(at, semi == std::string_view::npos ? std::string_view::npos : semi - at));
      if (semi == std::string_view::npos) break;
      at = semi + 1;
    }
    for (size_t i = 0; i < ps.size(); ++i) {
      int n = 0;
      if (ps[i].empty()) {
        n = 0;
      } else if (ps[i].find_first_not_of("0123456789") != std::string_view::npos || ps[i].size() > 3) {
        return false;
      } else {
        n = std::stoi(std::string(ps[i]));
      }
      if (n == 0) {
        *this = sgrState{};
      } else if (n >= 1 && n <= 9 && n != 6) {
        on[static_cast<size_t>(n)] = true;
      } else if (n == 22) {
        on[1] = on[2] = false;
      } else if (n >= 23 && n <= 29 && n != 26) {
        on[static_cast<size_t>(n - 20)] = false;
      } else if ((n >= 30 && n <= 37) || (n >= 90 && n <= 97)) {
        fg = std::to_string(n);
      } else if ((n >= 40 && n <= 47) || (n >= 100 && n <= 107)) {
        bg = std::to_string(n);
      } else if (n == 39) {
        fg.clear();
      } else if (n == 49) {
        bg.clear();
      } else if (n == 38 || n == 48) {
        const size_t count = i + 1 < ps.size() && ps[i + 1] == "5" ? 2 : i + 1 < ps.size() && ps[i + 1] == "2" ? 4 : 0;
        if (count == 0 || i + count >= ps.size()) return false;
        std::string colour = std::to_string(n);
        for (size_t k = 1; k <= count; ++k) {
          if (ps[i + k].empty() || ps[i + k].find_first_not_of("0123456789") != std::string_view::npos) return false;
          colour += ';';
          colour += ps[i + k];
        }
        (n == 38 ? fg : bg) = std::move(colour);
        i += count;
      } else {
        return false;
      }
    }
    return true;
  }
};

// A line cut into glyphs. codes[i] is the codes that set the colours in
// force from the default (sgrState::codes); ok is false when the line holds
// anything else than colour sequences (of the kinds sgrState knows) and
// glyphs.
struct glyphLine {
  std::vector<glyph> glyphs;
  std::vector<std::string> codes{std::string()};
  std::vector<sgrState> states{sgrState{}};
  int cells = 0;
  bool ok = true;
};

bool placedAlone(std::string_view bytes, int cells) {
  if (cells < 1) return false;
  const size_t len = text::ValidUtf8SequenceLength(bytes, 0);
  if (len == 0 || len != bytes.size()) return false;
  const char32_t cp = text::DecodeAt(bytes, 0);
  if (cp < 0x20 || (cp >= 0x7f && cp < 0xa0)) return false;
  if (cp < 0x2070 || (cp >= 0x2500 && cp < 0x25a0)) return true;
  return cp >= 0x1f300 && cp < 0x1fa70 && cells == 2;
}

glyphLine glyphsOf(std::string_view line) {
  glyphLine out;
  sgrState state;
  for (const auto& piece : width::Pieces(line)) {
    if (piece.escape) {
      const std::string_view e = piece.bytes;
      if (e.size() < 3 || e[1] != '[' || e.back() != 'm' || !state.apply(e.substr(2, e.size() - 3))) {
        out.ok = false;
        return out;
      }
      std::string codes = state.codes();
      if (codes != out.codes.back()) {
        out.codes.push_back(std::move(codes));
        out.states.push_back(state);
      }
      continue;
    }
    out.glyphs.push_back({piece.bytes, out.codes.size() - 1, piece.cells, placedAlone(piece.bytes, piece.cells)});
    out.cells += piece.cells;
  }
  return out;
}

bool placedFrom(const glyphLine& line, size_t from) {
  return std::all_of(line.glyphs.begin() + static_cast<std::ptrdiff_t>(from), line.glyphs.end(),
                     [](const glyph& g) { return g.placed; });
}

// The row drawn last and the one to draw, with their colour codes numbered
// alike (the same codes in both get the same number), so that glyphs are
// compared many times over without comparing codes.
struct linePair {
  static constexpr size_t kNone = static_cast<size_t>(-1);

  linePair(const glyphLine& before, const glyphLine& after) : a(before), b(after) {
    std::unordered_map<std::string_view, size_t> number;
    for (const auto& codes : a.codes) inA.push_back(number.try_emplace(codes, number.size()).first->second);
    for (const auto& codes : b.codes) {
      auto it = number.find(codes);
      inB.push_back(it == number.end() ? kNone : it->second);
    }
  }
  // Glyph i of the old row and glyph j of the new one look alike.
  bool same(size_t i, size_t j) const {
    return inA[a.glyphs[i].codes] == inB[b.glyphs[j].codes] && a.glyphs[i].bytes == b.glyphs[j].bytes;
  }

  const glyphLine& a;
  const glyphLine& b;
  std::vector<size_t> inA, inB;
};

// Gives `put` the one sequence that turns the colours `from` into `to`
// (whose codes from the default are `toCodes`): only what differs, or
// everything from a reset when something is to be turned off.
template <class Put>
void transition(const sgrState& from, const sgrState& to, std::string_view toCodes, Put&& put) {
  bool off = (!from.fg.empty() && to.fg.empty()) || (!from.bg.empty() && to.bg.empty());
  for (size_t i = 1; i < 10; ++i) off = off || (from.on[i] && !to.on[i]);
  if (off) {
    if (toCodes.empty()) {
      put("\x1b[0m");
    } else {
      put("\x1b[0;");
      put(toCodes);
      put("m");
    }
    return;
  }
  static constexpr std::array<std::string_view, 10> kDigits = {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"};
  bool any = false;
  auto part = [&](std::string_view codes) {
    put(any ? std::string_view(";") : std::string_view("\x1b["));
    put(codes);
    any = true;
  };
  for (size_t i = 1; i < 10; ++i)
    if (to.on[i] && !from.on[i]) part(kDigits[i]);
  if (to.fg != from.fg) part(to.fg);
  if (to.bg != from.bg) part(to.bg);
  if (any) put("m");
}

// A row as the terminal holds it, one entry per cell: the index of the
// glyph that starts there, or one of these.
constexpr int kBlank = -1;      // erased
constexpr int kContinued = -2;  // the second cell of a wide glyph

std::vector<int> cellsOf(const glyphLine& line) {
  std::vector<int> cells;
  cells.reserve(static_cast<size_t>(line.cells));
  for (size_t i = 0; i < line.glyphs.size(); ++i) {
    cells.push_back(static_cast<int>(i));
    for (int c = 1; c < line.glyphs[i].cells; ++c) cells.push_back(kContinued);
  }
  return cells;
}

bool startsGlyph(const std::vector<int>& cells, int column) {
  return column >= 0 && static_cast<size_t>(column) < cells.size() && cells[static_cast<size_t>(column)] >= 0;
}

// Glyph j of the new row, at `column`, is already shown in a row holding `cells`.
bool shownAt(const linePair& rows, const std::vector<int>& cells, int column, size_t j) {
  const size_t c = static_cast<size_t>(column);
  return c < cells.size() && cells[c] >= 0 && rows.same(static_cast<size_t>(cells[c]), j);
}

size_t digits(int n) { return n < 10 ? 1 : n < 100 ? 2 : n < 1000 ? 3 : std::to_string(n).size(); }

// Writes the changed glyphs of one row left to right into `out`, following
// the cursor and the colours in force so that each step and colour code is
// the shortest: a step over a few kept glyphs is made by writing them again
// when that takes fewer bytes than the cursor move.
class rowWriter {
 public:
  rowWriter(size_t row, const glyphLine& line, std::string& out) : row_(row), line_(line), out_(out) { out_.clear(); }

  // Brings the cursor to `column`, where glyph `next` of the line starts
  // (or the line ends), over the kept glyphs since the last one written.
  void advanceTo(int column, size_t next) {
    if (cursor_ == column) return;
    if (cursor_ < 0 || column < cursor_) {
      fmt::format_to(std::back_inserter(out_), "\x1b[{};{}H", row_ + 1, column + 1);
    } else {
      const int n = column - cursor_;
      const size_t wanted = next < line_.glyphs.size() ? line_.glyphs[next].codes : colours_;
      size_t step = n == 1 ? 3 : 3 + digits(n);
      transitionTo(colours_, wanted, [&](std::string_view bytes) { step += bytes.size(); });
      size_t again = 0;
      auto count = [&](std::string_view bytes) { again += bytes.size(); };
      size_t after = colours_;
      for (size_t g = kept_; g < next && again < step; ++g) {
        transitionTo(after, line_.glyphs[g].codes, count);
        after = line_.glyphs[g].codes;
        again += line_.glyphs[g].bytes.size();
      }
      transitionTo(after, wanted, count);
      if (again < step) {
        for (size_t g = kept_; g < next; ++g) put(g);
      } else if (n == 1) {
        out_ += "\x1b[C";
      } else {
        fmt::format_to(std::back_inserter(out_), "\x1b[{}C", n);
      }
    }
    cursor_ = column;
    kept_ = next;
  }

  void put(size_t g) {
    transitionTo(colours_, line_.glyphs[g].codes, [&](std::string_view bytes) { out_ += bytes; });
    colours_ = line_.glyphs[g].codes;
    out_ += line_.glyphs[g].bytes;
    cursor_ += line_.glyphs[g].cells;
    kept_ = g + 1;
  }

  // The cells a terminal pulls in or inserts take the background in force,
  // which is the default: a row's deletion comes before anything is written
  // on it (and every row's bytes end on the default colours), and the cells
  // inserted are written over at once.
  void control(char final, int count) { fmt::format_to(std::back_inserter(out_), "\x1b[{}{}", count, final); }

  void reset() {
    if (colours_ == 0) return;
    out_ += "\x1b[0m";
    colours_ = 0;
  }

  void erase() { out_ += "\x1b[K"; }

 private:
  template <class Put>
  void transitionTo(size_t from, size_t to, Put&& put) const {
    transition(line_.states[from], line_.states[to], line_.codes[to], put);
  }

  size_t row_;
  const glyphLine& line_;
  std::string& out_;
  int cursor_ = -1;     // where the terminal's cursor is, once moved
  size_t kept_ = 0;     // the first glyph not written since the cursor last moved
  size_t colours_ = 0;  // the line's codes in force (0: the default)
};

// One way to turn a row holding `cells` (of the old line) into the new line,
// both placed from glyph `p` at `column` on, written into `out`: with
// `shift` > 0, the cells from that column are first pulled left by `shift`
// (the pattern of a rainbow rule moves along it), and with `back` >= 0 the
// cells from column `back` pushed right again by as many, so that what
// follows the moving span stays where it was. Then every glyph that differs
// from the cell under it is written, and what is left of a longer row
// erased. False when the shift would cut a wide glyph or push something off
// the row.
bool writeRow(size_t row, const linePair& rows, std::vector<int> cells, size_t p, int column, int shift, int back,
              int width, std::string& out) {
  const glyphLine& b = rows.b;
  const auto at = [](int c) { return static_cast<std::ptrdiff_t>(c); };
  if (shift > 0) {
    if (column + shift >= static_cast<int>(cells.size()) || cells[static_cast<size_t>(column + shift)] == kContinued)
      return false;
    cells.erase(cells.begin() + at(column), cells.begin() + at(column + shift));
  }
  if (back >= 0) {
    if (back <= column || !startsGlyph(cells, back) || static_cast<int>(cells.size()) + shift > width) return false;
    cells.insert(cells.begin() + at(back), static_cast<size_t>(shift), kBlank);
  }
  rowWriter w(row, b, out);
  if (shift > 0) {
    w.advanceTo(column, p);
    w.control('P', shift);
  }
  bool pushed = back < 0;
  int col = column;
  for (size_t j = p; j < b.glyphs.size(); col += b.glyphs[j].cells, ++j) {
    if (!pushed && col >= back) {
      if (col != back) return false;  // a glyph of the new line would straddle the insertion
      w.advanceTo(back, j);
      w.control('@', shift);
      pushed = true;
    }
    if (shownAt(rows, cells, col, j)) continue;
    w.advanceTo(col, j);
    w.put(j);
  }
  if (!pushed) return false;
  const auto tail = cells.begin() + std::min(at(b.cells), at(static_cast<int>(cells.size())));
  if (std::any_of(tail, cells.end(), [](int cell) { return cell != kBlank; })) {
    w.advanceTo(b.cells, b.glyphs.size());
    w.reset();
    w.erase();
  }
  w.reset();
  return true;
}

// The widest shift tried: a rainbow rule moves by 10° of its hues at each
// frame, which is 5 to 6 cells on a 200-column separator.
constexpr int kMaxShift = 16;
// How many of the best shifts are written out to be weighed.
constexpr size_t kShiftsWeighed = 2;

// The shifts of the old row's cells from `column` that leave the most
// glyphs of the changed span [column, until) already shown, best first.
// Even a few glyphs left in place may pay for the shift: in true colour,
// each glyph written takes its own colour code.
std::vector<int> bestShifts(const linePair& rows, const std::vector<int>& cells, size_t p, int column, int until) {
  std::vector<std::pair<size_t, int>> found;
  for (int shift = 1; shift <= kMaxShift && column + shift < until; ++shift) {
    size_t shown = 0;
    int col = column;
    for (size_t j = p; j < rows.b.glyphs.size() && col < until; col += rows.b.glyphs[j].cells, ++j)
      shown += shownAt(rows, cells, col + shift, j) ? 1 : 0;
    if (shown > 0) found.emplace_back(shown, shift);
  }
  std::stable_sort(found.begin(), found.end(), [](const auto& x, const auto& y) { return x.first > y.first; });
  std::vector<int> out;
  for (size_t i = 0; i < found.size() && i < kShiftsWeighed; ++i) out.push_back(found[i].second);
  return out;
}

// The bytes that turn row `row`, showing `before`, into `after`: only the
// glyphs that differ. The glyphs kept before the first change must all be
// placed (their columns known). When both lines are placed glyph for glyph
// past it, the cheapest of these is taken: the glyphs that differ written
// where they stand, or the cells from the first change pulled left by a few
// (and those after the changed span pushed back) before the glyphs that
// still differ are written. Otherwise the line is written from its first
// change on, after erasing its end. Empty when nothing shown differs; none
// when the line is to be written whole. `width` is the terminal's (0:
// unknown, and then nothing is shifted).
std::optional<std::string> changeOf(size_t row, const std::string& before, const std::string& after, int width) {
  const glyphLine a = glyphsOf(before);
  const glyphLine b = glyphsOf(after);
  if (!a.ok || !b.ok) return std::nullopt;
  const linePair rows(a, b);
  size_t p = 0;
  int column = 0;
  while (p < a.glyphs.size() && p < b.glyphs.size() && a.glyphs[p].placed && rows.same(p, p)) {
    column += a.glyphs[p].cells;
    ++p;
  }
  if (p == a.glyphs.size() && p == b.glyphs.size()) return std::string();
  std::string out;
  if (!placedFrom(a, p) || !placedFrom(b, p)) {
    if (p == 0) return std::nullopt;
    out = fmt::format("\x1b[{};{}H\x1b[K", row + 1, column + 1);
    if (p < b.glyphs.size()) {
      const std::string& codes = b.codes[b.glyphs[p].codes];
      const std::string_view rest(b.glyphs[p].bytes.data(),
                                  static_cast<size_t>(after.data() + after.size() - b.glyphs[p].bytes.data()));
      if (!codes.empty()) out += "\x1b[" + codes + "m";
      out += rest;
      if (!codes.empty() || rest.find('\x1b') != std::string_view::npos) out += "\x1b[0m";
    }
    return out;
  }
  const std::vector<int> cells = cellsOf(a);
  (void)writeRow(row, rows, cells, p, column, 0, -1, width, out);
  if (width <= 0 || a.cells > width || p == a.glyphs.size() || p == b.glyphs.size()) return out;
  // The end of the last glyph that differs from the cell under it.
  int until = column;
  int col = column;
  for (size_t j = p; j < b.glyphs.size(); col += b.glyphs[j].cells, ++j)
    if (!shownAt(rows, cells, col, j)) until = col + b.glyphs[j].cells;
  // Only a span whose glyphs stay where they are while their colours move
  // (a rainbow rule) is worth a shift; other text (a row of a scrolled list)
  // is not weighed, which keeps a key's frame quick.
  size_t span = 0, kept = 0;
  col = column;
  for (size_t j = p; j < b.glyphs.size() && col < until; col += b.glyphs[j].cells, ++j, ++span) {
    const int cell = static_cast<size_t>(col) < cells.size() ? cells[static_cast<size_t>(col)] : kBlank;
    kept += cell >= 0 && a.glyphs[static_cast<size_t>(cell)].bytes == b.glyphs[j].bytes ? 1 : 0;
  }
  if (4 * kept < 3 * span) return out;
  std::string candidate;
  auto weigh = [&](int shift, int back) {
    if (writeRow(row, rows, cells, p, column, shift, back, width, candidate) && candidate.size() < out.size())
      out.swap(candidate);
  };
  for (int shift : bestShifts(rows, cells, p, column, until)) {
    weigh(shift, -1);
    // What follows the span pushed back where it was.
    if (a.cells > until) weigh(shift, until - shift);
  }
  return out;
}

}  // namespace

void Renderer::Resize(int width, int height) {
  width_ = width;
  height_ = height;
  full_ = true;
}

bool Renderer::Render(std::string_view view) {
  auto lines = frameLines(view, width_, height_);
  std::string out;
  if (full_) out += "\x1b[0m\x1b[H\x1b[2J";
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i] == kContinuation) continue;
    size_t rows = 1;
    while (i + rows < lines.size() && lines[i + rows] == kContinuation) ++rows;
    if (full_ ? lines[i].empty() : i < lines_.size() && lines_[i] == lines[i]) continue;
    // A line that changed in part (a colour moving along a name) has only
    // that part written again.
    if (!full_ && rows == 1 && i < lines_.size() && lines_[i] != kContinuation &&
        (i + 1 >= lines_.size() || lines_[i + 1] != kContinuation)) {
      if (auto change = changeOf(i, lines_[i], lines[i], width_)) {
        out += *change;
        continue;
      }
    }
    // Erase before writing: an erase after a line that fills the last column
    // would take that column's character with it on many terminals.
    for (size_t r = rows; r-- > 0;) out += fmt::format("\x1b[{};1H\x1b[2K", i + r + 1);
    out += lines[i];
    // A line must not leave its colours to the erases that follow.
    if (lines[i].find('\x1b') != std::string::npos) out += "\x1b[0m";
  }
  if (!full_ && lines.size() < lines_.size()) out += fmt::format("\x1b[{};1H\x1b[J", lines.size() + 1);
  full_ = false;
  lines_ = std::move(lines);
  if (out.empty()) return false;
  sink_.Write(std::string(kSyncBegin) + out + std::string(kSyncEnd));
  return true;
}

}  // namespace platform::term
