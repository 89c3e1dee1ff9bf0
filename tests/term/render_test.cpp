/*
 * Checks the terminal renderer, which compares each view with what it last drew and writes only
 * the rows that changed, wrapped between kBegin and kEnd. A Fixture pairs a string sink with a
 * renderer, and each draw empties the sink first, so it returns only what that one Render call
 * wrote. Resize sets the size in cells. After a resize or Invalidate, the next frame starts with
 * kClear and redraws every row.
 */
#include "platform/term/render.h"

#include <gtest/gtest.h>

namespace term = platform::term;

namespace {

constexpr std::string_view kBegin = "\x1b[?2026h";
constexpr std::string_view kEnd = "\x1b[?2026l";
constexpr std::string_view kClear = "\x1b[0m\x1b[H\x1b[2J";

// One row's rewrite: the cursor goes to column 1 of that row, the line is erased, and then the
// text is written.
std::string line(int row, std::string_view text) { return "\x1b[" + std::to_string(row) + ";1H\x1b[2K" + std::string(text); }

std::string frame(std::string body) { return std::string(kBegin) + body + std::string(kEnd); }

struct Fixture {
  term::StringSink sink;
  // The renderer is built from sink, so sink must be declared before it.
  term::Renderer renderer{sink};
  // What one Render call wrote.
  std::string draw(std::string_view view) {
    sink.out.clear();
    renderer.Render(view);
    return sink.out;
  }
};

}  // namespace

TEST(Renderer, FirstFrameClearsAndDrawsEveryLine) {
  Fixture f;
  f.renderer.Resize(20, 5);
  // Row 2 is empty, so nothing is written for it on a screen that was just cleared.
  EXPECT_EQ(f.draw("one\n\nthree\n"), frame(std::string(kClear) + line(1, "one") + line(3, "three")));
}

TEST(Renderer, RewritesOnlyTheLinesThatChanged) {
  Fixture f;
  f.renderer.Resize(20, 5);
  f.draw("title\nitem 1\nitem 2\nfooter");
  EXPECT_EQ(f.draw("title\nitem 1\nitem 2 *\nfooter"), frame(line(3, "item 2 *")));
  EXPECT_EQ(f.draw("title!\nitem 1\nitem 2 *\nfooter!"), frame(line(1, "title!") + line(4, "footer!")));
}

TEST(Renderer, WritesNothingWhenTheScreenAlreadyShowsTheView) {
  Fixture f;
  f.renderer.Resize(20, 5);
  f.draw("same\nview");
  EXPECT_EQ(f.draw("same\nview"), "");
  EXPECT_EQ(f.draw("same\nview\n"), "") << "a final line break is not a line";
}

TEST(Renderer, ErasesLinesLeftOverFromALongerFrame) {
  Fixture f;
  f.renderer.Resize(20, 5);
  f.draw("a\nb\nc\nd");
  // Rows 3 and 4 are gone, so the cursor moves to row 3 and the rest of the screen is erased.
  EXPECT_EQ(f.draw("a\nB"), frame(line(2, "B") + "\x1b[3;1H\x1b[J"));
}

TEST(Renderer, ClipsLinesToTheWidthInCells) {
  Fixture f;
  f.renderer.Resize(5, 5);
  // The width is 5 cells. An é counts as one cell, so héllo fits. Each wide glyph counts as two,
  // so only two of them fit, since a third would make 6.
  EXPECT_EQ(f.draw("héllo wörld\n日本語です\n🦤🦤🦤"),
            frame(std::string(kClear) + line(1, "héllo") + line(2, "日本") + line(3, "🦤🦤")));
}

TEST(Renderer, KeepsColoursOfAClippedLineAndClosesThem) {
  Fixture f;
  f.renderer.Resize(3, 5);
  EXPECT_EQ(f.draw("\x1b[31mabcdef\x1b[39m"), frame(std::string(kClear) + line(1, "\x1b[31mabc\x1b[39m") + "\x1b[0m"));
}

TEST(Renderer, ClipsTheFrameToTheHeightKeepingTheTop) {
  Fixture f;
  f.renderer.Resize(20, 2);
  EXPECT_EQ(f.draw("head\nbody\nhidden"), frame(std::string(kClear) + line(1, "head") + line(2, "body")));
  EXPECT_EQ(f.draw("head\nbody\nhidden and changed"), "");
}

TEST(Renderer, RepaintsEverythingAfterAResize) {
  Fixture f;
  f.renderer.Resize(20, 5);
  f.draw("a\nb");
  f.renderer.Resize(30, 5);
  EXPECT_EQ(f.draw("a\nb"), frame(std::string(kClear) + line(1, "a") + line(2, "b")));
  f.renderer.Resize(1, 5);
  EXPECT_EQ(f.draw("ab\ncd"), frame(std::string(kClear) + line(1, "a") + line(2, "c")));
}

TEST(Renderer, RepaintsEverythingAfterInvalidate) {
  Fixture f;
  f.renderer.Resize(20, 5);
  f.draw("a\nb");
  f.renderer.Invalidate();
  EXPECT_EQ(f.draw("a\nb"), frame(std::string(kClear) + line(1, "a") + line(2, "b")));
}

TEST(Renderer, UnknownSizeLeavesLinesWhole) {
  Fixture f;
  std::string wide(300, 'x');
  EXPECT_EQ(f.draw(wide), frame(std::string(kClear) + line(1, wide)));
}
