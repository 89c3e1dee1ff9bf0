// The shared look at tmux's sessions, with a lister the test holds and a
// clock it moves.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

#include "transfer/sessions.h"

namespace {

using namespace std::chrono;
using transfer::SessionLook;
using Want = SessionLook::Want;

// tmux's sessions as the test sets them; a look lists them as they are
// when it begins, and may be held before it answers.
class FakeTmux {
 public:
  platform::Result<std::vector<std::string>> list() {
    std::unique_lock lock(mu_);
    std::vector<std::string> names(sessions_.begin(), sessions_.end());
    ++entered_;
    changed_.notify_all();
    changed_.wait(lock, [&] { return !held_; });
    if (failing_) return platform::Fail("tmux list-sessions: server not answering");
    return names;
  }
  void add(const std::string& name) {
    std::lock_guard lock(mu_);
    sessions_.insert(name);
  }
  void hold(bool held) {
    std::lock_guard lock(mu_);
    held_ = held;
    changed_.notify_all();
  }
  void fail() {
    std::lock_guard lock(mu_);
    failing_ = true;
  }
  // Waits (bounded) until `n` looks have begun.
  bool entered(int n) {
    std::unique_lock lock(mu_);
    return changed_.wait_for(lock, seconds(20), [&] { return entered_ >= n; });
  }

 private:
  std::mutex mu_;
  std::condition_variable changed_;
  std::set<std::string> sessions_;
  bool held_ = false, failing_ = false;
  int entered_ = 0;
};

struct ManualClock {
  std::atomic<SessionLook::Clock::rep> ms{3'600'000};
  SessionLook::Clock::time_point operator()() const { return SessionLook::Clock::time_point(milliseconds(ms.load())); }
};

TEST(TransferSessions, OneLookAnswersEveryNameWaitingWhenItBegins) {
  FakeTmux tmux;
  tmux.add("web-live");
  ManualClock clock;
  SessionLook look([&] { return tmux.list(); }, std::ref(clock));

  // A look under way, held.
  tmux.hold(true);
  bool first = true;
  std::thread t0([&] { first = look.Exists("web-made-later", Want::Fresh); });
  ASSERT_TRUE(tmux.entered(1));

  // Two hundred questions for as many names come while it runs, and a
  // session is made meanwhile: none may take the running look's answer.
  clock.ms += 10;
  tmux.add("web-made-later");
  std::vector<std::thread> askers;
  std::vector<int> answers(200, -1);
  for (int i = 0; i < 200; ++i) {
    askers.emplace_back([&, i] {
      const std::string name = i == 0 ? "web-made-later" : i == 1 ? "web-live" : "web-unknown-" + std::to_string(i);
      // A session's name is asked for afresh, as a target file's is.
      answers[i] = look.Exists(name, i < 2 || i % 2 ? Want::Fresh : Want::RecentMiss);
    });
  }
  tmux.hold(false);
  t0.join();
  for (auto& t : askers) t.join();

  EXPECT_FALSE(first);  // made after its look began
  EXPECT_EQ(answers[0], 1);
  EXPECT_EQ(answers[1], 1);
  for (int i = 2; i < 200; ++i) EXPECT_EQ(answers[i], 0) << i;
  // The held look, whose miss answers the made-up names asked for as
  // missing of late, and one more for everyone else who came while it ran.
  EXPECT_EQ(look.Looks(), 2u);
}

TEST(TransferSessions, AMissIsTakenForHalfASecondAndAFindNeverFromAnOlderLook) {
  FakeTmux tmux;
  tmux.add("web-live");
  ManualClock clock;
  SessionLook look([&] { return tmux.list(); }, std::ref(clock));
  struct Step {
    const char* what;
    int at;  // ms since the first step
    const char* made;
    const char* name;
    Want want;
    bool found;
    size_t looks;
  } steps[] = {
      {"the first question looks", 0, nullptr, "web-x", Want::RecentMiss, false, 1},
      {"a miss of 0.2 s ago answers", 200, nullptr, "web-y", Want::RecentMiss, false, 1},
      {"a fresh question looks again", 200, nullptr, "web-x", Want::Fresh, false, 2},
      {"made after that look: its miss still answers", 300, "web-x", "web-x", Want::RecentMiss, false, 2},
      {"past half the time the asker looks anew", 460, nullptr, "web-x", Want::RecentMiss, true, 3},
      {"a find of an older look is looked for again", 470, nullptr, "web-live", Want::RecentMiss, true, 4},
      {"a miss past the time looks", 1000, nullptr, "web-z", Want::RecentMiss, false, 5},
  };
  const auto start = clock.ms.load();
  for (const auto& s : steps) {
    clock.ms = start + s.at;
    if (s.made) tmux.add(s.made);
    EXPECT_EQ(look.Exists(s.name, s.want), s.found) << s.what;
    EXPECT_EQ(look.Looks(), s.looks) << s.what;
  }

  // tmux failing answers every name missing.
  tmux.fail();
  clock.ms += 1000;
  EXPECT_FALSE(look.Exists("web-live", Want::Fresh));
}

}  // namespace
