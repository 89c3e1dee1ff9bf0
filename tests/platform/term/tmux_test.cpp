// The runtime in a real terminal: the demo program in a private tmux server.
#include <signal.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "support/testenv.h"

using namespace std::chrono_literals;
using testing::HasSubstr;
using testing::Not;

namespace {

// Drives one demo program in a tmux session named "demo" on the private tmux server held by tmux_;
// every query and keystroke is a tmux command aimed at that session.
class DemoPane {
 public:
  // The session starts detached at 80 by 24 cells so the demo's first size report is known;
  // remain-on-exit keeps the pane and its last screen after the program exits, so tests can read
  // what it printed on the way out.
  explicit DemoPane(std::vector<std::string> args) {
    std::vector<std::string> cmd = {"new-session", "-d", "-s", "demo", "-x", "80", "-y", "24", KVX_TERM_DEMO};
    cmd.insert(cmd.end(), args.begin(), args.end());
    int code = 0;
    tmux_.Run(cmd, &code);
    EXPECT_EQ(code, 0);
    tmux_.Run({"set-option", "-w", "-t", "demo", "remain-on-exit", "on"});
  }
  // capture-pane -p prints the visible pane as plain text.
  std::string Screen() const { return tmux_.Run({"capture-pane", "-p", "-t", "demo"}); }
  // Expands a tmux format such as "#{alternate_on}", giving tmux's own view of the pane's terminal
  // state.
  std::string Format(const std::string& f) const { return tmux_.Run({"display-message", "-p", "-t", "demo", f}); }
  // Waits (bounded) until the visible screen holds the text.
  bool WaitFor(const std::string& text) const {
    // 500 tries 20 ms apart bound the wait to about 10 seconds plus capture time.
    for (int i = 0; i < 500; ++i) {
      if (Screen().find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(20ms);
    }
    return false;
  }
  std::string Tmux(const std::vector<std::string>& args) const { return tmux_.Run(args); }
  // -l sends the string as literal characters in one command, so "qhello" arrives as one write
  // rather than as key names.
  void Keys(const std::string& literal) const { tmux_.Run({"send-keys", "-t", "demo", "-l", literal}); }
  // Without -l, "Enter" is a key name that tmux turns into the Enter key.
  void Enter() const { tmux_.Run({"send-keys", "-t", "demo", "Enter"}); }
  // Pastes the way a terminal does: with the bracket markers only when the
  // program in the pane asked for bracketed paste.
  void Paste(const std::string& text) const {
    tmux_.Run({"set-buffer", "-b", "t", text});
    tmux_.Run({"paste-buffer", "-p", "-b", "t", "-t", "demo"});
  }
  int DemoPid() const {
    std::string screen = Screen();
    auto at = screen.find("demo pid ");
    if (at == std::string::npos) return -1;
    // 9 is the length of "demo pid "; a missing marker gives -1 and missing digits give 0, both
    // failing the tests' ASSERT_GT.
    return std::atoi(screen.c_str() + at + 9);
  }

 private:
  testenv::PrivateTmux tmux_;
};

// What every way out must leave: main screen, visible cursor, termios as
// found, no bracketed paste, and every key after the end for the next reader.
void expectTerminalGivenBack(const DemoPane& pane, const std::string& typedAfterEnd) {
  // Everything after this checks what the reader that runs after the program's end gets from the
  // terminal.
  ASSERT_TRUE(pane.WaitFor("next reader ready")) << pane.Screen();
  EXPECT_EQ(pane.Format("#{alternate_on}"), "0");
  EXPECT_EQ(pane.Format("#{cursor_flag}"), "1");
  // Relies on the demo's own report of its terminal settings.
  EXPECT_THAT(pane.Screen(), HasSubstr("termios restored: yes"));
  pane.Paste("pasted");
  pane.Enter();
  ASSERT_TRUE(pane.WaitFor("next reader got:")) << pane.Screen();
  std::string screen = pane.Screen();
  EXPECT_THAT(screen, HasSubstr("next reader got: \"" + typedAfterEnd + "pasted"));
  // The paste comes after the end: had bracketed paste stayed on, its marker text would reach the
  // reader.
  EXPECT_THAT(screen, Not(HasSubstr("200~")));
}

}  // namespace

TEST(TermInTmux, QuitGivesTheTerminalBackWithTheKeysTypedAfterIt) {
  DemoPane pane({"run"});
  ASSERT_TRUE(pane.WaitFor("size 80x24")) << pane.Screen();
  // While running, the demo is on the alternate screen with the cursor hidden, the reverse of the
  // checks after its end.
  EXPECT_EQ(pane.Format("#{alternate_on}"), "1");
  EXPECT_EQ(pane.Format("#{cursor_flag}"), "0");
  pane.Keys("ab");
  ASSERT_TRUE(pane.WaitFor("keys: a b")) << pane.Screen();
  pane.Keys("qhello");  // one write: the quit and what follows arrive together
  ASSERT_TRUE(pane.WaitFor("program ended: signal 0")) << pane.Screen();
  expectTerminalGivenBack(pane, "hello");
}

TEST(TermInTmux, ACrashGivesTheTerminalBack) {
  // With "supervise", the screen reports how the child ended, which lets the test see the signal.
  DemoPane pane({"supervise", "run"});
  ASSERT_TRUE(pane.WaitFor("size 80x24")) << pane.Screen();
  pane.Keys("x");
  ASSERT_TRUE(pane.WaitFor("child ended: signal: aborted")) << pane.Screen();
  // Nothing was typed after the end, so the next reader gets only the paste.
  expectTerminalGivenBack(pane, "");
}

TEST(TermInTmux, ATerminationSignalGivesTheTerminalBack) {
  DemoPane pane({"supervise", "run"});
  ASSERT_TRUE(pane.WaitFor("size 80x24")) << pane.Screen();
  // The signal goes straight to the pid the demo printed, not through tmux.
  int pid = pane.DemoPid();
  ASSERT_GT(pid, 0) << pane.Screen();
  ASSERT_EQ(::kill(pid, SIGTERM), 0);
  ASSERT_TRUE(pane.WaitFor("child ended: signal: terminated")) << pane.Screen();
  expectTerminalGivenBack(pane, "");
}

TEST(TermInTmux, EverySignalThatEndsTheProcessGivesTheTerminalBack) {
  // Each of these signals ends a process by default; every one gets a fresh pane, and the wait
  // matches only the common start of the report.
  for (int sig : {SIGQUIT, SIGUSR1, SIGALRM, SIGXCPU, SIGPIPE}) {
    DemoPane pane({"supervise", "run"});
    ASSERT_TRUE(pane.WaitFor("size 80x24")) << pane.Screen();
    int pid = pane.DemoPid();
    ASSERT_GT(pid, 0) << pane.Screen();
    ASSERT_EQ(::kill(pid, sig), 0);
    ASSERT_TRUE(pane.WaitFor("child ended: signal")) << sig << "\n" << pane.Screen();
    expectTerminalGivenBack(pane, "");
  }
}

// The loop cannot act on a signal while an update hangs: the next one ends
// the process at once, terminal restored.
TEST(TermInTmux, ARepeatedTerminationSignalEndsAStuckProgram) {
  DemoPane pane({"supervise", "run"});
  ASSERT_TRUE(pane.WaitFor("size 80x24")) << pane.Screen();
  int pid = pane.DemoPid();
  ASSERT_GT(pid, 0) << pane.Screen();
  pane.Keys("h");
  ASSERT_TRUE(pane.WaitFor("hanging in update")) << pane.Screen();
  bool ended = false;
  // SIGTERM is sent again every 50 ms, up to 100 times (about 5 seconds), since a later one is
  // what ends the stuck process.
  for (int i = 0; i < 100 && !ended; ++i) {
    ::kill(pid, SIGTERM);
    std::this_thread::sleep_for(50ms);
    ended = pane.Screen().find("child ended: signal: terminated") != std::string::npos;
  }
  ASSERT_TRUE(ended) << pane.Screen();
  // No "program ended" line shows the loop's own exit never ran; the repeated signal ended it.
  EXPECT_THAT(pane.Screen(), Not(HasSubstr("program ended"))) << "the loop never got to end by itself";
  expectTerminalGivenBack(pane, "");
}

TEST(TermInTmux, AResizeIsReported) {
  DemoPane pane({"run"});
  ASSERT_TRUE(pane.WaitFor("size 80x24")) << pane.Screen();
  // Resizing the window resizes the pane, and the demo must report 100x30.
  pane.Tmux({"resize-window", "-t", "demo", "-x", "100", "-y", "30"});
  ASSERT_TRUE(pane.WaitFor("size 100x30")) << pane.Screen();
}

TEST(TermInTmux, AnInteractiveChildGetsTheTerminalInCookedMode) {
  DemoPane pane({"run"});
  ASSERT_TRUE(pane.WaitFor("size 80x24")) << pane.Screen();
  pane.Keys("e");
  ASSERT_TRUE(pane.WaitFor("type a line:")) << pane.Screen();
  // "e" starts an interactive child, and while it runs the demo is off the alternate screen.
  EXPECT_EQ(pane.Format("#{alternate_on}"), "0");
  std::string childScreen = pane.Screen();
  // The leading space keeps a disabled flag written with a "-" prefix, such as "-icanon", from
  // matching.
  EXPECT_THAT(childScreen, HasSubstr(" icanon"));
  EXPECT_THAT(childScreen, HasSubstr(" echo "));
  pane.Keys("hello");
  pane.Enter();
  ASSERT_TRUE(pane.WaitFor("exec: exit status 0")) << pane.Screen();
  // After the child exits with status 0, the demo is back on the alternate screen.
  EXPECT_EQ(pane.Format("#{alternate_on}"), "1");
  pane.Keys("q");
  ASSERT_TRUE(pane.WaitFor("program ended: signal 0")) << pane.Screen();
  // The child's line arrived whole, shown after the demo ended.
  EXPECT_THAT(pane.Screen(), HasSubstr("child read: hello"));
}
