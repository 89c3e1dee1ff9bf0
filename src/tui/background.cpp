/*
 * Runs tasks on detached threads and counts them under a mutex, so WaitBackground can block on the
 * condition variable until the count reaches zero or the bound passes. startBackground raises the
 * count before the thread exists. finished lowers it and wakes the waiters, whether the task
 * returned, threw a std::exception, or its thread could not be started.
 */
#include "tui/background.h"

#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

#include "tui/dbg.h"

namespace tui {

namespace {

// Never destroyed: a task still running when the process exits must not
// find its bookkeeping gone.
struct Tasks {
  std::mutex mu;
  std::condition_variable done;
  int running = 0;
};

Tasks& tasks() {
  static auto* t = new Tasks;
  return *t;
}

}  // namespace

void startBackground(std::function<void()> task) {
  auto& t = tasks();
  {
    std::lock_guard lock(t.mu);
    // Counted before the thread is created, so a wait that begins right away cannot see zero while
    // this task is still pending.
    ++t.running;
  }
  auto finished = [] {
    auto& t = tasks();
    std::lock_guard lock(t.mu);
    --t.running;
    t.done.notify_all();
  };
  try {
    std::thread([task = std::move(task), finished] {
      try {
        task();
      } catch (const std::exception& e) {
        // The failure is only logged; finished still runs below, so the count drops.
        dbg("background task failed: {}", e.what());
      }
      finished();
    }).detach();
  } catch (const std::system_error& e) {
    dbg("background task not started: {}", e.what());
    // The thread could not be created, so the count is undone here; otherwise a waiter would be
    // held for the whole bound.
    finished();
  }
}

bool WaitBackground(std::chrono::milliseconds bound) {
  auto& t = tasks();
  std::unique_lock lock(t.mu);
  // With a predicate, wait_for returns the predicate's final value: true when no task is left,
  // false on timeout.
  return t.done.wait_for(lock, bound, [&] { return t.running == 0; });
}

}  // namespace tui
