#pragma once
// Display width of terminal text: escape sequences take no room, emoji and
// East Asian wide characters take two cells, combining marks and joiners none.
// Width is measured per grapheme cluster, so an emoji built with zero-width
// joiners counts as one two-cell picture, the way terminals draw it.
#include <string>
#include <string_view>
#include <vector>

namespace platform::width {

// Cells of one code point on its own (0, 1 or 2).
int RuneWidth(char32_t cp);
// Cells of a whole text, ignoring ANSI escape sequences.
int Width(std::string_view text);
// Removes ANSI escape sequences (CSI, OSC, and two-byte escapes).
std::string StripAnsi(std::string_view text);
// The longest prefix of text that fits in `cells`, escape sequences kept
// (those after the cut too, so colours are still closed).
std::string Truncate(std::string_view text, int cells);
// Byte length of the escape sequence starting at text[i] (text[i] == ESC), at least 1.
size_t EscapeLength(std::string_view text, size_t i);

// One grapheme cluster or escape sequence of a text, in order.
struct Piece {
  std::string_view bytes;
  int cells = 0;  // 0 for escape sequences
  bool escape = false;
};
std::vector<Piece> Pieces(std::string_view text);

}  // namespace platform::width
