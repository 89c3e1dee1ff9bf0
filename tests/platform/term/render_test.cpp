#include "platform/term/render.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <regex>
#include <thread>

#include "platform/text.h"
#include "support/testenv.h"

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

// Only the lines that changed, and of those only the glyphs that changed;
// what a shorter line leaves is erased.
TEST(Renderer, RewritesOnlyTheLinesThatChanged) {
  Fixture f;
  f.renderer.Resize(20, 5);
  f.draw("title\nitem 1\nitem 2\nfooter");
  EXPECT_EQ(f.draw("title\nitem 1\nitem 2 *\nfooter"), frame("\x1b[3;7H *"));
  EXPECT_EQ(f.draw("title!\nitem 1\nitem 2 *\nfooter!"), frame("\x1b[1;6H!\x1b[4;7H!"));
  EXPECT_EQ(f.draw("Title!\nitem 1\nitem 2\nfooter!"), frame("\x1b[1;1HT\x1b[3;7H\x1b[K"));
  // The cursor steps over the glyphs kept.
  f.draw("0123456789abcdefghij");
  EXPECT_EQ(f.draw("X123456789abcdefghiY"), frame("\x1b[1;1HX\x1b[18CY"));
  // Over kept glyphs that take fewer bytes than the step, by writing them again.
  EXPECT_EQ(f.draw("XY23Z56789abcdefghiY"), frame("\x1b[1;2HY23Z"));
}

namespace {

// A rule of `n` glyphs with each hue band in its own colour, bold, as the
// theme draws its rainbow: glyph i at hue i*360/n + offset; in the 256-colour
// palette neighbours share a colour (bands of 12°), in true colour each has
// its own. `bg` adds a background to every glyph.
std::string rainbow(int n, int offset, bool truecolor, std::string_view glyph = "─", std::string_view bg = "") {
  std::string out, open;
  for (int i = 0; i < n; ++i) {
    const int h = (i * 360 / n + offset) % 360;
    std::string codes = truecolor ? fmt::format("1;38;2;{};{};{}", h * 255 / 359, 255 - h * 255 / 359, (h * 7) % 256)
                                  : fmt::format("1;38;5;{}", 16 + h / 12);
    if (!bg.empty()) codes += ";" + std::string(bg);
    if (codes != open) {
      if (!open.empty()) out += "\x1b[22;39;49m";
      out += "\x1b[" + codes + "m";
      open = codes;
    }
    out += glyph;
  }
  return out + "\x1b[0m";
}

}  // namespace

// A pattern moving along a line (a rainbow rule) is pulled left by the cells
// it moved, and only the cells coming in at its end are written; what
// follows it on the line is pushed back where it was.
TEST(Renderer, APatternMovingAlongALineIsShiftedNotRewritten) {
  auto rule = [](int from) {
    std::string out = "  ";
    for (int i = from; i < from + 30; ++i) out += fmt::format("\x1b[38;5;{}m─", 16 + i);
    return out + "\x1b[0m";
  };
  const std::string incoming = "\x1b[38;5;46m─\x1b[38;5;47m─\x1b[0m";
  Fixture f;
  f.renderer.Resize(40, 5);
  f.draw("title\n" + rule(0));
  EXPECT_EQ(f.draw("title\n" + rule(2)), frame("\x1b[2;3H\x1b[2P\x1b[28C" + incoming));
  f.draw("title\n" + rule(0) + " fin de la ligne");
  EXPECT_EQ(f.draw("title\n" + rule(2) + " fin de la ligne"), frame("\x1b[2;3H\x1b[2P\x1b[28C\x1b[2@" + incoming));
  // A terminal of unknown width may wrap a line: nothing is shifted there.
  Fixture unknown;
  unknown.draw(rule(0));
  EXPECT_EQ(unknown.draw(rule(2)).find("P"), std::string::npos);
}

// A colour moving along a name (the mascot's line, a selected row) rewrites
// the name alone, in its colour, after the cells before it.
TEST(Renderer, AColourChangeInsideALineRewritesOnlyThoseGlyphs) {
  Fixture f;
  f.renderer.Resize(60, 5);
  auto mascot = [](std::string_view colour) {
    return "  🧙 Salut \x1b[1m\x1b[38;2;" + std::string(colour) + "mBob\x1b[0m, ça va ? ─";
  };
  f.draw("title\n" + mascot("255;0;0"));
  EXPECT_EQ(f.draw("title\n" + mascot("0;255;0")), frame("\x1b[2;12H\x1b[1;38;2;0;255;0mBob\x1b[0m"));
  // Nothing the terminal shows changed: nothing is written.
  EXPECT_EQ(f.draw("title\n\x1b[0m" + mascot("0;255;0") + "\x1b[0m"), "");
  // Only the colours that change between two glyphs are set.
  f.draw("\x1b[1;31m─\x1b[22;39m\x1b[1;32m──\x1b[22;39m\x1b[1;33m─\x1b[0m");
  EXPECT_EQ(f.draw("\x1b[1;32m━\x1b[22;39m\x1b[1;33m━━\x1b[22;39m\x1b[31m━\x1b[0m"),
            frame("\x1b[1;1H\x1b[1;32m━\x1b[33m━━\x1b[0;31m━\x1b[0m"));
  // The same colours reached another way are the same colours.
  f.draw("a \x1b[31mb\x1b[39m \x1b[32mc\x1b[39m d\nx");
  EXPECT_EQ(f.draw("a \x1b[33mb\x1b[0m \x1b[1m\x1b[22;32mc\x1b[0m d\nx"), frame("\x1b[1;3H\x1b[33mb\x1b[0m"));
}

// Past a glyph terminals may draw in one cell or two (a symbol with an emoji
// selector), no column is assumed: the line is written from before it on.
TEST(Renderer, NoColumnIsAssumedPastAGlyphOfUncertainWidth) {
  Fixture f;
  f.renderer.Resize(30, 5);
  f.draw("ab☁️cd\n☁️ ef");
  EXPECT_EQ(f.draw("ab☁️cX\n☁️ eF"), frame("\x1b[1;3H\x1b[K☁️cX" + line(2, "☁️ eF")));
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
  EXPECT_EQ(f.draw("a\nB"), frame("\x1b[2;1HB\x1b[3;1H\x1b[J"));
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

// A note wrapped over kept lines that do not all fit keeps its beginning:
// its first lines, not its tail.
TEST(Renderer, AKeptNoteCutByTheHeightKeepsItsFirstLines) {
  const std::string keep(term::kKeepLine), focus(term::kFocusLine);
  const auto view = platform::text::Split("TITLE\n\n" + keep + "⚠ note one\n" + keep + "note two\n" + keep +
                                              "note three\n\na\nb\n" + focus + "c\n\n" + keep + "keys",
                                          "\n");
  EXPECT_EQ(term::FitToHeight(view, 6),
            (std::vector<std::string>{"TITLE", "⚠ note one", "note two", "b", "c", "keys"}));
  EXPECT_EQ(term::FitToHeight(view, 4), (std::vector<std::string>{"TITLE", "⚠ note one", "c", "keys"}));
}

// A count above a list keeps a row under a tall key bar, and is read from
// its beginning: never its end without its middle.
TEST(Renderer, AKeptRunShowsItsFirstLineAndNeverItsEndAlone) {
  const std::string keep(term::kKeepLine), focus(term::kFocusLine);
  const std::string note = keep + "count one\n" + keep + "count two\n" + keep + "count three\n\n";
  const std::string list = focus + "row\ndetail\n" + keep + "↓ 2 de plus\n";
  struct Case {
    std::string keys;
    std::vector<std::string> want;
  };
  const std::vector<Case> cases = {
      // The key bar and the count under the list take the half.
      {keep + "keys 1\n" + keep + "keys 2\n" + keep + "keys 3",
       {"", "HEAD", "count one", "row", "↓ 2 de plus", "keys 1", "keys 2", "keys 3"}},
      // The half ends inside the note.
      {keep + "keys 1\n" + keep + "keys 2", {"", "HEAD", "count one", "row", "↓ 2 de plus", "keys 1", "keys 2"}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(term::FitToHeight(platform::text::Split("\nHEAD\n\n" + note + list + c.keys, "\n"), 8), c.want) << c.keys;
}

// A short terminal spends its rows on what is written: the blank lines
// between a page's parts go before any of their text, from the bottom, and
// only as many as need be.
TEST(Renderer, BlankLinesGiveWayBeforeText) {
  const std::string keep(term::kKeepLine), focus(term::kFocusLine);
  const auto view = platform::text::Split("\nHEADER\n\n title\n\n" + keep + "note\n\n" + focus + "row\ndetail\n\n" +
                                              keep + "↓ 6 de plus\n" + keep + "keys\n\nmascot",
                                          "\n");
  struct Case {
    int height;
    std::vector<std::string> want;
  };
  const std::vector<Case> cases = {
      {14, {"", "HEADER", "", " title", "", "note", "", "row", "detail", "", "↓ 6 de plus", "keys", "", "mascot"}},
      {12, {"", "HEADER", "", " title", "", "note", "", "row", "detail", "↓ 6 de plus", "keys", "mascot"}},
      {10, {"", "HEADER", "", " title", "note", "row", "detail", "↓ 6 de plus", "keys", "mascot"}},
      {8, {"", "HEADER", " title", "note", "row", "detail", "↓ 6 de plus", "keys"}},
  };
  for (const auto& c : cases) EXPECT_EQ(term::FitToHeight(view, c.height), c.want) << c.height;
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
      {5, {"TITLE", "a", "b", "keys"}},
      {6, {"TITLE", "a", "b", "Section", "c", "keys"}},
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

namespace {

// What a pane's capture (with its colour codes) shows, in one form: each
// row's glyphs with the colours and attributes in force written where they
// change, the blanks that end a row without colours dropped. tmux puts its
// codes at a row's end or at the next one's start depending on how much of
// the row it counts as used, which the screen does not show.
std::string shownForm(const std::string& capture) {
  std::string out;
  for (const auto& row : platform::text::Split(capture, "\n")) {
    std::map<std::string, std::string> state;  // "fg", "bg" or an attribute's number
    std::vector<std::pair<std::string, std::string>> cells;
    for (size_t i = 0; i < row.size();) {
      if (row[i] == '\x1b') {
        const size_t end = row.find('m', i);
        if (row.compare(i, 2, "\x1b[") != 0 || end == std::string::npos) {
          cells.emplace_back("?", row.substr(i));  // not expected: differs wherever it stands
          break;
        }
        const auto ps = platform::text::Split(row.substr(i + 2, end - i - 2), ";");
        for (size_t k = 0; k < ps.size(); ++k) {
          const int n = ps[k].empty() ? 0 : std::stoi(ps[k]);
          if (n == 0) {
            state.clear();
          } else if (n < 10) {
            state[ps[k]] = "on";
          } else if (n == 22) {
            state.erase("1"), state.erase("2");
          } else if (n > 22 && n < 30) {
            state.erase(std::to_string(n - 20));
          } else if (n == 39 || n == 49) {
            state.erase(n == 39 ? "fg" : "bg");
          } else if (n == 38 || n == 48) {
            const size_t count = k + 1 < ps.size() && ps[k + 1] == "2" ? 4 : 2;
            std::string colour;
            for (size_t c = 1; c <= count && k + c < ps.size(); ++c) colour += ps[k + c] + ";";
            state[n == 38 ? "fg" : "bg"] = colour;
            k += count;
          } else if ((n >= 30 && n <= 37) || (n >= 90 && n <= 97)) {
            state["fg"] = ps[k];
          } else if ((n >= 40 && n <= 47) || (n >= 100 && n <= 107)) {
            state["bg"] = ps[k];
          } else {
            state["?" + ps[k]] = "on";
          }
        }
        i = end + 1;
        continue;
      }
      const size_t len = std::max<size_t>(platform::text::ValidUtf8SequenceLength(row, i), 1);
      std::string codes;
      for (const auto& [k, v] : state) codes += k + "=" + v + " ";
      cells.emplace_back(codes, row.substr(i, len));
      i += len;
    }
    while (!cells.empty() && cells.back().first.empty() && cells.back().second == " ") cells.pop_back();
    std::string codes;
    for (const auto& [c, glyph] : cells) {
      if (c != codes) out += "<" + c + ">";
      codes = c;
      out += glyph;
    }
    out += "\n";
  }
  while (out.ends_with("\n\n")) out.pop_back();
  return out;
}

// Plays a series of frames in panes of a private tmux server `width` x
// `height`, drawn by difference (one renderer for the series) and each drawn
// whole, and checks that each pane drawn by difference shows what the pane
// drawn whole shows. `marker` is in every frame. Gives the bytes drawn by
// difference.
std::string expectShownAlike(const std::vector<std::string>& frames, int width, int height, std::string_view marker) {
  testenv::PrivateTmux tmux;
  testenv::TempDir dir;
  term::StringSink drawn;
  term::Renderer byDifference(drawn);
  byDifference.Resize(width, height);
  // The pane's title changes once the file is shown whole.
  const std::string done = "\x1b]2;shown\x07";
  std::vector<std::pair<std::string, std::string>> panes;
  for (size_t k = 0; k < frames.size(); ++k) {
    byDifference.Render(frames[k]);
    term::StringSink whole;
    term::Renderer once(whole);
    once.Resize(width, height);
    once.Render(frames[k]);
    const std::string a = fmt::format("diff{}", k), b = fmt::format("whole{}", k);
    testenv::WriteFile(dir / a, drawn.out + done);
    testenv::WriteFile(dir / b, whole.out + done);
    for (const auto& name : {a, b})
      tmux.Run({"new-session", "-d", "-s", name, "-x", std::to_string(width), "-y", std::to_string(height),
                "cat '" + (dir / name) + "'; exec sleep 600"});
    panes.emplace_back(a, b);
  }
  auto shown = [&](const std::string& name) {
    for (int i = 0; i < 1500; ++i) {  // 30 s: a loaded machine starts many panes slowly
      if (tmux.Run({"display-message", "-p", "-t", "=" + name + ":", "#{pane_title}"}).starts_with("shown"))
        return tmux.Run({"capture-pane", "-p", "-e", "-t", "=" + name + ":"});
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ADD_FAILURE() << name << " never shown";
    return std::string();
  };
  for (const auto& [a, b] : panes) {
    SCOPED_TRACE(a);
    const std::string expected = shownForm(shown(b));
    EXPECT_NE(expected.find(marker), std::string::npos);
    EXPECT_EQ(shownForm(shown(a)), expected);
  }
  return drawn.out;
}

}  // namespace

// What a real terminal shows after frames drawn by difference is what it
// shows of the last frame drawn whole: colours moving along names, cursor
// marks, wide characters, glyphs of uncertain width, lines growing and
// shrinking. Each series is played in a pane of a private tmux server.
TEST(Renderer, ATerminalShowsWhatAWholeRepaintShows) {
  auto hue = [](int h, std::string_view s) {
    return fmt::format("\x1b[38;2;{};{};{}m{}\x1b[0m", h % 256, (h * 7) % 256, (h * 13) % 256, s);
  };
  auto rule = [&](int h) {
    std::string out = "  ";
    for (int i = 0; i < 30; ++i) out += hue(h + 9 * i, "─");
    return out;
  };
  auto frameAt = [&](int k) {
    const char* marks[] = {"›", "»", "▸"};
    std::string f = "\n" + hue(10 * k, "        Q U I   E S - T U ?") + "\n" + rule(10 * k) + "\n\n";
    f += fmt::format("  {} 🤖 {}  \x1b[1mworkspace\x1b[0m ✦\n", hue(5 * k, marks[k % 3]), hue(20 * k, "atelier-é"));
    f += k < 3 ? "ab☁️cd 日本\n" : "ab☁️cX 日本語!\n";
    f += k % 2 ? "short\n" : "a longer line, then\n";
    if (k < 4) f += "  🧙 Salut " + hue(40 * k, "Bob") + ", ça va ? ⏱\n";
    return f;
  };
  std::vector<std::string> frames;
  for (int k = 0; k < 6; ++k) frames.push_back(frameAt(k));
  expectShownAlike(frames, 40, 10, "Q U I");
}

// Rules moving along their lines, shifted by the renderer, show on a real
// terminal what they show drawn whole: at several widths and offsets, in
// both colour profiles, across the whole row, followed by text, next to wide
// glyphs and emoji, on a background, before a glyph whose width terminals
// dispute, and where a shift would cut a wide glyph.
TEST(Renderer, ATerminalShowsShiftedRulesAsAWholeRepaintShows) {
  const std::vector<int> offsets = {0, 10, 20, 30, 47, 57, 200, 210, 220};
  for (const auto& [width, truecolor] : {std::pair{40, false}, std::pair{80, false}, std::pair{80, true}}) {
    SCOPED_TRACE(fmt::format("{} columns{}", width, truecolor ? ", true colour" : ""));
    std::vector<std::string> frames;
    for (size_t k = 0; k < offsets.size(); ++k) {
      const int o = offsets[k];
      std::string f = "RÈGLES\n" + rainbow(width, o, truecolor, "━") + "\n";
      f += "  " + rainbow(width - 6, o + 25, truecolor) + "\n";
      f += "  " + rainbow(20, o, truecolor) + " fin de la ligne 日本\n";
      f += "🤖 " + rainbow(24, o + 60, truecolor) + "日本語 ok ✦\n";
      f += rainbow(16, o, truecolor) + " ☁️ nuage\n";
      f += "  " + rainbow(24, o, truecolor, "─", "48;5;236") + " après\n";
      f += "ab" + rainbow(width - 12, o + 90, truecolor) + " 0123456789\n";
      // Pulling the letters left by two would cut the wide glyph in half.
      f += k % 2 ? "Yabcdefghijklmnopqr" : "X日abcdefghijklmnop";
      if (k % 3 == 2) f += "\n  🧙 " + rainbow(12, o, truecolor, "é");
      frames.push_back(f);
    }
    const std::string drawn = expectShownAlike(frames, width, 11, "RÈGLES");
    if (!truecolor) {
      EXPECT_TRUE(std::regex_search(drawn, std::regex("\x1b\\[[0-9]+P"))) << "nothing was shifted";
      EXPECT_TRUE(std::regex_search(drawn, std::regex("\x1b\\[[0-9]+@"))) << "nothing was pushed back";
    }
  }
}
