/*
 * Keeps one process-wide count of running background tasks under a mutex. Start raises the count
 * before it launches a detached thread, and that thread lowers it once the task has returned or
 * thrown, then wakes every waiter. Wait and WaitAll block on the condition variable until the
 * count is zero.
 */
#include "platform/background.h"

#include <condition_variable>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/debuglog.h"

namespace platform::background {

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

void finished() {
  auto& t = tasks();
  std::lock_guard lock(t.mu);
  --t.running;
  t.done.notify_all();
}

void runGuarded(const std::function<void()>& task) {
  try {
    task();
  } catch (const std::exception& e) {
    dbg("background task failed: {}", e.what());
  } catch (...) {
    dbg("background task failed: {}", "unknown exception");
  }
}

}  // namespace

bool Start(std::function<void()> task) {
  auto& t = tasks();
  {
    std::lock_guard lock(t.mu);
    // The task is counted before its thread exists, so a Wait called right after Start cannot see
    // zero while the task is still pending.
    ++t.running;
  }
  try {
    std::thread([task] {
      runGuarded(task);
      finished();
    }).detach();
  } catch (const std::system_error& e) {
    dbg("background task not started: {}", e.what());
    // The thread never ran, so the count raised above is taken back here.
    finished();
    return false;
  }
  return true;
}

bool Wait(std::chrono::milliseconds bound) {
  auto& t = tasks();
  std::unique_lock lock(t.mu);
  return t.done.wait_for(lock, bound, [&] { return t.running == 0; });
}

void WaitAll() {
  auto& t = tasks();
  std::unique_lock lock(t.mu);
  t.done.wait(lock, [&] { return t.running == 0; });
}

}  // namespace platform::background
