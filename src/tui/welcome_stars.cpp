/*
 * Implements the star-field helpers: random sources, integer draws, field generation, twinkling,
 * single-row rendering and centring. All randomness goes through a randomSource, so a seeded
 * source reproduces a field.
 */
#include "tui/welcome_stars.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <random>

#include "platform/style/style.h"

namespace tui {

const std::array<std::string_view, 10> starGlyphs = {
    "\u2726", "\u2605", "\u00B7", "\u2727", "\u22C6", "\u2217", "\u02DA", "\u22B9", "\u2736", "\u207A",
};

randomSource seededRandom(uint64_t seed) {
  // The generator is held in a shared_ptr that the lambda captures; this is how copies of the
  // source share one state.
  auto gen = std::make_shared<std::mt19937_64>(seed);
  return [gen] { return std::uniform_real_distribution<double>(0.0, 1.0)(*gen); };
}

namespace {

// Seeded when the program loads, so that no screen's update reads the
// random source (the first welcome is made in one).
std::mutex processMu;
std::mt19937_64 processGen{std::random_device{}()};

}  // namespace

randomSource processRandom() {
  return [] {
    // Every process source draws from the one generator, under the lock.
    std::lock_guard lock(processMu);
    return std::uniform_real_distribution<double>(0.0, 1.0)(processGen);
  };
}

int randomBelow(const randomSource& rand, int n) {
  if (n <= 1) return 0;
  // The draw is truncated: 0.73 with n = 8 gives 5. The clamp keeps the result within 0..n-1.
  int v = static_cast<int>(rand() * n);
  return std::clamp(v, 0, n - 1);
}

std::vector<star> generateStars(int width, int height, double density, double visibleChance, const randomSource& rand) {
  std::vector<star> stars;
  for (int row = 0; row < height; ++row) {
    for (int col = 0; col < width; ++col) {
      if (rand() >= density) continue;
      star s;
      s.col = col;
      s.row = row;
      s.glyph = std::string(starGlyphs[static_cast<size_t>(randomBelow(rand, static_cast<int>(starGlyphs.size())))]);
      s.visible = rand() < visibleChance;
      stars.push_back(std::move(s));
    }
  }
  return stars;
}

void twinkleStars(std::vector<star>& stars, double chance, const randomSource& rand) {
  for (auto& s : stars)
    if (rand() < chance) s.visible = !s.visible;
}

std::string starRow(const std::vector<star>& stars, int row, int width) {
  if (width <= 0) return {};
  // Cells hold views into the stars' glyph strings, which outlive this call; when two stars share
  // a cell, the later one wins.
  std::vector<std::string_view> cells(static_cast<size_t>(width), " ");
  for (const auto& s : stars) {
    if (!s.visible || s.row != row || s.col < 0 || s.col >= width) continue;
    cells[static_cast<size_t>(s.col)] = s.glyph;
  }
  std::string out;
  for (auto c : cells) out += c;
  return out;
}

std::string centerText(std::string_view text, int width) {
  // Width 80 and a 20-column text give 30 blanks; an odd remainder is dropped.
  int pad = (width - style::Width(text)) / 2;
  if (pad < 0) pad = 0;
  return std::string(static_cast<size_t>(pad), ' ') + std::string(text);
}

}  // namespace tui
