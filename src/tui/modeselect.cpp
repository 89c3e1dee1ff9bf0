#include "tui/modeselect.h"

#include <utility>
#include <vector>

#include "theme/theme.h"
#include "tui/helpers.h"
#include "tui/page.h"

namespace tui {

namespace term = platform::term;

namespace {

// Technologist: person, zero-width joiner, laptop.
constexpr std::string_view kCodeEmoji = "\U0001F9D1\u200D\U0001F4BB";

bool codeOpen() { return PageBuilt(PageProjects); }
bool automatorOpen() { return PageBuilt(PageAutomatorList); }
bool portalOpen(int portal) { return portal == 0 ? codeOpen() : automatorOpen(); }

// The card that is highlighted: the cursor's, or the only open one when the
// cursor rests on a portal that is not offered.
int shownCursor(int cursor) {
  int c = cursor == 1 ? 1 : 0;
  if (!portalOpen(c) && portalOpen(1 - c)) return 1 - c;
  return c;
}

Cmd choose(int portal) {
  if (!portalOpen(portal)) return {};
  return term::Emit(modeChosenMsg{portal == 1 ? "automator" : "code"});
}

}  // namespace

modeSelectModel newModeSelect() { return modeSelectModel{}; }

Cmd modeSelectModel::update(const Msg& msg) {
  const auto* key = msg.as<term::KeyMsg>();
  if (key == nullptr) return {};
  const std::string& k = key->key;
  // Moving only makes sense between two offered portals.
  const bool both = codeOpen() && automatorOpen();
  if (k == "1") return choose(0);
  if (k == "2") return choose(1);
  if (k == "tab") {
    if (both) cursor = (cursor + 1) % 2;
  } else if (k == "down" || k == "j") {
    if (both && cursor == 0) cursor = 1;
  } else if (k == "up" || k == "k") {
    if (both && cursor == 1) cursor = 0;
  } else if (k == "enter") {
    return choose(shownCursor(cursor));
  } else if (k == "q" || k == "Q" || k == "esc") {
    return term::Emit(goBackMsg{});
  }
  return {};
}

std::string modeSelectModel::view(int rainbowOffset, int width) const {
  const int o = rainbowOffset;
  const int sel = shownCursor(cursor);
  std::string out = "\n " + theme::ScreenTitle("🌀", "Choisis ton portail", o) + "\n";
  out += "  " + theme::Meta("Code pour les repos git", "Automator pour les ateliers libres") + "\n\n";
  if (codeOpen()) {
    out += cliOptionBox("Code", "Projets git · branches isolées · previews HTTPS · PR", kCodeEmoji, sel == 0, o, width);
    if (automatorOpen()) out += "\n";
  }
  if (automatorOpen())
    out += cliOptionBox("Automator", "Workspace non-git · fichiers · subagents · workflows", "🤖", sel == 1, o + 70,
                        width);

  std::vector<std::string> keys;
  if (codeOpen()) keys.insert(keys.end(), {"1", "Code"});
  if (automatorOpen()) keys.insert(keys.end(), {"2", "Automator"});
  if (codeOpen() && automatorOpen()) keys.insert(keys.end(), {"Tab", "Toggle"});
  if (codeOpen() || automatorOpen()) keys.insert(keys.end(), {"Enter", "Choisir"});
  keys.insert(keys.end(), {"Esc", "Quitter"});
  out += "\n " + theme::ShortcutBar(keys) + "\n";
  return out;
}

}  // namespace tui
