#pragma once
// The terminal state of the full-screen runtime and the signals around it.
// Used by Program and by the hand-over to a child that takes the terminal
// over (handover.h); exposed for the runtime's own tests.
#include <termios.h>

#include <string_view>
#include <vector>

#include "platform/error.h"

namespace platform::term {

// What the runtime writes to take the screen, and to give it back (the
// alternate screen left last).
inline constexpr char kEnterScreen[] = "\x1b[?1049h\x1b[?25l\x1b[?2004h";
inline constexpr char kLeaveScreen[] = "\x1b[0m\x1b[?2004l\x1b[?25h\x1b[?1049l";
inline constexpr std::string_view kLeaveAltScreen = "\x1b[?1049l";
// What a program that takes the terminal over whole (a tmux client) turns
// on besides, undone when the terminal is given back after it: the mouse,
// focus events, the keypad's and cursor keys' application modes, extended
// keys.
inline constexpr char kLeaveTakeover[] = "\x1b[?1000l\x1b[?1002l\x1b[?1003l\x1b[?1006l\x1b[?1004l\x1b[?1l\x1b>\x1b[>4m";

// Raw mode (bytes as typed, no echo, no signals from ctrl+c, no output
// processing), the alternate screen, a hidden cursor and bracketed paste.
// Enter takes them, Leave (and the destructor) gives back exactly what was
// there. While entered, a fatal signal (SIGSEGV, SIGBUS, SIGFPE, SIGILL,
// SIGABRT) restores the terminal before the process dies. An input that is
// not a terminal (a pipe) gets no termios change; the escapes still go out.
class Tty {
 public:
  Tty(int in_fd, int out_fd) : in_(in_fd), out_(out_fd) {}
  ~Tty() {
    Leave();
    endLoan();
  }
  Tty(const Tty&) = delete;
  Tty& operator=(const Tty&) = delete;

  [[nodiscard]] Status Enter();
  // Lends the terminal, as it is now, to a child that takes it over whole:
  // until GiveBack a fatal signal gives it back as found (the child's modes,
  // kLeaveTakeover, undone too), as while entered.
  void Lend();
  // Ends the loan, the terminal as Lend found it: its termios, and every
  // mode the child may have left on, the alternate screen only with
  // `altScreen` (leaving it when already out would move the cursor).
  void GiveBack(bool altScreen);
  // Restores the saved termios (without discarding typed-ahead input, which
  // belongs to whoever reads next) and leaves the alternate screen.
  void Leave();
  bool Entered() const { return entered_; }
  // The size in cells from TIOCGWINSZ; false when unknown.
  bool Size(int& width, int& height) const;

 private:
  // Saves the termios to give back, the first time, and arms the signal
  // handlers' give-back.
  void arm();
  void endLoan();

  int in_;
  int out_;
  bool entered_ = false;
  bool lent_ = false;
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
