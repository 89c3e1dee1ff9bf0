/*
 * Draws and drives the home screen with its two portals. update turns key presses into a cursor
 * move or an emitted message, and view renders both option boxes with the cursor's box
 * highlighted. Digit keys and Enter send modeChosenMsg at once, quit keys send goBackMsg, and any
 * message that is not a key is ignored.
 */
#include "tui/modeselect.h"

#include "theme/theme.h"
#include "tui/helpers.h"

namespace tui {

namespace term = platform::term;

namespace {

// Technologist: person, zero-width joiner, laptop.
constexpr std::string_view kCodeEmoji = "\U0001F9D1\u200D\U0001F4BB";

// Portal 1 maps to Automator and any other value to Code, so an out-of-range cursor still yields a
// valid kind.
Cmd choose(int portal) { return term::Emit(modeChosenMsg{portal == 1 ? launch::Kind::Automator : launch::Kind::Code}); }

}  // namespace

modeSelectModel newModeSelect() { return modeSelectModel{}; }

Cmd modeSelectModel::update(const Msg& msg) {
  const auto* key = msg.as<term::KeyMsg>();
  if (key == nullptr) return {};
  const std::string& k = key->key;
  if (k == "1") return choose(0);
  if (k == "2") return choose(1);
  if (k == "tab") {
    // Tab wraps, so 0 goes to 1 and 1 goes back to 0.
    cursor = (cursor + 1) % 2;
  } else if (k == "down" || k == "j") {
    // Down and up do not wrap: down from 1 and up from 0 leave the cursor where it is.
    if (cursor == 0) cursor = 1;
  } else if (k == "up" || k == "k") {
    if (cursor == 1) cursor = 0;
  } else if (k == "enter") {
    return choose(cursor == 1 ? 1 : 0);
  } else if (k == "q" || k == "Q" || k == "esc") {
    return term::Emit(goBackMsg{});
  }
  return {};
}

std::string modeSelectModel::view(int rainbowOffset, int width) const {
  const int o = rainbowOffset;
  // Any cursor other than 1 is drawn as Code, which matches what Enter would choose.
  const int sel = cursor == 1 ? 1 : 0;
  std::string out = "\n " + theme::ScreenTitle("🌀", "Choisis ton portail", o) + "\n";
  out += "  " + theme::Meta("Code pour les repos git", "Automator pour les ateliers libres") + "\n\n";
  out += cliOptionBox("Code", "Projets git · branches isolées · previews HTTPS · PR", kCodeEmoji, sel == 0, o, width);
  out += "\n";
  // The second box's rainbow starts 70 steps further along than the first box's.
  out += cliOptionBox("Automator", "Workspace non-git · fichiers · subagents · workflows", "🤖", sel == 1, o + 70,
                      width);
  out += "\n" + keyBar({"1", "Code", "2", "Automator", "Tab", "Toggle", "Enter", "Choisir", "Esc", "Quitter"}, width) +
         "\n";
  return out;
}

}  // namespace tui
