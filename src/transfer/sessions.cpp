#include "transfer/sessions.h"

namespace transfer {

bool SessionLook::Exists(const std::string& name, Want want) {
  std::unique_lock lock(mu_);
  const Clock::time_point asked = now_();
  for (;;) {
    if (done_ && done_->began >= asked) return done_->names.contains(name);
    // A look begun before the question may have missed a session made
    // since: its "missing" answers within kMissFor, when that is wanted.
    // Past half of that time the next look is begun here, while the others
    // still take this one's answer, so that a steady stream of questions
    // never waits for a look.
    if (want == Want::RecentMiss && done_ && asked - done_->began < kMissFor && !done_->names.contains(name)) {
      if (running_ || asked - done_->began < kMissFor / 2) return false;
    } else if (running_) {
      // It may serve this question; if not, the next one will, begun by
      // whoever wakes first once it ends.
      changed_.wait(lock);
      continue;
    }
    auto mine = std::make_shared<Look>();
    mine->began = now_();
    running_ = mine;
    ++looks_;
    lock.unlock();
    std::unordered_set<std::string> names;
    try {
      if (auto listed = list_()) names.insert(listed->begin(), listed->end());
    } catch (const std::exception&) {
      // Every waiter is answered all the same: missing.
    }
    lock.lock();
    mine->names = std::move(names);
    done_ = std::exchange(running_, nullptr);
    changed_.notify_all();
    return mine->names.contains(name);
  }
}

size_t SessionLook::Looks() const {
  std::lock_guard lock(mu_);
  return looks_;
}

}  // namespace transfer
