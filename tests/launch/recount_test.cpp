/*
 * Tests how a user's git statistics and session count are recounted from project folders and an
 * activity log. The Recount fixture puts a logging git wrapper and a fake gh on PATH, so each test
 * can see which folders git was started in. It checks that the stats cache returns the same counts
 * as a fresh count while asking git again only about projects whose refs key changed or that have
 * no key. Separate tests pin when RefsKey yields a key at all. RecountStats runs without a cache
 * and checks the gamification record a recount writes, branch and merged pull request counting,
 * and how the activity log is read.
 */
#include "launch/recount.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <future>

#include "gamification/gamification.h"
#include "git/history.h"
#include "platform/fsx.h"
#include "platform/proc.h"
#include "platform/text.h"
#include "support/testenv.h"

namespace {

using testenv::MustRun;

// Sets author and committer to the same name and address, so commits can be attributed to a chosen
// user.
std::vector<std::string> ident(const std::string& author) {
  return {"GIT_AUTHOR_NAME=" + author, "GIT_AUTHOR_EMAIL=" + author + "@example.com", "GIT_COMMITTER_NAME=" + author,
          "GIT_COMMITTER_EMAIL=" + author + "@example.com"};
}

// The git the fake wrapper hands over to, found before the fake is first on PATH.
std::string realGit() {
  // Empty PATH entries are skipped. If no executable git is found, the bare name is returned and
  // left to the normal PATH lookup.
  for (const auto& d : platform::text::Split(platform::proc::Getenv("PATH"), ":")) {
    std::string p = d + "/git";
    if (!d.empty() && ::access(p.c_str(), X_OK) == 0) return p;
  }
  return "git";
}

// Joins the three counts into one string, so a single comparison covers them all and a failure
// message shows all three.
std::string show(const gamification::GitStats& s) {
  return std::to_string(s.commits) + " commits, " + std::to_string(s.branches) + " branches, " +
         std::to_string(s.prs_merged) + " PRs";
}

class Recount : public ::testing::Test {
 protected:
  // The order matters: the real git has to be resolved before the wrapper exists, or the wrapper
  // would end up calling itself.
  void SetUp() override {
    // Before the wrapper exists, so the search finds the real one.
    git_ = realGit();
    // Every git started from here on is logged with the folder it is given.
    bin_.AddScript("git", "printf '%s\\n' \"$2\" >> '" + bin_.dir() + "/git.log'\nexec '" + git_ + "' \"$@\"\n");
    // The fake gh reports two merged pull requests on every call.
    bin_.Add("gh", 0, R"([{"number":1},{"number":2}])");
    web_ = projects() + "/web";
    api_ = projects() + "/api";
    // Each repository gets one commit from the counted user and one from another author, so a
    // fresh count finds two of the user's commits in total.
    for (const auto& dir : {web_, api_}) {
      (void)platform::fsx::MkdirAll(dir, 0755);
      run({"init", "-q", "-b", "main", dir});
      commit(dir, "vasco");
      commit(dir, "alice");
    }
    // Adds the only branch named after the counted user.
    run({"branch", "vasco/login"}, web_);
    // Only api has a GitHub origin, so only api leads to a gh call.
    run({"remote", "add", "origin", "git@github.com:acme/api.git"}, api_);
    (void)platform::fsx::MkdirAll(projects() + "/notes", 0755);
  }

  std::string projects() const { return sandbox_.path("opt/projects"); }
  // The cache path lies under the sandbox's home, where the cached count is expected to keep its
  // file.
  std::string cache() const { return sandbox_.path("home/.config/claude-code/stats-cache.tsv"); }
  void run(std::vector<std::string> args, const std::string& dir = "") {
    args.insert(args.begin(), git_);
    MustRun(args, dir);
  }
  void commit(const std::string& dir, const std::string& author) {
    MustRun({git_, "commit", "-q", "--allow-empty", "-m", "work"}, dir, ident(author));
  }
  // Folders git was started on since the last call.
  std::vector<std::string> gitFolders() {
    // Reading the log also deletes it, so each call reports only the git runs since the previous
    // call.
    std::string log = bin_.dir() + "/git.log";
    std::string content = platform::fsx::Exists(log) ? testenv::ReadFile(log) : "";
    (void)::unlink(log.c_str());
    // Empty lines are dropped, and sorting plus de-duplication turn the log into a set of folders,
    // whatever order or number of runs occurred.
    auto lines = platform::text::Split(platform::text::Trim(content), "\n");
    std::erase(lines, "");
    std::sort(lines.begin(), lines.end());
    lines.erase(std::unique(lines.begin(), lines.end()), lines.end());
    return lines;
  }
  // A fresh count never uses a cache, so it serves as the reference that every cached count must
  // match.
  gamification::GitStats fresh() { return launch::CountGitStats("vasco", projects()); }
  gamification::GitStats cached() { return launch::CountGitStats("vasco", projects(), cache()); }

  testenv::Sandbox sandbox_;
  testenv::FakeBin bin_;
  std::string git_, web_, api_;
};

TEST_F(Recount, CachedCountsEqualFreshOnesAndUnchangedProjectsStartNoGit) {
  // Two commits (one per repository), one branch, and the two pull requests the fake gh reports
  // for api.
  auto want = fresh();
  EXPECT_EQ(want.commits, 2);
  EXPECT_EQ(want.branches, 1);
  EXPECT_EQ(want.prs_merged, 2);
  // Clears the log so that only the cached count's git runs are compared next.
  gitFolders();
  EXPECT_EQ(show(cached()), show(want));
  // The first cached count has nothing to reuse, so git is run in every folder, including the one
  // that is not a repository.
  EXPECT_EQ(gitFolders(), (std::vector<std::string>{api_, projects() + "/notes", web_}));
  // The number of gh calls so far, used to show that the second cached count reuses the pull
  // request count.
  size_t ghCalls = bin_.Calls("gh").size();

  EXPECT_EQ(show(cached()), show(want));
  // A folder that is no repository has no refs to key: it is asked as before.
  EXPECT_EQ(gitFolders(), (std::vector<std::string>{projects() + "/notes"}));
  EXPECT_EQ(bin_.Calls("gh").size(), ghCalls);
  // Another user's counts are their own.
  EXPECT_EQ(launch::CountGitStats("alice", projects(), cache()).commits, 2);
  EXPECT_EQ(gitFolders(), (std::vector<std::string>{api_, projects() + "/notes", web_}));
  EXPECT_EQ(show(cached()), show(want));
  EXPECT_EQ(gitFolders(), (std::vector<std::string>{projects() + "/notes"}));
}

TEST_F(Recount, AProjectWhoseRefsMovedIsCountedAgain) {
  // A worktree whose HEAD is detached: its commits count under --all.
  std::string wt = projects() + "/.web-worktrees/x";
  // The detached worktree is created before the first cached count, so the change list can later
  // commit in it.
  run({"worktree", "add", "-q", "--detach", wt}, web_);
  // Each change moves web's refs or its identity (new commit, branch added or deleted, refs
  // packed, origin added, mailmap written) and must force web to be recounted while api is left
  // untouched.
  const std::pair<const char*, std::function<void()>> changes[] = {
      {"commit", [&] { commit(web_, "vasco"); }},
      {"branch",
       [&] {
         run({"branch", "vasco-fix"}, web_);
       }},
      {"branch deleted",
       [&] {
         run({"branch", "-D", "vasco/login"}, web_);
       }},
      {"packed",
       [&] {
         run({"pack-refs", "--all"}, web_);
       }},
      {"packed branch deleted",
       [&] {
         run({"branch", "-D", "vasco-fix"}, web_);
       }},
      {"branch after packing",
       [&] {
         run({"branch", "vasco/late"}, web_);
       }},
      {"detached worktree commit", [&] { commit(wt, "vasco"); }},
      {"origin",
       [&] {
         run({"remote", "add", "origin", "https://github.com/acme/web"}, web_);
       }},
      {"mailmap",
       [&] { testenv::WriteFile(web_ + "/.mailmap", "vasco <vasco@example.com> alice <alice@example.com>\n"); }},
  };
  (void)cached();
  // Every change is checked against a fresh count taken after it, and web must be among the
  // folders asked while api must not.
  for (const auto& [what, change] : changes) {
    change();
    auto want = fresh();
    gitFolders();
    EXPECT_EQ(show(cached()), show(want)) << what;
    auto asked = gitFolders();
    EXPECT_NE(std::find(asked.begin(), asked.end(), web_), asked.end()) << what;
    EXPECT_EQ(std::find(asked.begin(), asked.end(), api_), asked.end()) << what;
  }
}

TEST_F(Recount, AMalformedCacheIsRebuilt) {
  auto want = fresh();
  (void)cached();
  std::string good = testenv::ReadFile(cache());
  // The cache starts with a header line; every malformed case below must be replaced by exactly
  // this content.
  ASSERT_TRUE(good.starts_with("kvx-stats-cache 1\n")) << good;
  // Cases: empty, junk, cut in half, tabs turned into spaces, a key that is not hex, and a
  // negative count. Each must be rebuilt, never trusted.
  const std::string cases[] = {
      "",
      "garbage\n",
      good.substr(0, good.size() / 2),
      platform::text::ReplaceAll(good, "\t", " "),
      "kvx-stats-cache 1\nvasco\tweb\tnothex\t1\t1\t\t0\n",
      "kvx-stats-cache 1\nvasco\tweb\t" + std::string(32, 'a') + "\t-4\t1\t\t0\n",
  };
  for (const auto& content : cases) {
    testenv::WriteFile(cache(), content);
    // Each bad cache yields the fresh counts, and the rewritten file is byte-for-byte the good
    // one.
    EXPECT_EQ(show(cached()), show(want)) << content;
    EXPECT_EQ(testenv::ReadFile(cache()), good) << content;
  }
  // A link in place of the cache is not followed.
  (void)::unlink(cache().c_str());
  testenv::WriteFile(sandbox_.path("elsewhere"), good);
  // The link points at a file with valid cache content, so reused counts would show up as git not
  // being asked.
  ASSERT_EQ(::symlink(sandbox_.path("elsewhere").c_str(), cache().c_str()), 0);
  gitFolders();
  EXPECT_EQ(show(cached()), show(want));
  // Git is asked about every folder, which shows the link's content was not used as the cache.
  EXPECT_EQ(gitFolders(), (std::vector<std::string>{api_, projects() + "/notes", web_}));
}

TEST_F(Recount, AFailedGhCountIsAskedAgainWithoutGit) {
  testenv::FakeBin failing;
  failing.Add("gh", 1, "boom");
  // The failing gh answers first, so merged pull requests count zero, and the fixture's
  // repositories still reach it once.
  auto first = cached();
  EXPECT_EQ(first.prs_merged, 0);
  EXPECT_EQ(failing.Calls("gh").size(), 1u);
  // Only gh is asked again; git is not.
  {
    testenv::FakeBin answering;
    answering.Add("gh", 0, R"([{"number":7}])");
    gitFolders();
    // A zero that came from a failed gh call is not kept: gh is asked again and now counts one,
    // while git is asked only about the folder that has no key.
    EXPECT_EQ(cached().prs_merged, 1);
    EXPECT_EQ(answering.Calls("gh").size(), 1u);
    EXPECT_EQ(gitFolders(), (std::vector<std::string>{projects() + "/notes"}));
    // The successful answer is cached, so a further count calls gh no more times.
    EXPECT_EQ(cached().prs_merged, 1);
    EXPECT_EQ(answering.Calls("gh").size(), 1u);
  }
}

TEST_F(Recount, NoKeyWhereRefsCannotBeReadSoundly) {
  ASSERT_TRUE(git::RefsKey(web_));
  // The key is stable for unchanged refs and differs between the two repositories.
  EXPECT_EQ(git::RefsKey(web_), git::RefsKey(web_));
  EXPECT_NE(git::RefsKey(web_), git::RefsKey(api_));
  EXPECT_FALSE(git::RefsKey(projects() + "/notes"));
  // A linked worktree's .git is a file; a .git that is a link is not followed.
  std::string wt = sandbox_.path("wt");
  run({"worktree", "add", "-q", "--detach", wt}, web_);
  // A linked worktree's .git is a file, so no key is made for it.
  EXPECT_FALSE(git::RefsKey(wt));
  std::string linked = projects() + "/linked";
  (void)platform::fsx::MkdirAll(linked, 0755);
  ASSERT_EQ(::symlink((web_ + "/.git").c_str(), (linked + "/.git").c_str()), 0);
  EXPECT_FALSE(git::RefsKey(linked));
  // A ref that is a link or a FIFO.
  ASSERT_EQ(::symlink("/dev/zero", (api_ + "/.git/refs/heads/zero").c_str()), 0);
  EXPECT_FALSE(git::RefsKey(api_));
  (void)::unlink((api_ + "/.git/refs/heads/zero").c_str());
  // Once the link is removed the key comes back, so the failure below is caused only by the FIFO.
  ASSERT_TRUE(git::RefsKey(api_));
  // A packed-refs file that is a FIFO would block a reader, so it must also yield no key.
  ASSERT_EQ(::mkfifo((api_ + "/.git/packed-refs").c_str(), 0644), 0);
  EXPECT_FALSE(git::RefsKey(api_));
}

namespace g = gamification;

// These helpers use plain git from PATH, since this fixture installs no wrapper.
void initRepo(const std::string& dir) {
  (void)platform::fsx::MkdirAll(dir, 0755);
  MustRun({"git", "init", "-q", "-b", "main", dir});
}

void commits(const std::string& dir, const std::string& author, int n) {
  for (int i = 0; i < n; ++i)
    MustRun({"git", "commit", "-q", "--allow-empty", "-m", author + " work"}, dir, ident(author));
}

// A recount from scratch: no cache, the projects and the activity log made by each test.
class RecountStats : public ::testing::Test {
 protected:
  std::string projects() const { return sandbox_.path("opt/projects"); }
  std::string activity() const { return sandbox_.path("activity.log"); }
  void writeActivity(const std::string& content) { testenv::WriteFile(activity(), content); }

  testenv::Sandbox sandbox_;
};

// Only the user's ten plain commits count: the merge commit, the other author's commits, the
// hidden worktree folder, the link and the folder that is not a repository all count nothing.
TEST_F(RecountStats, FirstRecountIsCelebratedExactlyOnce) {
  std::string web = projects() + "/web";
  initRepo(web);
  commits(web, "vasco", 10);
  commits(web, "alice", 2);
  // A merge commit by vasco does not count.
  MustRun({"git", "checkout", "-q", "-b", "side"}, web);
  commits(web, "alice", 1);
  MustRun({"git", "checkout", "-q", "main"}, web);
  MustRun({"git", "merge", "-q", "--no-ff", "-m", "merge", "side"}, web, ident("vasco"));
  // Folders that are skipped: hidden worktrees, links, and a folder that is no repository.
  initRepo(projects() + "/.web-worktrees/x");
  commits(projects() + "/.web-worktrees/x", "vasco", 3);
  ASSERT_EQ(::symlink(web.c_str(), (projects() + "/link").c_str()), 0);
  (void)platform::fsx::MkdirAll(projects() + "/notes", 0755);
  // The user has three entries, and the test expects five minutes for each (15 in total). The
  // other author's line and the junk line count nothing.
  writeActivity(
      "2026-03-05 10:00:00 vasco web main new\n"
      "2026-03-05 10:05:00 alice web main new\n"
      "2026-03-05 11:00:00 vasco web main resume\n"
      "2026-03-05 12:00:00 vasco automator w automator-new\n"
      "garbage\n");
  // No repository has a GitHub origin, so this gh should never be called.
  testenv::FakeBin bin;
  bin.Add("gh", 0, "[]");

  launch::RecountStats("vasco", activity(), projects());
  auto s = g::GetUserStats("vasco");
  EXPECT_EQ(s.commits, 10);
  EXPECT_EQ(s.branches_created, 0);
  EXPECT_EQ(s.prs_merged, 0);
  EXPECT_EQ(s.sessions_total_minutes, 15);
  EXPECT_EQ(s.xp, 45);
  EXPECT_EQ(s.level, 4);
  EXPECT_EQ(s.medals, std::vector<std::string>{"first_commit"});
  // The first recount raises the level from 1, so a level-up and the first medal are left pending
  // for a celebration.
  EXPECT_TRUE(s.pending_level_up);
  EXPECT_EQ(s.pending_old_level, 1);
  EXPECT_EQ(s.pending_new_medals, std::vector<std::string>{"first_commit"});
  // No GitHub origin: gh is not asked about whatever folder it would run in.
  EXPECT_TRUE(bin.Calls("gh").empty());

  // Consuming the celebration returns it once and then clears every pending field, so a second
  // call finds nothing.
  auto c = g::ConsumeCelebration("vasco");
  ASSERT_TRUE(c);
  EXPECT_EQ(c->GradeName, "Stagiaire Perplexe");
  EXPECT_EQ(c->GradeIcon, g::grades[3].Icon);
  EXPECT_EQ(c->OldLevel, 1);
  EXPECT_EQ(c->NewLevel, 4);
  EXPECT_EQ(c->NewMedals, std::vector<std::string>{"first_commit"});
  EXPECT_FALSE(g::ConsumeCelebration("vasco"));
  auto after = g::GetUserStats("vasco");
  EXPECT_FALSE(after.pending_level_up);
  EXPECT_EQ(after.pending_old_level, 0);
  EXPECT_TRUE(after.pending_new_medals.empty());
}

TEST_F(RecountStats, RecountNeverLowersXPButReplacesCounters) {
  // Counters stored before the recount: XP, commits, and tools_installed, which a recount does not
  // count.
  g::AddXP("vasco", 1000, "");
  g::GamificationData data = g::Load();
  data.users["vasco"].commits = 99;
  data.users["vasco"].tools_installed = 4;
  ASSERT_TRUE(g::Save(data));
  writeActivity("d t vasco p b new\n");

  // The recount replaces commits with its own count of zero and sets session minutes from the
  // single activity entry. XP stays at its higher stored value, so there is no level-up.
  launch::RecountStats("vasco", activity(), projects());
  auto s = g::GetUserStats("vasco");
  EXPECT_EQ(s.xp, 1000);
  EXPECT_EQ(s.commits, 0);
  EXPECT_EQ(s.sessions_total_minutes, 5);
  EXPECT_EQ(s.tools_installed, 4);
  EXPECT_FALSE(s.pending_level_up);
  EXPECT_FALSE(g::ConsumeCelebration("vasco"));
}

TEST_F(RecountStats, MedalWithoutLevelRiseIsCelebratedAtTheSameLevel) {
  // Enough XP to sit at level 200 before the recount, so winning a medal leaves the level
  // unchanged.
  g::AddXP("vasco", 250000, "");
  std::string repo = projects() + "/api";
  initRepo(repo);
  commits(repo, "alice", 1);
  // Ten branches named after the user, all on a commit by another author, earn the medal without
  // adding any commits.
  for (int i = 0; i < 10; ++i) MustRun({"git", "branch", "vasco/b" + std::to_string(i)}, repo);

  launch::RecountStats("vasco", activity(), projects());
  auto c = g::ConsumeCelebration("vasco");
  ASSERT_TRUE(c);
  EXPECT_EQ(c->OldLevel, 200);
  EXPECT_EQ(c->NewLevel, 200);
  EXPECT_EQ(c->NewMedals, std::vector<std::string>{"rainbow"});
  // A second recount wins nothing new and sets nothing pending.
  launch::RecountStats("vasco", activity(), projects());
  EXPECT_FALSE(g::ConsumeCelebration("vasco"));
}

TEST_F(RecountStats, BranchesCountedFromARealListing) {
  // Branches are set up through a real bare remote, a pushed branch and a clone, so the count
  // reads an actual git listing.
  std::string bare = testenv::MakeBareRepo(sandbox_.path("remotes"), "api");
  std::string seed = sandbox_.path("seed");
  MustRun({"git", "clone", "-q", bare, seed});
  MustRun({"git", "push", "-q", "origin", "main:vasco/login"}, seed);
  std::string repo = projects() + "/api";
  MustRun({"git", "clone", "-q", bare, repo});
  MustRun({"git", "checkout", "-q", "-b", "vasco/login", "origin/vasco/login"}, repo);
  MustRun({"git", "branch", "vasco-fix"}, repo);
  MustRun({"git", "branch", "alice/vasco-x"}, repo);

  auto stats = launch::CountGitStats("vasco", projects());
  // The test pins three branches and no commits, since none of the repository's commits are the
  // user's.
  EXPECT_EQ(stats.branches, 3);
  EXPECT_EQ(stats.commits, 0);
}

TEST_F(RecountStats, MergedPullRequestsComeFromGh) {
  std::string repo = projects() + "/web";
  initRepo(repo);
  // The owner and name part of the GitHub origin becomes gh's --repo argument.
  MustRun({"git", "remote", "add", "origin", "git@github.com:acme/web.git"}, repo);
  testenv::FakeBin bin;
  bin.Add("gh", 0, R"([{"number":1},{"number":2},{"number":3},{"number":4},{"number":5}])");

  launch::RecountStats("vasco", activity(), projects());
  auto s = g::GetUserStats("vasco");
  // Five numbers in gh's answer give five merged pull requests; the test pins 50 XP and the
  // matching medal for them.
  EXPECT_EQ(s.prs_merged, 5);
  EXPECT_EQ(s.xp, 50);
  EXPECT_EQ(s.medals, std::vector<std::string>{"merge_master"});
  auto calls = bin.Calls("gh");
  ASSERT_EQ(calls.size(), 1u);
  // The exact gh call: merged pull requests by the current gh user, capped at 500, with only their
  // numbers requested.
  EXPECT_EQ(calls[0].args, (std::vector<std::string>{"pr", "list", "--state", "merged", "--author", "@me",
                                                     "--repo=acme/web", "--limit", "500", "--json", "number"}));
}

TEST_F(RecountStats, UnexpectedGhAnswersCountNothing) {
  std::string repo = projects() + "/web";
  initRepo(repo);
  MustRun({"git", "remote", "add", "origin", "https://github.com/acme/web"}, repo);
  // Numbers in place of objects, a single object, text that is not JSON, and a failed exit whose
  // output looks valid: each must count zero.
  const std::pair<int, const char*> answers[] = {{0, "[1, 2]"}, {0, "{\"number\": 1}"}, {0, "oops"}, {1, "[{}]"}};
  for (auto [code, out] : answers) {
    testenv::FakeBin bin;
    bin.Add("gh", code, out);
    EXPECT_EQ(launch::CountGitStats("vasco", projects()).prs_merged, 0) << out;
  }
}

TEST_F(RecountStats, SessionCountStopsAtAnOverlongLine) {
  // The line of 70000 characters stops the count, so only the first line counts and the user line
  // after it is never reached.
  writeActivity("a b vasco x\n" + std::string(70000, 'x') + "\na b vasco y\n");
  EXPECT_EQ(launch::CountSessions("vasco", activity()), 1);
  // A log that does not exist counts zero instead of failing.
  EXPECT_EQ(launch::CountSessions("vasco", sandbox_.path("missing.log")), 0);
}

// Read in chunks, a line across two of them counts once, and the last line
// counts without its line break.
TEST_F(RecountStats, SessionCountReadsTheWholeLogAChunkAtATime) {
  std::string log;
  // One line in three belongs to the user, so 30000 of the 90000 lines count, and the final
  // unterminated line makes 30001.
  for (int i = 0; i < 90000; ++i) log += (i % 3 == 0 ? "2026-03-05 10:00 vasco web main new\n" : "d t alice w m new\n");
  writeActivity(log + "d t vasco w m new");
  EXPECT_EQ(launch::CountSessions("vasco", activity()), 30001);
}

// Anyone on the account can put something in the log's place: a link is not
// followed and a FIFO is not waited on (it would hold the recount for ever);
// neither counts.
TEST_F(RecountStats, SessionCountRefusesALogThatIsNoRegularFile) {
  struct Case {
    const char* name;
    std::function<void()> plant;
  };
  const std::string elsewhere = sandbox_.path("elsewhere.log");
  testenv::WriteFile(elsewhere, "d t vasco w m new\n");
  const Case cases[] = {
      {"a link to a log", [&] { ASSERT_EQ(::symlink(elsewhere.c_str(), activity().c_str()), 0); }},
      {"a FIFO", [&] { ASSERT_EQ(::mkfifo(activity().c_str(), 0644), 0); }},
  };
  for (const auto& c : cases) {
    (void)::unlink(activity().c_str());
    c.plant();
    // Run on its own thread with a ten-second limit, so a reader stuck on the FIFO fails the test
    // instead of hanging it.
    auto counted = std::async(std::launch::async, [&] { return launch::CountSessions("vasco", activity()); });
    if (counted.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
      ADD_FAILURE() << c.name << ": still waiting";
      // Give the reader its writer, so it ends.
      if (int fd = ::open(activity().c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC); fd >= 0) ::close(fd);
    }
    // Either kind of planted file must count zero. The get call would block if the reader were
    // still waiting, which is why the writer is opened above first.
    EXPECT_EQ(counted.get(), 0) << c.name;
  }
}

}  // namespace
