/*
 * Greets the account remembered for this SSH client and asks whether it is them. newSplash looks
 * up the remembered account and draws one quote; init() emits nothing while waiting for that
 * answer, or hands over at once to the only account or the account list. update() ignores keys
 * when nobody was remembered and otherwise turns yes, no or the chosen line into userIdentifiedMsg
 * or goToUserSelectMsg. view() fills the quote with the rainbow name and draws the two choices.
 */
#include "tui/splash.h"

#include <array>
#include <utility>

#include "platform/text.h"
#include "theme/theme.h"
#include "tui/helpers.h"
#include "tui/mascot.h"

namespace tui {

namespace term = platform::term;

const std::array<std::string_view, 8> splashQuotes = {
    "*ajuste ses lunettes* C'est toi, [nom] ? 🔮",       "Ah ! [nom] ! *renverse son cafe* 😅☕",
    "[nom] est de retour ! *danse de joie* 🕺✨",    "*renifle l'air* Ca sent le dev... [nom] ! 🌀",
    "Hein ? Quoi ? Ah, [nom] ! *se reveille* 😴🧙", "[nom] ! *fait tomber ses grimoires* 📚💥",
    "Les etoiles m'avaient prevenu, [nom]... 🔮✨",       "OH ! [nom] ! Entre vite ! *ouvre la porte* 🚪✨",
};

namespace {

// The cursor mark cycles through these every 12 rainbow steps: offset 30 gives 30 / 12 = 2, so
// "▸".
constexpr std::array<std::string_view, 4> kMarks = {"›", "»", "▸", "›"};

// Remainder kept in 0..n-1 for negative a: -5 mod 4 is (-1 + 4) % 4 = 3.
int positiveMod(int a, int n) { return ((a % n) + n) % n; }

// Account names are plain lower-case ASCII; the name is still made safe
// because it comes from a shared file and ends up on the screen.
std::string displayName(std::string_view name) {
  std::string shown = platform::text::SafeText(name);
  // Only a lower-case ASCII first letter is raised: "vasco" becomes "Vasco"; other first bytes
  // stay as they are.
  if (!shown.empty() && shown[0] >= 'a' && shown[0] <= 'z') shown[0] = static_cast<char>(shown[0] - 'a' + 'A');
  return shown;
}

}  // namespace

splashModel newSplash(ConfigPtr cfg) {
  splashModel m;
  m.cfg = std::move(cfg);
  if (m.cfg) {
    // The remembered account is copied, so the splash keeps it apart from the configuration's
    // list.
    if (const auto* a = config::DetectUser(m.cfg->Accounts.accounts)) m.detectedUser = *a;
  }
  // Drawn once here so the quote stays the same on every redraw.
  m.quoteIdx = randIntn(static_cast<int>(splashQuotes.size()));
  return m;
}

Cmd splashModel::init() const {
  // A remembered account wins over the single-account shortcut: it waits for
  // the user's answer.
  if (detectedUser) return {};
  // With exactly one account there is nobody to choose, so identification is emitted at once.
  if (cfg && cfg->Accounts.accounts.size() == 1) return term::Emit(userIdentifiedMsg{cfg->Accounts.accounts.front()});
  return term::Emit(goToUserSelectMsg{});
}

Cmd splashModel::update(const Msg& msg) {
  const auto* key = msg.as<term::KeyMsg>();
  // Without a remembered account the splash is empty and takes no keys.
  if (!detectedUser || key == nullptr) return {};
  const std::string& k = key->key;
  // Both y and o (oui) accept, in either case.
  if (k == "y" || k == "Y" || k == "o" || k == "O") return term::Emit(userIdentifiedMsg{*detectedUser});
  if (k == "n" || k == "N") return term::Emit(goToUserSelectMsg{});
  // Up and down set the cursor to one of the two lines; they do not wrap.
  if (k == "up" || k == "k") {
    cursor = 0;
  } else if (k == "down" || k == "j") {
    cursor = 1;
  } else if (k == "enter") {
    if (cursor == 0) return term::Emit(userIdentifiedMsg{*detectedUser});
    return term::Emit(goToUserSelectMsg{});
  }
  return {};
}

std::string splashModel::view(int rainbowOffset, int /*width*/) const {
  if (!detectedUser) return {};
  const std::string& name = detectedUser->name;
  // positiveMod keeps any quoteIdx, even negative, inside the table.
  std::string quote(splashQuotes[static_cast<size_t>(positiveMod(quoteIdx, static_cast<int>(splashQuotes.size())))]);
  // Every "[nom]" in the quote becomes the capitalised name in rainbow colours.
  quote = platform::text::ReplaceAll(quote, "[nom]", theme::RainbowString(displayName(name), rainbowOffset));

  std::string out = "\n  " + theme::UserEmoji(grades, name) + " 🧙 " + quote + "\n\n";
  std::string_view mark = kMarks[static_cast<size_t>(positiveMod(rainbowOffset / 12, 4))];
  constexpr std::array<std::string_view, 2> labels = {"Oui, c'est moi", "Non, changer"};
  for (int i = 0; i < 2; ++i) {
    std::string_view label = labels[static_cast<size_t>(i)];
    if (i == cursor)
      out += "  " + theme::RainbowString(mark, rainbowOffset) + " " + theme::Bold.Render(label);
    else
      out += "    " + theme::Dim.Render(label);
    out += "\n";
  }
  return out;
}

}  // namespace tui
