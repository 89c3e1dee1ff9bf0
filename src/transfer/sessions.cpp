#include "transfer/sessions.h"

#include <cerrno>

#include <algorithm>

namespace transfer {

SessionLook::SessionLook(Lister list, std::function<Clock::time_point()> now)
    : list_(std::move(list)), now_(std::move(now)) {}

SessionLook::~SessionLook() {
  std::unique_lock lock(mu_);
  stop_ = true;
  changed_.notify_all();
  lock.unlock();
  if (scheduler_.joinable()) scheduler_.join();
  lock.lock();
  // The looks' threads use this object until they end.
  changed_.wait(lock, [&] { return running_.empty() && !calling_; });
}

std::optional<bool> SessionLook::knownLocked(const std::string& name, Clock::time_point asked, bool fresh) {
  if (newest_) {
    const bool found = newest_->names.contains(name);
    if (found && !fresh && asked - newest_->began <= kLiveFor) return true;
    if (newest_->began >= asked) return found;
  }
  // A look under way that began after the question will answer it, unless
  // it runs long: then one more may begin beside it.
  const Clock::time_point now = now_();
  if (std::any_of(running_.begin(), running_.end(),
                  [&](Clock::time_point b) { return b >= asked && now - b < kLongLook; }))
    return std::nullopt;
  if (!wanted_) {
    wanted_ = true;
    if (!scheduler_.joinable()) scheduler_ = std::thread([this] { schedule(); });
    changed_.notify_all();
  }
  return std::nullopt;
}

std::optional<bool> SessionLook::Known(const std::string& name, Clock::time_point asked) {
  std::lock_guard lock(mu_);
  return knownLocked(name, asked, false);
}

std::optional<bool> SessionLook::Exists(const std::string& name, Clock::time_point asked, Clock::time_point until,
                                        bool fresh) {
  std::unique_lock lock(mu_);
  for (;;) {
    if (auto known = knownLocked(name, asked, fresh)) return known;
    if (now_() >= until) return std::nullopt;
    // The clock may be the test's own: look at it again now and then.
    changed_.wait_for(lock, std::chrono::milliseconds(20));
  }
}

void SessionLook::OnLook(std::function<void()> listener) {
  std::lock_guard lock(mu_);
  listeners_.push_back(std::move(listener));
}

size_t SessionLook::Looks() const {
  std::lock_guard lock(mu_);
  return looks_;
}

size_t SessionLook::Running() const {
  std::lock_guard lock(mu_);
  return running_.size();
}

void SessionLook::EndLooks() {
  platform::proc::EndChildGroup(*children_, std::chrono::milliseconds(0));
  // A client started a moment ago joins the group only after it runs: the
  // group ends it then, and its look ends with it.
  std::unique_lock lock(mu_);
  changed_.wait_for(lock, kEndWait, [&] { return running_.empty(); });
}

bool SessionLook::mayBeginLocked(Clock::time_point now) const {
  if (lastBegan_ && now - *lastBegan_ < kLookGap) return false;
  if (running_.empty()) return true;
  if (running_.size() >= kMaxLooks) return false;
  return now - *std::max_element(running_.begin(), running_.end()) >= kLongLook;
}

// Begins a look whenever a question waits for one and the looks under way
// allow it: at once when none runs, beside the last one once it has run
// for kLongLook; never within kLookGap of the last one begun.
void SessionLook::schedule() {
  std::unique_lock lock(mu_);
  while (!stop_) {
    const Clock::time_point now = now_();
    if (wanted_ && mayBeginLocked(now)) {
      wanted_ = false;
      running_.push_back(now);
      lastBegan_ = now;
      ++looks_;
      std::thread([this, now] { run(now); }).detach();
      continue;
    }
    if (wanted_) {
      changed_.wait_for(lock, std::chrono::milliseconds(20));
    } else {
      changed_.wait(lock);
    }
  }
}

void SessionLook::run(Clock::time_point began) {
  std::unordered_set<std::string> names;
  bool told = true;
  try {
    platform::proc::ChildGroupScope scope(children_);
    auto listed = list_();
    if (listed) names.insert(listed->begin(), listed->end());
    // A client ended for running too long saw nothing: the names it was to
    // answer wait for a later look, as does what a former look found live.
    told = listed || listed.error().code != ETIMEDOUT;
  } catch (const std::exception&) {
    // Every name asked for is answered all the same: missing.
  }
  std::unique_lock lock(mu_);
  running_.erase(std::find(running_.begin(), running_.end(), began));
  // A slow look that ends after a later one has nothing newer to say.
  if (told && (!newest_ || began >= newest_->began)) newest_ = Look{began, std::move(names)};
  const std::vector<std::function<void()>> listeners = listeners_;
  ++calling_;
  changed_.notify_all();
  lock.unlock();
  for (const auto& listener : listeners) listener();
  lock.lock();
  --calling_;
  changed_.notify_all();
}

}  // namespace transfer
