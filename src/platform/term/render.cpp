#include "platform/term/render.h"

#include <fmt/format.h>

#include <algorithm>
#include <optional>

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
  std::optional<size_t> focus;
  for (size_t i = 0; i < n0; ++i) {
    keep[i] = takeMark(lines[i], kKeepLine);
    if (takeMark(lines[i], kFocusLine)) focus = i;
  }
  const size_t h = height > 0 ? static_cast<size_t>(height) : 0;
  if (h == 0 || lines.size() <= h) return lines;
  while (lines.size() > h && blank(lines.back()) && !keep[lines.size() - 1]) lines.pop_back();
  const size_t n = lines.size();
  if (n <= h) return lines;

  std::vector<char> shown(n, 0);
  size_t used = 0;
  // The kept lines, the last ones first when there are too many.
  size_t keptBudget = std::max<size_t>(h / 2, 1);
  for (size_t i = n; i-- > 0 && keptBudget > 0;) {
    if (!keep[i]) continue;
    shown[i] = 1;
    ++used;
    --keptBudget;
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
  // The rest: a run around the focus line.
  std::vector<size_t> rest;
  for (size_t i = 0; i < n; ++i)
    if (!shown[i]) rest.push_back(i);
  const size_t budget = h - used;
  size_t from = 0;
  if (focus && rest.size() > budget) {
    auto at = std::find(rest.begin(), rest.end(), *focus);
    if (at != rest.end()) {
      size_t pos = static_cast<size_t>(at - rest.begin());
      from = std::min(pos > budget / 2 ? pos - budget / 2 : 0, rest.size() - budget);
    }
  }
  for (size_t k = from; k < rest.size() && k < from + budget; ++k) shown[rest[k]] = 1;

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

// A line cut into glyphs. codes[i] is the colour sequences since the last
// reset, as written; ok is false when the line holds anything else than
// colour sequences and glyphs.
struct glyphLine {
  std::vector<glyph> glyphs;
  std::vector<std::string> codes{std::string()};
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
  for (const auto& piece : width::Pieces(line)) {
    if (piece.escape) {
      const std::string_view e = piece.bytes;
      if (e.size() < 3 || e[1] != '[' || e.back() != 'm') {
        out.ok = false;
        return out;
      }
      if (e == "\x1b[0m" || e == "\x1b[m")
        out.codes.emplace_back();
      else
        out.codes.push_back(out.codes.back() + std::string(e));
      continue;
    }
    out.glyphs.push_back({piece.bytes, out.codes.size() - 1, piece.cells, placedAlone(piece.bytes, piece.cells)});
    out.cells += piece.cells;
  }
  return out;
}

bool sameGlyph(const glyphLine& a, size_t i, const glyphLine& b, size_t j) {
  return a.glyphs[i].bytes == b.glyphs[j].bytes && a.codes[a.glyphs[i].codes] == b.codes[b.glyphs[j].codes];
}

// The bytes that turn row `row`, showing `before`, into `after`: only the
// glyphs from the first that differs to the last that differs. The glyphs
// kept before the change must all be placed (their columns known); those
// kept after it are kept only when both lines are placed glyph for glyph
// past the change and take the same cells, so the change covers exactly the
// cells it replaces. Anything else is written from the first change to the
// line's end, after erasing that end. Empty when nothing shown differs; none
// when the line is to be written whole.
std::optional<std::string> changeOf(size_t row, const std::string& before, const std::string& after) {
  const glyphLine a = glyphsOf(before);
  const glyphLine b = glyphsOf(after);
  if (!a.ok || !b.ok) return std::nullopt;
  size_t p = 0;
  int column = 0;
  while (p < a.glyphs.size() && p < b.glyphs.size() && a.glyphs[p].placed && sameGlyph(a, p, b, p)) {
    column += a.glyphs[p].cells;
    ++p;
  }
  if (p == a.glyphs.size() && p == b.glyphs.size()) return std::string();
  if (p == 0) return std::nullopt;
  size_t kept = 0;
  const auto placed = [](const glyphLine& l, size_t from) {
    return std::all_of(l.glyphs.begin() + static_cast<std::ptrdiff_t>(from), l.glyphs.end(),
                       [](const glyph& g) { return g.placed; });
  };
  if (a.cells == b.cells && placed(a, p) && placed(b, p)) {
    while (kept < a.glyphs.size() - p && kept < b.glyphs.size() - p &&
           sameGlyph(a, a.glyphs.size() - 1 - kept, b, b.glyphs.size() - 1 - kept))
      ++kept;
  }
  const size_t end = b.glyphs.size() - kept;
  std::string out = fmt::format("\x1b[{};{}H", row + 1, column + 1);
  if (kept == 0) out += "\x1b[K";
  if (p == end) return out;
  const char* from = b.glyphs[p].bytes.data();
  const char* to = b.glyphs[end - 1].bytes.data() + b.glyphs[end - 1].bytes.size();
  const std::string& codes = b.codes[b.glyphs[p].codes];
  out += codes;
  out.append(from, static_cast<size_t>(to - from));
  if (!codes.empty() || std::string_view(from, static_cast<size_t>(to - from)).find('\x1b') != std::string_view::npos)
    out += "\x1b[0m";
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
      if (auto change = changeOf(i, lines_[i], lines[i])) {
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
