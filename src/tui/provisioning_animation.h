#pragma once
// The arithmetic of the provisioning progress pages (clone, fork, creation):
// which spinner frame, phase, message, bar cell and star each animation
// offset shows. The pages follow the animation clock, not the work: the
// offset grows by 10 every tick and wraps at 360. Colours are the screens'.
#include <array>
#include <string_view>
#include <vector>

namespace tui {

inline constexpr std::array<std::string_view, 8> cloneFunMessages = {
    "Connexion SSH...",          "Negociation du protocole...",  "Telechargement des objets...",
    "Decompression en cours...", "Resolution des deltas...",     "Materialisation quantique...",
    "Assemblage moleculaire...", "Teletransport des fichiers..."};
inline constexpr std::array<std::string_view, 8> clonePhaseEmojis = {"🔗", "📦", "📂", "🌐", "⚡", "🎁", "🔮", "💎"};

// Three-phase pages: the phase under way, 0 to 2; 3 shows all three done.
int progressPhase(int offset);
// The clone page's spinner: the set changes every 60, the frame every 10.
std::string_view cloneSpinner(int offset);
// The braille-dots spinner of the fork and creation pages.
std::string_view dotsSpinner(int offset);
std::string_view clonePhaseEmoji(int offset);
std::string_view cloneFunMessage(int offset);

// Bar width for a terminal width: (width, or 60 when not positive) - 6, at most 50.
int progressBarWidth(int terminalWidth);

struct barCell {
  enum Kind { Wave, Sparkle, Empty } kind;
  std::string_view glyph;
};
// The bar's cells; a width of 0 or less means 50. Cell i is drawn in colour i
// of a rainbow of that width (Empty cells dim).
std::vector<barCell> progressBarCells(int offset, int width);

// The star line under the clone page: 35 cells, empty where no star shines.
// Cell i is drawn in colour i of a 35-colour rainbow at offset + 10 * i.
std::array<std::string_view, 35> starLine(int offset);

}  // namespace tui
