#pragma once
// The worker threads of the transfer service's HTTP server. A job wakes the
// thread that went idle last, or starts one, unless one woken is still on
// its way: that one takes a job and wakes the next while more wait. So a
// burst ramps up as fast as threads come to run, a busy machine does not
// pay for threads it cannot run, and under steady load the same warm
// threads serve. A thread idle for kIdle leaves, down to kMinThreads.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

namespace transfer::httpd {

class Pool {
 public:
  using Job = std::move_only_function<void()>;
  static constexpr auto kIdle = std::chrono::seconds(30);
  static constexpr size_t kMinThreads = 2;

  // At most `maxThreads` at once. kIdle is read from
  // KVX_TRANSFER_WORKER_IDLE_MS (milliseconds) when it is set, so that a
  // test sees threads leave without waiting half a minute.
  explicit Pool(size_t maxThreads);
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;

  // Runs the job on a thread of the pool once one takes it. The threads
  // are detached: a pool lives as long as the process.
  void Submit(Job job);

 private:
  // A thread waiting for a job, on its own: it is woken alone, never with
  // the others.
  struct Sleeper {
    std::condition_variable cv;
    bool woken = false;
  };

  void wakeOneLocked();
  std::optional<Job> nextJob(std::unique_lock<std::mutex>& lock, bool woken);
  void run();

  const size_t maxThreads_;
  const std::chrono::milliseconds idle_;
  std::mutex mu_;
  std::deque<Job> jobs_;
  std::vector<Sleeper*> sleepers_;  // the last one went to sleep last
  size_t threads_ = 0;
  size_t starting_ = 0;  // threads woken or started that have not yet taken a job
};

}  // namespace transfer::httpd
