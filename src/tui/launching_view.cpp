// The launching page: a rainbow title between two star lines, one row per
// step, a progress bar and a rotating message. All motion comes from the
// rainbow offset; nothing here reflects the real progress of the work.
#include <fmt/format.h>

#include <array>
#include <vector>

#include "platform/style/style.h"
#include "platform/term/render.h"
#include "platform/text.h"
#include "theme/theme.h"
#include "tui/helpers.h"
#include "tui/launching.h"

namespace tui {

const std::array<std::string_view, 12> launchFunMessages = {
    "Preparation du terrain...",   "Branchement quantique...",       "Alignement des chakras...",
    "Invocation des pixels...",    "Calibrage des neurones...",      "Ouverture du portail...",
    "Chargement de la magie...",   "Activation du turbo...",         "Connexion a la matrice...",
    "Deploiement des licornes...", "Synchro interdimensionnelle...", "Infusion de creativite...",
};

const std::array<std::string_view, 8> launchDoneEmojis = {"🚀", "✨", "🎉", "⚡", "🔥", "💫", "🌈", "🦄"};

namespace text = platform::text;

namespace {

const std::array<std::vector<std::string_view>, 4> kSpinners = {{
    {"⠋", "⠙", "⠹", "⠸", "⠼", "⠴", "⠦", "⠧", "⠇", "⠏"},
    {"◐", "◓", "◑", "◒"},
    {"⣾", "⣽", "⣻", "⢿", "⡿", "⣟", "⣯", "⣷"},
    {"🌑", "🌒", "🌓", "🌔", "🌕", "🌖", "🌗", "🌘"},
}};
constexpr std::array<std::string_view, 6> kStars = {"✦", "★", "✧", "⋆", "✶", "·"};
constexpr std::array<std::string_view, 3> kFilled = {"█", "▓", "▒"};
constexpr std::array<std::string_view, 4> kHead = {"▓", "▒", "░", "▓"};

size_t at(int i, size_t n) {
  int m = static_cast<int>(n);
  return static_cast<size_t>(((i % m) + m) % m);
}

std::string colored(std::string_view glyph, const std::string& hex) {
  return style::Style().Foreground(hex).Render(glyph);
}

}  // namespace

std::string launchStarField(int offset, int width) {
  if (width <= 0) width = 60;
  std::string line = "  ";
  for (int i = 0; i < width - 4; ++i) {
    int k = (7 * i + offset) % 41;
    if (k != 0 && k != 17 && k != 33) {
      line += ' ';
      continue;
    }
    line += colored(kStars[at(offset / 10 + i, kStars.size())], theme::RainbowColor(width, offset + 20 * i, i));
  }
  return line;
}

std::string launchProgressBar(int done, int total, int barWidth, int offset) {
  if (barWidth <= 0) barWidth = 40;
  const int frame = offset / 10;
  const int filled = total > 0 ? barWidth * done / total : 0;
  auto colours = theme::Rainbow(barWidth, offset);
  std::string bar = "  ";
  bar += filled > 0 ? colored("╠", colours[0]) : theme::Dim.Render("╠");
  for (int i = 0; i < barWidth; ++i) {
    if (i >= filled) {
      bar += theme::Dim.Render("░");
      continue;
    }
    std::string_view glyph = i == filled - 1 ? kHead[at(frame, kHead.size())] : kFilled[at(i + frame, kFilled.size())];
    bar += colored(glyph, colours[static_cast<size_t>(i)]);
  }
  bar += theme::Dim.Render("╣");
  bar += theme::RainbowString(fmt::format(" {}%", total > 0 ? done * 100 / total : 0), offset);
  return bar;
}

std::string launchingModel::view(int rainbowOffset, int width) const {
  const int o = rainbowOffset;
  const int frame = o / 10;
  const int w = width > 0 ? width : 60;
  std::string s = "\n " + theme::RainbowString("🚀  L A N C E M E N T  🚀", o) + "\n";
  s += launchStarField(o, w) + "\n\n";

  int doneRows = 0;
  for (const auto& row : steps) doneRows += row.done && !row.err ? 1 : 0;
  const auto drawRows = [&](int reasonLines) {
    std::string rows;
    for (size_t idx = 0; idx < steps.size(); ++idx) {
      const auto& row = steps[idx];
      const int i = static_cast<int>(idx);
      if (row.err) {
        rows += failureLines(row.label + " — ", row.err->message, w, reasonLines);
      } else if (row.done) {
        rows += fmt::format("  {} {}  {}\n", theme::Success.Render("✓"), theme::RainbowString(row.label, o + 40 * i),
                            launchDoneEmojis[at(o / 30 + i, launchDoneEmojis.size())]);
      } else if (i == currentStep) {
        const auto& set = kSpinners[at(i, kSpinners.size())];
        rows += fmt::format("  {} {}\n", theme::RainbowString(set[at(frame, set.size())], o),
                            theme::Bold.Render(row.label));
      } else {
        rows += fmt::format("  {} {}\n", theme::Dim.Render("·"), theme::Dim.Render(row.label));
      }
    }
    return rows;
  };

  std::string below = "\n" + launchProgressBar(doneRows, static_cast<int>(steps.size()), w - 10, o) + "\n";
  below += "\n  " +
           theme::RainbowString("   " + std::string(launchFunMessages[at(o / 30, launchFunMessages.size())]), o + 60) +
           "\n";
  below += launchStarField(o + 180, w) + "\n";
  std::string foot;
  if (recordErr)
    foot +=
        "\n" +
        errorLines("✗ Impossible d'enregistrer la conversation reprise : " + text::SafeText(recordErr->message), w) +
        "\n";
  if (stopped) foot += "\n " + theme::ShortcutBar({"Esc", "Retour"}) + "\n";

  // What a step tells the developer is there to be read before the attach:
  // every line is kept on a short terminal, within half of it.
  std::vector<std::vector<std::string>> lines;
  for (const auto& n : notices)
    lines.push_back(
        noteLines((n.warning ? "⚠ " : "👉 ") + text::SafeText(n.text), w, n.warning ? theme::Warning : theme::Bold));
  int noticeLines = 0;
  for (const auto& l : lines) noticeLines += static_cast<int>(l.size());
  const int noticeHalf = std::max(room.rows / 2 - std::max(lineCount(foot) - 1, 0), 2);

  // A failed row's reason takes the rows the page has: git's last lines say
  // what was refused. On a short terminal it gives way first, down to its
  // first line and its count, so that the bar, the notices and the keys stay.
  std::string rows = drawRows(room.rows > 0 ? 0 : kReasonLines);
  if (room.rows > 0) {
    const int noticeRows = lines.empty() ? 0 : 1 + std::min(noticeLines, noticeHalf);
    const int over = lineCount(s + rows + below + foot) + noticeRows - room.rows;
    // The reason's length: the lines drawing it in two takes away, and those two.
    const int reason = lineCount(rows) - lineCount(drawRows(2)) + 2;
    if (over > 0) rows = drawRows(std::max(reason - over, 2));
  }
  s += rows + below;
  if (!lines.empty()) {
    const bool fits = room.rows <= 0 || lineCount(s) + 1 + noticeLines + lineCount(foot) <= room.rows;
    s += "\n" + fitNotes(lines, fits ? 0 : noticeHalf);
  }
  return s + foot;
}

}  // namespace tui
