#include "platform/term/render.h"

#include <gtest/gtest.h>

#include "platform/text.h"

namespace term = platform::term;

namespace {

constexpr std::string_view kBegin = "\x1b[?2026h";
constexpr std::string_view kEnd = "\x1b[?2026l";
constexpr std::string_view kClear = "\x1b[0m\x1b[H\x1b[2J";

std::string line(int row, std::string_view text) {
  return "\x1b[" + std::to_string(row) + ";1H\x1b[2K" + std::string(text);
}

std::string frame(std::string body) { return std::string(kBegin) + body + std::string(kEnd); }

struct Fixture {
  term::StringSink sink;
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
  EXPECT_EQ(f.draw("a\nB"), frame(line(2, "B") + "\x1b[3;1H\x1b[J"));
}

TEST(Renderer, ClipsLinesToTheWidthInCells) {
  Fixture f;
  f.renderer.Resize(5, 5);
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

// A frame taller than the terminal keeps its title, its key bar and the
// selected row of its list; the marks never reach the terminal.
TEST(Renderer, ATallFrameKeepsItsHeaderItsKeyBarAndTheSelectedRow) {
  const std::string keep(term::kKeepLine), focus(term::kFocusLine);
  std::string list;
  for (int i = 0; i < 30; ++i) list += (i == 25 ? focus + "> row " : "  row ") + std::to_string(i) + "\n";
  const std::string view = "TITLE\nsubtitle\n\n" + list + "\n" + keep + "Esc Retour\n\n\n";
  auto fitted = term::FitToHeight(platform::text::Split(view, "\n"), 10);
  EXPECT_EQ(fitted, (std::vector<std::string>{"TITLE", "subtitle", "  row 22", "  row 23", "  row 24", "> row 25",
                                              "  row 26", "  row 27", "  row 28", "Esc Retour"}));
  // Without a selected row, the top of the list.
  auto top = term::FitToHeight(platform::text::Split("TITLE\n" + std::string("a\nb\nc\nd\n") + keep + "keys", "\n"), 4);
  EXPECT_EQ(top, (std::vector<std::string>{"TITLE", "a", "b", "keys"}));
  // A frame that fits is left alone, marks aside.
  EXPECT_EQ(term::FitToHeight({"a", keep + "b"}, 5), (std::vector<std::string>{"a", "b"}));

  Fixture f;
  f.renderer.Resize(40, 10);
  std::string out = f.draw(view);
  EXPECT_EQ(out.find("kvx:"), std::string::npos);
  EXPECT_NE(out.find(line(10, "Esc Retour")), std::string::npos);
  EXPECT_NE(out.find(line(6, "> row 25")), std::string::npos);
}

// A heading is shown only with the line under it, whatever cuts that line.
TEST(Renderer, AHeadingGoesWhenTheLineItHeadsIsLeftOut) {
  const std::string keep(term::kKeepLine), head(term::kHeadLine);
  const auto view = platform::text::Split("TITLE\n\na\nb\n" + head + "Section\nc\nd\n" + keep + "keys", "\n");
  struct Case {
    int height;
    std::vector<std::string> want;
  };
  const std::vector<Case> cases = {
      {6, {"TITLE", "", "a", "b", "keys"}},
      {7, {"TITLE", "", "a", "b", "Section", "c", "keys"}},
      {9, {"TITLE", "", "a", "b", "Section", "c", "d", "keys"}},
  };
  for (const auto& c : cases) EXPECT_EQ(term::FitToHeight(view, c.height), c.want) << c.height;
  // Two headings over nothing both go.
  EXPECT_EQ(term::FitToHeight({"T", "a", head + "H1", head + "H2", "b", keep + "k"}, 5),
            (std::vector<std::string>{"T", "a", "k"}));
}

// A line left to the terminal to wrap is written whole and the lines after
// it move down by the rows it takes.
TEST(Renderer, AWrappedLineIsWrittenWholeAndTakesItsRows) {
  Fixture f;
  f.renderer.Resize(10, 6);
  const std::string key = "ssh-ed25519 AAAAC3Nza me@host";  // 29 cells: 3 rows
  EXPECT_EQ(f.draw("title\n" + std::string(term::kWrapLine) + key + "\nkeys"),
            frame(std::string(kClear) + line(1, "title") + "\x1b[4;1H\x1b[2K\x1b[3;1H\x1b[2K" + line(2, key) +
                  line(5, "keys")));
  EXPECT_EQ(f.draw("title\n" + std::string(term::kWrapLine) + key + "\nkeys"), "");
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
