#pragma once
// How a page learns its room and fits a long list in it. The application
// hands the page shown its room (pageRoom) in Update, whenever the terminal's
// size or the page changes; the page keeps it, and its view only reads it.
// A list longer than the lines left to it is shown through a listWindow: the
// rows around the cursor, and a line for each side where rows are left out
// ("  ↑ N de plus" / "  ↓ N de plus"), so every row can be reached and none
// is hidden without a word.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tui {

// The terminal's width, and the rows left to the page between the frame's
// header and its mascot strip (the whole height for a page drawn alone);
// both 0 until the terminal's size is known.
struct pageRoom {
  int width = 0;
  int rows = 0;
  friend bool operator==(const pageRoom&, const pageRoom&) = default;
};

// The number of lines a drawn text takes: its line breaks, and one more for
// a last line without one.
int lineCount(std::string_view text);

// The lines left to a list on a page of `room.rows` rows, once its `head`
// (above the list) and `foot` (below it) are drawn: 0 when the room is not
// known, else at least 1.
int listLines(const pageRoom& room, std::string_view head, std::string_view foot);

// How the text of a "de plus" line is drawn (dim unless a page says otherwise).
using paintMore = std::function<std::string(std::string_view)>;
// The same drawing on a line that a short terminal keeps: a list's count of
// what it leaves out says so whatever the renderer cuts.
paintMore keptMore(paintMore paint = {});

// The rows a window shows: [first, last) of count.
struct listSpan {
  int first = 0;
  int last = 0;
  int count = 0;
  // Too few lines for the first row shown with its heading (the only row
  // shown): it is drawn without it.
  bool firstHeadless = false;

  int above() const { return first; }
  int below() const { return count - last; }
  // "  ↑ N de plus" and its line break when rows are left out above, else
  // nothing: never "0 de plus".
  std::string aboveLine(const paintMore& paint = {}) const;
  // "  ↓ N de plus", likewise, for the rows left out below.
  std::string belowLine(const paintMore& paint = {}) const;
};

// How many lines row i takes when drawn, a heading drawn above it included;
// and, for a list with headings, how many of them are its heading.
using rowLines = std::function<int(int)>;

// A window on a list of rows, kept by the page from one key to the next.
// Its top moves only as far as the cursor needs, and the rows it shows,
// with a "de plus" line for each side that leaves rows out, fit the lines
// it is given (at least the cursor's row is shown, however few they are).
// Given no lines (a room not known), it shows every row.
struct listWindow {
  // The first row shown at the last follow.
  int top = 0;

  // What a drawing shows: from `top`, moved as little as needed to show
  // `cursor` (no row when it is negative) and to leave no line unused below
  // the last row.
  listSpan shown(int cursor, int count, int lines, const rowLines& rowHeight, const rowLines& headingHeight = {}) const;
  listSpan shown(int cursor, int count, int lines, int linesPerRow = 1) const;
  // Keeps the top of what is shown, for the next key.
  void follow(int cursor, int count, int lines, const rowLines& rowHeight);
  void follow(int cursor, int count, int lines, int linesPerRow = 1);
  // Moves the top by `delta` rows within the list, for a list without a
  // cursor that scrolls.
  void scroll(int delta, int count, int lines, const rowLines& rowHeight);
  // The fewest lines in which a drawing from this top shows `rows` rows
  // (every row of a shorter list), the cursor's among them, with their
  // "de plus" lines: what a page keeps for its list before a panel under it.
  int linesFor(int rows, int cursor, int count, const rowLines& rowHeight) const;
};

// A page that holds more than a terminal may show (a detail, the
// statistics) scrolls by lines: its head (title) and foot (keys) stay, and
// the lines of its body between them are shown through a listWindow, with a
// kept "de plus" line for each side that leaves lines out. A room that would
// leave fewer than two lines of the body between its two counts draws the
// head's first line alone (its title), the body and the foot without their
// blank lines, and the body keeps a line between its counts however short
// the room; its first written line shown is the one a terminal shorter still
// must show.
struct scrolledText {
  std::string head;
  // Each line with its line break.
  std::vector<std::string> body;
  std::string foot;
};

// The lines of a text, each with its line break (a last one without one is
// given one); none for an empty text.
std::vector<std::string> textLines(std::string_view text);

// How far a key moves a scrolled body shown in `lines` lines: "up"/"k" and
// "down"/"j" one line, "pgup"/"pgdown" a page, "home"/"end" to its start or
// its end; none for any other key.
std::optional<int> scrollDelta(std::string_view key, int lines);

// The lines the body is given on a page of that room (0: not known, every
// line is shown).
int scrolledLines(const scrolledText& page, const pageRoom& room);
// Moves the window on the body by `delta` lines, within it.
void scrollBy(listWindow& window, const scrolledText& page, const pageRoom& room, int delta);
// The page: head, the body's lines the window shows with their "de plus"
// lines, foot.
std::string drawScrolled(const scrolledText& page, const listWindow& window, const pageRoom& room);

}  // namespace tui
