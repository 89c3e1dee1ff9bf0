/*
 * Guards a done flag, a hurried flag and the first cancel reason with one mutex. Cancel sets them
 * once and wakes every WaitFor sleeper.
 */
#include "platform/context.h"

#include <utility>

namespace platform {

void Context::Cancel(std::string reason) {
  {
    std::lock_guard lock(mu_);
    if (done_) return;
    done_ = true;
    err_ = std::move(reason);
  }
  // Notified after the lock is released; waiters re-check done_ under the lock, so no wakeup is
  // lost.
  cv_.notify_all();
}

bool Context::Done() const {
  std::lock_guard lock(mu_);
  return done_;
}

std::string Context::Err() const {
  std::lock_guard lock(mu_);
  return err_;
}

bool Context::WaitFor(std::chrono::nanoseconds d) const {
  std::unique_lock lock(mu_);
  return cv_.wait_for(lock, d, [this] { return done_; });
}

void Context::Hurry(std::string reason) {
  {
    std::lock_guard lock(mu_);
    // hurried_ is set even when the context has already ended, whose first reason stays.
    hurried_ = true;
  }
  Cancel(std::move(reason));
}

bool Context::Hurried() const {
  std::lock_guard lock(mu_);
  return hurried_;
}

}  // namespace platform
