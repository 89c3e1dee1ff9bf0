/*
 * Renders the pieces screens assemble: bordered input and option boxes, the XP bar, indented
 * blocks, wrapped notes and failures, and the key bar, each from its arguments alone. The panel
 * helpers shrink a detail box to the lines a pageRoom leaves: fitBox cuts an already drawn box,
 * while a panelParts is redrawn from fewer pieces through panelForms, and panelFoot returns the
 * first candidate foot that fits. wrapCells carries most text: noteLines and failureLines wrap
 * with it, and errorLines, warningLines and skippedFileLines build on noteLines. typedText filters
 * terminal messages down to what may enter a field.
 */
#include "tui/helpers.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>

#include "platform/style/style.h"
#include "platform/term/render.h"
#include "platform/text.h"
#include "platform/width.h"
#include "theme/theme.h"

namespace tui {

namespace text = platform::text;

namespace {

constexpr std::string_view kIdleBorder = "#333333";
constexpr std::array<std::string_view, 5> kSparkles = {"✦", "✧", "⋆", "✶", "★"};

// Four rainbow colours are asked for and only the first is used, so a border's colour follows the
// offset.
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

std::string focusInside(std::string_view box) {
  std::string out(box);
  const size_t nl = out.find('\n');
  // The focus marker goes right after the first line break, at the start of the first line inside
  // the top border; a box without a line break gets it at the very start.
  out.insert(nl == std::string::npos ? 0 : nl + 1, platform::term::kFocusLine);
  return out;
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

  // Same index as positiveMod(offset / 15, 5) elsewhere: the mark changes every 15 offset steps
  // and wraps after five, negative offsets included.
  std::string_view sparkle = kSparkles[static_cast<size_t>(((rainbowOffset / 15) % 5 + 5) % 5)];
  std::string content = fmt::format(" {} {}  {}\n   {}", emoji, theme::RainbowString(label, rainbowOffset),
                                    theme::RainbowString(sparkle, rainbowOffset + 30), theme::Dim.Render(cut));
  std::string card = indentLines(box.BorderForeground(firstRainbowColor(rainbowOffset)).Render(content), "  ");
  // The cursor mark takes the place of the top border's two leading blanks,
  // so selected and plain cards stay aligned.
  return focusInside(theme::RainbowString("›", rainbowOffset) + " " + card.substr(2)) + "\n";
}

std::string indentLines(std::string_view s, std::string_view prefix) {
  std::string out;
  out.reserve(s.size() + prefix.size());
  out.append(prefix);
  for (char c : s) {
    out.push_back(c);
    // A prefix follows every newline, so a trailing newline yields a last line holding only the
    // prefix.
    if (c == '\n') out.append(prefix);
  }
  return out;
}

std::string borderedBox(std::string_view content, const style::Border& border, std::string_view color, int width) {
  return style::Style().Border(border).BorderForeground(color).Padding(0, 1).Width(width).Render(content);
}

std::string xpBar(const gamification::GradeInfo& g, int width, int offset) {
  if (width <= 0) width = 30;
  int64_t start = gamification::gradeXP(g.level);
  double progress = 0;
  // Progress is the share of the way from the current level's threshold to next_xp: start 100,
  // next 200, xp 150 gives 0.5. When next_xp is not above start, progress stays 0 and no division
  // happens.
  if (g.next_xp > start) progress = static_cast<double>(g.xp - start) / static_cast<double>(g.next_xp - start);
  progress = std::clamp(progress, 0.0, 1.0);
  int cells = std::max(width - 12, 10);
  // filled is truncated down: 18 cells at 0.5 fill 9; min keeps it from exceeding cells.
  int filled = std::min(static_cast<int>(progress * cells), cells);

  std::string out = fmt::format("{} Lv.{} ", g.icon, g.level);
  const style::Style empty = style::Style().Faint();
  for (int i = 0; i < cells; ++i) {
    if (i < filled) {
      // Each filled cell's hue is spread over 360 degrees by its position, shifted by offset and
      // wrapped into 0..359 even for a negative offset.
      int hue = ((i * 360 / cells + offset) % 360 + 360) % 360;
      out += style::Style().Foreground(style::HSLToHex(hue, 0.85, 0.65)).Render("█");
    } else {
      out += empty.Render("░");
    }
  }
  out += fmt::format(" {}/{}", g.xp, g.next_xp);
  return out;
}

std::string fitBox(std::string_view box, int lines) {
  auto all = text::Split(box, "\n");
  // At least 3 lines stay: top border, one content line and bottom border.
  const auto keep = static_cast<size_t>(std::max(lines, 3));
  if (all.size() <= keep) return std::string(box);
  all.erase(all.begin() + static_cast<std::ptrdiff_t>(keep - 1), all.end() - 1);
  return text::Join(all, "\n");
}

std::string panelFoot(const pageRoom& room, std::string_view head, std::string panel, std::string_view rest,
                      int listMin) {
  // With rows 0 or less the room is unknown and the panel is kept whole.
  if (room.rows > 0) {
    // others counts the lines the leading blank and rest add beyond the panel itself; the panel
    // gets what head, listMin and those leave.
    const int others = lineCount("\n" + panel + std::string(rest)) - lineCount(panel);
    panel = fitBox(panel, room.rows - lineCount(head) - listMin - others);
  }
  return "\n" + panel + std::string(rest);
}

namespace {

std::string joinedPieces(const std::vector<std::string>& pieces, size_t n) {
  std::string content;
  for (size_t i = 0; i < n && i < pieces.size(); ++i) content += pieces[i];
  return content;
}

// The panel's forms, from the whole box down to its first line alone.
std::vector<std::string> panelForms(const panelParts& panel) {
  std::vector<std::string> forms;
  // Forms go from all pieces down to one, each framed, then the unframed line, so the first form
  // that fits is the fullest.
  for (size_t n = panel.pieces.size(); n > 0; --n) forms.push_back(panel.framed(joinedPieces(panel.pieces, n)));
  if (!panel.alone.empty()) forms.push_back(panel.alone);
  return forms;
}

}  // namespace

std::string fitPanel(const panelParts& panel, int lines) {
  for (auto& form : panelForms(panel))
    if (lineCount(form) <= lines) return form;
  // When no form fits, the panel is dropped entirely.
  return {};
}

std::string panelFoot(const pageRoom& room, std::string_view head, const panelParts& panel, std::string_view rest,
                      int listMin) {
  // bare is rest without its leading line breaks; if rest is only line breaks, npos is clamped to
  // its size and bare is empty.
  const std::string_view bare = rest.substr(std::min(rest.find_first_not_of('\n'), rest.size()));
  std::vector<std::string> foots;
  for (const auto& form : panelForms(panel)) foots.push_back("\n" + form + std::string(rest));
  // After every panel form comes a foot with only the blank line and bare rest, then, for a known
  // room, bare rest alone.
  foots.push_back("\n" + std::string(bare));
  // Without a known room the whole panel is used.
  if (room.rows <= 0) return foots.front();
  foots.push_back(std::string(bare));
  const int left = room.rows - lineCount(head) - listMin;
  for (const auto& foot : foots)
    if (lineCount(foot) <= left) return foot;
  // When even the smallest candidate is too tall, bare rest is still returned so the keys are
  // never lost.
  return foots.back();
}

std::string indentBlock(std::string_view s, int spaces) {
  // A negative count indents by nothing.
  return indentLines(s, std::string(static_cast<size_t>(std::max(spaces, 0)), ' '));
}

namespace {

// French puts a blank before its high punctuation (" :", " ;", " !", " ?",
// " »"): such a mark never starts a line of its own, it stays with its word.
bool highPunctuation(std::string_view word) {
  if (word.empty()) return false;
  // Only words made wholly of these marks qualify: a word like ?! does, ?x does not; an empty word
  // never does.
  while (!word.empty()) {
    if (word.starts_with("»")) {
      word.remove_prefix(std::string_view("»").size());
    } else if (std::string_view(":;!?").find(word.front()) != std::string_view::npos) {
      word.remove_prefix(1);
    } else {
      return false;
    }
  }
  return true;
}

}  // namespace

std::vector<std::string> wrapText(std::string_view s, int width) {
  if (width <= 0) return {std::string(s)};
  std::vector<std::string> words;
  for (auto& word : text::Fields(s)) {
    // A mark word is glued to the previous word with its blank, so the pair is measured and placed
    // as one; a mark opening the text stays a word of its own.
    if (!words.empty() && highPunctuation(word))
      words.back() += " " + word;
    else
      words.push_back(std::move(word));
  }
  if (words.empty()) return {std::string()};
  std::vector<std::string> lines;
  std::string line = words[0];
  for (size_t i = 1; i < words.size(); ++i) {
    // Widths are counted in bytes, so a multi-byte character counts for more than its cells; a
    // word longer than width goes on a line alone, unbroken.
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

namespace {

// Characters after which a long word may go on to the next line.
bool separator(std::string_view c) {
  // Only single-byte pieces can be separators.
  return c.size() == 1 && std::string_view("/\\-_:.,;=&?|@+)]}").find(c[0]) != std::string_view::npos;
}

// Where a full `line` of one long word is best broken before `next` (a
// piece that does not fit): after the last separator in the second half of
// its `room` cells, or before a '/' that comes next; else at its end.
size_t separatorBreak(const std::string& line, std::string_view next, int room) {
  // When a '/' comes next, the break is at the line's end so the next segment starts the new line
  // with its slash.
  if (next == "/") return line.size();
  const int near = std::max(room / 2, 1);
  const int total = platform::width::Width(line);
  int cells = 0;
  size_t best = line.size();
  size_t offset = 0;
  for (const auto& piece : platform::width::Pieces(line)) {
    offset += piece.bytes.size();
    cells += piece.cells;
    // A separator counts only when the cells after it are at most half the room: room 20, a
    // 20-cell line and a '/' ending at cell 14 leave 6 cells, within 10, so it qualifies. The last
    // qualifying separator wins.
    if (separator(piece.bytes) && total - cells <= near) best = offset;
  }
  return best;
}

}  // namespace

std::vector<std::string> wrapCells(std::string_view s, int width, int firstIndent) {
  std::vector<std::string> out;
  // Each source line is wrapped on its own, so the text's line breaks are always kept.
  for (const auto& source : text::Split(s, "\n")) {
    if (width <= 0) {
      out.push_back(source);
      continue;
    }
    std::string line;
    int cells = 0;
    // Only the very first output line (out still empty) loses firstIndent cells; room never drops
    // below 1.
    auto room = [&] { return std::max(width - (out.empty() ? firstIndent : 0), 1); };
    auto flush = [&] {
      out.push_back(std::move(line));
      line.clear();
      cells = 0;
    };
    bool lineStart = true;
    const std::string_view src = source;
    size_t i = 0;
    while (i < src.size()) {
      size_t w = src.find_first_not_of(' ', i);
      if (w == std::string_view::npos) break;
      size_t end = std::min(src.find(' ', w), src.size());
      // High punctuation words after this word, with their blanks, are absorbed into it, so a mark
      // never starts a line.
      while (end < src.size()) {
        const size_t next = src.find_first_not_of(' ', end);
        if (next == std::string_view::npos) break;
        const size_t nextEnd = std::min(src.find(' ', next), src.size());
        if (!highPunctuation(src.substr(next, nextEnd - next))) break;
        end = nextEnd;
      }
      // The blanks before the word: the line's own indent at its start, the
      // gap between two words later; never carried to the start of a new line.
      std::string_view gap = src.substr(i, w - i);
      std::string_view word = src.substr(w, end - w);
      i = end;
      // A line opened by a break drops the gap; only the source line's first word keeps its
      // leading blanks.
      if (line.empty() && !lineStart) gap = {};
      const int gapCells = platform::width::Width(gap);
      const int wordCells = platform::width::Width(word);
      lineStart = false;
      if (cells + gapCells + wordCells <= room()) {
        line.append(gap);
        line.append(word);
        cells += gapCells + wordCells;
        continue;
      }
      // The word does not fit after the current content, so that line is closed and the word tried
      // on a fresh one.
      if (!line.empty()) flush();
      if (wordCells <= room()) {
        line.append(word);
        cells = wordCells;
        continue;
      }
      // A word wider than a whole line is split by display pieces; when the next piece overflows,
      // the line breaks at separatorBreak and the tail after the break starts the next line.
      for (const auto& piece : platform::width::Pieces(word)) {
        if (cells > 0 && cells + piece.cells > room()) {
          // A path or an address goes on after a separator near the end
          // of the line rather than in the middle of a name.
          const size_t at = separatorBreak(line, piece.bytes, room());
          std::string rest = line.substr(at);
          line.resize(at);
          flush();
          line = std::move(rest);
          // cells is recomputed from the carried tail, which may hold several pieces.
          cells = platform::width::Width(line);
        }
        line.append(piece.bytes);
        cells += piece.cells;
      }
    }
    // An empty or all-blank source line never clears lineStart, so it still yields one empty
    // output line.
    if (!line.empty() || lineStart) flush();
  }
  return out;
}

std::vector<std::string> noteLines(std::string_view text, int width, const style::Style& paint) {
  constexpr int kIndent = 2;
  // Each line starts with the keep-line marker and two blanks, so wrapped lines go on under the
  // text.
  const std::string lead = std::string(platform::term::kKeepLine) + std::string(kIndent, ' ');
  const int room = std::max(theme::ContentWidth(width) - kIndent, 1);
  std::vector<std::string> out;
  for (const auto& line : wrapCells(text, room)) out.push_back(lead + paint.Render(line));
  return out;
}

std::string fitNotes(const std::vector<std::vector<std::string>>& notes, int lines) {
  size_t total = 0;
  for (const auto& note : notes) total += note.size();
  std::vector<size_t> shown(notes.size(), 0);
  // lines of 0 or less means no limit.
  if (lines <= 0 || total <= static_cast<size_t>(lines)) {
    for (size_t i = 0; i < notes.size(); ++i) shown[i] = notes[i].size();
  } else {
    // One line is the count's; a first line of each note before any more of one.
    size_t room = static_cast<size_t>(std::max(lines - 1, 1));
    // Example: notes of 3 and 2 lines in 4 lines leave room 3; first lines take 2, the one left
    // goes to the first note, and the count line covers the 2 left out.
    for (size_t i = 0; i < notes.size() && room > 0; ++i)
      if (!notes[i].empty()) shown[i] = 1, --room;
    for (size_t i = 0; i < notes.size() && room > 0; ++i) {
      const size_t more = std::min(room, notes[i].size() - shown[i]);
      shown[i] += more;
      room -= more;
    }
  }
  std::string out;
  size_t drawn = 0;
  for (size_t i = 0; i < notes.size(); ++i)
    for (size_t k = 0; k < shown[i]; ++k, ++drawn) out += notes[i][k] + "\n";
  if (drawn < total) {
    const listSpan span{0, static_cast<int>(drawn), static_cast<int>(total)};
    // The count line also gets the keep-line marker so it stays on a short terminal.
    out += std::string(platform::term::kKeepLine) + span.belowLine();
  }
  return out;
}

std::string failureLines(std::string_view lead, std::string_view reason, int width, int maxLines) {
  constexpr int kUnder = 4;
  std::vector<std::string> lines;
  for (const auto& line : text::Split(reason, "\n")) {
    std::string_view l = line;
    while (!l.empty() && l.back() == '\r') l.remove_suffix(1);
    // Trailing carriage returns are stripped first, then only the text after the last remaining
    // one is kept, as a terminal would show it: a\rb keeps b.
    if (auto cr = l.rfind('\r'); cr != std::string_view::npos) l.remove_prefix(cr + 1);
    std::string clean = text::TrimRight(text::SafeText(l), " \t");
    // Lines blank after cleaning are dropped.
    if (!text::Trim(clean).empty()) lines.push_back(std::move(clean));
  }
  const int room = std::max(theme::ContentWidth(width) - kUnder, 1);
  // The first line loses the lead's width of room, since it follows the lead.
  auto wrapped = wrapCells(text::Join(lines, "\n"), room, platform::width::Width(lead));
  // An empty reason still draws the mark and lead on one line.
  if (wrapped.empty()) wrapped.emplace_back();
  const size_t keep = std::max(maxLines, 2) - 1;
  size_t left = 0;
  // With maxLines 5 and 9 wrapped lines, 4 are kept and the count covers 5; maxLines 1 acts as 2,
  // and 0 or less keeps every line.
  if (maxLines > 0 && wrapped.size() > static_cast<size_t>(std::max(maxLines, 2))) {
    left = wrapped.size() - keep;
    wrapped.resize(keep);
  }
  std::string out = fmt::format("  {} {}{}\n", theme::Error.Render("✗"), lead, theme::Error.Render(wrapped[0]));
  // Continuation lines sit four blanks in, under the text after the mark.
  for (size_t i = 1; i < wrapped.size(); ++i) out += std::string(kUnder, ' ') + theme::Error.Render(wrapped[i]) + "\n";
  if (left > 0) {
    const listSpan span{0, 0, static_cast<int>(left)};
    out += "  " + span.belowLine();
  }
  return out;
}

std::string errorLines(std::string_view text, int width) {
  return platform::text::Join(noteLines(text, width, theme::Error), "\n");
}

std::string warningLines(std::string_view text, int width) {
  return platform::text::Join(noteLines(text, width, theme::Warning), "\n");
}

std::string skippedFileLines(std::initializer_list<std::string_view> reasons, int width) {
  std::string out;
  for (const auto reason : reasons)
    if (!reason.empty()) out += errorLines("✗ " + platform::text::SafeText(reason), width) + "\n";
  return out;
}

std::string keyBar(const std::vector<std::string>& items, int width, int indent) {
  constexpr std::string_view kGap = "   ";
  const std::string lineStart =
      std::string(platform::term::kKeepLine) + std::string(static_cast<size_t>(std::max(indent, 0)), ' ');
  std::string out = lineStart;
  int cells = std::max(indent, 0);
  bool lineHasKey = false;
  // An odd last item without a label is skipped.
  for (size_t i = 0; i + 1 < items.size(); i += 2) {
    // A pair takes the key's cells, one blank and the label's cells.
    const int keyCells = platform::width::Width(items[i]) + 1 + platform::width::Width(items[i + 1]);
    // A new line starts only after a key, so a single pair wider than width still gets its own
    // line instead of an empty one.
    if (lineHasKey && width > 0 && cells + static_cast<int>(kGap.size()) + keyCells > width) {
      out += "\n" + lineStart;
      cells = std::max(indent, 0);
      lineHasKey = false;
    }
    if (lineHasKey) {
      out += kGap;
      cells += static_cast<int>(kGap.size());
    }
    out += theme::Shortcut(items[i]) + " " + theme::Dim.Render(items[i + 1]);
    cells += keyCells;
    lineHasKey = true;
  }
  return out;
}

std::string typedText(const platform::term::Msg& msg) {
  // A paste passes through whole, with no filtering.
  if (const auto* paste = msg.as<platform::term::PasteMsg>()) return paste->text;
  const auto* key = msg.as<platform::term::KeyMsg>();
  if (!key || key->key.empty()) return {};
  // Only one valid UTF-8 character passes: a named key such as left has a first sequence shorter
  // than its size; control characters below 0x20 are refused next.
  if (text::ValidUtf8SequenceLength(key->key, 0) != key->key.size()) return {};
  if (static_cast<unsigned char>(key->key[0]) < 0x20) return {};
  return key->key;
}

}  // namespace tui
