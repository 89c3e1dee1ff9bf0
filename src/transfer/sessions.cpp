#include "transfer/sessions.h"

namespace transfer {

bool SessionLook::Exists(const std::string& name, Want want) {
  std::unique_lock lock(mu_);
  const Clock::time_point asked = now_();
  // A look that began before the question may have missed a session made
  // since; its "missing" is taken only within kMissFor, when that is wanted.
  auto serves = [&](const Look& l) {
    return l.began >= asked || (want == Want::RecentMiss && asked - l.began < kMissFor);
  };
  for (;;) {
    std::shared_ptr<Look> l = latest_;
    if (l && l->done && serves(*l)) {
      const bool found = l->names.contains(name);
      if (found && l->began < asked) {
        // Found by an older look: only a fresh one may say so.
      } else {
        return found;
      }
    }
    if (l && !l->done) {
      // Running: it may serve this question; if not, the next one will,
      // begun by whoever wakes first once it ends.
      changed_.wait(lock);
      continue;
    }
    auto mine = std::make_shared<Look>();
    mine->began = now_();
    latest_ = mine;
    ++looks_;
    lock.unlock();
    std::unordered_set<std::string> names;
    try {
      if (auto listed = list_()) names.insert(listed->begin(), listed->end());
    } catch (const std::exception&) {
      // Every waiter is answered all the same, "missing".
    }
    lock.lock();
    mine->names = std::move(names);
    mine->done = true;
    changed_.notify_all();
    return mine->names.contains(name);
  }
}

size_t SessionLook::Looks() const {
  std::lock_guard lock(mu_);
  return looks_;
}

}  // namespace transfer
