#include "tui/helpers.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>

#include "platform/style/style.h"
#include "platform/term/render.h"
#include "platform/text.h"
#include "theme/theme.h"

namespace tui {

namespace text = platform::text;

namespace {

constexpr std::string_view kIdleBorder = "#333333";
constexpr std::array<std::string_view, 5> kSparkles = {"✦", "✧", "⋆", "✶", "★"};

std::string firstRainbowColor(int rainbowOffset) { return theme::Rainbow(4, rainbowOffset).front(); }

}  // namespace

std::string inputBox(std::string_view value, bool active, int rainbowOffset, int width) {
  std::string border = active ? firstRainbowColor(rainbowOffset) : std::string(kIdleBorder);
  return style::Style()
      .Border(style::RoundedBorder())
      .BorderForeground(border)
      .Padding(0, 1)
      .MarginLeft(1)
      .Width(width)
      .Render(" " + std::string(value));
}

std::string cliOptionBox(std::string_view label, std::string_view desc, std::string_view emoji, bool selected,
                         int rainbowOffset, int width) {
  int bw = std::clamp(theme::ContentWidth(width) - 8, 38, 64);
  std::string cut = theme::Truncate(desc, bw - 8);
  auto box = style::Style().Border(style::RoundedBorder()).Padding(0, 1).Width(bw);

  if (!selected) {
    std::string content = fmt::format(" {} {}\n   {}", emoji, theme::Dim.Render(label), theme::Dim.Render(cut));
    return indentLines(box.BorderForeground(kIdleBorder).Render(content), "  ") + "\n";
  }

  std::string_view sparkle = kSparkles[static_cast<size_t>(((rainbowOffset / 15) % 5 + 5) % 5)];
  std::string content = fmt::format(" {} {}  {}\n   {}", emoji, theme::RainbowString(label, rainbowOffset),
                                    theme::RainbowString(sparkle, rainbowOffset + 30), theme::Dim.Render(cut));
  std::string card = indentLines(box.BorderForeground(firstRainbowColor(rainbowOffset)).Render(content), "  ");
  // The cursor mark takes the place of the top border's two leading blanks,
  // so selected and plain cards stay aligned.
  return std::string(platform::term::kFocusLine) + theme::RainbowString("›", rainbowOffset) + " " + card.substr(2) + "\n";
}

std::string indentLines(std::string_view s, std::string_view prefix) {
  std::string out;
  out.reserve(s.size() + prefix.size());
  out.append(prefix);
  for (char c : s) {
    out.push_back(c);
    if (c == '\n') out.append(prefix);
  }
  return out;
}

void moveInWindow(int& cursor, int& scrollOffset, int count, int window, int delta) {
  if (delta < 0 && cursor > 0) {
    --cursor;
    if (scrollOffset > cursor) scrollOffset = cursor;
  } else if (delta > 0 && cursor < count - 1) {
    ++cursor;
    if (cursor >= scrollOffset + window) scrollOffset = cursor - (window - 1);
  }
}

std::string borderedBox(std::string_view content, const style::Border& border, std::string_view color, int width) {
  return style::Style().Border(border).BorderForeground(color).Padding(0, 1).Width(width).Render(content);
}

std::string indentBlock(std::string_view s, int spaces) {
  return indentLines(s, std::string(static_cast<size_t>(std::max(spaces, 0)), ' '));
}

std::vector<std::string> wrapText(std::string_view s, int width) {
  if (width <= 0) return {std::string(s)};
  auto words = text::Fields(s);
  if (words.empty()) return {std::string()};
  std::vector<std::string> lines;
  std::string line = words[0];
  for (size_t i = 1; i < words.size(); ++i) {
    if (line.size() + 1 + words[i].size() > static_cast<size_t>(width)) {
      lines.push_back(std::move(line));
      line = words[i];
    } else {
      line += ' ';
      line += words[i];
    }
  }
  lines.push_back(std::move(line));
  return lines;
}

std::string safeText(std::string_view s, bool keepNewlines) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    size_t len = text::ValidUtf8SequenceLength(s, i);
    if (len == 0) {
      out += "\uFFFD";
      ++i;
      continue;
    }
    char32_t cp = text::DecodeAt(s, i);
    if (cp == '\n') {
      out += keepNewlines ? '\n' : ' ';
    } else if (cp == '\t') {
      out += ' ';
    } else if (cp < 0x20 || cp == 0x7f || (cp >= 0x80 && cp <= 0x9f)) {
      // dropped: it would act on the terminal instead of showing
    } else {
      out.append(s.substr(i, len));
    }
    i += len;
  }
  return out;
}

std::string typedText(const platform::term::Msg& msg) {
  if (const auto* paste = msg.as<platform::term::PasteMsg>()) return paste->text;
  const auto* key = msg.as<platform::term::KeyMsg>();
  if (!key || key->key.empty()) return {};
  if (text::ValidUtf8SequenceLength(key->key, 0) != key->key.size()) return {};
  if (static_cast<unsigned char>(key->key[0]) < 0x20) return {};
  return key->key;
}

}  // namespace tui
