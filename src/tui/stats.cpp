/*
 * Draws the account's progress page as three bordered cards and a rotating mascot comment, split
 * into title, scrolling body and keys. newStats starts from the figures the application holds;
 * update() takes the tick's time, the matching recount's figures, and scroll or exit keys. Every
 * call that may change the page's height rebuilds parts() at the room's width and rescrolls the
 * window, so the cards scroll while title and keys stay. Drawing depends on the model alone, the
 * comment included, since its time comes from the last tick.
 */
#include "tui/stats.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>

#include "gamification/gamification.h"
#include "platform/style/style.h"
#include "platform/text.h"
#include "platform/width.h"
#include "theme/theme.h"
#include "tui/helpers.h"

namespace tui {

namespace term = platform::term;
namespace text = platform::text;

const std::array<std::string_view, 4> statsComments = {
    "Pas mal, aventurier ! Continue comme ça ! 🧙✨",
    "*consulte ton dossier* Hmm, du potentiel ! 📜🔮",
    "Tu progresses vite ! Bientôt Archimage ! ⚡🧙",
    "*note tes stats dans un grimoire* Impressionnant ! 📚✨",
};

namespace {

// Long enough to read a comment before the next one takes its place.
constexpr auto kCommentTurn = std::chrono::seconds(6);

// "vasco" → "Vasco". Account names are plain ASCII; a name that starts with
// another character is shown as it is.
std::string titleName(const std::string& name) {
  // Only a lower-case ASCII first letter is capitalised; anything else is shown unchanged.
  std::string shown = text::SafeText(name);
  if (!shown.empty() && shown[0] >= 'a' && shown[0] <= 'z') shown[0] = static_cast<char>(shown[0] - 'a' + 'A');
  return shown;
}

}  // namespace

size_t statsCommentIndex(platform::TimePoint now) {
  // Whole six-second turns since the epoch: 27 s gives 4 turns, comment 0; 30 s gives 5, comment
  // 1.
  auto turns = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()) / kCommentTurn;
  // Adding 4 before the last modulo keeps times before the epoch, whose turns are negative, in
  // 0..3.
  return static_cast<size_t>(((turns % 4) + 4) % 4);
}

std::string indent(std::string_view s, int spaces) { return indentBlock(s, spaces); }

statsModel newStats(const std::string& userName, progressFigures figures, platform::TimePoint now) {
  statsModel m;
  m.userName = userName;
  m.figures = std::move(figures);
  m.now = now;
  return m;
}

Cmd statsModel::update(const Msg& msg) {
  if (const auto* tick = msg.as<tickMsg>()) {
    // A tick changes only the time, and so at most which comment shows.
    now = tick->time;
    return {};
  }
  if (const auto* recounted = msg.as<progressRecountedMsg>()) {
    // Figures for another account are ignored; the window is still rescrolled with a zero step to
    // stay within the body's length.
    if (recounted->user == userName) figures = recounted->figures;
    scrollBy(window, parts(0, room.width), room, 0);
    return {};
  }
  const auto* key = msg.as<term::KeyMsg>();
  if (key == nullptr) return {};
  // Leaving is checked before any scrolling, so q and esc never scroll.
  if (key->key == "q" || key->key == "esc") return term::Emit(statsExitMsg{});
  const scrolledText page = parts(0, room.width);
  // Keys that are not scroll keys give no step and change nothing.
  if (auto delta = scrollDelta(key->key, scrolledLines(page, room))) scrollBy(window, page, room, *delta);
  return {};
}

void statsModel::resize(const pageRoom& r) {
  room = r;
  scrollBy(window, parts(0, room.width), room, 0);
}

std::string statsModel::view(int rainbowOffset, int width) const {
  return drawScrolled(parts(rainbowOffset, width), window, room);
}

scrolledText statsModel::parts(int rainbowOffset, int width) const {
  // A width of zero or less is drawn as 60 columns.
  if (width <= 0) width = 60;
  // Cards are at most 50 wide and otherwise the width less 6: width 80 gives 50, width 40 gives
  // 34.
  const int cardWidth = std::min(width - 6, 50);

  const auto& grade = figures.grade;
  const auto& record = figures.record;
  const auto& earned = figures.medals;

  scrolledText page;
  page.head =
      "\n " + theme::RainbowString(fmt::format("🏆 S T A T S — {} 🏆", titleName(userName)), rainbowOffset) + "\n\n";
  page.foot = "\n" + keyBar({"Esc", "Retour"}, width) + "\n";

  const auto borders = theme::Rainbow(4, rainbowOffset);
  const auto card = [&](const style::Border& border, const std::string& color) {
    return style::Style().Border(border).BorderForeground(color).Padding(0, 1).Width(cardWidth);
  };

  std::string gradeCard = fmt::format("{}  {}\n\n", grade.icon, theme::RainbowString(grade.name, rainbowOffset + 20));
  gradeCard += fmt::format("  Niveau {} / 200\n", grade.level);
  gradeCard += fmt::format("  XP : {} / {}\n\n", grade.xp, grade.next_xp);
  // The bar takes what its line leaves once the icon, the level and the
  // figures are written, so that they all stay on one line of the card.
  const int around =
      platform::width::Width(fmt::format("  {} Lv.{}  {}/{}", grade.icon, grade.level, grade.xp, grade.next_xp));
  // With cardWidth 50 and a measured line of 20 cells, cells is 28 and xpBar is handed 40.
  const int cells = cardWidth - 2 - around;
  gradeCard += "  " + xpBar(grade, cells + 12, rainbowOffset);

  std::string counters = "📊 " + theme::RainbowString("Statistiques", rainbowOffset + 40) + "\n\n";
  counters += fmt::format("  ⏱️  Temps total      {} min\n", record.sessions_total_minutes);
  counters += fmt::format("  📝  Commits          {}\n", record.commits);
  counters += fmt::format("  🔀  PRs mergées      {}\n", record.prs_merged);
  counters += fmt::format("  🌿  Branches créées  {}\n", record.branches_created);
  counters += fmt::format("  🧰  Outils installés {}\n", record.tools_installed);

  std::string medals = "🎖️ " + theme::RainbowString("Médailles", rainbowOffset + 60) + "\n\n";
  for (const auto& def : gamification::medalDefs) {
    // A medal counts as earned when any earned entry contains its name, not only when one equals
    // it.
    bool won =
        std::any_of(earned.begin(), earned.end(), [&](const std::string& m) { return text::Contains(m, def.Name); });
    if (won)
      medals += fmt::format("  {} {}  ✓\n", def.Emoji, theme::Bold.Render(def.Name));
    else
      medals += fmt::format("  {} {}\n", "🔒", theme::Dim.Render(def.Name));
  }

  // Grade card with a double border, counters and medals with rounded ones, each bordered in its
  // own rainbow colour and indented by two.
  std::string s = indent(card(style::DoubleBorder(), borders[0]).Render(gradeCard), 2) + "\n\n";
  s += indent(card(style::RoundedBorder(), borders[1]).Render(counters), 2) + "\n\n";
  s += indent(card(style::RoundedBorder(), borders[2]).Render(medals), 2) + "\n\n";
  // The comment depends on the tick's time only, so it changes every six seconds and not with the
  // colours.
  s += "  🧙 " + std::string(statsComments[statsCommentIndex(now)]) + "\n";
  // The cards are split into lines so that the window can scroll them one line at a time.
  page.body = textLines(s);
  return page;
}

}  // namespace tui
