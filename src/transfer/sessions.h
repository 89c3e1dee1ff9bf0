#pragma once
// Whether tmux has a session, answered for every request from one shared
// look at tmux's sessions. A look is one `tmux list-sessions`, at most one
// at a time, and its answer serves every name waiting when it began: a
// thousand requests for a thousand different names cost one child process,
// not a thousand forks of this process queued behind each other.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <unordered_set>
#include <vector>

#include "platform/error.h"

namespace transfer {

class SessionLook {
 public:
  using Clock = std::chrono::steady_clock;
  // The names of tmux's sessions; an error answers every name "missing".
  using Lister = std::function<platform::Result<std::vector<std::string>>()>;

  // How old a look's "missing" may be and still answer a name that asks
  // after it began.
  static constexpr auto kMissFor = std::chrono::milliseconds(500);

  enum class Want {
    // Only a look that begins after the question: a name that has just
    // been made is found.
    Fresh,
    // A name missing from a look begun less than kMissFor ago is answered
    // missing at once, also while the next look runs; a name found is
    // answered as for Fresh.
    RecentMiss,
  };

  explicit SessionLook(Lister list, std::function<Clock::time_point()> now = Clock::now)
      : list_(std::move(list)), now_(std::move(now)) {}

  bool Exists(const std::string& name, Want want);
  // Looks run so far.
  size_t Looks() const;

 private:
  struct Look {
    Clock::time_point began;
    std::unordered_set<std::string> names;
  };

  Lister list_;
  std::function<Clock::time_point()> now_;
  mutable std::mutex mu_;
  std::condition_variable changed_;
  std::shared_ptr<Look> done_;     // the last one ended
  std::shared_ptr<Look> running_;  // the one under way
  size_t looks_ = 0;
};

}  // namespace transfer
