/*
 * Checks the terminal title helpers. CleanTitle strips control characters and caps the length.
 * TitleSequence wraps a cleaned title for the terminal. The name helpers build titles from a
 * worktree path, a project, a branch and a tool. SetTitle writes only when standard output is a
 * terminal. setTitleOn points standard output at a given descriptor for one call and then restores
 * it.
 */
#include "terminal/terminal.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "support/testenv.h"

TEST(TerminalTitle, CleanTitle) {
  const std::string e80(80, 'e');
  std::string acc81;
  for (int i = 0; i < 81; ++i) acc81 += "é";
  std::string acc79;
  for (int i = 0; i < 79; ++i) acc79 += "é";
  struct Case {
    std::string in, want;
  };
  // Length counts code points: 80 stay, while 81 become 79 plus the ellipsis. ESC, BEL and C1
  // controls are dropped, but DEL and the printable rest of a sequence stay. Leading blanks go,
  // while a trailing one stays.
  const Case cases[] = {
      {e80, e80},
      {e80 + "x", std::string(79, 'e') + "…"},
      {acc81, acc79 + "…"},
      {" \t\x07 \n", ""},
      {"before\x1b]0;evil\x07"
       "after",
       "before]0;evilafter"},
      {"  title \x07", "title "},
      {"del\x7fkept", "del\x7fkept"},
      // C1 controls, UTF-8 encoded: CSI, OSC, ST, NEL, the first and the last.
      {"a\u009b31mb", "a31mb"},
      {"a\u009d0;evil\u009cb", "a0;evilb"},
      {"line\u0085next", "linenext"},
      {"\u0080x\u009f", "x"},
      // Just past the C1 range: the no-break space and Latin-1 letters stay.
      {"a\u00a0\u00e9", "a\u00a0\u00e9"},
  };
  for (const auto& c : cases) EXPECT_EQ(terminal::CleanTitle(c.in), c.want) << c.in;
}

TEST(TerminalTitle, SequenceOnlyForNonEmptyTitles) {
  EXPECT_EQ(terminal::TitleSequence("Korvel · launcher"), "\x1b]0;Korvel · launcher\x07");
  EXPECT_EQ(terminal::TitleSequence("  \x1b\x07 "), "");
}

TEST(TerminalTitle, WorktreeAndAgentNames) {
  // A path names the worktree by its last component. "/", "." or an empty path fall back to
  // project-branch, with the slash read as a dash, and an empty part is dropped.
  EXPECT_EQ(terminal::WorktreeName("/opt/projects/.shop-worktrees/dev1-login/", "shop", "dev1/login"), "dev1-login");
  EXPECT_EQ(terminal::WorktreeName("/", "shop", "dev1/login"), "shop-dev1-login");
  EXPECT_EQ(terminal::WorktreeName(".", "shop", ""), "shop");
  EXPECT_EQ(terminal::WorktreeName("", "", "dev1/login"), "dev1-login");
  EXPECT_EQ(terminal::AgentTitle("/w/shop", "shop", "main", "codex"), "shop · Codex");
  EXPECT_EQ(terminal::AgentTitle("/w/shop", "shop", "main", "opencode"), "shop · OpenCode");
  // Tool names are matched as written: only lowercase codex and opencode are recognised, and
  // anything else is shown as Claude.
  EXPECT_EQ(terminal::AgentTitle("/w/shop", "shop", "main", "Codex"), "shop · Claude");
  EXPECT_EQ(terminal::AppTitle("launcher"), "Korvel · launcher");
  EXPECT_EQ(terminal::WorktreeTitle("", "shop", "main", "Q&A"), "shop-main · Q&A");
}

namespace {

// What SetTitle writes while standard output is the descriptor `fd`.
void setTitleOn(int fd, const std::string& title) {
  const int saved = ::dup(STDOUT_FILENO);
  ASSERT_GE(saved, 0);
  ASSERT_EQ(::dup2(fd, STDOUT_FILENO), STDOUT_FILENO);
  terminal::SetTitle(title);
  ::dup2(saved, STDOUT_FILENO);
  ::close(saved);
}

}  // namespace

// The services' standard output is their journal: a title is for a terminal only.
TEST(TerminalTitle, WrittenToATerminalNeverToAFileOrPipe) {
  testenv::TempDir dir;
  const std::string journal = dir / "journal";
  const int file = ::open(journal.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ASSERT_GE(file, 0);
  setTitleOn(file, "Korvel · launcher");
  ::close(file);
  EXPECT_EQ(testenv::ReadFile(journal), "");

  int pipeFds[2];
  // The pipe is non-blocking, so reading it while it is empty fails at once instead of hanging the
  // test.
  ASSERT_EQ(::pipe2(pipeFds, O_NONBLOCK | O_CLOEXEC), 0);
  setTitleOn(pipeFds[1], "Korvel · launcher");
  char buf[64];
  EXPECT_EQ(::read(pipeFds[0], buf, sizeof buf), -1);  // nothing written (EAGAIN)
  ::close(pipeFds[0]);
  ::close(pipeFds[1]);

  EXPECT_EQ(testenv::StdoutOnTerminal([] { terminal::SetTitle("Korvel · launcher"); }), "\x1b]0;Korvel · launcher\x07");
}
