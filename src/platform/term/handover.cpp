#include "platform/term/handover.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <thread>

#include "platform/context.h"
#include "platform/term/tty.h"

namespace platform::term {
namespace {

// Takes the first SIGTERM or SIGHUP the watch reports and stops the child's
// run with it, until the run has ended.
class Forwarder {
 public:
  explicit Forwarder(SignalWatch& signals) : signals_(signals) {
    if (::pipe2(ended_, O_CLOEXEC) != 0) return;
    thread_ = std::thread([this] { watch(); });
  }
  ~Forwarder() { stop(); }
  Forwarder(const Forwarder&) = delete;
  Forwarder& operator=(const Forwarder&) = delete;

  bool running() const { return thread_.joinable(); }
  const Context& context() const { return stop_; }
  const std::atomic<int>& signal() const { return signal_; }

  // The run has ended: no later signal is the child's.
  void stop() {
    if (!thread_.joinable()) return;
    (void)!::write(ended_[1], "x", 1);
    thread_.join();
    ::close(ended_[0]);
    ::close(ended_[1]);
  }

 private:
  void watch() {
    pollfd fds[2] = {{signals_.fd(), POLLIN, 0}, {ended_[0], POLLIN, 0}};
    while (true) {
      if (::poll(fds, 2, -1) < 0 && errno != EINTR) return;
      for (int sig : signals_.Take()) {
        if (sig != SIGTERM && sig != SIGHUP) continue;
        signal_ = sig;
        stop_.Cancel("signal");
        return;
      }
      if (fds[1].revents != 0) return;
    }
  }

  SignalWatch& signals_;
  int ended_[2] = {-1, -1};
  Context stop_;
  std::atomic<int> signal_{0};
  std::thread thread_;
};

[[noreturn]] void endBy(int sig) {
  ::signal(sig, SIG_DFL);
  sigset_t one;
  sigemptyset(&one);
  sigaddset(&one, sig);
  ::pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
  ::raise(sig);
  // Not reached: the default action of both signals ends the process.
  std::_Exit(128 + sig);
}

}  // namespace

Result<proc::Outcome> RunHandedOver(proc::Command command, std::chrono::milliseconds grace) {
  command.interactive = true;
  int endedBy = 0;
  Result<proc::Outcome> outcome;
  {
    SignalWatch signals;
    if (!signals.status()) return proc::Run(command);
    // Typed in the child's terminal they are its own, and it resets them.
    signals.HoldInterrupts(true);
    Forwarder forward(signals);
    if (!forward.running()) return proc::Run(command);
    Tty tty(STDIN_FILENO, STDOUT_FILENO);
    tty.Lend();
    command.context = &forward.context();
    command.stop_grace = grace;
    command.stop_signal = &forward.signal();
    outcome = proc::Run(command);
    forward.stop();
    endedBy = forward.signal();
    // A child that ended by itself gave the terminal back; one killed past
    // the grace may have left it in its alternate screen too.
    if (endedBy != 0) tty.GiveBack(outcome && outcome->term_signal == SIGKILL);
  }
  if (endedBy != 0) endBy(endedBy);
  return outcome;
}

}  // namespace platform::term
