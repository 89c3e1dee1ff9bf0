/*
 * Holds a seven-step tutorial as fixed text and draws one step at a time. update moves step
 * forward on space, l, tab, enter or right, and back on h or left. It emits tutorialDoneMsg past
 * the last step or on q and esc; tick messages only count ticks. view rebuilds the step list on
 * every call and clamps step into it. It then stacks the title, animated art, the speech wrapped
 * to the width, a boxed practice block, the benefit lines, a progress bar, and a key bar that
 * changes on the first and last steps.
 */
#include "tui/tutorial.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>

#include "config/config.h"
#include "platform/style/style.h"
#include "platform/term/render.h"
#include "platform/text.h"
#include "theme/theme.h"
#include "tui/helpers.h"

namespace tui {

namespace term = platform::term;

// The list is rebuilt on each call, and the preview step's example address is built from
// config::Domain() each time.
std::vector<tutorialStep> tutorialSteps() {
  return {
      {"🚀", "Connexion automatique",
       "🧙 *ajuste ses lunettes en demi-lune* Aaah, la connexion ! Quand tu tapes `kvx`, ma boule de cristal 🔮 "
       "detecte ton aura grace a ton IP. Pas de login, pas de mot de passe. La magie, je te dis ! ✨",
       "  Tu tapes `kvx` sur ton Mac\n"
       "  Mosh se connecte au VPS\n"
       "  Le launcher te reconnait",
       "Zero friction. Un seul mot et tu bosses. Meme si ta connexion coupe, Mosh revient tout seul."},
      {"💻", "Sessions tmux",
       "🧙 *ouvre un coffre ancien qui grince* Les sessions ! Ce sont des portails dimensionnels qui SURVIVENT aux "
       "tempetes ! Meme si ton WiFi meurt, ta session continue de vivre sur le VPS. 🌀",
       "  Ctrl+B puis D = detacher (ta session tourne en arriere-plan)\n"
       "  `kvx` = revenir\n"
       "  SSH drop = rien perdu",
       "Tu peux bosser depuis n'importe ou, reprendre la ou tu t'es arrete, et jamais perdre ton travail."},
      {"📁", "Projets",
       "🧙 *deploie une carte au tresor geante* Chaque projet est un royaume ! Et le CLAUDE.md ? C'est la CARTE AU "
       "TRESOR qui guide Claude. Sans elle, il erre comme un fantome perdu ! 🗺️👻",
       "  Les projets sont dans /opt/projects/\n"
       "  Le ● vert = CLAUDE.md existe\n"
       "  Tu peux cloner un repo GitHub en collant l'URL",
       "Claude Code connait ta stack, tes conventions, tes MCP. Il code mieux et plus vite."},
      {"🌿", "Branches & worktrees",
       "🧙 *caresse un bonsai avec tendresse* L'arbre des worktrees ! Chaque branche pousse dans son propre jardin "
       "isole. Vasco et Selim cultivent en meme temps sans se marcher dessus ! 🌳🌱",
       "  Chaque branche = un dossier separe avec son propre node_modules\n"
       "  `vasco/feature-x` et `selim/fix-y` coexistent\n"
       "  Les branches mergees sont detectees et archivables",
       "Zero conflit entre developpeurs. Travail en parallele. Nettoyage automatique."},
      {"💬", "Conversations Claude Code",
       "🧙 Ecoute bien ! *tape du poing sur la table* Nouvelle conversation = potion fraiche 🧪 Ca economise les "
       "tokens et Claude repart de zero. Reprendre = continuer ta quete la ou tu l'as laissee 📖",
       "  \"Nouvelle\" = contexte vierge, plus rapide, moins cher\n"
       "  \"Reprendre\" = continuer un travail en cours\n"
       "  La couleur identifie chaque session",
       "Tu ne paies pas pour du contexte inutile. Et quand Claude se trompe, une nouvelle conversation est souvent "
       "plus efficace."},
      {"🔗", "Previews HTTPS",
       "🧙 *projette un hologramme tremblotant* Les previews ! Chaque branche a sa propre DIMENSION PARALLELE "
       "accessible via un sous-domaine HTTPS ! Les robots sont BANNIS. On n'aime pas les espions ici. "
       "\U0001F575\uFE0F\u2642\uFE0F🚫",
       "  Automatique au lancement\n"
       "  URL = https://shop-vasco-feature-x." +
           config::Domain() +
           "\n"
           "  SSL gratuit, robots.txt bloque les moteurs",
       "Tu partages un lien et le client voit le resultat. Pas besoin de deployer. Chaque branche a sa preview."},
      {"🧰", "Bibliotheque",
       "🧙 *les yeux brillent comme des SUPERNOVAE* ET VOICI MA BIBLIOTHEQUE ! 59 grimoires, 7 portails, et MOI, "
       "Archibald, votre humble serviteur ! 📚✨🦄 Appuie sur T pour me rendre visite !",
       "  Skills = prompts specialises (SEO, design, animation)\n"
       "  MCP = connexions API (Trello, n8n, Refero)\n"
       "  Tout partage entre les 4 devs",
       "Claude Code a des super-pouvoirs. SEO, design, animations GSAP, gestion Trello... tout est pret."},
  };
}

namespace {

// update bounds step by kLastStep, while view takes its count from tutorialSteps; the two agree
// while the list has seven entries.
constexpr int kSteps = 7;
constexpr int kLastStep = kSteps - 1;
constexpr std::array<std::string_view, 4> kSparkles = {"✨", "⚡", "🔮", "✦"};
constexpr std::array<std::string_view, 4> kEyes = {"◉", "◔", "◕", "☆"};

// Blanks in front only when there is room to spare.
std::string centred(const std::string& line, int width) {
  // A 40-cell line in 65 columns gets (65 − 40) / 2 = 12 blanks; a line as wide as the page or
  // wider gets none.
  int pad = (width - style::Width(line)) / 2;
  return pad > 0 ? std::string(static_cast<size_t>(pad), ' ') + line : line;
}

}  // namespace

tutorialModel newTutorial() { return tutorialModel{}; }

Cmd tutorialModel::update(const Msg& msg) {
  if (msg.is<tickMsg>()) {
    ++tickCount;
    return {};
  }
  const auto* key = msg.as<term::KeyMsg>();
  if (key == nullptr) return {};
  const std::string& k = key->key;
  if (k == " " || k == "l" || k == "tab" || k == "enter" || k == "right") {
    // Forward on the last step ends the tutorial instead of moving on.
    if (step < kLastStep) {
      ++step;
      return {};
    }
    return term::Emit(tutorialDoneMsg{});
  }
  if (k == "h" || k == "left") {
    // Back on the first step stays there.
    if (step > 0) --step;
    return {};
  }
  if (k == "q" || k == "esc") return term::Emit(tutorialDoneMsg{});
  return {};
}

std::string tutorialArchibaldArt(int rainbowOffset) {
  // Adding 4 before the second % 4 keeps the index in 0 to 3 for negative offsets too: offset −15
  // gives −1 / … = −1, then 3. The art changes every 10 offset steps.
  const size_t idx = static_cast<size_t>(((rainbowOffset / 10) % 4 + 4) % 4);
  return fmt::format("  {}\n ╭━╮\n ┃{}┃\n╭┻━┻╮", kSparkles[idx], kEyes[idx]);
}

std::string renderProgressBar(int current, int total, int width, int offset) {
  // The bar keeps at least 10 cells even on a narrow page.
  const int barWidth = std::max(width - 6, 10);
  // Step 3 of 7 in 65 columns gives barWidth 59 and filled 3 × 59 / 7 = 25 cells; a total of 0
  // fills nothing.
  const int filled = total > 0 ? current * barWidth / total : 0;
  auto colors = theme::Rainbow(barWidth, offset);
  std::string out = "  ";
  for (int i = 0; i < barWidth; ++i) {
    if (i < filled)
      out += style::Style().Foreground(colors[static_cast<size_t>(i)]).Render("█");
    else
      out += theme::Dim.Render("░");
  }
  return out;
}

std::string tutorialModel::view(int rainbowOffset, int width) const {
  const int o = rainbowOffset;
  // A width of 0 or less counts as 65.
  const int w = width <= 0 ? 65 : width;
  const auto steps = tutorialSteps();
  const int total = static_cast<int>(steps.size());
  // Clamping keeps a step outside the list from indexing past it.
  const int at = std::clamp(step, 0, total - 1);
  const tutorialStep& s = steps[static_cast<size_t>(at)];

  std::string out = theme::RenderSeparator(w, o) + "\n\n";
  out += theme::Bold.Render(fmt::format("  {}  {} / {}", s.icon, at + 1, total)) + "\n\n";
  out += "  " + theme::RainbowString(s.title, o) + "\n\n";

  for (const auto& line : platform::text::Split(tutorialArchibaldArt(o), "\n"))
    out += "  " + theme::RainbowString(line, o + 30) + "\n";
  out += "\n";

  // Each speech line's colours shift by a further 20 offset steps, so the lines do not share one
  // gradient.
  const auto speech = wrapText(s.archibald, w - 6);
  for (size_t i = 0; i < speech.size(); ++i)
    out += "  " + theme::RainbowString(speech[i], o + 20 * static_cast<int>(i) + 50) + "\n";
  out += "\n";

  out += theme::Bold.Render("  📋 En pratique") + "\n";
  // The practice lines go in a rounded grey box six columns narrower than the page, with one
  // column of padding on each side.
  std::string box = style::Style()
                        .Border(style::RoundedBorder())
                        .BorderForeground("#555555")
                        .Padding(0, 1)
                        .Width(w - 6)
                        .Render(s.pratique);
  out += indentLines(box, "  ") + "\n\n";

  out += std::string(platform::term::kHeadLine) + theme::Bold.Render("  🎯 Ce que ca te rapporte") + "\n";
  const auto benefit = style::Style().Bold().Foreground("#00e676");
  for (const auto& line : wrapText(s.benefice, w - 6)) out += "  " + benefit.Render(line) + "\n";
  out += "\n";

  out += renderProgressBar(at + 1, total, w, o) + "\n\n";

  std::string keys;
  // The last step replaces the key bar with a rainbow send-off; the first step has no "back" key
  // because step cannot go below 0.
  if (at == total - 1)
    keys =
        std::string(platform::term::kKeepLine) + theme::RainbowString("→  C'est parti, aventurier ! 🧙✨", o + 60);
  else if (at == 0)
    keys = theme::ShortcutBar({"→", "Suivant", "Esc", "Passer"});
  else
    keys = theme::ShortcutBar({"←", "Precedent", "→", "Suivant", "Esc", "Passer"});
  out += centred(keys, w) + "\n\n";

  // The closing separator uses an offset 180 steps on from the opening one, so its colours differ.
  out += theme::RenderSeparator(w, o + 180);
  return out;
}

}  // namespace tui
