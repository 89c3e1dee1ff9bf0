/*
 * Holds a fixed list of quotes for each screen context and draws the one line the mascot says,
 * choosing the quote with a number the caller keeps. Random numbers come from one shared Mersenne
 * Twister, seeded once when the program loads and guarded by a mutex. A caller gets a number from
 * firstMascotPick (already a valid index) or newMascotPick (0 to 99), stores it, and passes it to
 * renderMascotCompactWidth on every redraw. Because the number is folded modulo the quote count
 * there, the same stored number keeps giving the same quote. wordWrap stands apart: it is a greedy
 * wrapper that counts code points.
 */
#include "tui/mascot.h"

#include <algorithm>
#include <mutex>
#include <random>

#include "platform/text.h"
#include "theme/theme.h"
#include "tui/helpers.h"

namespace tui {

namespace text = platform::text;

const std::map<std::string, std::vector<std::string>, std::less<>> mascotQuotes = {
    {"sessions",
     {
         "Tes portails dimensionnels ronronnent doucement... *caresse un terminal* 🌀",
         "*epoussette une session tmux* Regarde, c'est tout propre pour toi ! ✨",
         "Ah, du travail en cours ! *examine avec une loupe geante* Quelle belle alchimie ! 🔍⚗️",
         "Les sessions... mes bebes... *essuie une larme* elles t'attendaient, tu sais ? 😢💻",
         "*jongle avec des processus tmux* Attrape celle que tu veux ! 🤹",
         "Tu reviens de ta quete ! Raconte ! ...ah non, c'est pas mon boulot. CHOISIS ! 😤📋",
         "*lit l'avenir dans les logs* Je vois... du code... beaucoup de code... 🔮📜",
         "Hmm, ces sessions ont l'air... *met des lunettes par-dessus ses lunettes* ...interessantes ! 🤓",
     }},
    {"projects",
     {
         "Choisis ta quete avec sagesse, aventurier... *etale une carte au tresor* 🗺️✨",
         "*souffle la poussiere d'un vieux projet* Celui-ci a vecu des choses... 💨📦",
         "Chaque projet est un monde a explorer ! *ouvre un portail* Lequel sera le tien ? 🌀",
         "Je vois de GRANDES aventures dans ma boule de cristal ! *la boule montre un 404* Euh... 🔮😅",
         "*caresse le CLAUDE.md comme un chat* Celui-ci est bien configure. Bon garcon. 🐱📄",
         "ATTENTION ! Projet sans CLAUDE.md detecte ! *sonne l'alarme* C'est un crime ! 🚨😱",
         "*organise les projets par ordre alphabetique puis les melange* Voila. Parfait. 🃏",
         "Un projet bien clone est un projet heureux ! *fait un calin a un repo* 🤗📦",
     }},
    {"branches",
     {
         "L'arbre des branches fremit... *pose son oreille contre le terminal* Il me parle ! 🌳👂",
         "*taille une branche avec des ciseaux magiques* Celle-ci est prete pour la gloire ! ✂️✨",
         "Branches mergees detectees ! *sort un balai* NETTOYAGE ! 🧹⚡",
         "Par mon chapeau ! Tant de branches ! C'est une vraie foret ! 🌲🌳🌴",
         "*arrose les branches avec du code* Poussez, mes petites, poussez ! 🌱💧",
         "Un worktree isole par branche... *chef's kiss* C'est de la HAUTE magie ! 👨🍳✨",
         "main est intouchable. INTOUCHABLE ! *se met devant la branche* Pas par la ! 🛡️",
         "*examine les commits ahead* 3 ahead... comme les 3 mousquetaires ! En avant ! ⚔️",
     }},
    {"tools",
     {
         "Ma collection ! *ecarte les bras devant les etageres* 59 grimoires et 7 portails ! 📚🌀",
         "Touche pas a ca ! ...non je rigole, sers-toi ! *pousse un skill vers toi* 😏📜",
         "Ce grimoire est PARTICULIEREMENT puissant... *chuchote* Il fait du SEO. 🤫🔍",
         "*astique un MCP server* Regarde comme il brille ! Connecte et tout ! ✨🌐",
         "Tu veux INSTALLER un nouvel outil ?! *les yeux brillent* C'EST MON MOMENT ! 🤩🧰",
         "*classe les skills par couleur au lieu de par nom* Mon systeme est PARFAIT. 🌈📂",
         "Le GSAP... ah le GSAP... *regarde au loin, nostalgique* Mes plus belles animations... 🎬😌",
         "Refero Design ! Mon portail prefere ! *ouvre une fenetre dimensionnelle* Regarde ces screens ! 🌀🎨",
     }},
    {"conversation",
     {
         "Nouvelle conversation = nouvelle aventure ! *affute un clavier* En garde ! ⚔️⌨️",
         "Claude attend tes ordres, heros ! *souffle dans une trompette imaginaire* 🎺👑",
         "*pousse Claude Code vers toi* Allez, il est gentil, il mord pas ! ...normalement. 🤖😬",
         "Reprendre une session ? Ah oui, la ou tu as laisse ton epee dans le bug ! 🗡️🐛",
         "Contexte frais ! Comme une potion fraichement brassee ! *touille un chaudron* ⚗️🧪",
         "*chuchote a Claude Code* Sois gentil avec [name], c'est un bon heros. 🤫🤖",
         "Resume = reprendre sa quete ! *relit ses notes* Ah oui, tu en etais au composant Header... 📓",
         "Que la magie du code soit avec toi ! *lance des paillettes sur le terminal* ✨💻🦄",
     }},
    {"onboarding",
     {
         "Configurons tes pouvoirs magiques ! *sort une checklist de 3 metres* 📜✨",
         "*met une cle SSH dans un ecrin de velours* Ta cle, jeune padawan. 🔑🎩",
         "GitHub CLI, le portail des guerriers ! *ouvre un vortex* Connecte-toi ! 🌀⚔️",
         "Chaque outil est un sort a maitriser ! *tourne les pages d'un grimoire geant* 📖🌟",
         "Vercel... le pont entre les mondes ! *dessine un arc-en-ciel* 🌈▲",
         "*verifie ta config avec une loupe et un monocle en meme temps* Hmm... Presque parfait ! 🔍🧐",
         "Quand tout est vert, c'est que la magie opere ! *danse de la victoire* 💚🕺",
         "Tu es presque un vrai mage maintenant ! Plus qu'un ou deux sorts a configurer ! 🧙♂️📜",
     }},
};

namespace {

// Seeded when the program loads, so that the quotes drawn in Update and in
// the views never read the random source.
std::mutex quoteMu;
// Seeded from std::random_device during static initialisation; every caller of randIntn shares
// this one state.
std::mt19937 quoteGen{std::random_device{}()};

}  // namespace

int randIntn(int n) {
  // Each draw advances the generator's state, so calls from several threads need this lock to
  // avoid a data race.
  std::lock_guard lock(quoteMu);
  // The distribution's bounds are inclusive, so n = 8 yields 0 to 7.
  return std::uniform_int_distribution<int>(0, n - 1)(quoteGen);
}

// The caller keeps this number and folds it later: 57 with 8 quotes gives 57 % 8 = 1, so the
// second quote.
int newMascotPick() { return randIntn(100); }

int firstMascotPick(std::string_view context) {
  auto it = mascotQuotes.find(context);
  // An unknown context, or one without quotes, gets 0; rendering that context falls back to the
  // bare prefix anyway.
  if (it == mascotQuotes.end() || it->second.empty()) return 0;
  return randIntn(static_cast<int>(it->second.size()));
}

std::string renderMascotCompactWidth(std::string_view context, int pick, std::string_view userName, int rainbowOffset,
                                     int width) {
  auto it = mascotQuotes.find(context);
  // Without quotes, only the wizard prefix is drawn.
  if (it == mascotQuotes.end() || it->second.empty()) return "  🧙 ";
  const auto& quotes = it->second;
  int count = static_cast<int>(quotes.size());

  // Adding count before the second modulo keeps negative picks in range: pick -3 with 8 quotes
  // gives (-3 + 8) % 8 = 5.
  std::string quote = quotes[static_cast<size_t>(((pick % count) + count) % count)];

  // Account names are plain lower-case ASCII; the name is also made safe
  // because it ends up on the screen.
  std::string shown = text::SafeText(userName);
  if (!shown.empty()) {
    // Only a first byte in a to z is raised, so "dev" becomes "Dev"; any other first byte stays as
    // it is.
    if (shown[0] >= 'a' && shown[0] <= 'z') shown[0] = static_cast<char>(shown[0] - 'a' + 'A');
    // The name is put in before truncation, so the width limit counts its characters.
    quote = text::ReplaceAll(quote, "[name]", shown);
  }

  // Six fewer than the content width, but never under 24: a content width of 20 gives 14, which is
  // raised to 24.
  int maximum = std::max(theme::ContentWidth(width) - 6, 24);
  quote = theme::Truncate(quote, maximum);

  // Colour is applied after truncation, so its escape codes never count toward the width. A name
  // that truncation cut no longer matches and stays uncoloured.
  if (!shown.empty()) quote = text::ReplaceAll(quote, shown, theme::RainbowString(shown, rainbowOffset));
  return "  🧙 " + quote;
}

std::string wordWrap(std::string_view input, int maximum) {
  // A maximum of zero or less is treated as 40.
  if (maximum <= 0) maximum = 40;
  auto words = text::Fields(input);
  // Input with no words, such as only spaces, comes back unchanged.
  if (words.empty()) return std::string(input);
  std::string out;
  std::string line = words[0];
  size_t lineLen = text::RuneCount(line);
  for (size_t i = 1; i < words.size(); ++i) {
    size_t wordLen = text::RuneCount(words[i]);
    // A word joins the line only if the line, a space and the word fit. With maximum 10, a line
    // "ab cd" of 5 and a word of 6 gives 12, so a new line starts. A word longer than the maximum
    // is never split.
    if (lineLen + 1 + wordLen > static_cast<size_t>(maximum)) {
      out += line;
      out += '\n';
      line = words[i];
      lineLen = wordLen;
    } else {
      line += ' ';
      line += words[i];
      lineLen += 1 + wordLen;
    }
  }
  // The last line has no trailing line break.
  return out + line;
}

}  // namespace tui
