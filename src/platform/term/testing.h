#pragma once
// The headless driver: runs a model without a terminal, for tests. Messages
// are handled one at a time in the order they arrive, as the Program does,
// but commands run synchronously on the test's thread (or are held, see
// run_commands), ticks wait for the test to move a virtual clock, and Exec
// commands go to a replaceable handler instead of the terminal.
//
//   MyModel m;
//   term::testing::Driver d(m, {.width = 100});
//   d.Start();                       // Init, then WindowSizeMsg{100, 24}
//   d.Key("down");
//   d.Key("enter");
//   ASSERT_NE(d.Last<chosenMsg>(), nullptr);
//   d.Advance(std::chrono::milliseconds(100));   // fires the ticks due by then
//   EXPECT_THAT(d.View(), HasSubstr("..."));
#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"
#include "platform/term/model.h"

namespace platform::term::testing {

struct DriverOptions {
  // The size reported by Start (no WindowSizeMsg when the width is 0).
  int width = 80;
  int height = 24;
  // Off: function commands (and sequences that reach one) are held until
  // RunPending, so a test can look at the model before their results arrive
  // or drop them with DropPending.
  bool run_commands = true;
};

class Driver {
 public:
  explicit Driver(Model& model, DriverOptions options = {});
  ~Driver();
  Driver(const Driver&) = delete;
  Driver& operator=(const Driver&) = delete;

  // Runs Init, delivers WindowSizeMsg with the configured size, then the
  // messages of Init's commands.
  void Start();
  // Delivers a message and then every message that follows from it. Ignored
  // once the model has quit.
  void Send(Msg msg);
  void Key(std::string key) { Send(KeyMsg{std::move(key)}); }
  // One KeyMsg per character of the text (a space is " ").
  void Type(std::string_view text);
  void Paste(std::string text) { Send(PasteMsg{std::move(text)}); }
  void Resize(int width, int height) { Send(WindowSizeMsg{width, height}); }

  // Moves the virtual clock forward, firing each tick when its time comes
  // (in time order), with everything that follows from it.
  void Advance(std::chrono::nanoseconds delta);
  // The virtual time: platform::Now() when the driver was made, plus every Advance.
  TimePoint Now() const { return now_; }
  size_t PendingTicks() const { return timers_.size(); }

  // Held function commands (run_commands off).
  size_t PendingCommands() const { return held_.size(); }
  // Runs the held commands in the order they were returned, with what
  // follows (commands they lead to are held again).
  void RunPending();
  void DropPending() { held_.clear(); }

  // Exec commands: every command is recorded; the handler gives the result.
  // Without a handler the result is an error "exec: not run by the headless driver".
  using ExecHandler = std::function<Result<proc::Outcome>(const proc::Command&)>;
  void SetExecHandler(ExecHandler handler) { exec_handler_ = std::move(handler); }
  const std::vector<proc::Command>& ExecCalls() const { return exec_calls_; }

  // The model quit (a Quit command or a QuitMsg); nothing runs after it.
  bool Quit() const { return quit_; }
  // Every message handed to Update, in order.
  const std::vector<Msg>& Messages() const { return delivered_; }
  // The last / number of messages of type T handed to Update.
  template <class T>
  const T* Last() const {
    for (auto it = delivered_.rbegin(); it != delivered_.rend(); ++it)
      if (auto* v = it->as<T>()) return v;
    return nullptr;
  }
  template <class T>
  size_t Count() const {
    size_t n = 0;
    for (const auto& m : delivered_) n += m.is<T>() ? 1 : 0;
    return n;
  }

  // The view with every escape sequence removed.
  std::string View();
  // The view as the model drew it.
  std::string RawView() { return model_.View(); }

 private:
  using Done = std::function<void()>;
  void run(Cmd cmd, Done done);
  void runSequence(std::shared_ptr<std::vector<Cmd>> cmds, size_t i, Done done);
  void handle(Cmd cmd);
  void drain();

  struct Held {
    std::move_only_function<Msg()> f;
    Done done;
  };
  struct Timer {
    std::move_only_function<Msg(TimePoint)> f;
    Done done;
  };

  Model& model_;
  DriverOptions options_;
  TimePoint now_;
  std::deque<Msg> queue_;
  std::vector<Msg> delivered_;
  std::deque<Held> held_;
  std::multimap<TimePoint, Timer> timers_;
  ExecHandler exec_handler_;
  std::vector<proc::Command> exec_calls_;
  bool quit_ = false;
  bool draining_ = false;
};

}  // namespace platform::term::testing
