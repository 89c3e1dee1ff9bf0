/*
 * Builds and animates the welcome screen. newWelcome fixes the user's name, colour and emoji, then
 * draws the greeting index and a star field from one random source. update advances a tick counter
 * that opens reveal phases 1 to 5 at fixed ticks, rings the bell on some of them and twinkles the
 * stars. A key either skips to the last phase or, once there, emits welcomeDoneMsg. view reads
 * only revealPhase, the stars, the greeting and the offset, and adds the banner blocks, the
 * mascot, the greeting and the key prompt as the phase allows.
 */
#include "tui/welcome.h"

#include <algorithm>
#include <array>
#include <utility>

#include "platform/style/style.h"
#include "platform/term/render.h"
#include "platform/text.h"
#include "theme/theme.h"
#include "tui/helpers.h"

namespace tui {

namespace term = platform::term;

const std::array<std::string_view, 8> archibaldWelcomeQuotes = {
    "PAR LES MOUSTACHES DE MERLIN ! *renverse son cafe* Un nouveau visiteur !",
    "Par les etoiles ! *fait tomber une pile de grimoires* Bienvenue dans ma bibliotheque !",
    "*ajuste ses lunettes en demi-lune* Je sens une aura de developpeur...",
    "OH OH OH ! *souffle la poussiere d'un vieux terminal* Quelqu'un approche !",
    "*se reveille en sursaut* Hein ? Quoi ? Ah ! Un VISITEUR ! Merveilleux !",
    "BIENVENUE ! *fait exploser accidentellement des confettis magiques* Oups.",
    "Les etoiles m'avaient prevenu... *consulte une boule de cristal felee*",
    "*ouvre un portail dimensionnel* Entre donc, aventurier du code !",
};

namespace {

// The field has 40 rows, but view draws only rows 0 to 4.
constexpr int kFieldHeight = 40;
constexpr int kMaxLayout = 80;
// On the 80 × 40 field about 80 cells get a star (3200 × 0.025), and about 40% of those start
// visible; each tick flips each star with probability 0.08.
constexpr double kStarDensity = 0.025;
constexpr double kStarVisible = 0.4;
constexpr double kTwinkle = 0.08;
// Past every threshold, so no later tick changes the phase.
constexpr int kRevealedTicks = 40;

// The tick count before a tick, and the phase that tick opens.
struct threshold {
  int tick;
  int phase;
};
// At 100 ms per tick, phase 1 opens on the eighth tick and phase 5 on the 38th, about 3.8 s in.
constexpr std::array<threshold, 5> kTimeline = {{{7, 1}, {15, 2}, {23, 3}, {29, 4}, {37, 5}}};

using Letter = std::array<std::string_view, 6>;

// Block letters six lines high, full blocks shadowed on the right and below;
// each letter's lines have the same width so letters line up side by side.
constexpr Letter kK = {
    "██╗  ██╗", "██║ ██╔╝", "█████╔╝ ", "██╔═██╗ ", "██║  ██╗", "╚═╝  ╚═╝",
};
constexpr Letter kO = {
    " ██████╗ ", "██╔═══██╗", "██║   ██║", "██║   ██║", "╚██████╔╝", " ╚═════╝ ",
};
constexpr Letter kR = {
    "██████╗ ", "██╔══██╗", "██████╔╝", "██╔══██╗", "██║  ██║", "╚═╝  ╚═╝",
};
constexpr Letter kV = {
    "██╗   ██╗", "██║   ██║", "██║   ██║", "╚██╗ ██╔╝", " ╚████╔╝ ", "  ╚═══╝  ",
};
constexpr Letter kE = {
    "███████╗", "██╔════╝", "█████╗  ", "██╔══╝  ", "███████╗", "╚══════╝",
};
constexpr Letter kL = {
    "██╗     ", "██║     ", "██║     ", "██║     ", "███████╗", "╚══════╝",
};
constexpr Letter kC = {
    " ██████╗", "██╔════╝", "██║     ", "██║     ", "╚██████╗", " ╚═════╝",
};
constexpr Letter kD = {
    "██████╗ ", "██╔══██╗", "██║  ██║", "██║  ██║", "██████╔╝", "╚═════╝ ",
};

// The letters side by side, lines without trailing blanks, joined by "\n".
std::string bannerBlock(std::initializer_list<const Letter*> letters) {
  std::string out;
  for (size_t line = 0; line < 6; ++line) {
    std::string row;
    for (const Letter* l : letters) row += (*l)[line];
    while (!row.empty() && row.back() == ' ') row.pop_back();
    if (line > 0) out += '\n';
    out += row;
  }
  return out;
}

// Three blocks of three, three and four letters, built once on first call and shared after that.
const std::array<std::string, 3>& bannerBlocks() {
  static const std::array<std::string, 3> blocks = {
      bannerBlock({&kK, &kO, &kR}),
      bannerBlock({&kV, &kE, &kL}),
      bannerBlock({&kC, &kO, &kD, &kE}),
  };
  return blocks;
}

constexpr std::array<std::string_view, 4> kSparkles = {"✨", "⚡", "🔮", "✦"};
constexpr std::array<std::string_view, 4> kEyes = {"◉", "◔", "◕", "☆"};
constexpr std::array<std::string_view, 4> kFills = {"░░", "▒▒", "▓▓", "░░"};

// A width of zero or less gives 80, and wider screens are held to 80: 120 gives 80, while 50 stays
// 50.
int layoutWidth(int width) { return width <= 0 ? kMaxLayout : std::min(width, kMaxLayout); }

}  // namespace

welcomeModel newWelcome(const config::Account& user, randomSource rand) {
  welcomeModel m;
  m.userName = user.name;
  m.userColor = theme::UserColor(user.name);
  // The account's own emoji: the application puts the grade icon in once it knows it.
  m.userEmoji = theme::UserEmoji(theme::GradeTables{}, user.name);
  // An empty source falls back to the process generator, so rand is never empty after
  // construction.
  m.rand = rand ? std::move(rand) : processRandom();
  // The greeting is drawn before the stars, so a seeded source reproduces both.
  m.greetIdx = randomBelow(m.rand, static_cast<int>(archibaldWelcomeQuotes.size()));
  m.stars = generateStars(kMaxLayout, kFieldHeight, kStarDensity, kStarVisible, m.rand);
  return m;
}

Cmd welcomeModel::update(const Msg& msg) {
  if (msg.is<tickMsg>()) {
    // n is the count before this tick: the eighth tick has n = 7 and opens phase 1.
    const int n = tickCount++;
    std::vector<Cmd> bells;
    for (const auto& t : kTimeline) {
      // The phase check skips thresholds already passed, so a key that jumped to phase 5 is never
      // undone.
      if (n != t.tick || t.phase <= revealPhase) continue;
      revealPhase = t.phase;
      // Bells ring when the third banner block, the mascot and the prompt appear.
      if (t.phase == 2 || t.phase == 3 || t.phase == 5) bells.push_back(term::Bell());
    }
    if (rand) twinkleStars(stars, kTwinkle, rand);
    // With no bell queued, this is a Batch of nothing.
    return term::Batch(std::move(bells));
  }
  if (msg.is<term::KeyMsg>()) {
    if (revealPhase < 5) {
      revealPhase = 5;
      tickCount = kRevealedTicks;
      // Returns no command, so this first key only completes the reveal.
      return {};
    }
    return term::Emit(welcomeDoneMsg{});
  }
  return {};
}

std::string welcomeModel::view(int rainbowOffset, int screenWidth) const {
  const int o = rainbowOffset;
  const int lw = layoutWidth(screenWidth);

  std::string out;
  // Rows 0 to 2 of the field go above the banner, each row's rainbow shifted by 40.
  for (int i = 0; i < 3; ++i) out += theme::RainbowLine(starRow(stars, i, lw), o + 40 * i) + "\n";

  const auto& blocks = bannerBlocks();
  for (int b = 0; b < 3; ++b) {
    // The second block shows from phase 1, the third from phase 2.
    if (revealPhase < b) {
      // A hidden block is replaced by one blank line plus six more, the height a shown block
      // takes, so the parts below keep their place.
      out += std::string(7, '\n');
      continue;
    }
    out += "\n";
    auto lines = platform::text::Split(theme::CenterBlock(blocks[static_cast<size_t>(b)], lw), "\n");
    for (size_t j = 0; j < lines.size(); ++j)
      out += theme::RainbowLine(lines[j], o + 30 * static_cast<int>(j) + 120 * b) + "\n";
  }

  for (int i = 3; i < 5; ++i) out += theme::RainbowLine(starRow(stars, i, lw), o + 40 * i + 180) + "\n";

  if (revealPhase >= 3) {
    // The mascot's sparkle, eye and fill change every 10 offset units, over four frames; the
    // double modulo keeps a negative offset in 0..3.
    const size_t idx = static_cast<size_t>(((o / 10) % 4 + 4) % 4);
    const std::array<std::string, 6> art = {
        "    " + std::string(kSparkles[idx]),     "   ╭━╮",   "   ┃" + std::string(kEyes[idx]) + "┃", "  ╭┻━┻╮",
        "  ┃ " + std::string(kFills[idx]) + " ┃", "  ╰┬──┬╯",
    };
    out += "\n";
    for (size_t k = 0; k < art.size(); ++k)
      out += centerText(theme::RainbowString(art[k], o + 25 * static_cast<int>(k)), lw) + "\n";
  } else {
    out += "\n\n";
  }

  if (revealPhase >= 4) {
    // The clamp guards against a greetIdx set outside the eight quotes.
    const size_t g = static_cast<size_t>(std::clamp(greetIdx, 0, static_cast<int>(archibaldWelcomeQuotes.size()) - 1));
    out += "\n";
    out += centerText("🧙 " + theme::RainbowString(archibaldWelcomeQuotes[g], o + 80), lw) + "\n";
    out += "\n";
    std::string hello = userEmoji + "  " +
                        style::Style().Bold().Foreground(userColor).Render(platform::text::SafeText(userName)) +
                        theme::Bold.Render(", entre donc dans ma bibliotheque ! ") + "📚✨";
    out += centerText(hello, lw) + "\n";
  } else {
    // The four newlines match the greeting's blank, quote, blank and hello lines.
    out += "\n\n\n\n";
  }

  if (revealPhase >= 5) {
    out += "\n";
    out += std::string(platform::term::kKeepLine) +
           centerText(theme::RainbowString("▸ appuie sur une touche pour commencer l'aventure ◂", o + 60), lw) + "\n";
  }
  return out;
}

}  // namespace tui
