#pragma once
// The runtime's view inside a Cmd, shared by the Program and the headless
// driver. Not for screens.
#include <future>
#include <string>

#include "platform/term/cmd.h"

namespace platform::term::detail {

struct ExecPlan {
  proc::Command command;
  std::move_only_function<Msg(const Result<proc::Outcome>&)> done;
};

enum class Kind : unsigned char { None = 0, Value, Func, Batch, Sequence, Tick, Quit, Exec };

struct CmdAccess {
  static Cmd make(Kind k) {
    Cmd c;
    c.kind_ = k;
    return c;
  }
  static Kind kind(const Cmd& c) { return c.kind_; }
  static const std::vector<Cmd>& children(const Cmd& c) { return c.children_; }
  static void setDelay(Cmd& c, std::chrono::nanoseconds d) { c.delay_ = d; }
  static void setExec(Cmd& c, ExecPlan* e) { c.exec_.reset(e); }
  static Msg& value(Cmd& c) { return c.value_; }
  static std::move_only_function<Msg()>& func(Cmd& c) { return c.func_; }
  static std::vector<Cmd>& children(Cmd& c) { return c.children_; }
  static std::chrono::nanoseconds delay(const Cmd& c) { return c.delay_; }
  static std::move_only_function<Msg(TimePoint)>& tick(Cmd& c) { return c.tick_; }
  static ExecPlan& exec(Cmd& c) { return *c.exec_; }
  static bool abandonable(const Cmd& c) { return c.abandonable_; }
  static void setAbandonable(Cmd& c) { c.abandonable_ = true; }
};

// A Quit at the top of what Update returned (itself, or inside batches).
bool QuitsAtOnce(const Cmd& c);

// A command's function threw: the program ends with this error.
struct CommandFailed {
  std::string what;
};

// An Exec met inside a sequence on a worker: the loop runs it (it needs the
// terminal) and then fulfils `finished`, or drops it at quit, which breaks
// the promise and releases the waiting worker.
struct ExecJob {
  Cmd cmd;
  std::promise<void> finished;
};
struct ExecRequest {
  std::shared_ptr<ExecJob> job;
};

}  // namespace platform::term::detail
