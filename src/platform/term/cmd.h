#pragma once
// Commands: work a model hands to the runtime from Update or Init. A command
// runs off the loop (on a worker thread) and reports with at most one
// message, which the loop later passes to Update like any other. Commands
// capture copies of what they need, never references into the model: the
// model may change, or be gone, by the time they run.
#include <chrono>
#include <concepts>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/clock.h"
#include "platform/error.h"
#include "platform/proc.h"
#include "platform/term/msg.h"

namespace platform::term {

namespace detail {
struct CmdAccess;
struct ExecPlan;
struct ExecPlanDelete {
  void operator()(ExecPlan* plan) const;
};
enum class Kind : unsigned char;  // defined with the runtime's internals; 0 is "none"
}  // namespace detail

class Cmd {
 public:
  // No command.
  Cmd() = default;

  // A function run on a worker thread; its result (a Msg, or any message
  // value) is delivered to Update. An empty Msg delivers nothing.
  template <class F>
  requires(!std::is_same_v<std::remove_cvref_t<F>, Cmd> && std::invocable<std::remove_cvref_t<F>&> &&
           std::convertible_to<std::invoke_result_t<std::remove_cvref_t<F>&>, Msg>)
      Cmd(F&& f)  // NOLINT: implicit on purpose, `return [=] { return doneMsg{}; };`
      : kind_(funcKind()), func_(std::forward<F>(f)) {}

  Cmd(Cmd&&) noexcept;
  Cmd& operator=(Cmd&&) noexcept;
  ~Cmd();

  explicit operator bool() const { return kind_ != detail::Kind{}; }

 private:
  friend struct detail::CmdAccess;
  static detail::Kind funcKind();
  detail::Kind kind_{};
  Msg value_;
  std::move_only_function<Msg()> func_;
  std::vector<Cmd> children_;
  std::chrono::nanoseconds delay_{0};
  std::move_only_function<Msg(TimePoint)> tick_;
  std::unique_ptr<detail::ExecPlan, detail::ExecPlanDelete> exec_;
  bool abandonable_ = false;
};

// A command that yields `msg` at once, without a thread: "a command yielding
// goBackMsg". Messages of one update arrive in the order they were emitted.
Cmd Emit(Msg msg);

// A function command that only reads (a file, a listing) and whose result
// matters only while the loop runs: the end of the loop does not wait for it.
// Its thread runs on until the function returns; see ExitProcess.
Cmd Abandonable(Cmd cmd);

// Runs the commands at the same time; each reports on its own. Empty
// commands are left out; a batch of none is no command.
Cmd Batch(std::vector<Cmd> cmds);
template <class... C>
requires(std::convertible_to<C, Cmd>&&...) Cmd Batch(C&&... cmds) {
  std::vector<Cmd> v;
  v.reserve(sizeof...(cmds));
  (v.emplace_back(std::forward<C>(cmds)), ...);
  return Batch(std::move(v));
}

// Runs the commands one after the other: each starts when the one before has
// reported (a batch inside counts as done when all its commands are).
Cmd Sequence(std::vector<Cmd> cmds);
template <class... C>
requires(std::convertible_to<C, Cmd>&&...) Cmd Sequence(C&&... cmds) {
  std::vector<Cmd> v;
  v.reserve(sizeof...(cmds));
  (v.emplace_back(std::forward<C>(cmds)), ...);
  return Sequence(std::move(v));
}

// Waits `delay`, then yields f(the time then, from platform::Now()). A tick
// fires once; a model that wants a steady beat returns a new Tick each time
// it receives its tick message. `f` must not touch the model.
Cmd Tick(std::chrono::nanoseconds delay, std::move_only_function<Msg(TimePoint)> f);

// Ends the program. Returned from Update (alone or in a batch), the loop ends
// right after that update: no further message is handled, the other commands
// of that update are not started, and no more input is read. Inside a
// sequence it takes effect when the sequence reaches it.
Cmd Quit();

// Rings the terminal bell: BEL on standard error, off the loop. A screen
// rings through it rather than writing to the terminal from its update.
Cmd Bell();

namespace testing {
// Replaces what Bell() does (tests count the rings); an empty function
// restores BEL on standard error.
void SetBell(std::function<void()> ring);
}  // namespace testing

// Runs an interactive program in the terminal: the runtime hands the terminal
// back first (main screen, cooked mode, visible cursor, no input read), runs
// `command` through platform::proc with the process's standard input, output
// and error (`interactive` is forced on), takes the terminal again, redraws,
// and delivers done(the run's result). Ctrl+C typed meanwhile goes to the
// child only.
Cmd Exec(proc::Command command, std::move_only_function<Msg(const Result<proc::Outcome>&)> done);

}  // namespace platform::term
