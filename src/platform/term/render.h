#pragma once
// Draws views on the terminal by difference: the renderer keeps the lines it
// drew last and rewrites only the lines that changed, and of such a line only
// the glyphs that changed where its columns are known (from its first change
// to its end where they are not); a pattern moving along a line (a rainbow
// rule) is shifted with the terminal's delete and insert of cells when that
// takes fewer bytes. Each line is clipped to
// the terminal's width in display cells (colour sequences kept, wide
// characters never split) and the frame to its height (see FitToHeight).
// Every frame is wrapped in the synchronized-output markers
// (ESC [?2026h ... ESC [?2026l) so the terminal shows it whole.
#include <string>
#include <string_view>
#include <vector>

namespace platform::term {

// Marks a view puts anywhere in a line. They take no cells, the headless
// driver's view drops them like any escape, and the renderer never writes
// them out. kKeepLine: the line must stay on a short terminal (a key bar, a
// hint). kFocusLine: the line a short terminal must show (a list's selected
// row); its neighbours are shown with it.
inline constexpr std::string_view kKeepLine = "\x1b_kvx:keep\x1b\\";
inline constexpr std::string_view kFocusLine = "\x1b_kvx:focus\x1b\\";
// kHeadLine: the line heads the one after it (a section's title): a short
// terminal shows it only when it shows that line too.
inline constexpr std::string_view kHeadLine = "\x1b_kvx:head\x1b\\";
// kWrapLine: the line is written whole and left to the terminal to wrap, so
// that copying it with the mouse gives it whole (a key to paste elsewhere);
// it takes as many rows as it needs and is kept like kKeepLine.
inline constexpr std::string_view kWrapLine = "\x1b_kvx:wrap\x1b\\";

// The lines of a frame as a terminal `height` rows tall shows them (marks
// removed). A frame that fits is kept whole. A taller one loses its trailing
// blank lines first; then it keeps its header (the lines down to the first
// blank one after the title, at most a third of the height), every kept line
// (at most half the height, the last ones; of a run of kept lines cut there,
// its first lines), the first line of each run of kept lines left out (from
// the top, while a row is left), and from the rest, once its blank lines are
// gone (from the bottom, as many as need be), a run of
// consecutive lines that holds the focus line, centred on it when it can;
// a heading whose next line is left out goes with it, and so does a kept
// line whose kept line above is left out.
// A height of 0 or less keeps everything.
std::vector<std::string> FitToHeight(std::vector<std::string> lines, int height);

// Where a renderer writes its bytes.
class Sink {
 public:
  virtual ~Sink() = default;
  virtual void Write(std::string_view bytes) = 0;
};

// Collects the bytes in a string (tests).
class StringSink : public Sink {
 public:
  void Write(std::string_view bytes) override { out.append(bytes); }
  std::string out;
};

class Renderer {
 public:
  explicit Renderer(Sink& sink) : sink_(sink) {}

  // The terminal's size in cells; the next frame repaints the whole screen.
  // A size of 0 leaves that direction unclipped.
  void Resize(int width, int height);
  // The screen no longer shows the last frame (another program used it):
  // the next frame repaints the whole screen.
  void Invalidate() { full_ = true; }
  // Draws a view ("\n" between lines, a final "\n" ignored). Writes nothing
  // when the screen already shows it; returns whether it wrote.
  bool Render(std::string_view view);

 private:
  Sink& sink_;
  int width_ = 0;
  int height_ = 0;
  bool full_ = true;
  std::vector<std::string> lines_;
};

}  // namespace platform::term
