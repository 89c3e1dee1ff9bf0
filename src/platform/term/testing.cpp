/*
 * Runs a model without a terminal: Start, Send, Advance and RunPending queue messages and call
 * drain, which hands them to Update one at a time and passes each returned command to handle and
 * run. run handles each command by kind and takes a done continuation, so a batch finishes once
 * all its children have called done, and a sequence moves on only when its current step has. Ticks
 * wait in a time-ordered map for Advance, and function commands wait in held_ while run_commands
 * is off. A quit empties the queue, the timers and the held commands.
 */
#include "platform/term/testing.h"

#include "platform/term/internal.h"
#include "platform/text.h"
#include "platform/width.h"

namespace platform::term::testing {

using detail::CmdAccess;
using detail::Kind;

Driver::Driver(Model& model, DriverOptions options) : model_(model), options_(options), now_(platform::Now()) {}
Driver::~Driver() = default;

void Driver::Start() {
  Cmd init = model_.Init();
  // Queued before Init's command runs, so Update sees the size before any message that command
  // produces.
  if (options_.width > 0) queue_.push_back(WindowSizeMsg{options_.width, options_.height});
  handle(std::move(init));
  drain();
}

void Driver::Send(Msg msg) {
  if (quit_ || !msg) return;
  queue_.push_back(std::move(msg));
  drain();
}

void Driver::Type(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    // A byte that starts no valid sequence still moves one byte, so the loop always ends; "é!"
    // gives the keys "é" and "!".
    size_t n = std::max<size_t>(1, text::ValidUtf8SequenceLength(text, i));
    Key(std::string(text.substr(i, n)));
    i += n;
  }
}

void Driver::Advance(std::chrono::nanoseconds delta) {
  auto target = now_ + std::chrono::duration_cast<TimePoint::duration>(delta);
  // Each due timer is taken out before it fires, so a tick it leads to that falls due by the
  // target fires in this same call; now_ steps to each timer's time.
  while (!quit_ && !timers_.empty() && timers_.begin()->first <= target) {
    auto node = timers_.extract(timers_.begin());
    now_ = node.key();
    queue_.push_back(node.mapped().f(now_));
    node.mapped().done();
    drain();
  }
  if (now_ < target) now_ = target;
}

void Driver::RunPending() {
  // Moved out first, so commands held again while these run wait for the next RunPending.
  auto held = std::move(held_);
  held_.clear();
  for (auto& h : held) {
    if (quit_) return;
    queue_.push_back(h.f());
    h.done();
    drain();
  }
}

std::string Driver::View() { return width::StripAnsi(model_.View()); }

void Driver::handle(Cmd cmd) {
  if (!cmd) return;
  if (detail::QuitsAtOnce(cmd)) {
    quit_ = true;
    return;
  }
  run(std::move(cmd), [] {});
}

// Messages go to Update one at a time, first in first out, as the loop does;
// a command's message waits for the update in progress to end.
void Driver::drain() {
  // A nested call from a command run inside Update returns here; the outer loop then delivers what
  // it queued.
  if (draining_) return;
  draining_ = true;
  while (!quit_ && !queue_.empty()) {
    Msg msg = std::move(queue_.front());
    queue_.pop_front();
    if (!msg) continue;
    if (msg.is<QuitMsg>()) {
      quit_ = true;
      break;
    }
    delivered_.push_back(msg);
    handle(model_.Update(msg));
  }
  draining_ = false;
  if (quit_) {
    queue_.clear();
    timers_.clear();
    held_.clear();
  }
}

// Continuation style, so that a sequence can wait on a tick or a held
// command and go on when the test releases it.
void Driver::run(Cmd cmd, Done done) {
  switch (CmdAccess::kind(cmd)) {
    case Kind::None: done(); return;
    case Kind::Value:
      queue_.push_back(std::move(CmdAccess::value(cmd)));
      done();
      return;
    case Kind::Func:
      if (!options_.run_commands) {
        held_.push_back(Held{std::move(CmdAccess::func(cmd)), std::move(done)});
        return;
      }
      queue_.push_back(CmdAccess::func(cmd)());
      done();
      return;
    case Kind::Batch: {
      auto& children = CmdAccess::children(cmd);
      // Shared count of unfinished children; the last child to finish calls done.
      auto left = std::make_shared<size_t>(children.size());
      for (auto& child : children)
        run(std::move(child), [left, done] {
          if (--*left == 0) done();
        });
      return;
    }
    case Kind::Sequence:
      runSequence(std::make_shared<std::vector<Cmd>>(std::move(CmdAccess::children(cmd))), 0, std::move(done));
      return;
    case Kind::Tick:
      timers_.emplace(now_ + std::chrono::duration_cast<TimePoint::duration>(CmdAccess::delay(cmd)),
                      Timer{std::move(CmdAccess::tick(cmd)), std::move(done)});
      return;
    case Kind::Quit:
      queue_.push_back(QuitMsg{});
      done();
      return;
    case Kind::Exec: {
      auto& plan = CmdAccess::exec(cmd);
      exec_calls_.push_back(plan.command);
      Result<proc::Outcome> outcome =
          exec_handler_ ? exec_handler_(plan.command) : Fail("exec: not run by the headless driver");
      if (plan.done) queue_.push_back(plan.done(outcome));
      done();
      return;
    }
  }
}

void Driver::runSequence(std::shared_ptr<std::vector<Cmd>> cmds, size_t i, Done done) {
  // After a quit, the remaining steps and done are dropped.
  if (quit_ || i == cmds->size()) {
    if (!quit_) done();
    return;
  }
  Cmd cmd = std::move((*cmds)[i]);
  run(std::move(cmd), [this, cmds, i, done] { runSequence(cmds, i + 1, done); });
}

}  // namespace platform::term::testing
