#pragma once
// What the animated star fields are made of (the welcome screen and the
// celebration): one star cell, the star characters, the random source that
// places and twinkles them, and the centring of one line.
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tui {

// One cell of a star field.
struct star {
  int col = 0;
  int row = 0;
  std::string glyph;
  bool visible = false;
};

// ✦ ★ · ✧ ⋆ ∗ ˚ ⊹ ✶ ⁺, in this order.
extern const std::array<std::string_view, 10> starGlyphs;

// Uniform draws in [0, 1). The star fields need no secrecy, only
// repeatability in tests, so a plain generator serves; copies of a source
// share its state.
using randomSource = std::function<double()>;

// A generator seeded with `seed`: the same seed gives the same draws.
randomSource seededRandom(uint64_t seed);
// The process's generator, seeded once from the system.
randomSource processRandom();
// A uniform integer in [0, n) from one draw; n must be positive.
int randomBelow(const randomSource& rand, int n);

// Visits the cells row by row, column by column: a cell gets a star when its
// draw is below `density`; the glyph comes from one more draw, and the star
// starts visible when a third draw is below `visibleChance`.
std::vector<star> generateStars(int width, int height, double density, double visibleChance, const randomSource& rand);

// Flips each star's visibility with probability `chance` (one draw per star).
void twinkleStars(std::vector<star>& stars, double chance, const randomSource& rand);

// Row `row` of the field as `width` cells: blanks and the visible stars of
// that row; stars outside the width are left out.
std::string starRow(const std::vector<star>& stars, int row, int width);

// One line centred by display width (colours ignored, wide characters two
// columns): half the room left, rounded down and never negative, as blanks
// in front; nothing after the text.
std::string centerText(std::string_view text, int width);

}  // namespace tui
