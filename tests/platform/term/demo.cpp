// kvx_term_demo: a tiny full-screen program for the runtime's terminal tests.
//   kvx_term_demo run          draws its size and the keys typed; "q" quits,
//                              "x" crashes (abort), "h" hangs in Update,
//                              "e" runs an interactive shell child through Exec
//   kvx_term_demo supervise M  runs "kvx_term_demo M" in the same terminal
//                              and reports how the terminal was left
// After the program (or the child) ends it prints on the main screen whether
// termios is as it was, then reads one line as "the next program" would and
// prints what it got, and stays until its terminal goes (30 s at most) so
// that tmux shows that last line.
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "platform/error.h"
#include "platform/proc.h"
#include "platform/term/term.h"

namespace term = platform::term;

namespace {

struct execDoneMsg {
  std::string how;
};

class Demo : public term::Model {
 public:
  term::Cmd Update(const term::Msg& msg) override {
    if (auto* w = msg.as<term::WindowSizeMsg>()) size_ = fmt::format("{}x{}", w->width, w->height);
    if (auto* d = msg.as<execDoneMsg>()) exec_ = d->how;
    if (auto* p = msg.as<term::PasteMsg>()) keys_ += "[" + p->text + "]";
    if (auto* k = msg.as<term::KeyMsg>()) {
      if (k->key == "q") return term::Quit();
      if (k->key == "x") std::abort();
      if (k->key == "h") {
        constexpr std::string_view note = "\x1b[10;1Hhanging in update";
        (void)!::write(STDOUT_FILENO, note.data(), note.size());
        while (true) ::pause();
      }
      if (k->key == "e") {
        platform::proc::Command child{
            .argv = {"sh", "-c", "stty -a; printf 'type a line: '; read l; echo \"child read: $l\""}};
        return term::Exec(child, [](const platform::Result<platform::proc::Outcome>& r) {
          return execDoneMsg{r ? r->Describe() : r.error().message};
        });
      }
      keys_ += " " + k->key;
    }
    return {};
  }
  std::string View() override {
    return fmt::format("demo pid {}\nsize {}\nkeys:{}\nexec: {}", ::getpid(), size_, keys_, exec_);
  }

 private:
  std::string size_ = "unknown";
  std::string keys_;
  std::string exec_ = "none";
};

bool sameTermios(const struct termios& a, const struct termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag;
}

// tmux closes a pane whose program has ended as soon as it hears of the end,
// throwing away what the program wrote last and tmux had not read yet (on a
// loaded machine, the last line). So the demo stays, bounded, until its
// terminal goes (the test ends its tmux server, which hangs it up).
void stayForTheLastLine() {
  for (int waited = 0; waited < 300; ++waited) {
    struct pollfd p {
      STDOUT_FILENO, 0, 0
    };
    if (::poll(&p, 1, 100) > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) return;
  }
}

// Reads one line from the terminal the way the next program would.
void nextReader() {
  std::printf("next reader ready\n");
  std::fflush(stdout);
  std::string got;
  struct pollfd p {
    STDIN_FILENO, POLLIN, 0
  };
  for (int waited = 0; waited < 100 && got.find_first_of("\r\n") == std::string::npos;) {
    if (::poll(&p, 1, 100) <= 0) {
      ++waited;
      continue;
    }
    char buf[256];
    ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
    if (n <= 0) break;
    got.append(buf, static_cast<size_t>(n));
  }
  std::printf("next reader got: %s\n", platform::Quote(got).c_str());
  std::fflush(stdout);
  stayForTheLastLine();
}

}  // namespace

int main(int argc, char** argv) {
  std::string mode = argc > 1 ? argv[1] : "run";
  struct termios before {};
  ::tcgetattr(STDIN_FILENO, &before);

  if (mode == "supervise" && argc > 2) {
    platform::proc::Command child{.argv = {"/proc/self/exe", argv[2]}, .interactive = true};
    auto r = platform::proc::Run(child);
    struct termios after {};
    ::tcgetattr(STDIN_FILENO, &after);
    std::printf("child ended: %s\n", r ? r->Describe().c_str() : r.error().message.c_str());
    std::printf("termios restored: %s\n", sameTermios(before, after) ? "yes" : "no");
    nextReader();
    return 0;
  }

  Demo demo;
  auto r = term::Program(demo).Run();
  struct termios after {};
  ::tcgetattr(STDIN_FILENO, &after);
  std::printf("program ended: %s\n", r ? fmt::format("signal {}", r->signal).c_str() : r.error().message.c_str());
  std::printf("termios restored: %s\n", sameTermios(before, after) ? "yes" : "no");
  std::fflush(stdout);
  if (r && r->signal != 0) {
    ::signal(r->signal, SIG_DFL);
    ::raise(r->signal);
  }
  nextReader();
  return 0;
}
