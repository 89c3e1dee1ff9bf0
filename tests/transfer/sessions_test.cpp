// The shared look at tmux's sessions, with a lister the test holds and a
// clock it moves.
#include <gtest/gtest.h>

#include <cerrno>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <functional>
#include <set>
#include <thread>

#include "transfer/sessions.h"

namespace {

using namespace std::chrono;
using transfer::SessionLook;

// tmux's sessions as the test sets them; a look lists them as they are
// when it begins, and may be held before it answers.
class FakeTmux {
 public:
  platform::Result<std::vector<std::string>> list() {
    std::unique_lock lock(mu_);
    std::vector<std::string> names(sessions_.begin(), sessions_.end());
    const int mine = ++entered_;
    changed_.notify_all();
    changed_.wait(lock, [&] { return !(holdAll_ || held_.contains(mine)); });
    if (failing_) return platform::Fail("tmux list-sessions: server not answering");
    if (endedPastBound_.contains(mine))
      return std::unexpected(platform::Error{"tmux list-sessions: timed out after 10s", ETIMEDOUT});
    return names;
  }
  void add(const std::string& name) {
    std::lock_guard lock(mu_);
    sessions_.insert(name);
  }
  // Holds every look, or only the n-th (counted from 1), until release.
  void holdAll() {
    std::lock_guard lock(mu_);
    holdAll_ = true;
  }
  void hold(int n) {
    std::lock_guard lock(mu_);
    held_.insert(n);
  }
  // Lets the n-th look answer, the others staying held.
  void let(int n) {
    std::lock_guard lock(mu_);
    held_.erase(n);
    changed_.notify_all();
  }
  void release() {
    std::lock_guard lock(mu_);
    holdAll_ = false;
    held_.clear();
    changed_.notify_all();
  }
  void fail() {
    std::lock_guard lock(mu_);
    failing_ = true;
  }
  // The n-th look's client runs past its bound and is ended.
  void endPastBound(int n) {
    std::lock_guard lock(mu_);
    endedPastBound_.insert(n);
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
  std::set<int> held_, endedPastBound_;
  bool holdAll_ = false, failing_ = false;
  int entered_ = 0;
};

struct ManualClock {
  std::atomic<SessionLook::Clock::rep> ms{3'600'000};
  SessionLook::Clock::time_point operator()() const { return SessionLook::Clock::time_point(milliseconds(ms.load())); }
};

bool testWait(const std::function<bool()>& done) {
  for (auto end = steady_clock::now() + seconds(20); steady_clock::now() < end;) {
    if (done()) return true;
    std::this_thread::sleep_for(milliseconds(10));
  }
  return done();
}

// A bound no test reaches unless it waits for it.
constexpr auto kFar = hours(1);

TEST(TransferSessions, OneLookAnswersEveryNameAskedBeforeItBegan) {
  FakeTmux tmux;
  tmux.add("web-live");
  ManualClock clock;
  SessionLook look([&] { return tmux.list(); }, std::ref(clock));

  // A look under way, held; the next one too, until the first question has
  // its answer, which must come from the look under way when it began.
  tmux.hold(1);
  tmux.hold(2);
  int first = -1;
  std::thread t0([&] {
    const auto asked = clock();
    first = look.Exists("web-made-later", asked, asked + kFar).value_or(-1);
  });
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
      const auto asked = clock();
      answers[i] = look.Exists(name, asked, asked + kFar).value_or(-1);
    });
  }
  tmux.let(1);
  t0.join();
  // The next look may begin once the least time between two has passed.
  clock.ms += duration_cast<milliseconds>(SessionLook::kLookGap).count();
  tmux.release();
  for (auto& t : askers) t.join();

  EXPECT_EQ(first, 0);  // made after its look began
  EXPECT_EQ(answers[0], 1);
  EXPECT_EQ(answers[1], 1);
  for (int i = 2; i < 200; ++i) EXPECT_EQ(answers[i], 0) << i;
  // The held look, and one more for everyone who came while it ran.
  EXPECT_EQ(look.Looks(), 2u);
}

TEST(TransferSessions, AMissOnlyFromALookBegunAfterTheQuestionAFindForTwoSeconds) {
  FakeTmux tmux;
  tmux.add("web-live");
  ManualClock clock;
  SessionLook look([&] { return tmux.list(); }, std::ref(clock));
  struct Step {
    const char* what;
    int at;  // ms since the first step
    const char* made;
    const char* name;
    bool found;
    size_t looks;
  } steps[] = {
      {"the first question looks", 0, nullptr, "web-x", false, 1},
      {"a miss of 0.3 s ago does not answer", 300, nullptr, "web-y", false, 2},
      {"made a moment ago: found", 600, "web-x", "web-x", true, 3},
      {"a find of 0.7 s ago answers", 1300, nullptr, "web-live", true, 3},
      {"and one of 2 s ago", 2600, nullptr, "web-x", true, 3},
      {"past that a find is looked for again", 2700, nullptr, "web-live", true, 4},
      {"a made-up name looks", 3000, nullptr, "web-z", false, 5},
  };
  const auto start = clock.ms.load();
  for (const auto& s : steps) {
    clock.ms = start + s.at;
    if (s.made) tmux.add(s.made);
    const auto asked = clock();
    EXPECT_EQ(look.Exists(s.name, asked, asked + kFar), s.found) << s.what;
    EXPECT_EQ(look.Looks(), s.looks) << s.what;
  }

  // tmux failing answers every name missing.
  tmux.fail();
  clock.ms += 3000;
  const auto asked = clock();
  EXPECT_EQ(look.Exists("web-live", asked, asked + kFar), false);
}

TEST(TransferSessions, ALongLookHoldsNoQuestionAfterItAndAWaitIsBounded) {
  FakeTmux tmux;
  tmux.add("web-live");
  ManualClock clock;
  SessionLook look([&] { return tmux.list(); }, std::ref(clock));

  // The first look does not answer.
  tmux.hold(1);
  std::atomic<int> stuck{-1};
  std::thread slow([&] {
    const auto asked = clock();
    stuck = look.Exists("web-nothing", asked, asked + kFar).value_or(-1);
  });
  ASSERT_TRUE(tmux.entered(1));
  // Past the time a look may keep the next one waiting, a question after
  // it has a look of its own beside it, and its answer.
  clock.ms += 600;
  const auto asked = clock();
  EXPECT_EQ(look.Exists("web-live", asked, asked + kFar), true);
  EXPECT_EQ(look.Running(), 1u);
  // The later look answers the first question too.
  slow.join();
  EXPECT_EQ(stuck.load(), 0);
  tmux.release();
  ASSERT_TRUE(testWait([&] { return look.Running() == 0; }));

  // tmux answering nothing at all: a few looks at most, and the question
  // ends at its bound with no answer.
  tmux.holdAll();
  clock.ms += 5000;
  const auto later = clock();
  std::atomic<bool> done{false};
  std::optional<bool> unanswered = true;
  std::thread bounded([&] {
    unanswered = look.Exists("web-live", later, later + seconds(5));
    done = true;
  });
  for (int n = 3; n < 3 + 6; ++n) {
    if (n < 3 + static_cast<int>(SessionLook::kMaxLooks)) {
      ASSERT_TRUE(tmux.entered(n)) << n;
    } else {
      std::this_thread::sleep_for(milliseconds(100));
    }
    clock.ms += 600;
  }
  EXPECT_EQ(look.Running(), SessionLook::kMaxLooks);
  EXPECT_FALSE(done.load());
  clock.ms += 5000;
  bounded.join();
  EXPECT_EQ(unanswered, std::nullopt);
  tmux.release();
}

TEST(TransferSessions, KnownAsksWithoutWaitingAndTellsWhenALookEnds) {
  FakeTmux tmux;
  tmux.add("web-live");
  ManualClock clock;
  SessionLook look([&] { return tmux.list(); }, std::ref(clock));
  std::mutex mu;
  std::condition_variable told;
  int ended = 0;
  look.OnLook([&] {
    std::lock_guard lock(mu);
    ++ended;
    told.notify_all();
  });

  tmux.holdAll();
  const auto asked = clock();
  EXPECT_EQ(look.Known("web-live", asked), std::nullopt);
  ASSERT_TRUE(tmux.entered(1));
  EXPECT_EQ(look.Known("web-other", asked), std::nullopt);
  tmux.release();
  {
    std::unique_lock lock(mu);
    ASSERT_TRUE(told.wait_for(lock, seconds(20), [&] { return ended == 1; }));
  }
  EXPECT_EQ(look.Known("web-live", asked), true);
  EXPECT_EQ(look.Known("web-other", asked), false);
  EXPECT_EQ(look.Looks(), 1u);
}

TEST(TransferSessions, LooksBeginAtMostOncePerGapAndStillAnswerOnlyLaterQuestions) {
  FakeTmux tmux;
  ManualClock clock;
  SessionLook look([&] { return tmux.list(); }, std::ref(clock));
  const auto first = clock();
  EXPECT_EQ(look.Exists("web-a", first, first + kFar), false);

  // Questions keep coming for made-up names, each after the last look; a
  // session is made meanwhile and asked for at once.
  const auto gap = duration_cast<milliseconds>(SessionLook::kLookGap).count();
  std::vector<std::thread> askers;
  std::vector<int> answers(8, -1);
  for (int i = 0; i < 8; ++i) {
    clock.ms += gap / 9;
    if (i == 4) tmux.add("web-made");
    const auto asked = clock();
    const std::string name = i == 4 ? "web-made" : "web-unknown-" + std::to_string(i);
    askers.emplace_back([&, i, name, asked] { answers[i] = look.Exists(name, asked, asked + kFar).value_or(-1); });
  }
  // One look, once the gap has passed, answers them all.
  clock.ms = first.time_since_epoch() / milliseconds(1) + gap;
  for (auto& t : askers) t.join();
  for (int i = 0; i < 8; ++i) EXPECT_EQ(answers[i], i == 4 ? 1 : 0) << i;
  EXPECT_EQ(look.Looks(), 2u);
}

TEST(TransferSessions, ALookEndedPastItsBoundTellsNothingAndFreesItsPlace) {
  FakeTmux tmux;
  tmux.add("web-live");
  ManualClock clock;
  SessionLook look([&] { return tmux.list(); }, std::ref(clock));
  tmux.endPastBound(1);
  std::atomic<int> answer{-1};
  std::thread asker([&] {
    const auto asked = clock();
    answer = look.Exists("web-live", asked, asked + kFar).value_or(-1);
  });
  ASSERT_TRUE(testWait([&] { return look.Looks() == 1 && look.Running() == 0; }));
  // The ended look took nobody for missing; the next one answers.
  clock.ms += duration_cast<milliseconds>(SessionLook::kLookGap).count();
  asker.join();
  EXPECT_EQ(answer.load(), 1);
  EXPECT_EQ(look.Looks(), 2u);
}

}  // namespace
