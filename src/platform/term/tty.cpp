#include "platform/term/tty.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace platform::term {
namespace {

// What the signal handlers read. Filled before g_active is set, so a handler
// that sees g_active sees the rest.
volatile sig_atomic_t g_active = 0;
// The terminal is lent to a child that takes it over.
volatile sig_atomic_t g_lent = 0;
int g_in = -1;
int g_out = -1;
bool g_has_termios = false;
struct termios g_saved {};

volatile sig_atomic_t g_pipe_write = -1;
volatile sig_atomic_t g_term_pending = 0;
int g_pipe_read = -1;
int g_pipe_write_fd = -1;

constexpr int kWatched[] = {SIGWINCH, SIGTERM, SIGHUP, SIGINT};
constexpr int kFatal[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
// Every other signal whose default action ends the process: the terminal is
// given back before it takes its course. One found ignored stays ignored.
constexpr int kEnding[] = {SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU,
                           SIGXFSZ, SIGPIPE, SIGTRAP, SIGSYS,  SIGPWR,    SIGIO,   SIGSTKFLT};
struct sigaction g_prev[NSIG];
bool g_installed[NSIG];
struct sigaction g_held_int {};
struct sigaction g_held_quit {};

std::atomic<bool> g_watch_in_use{false};

static_assert(std::string_view(kLeaveScreen).ends_with(kLeaveAltScreen));

void writeAll(int fd, const char* p, size_t n) {
  while (n > 0) {
    ssize_t w = ::write(fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return;
    }
    p += w;
    n -= static_cast<size_t>(w);
  }
}

// Async-signal-safe: write(2) and tcsetattr(3) only.
void restoreFromSignal() {
  if (!g_active) return;
  g_active = 0;
  // CAN first: the crash may have cut a frame in the middle of a sequence.
  writeAll(g_out, "\x18", 1);
  if (g_lent) writeAll(g_out, kLeaveTakeover, sizeof(kLeaveTakeover) - 1);
  writeAll(g_out, kLeaveScreen, sizeof(kLeaveScreen) - 1);
  if (g_has_termios) ::tcsetattr(g_in, TCSANOW, &g_saved);
}

// Restores the terminal, puts back the action found at start (the default,
// or a sanitizer's reporter) and lets the signal take its course.
void dieBy(int sig) {
  restoreFromSignal();
  struct sigaction prev = g_prev[sig];
  if (prev.sa_handler == SIG_IGN) prev.sa_handler = SIG_DFL;
  ::sigaction(sig, &prev, nullptr);
  ::raise(sig);
}

void onFatal(int sig) {
  int saved = errno;
  dieBy(sig);
  errno = saved;
}

void notifyLoop(int sig) {
  int fd = g_pipe_write;
  if (fd < 0) return;
  unsigned char b = static_cast<unsigned char>(sig);
  (void)!::write(fd, &b, 1);
}

void onTerminate(int sig) {
  int saved = errno;
  if (g_term_pending) {
    dieBy(sig);
  } else {
    g_term_pending = 1;
    notifyLoop(sig);
  }
  errno = saved;
}

void onWinch(int sig) {
  int saved = errno;
  notifyLoop(sig);
  errno = saved;
}

void install(int sig, void (*handler)(int), int flags) {
  struct sigaction sa {};
  sa.sa_handler = handler;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = flags;
  if (::sigaction(sig, &sa, &g_prev[sig]) == 0) g_installed[sig] = true;
}

}  // namespace

void Tty::arm() {
  // The state to give back is the one found the first time: a child run in
  // between may leave the terminal in any state.
  if (!saved_) {
    has_termios_ = ::tcgetattr(in_, &original_) == 0;
    saved_ = true;
  }
  g_has_termios = has_termios_;
  g_saved = original_;
  g_in = in_;
  g_out = out_;
  g_active = 1;
}

void Tty::Lend() {
  if (entered_ || lent_) return;
  g_lent = 1;
  arm();
  lent_ = true;
}

void Tty::endLoan() {
  if (!lent_) return;
  lent_ = false;
  g_active = 0;
  g_lent = 0;
}

void Tty::GiveBack(bool altScreen) {
  if (!lent_) return;
  endLoan();
  std::string_view leave(kLeaveScreen, sizeof(kLeaveScreen) - 1);
  if (!altScreen) leave.remove_suffix(kLeaveAltScreen.size());
  // CAN first: a child killed may have stopped in the middle of a sequence.
  writeAll(out_, "\x18", 1);
  writeAll(out_, kLeaveTakeover, sizeof(kLeaveTakeover) - 1);
  writeAll(out_, leave.data(), leave.size());
  if (has_termios_) ::tcsetattr(in_, TCSANOW, &original_);
}

Status Tty::Enter() {
  if (entered_) return {};
  arm();
  if (has_termios_) {
    struct termios raw = original_;
    raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
    raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    raw.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
    raw.c_cflag |= CS8;
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    // TCSANOW everywhere: TCSAFLUSH would throw away keys already typed.
    if (::tcsetattr(in_, TCSANOW, &raw) != 0) {
      int e = errno;
      g_active = 0;
      return Failf("term: raw mode: {}", std::strerror(e));
    }
  }
  writeAll(out_, kEnterScreen, sizeof(kEnterScreen) - 1);
  entered_ = true;
  return {};
}

void Tty::Leave() {
  if (!entered_) return;
  entered_ = false;
  g_active = 0;
  writeAll(out_, kLeaveScreen, sizeof(kLeaveScreen) - 1);
  if (has_termios_) ::tcsetattr(in_, TCSANOW, &original_);
}

bool Tty::Size(int& width, int& height) const {
  struct winsize ws {};
  if (::ioctl(out_, TIOCGWINSZ, &ws) != 0 || ws.ws_col == 0 || ws.ws_row == 0) {
    ws = {};
    if (::ioctl(in_, TIOCGWINSZ, &ws) != 0 || ws.ws_col == 0 || ws.ws_row == 0) return false;
  }
  width = ws.ws_col;
  height = ws.ws_row;
  return true;
}

SignalWatch::SignalWatch() {
  if (g_watch_in_use.exchange(true)) {
    status_ = Fail("term: another program is already running");
    return;
  }
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
    status_ = Failf("term: signal pipe: {}", std::strerror(errno));
    g_watch_in_use = false;
    return;
  }
  g_pipe_read = fds[0];
  g_pipe_write_fd = fds[1];
  g_pipe_write = fds[1];
  g_term_pending = 0;
  for (int sig : kWatched) {
    if (sig != SIGWINCH) {
      struct sigaction cur {};
      // A signal the parent told us to ignore (nohup) stays ignored.
      if (::sigaction(sig, nullptr, &cur) == 0 && cur.sa_handler == SIG_IGN) continue;
    }
    install(sig, sig == SIGWINCH ? onWinch : onTerminate, SA_RESTART);
  }
  for (int sig : kFatal) install(sig, onFatal, SA_ONSTACK);
  auto ending = [](int sig) {
    struct sigaction cur {};
    if (::sigaction(sig, nullptr, &cur) == 0 && cur.sa_handler == SIG_IGN) return;
    install(sig, onFatal, SA_ONSTACK);
  };
  for (int sig : kEnding) ending(sig);
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) ending(sig);
}

SignalWatch::~SignalWatch() {
  if (!status_) return;
  HoldInterrupts(false);
  for (int sig = 1; sig < NSIG; ++sig) {
    if (!g_installed[sig]) continue;
    ::sigaction(sig, &g_prev[sig], nullptr);
    g_installed[sig] = false;
  }
  g_pipe_write = -1;
  ::close(g_pipe_write_fd);
  ::close(g_pipe_read);
  g_pipe_write_fd = -1;
  g_pipe_read = -1;
  g_watch_in_use = false;
}

int SignalWatch::fd() const { return g_pipe_read; }

std::vector<int> SignalWatch::Take() {
  std::vector<int> out;
  unsigned char buf[64];
  while (true) {
    ssize_t n = ::read(g_pipe_read, buf, sizeof buf);
    if (n <= 0) {
      if (n < 0 && errno == EINTR) continue;
      break;
    }
    out.insert(out.end(), buf, buf + n);
  }
  return out;
}

void SignalWatch::HoldInterrupts(bool hold) {
  static bool held = false;
  if (hold == held) return;
  if (hold) {
    struct sigaction ign {};
    ign.sa_handler = SIG_IGN;
    sigemptyset(&ign.sa_mask);
    ::sigaction(SIGINT, &ign, &g_held_int);
    ::sigaction(SIGQUIT, &ign, &g_held_quit);
  } else {
    ::sigaction(SIGINT, &g_held_int, nullptr);
    ::sigaction(SIGQUIT, &g_held_quit, nullptr);
  }
  held = hold;
}

}  // namespace platform::term
