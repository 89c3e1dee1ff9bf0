#pragma once
// The terminal state of the full-screen runtime and the signals around it.
// Used by Program; exposed for the runtime's own tests.
#include <termios.h>

#include <vector>

#include "platform/error.h"

namespace platform::term {

// What the runtime writes to take the screen, and to give it back.
inline constexpr char kEnterScreen[] = "\x1b[?1049h\x1b[?25l\x1b[?2004h";
inline constexpr char kLeaveScreen[] = "\x1b[0m\x1b[?2004l\x1b[?25h\x1b[?1049l";

// Raw mode (bytes as typed, no echo, no signals from ctrl+c, no output
// processing), the alternate screen, a hidden cursor and bracketed paste.
// Enter takes them, Leave (and the destructor) gives back exactly what was
// there. While entered, a fatal signal (SIGSEGV, SIGBUS, SIGFPE, SIGILL,
// SIGABRT) restores the terminal before the process dies. An input that is
// not a terminal (a pipe) gets no termios change; the escapes still go out.
class Tty {
 public:
  Tty(int in_fd, int out_fd) : in_(in_fd), out_(out_fd) {}
  ~Tty() { Leave(); }
  Tty(const Tty&) = delete;
  Tty& operator=(const Tty&) = delete;

  [[nodiscard]] Status Enter();
  // Restores the saved termios (without discarding typed-ahead input, which
  // belongs to whoever reads next) and leaves the alternate screen.
  void Leave();
  bool Entered() const { return entered_; }
  // The size in cells from TIOCGWINSZ; false when unknown.
  bool Size(int& width, int& height) const;

 private:
  int in_;
  int out_;
  bool entered_ = false;
  bool saved_ = false;
  bool has_termios_ = false;
  struct termios original_ {};
};

// Process-wide signal handling of a running program: SIGWINCH, SIGTERM,
// SIGHUP and SIGINT are turned into bytes on a self-pipe that the loop polls
// (a termination signal that was ignored at start stays ignored). A second
// termination signal before the loop took the first restores the terminal
// and ends the process at once, so a stuck update cannot hold the terminal.
// Also installs the fatal-signal handlers. One at a time.
class SignalWatch {
 public:
  SignalWatch();
  ~SignalWatch();
  SignalWatch(const SignalWatch&) = delete;
  SignalWatch& operator=(const SignalWatch&) = delete;

  [[nodiscard]] Status status() const { return status_; }
  int fd() const;
  // The signals received since the last call, in order.
  std::vector<int> Take();
  // While an interactive child owns the terminal, ctrl+c and ctrl+\ are for
  // it: SIGINT and SIGQUIT are ignored here (the child resets them).
  void HoldInterrupts(bool hold);

 private:
  Status status_;
};

}  // namespace platform::term
