// The Program on real file descriptors: a pipe (no terminal) and a
// pseudo-terminal, in this process.
#include "platform/term/program.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <future>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/proc.h"
#include "platform/term/tty.h"
#include "platform/text.h"
#include "support/testenv.h"

namespace term = platform::term;
using namespace std::chrono_literals;

namespace {

// Keys typed before "q" are listed by the view; "q" quits; "!" throws.
class Typist : public term::Model {
 public:
  // Single-rune keys are appended as they are, named keys in angle brackets and pastes in square
  // brackets; for example a, b, c, up and a paste of "pasted" give "abc<up>[pasted]".
  std::string keys;
  // Stays "unknown" until a WindowSizeMsg arrives; tests wait for "size WxH" to know the first
  // size reached the model.
  std::string size = "unknown";
  term::Cmd Update(const term::Msg& msg) override {
    if (auto* w = msg.as<term::WindowSizeMsg>()) size = fmt::format("{}x{}", w->width, w->height);
    if (auto* p = msg.as<term::PasteMsg>()) keys += "[" + p->text + "]";
    if (auto* k = msg.as<term::KeyMsg>()) {
      // Returning before anything is appended keeps "q" out of keys.
      if (k->key == "q") return term::Quit();
      if (k->key == "!") throw std::runtime_error("update blew up");
      // RuneCount counts code points, so "é" (two bytes) is appended bare while "enter" (five
      // runes) becomes "<enter>".
      keys += platform::text::RuneCount(k->key) == 1 ? k->key : "<" + k->key + ">";
    }
    return {};
  }
  std::string View() override { return "size " + size + "\nkeys:" + keys; }
};

// write may take only part of the buffer, so the loop resends the rest; ASSERT_GT returns from
// this void helper on failure.
void writeAll(int fd, std::string_view s) {
  while (!s.empty()) {
    ssize_t n = ::write(fd, s.data(), s.size());
    ASSERT_GT(n, 0);
    s.remove_prefix(static_cast<size_t>(n));
  }
}

// Whatever can be read from fd within the wait.
std::string readAvailable(int fd, std::chrono::milliseconds wait) {
  std::string out;
  char buf[256];
  struct pollfd p {
    fd, POLLIN, 0
  };
  // The first poll waits the full time; after data arrives the wait drops to 50ms, so the read
  // ends soon after the writer stops, or at EOF or error.
  while (::poll(&p, 1, static_cast<int>(wait.count())) > 0) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) break;
    out.append(buf, static_cast<size_t>(n));
    wait = 50ms;
  }
  return out;
}

// A pseudo-terminal whose screen side is read continuously.
class Pty {
 public:
  // The window size is set at creation, so the program's first size query sees cols x rows;
  // initial_ keeps the slave's settings for SameAsInitial.
  Pty(int cols, int rows) {
    struct winsize ws {};
    ws.ws_col = static_cast<unsigned short>(cols);
    ws.ws_row = static_cast<unsigned short>(rows);
    if (::openpty(&master_, &slave_, nullptr, nullptr, &ws) != 0) throw std::runtime_error("openpty");
    ::tcgetattr(slave_, &initial_);
    // Drains the master side continuously into screen_, so the program's output does not fill the
    // pty buffer; the 20ms poll timeout lets the thread see stop_.
    reader_ = std::thread([this] {
      char buf[512];
      while (!stop_) {
        struct pollfd p {
          master_, POLLIN, 0
        };
        if (::poll(&p, 1, 20) <= 0) continue;
        ssize_t n = ::read(master_, buf, sizeof buf);
        if (n <= 0) continue;
        // screen_ is shared with Output, which copies it under the same mutex.
        std::lock_guard lock(mu_);
        screen_.append(buf, static_cast<size_t>(n));
      }
    });
  }
  // The descriptors are closed only after the reader thread has joined, so it never polls a closed
  // descriptor.
  ~Pty() {
    stop_ = true;
    reader_.join();
    ::close(slave_);
    ::close(master_);
  }
  int slave() const { return slave_; }
  void Type(std::string_view s) { writeAll(master_, s); }
  // Setting the size on the master changes what the slave reports; the tests then raise SIGWINCH
  // themselves.
  void Resize(int cols, int rows) {
    struct winsize ws {};
    ws.ws_col = static_cast<unsigned short>(cols);
    ws.ws_row = static_cast<unsigned short>(rows);
    ::ioctl(master_, TIOCSWINSZ, &ws);
  }
  std::string Output() {
    std::lock_guard lock(mu_);
    return screen_;
  }
  // The rows a terminal shows of the output, one code point a cell: enough
  // for the renderer's cursor moves and erases, which write a changed line
  // from its first changed character.
  std::string Shown() {
    const std::string out = Output();
    std::vector<std::vector<std::string>> rows;
    size_t row = 0, col = 0;
    for (size_t i = 0; i < out.size();) {
      // A CSI sequence runs until a final byte in '@'..'~'; an unfinished sequence at the end of
      // the output stops the parse.
      if (out[i] == '\x1b' && i + 1 < out.size() && out[i + 1] == '[') {
        size_t end = i + 2;
        while (end < out.size() && !(out[end] >= '@' && out[end] <= '~')) ++end;
        if (end >= out.size()) break;
        const std::string params = out.substr(i + 2, end - i - 2);
        // "r;c" is 1-based with missing values left at 1; for example "\x1b[3;7H" moves to row
        // index 2, column index 6.
        if (out[end] == 'H') {
          int r = 1, c = 1;
          std::sscanf(params.c_str(), "%d;%d", &r, &c);
          row = static_cast<size_t>(std::max(r, 1) - 1);
          col = static_cast<size_t>(std::max(c, 1) - 1);
        } else if (out[end] == 'K' && row < rows.size()) {
          // "2K" empties the whole row; any other K truncates the row at the cursor column.
          rows[row].resize(params == "2" ? 0 : std::min(col, rows[row].size()));
        } else if (out[end] == 'J') {
          // "2J" clears every row; any other J drops the rows below the cursor and truncates the
          // cursor's row at its column.
          if (params == "2") {
            rows.clear();
          } else if (row < rows.size()) {
            rows.resize(row + 1);
            rows[row].resize(std::min(col, rows[row].size()));
          }
        }
        i = end + 1;
        continue;
      }
      // Any other escape is skipped together with the one byte after it.
      if (out[i] == '\x1b') {
        i += 2;
        continue;
      }
      size_t len = platform::text::ValidUtf8SequenceLength(out, i);
      // An invalid byte has length 0, so it is stepped over as one byte to keep the loop moving.
      if (len == 0) len = 1;
      // Control bytes such as \r and \n are neither drawn nor move the cursor; only the H
      // sequences position text.
      if (static_cast<unsigned char>(out[i]) >= 0x20) {
        if (rows.size() <= row) rows.resize(row + 1);
        // Cells skipped by a cursor move are filled with spaces, so later columns land in place.
        if (rows[row].size() <= col) rows[row].resize(col + 1, " ");
        rows[row][col++] = out.substr(i, len);
      }
      i += len;
    }
    std::string shown;
    for (const auto& r : rows) {
      for (const auto& cell : r) shown += cell;
      shown += '\n';
    }
    return shown;
  }
  // Waits (bounded) until the output, or the screen it draws, holds the text.
  bool WaitFor(std::string_view text) {
    // The wait is bounded at about 5 seconds (500 × 10ms). The raw output is also searched so
    // escape sequences such as kLeaveScreen can be found.
    for (int i = 0; i < 500; ++i) {
      if (Output().find(text) != std::string::npos || Shown().find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }
  // Compares the mode flags and control characters, not the line speeds.
  bool SameAsInitial(const struct termios& t) const {
    return t.c_iflag == initial_.c_iflag && t.c_oflag == initial_.c_oflag && t.c_cflag == initial_.c_cflag &&
           t.c_lflag == initial_.c_lflag && std::equal(std::begin(t.c_cc), std::end(t.c_cc), std::begin(initial_.c_cc));
  }
  struct termios Current() const {
    struct termios t {};
    ::tcgetattr(slave_, &t);
    return t;
  }

 private:
  int master_ = -1;
  int slave_ = -1;
  struct termios initial_ {};
  std::thread reader_;
  std::atomic<bool> stop_{false};
  std::mutex mu_;
  std::string screen_;
};

// Runs a program on the pty in the background; a test that stops early
// types "q" so the program ends.
struct Running {
  // The program reads and writes the pty slave. Run executes on its own thread and writes result,
  // which is read only after join.
  Running(term::Model& m, Pty& p) : pty(p), program(m, {.input_fd = p.slave(), .output_fd = p.slave()}) {
    thread = std::thread([this] { result = program.Run(); });
  }
  // A test that did not call Wait types "q" so Run returns and the join completes; this relies on
  // the model quitting on "q".
  ~Running() {
    if (!thread.joinable()) return;
    pty.Type("q");
    thread.join();
  }
  void Wait() { thread.join(); }
  Pty& pty;
  term::Program program;
  platform::Result<term::Exit> result;
  std::thread thread;
};

}  // namespace

// Frames are paced at one a second here, so a key that had to wait for the
// pacing would show a second late.
TEST(Program, AKeyIsDrawnAtOnceAndOnlyABurstOfKeysIsPaced) {
  Pty pty(80, 24);
  Typist m;
  // max_fps = 1 sets frame pacing to one a second, so any key delayed by pacing would miss the
  // 900ms bound below.
  term::Program program(m, {.input_fd = pty.slave(), .output_fd = pty.slave(), .max_fps = 1});
  std::thread thread([&] { (void)program.Run(); });
  ASSERT_TRUE(pty.WaitFor("keys:"));
  pty.Type("a");
  ASSERT_TRUE(pty.WaitFor("keys:a"));
  auto start = std::chrono::steady_clock::now();
  pty.Type("b");
  ASSERT_TRUE(pty.WaitFor("keys:ab"));
  pty.Type("c");
  ASSERT_TRUE(pty.WaitFor("keys:abc"));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 900ms);

  // Keys that arrive together: one frame once the last is read, not one each.
  size_t before = pty.Output().size();
  pty.Type("defghijk");
  ASSERT_TRUE(pty.WaitFor("keys:abcdefghijk"));
  std::string burst = pty.Output().substr(before);
  size_t frames = 0;
  // Counts the "keys:" occurrences drawn after the burst as frames; at most two allows one frame
  // drawn before the whole burst was read.
  for (size_t at = burst.find("keys:"); at != std::string::npos; at = burst.find("keys:", at + 1)) ++frames;
  EXPECT_LE(frames, 2u) << ::testing::PrintToString(burst);
  pty.Type("q");
  thread.join();
}

TEST(Program, LeavesEveryByteAfterTheQuitUnread) {
  int in[2];
  ASSERT_EQ(::pipe(in), 0);
  testenv::TempDir dir;
  int out = ::open((dir / "screen").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(out, 0);
  // Everything is already waiting, as when keys are typed faster than the loop reads.
  writeAll(in[1],
           "abc\x1b[A\x1b[200~pasted\x1b[201~q"
           "for the next program\x1b[B");

  Typist m;
  term::Program p(m, {.input_fd = in[0], .output_fd = out});
  // The input is a pipe, not a terminal, and every byte is already written before Run starts.
  auto r = p.Run();
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(r->signal, 0);
  EXPECT_EQ(m.keys, "abc<up>[pasted]");
  // The bytes after "q" are still in the pipe, so the program read no further than the quit.
  EXPECT_EQ(readAvailable(in[0], 100ms), "for the next program\x1b[B");

  auto screen = testenv::ReadFile(dir / "screen");
  // Even without a terminal, the output opens with kEnterScreen and closes with kLeaveScreen.
  EXPECT_TRUE(screen.starts_with(term::kEnterScreen));
  EXPECT_TRUE(screen.ends_with(term::kLeaveScreen));
  ::close(in[0]);
  ::close(in[1]);
  ::close(out);
}

namespace {

// Its start posts a message that leads to another, as an identification known
// at once opens its page; every view drawn is recorded.
class Starter : public term::Model {
 public:
  std::string page = "splash";
  std::vector<std::string> drawn;
  // Init emits "identified", and Update answers it with "opened", giving a chain of two messages
  // before any key.
  term::Cmd Init() override { return term::Emit(term::KeyMsg{"identified"}); }
  term::Cmd Update(const term::Msg& msg) override {
    auto* k = msg.as<term::KeyMsg>();
    if (!k) return {};
    if (k->key == "q") return term::Quit();
    if (k->key == "identified") {
      page = "accounts";
      return term::Emit(term::KeyMsg{"opened"});
    }
    if (k->key == "opened") page = "account list";
    return {};
  }
  std::string View() override {
    drawn.push_back(page);
    return "page " + page;
  }
};

}  // namespace

TEST(Program, TheFirstFrameShowsWhereTheStartsOwnMessagesLead) {
  int in[2];
  ASSERT_EQ(::pipe(in), 0);
  testenv::TempDir dir;
  int out = ::open((dir / "screen").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(out, 0);
  writeAll(in[1], "q");

  Starter m;
  term::Program p(m, {.input_fd = in[0], .output_fd = out});
  ASSERT_TRUE(p.Run());
  ASSERT_FALSE(m.drawn.empty());
  // The first View already sees "account list", so the messages from Init and their follow-ups are
  // handled before the first frame is drawn.
  EXPECT_EQ(m.drawn.front(), "account list");
  EXPECT_EQ(testenv::ReadFile(dir / "screen").find("page splash"), std::string::npos);
  ::close(in[0]);
  ::close(in[1]);
  ::close(out);
}

TEST(Program, EndsWithAnErrorWhenTheInputCloses) {
  int in[2];
  ASSERT_EQ(::pipe(in), 0);
  int out = ::open("/dev/null", O_WRONLY);
  // Closing the write end after "ab" makes the read hit EOF once both keys are taken.
  writeAll(in[1], "ab");
  ::close(in[1]);
  Typist m;
  auto r = term::Program(m, {.input_fd = in[0], .output_fd = out}).Run();
  ASSERT_FALSE(r);
  // The keys read before EOF still reach the model.
  EXPECT_EQ(r.error().message, "term: terminal input closed");
  EXPECT_EQ(m.keys, "ab");
  ::close(in[0]);
  ::close(out);
}

TEST(Program, TakesTheTerminalAndGivesItBackOnQuit) {
  Pty pty(100, 30);
  Typist m;
  Running run(m, pty);
  ASSERT_TRUE(pty.WaitFor("size 100x30")) << pty.Output();
  EXPECT_TRUE(pty.Output().starts_with(term::kEnterScreen));
  auto raw = pty.Current();
  // While running, the terminal is in raw mode: no line editing, echo or signal characters.
  EXPECT_FALSE(raw.c_lflag & (ICANON | ECHO | ISIG));

  pty.Type("hé");
  ASSERT_TRUE(pty.WaitFor("keys:hé")) << pty.Output();
  pty.Resize(120, 40);
  ::raise(SIGWINCH);
  ASSERT_TRUE(pty.WaitFor("size 120x40")) << pty.Output();

  // "next\n" arrives in the same write as the quit and must stay unread.
  pty.Type(
      "q"
      "next\n");
  run.Wait();
  ASSERT_TRUE(run.result) << run.result.error().message;
  EXPECT_TRUE(pty.WaitFor(term::kLeaveScreen));
  EXPECT_TRUE(pty.SameAsInitial(pty.Current()));
  // With canonical mode restored, "next\n" is a complete line on the slave, which shows the
  // program did not consume it.
  EXPECT_EQ(readAvailable(pty.slave(), 1000ms), "next\n") << "typed after the quit: left for the next reader";
}

TEST(Program, AnExceptionInUpdateStillRestoresTheTerminal) {
  Pty pty(80, 24);
  Typist m;
  Running run(m, pty);
  ASSERT_TRUE(pty.WaitFor("size 80x24"));
  pty.Type("!");
  run.Wait();
  ASSERT_FALSE(run.result);
  // The exception from Update does not escape Run; its message comes back as an error prefixed
  // with "term: ".
  EXPECT_EQ(run.result.error().message, "term: update blew up");
  EXPECT_TRUE(pty.WaitFor(term::kLeaveScreen));
  EXPECT_TRUE(pty.SameAsInitial(pty.Current()));
}

TEST(Program, ATerminationSignalEndsTheLoopAndRestoresTheTerminal) {
  Pty pty(80, 24);
  Typist m;
  Running run(m, pty);
  ASSERT_TRUE(pty.WaitFor("size 80x24"));
  ::raise(SIGTERM);
  run.Wait();
  ASSERT_TRUE(run.result) << run.result.error().message;
  // A termination signal ends Run successfully, with the signal recorded in the exit.
  EXPECT_EQ(run.result->signal, SIGTERM);
  EXPECT_TRUE(pty.WaitFor(term::kLeaveScreen));
  EXPECT_TRUE(pty.SameAsInitial(pty.Current()));
}

namespace {

// A message type of the test's own, carried by term::Msg like the built-in ones.
struct resultMsg {
  std::string text;
};

// Commands of every kind, reporting into the view.
class Commander : public term::Model {
 public:
  std::vector<std::string> got;
  std::atomic<bool>* released = nullptr;
  term::Cmd Init() override {
    // Batch starts the tick and the sequence together. Sequence runs a function, an Emit and a
    // function one after another, so "one", "two" and "three" must arrive in that order.
    return term::Batch(term::Tick(20ms, [](platform::TimePoint) { return resultMsg{"tick"}; }),
                       term::Sequence([] { return resultMsg{"one"}; }, term::Emit(resultMsg{"two"}),
                                      [] { return resultMsg{"three"}; }));
  }
  term::Cmd Update(const term::Msg& msg) override {
    if (auto* r = msg.as<resultMsg>()) got.push_back(r->text);
    if (auto* k = msg.as<term::KeyMsg>()) {
      if (k->key == "s") {
        // A slow command still running at quit must not hold the exit nor reach the model.
        auto* flag = released;
        // The command captures only the flag, not the model, so it can keep running after the
        // model is destroyed; it polls every 5ms until released.
        return [flag] {
          while (!flag->load()) std::this_thread::sleep_for(5ms);
          return resultMsg{"too late"};
        };
      }
      if (k->key == "q") return term::Quit();
    }
    return {};
  }
  std::string View() override {
    std::string v = "got:";
    for (auto& g : got) v += " " + g;
    return v;
  }
};

}  // namespace

TEST(Program, RunsCommandsOffTheLoopAndDropsLateResults) {
  Pty pty(80, 24);
  std::atomic<bool> released{false};
  auto m = std::make_unique<Commander>();
  m->released = &released;
  {
    // shutdown_grace bounds how long Run waits for the slow command after quit. The Program is
    // destroyed at the end of this block, before the model.
    term::Program p(*m, {.input_fd = pty.slave(), .output_fd = pty.slave(), .shutdown_grace = 50ms});
    std::thread t([&] {
      auto r = p.Run();
      EXPECT_TRUE(r);
    });
    ASSERT_TRUE(pty.WaitFor("three")) << pty.Output();
    ASSERT_TRUE(pty.WaitFor("tick")) << pty.Output();
    pty.Type("s");
    pty.Type("q");
    t.join();
  }
  // "one" arrives exactly once, so the sequence is not run again.
  EXPECT_EQ(std::count(m->got.begin(), m->got.end(), "one"), 1);
  auto at = [&](const std::string& s) { return std::find(m->got.begin(), m->got.end(), s) - m->got.begin(); };
  EXPECT_LT(at("one"), at("two"));
  EXPECT_LT(at("two"), at("three"));
  // The model is destroyed first and the command released after, so its "too late" result would
  // reach a destroyed model if it were delivered.
  m.reset();  // the model is gone while its command still runs
  released = true;
  // Gives the released command time to return while the test is still running.
  std::this_thread::sleep_for(50ms);
}

namespace {

// Runs one program off the loop and quits on "q" while it still runs.
class Waiter : public term::Model {
 public:
  explicit Waiter(std::string script) : script_(std::move(script)) {}
  term::Cmd Init() override {
    // Runs the script through sh -c and then returns "finished", which Update ignores.
    return [script = script_]() -> term::Msg {
      (void)platform::proc::Run(platform::proc::Command{.argv = {"sh", "-c", script}});
      return term::KeyMsg{"finished"};
    };
  }
  term::Cmd Update(const term::Msg& msg) override {
    if (auto* k = msg.as<term::KeyMsg>(); k && k->key == "q") return term::Quit();
    return {};
  }
  std::string View() override { return "waiting"; }

 private:
  std::string script_;
};

// Ended, or a zombie left for its new parent to reap.
bool gone(pid_t pid) {
  // kill with signal 0 only tests whether the pid exists. In /proc/pid/stat the state letter
  // follows ") ", and rfind finds the last ')' so a command name containing ')' does not mislead.
  if (::kill(pid, 0) != 0) return true;
  std::string stat = testenv::ReadFile("/proc/" + std::to_string(pid) + "/stat");
  size_t close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z';
}

}  // namespace

TEST(Program, QuittingEndsTheProgramsItsCommandsStillWaitFor) {
  testenv::TempDir dir;
  const std::string pids = dir / "pids";
  // The command's child and a grandchild in its process group.
  Waiter m("sleep 60 & echo $$ $! > '" + pids + ".tmp' && mv '" + pids + ".tmp' '" + pids + "'; wait");
  int in[2];
  ASSERT_EQ(::pipe(in), 0);
  int out = ::open("/dev/null", O_WRONLY);
  std::thread typist([&] {
    // "q" is typed only once the pid file exists, or after about 10 seconds, so both processes are
    // alive at quit.
    for (int i = 0; i < 500 && !testenv::Exists(pids); ++i) std::this_thread::sleep_for(20ms);
    writeAll(in[1], "q");
  });
  auto r = term::Program(m, {.input_fd = in[0], .output_fd = out, .shutdown_grace = 2s}).Run();
  typist.join();
  ASSERT_TRUE(r) << r.error().message;
  auto fields = platform::text::Fields(testenv::ReadFile(pids));
  ASSERT_EQ(fields.size(), 2u);
  for (const auto& field : fields) {
    const pid_t pid = std::stoi(field);
    bool ended = false;
    // Each pid gets about 5 seconds (250 × 20ms) to end; any left over is killed so the test does
    // not leave a 60-second sleep behind.
    for (int i = 0; i < 250 && !(ended = gone(pid)); ++i) std::this_thread::sleep_for(20ms);
    EXPECT_TRUE(ended) << "pid " << pid;
    if (!ended) ::kill(pid, SIGKILL);
  }
  ::close(in[0]);
  ::close(in[1]);
  ::close(out);
}

namespace {

// Starts a read that blocks until released, then quits once the read is under way.
class Reader : public term::Model {
 public:
  explicit Reader(std::shared_future<void> release) : release_(std::move(release)) {}
  std::atomic<bool> reading{false};
  term::Cmd Init() override {
    // The abandonable read marks reading, then blocks until release; Emit sends "started"
    // alongside it.
    return term::Batch(term::Abandonable([this, release = release_]() -> term::Msg {
                         reading = true;
                         release.wait();
                         return term::KeyMsg{"read"};
                       }),
                       term::Emit(term::KeyMsg{"started"}));
  }
  term::Cmd Update(const term::Msg& msg) override {
    if (auto* k = msg.as<term::KeyMsg>(); k && k->key == "q") return term::Quit();
    return {};
  }
  std::string View() override { return "reading"; }

 private:
  std::shared_future<void> release_;
};

// Polls for about 10 seconds (1000 × 10ms), then checks once more.
bool waitUntil(const std::function<bool()>& done) {
  for (int i = 0; i < 1000; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return done();
}

}  // namespace

TEST(Program, AQuitDoesNotWaitForAReadLeftRunning) {
  std::promise<void> release;
  Reader m(release.get_future().share());
  int in[2];
  ASSERT_EQ(::pipe(in), 0);
  int out = ::open("/dev/null", O_WRONLY);
  // A baseline, so the thread count below is compared relative to whatever is already running.
  const int before = term::RunningCommandThreads();
  // A grace far longer than the wait below: only leaving the read behind lets Run return in time.
  auto run = std::async(std::launch::async, [&] {
    return term::Program(m, {.input_fd = in[0], .output_fd = out, .shutdown_grace = 600s}).Run();
  });
  ASSERT_TRUE(waitUntil([&] { return m.reading.load(); }));
  writeAll(in[1], "q");
  // 60 seconds is far below the 600-second grace, so returning in time means the read was left
  // behind, not waited for.
  const bool returned = run.wait_for(60s) == std::future_status::ready;
  // Run came back while the read still ran, and its thread is still counted.
  EXPECT_TRUE(returned);
  EXPECT_EQ(term::RunningCommandThreads(), before + 1);
  // Releasing the read lets its thread end, so the count can fall back to the baseline.
  release.set_value();
  if (returned) {
    EXPECT_TRUE(run.get());
  }
  EXPECT_TRUE(waitUntil([&] { return term::RunningCommandThreads() == before; }));
  ::close(in[0]);
  ::close(in[1]);
  ::close(out);
}

namespace {

// Global because Marker's destructor runs during static destruction and can reach no locals.
int markerFd = -1;
// Its destructor runs with the static objects of the process.
struct Marker {
  ~Marker() {
    if (markerFd >= 0) (void)!::write(markerFd, "destroyed", 9);
  }
};

}  // namespace

TEST(Program, TheProcessEndsWithoutStaticDestructorsOnlyWhileACommandStillRuns) {
  struct Case {
    bool readLeftRunning;
    std::string destructorOutput;
  };
  // If the read is left running, ExitProcess must skip static destructors and the pipe stays
  // empty; once the read has finished, it exits normally and the destructor writes "destroyed".
  for (const Case& c : {Case{true, ""}, Case{false, "destroyed"}}) {
    int marker[2];
    ASSERT_EQ(::pipe(marker), 0);
    // Each case runs in a forked child, so its process exit does not end the test binary. The
    // codes 90 and 91 mark failures inside the child; only 7 is expected.
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::close(marker[0]);
      markerFd = marker[1];
      // A function-local static constructed here, so its destructor runs only if the child's
      // static destructors run.
      static Marker staticObject;
      std::promise<void> never;
      std::shared_future<void> release = never.get_future().share();
      // In the finished case the read is released before it starts, so it returns at once.
      if (!c.readLeftRunning) never.set_value();
      Reader m(release);
      int in[2];
      if (::pipe(in) != 0) std::_Exit(90);
      int out = ::open("/dev/null", O_WRONLY);
      std::thread typist([&] {
        for (int i = 0; i < 1000 && !m.reading; ++i) std::this_thread::sleep_for(10ms);
        (void)!::write(in[1], "q", 1);
      });
      auto r = term::Program(m, {.input_fd = in[0], .output_fd = out, .shutdown_grace = 600s}).Run();
      typist.join();
      // Waits until no command thread is left, so the exit happens with nothing running.
      if (!c.readLeftRunning) waitUntil([] { return term::RunningCommandThreads() == 0; });
      term::ExitProcess(r ? 7 : 91);
    }
    ::close(marker[1]);
    std::string got;
    char buf[64];
    // Reads until EOF: the parent closed its write end, so EOF comes once the child exits.
    for (ssize_t n; (n = ::read(marker[0], buf, sizeof buf)) > 0;) got.append(buf, static_cast<size_t>(n));
    ::close(marker[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 7) << c.readLeftRunning;
    EXPECT_EQ(got, c.destructorOutput) << c.readLeftRunning;
  }
}
