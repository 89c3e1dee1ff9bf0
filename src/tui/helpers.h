#pragma once
// Drawing helpers shared by every screen. Each renders from its arguments
// alone; colours come from the theme and follow the rainbow offset.
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "gamification/gamification.h"
#include "platform/style/style.h"
#include "platform/term/msg.h"
#include "platform/text.h"
#include "tui/listwindow.h"

namespace tui {

// A one-line field: " " + value inside a rounded border (rainbow-coloured
// when active, grey otherwise), one column of inner space on each side, a
// left margin of one column, `width` columns wide without border and margin.
// Longer text wraps inside the border. No cursor: append "▊" to the value to
// show one. No line break at the end.
std::string inputBox(std::string_view value, bool active, int rainbowOffset, int width);
// A box (a field, a card) with its first line inside the border as the line
// a short terminal must show: what is typed or chosen stays in sight, with
// the borders around it when there is room for them.
std::string focusInside(std::string_view box);

// A bordered two-line option card (emoji and label, then the description cut
// to fit), as wide as the screen allows between 38 and 64 columns. The
// selected card sparkles and carries the "›" mark left of its top border.
// Ends with one line break.
std::string cliOptionBox(std::string_view label, std::string_view desc, std::string_view emoji, bool selected,
                         int rainbowOffset, int width);

// content in a border of the given colour, one column of padding left and
// right, `width` columns wide inside the border (padding included); longer
// lines wrap inside. No margin and no line break at the end.
std::string borderedBox(std::string_view content, const style::Border& border, std::string_view color, int width);

// A box (borderedBox's lines, however indented) in at most `lines` lines,
// for a panel that gives way to a list on a short terminal: its first lines
// and its bottom border; never fewer than its top, first and bottom lines.
std::string fitBox(std::string_view box, int lines);
// A page's foot: a blank line, the panel of the row under the cursor, then
// `rest` (counts, keys). On a page of known room the panel is cut (fitBox)
// so that the page's `head` and `rest` still leave `listMin` lines to the list.
std::string panelFoot(const pageRoom& room, std::string_view head, std::string panel, std::string_view rest,
                      int listMin);

// A panel told in parts that go whole (a line, a sentence), so that it can
// give way without a sentence cut in the middle: `framed` draws a content
// (some first parts, joined as they are) in the panel's box; `alone` is its
// first line drawn without the box, empty when the panel has none to offer.
struct panelParts {
  std::vector<std::string> pieces;
  std::function<std::string(const std::string&)> framed;
  std::string alone;
};
// The panel in at most `lines` lines: whole, else its box with as many of
// its first parts as fit, else `alone`, else nothing.
std::string fitPanel(const panelParts& panel, int lines);
// panelFoot for a panel in parts: it gives way first (shortened, then its
// first line alone, then gone), then the blank line above `rest`, so that
// the page's `head` and `rest` leave `listMin` lines to the list. `rest`
// starts with the line break that ends the panel's last line.
std::string panelFoot(const pageRoom& room, std::string_view head, const panelParts& panel, std::string_view rest,
                      int listMin);

// The XP bar of a grade: "icon Lv.N " + a rainbow bar + " xp/nextXP", the
// bar width - 12 cells (at least 10); width <= 0 means 30.
std::string xpBar(const gamification::GradeInfo& g, int width, int offset);

// `prefix` in front of every line, empty ones and a last empty one included.
std::string indentLines(std::string_view s, std::string_view prefix);
// `spaces` blanks in front of every line, as indentLines.
std::string indentBlock(std::string_view s, int spaces);

// Greedy word wrap counted in bytes: words (runs of non-blank characters)
// joined by single blanks while a line stays within `width`; a longer word
// stands alone. A width of 0 or less gives the text unchanged as one line;
// a text without words gives one empty line. French high punctuation after
// a blank (" :", " ;", " !", " ?", " »") stays with the word before it.
std::vector<std::string> wrapText(std::string_view s, int width);

// Greedy word wrap counted in display cells, for text that must be read
// whole (an error's cause): each line of `s` is broken between words into
// lines of at most `width` cells, a word wider than a line (a path, an
// address) is broken inside, after a separator ('/', '-', '_', ':', '.'...)
// in the second half of the line when there is one, or before a '/' that
// comes next; nothing is ever cut off. The first line has `firstIndent` cells less room
// (it follows an indent the caller draws); the others start at the margin.
// Blanks at a break are dropped; a line's own leading blanks are kept; a
// French high punctuation mark after a blank (" :", " !"...) is never put at
// the start of a line, it stays with its word. A width of 0 or less gives
// the text's lines unbroken.
std::vector<std::string> wrapCells(std::string_view s, int width, int firstIndent = 0);

// A note (an error, a warning) on its own lines: `text` wrapped (wrapCells)
// to the content width less two, each line two blanks in, so that what goes
// on over starts under the text and not at the left edge, painted, and kept
// on a short terminal. `text` is drawn as given: outside text in it is
// cleaned first. The lines come without line breaks.
std::vector<std::string> noteLines(std::string_view text, int width, const style::Style& paint);
// Notes (each one's noteLines) in at most `lines` lines, each line followed
// by a line break: all of them when they fit (or `lines` is 0 or less);
// else the first line of every note that fits first, then the lines after
// them, note by note, and a last kept line "  ↓ N de plus" that counts the
// lines left out (at least 2 lines: a first line and its count).
std::string fitNotes(const std::vector<std::vector<std::string>>& notes, int lines);
// The lines a failure's reason may take when the page has room for them:
// git's advice after its error ("Please make sure...") need not push the
// rest of a page off a standard terminal.
inline constexpr int kReasonLines = 8;
// A failure under its own mark: "  ✗ ", `lead` as given, then `reason` in
// the error colour, wrapped to the width under the text after the mark, four
// columns in. Of each line of a program's output, what a terminal would
// have left is kept (the text after its last carriage return), cleaned;
// blank lines are dropped. A reason longer than `maxLines` (at least 2)
// keeps its first lines and counts the others on a last one,
// "  ↓ N de plus"; 0 keeps every line. Each line ends with a line break.
std::string failureLines(std::string_view lead, std::string_view reason, int width, int maxLines);
// An error on its own lines: noteLines in the error colour, joined; no line
// break at the end.
std::string errorLines(std::string_view text, int width);
// A warning likewise, in the warning colour.
std::string warningLines(std::string_view text, int width);
// Why state files a page draws from were skipped when they were read (the
// display loads' `unreadable`): each non-empty reason as "✗ reason" error
// lines, each followed by a line break; empty when every file was read.
std::string skippedFileLines(std::initializer_list<std::string_view> reasons, int width);

// The key bar: `indent` blanks, then each key and its label, three blanks
// apart. A bar wider than `width` goes on over as many lines as it needs,
// each indented the same and broken between two keys, never inside one, so
// no key is ever lost; every line stays on a short terminal. A width of 0 or
// less keeps one line. `items` are (key, label) pairs, as theme::ShortcutBar
// takes them. No line break at the end.
std::string keyBar(const std::vector<std::string>& items, int width, int indent = 1);

// What a key or a paste types into a text field: the character of a key that
// is one character, a paste's text; nothing for named keys ("left", "tab",
// "f5", "ctrl+a", "alt+x"...), so their names never end up in a field.
std::string typedText(const platform::term::Msg& msg);

}  // namespace tui
