/*
 * Builds the Cmd values the runtime runs. Each factory makes an empty Cmd of one Kind through
 * CmdAccess and fills only the fields that kind reads. Batch and Sequence share one grouping step
 * that drops empty commands and collapses a lone survivor. Bell reads a replaceable hook under a
 * mutex. QuitsAtOnce walks nested batches looking for a Quit.
 */
#include "platform/term/cmd.h"

#include <unistd.h>

#include <algorithm>
#include <functional>
#include <mutex>

#include "platform/term/internal.h"

namespace platform::term {

using detail::CmdAccess;
using detail::Kind;

Cmd::Cmd(Cmd&&) noexcept = default;
Cmd& Cmd::operator=(Cmd&&) noexcept = default;
Cmd::~Cmd() = default;
detail::Kind Cmd::funcKind() { return Kind::Func; }

Cmd Emit(Msg msg) {
  Cmd c = CmdAccess::make(Kind::Value);
  CmdAccess::value(c) = std::move(msg);
  return c;
}

namespace {

// Empty children are dropped. With none left the result is no command; with one left it is
// returned as itself, so Batch({Quit(), {}}) is a plain Quit that QuitsAtOnce sees at the top.
Cmd group(Kind kind, std::vector<Cmd> cmds) {
  std::vector<Cmd> kept;
  kept.reserve(cmds.size());
  for (auto& c : cmds)
    if (c) kept.push_back(std::move(c));
  if (kept.empty()) return {};
  if (kept.size() == 1) return std::move(kept.front());
  Cmd c = CmdAccess::make(kind);
  CmdAccess::children(c) = std::move(kept);
  return c;
}

}  // namespace

Cmd Batch(std::vector<Cmd> cmds) { return group(Kind::Batch, std::move(cmds)); }

Cmd Sequence(std::vector<Cmd> cmds) { return group(Kind::Sequence, std::move(cmds)); }

Cmd Tick(std::chrono::nanoseconds delay, std::move_only_function<Msg(TimePoint)> f) {
  Cmd c = CmdAccess::make(Kind::Tick);
  // A negative delay is clamped to zero, so the stored delay is never negative.
  CmdAccess::setDelay(c, std::max(delay, std::chrono::nanoseconds::zero()));
  CmdAccess::tick(c) = std::move(f);
  return c;
}

Cmd Abandonable(Cmd cmd) {
  // Only a lone function is known to start nothing the end must wait for.
  if (CmdAccess::kind(cmd) == Kind::Func) CmdAccess::setAbandonable(cmd);
  return cmd;
}

Cmd Quit() { return CmdAccess::make(Kind::Quit); }

namespace {

std::mutex& bellMu() {
  static std::mutex mu;
  return mu;
}
std::function<void()>& bellHook() {
  static std::function<void()> hook;
  return hook;
}

}  // namespace

namespace testing {

void SetBell(std::function<void()> ring) {
  std::lock_guard lock(bellMu());
  bellHook() = std::move(ring);
}

}  // namespace testing

Cmd Bell() {
  // The hook is copied out under the lock and called after the lock is released, so a slow ring,
  // or a ring that calls SetBell, does not hold bellMu.
  return []() -> Msg {
    std::function<void()> hook;
    {
      std::lock_guard lock(bellMu());
      hook = bellHook();
    }
    if (hook) {
      hook();
      return {};
    }
    const char bel = '\a';
    // A bell that cannot be written is not worth reporting.
    (void)!::write(STDERR_FILENO, &bel, 1);
    return {};
  };
}

Cmd Exec(proc::Command command, std::move_only_function<Msg(const Result<proc::Outcome>&)> done) {
  command.interactive = true;
  Cmd c = CmdAccess::make(Kind::Exec);
  CmdAccess::setExec(c, new detail::ExecPlan{std::move(command), std::move(done)});
  return c;
}

namespace detail {

// ExecPlan is only declared in cmd.h; the deleter's body lives here, where internal.h makes the
// type complete, so Cmd's unique_ptr can destroy it.
void ExecPlanDelete::operator()(ExecPlan* plan) const { delete plan; }

// Only Batch children are searched: a Quit inside a Sequence is not immediate, because it takes
// effect only when the sequence reaches it.
bool QuitsAtOnce(const Cmd& c) {
  if (CmdAccess::kind(c) == Kind::Quit) return true;
  if (CmdAccess::kind(c) != Kind::Batch) return false;
  for (const auto& child : CmdAccess::children(c))
    if (QuitsAtOnce(child)) return true;
  return false;
}

}  // namespace detail

}  // namespace platform::term
