/*
 * Each function maps an animation offset to an index into a fixed glyph table or a count. A
 * negative offset counts as 0, and the modulo wraps the index into range. Nothing keeps state
 * between calls.
 */
#include "tui/provisioning_animation.h"

#include <algorithm>

namespace tui {
namespace {

constexpr std::array<std::string_view, 10> kDots = {"⠋", "⠙", "⠹", "⠸", "⠼", "⠴", "⠦", "⠧", "⠇", "⠏"};
constexpr std::array<std::string_view, 4> kQuarters = {"◐", "◓", "◑", "◒"};
constexpr std::array<std::string_view, 8> kBlocks = {"⣾", "⣽", "⣻", "⢿", "⡿", "⣟", "⣯", "⣷"};
constexpr std::array<std::string_view, 5> kStars = {"✦", "★", "✧", "⋆", "✶"};
constexpr std::array<std::string_view, 5> kWaves = {"█", "▓", "▒", "▓", "█"};
constexpr std::array<std::string_view, 5> kSparkles = {"✦", "✧", "⋆", "✶", "★"};

// The offset is never negative in use; a stray one must not index out of range.
int positive(int v) { return std::max(v, 0); }

template <size_t N>
std::string_view pick(const std::array<std::string_view, N>& set, int index) {
  // Any index, negative or large, lands inside the table.
  return set[static_cast<size_t>(positive(index)) % N];
}

}  // namespace

// Since offsets stay under 360, offset / 50 runs from 0 to 7, and the modulo gives 0, 1, 2, 3
// twice. Offset 170 gives 3, every phase done.
int progressPhase(int offset) { return (positive(offset) / 50) % 4; }

std::string_view cloneSpinner(int offset) {
  const int frame = positive(offset) / 10;
  // For example, offset 130 gives set 2 (blocks) and frame 13, which is block 5.
  switch ((positive(offset) / 60) % 3) {
    case 0: return pick(kDots, frame);
    case 1: return pick(kQuarters, frame);
    default: return pick(kBlocks, frame);
  }
}

std::string_view dotsSpinner(int offset) { return pick(kDots, positive(offset) / 10); }

std::string_view clonePhaseEmoji(int offset) { return pick(clonePhaseEmojis, positive(offset) / 40); }

std::string_view cloneFunMessage(int offset) { return pick(cloneFunMessages, positive(offset) / 25); }

// 80 columns give 50 cells, 30 give 24.
int progressBarWidth(int terminalWidth) { return std::min((terminalWidth > 0 ? terminalWidth : 60) - 6, 50); }

std::vector<barCell> progressBarCells(int offset, int width) {
  if (width <= 0) width = 50;
  offset = positive(offset);
  // The bar fills one cell every 3 offset units and starts over after width + 1 steps. At progress
  // == width every cell is a wave and no sparkle shows. Width 50 at offset 90 gives 30 filled
  // cells.
  const int progress = (offset / 3) % (width + 1);
  std::vector<barCell> cells;
  cells.reserve(static_cast<size_t>(width));
  for (int i = 0; i < width; ++i) {
    if (i < progress) {
      // The wave glyphs shift with the offset and the cell's position.
      cells.push_back({barCell::Wave, pick(kWaves, offset / 6 + i)});
    } else if (i == progress) {
      cells.push_back({barCell::Sparkle, pick(kSparkles, offset / 8)});
    } else {
      cells.push_back({barCell::Empty, "░"});
    }
  }
  return cells;
}

std::array<std::string_view, 35> starLine(int offset) {
  offset = positive(offset);
  std::array<std::string_view, 35> cells{};
  for (int i = 0; i < 35; ++i) {
    // 11 and 9 share no factor, so about one cell in nine holds a star. At offset 0 these are
    // cells 0, 9, 18 and 27.
    if ((11 * i + offset) % 9 == 0) cells[static_cast<size_t>(i)] = pick(kStars, offset / 12 + i);
  }
  return cells;
}

}  // namespace tui
