#pragma once
// Draws views on the terminal by difference: the renderer keeps the lines it
// drew last and rewrites only the lines that changed. Each line is clipped to
// the terminal's width in display cells (colour sequences kept, wide
// characters never split) and the frame to its height (the top lines are
// kept). Every frame is wrapped in the synchronized-output markers
// (ESC [?2026h ... ESC [?2026l) so the terminal shows it whole.
#include <string>
#include <string_view>
#include <vector>

namespace platform::term {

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
