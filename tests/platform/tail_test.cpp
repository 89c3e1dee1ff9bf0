/*
 * Checks the log-tail readers in platform::fsx. ReadRegularLastLines returns the newest whole
 * lines that fit in a byte cap. LinesBackward yields lines newest first from a window at the end
 * of a file, reading in blocks of a chosen size, and can go on to the file's start. The backward
 * reader is compared with the whole read over many windows and block sizes, down to one byte, so
 * lines crossing block edges must come out whole. Lines over a length limit are skipped, and
 * symlinks and FIFOs are refused.
 */
#include "platform/tail.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <limits>
#include <string>
#include <vector>

#include "platform/text.h"
#include "support/testenv.h"

namespace fsx = platform::fsx;

TEST(Tail, LastLinesKeepTheNewestWholeLinesWithinTheCap) {
  struct Case {
    const char* name;
    std::string text;
    size_t cap;
    std::string want;
  };
  // Worked case: cap 8 on the 14-byte "one\ntwo\nthree\n" starts inside "two", so that fragment is
  // dropped, leaving "three\n". Cap 10 starts exactly at "two", so both lines stay. A 12-byte last
  // line under cap 5 leaves nothing.
  const Case cases[] = {
      {"within the cap", "one\ntwo\n", 8, "one\ntwo\n"},
      {"cut inside a line", "one\ntwo\nthree\n", 8, "three\n"},
      {"cut at a line's start", "one\ntwo\nthree\n", 10, "two\nthree\n"},
      {"no whole line left", "one\nlonger line\n", 5, ""},
      {"empty", "", 4, ""},
  };
  testenv::TempDir dir;
  for (const auto& c : cases) {
    const std::string path = dir / "log";
    testenv::WriteFile(path, c.text);
    auto got = platform::fsx::ReadRegularLastLines(path, c.cap);
    // The streamed message is only evaluated when the assertion fails, so error() is read only
    // when got holds an error.
    ASSERT_TRUE(got) << c.name << ": " << got.error().message;
    EXPECT_EQ(*got, c.want) << c.name;
  }
}

namespace {

// Every line a backward reader gives, in file order, empty ones aside; with
// `toStart`, read on past the window's start.
std::vector<std::string> linesBackward(const std::string& path, size_t window, size_t block, size_t maxLine,
                                       bool toStart = false) {
  auto reader = fsx::LinesBackward::Open(path, window, block, maxLine);
  EXPECT_TRUE(reader) << reader.error().message;
  std::vector<std::string> lines;
  if (!reader) return lines;
  while (true) {
    auto line = reader->Previous();
    EXPECT_TRUE(line) << line.error().message;
    if (!line) break;
    // An empty optional marks the window's start. With toStart, a true ReadToStart lets the loop
    // fetch earlier lines; otherwise reading ends there.
    if (!*line) {
      if (toStart && reader->ReadToStart()) continue;
      break;
    }
    // Lines arrive newest first, so inserting at the front restores file order.
    if (!(*line)->empty()) lines.insert(lines.begin(), std::string(**line));
  }
  return lines;
}

}  // namespace

// Read back in blocks of any size, a log gives the lines of its newest part
// that the whole read gives (empty ones aside, which say nothing), lines
// across blocks and a cut last line included.
TEST(Tail, LinesReadBackwardAreTheLastLinesWholeReadGives) {
  // Texts cover empty input, a lone newline, no final newline, runs of blank lines, a cut last
  // record and leading blank lines.
  const std::string texts[] = {
      "",
      "\n",
      "one",
      "one\ntwo\n",
      "one\ntwo\nthree",
      "one\n\n\ntwo\n",
      "a line a little longer than the others\nb\ncc\nddd\n{\"run_id\":\"cu",
      "\n\nstarts with empty lines\nx\n",
  };
  testenv::TempDir dir;
  const std::string path = dir / "log";
  for (const auto& text : texts) {
    testenv::WriteFile(path, text);
    // Windows from one byte, smaller than any line, up to far beyond the file.
    for (size_t window : {size_t{1}, size_t{4}, size_t{5}, size_t{9}, size_t{10}, size_t{40}, size_t{1} << 20}) {
      auto whole = fsx::ReadRegularLastLines(path, window);
      ASSERT_TRUE(whole);
      auto want = platform::text::Split(*whole, "\n");
      // Blank lines are removed from the expectation, as the helper skips them too.
      std::erase(want, "");
      for (size_t block : {size_t{1}, size_t{2}, size_t{3}, size_t{7}, size_t{64} << 10})
        EXPECT_EQ(linesBackward(path, window, block, std::numeric_limits<size_t>::max()), want)
            << "text " << testing::PrintToString(text) << ", window " << window << ", block " << block;
    }
  }
}

// Read on past its window, a log gives every line once, in order, the line
// the window began inside whole: wherever the window and the blocks begin.
TEST(Tail, LinesReadBackwardGoOnToTheStartWithoutLosingALine) {
  // The 30-character line exceeds maxLine 10, so in that pass it is removed from the expectation
  // along with the blank line.
  const std::string text = "one\ntwo\n" + std::string(30, 'x') + "\n\nthree\nfour\nfive";
  testenv::TempDir dir;
  const std::string path = dir / "log";
  testenv::WriteFile(path, text);
  for (size_t maxLine : {size_t{10}, std::numeric_limits<size_t>::max()}) {
    auto want = platform::text::Split(text, "\n");
    std::erase_if(want, [&](const std::string& l) { return l.empty() || l.size() > maxLine; });
    // Every window start is tried, up to one byte past the file's size.
    for (size_t window = 0; window <= text.size() + 1; ++window) {
      for (size_t block : {size_t{1}, size_t{3}, size_t{8}, size_t{64} << 10})
        EXPECT_EQ(linesBackward(path, window, block, maxLine, true), want)
            << "window " << window << ", block " << block << ", longest " << maxLine;
    }
  }
}

TEST(Tail, LinesReadBackwardSkipAnOverlongLineWhole) {
  testenv::TempDir dir;
  const std::string path = dir / "log";
  const std::string longLine(100, 'x');
  testenv::WriteFile(path, longLine + "\nshort\n" + longLine + "\nend");
  const std::vector<std::string> want = {"short", "end"};
  // With maxLine 10, each 100-byte line must vanish whole, never as a fragment, whatever the block
  // size.
  for (size_t block : {size_t{1}, size_t{7}, size_t{30}, size_t{1} << 10})
    EXPECT_EQ(linesBackward(path, size_t{1} << 20, block, 10), want) << "block " << block;
}

TEST(Tail, LinesReadBackwardRefuseWhatIsNoRegularFile) {
  testenv::TempDir dir;
  const std::string target = dir / "target";
  testenv::WriteFile(target, "one\n");
  const std::string link = dir / "link";
  ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
  auto linked = fsx::LinesBackward::Open(link, 1 << 20);
  ASSERT_FALSE(linked);
  // The exact message is compared: the link path, then the refusal text, so the link is not
  // followed to its target.
  EXPECT_EQ(linked.error().message, link + " : lien symbolique refusé");
  const std::string fifo = dir / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  auto piped = fsx::LinesBackward::Open(fifo, 1 << 20);  // would block for ever if opened blocking
  ASSERT_FALSE(piped);
  EXPECT_EQ(piped.error().message, fifo + " : pas un fichier ordinaire");
}
