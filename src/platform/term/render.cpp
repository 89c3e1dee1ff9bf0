#include "platform/term/render.h"

#include <fmt/format.h>

#include <algorithm>
#include <optional>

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
