#include "platform/term/program.h"

#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <list>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include <fmt/format.h>

#include "platform/term/internal.h"
#include "platform/term/keys.h"
#include "platform/term/render.h"
#include "platform/term/tty.h"

namespace platform::term {
namespace {

using Steady = std::chrono::steady_clock;
using detail::CmdAccess;
using detail::Kind;

// Results of commands travel back to the loop through the inbox. Workers hold
// it by shared pointer, so a result that comes after the loop ended lands in
// a closed inbox and is dropped; nothing of the model is ever reached.
class Inbox {
 public:
  Inbox() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
  ~Inbox() {
    if (fd_ >= 0) ::close(fd_);
  }
  Inbox(const Inbox&) = delete;
  Inbox& operator=(const Inbox&) = delete;

  int fd() const { return fd_; }

  void Post(Msg msg) {
    if (!msg) return;
    std::lock_guard lock(mu_);
    if (closed_) return;
    queue_.push_back(std::move(msg));
    uint64_t one = 1;
    (void)!::write(fd_, &one, sizeof one);
  }

  std::deque<Msg> TakeAll() {
    uint64_t count;
    (void)!::read(fd_, &count, sizeof count);
    std::deque<Msg> out;
    std::lock_guard lock(mu_);
    out.swap(queue_);
    return out;
  }

  void Close() {
    std::deque<Msg> dropped;
    {
      std::lock_guard lock(mu_);
      closed_ = true;
      dropped.swap(queue_);
    }
    cv_.notify_all();
  }

  bool Closed() {
    std::lock_guard lock(mu_);
    return closed_;
  }

  // Sleeps for the delay; false when the inbox closed meanwhile.
  bool SleepFor(std::chrono::nanoseconds delay) {
    std::unique_lock lock(mu_);
    return !cv_.wait_for(lock, delay, [&] { return closed_; });
  }

  void WorkerStarted() {
    std::lock_guard lock(mu_);
    ++running_;
  }
  void WorkerDone() {
    {
      std::lock_guard lock(mu_);
      --running_;
    }
    cv_.notify_all();
  }
  void WaitIdle(Steady::time_point deadline) {
    std::unique_lock lock(mu_);
    cv_.wait_until(lock, deadline, [&] { return running_ <= 0; });
  }

 private:
  int fd_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<Msg> queue_;
  bool closed_ = false;
  int running_ = 0;
};

constinit std::atomic<int> runningThreads{0};

// Counts a worker thread from before it starts until the last of its own
// objects is gone.
class CountedThread {
 public:
  CountedThread() { runningThreads.fetch_add(1); }
  ~CountedThread() { runningThreads.fetch_sub(1); }
  CountedThread(const CountedThread&) = delete;
  CountedThread& operator=(const CountedThread&) = delete;
};

template <class F>
Msg callSafely(F&& f) {
  try {
    return f();
  } catch (const std::exception& e) {
    return detail::CommandFailed{e.what()};
  } catch (...) {
    return detail::CommandFailed{"unknown exception"};
  }
}

// Runs a command to its end on the current (worker) thread.
void runOnWorker(Inbox& inbox, Cmd cmd) {
  switch (CmdAccess::kind(cmd)) {
    case Kind::None: return;
    case Kind::Value: inbox.Post(std::move(CmdAccess::value(cmd))); return;
    case Kind::Func: inbox.Post(callSafely(CmdAccess::func(cmd))); return;
    case Kind::Batch: {
      std::vector<std::thread> threads;
      for (auto& child : CmdAccess::children(cmd)) {
        try {
          threads.emplace_back([&inbox, group = proc::CurrentChildGroup(), c = std::move(child)]() mutable {
            proc::ChildGroupScope scope(std::move(group));
            runOnWorker(inbox, std::move(c));
          });
        } catch (const std::system_error&) {
          runOnWorker(inbox, std::move(child));
        }
      }
      for (auto& t : threads) t.join();
      return;
    }
    case Kind::Sequence:
      for (auto& child : CmdAccess::children(cmd)) {
        if (inbox.Closed()) return;
        if (CmdAccess::kind(child) == Kind::Quit) {
          inbox.Post(QuitMsg{});
          return;
        }
        runOnWorker(inbox, std::move(child));
      }
      return;
    case Kind::Tick:
      if (!inbox.SleepFor(CmdAccess::delay(cmd))) return;
      inbox.Post(callSafely([&] { return CmdAccess::tick(cmd)(platform::Now()); }));
      return;
    case Kind::Quit: inbox.Post(QuitMsg{}); return;
    case Kind::Exec: {
      // The terminal belongs to the loop: hand the child over and wait until
      // it has run (or the loop ended without running it).
      auto job = std::make_shared<detail::ExecJob>();
      job->cmd = std::move(cmd);
      auto finished = job->finished.get_future();
      inbox.Post(detail::ExecRequest{std::move(job)});
      finished.wait();
      return;
    }
  }
}

class FdSink : public Sink {
 public:
  explicit FdSink(int fd) : fd_(fd) {}
  void Write(std::string_view bytes) override {
    while (!bytes.empty() && !broken_) {
      ssize_t n = ::write(fd_, bytes.data(), bytes.size());
      if (n >= 0) {
        bytes.remove_prefix(static_cast<size_t>(n));
      } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
        struct pollfd p {
          fd_, POLLOUT, 0
        };
        ::poll(&p, 1, 100);
      } else if (errno != EINTR) {
        broken_ = true;  // the terminal is gone; the input side will end the loop
      }
    }
  }

 private:
  int fd_;
  bool broken_ = false;
};

}  // namespace

struct Program::Loop {
  Loop(Model& m, const ProgramOptions& o, SignalWatch& s)
      : model(m), opt(o), signals(s), tty(o.input_fd, o.output_fd), sink(o.output_fd), renderer(sink) {
    if (opt.max_fps > 0) frameInterval = std::chrono::nanoseconds(std::chrono::seconds(1)) / opt.max_fps;
  }

  Model& model;
  ProgramOptions opt;
  SignalWatch& signals;
  std::shared_ptr<Inbox> inbox = std::make_shared<Inbox>();
  Tty tty;
  FdSink sink;
  Renderer renderer;
  KeyDecoder decoder;

  struct Worker {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  std::list<Worker> workers;
  // The programs the commands run.
  std::shared_ptr<proc::ChildGroup> children = proc::NewChildGroup();
  std::map<std::pair<Steady::time_point, uint64_t>, std::move_only_function<Msg(TimePoint)>> timers;
  uint64_t timerSeq = 0;
  std::deque<Cmd> execs;

  bool quit = false;
  int signal = 0;
  std::optional<Error> error;
  bool inputOpen = true;
  bool dirty = true;
  // The model changed because of a key or a paste since the last frame.
  bool inputDirty = false;
  std::chrono::nanoseconds frameInterval{0};
  Steady::time_point lastFrame{};
  Steady::time_point lastInputFrame{};
  std::optional<Steady::time_point> escDeadline;

  [[nodiscard]] Result<Exit> Run() {
    if (inbox->fd() < 0) return Failf("term: eventfd: {}", std::strerror(errno));
    if (auto st = tty.Enter(); !st) return std::unexpected(st.error());
    try {
      body();
    } catch (const std::exception& e) {
      error = Error{fmt::format("term: {}", e.what())};
    } catch (...) {
      error = Error{"term: unknown exception"};
    }
    finish();
    if (error) return std::unexpected(*error);
    return Exit{signal};
  }

  void body() {
    handle(model.Init());
    int w, h;
    if (!quit && tty.Size(w, h)) {
      renderer.Resize(w, h);
      update(WindowSizeMsg{w, h});
    }
    deliverPosted();
    while (!quit) {
      runExecs();
      if (quit) break;
      fireTimers();
      if (quit) break;
      maybeRender();
      pollOnce();
    }
  }

  // The messages the start posted itself (an identification known at once,
  // the page it leads to) are handled before the first frame, so that frame
  // already shows where they lead. Bounded: a chain that keeps posting is
  // left to the loop.
  void deliverPosted() {
    for (int round = 0; round < 16 && !quit; ++round) {
      auto posted = inbox->TakeAll();
      if (posted.empty()) return;
      for (auto& msg : posted) {
        deliver(msg);
        if (quit) return;
      }
    }
  }

  void finish() {
    inbox->Close();
    tty.Leave();
    // A command still waiting for a program (a check, a fetch) gives up with
    // it: nothing it started outlives the launcher.
    proc::EndChildGroup(*children, opt.shutdown_grace);
    inbox->WaitIdle(Steady::now() + opt.shutdown_grace);
    for (auto& w : workers) {
      if (w.done->load())
        w.thread.join();
      else
        w.thread.detach();  // its result goes to the closed inbox
    }
    workers.clear();
  }

  void update(const Msg& msg) {
    Cmd cmd = model.Update(msg);
    dirty = true;
    handle(std::move(cmd));
  }

  void handle(Cmd cmd) {
    if (!cmd) return;
    if (detail::QuitsAtOnce(cmd)) {
      quit = true;
      return;
    }
    dispatch(std::move(cmd));
  }

  void dispatch(Cmd cmd) {
    switch (CmdAccess::kind(cmd)) {
      case Kind::None: return;
      case Kind::Value: inbox->Post(std::move(CmdAccess::value(cmd))); return;
      case Kind::Func:
      case Kind::Sequence: spawn(std::move(cmd)); return;
      case Kind::Batch:
        for (auto& child : CmdAccess::children(cmd)) dispatch(std::move(child));
        return;
      case Kind::Tick:
        timers.emplace(std::pair{Steady::now() + CmdAccess::delay(cmd), timerSeq++}, std::move(CmdAccess::tick(cmd)));
        return;
      case Kind::Quit: quit = true; return;
      case Kind::Exec: execs.push_back(std::move(cmd)); return;
    }
  }

  void spawn(Cmd cmd) {
    std::erase_if(workers, [](Worker& w) {
      if (!w.done->load()) return false;
      w.thread.join();
      return true;
    });
    auto done = std::make_shared<std::atomic<bool>>(false);
    // A read the end need not wait for is left out of the idle count.
    const bool waited = !CmdAccess::abandonable(cmd);
    if (waited) inbox->WorkerStarted();
    auto counted = std::make_unique<CountedThread>();
    try {
      std::thread t(
          [box = inbox, done, group = children, c = std::move(cmd), waited, counted = std::move(counted)]() mutable {
            // Declared first, so it is the last to go: the command, the inbox and
            // the group are released while the thread still counts as running.
            auto stillCounted = std::move(counted);
            auto ownBox = std::move(box);
            auto ownDone = std::move(done);
            {
              proc::ChildGroupScope scope(std::move(group));
              runOnWorker(*ownBox, std::move(c));
            }
            ownDone->store(true);
            if (waited) ownBox->WorkerDone();
          });
      workers.push_back(Worker{std::move(t), done});
    } catch (...) {
      if (waited) inbox->WorkerDone();
      throw;
    }
  }

  // A message from a command, a tick or an exec request.
  void deliver(const Msg& msg) {
    if (msg.is<QuitMsg>()) {
      quit = true;
    } else if (auto* failed = msg.as<detail::CommandFailed>()) {
      error = Error{"term: command failed: " + failed->what};
      quit = true;
    } else if (auto* request = msg.as<detail::ExecRequest>()) {
      runExec(request->job->cmd);
      request->job->finished.set_value();
    } else {
      update(msg);
    }
  }

  void runExecs() {
    while (!execs.empty() && !quit) {
      Cmd cmd = std::move(execs.front());
      execs.pop_front();
      runExec(cmd);
    }
  }

  void runExec(Cmd& cmd) {
    auto& plan = CmdAccess::exec(cmd);
    renderer.Invalidate();
    tty.Leave();
    signals.HoldInterrupts(true);
    Result<proc::Outcome> outcome = proc::Run(plan.command);
    signals.HoldInterrupts(false);
    // Whatever was half-typed before belongs to a sequence the child has consumed.
    decoder.Reset();
    escDeadline.reset();
    if (auto st = tty.Enter(); !st) {
      error = st.error();
      quit = true;
      return;
    }
    dirty = true;
    lastFrame = {};
    if (!plan.done) return;
    Msg msg = plan.done(outcome);
    if (msg) deliver(msg);
  }

  void fireTimers() {
    auto now = Steady::now();
    while (!quit && !timers.empty() && timers.begin()->first.first <= now) {
      auto node = timers.extract(timers.begin());
      Msg msg = node.mapped()(platform::Now());
      if (msg) deliver(msg);
    }
  }

  // A key is answered by a frame at once, even right after an animation
  // frame or another key's frame. Only while more input is already waiting
  // (keys typed faster than they are read, a paste sent as keys) are frames
  // caused by input paced among themselves, so such a burst still draws at
  // most max_fps frames a second and its last key is drawn when it is read.
  bool inputFrameDue(Steady::time_point now) const {
    if (!inputDirty) return false;
    return now >= lastInputFrame + frameInterval || !inputWaiting();
  }

  bool inputWaiting() const {
    if (!inputOpen) return false;
    struct pollfd p {
      opt.input_fd, POLLIN, 0
    };
    return ::poll(&p, 1, 0) > 0 && (p.revents & POLLIN);
  }

  void maybeRender() {
    auto now = Steady::now();
    if (!dirty) return;
    bool byInput = inputFrameDue(now);
    if (!byInput && now < lastFrame + frameInterval) return;
    renderer.Render(model.View());
    lastFrame = now;
    if (inputDirty) lastInputFrame = now;
    dirty = false;
    inputDirty = false;
  }

  void updateFromInput(const Msg& msg) {
    update(msg);
    inputDirty = true;
  }

  int pollTimeout() const {
    if (!execs.empty()) return 0;
    auto next = Steady::time_point::max();
    if (!timers.empty()) next = std::min(next, timers.begin()->first.first);
    if (escDeadline) next = std::min(next, *escDeadline);
    if (dirty) next = std::min(next, lastFrame + frameInterval);
    if (inputDirty) next = std::min(next, lastInputFrame + frameInterval);
    if (next == Steady::time_point::max()) return -1;
    auto left = next - Steady::now();
    if (left <= Steady::duration::zero()) return 0;
    auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    return static_cast<int>(std::min<int64_t>(ms, 60'000));
  }

  void pollOnce() {
    struct pollfd fds[3] = {{inbox->fd(), POLLIN, 0}, {signals.fd(), POLLIN, 0}, {opt.input_fd, POLLIN, 0}};
    nfds_t count = inputOpen ? 3 : 2;
    int ready = ::poll(fds, count, pollTimeout());
    if (ready < 0) {
      if (errno == EINTR) return;
      throw std::runtime_error(fmt::format("poll: {}", std::strerror(errno)));
    }
    // A termination signal wins over queued work.
    if (fds[1].revents) handleSignals();
    if (quit) return;
    if (fds[0].revents) {
      for (auto& msg : inbox->TakeAll()) {
        deliver(msg);
        if (quit) return;
      }
    }
    if (inputOpen && fds[2].revents) readInput();
    if (quit) return;
    if (escDeadline && Steady::now() >= *escDeadline) {
      escDeadline.reset();
      for (auto& msg : decoder.Flush()) {
        updateFromInput(msg);
        if (quit) return;
      }
    }
  }

  void handleSignals() {
    for (int sig : signals.Take()) {
      if (sig == SIGWINCH) {
        int w, h;
        if (!tty.Size(w, h)) continue;
        renderer.Resize(w, h);
        update(WindowSizeMsg{w, h});
      } else {
        signal = sig;
        quit = true;
      }
      if (quit) return;
    }
  }

  // Reads no more than the next message needs, so that after a quit every
  // later byte is still in the terminal for whoever reads next.
  void readInput() {
    char buf[8];
    size_t want = std::min(decoder.SafeReadSize(), sizeof buf);
    ssize_t n = ::read(opt.input_fd, buf, want);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) return;
      error = Error{fmt::format("term: read: {}", std::strerror(errno))};
      inputOpen = false;
      quit = true;
      return;
    }
    if (n == 0) {
      error = Error{"term: terminal input closed"};
      inputOpen = false;
      quit = true;
      return;
    }
    auto msgs = decoder.Feed(std::string_view(buf, static_cast<size_t>(n)));
    if (decoder.Pending())
      escDeadline = Steady::now() + (decoder.InPaste() ? opt.paste_timeout : opt.escape_timeout);
    else
      escDeadline.reset();
    for (auto& msg : msgs) {
      updateFromInput(msg);
      if (quit) return;
    }
  }
};

Program::Program(Model& model, ProgramOptions options) : model_(model), options_(options) {}
Program::~Program() = default;

int RunningCommandThreads() { return runningThreads.load(); }

void ExitProcess(int code) {
  std::fflush(nullptr);
  if (runningThreads.load() == 0) std::exit(code);
  std::_Exit(code);
}

Result<Exit> Program::Run() {
  SignalWatch signals;
  if (!signals.status()) return std::unexpected(signals.status().error());
  Loop loop(model_, options_, signals);
  return loop.Run();
}

}  // namespace platform::term
