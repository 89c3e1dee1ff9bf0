#pragma once
// Whether tmux has a session, answered for every request from shared looks
// at tmux's sessions. A look is one `tmux list-sessions` run on a thread of
// its own, and its answer serves every name asked for before it began: a
// thousand requests for a thousand different names cost one child process,
// not a thousand forks of this process queued behind each other.
//
// A name is answered missing only by a look that began after it was asked
// for: a session made a moment before its terminal's first request is never
// taken for gone. A name found live is taken as live for kLiveFor, so that
// requests for a terminal in use wait for no look at all. A look that runs
// long holds nobody back: past kLongLook the next one begins beside it, up
// to kMaxLooks at once, and whoever waits does so with a bound. A look whose
// tmux client never answers is ended past kLookBound, so that tmux answering
// again is enough for the looks to answer again. Looks begin at most once
// per kLookGap: a flood of made-up names costs a few children a second.
// A look reads at most kLookOutput of tmux's answer: one that says more is
// a failed look, and costs no more memory than that.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_set>
#include <utility>
#include <vector>

#include "platform/error.h"
#include "platform/proc.h"

namespace transfer {

class SessionLook {
 public:
  using Clock = std::chrono::steady_clock;
  // The names of tmux's sessions; an error answers every name "missing",
  // except one whose code is ETIMEDOUT: the tmux client was ended past
  // kLookBound, and the look tells nothing.
  using Lister = std::function<platform::Result<std::vector<std::string>>()>;

  // How long a name found live stays live for the questions that follow.
  static constexpr auto kLiveFor = std::chrono::seconds(2);
  // A look running this long no longer keeps the next one from beginning.
  static constexpr auto kLongLook = std::chrono::milliseconds(500);
  // The most looks under way at once: tmux may be slow for every one.
  static constexpr size_t kMaxLooks = 4;
  // How long a look's tmux client may run before it is ended (the lister's
  // own bound): past it the look frees its place.
  static constexpr auto kLookBound = std::chrono::seconds(10);
  // The least time between the beginnings of two looks.
  static constexpr auto kLookGap = std::chrono::milliseconds(250);
  // The most of tmux's answer a look reads (the lister's own bound): tens
  // of thousands of sessions print well below it.
  static constexpr size_t kLookOutput = 4 << 20;

  explicit SessionLook(Lister list, std::function<Clock::time_point()> now = Clock::now);
  ~SessionLook();
  SessionLook(const SessionLook&) = delete;
  SessionLook& operator=(const SessionLook&) = delete;

  // Without waiting: whether the name exists for a question asked at
  // `asked`, when a look can tell; otherwise nullopt, and a look that
  // begins after `asked` is under way or on its way.
  std::optional<bool> Known(const std::string& name, Clock::time_point asked);
  // Waits until the answer is known, or nullopt once `until` has passed.
  // With `fresh`, only a look begun after `asked` answers, a find included:
  // for a session that may have ended within the time a find stays live.
  std::optional<bool> Exists(const std::string& name, Clock::time_point asked, Clock::time_point until,
                             bool fresh = false);
  // Called, on the look's own thread, after every look ends.
  void OnLook(std::function<void()> listener);
  // Looks begun so far, and under way now.
  size_t Looks() const;
  size_t Running() const;
  // Ends the children the looks under way started, and any a look starts
  // from now on, and waits for those looks to end, kEndWait at most: for a
  // service that stops.
  void EndLooks();
  static constexpr auto kEndWait = std::chrono::seconds(2);

 private:
  struct Look {
    Clock::time_point began;
    std::unordered_set<std::string> names;
  };

  std::optional<bool> knownLocked(const std::string& name, Clock::time_point asked, bool fresh);
  bool mayBeginLocked(Clock::time_point now) const;
  void schedule();
  void run(Clock::time_point began);

  Lister list_;
  std::function<Clock::time_point()> now_;
  mutable std::mutex mu_;
  std::condition_variable changed_;
  std::optional<Look> newest_;              // of the looks ended, the one begun last
  std::vector<Clock::time_point> running_;  // when each look under way began
  std::optional<Clock::time_point> lastBegan_;
  // A question waits for a look to begin after it.
  bool wanted_ = false;
  size_t calling_ = 0;  // looks' threads telling the listeners
  std::vector<std::function<void()>> listeners_;
  std::thread scheduler_;
  // The children of the looks, so that a stop can end them by their pid.
  std::shared_ptr<platform::proc::ChildGroup> children_ = platform::proc::NewChildGroup();
  bool stop_ = false;
  size_t looks_ = 0;
};

}  // namespace transfer
