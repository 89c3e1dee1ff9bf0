/*
 * Runs scheduled actions as test runs on background tasks while the caller blocks for the result,
 * and lets a shutdown cancel the runs still going. A process-wide registry, guarded by one mutex,
 * holds a stop flag and the contexts of started runs. RunTest registers a context before starting
 * its task, and the task unregisters it before publishing its result. Each call shares a
 * testOutcome with its task, whose flag and condition variable hand the result back.
 */
#include "scheduled/testruns.h"

#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/background.h"
#include "platform/context.h"

namespace scheduled {

namespace {

struct testRuns {
  std::mutex mu;
  bool stopped = false;
  std::vector<std::shared_ptr<platform::Context>> running;
};

// Never destroyed: a run still closing when the process exits must find it.
testRuns& tests() {
  static auto* t = new testRuns;
  return *t;
}

struct testOutcome {
  std::mutex mu;
  std::condition_variable cv;
  bool done = false;
  RunResult result;
};

void forget(const std::shared_ptr<platform::Context>& ctx) {
  auto& t = tests();
  std::lock_guard lock(t.mu);
  std::erase(t.running, ctx);
}

}  // namespace

RunResult RunTest(const std::string& id) {
  auto ctx = std::make_shared<platform::Context>();
  auto outcome = std::make_shared<testOutcome>();
  // The task holds its own shared_ptrs, so the outcome outlives RunTest's frame even if the caller
  // wakes before the task's last line ends.
  auto task = [ctx, outcome, id] {
    RunResult result;
    try {
      result = RunActionByID(*ctx, id);
    } catch (const std::exception& e) {
      result.error = platform::Error{e.what()};
    }
    // Unregistered before the result is published, so by the time RunTest returns, its context is
    // out of the running list.
    forget(ctx);
    std::lock_guard lock(outcome->mu);
    outcome->result = std::move(result);
    outcome->done = true;
    outcome->cv.notify_all();
  };
  {
    auto& t = tests();
    // Registered and counted as a background task under one lock, so a
    // stop either sees this run or keeps it from starting.
    std::lock_guard lock(t.mu);
    if (t.stopped) return {{}, platform::Error{"le launcher s'arrête: test non lancé"}};
    t.running.push_back(ctx);
    if (!platform::background::Start(task)) {
      // A refused start takes back the context just pushed, so StopTestRuns never cancels a run
      // that never began.
      t.running.pop_back();
      return {{}, platform::Error{"test non lancé: aucun fil de travail disponible"}};
    }
  }
  std::unique_lock lock(outcome->mu);
  // The predicate covers a result published before the wait starts and spurious wakeups.
  outcome->cv.wait(lock, [&] { return outcome->done; });
  return std::move(outcome->result);
}

bool StopTestRuns() {
  auto& t = tests();
  std::lock_guard lock(t.mu);
  t.stopped = true;
  for (const auto& ctx : t.running) ctx->Cancel("interrompu");
  return !t.running.empty();
}

void ReopenTestRunsForTest() {
  auto& t = tests();
  std::lock_guard lock(t.mu);
  t.stopped = false;
}

}  // namespace scheduled
