#include "scheduled/loop.h"

#include <list>
#include <mutex>
#include <thread>

#include "config/config.h"
#include "platform/flags.h"
#include "scheduled/runner.h"

namespace scheduled {
namespace {

using namespace std::chrono_literals;

class Log {
 public:
  explicit Log(std::FILE* out) : out_(out) {}
  // Lines of parallel runs never mix: each is one locked write.
  void line(const std::string& text) {
    if (!out_) return;
    std::lock_guard lock(mu_);
    std::fwrite(text.data(), 1, text.size(), out_);
    std::fflush(out_);
  }

 private:
  std::FILE* out_;
  std::mutex mu_;
};

// The runs started by the passes; finished ones are joined as they are met.
class Tasks {
 public:
  ~Tasks() { joinAll(); }
  void start(std::function<void()> work) {
    std::lock_guard lock(mu_);
    reap();
    auto done = std::make_shared<std::atomic<bool>>(false);
    tasks_.push_back({std::jthread([work = std::move(work), done] {
                        work();
                        done->store(true);
                      }),
                      done});
  }
  void joinAll() {
    std::list<Task> all;
    {
      std::lock_guard lock(mu_);
      all.swap(tasks_);
    }
    all.clear();  // jthread joins
  }

 private:
  struct Task {
    std::jthread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  void reap() {
    tasks_.remove_if([](const Task& t) { return t.done->load(); });
  }
  std::mutex mu_;
  std::list<Task> tasks_;
};

void runDue(const platform::Context& ctx, Log& log, Tasks& tasks) {
  auto due = DueActions(platform::Now());
  if (!due) {
    log.line(fmt::format("scheduled-actions: load due actions failed: {}\n", LogText(due.error().message)));
    return;
  }
  if (due->empty()) return;
  config::Config cfg;
  if (auto loaded = config::Load(); loaded) cfg = std::move(*loaded);
  for (const auto& action : *due) {
    if (ctx.Done()) return;
    auto user = findUserForAction(cfg, action);
    tasks.start([&ctx, &log, action, user] {
      RunResult r = RunAction(ctx, action, user ? &*user : nullptr);
      // Names and errors come from files and programs: each line stays one line.
      if (r.error) {
        log.line(fmt::format("scheduled-actions: {} failed: {}\n", LogText(action.name), LogText(r.error->message)));
      } else {
        log.line(fmt::format("scheduled-actions: {} -> {}\n", LogText(action.name), LogText(r.record.status)));
      }
    });
  }
}

}  // namespace

platform::Status RunLoop(const platform::Context& ctx, std::FILE* out, std::chrono::nanoseconds interval) {
  if (interval <= 0ns) interval = 30s;
  Log log(out);
  Tasks tasks;
  log.line(fmt::format("scheduled-actions loop started interval={}\n", platform::flags::FormatDuration(interval)));
  using Clock = std::chrono::steady_clock;
  auto next = Clock::now() + interval;
  runDue(ctx, log, tasks);
  while (!ctx.Done()) {
    auto now = Clock::now();
    if (now < next && ctx.WaitFor(next - now)) break;
    runDue(ctx, log, tasks);
    // Passes never overlap: after a long pass one tick is waiting, the
    // others are dropped.
    next += interval;
    now = Clock::now();
    while (next + interval <= now) next += interval;
  }
  tasks.joinAll();
  return {};
}

}  // namespace scheduled
