#pragma once
// Terminal styling: colours, text attributes, borders, padding, margins and
// block layout, producing ready-to-print text with ANSI escape sequences.
//
// A Style is a small immutable value: every setter returns a changed copy, so
// shared styles can be specialised per call without being altered:
//
//   style::Style().Foreground("#ff0000").Bold().Border(style::RoundedBorder())
//       .Padding(0, 1).Width(40).Render(text)
//
// Attributes are switched off with their own reset codes (22 bold/faint,
// 23 italic, 39 foreground, 49 background) instead of a full reset, and a
// style re-applies its own attributes after any reset met inside the text it
// renders, so styled text can be put inside other styled text.
//
// Measuring text is platform::width's job (re-exported below for
// convenience): escape sequences take no room, emoji and wide characters two
// cells. Code points, where the system counts characters, are RuneCount.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/text.h"
#include "platform/width.h"

namespace style {

using platform::text::RuneCount;
using platform::width::StripAnsi;
using platform::width::Width;

// ---- Colours ----------------------------------------------------------------

// How colours are written. Terminals that announce 24-bit colour get exact
// colours; the others get the nearest entry of the xterm 256-colour palette.
enum class ColorProfile { TrueColor, ANSI256 };

// From the environment: COLORTERM "truecolor" or "24bit", or a TERM naming a
// direct-colour terminal, gives TrueColor; anything else ANSI256.
ColorProfile DetectColorProfile();
// The profile used by Render: detected once at first use unless set.
ColorProfile CurrentColorProfile();
void SetColorProfile(ColorProfile profile);

struct RGB {
  int r = 0, g = 0, b = 0;
};
// "#rrggbb" (either case) or "#rgb"; nothing for anything else.
std::optional<RGB> ParseHex(std::string_view hex);
// "#rrggbb", lower case.
std::string ToHex(RGB c);
// Hue in degrees (any value, taken modulo 360), saturation and lightness in
// 0..1, by the standard formula; each channel rounded to the nearest integer.
std::string HSLToHex(double hue, double saturation, double lightness);
// Index in the xterm 256-colour palette nearest to the colour (cube or grey ramp).
int ToANSI256(RGB c);

// ---- Borders ----------------------------------------------------------------

struct Border {
  std::string top, bottom, left, right;
  std::string top_left, top_right, bottom_left, bottom_right;
};
Border RoundedBorder();  // ╭─╮ │ ╰─╯
Border DoubleBorder();   // ╔═╗ ║ ╚═╝

// ---- Positions --------------------------------------------------------------

// A place along an axis, from 0 (top or left) to 1 (bottom or right).
using Position = double;
inline constexpr Position Top = 0.0;
inline constexpr Position Left = 0.0;
inline constexpr Position Center = 0.5;
inline constexpr Position Bottom = 1.0;
inline constexpr Position Right = 1.0;

// ---- Style ------------------------------------------------------------------

class Style {
 public:
  Style() = default;

  // Colours are "#rrggbb" texts; an empty or malformed text means no colour.
  Style Foreground(std::string_view hex) const;
  Style Background(std::string_view hex) const;
  Style Bold(bool on = true) const;
  Style Faint(bool on = true) const;
  Style Italic(bool on = true) const;

  // A border on all four sides, and the colour of its characters.
  Style Border(const style::Border& border) const;
  Style BorderForeground(std::string_view hex) const;

  // Blank cells inside the border, around the content. CSS order: one value
  // for all sides; vertical and horizontal; top, right, bottom, left.
  Style Padding(int all) const;
  Style Padding(int vertical, int horizontal) const;
  Style Padding(int top, int right, int bottom, int left) const;
  // Blank cells outside the border, never coloured.
  Style Margin(int all) const;
  Style Margin(int vertical, int horizontal) const;
  Style Margin(int top, int right, int bottom, int left) const;
  Style MarginLeft(int cells) const;

  // The block's width in cells, padding included, border and margins not.
  // Content wider than the room left by the padding is word-wrapped (words
  // longer than a line are cut), and every line is filled to the width.
  Style Width(int cells) const;
  // Where lines narrower than the block sit: Left (default), Center, Right.
  Style Align(Position horizontal) const;

  // Renders text (several lines allowed). Tabs become four spaces. A style
  // with only colours and attributes keeps each line's length; a style with
  // a width, padding, border, margin, alignment or background makes a block
  // whose lines all have the same display width.
  std::string Render(std::string_view text) const;

  // Cells taken by padding, border and margins together, across and down.
  int HorizontalFrameSize() const;
  int VerticalFrameSize() const;

  const std::string& GetForeground() const { return fg_; }
  const std::string& GetBackground() const { return bg_; }
  const std::string& GetBorderForeground() const { return border_fg_; }
  bool GetBold() const { return bold_; }
  bool GetFaint() const { return faint_; }
  bool GetItalic() const { return italic_; }
  int GetWidth() const { return width_; }

  // What Render puts before and after one line holding no line break, tab or
  // escape, when the style sets colours and attributes only: callers that
  // style many such pieces alike work them out once.
  std::string openCodes() const;
  std::string closeCodes() const;

 private:
  bool isBlock() const;
  std::string styleLine(std::string_view line) const;

  std::string fg_, bg_, border_fg_;
  bool bold_ = false, faint_ = false, italic_ = false;
  std::optional<style::Border> border_;
  int pad_top_ = 0, pad_right_ = 0, pad_bottom_ = 0, pad_left_ = 0;
  int margin_top_ = 0, margin_right_ = 0, margin_bottom_ = 0, margin_left_ = 0;
  int width_ = 0;
  Position align_ = Left;
};

// ---- Blocks -----------------------------------------------------------------
// A block is text of one or more lines joined by "\n".

// Display width of the widest line, and the number of lines (an empty text is one line).
int BlockWidth(std::string_view block);
int BlockHeight(std::string_view block);

// Puts blocks side by side. Every block is filled to its own width and,
// when shorter than the tallest, given blank lines placed by `vertical`
// (Top: blanks below, Bottom: blanks above, Center: split).
std::string JoinHorizontal(Position vertical, const std::vector<std::string>& blocks);
// Stacks blocks; narrower lines are filled to the widest, placed by `horizontal`.
std::string JoinVertical(Position horizontal, const std::vector<std::string>& blocks);

// Places a block in a width (or height) of blank cells. A block already as
// wide (tall) or wider is returned unchanged.
std::string PlaceHorizontal(int width, Position horizontal, std::string_view block);
std::string PlaceVertical(int height, Position vertical, std::string_view block);
std::string Place(int width, int height, Position horizontal, Position vertical, std::string_view block);

// Word wrap of one or more lines to `cells` per line: breaks at spaces,
// cuts words longer than a line, keeps escape sequences and carries active
// colours and attributes over each break. cells <= 0 returns text unchanged.
std::string Wrap(std::string_view text, int cells);

}  // namespace style
