/*
 * Drives the agent CLI choice screen. cliCards lists the three options in display order, and the
 * same index serves as cursor value and as digit key minus one. update turns each key press into a
 * cursor move or an emitted cliChosenMsg or goBackMsg. view renders the header, cards, rule and
 * key bar from the current cursor.
 */
#include "tui/cliselect.h"

#include <fmt/format.h>

#include "theme/theme.h"
#include "tui/helpers.h"

namespace tui {

namespace term = platform::term;

const std::array<cliCard, 3> cliCards = {{
    {"🔷", "Codex OAuth · MCP partagés · skills sur demande", agent::CLI::OpenCode},
    {"🟣", "Agent historique · skills et plugins natifs", agent::CLI::Claude},
    {"🟢", "OpenAI · MCP, AGENTS.md et skills compatibles", agent::CLI::Codex},
}};

namespace {

constexpr int kLastCard = static_cast<int>(cliCards.size()) - 1;

// Indexes cliCards without a bounds check, so callers pass only 0 to 2.
Cmd choose(int card) { return term::Emit(cliChosenMsg{cliCards[static_cast<size_t>(card)].cli}); }

}  // namespace

cliSelectModel newCLISelect(const std::string& project, const std::string& branch) {
  cliSelectModel m;
  m.project = project;
  m.branch = branch;
  return m;
}

Cmd cliSelectModel::update(const Msg& msg) {
  const auto* key = msg.as<term::KeyMsg>();
  if (key == nullptr) return {};
  const std::string& k = key->key;
  if (k == "1") return choose(0);
  if (k == "2") return choose(1);
  if (k == "3") return choose(2);
  // Enter picks the highlighted card. A cursor outside 1..2 falls back to card 0, so Enter still
  // emits a valid choice.
  if (k == "enter") return choose(cursor == 1 || cursor == 2 ? cursor : 0);
  if (k == "tab") {
    // Tab wraps from 2 back to 0, while up and down stop at the ends.
    cursor = (cursor + 1) % static_cast<int>(cliCards.size());
  } else if (k == "k" || k == "up") {
    if (cursor > 0) --cursor;
  } else if (k == "j" || k == "down") {
    if (cursor < kLastCard) ++cursor;
  } else if (k == "esc") {
    return term::Emit(goBackMsg{});
  }
  return {};
}

std::string cliSelectModel::view(int rainbowOffset, int width) const {
  const int o = rainbowOffset;
  std::string s = "\n " + theme::ScreenTitle("🤖", "Choix du CLI", o) + "\n";
  s += fmt::format("  {} {} · {}\n\n", theme::RainbowString("→", o),
                   theme::Bold.Render(theme::Truncate(platform::text::SafeText(project), 28)),
                   theme::Meta(theme::Truncate(platform::text::SafeText(branch), 34)));
  for (int i = 0; i <= kLastCard; ++i) {
    const auto& card = cliCards[static_cast<size_t>(i)];
    if (i > 0) s += "\n";
    // Each card's rainbow phase shifts by 60 per index, so card 2 starts at o+120.
    s += cliOptionBox(agent::Row(card.cli).label, card.desc, card.emoji, i == cursor, o + 60 * i, width);
  }
  s += "\n" + theme::MagicRule(width, o + 160) + "\n";
  s += "\n" + keyBar({"1", "OpenCode", "2", "Claude", "3", "Codex", "Tab", "Toggle", "Esc", "Retour"}, width) + "\n";
  return s;
}

}  // namespace tui
