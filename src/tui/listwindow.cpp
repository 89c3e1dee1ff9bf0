#include "tui/listwindow.h"

#include <fmt/format.h>

#include <algorithm>

#include "platform/term/render.h"
#include "platform/width.h"
#include "theme/theme.h"

namespace tui {

int lineCount(std::string_view text) {
  const auto breaks = static_cast<int>(std::ranges::count(text, '\n'));
  return text.empty() || text.ends_with('\n') ? breaks : breaks + 1;
}

int listLines(const pageRoom& room, std::string_view head, std::string_view foot) {
  if (room.rows <= 0) return 0;
  return std::max(room.rows - lineCount(head) - lineCount(foot), 1);
}

namespace {

std::string moreLine(std::string_view arrow, int n, const paintMore& paint) {
  if (n <= 0) return {};
  const std::string text = fmt::format("{} {} de plus", arrow, n);
  return "  " + (paint ? paint(text) : theme::Dim.Render(text)) + "\n";
}

// The rows of `count` that `lines` lines show from `top` on, a "de plus"
// line taken from them on each side that leaves rows out.
struct fitter {
  int count;
  int lines;
  const rowLines& height;

  int rowsFrom(int top) const {
    int used = top > 0 ? 1 : 0;
    int last = top;
    while (last < count) {
      const int need = height(last) + (last + 1 < count ? 1 : 0);
      if (used + need > lines) break;
      used += height(last);
      ++last;
    }
    return std::max(last, top + 1);
  }

  // The first row of a window that shows row r with as many rows above it
  // as fit (row r itself when even it alone does not fit).
  int topShowing(int r) const {
    int used = height(r) + (r > 0 ? 1 : 0) + (r + 1 < count ? 1 : 0);
    int top = r;
    while (top > 0) {
      // Row top - 1 joins; the "↑" line stays only while rows are left above it.
      const int more = height(top - 1) - (top - 1 == 0 ? 1 : 0);
      if (used + more > lines) break;
      used += more;
      --top;
    }
    return top;
  }

  bool allFit() const {
    int used = 0;
    for (int i = 0; i < count; ++i) {
      used += height(i);
      if (used > lines) return false;
    }
    return true;
  }
};

}  // namespace

paintMore keptMore(paintMore paint) {
  return [paint = std::move(paint)](std::string_view more) {
    return std::string(platform::term::kKeepLine) + (paint ? paint(more) : theme::Dim.Render(more));
  };
}

std::string listSpan::aboveLine(const paintMore& paint) const { return moreLine("↑", above(), paint); }

std::string listSpan::belowLine(const paintMore& paint) const { return moreLine("↓", below(), paint); }

listSpan listWindow::shown(int cursor, int count, int lines, const rowLines& rowHeight,
                           const rowLines& headingHeight) const {
  if (count <= 0) return {0, 0, std::max(count, 0)};
  const fitter fit{count, lines, rowHeight};
  if (lines <= 0 || fit.allFit()) return {0, count, count};
  int first = std::clamp(top, 0, count - 1);
  if (cursor >= 0 && cursor < count) {
    if (cursor < first) first = cursor;
    first = std::max(first, fit.topShowing(cursor));
  }
  // No line left unused under the last row.
  first = std::min(first, fit.topShowing(count - 1));
  listSpan span{first, fit.rowsFrom(first), count};
  // A row alone that does not fit with its heading and its "de plus"
  // lines goes without the heading.
  if (headingHeight && span.last == first + 1 &&
      (first > 0 ? 1 : 0) + rowHeight(first) + (span.last < count ? 1 : 0) > lines)
    span.firstHeadless = headingHeight(first) > 0;
  return span;
}

listSpan listWindow::shown(int cursor, int count, int lines, int linesPerRow) const {
  return shown(cursor, count, lines, [linesPerRow](int) { return linesPerRow; });
}

void listWindow::follow(int cursor, int count, int lines, const rowLines& rowHeight) {
  top = shown(cursor, count, lines, rowHeight).first;
}

void listWindow::follow(int cursor, int count, int lines, int linesPerRow) {
  top = shown(cursor, count, lines, linesPerRow).first;
}

void listWindow::scroll(int delta, int count, int lines, const rowLines& rowHeight) {
  listWindow moved{shown(-1, count, lines, rowHeight).first + delta};
  top = moved.shown(-1, count, lines, rowHeight).first;
}

int listWindow::linesFor(int rows, int cursor, int count, const rowLines& rowHeight) const {
  if (count <= 0) return 0;
  const int want = std::clamp(rows, 1, count);
  int all = 2;
  for (int i = 0; i < count; ++i) all += rowHeight(i);
  for (int lines = 1; lines < all; ++lines) {
    const listSpan span = shown(cursor, count, lines, rowHeight);
    int used = (span.above() > 0 ? 1 : 0) + (span.below() > 0 ? 1 : 0);
    for (int i = span.first; i < span.last; ++i) used += rowHeight(i);
    if (span.last - span.first >= want && used <= lines) return lines;
  }
  return all;
}

std::vector<std::string> textLines(std::string_view text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    const size_t nl = text.find('\n', start);
    const size_t end = nl == std::string_view::npos ? text.size() : nl;
    lines.push_back(std::string(text.substr(start, end - start)) + "\n");
    start = end + 1;
  }
  return lines;
}

std::optional<int> scrollDelta(std::string_view key, int lines) {
  // A page keeps a line of the one before, and its "de plus" lines are not the body's.
  const int page = std::max(lines - 3, 1);
  if (key == "up" || key == "k") return -1;
  if (key == "down" || key == "j") return 1;
  if (key == "pgup") return -page;
  if (key == "pgdown") return page;
  // Further than any body: the window stops at its ends.
  constexpr int kAll = 1 << 20;
  if (key == "home") return -kAll;
  if (key == "end") return kAll;
  return std::nullopt;
}

namespace {

// Between its two counts a body shows a line at least: drawn whole, the
// page keeps two there (one may be blank), else it goes without its blank
// lines and keeps one.
constexpr int kScrolledWhole = 4;
constexpr int kScrolledMin = 3;

bool blankLine(std::string_view line) {
  return platform::width::StripAnsi(line).find_first_not_of(" \n") == std::string::npos;
}

// The page a room draws: itself, or, when its head and foot would leave the
// body fewer than two lines between its counts, its title, its written lines
// and its keys, made in `cut`.
const scrolledText& shaped(const scrolledText& page, const pageRoom& room, scrolledText& cut) {
  const int lines = room.rows - lineCount(page.head) - lineCount(page.foot);
  if (room.rows <= 0 || static_cast<int>(page.body.size()) <= lines || lines >= kScrolledWhole) return page;
  const auto written = [](const std::string& text) {
    std::vector<std::string> kept;
    for (auto& line : textLines(text))
      if (!blankLine(line)) kept.push_back(std::move(line));
    return kept;
  };
  const auto head = written(page.head);
  cut.head = head.empty() ? std::string() : head.front();
  for (const auto& line : page.body)
    if (!blankLine(line)) cut.body.push_back(line);
  for (const auto& line : written(page.foot)) cut.foot += line;
  return cut;
}

int bodyLines(const scrolledText& drawn, const pageRoom& room) {
  if (room.rows <= 0) return 0;
  return std::max(room.rows - lineCount(drawn.head) - lineCount(drawn.foot), kScrolledMin);
}

}  // namespace

int scrolledLines(const scrolledText& page, const pageRoom& room) {
  scrolledText cut;
  return bodyLines(shaped(page, room, cut), room);
}

void scrollBy(listWindow& window, const scrolledText& page, const pageRoom& room, int delta) {
  scrolledText cut;
  const scrolledText& drawn = shaped(page, room, cut);
  window.scroll(delta, static_cast<int>(drawn.body.size()), bodyLines(drawn, room), [](int) { return 1; });
}

std::string drawScrolled(const scrolledText& page, const listWindow& window, const pageRoom& room) {
  scrolledText cut;
  const scrolledText& drawn = shaped(page, room, cut);
  const auto span = window.shown(-1, static_cast<int>(drawn.body.size()), bodyLines(drawn, room), 1);
  // The counts stay with the keys, however short the terminal, and so does
  // the first written line between them.
  const paintMore kept = keptMore();
  std::string s = drawn.head + span.aboveLine(kept);
  bool focused = false;
  for (int i = span.first; i < span.last; ++i) {
    const std::string& line = drawn.body[static_cast<size_t>(i)];
    if (!focused && !blankLine(line)) {
      s += platform::term::kFocusLine;
      focused = true;
    }
    s += line;
  }
  return s + span.belowLine(kept) + drawn.foot;
}

}  // namespace tui
