#include "transfer/pool.h"

#include <system_error>
#include <thread>
#include <utility>

#include "transfer/httpd.h"

namespace transfer::httpd {

Pool::Pool(size_t maxThreads) : maxThreads_(maxThreads), idle_(TestSetting("KVX_TRANSFER_WORKER_IDLE_MS", kIdle)) {}

void Pool::Submit(Job job) {
  std::lock_guard lock(mu_);
  jobs_.push_back(std::move(job));
  wakeOneLocked();
}

// The last to sleep is warm, and those below it stay asleep and leave once
// idle long enough; a batch of jobs wakes threads one after the other, not
// all at once.
void Pool::wakeOneLocked() {
  if (jobs_.empty() || starting_ > 0) return;
  if (!sleepers_.empty()) {
    Sleeper* s = sleepers_.back();
    sleepers_.pop_back();
    s->woken = true;
    ++starting_;
    s->cv.notify_one();
    return;
  }
  if (threads_ >= maxThreads_) return;
  ++threads_;
  ++starting_;
  try {
    std::thread([this] { run(); }).detach();
  } catch (const std::system_error&) {
    // No thread to be had now: the jobs wait for those there are.
    --threads_;
    --starting_;
  }
}

// The next job, waiting for one; nullopt when this thread is to leave.
std::optional<Pool::Job> Pool::nextJob(std::unique_lock<std::mutex>& lock, bool woken) {
  if (woken) --starting_;
  Sleeper me;
  while (jobs_.empty()) {
    sleepers_.push_back(&me);
    const bool got = me.cv.wait_for(lock, idle_, [&] { return me.woken; });
    if (got) {
      me.woken = false;
      --starting_;
      continue;
    }
    // Asleep all this time: no one woke it, so it is at the bottom.
    std::erase(sleepers_, &me);
    if (threads_ > kMinThreads) {
      --threads_;
      return std::nullopt;
    }
  }
  Job job = std::move(jobs_.front());
  jobs_.pop_front();
  wakeOneLocked();
  return job;
}

void Pool::run() {
  std::unique_lock lock(mu_);
  for (bool first = true;; first = false) {
    std::optional<Job> job = nextJob(lock, first);
    if (!job) return;
    lock.unlock();
    (*job)();
    // What the job holds goes before the next wait, outside the lock.
    job.reset();
    lock.lock();
  }
}

}  // namespace transfer::httpd
