#include "platform/term/render.h"

#include <fmt/format.h>

#include "platform/width.h"

namespace platform::term {
namespace {

constexpr std::string_view kSyncBegin = "\x1b[?2026h";
constexpr std::string_view kSyncEnd = "\x1b[?2026l";

std::vector<std::string> frameLines(std::string_view view, int width, int height) {
  std::vector<std::string> lines;
  if (view.ends_with('\n')) view.remove_suffix(1);
  size_t start = 0;
  while (true) {
    if (height > 0 && lines.size() == static_cast<size_t>(height)) break;
    size_t nl = view.find('\n', start);
    std::string_view line = view.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(width > 0 ? width::Truncate(line, width) : std::string(line));
    if (nl == std::string_view::npos) break;
    start = nl + 1;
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
    if (full_ ? lines[i].empty() : i < lines_.size() && lines_[i] == lines[i]) continue;
    // Erase before writing: an erase after a line that fills the last column
    // would take that column's character with it on many terminals.
    out += fmt::format("\x1b[{};1H\x1b[2K", i + 1);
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
