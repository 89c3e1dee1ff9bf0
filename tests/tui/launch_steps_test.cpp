// The launch steps against real git (a local bare repository as origin) and a
// private tmux server; the session loop, npm, sudo and the agents are fakes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "config/config.h"
#include "launch/handoff.h"
#include "gamification/gamification.h"
#include "platform/fsx.h"
#include "platform/text.h"
#include "preview/preview.h"
#include "support/screenhost.h"
#include "tui/fixture.h"
#include "theme/theme.h"
#include "tmux/tmux.h"
#include "tui/app.h"
#include "tui/launching.h"

namespace {

using namespace std::chrono_literals;
using screentest::Host;
using screentest::Plain;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;
using tuitest::Dev;
namespace term = platform::term;
namespace text = platform::text;

// Runs the launch page end to end against real git repositories, with a local bare repository as
// origin, and a private tmux server. sudo, npm, the agents and gh are recorded fakes. The session
// loop is a shell script at BaseDir()/kvx that appends its folder and arguments to loop.calls and
// then keeps running. Each test launches through the whole app or a launching model alone, and
// then inspects what the launch left behind: tmux sessions with their options and environment,
// worktree files, the previews and sessions records, the activity log, XP, typing requests and
// debug log lines. SetUp installs the fakes, the script, two accounts and a typing-request
// recorder, and TearDown removes the recorder before the fixture goes away.
const std::vector<std::string> kIdent = {"GIT_AUTHOR_NAME=T", "GIT_AUTHOR_EMAIL=t@example.com", "GIT_COMMITTER_NAME=T",
                                         "GIT_COMMITTER_EMAIL=t@example.com"};

// A conversation of dev2 on blog's main, as another launcher stored it.
config::Conversation dev2OnBlog(const std::string& id, const std::string& updatedAt) {
  config::Conversation c;
  c.id = id;
  c.user = "dev2";
  c.project = "blog";
  c.branch = "main";
  c.updated_at = updatedAt;
  return c;
}

// The Sandboxed base provides the sandbox paths and DebugLog that these tests read.
class RealLaunch : public tuitest::Sandboxed {
 protected:
  void SetUp() override {
    // Each name is installed as a fake that records its calls, so the npm call can be checked
    // later and none of these tools actually runs.
    for (const char* p : {"sudo", "npm", "claude", "codex", "opencode", "gh"}) fake.Add(p);
    // The session loop as the sessions start it: records its arguments and
    // folder, then stays up like an agent would.
    loopCalls = sandbox.path("loop.calls");
    // The braces group every write into one append per start, ending with the "---" separator that
    // LoopCalls counts. exec sleep 600 keeps the pane process alive, so the session survives and
    // its pane pid can be compared across runs. Mode 0755 makes the script executable.
    testenv::WriteFile(config::BaseDir() + "/kvx",
                       "#!/bin/sh\n{ printf 'cwd: %s\\n' \"$(pwd)\"; for a in \"$@\"; do printf 'arg: %s\\n' \"$a\"; "
                       "done; echo ---; } >> '" +
                           loopCalls + "'\nexec sleep 600\n",
                       0755);
    config::AccountsFile accounts;
    accounts.accounts_null = false;
    accounts.accounts = {Dev("dev1"), Dev("dev2")};
    // The launch needs a dev1 account on disk. ASSERT ends the test at once if the accounts file
    // cannot be saved.
    ASSERT_TRUE(config::SaveAccounts(accounts).has_value());
    // Typing requests go into `typed` instead of being started, so tests can count them and read
    // their session, URL and port.
    launch::SetTypingStarterForTest([this](const launch::TypingRequest& r) { typed.push_back(r); });
  }
  void TearDown() override {
    // The recorder captures `this`. It must be removed before the fixture is destroyed, or a later
    // launch would write into a vector that no longer exists.
    launch::SetTypingStarterForTest(nullptr);
    preview::waitReloads();
  }

  // Project "shop" cloned from a bare origin that has main and dev1/login
  // (with a package.json, so npm has work in its worktree).
  std::string MakeProject() {
    std::string remotes = sandbox.path("remotes");
    std::string bare = testenv::MakeBareRepo(remotes, "shop");
    std::string scratch = remotes + "/scratch";
    // The branch is made in a scratch clone and pushed, and the commit needs the kIdent author and
    // committer variables to succeed.
    testenv::MustRun({"git", "clone", "-q", bare, scratch});
    testenv::MustRun({"git", "checkout", "-q", "-b", "dev1/login"}, scratch);
    testenv::WriteFile(scratch + "/package.json", "{}\n");
    testenv::MustRun({"git", "add", "package.json"}, scratch);
    testenv::MustRun({"git", "commit", "-q", "-m", "pkg"}, scratch, kIdent);
    testenv::MustRun({"git", "push", "-q", "origin", "dev1/login"}, scratch);
    std::string dir = config::ProjectsDir() + "/shop";
    // The project clone is made after the push, so dev1/login exists on origin and the launch must
    // build its worktree from the remote branch.
    testenv::MustRun({"git", "clone", "-q", bare, dir});
    return dir;
  }

  // If loading fails, an empty Config is used, so callers always get a non-null pointer.
  tui::ConfigPtr Load() {
    auto loaded = config::Load();
    return std::make_shared<config::Config>(loaded ? *loaded : config::Config{});
  }

  // The calls of the session-loop stand-in once `n` have started.
  std::vector<testenv::FakeBin::Call> LoopCalls(size_t n) {
    // Polls up to 200 times, 20 ms apart (about four seconds), until `n` records are complete. If
    // they never complete, parsing goes ahead anyway and the caller's size assertion reports the
    // shortfall.
    for (int i = 0; i < 200; ++i) {
      if (Count(testenv::ReadFile(loopCalls), "---\n") >= n) break;
      std::this_thread::sleep_for(20ms);
    }
    std::vector<testenv::FakeBin::Call> calls;
    testenv::FakeBin::Call cur;
    // A record is closed only by a "---" line. A start still being written, or the empty tail
    // after the last newline, adds nothing.
    for (const auto& line : text::Split(testenv::ReadFile(loopCalls), "\n")) {
      if (line == "---") {
        calls.push_back(std::move(cur));
        cur = {};
      } else if (line.starts_with("arg: ")) {
        // substr(5) drops the five-character "arg: " prefix. The same holds for "cwd: " below.
        cur.args.push_back(line.substr(5));
      } else if (line.starts_with("cwd: ")) {
        cur.cwd = line.substr(5);
      }
    }
    return calls;
  }
  // Split yields one more piece than there are separators. For example, "a---\nb---\n" splits into
  // "a", "b" and "" and gives 2.
  static size_t Count(const std::string& s, const std::string& part) { return text::Split(s, part).size() - 1; }

  bool Exists(const std::string& session) {
    int code = 0;
    // The leading "=" makes tmux match the exact session name instead of a prefix. The test with
    // the "-old" session depends on this.
    tmux.Run({"has-session", "-t", "=" + session}, &code);
    return code == 0;
  }
  std::string Show(const std::string& session, const std::string& format) {
    // Targeting "=name:" picks that session's current window, and -p prints the expanded format.
    return tmux.Run({"display-message", "-p", "-t", "=" + session + ":", format});
  }
  std::string Option(const std::string& session, const std::string& name) {
    // -v prints only the option's value, without its name.
    return tmux.Run({"show-options", "-v", "-t", "=" + session + ":", name});
  }

  // A launching model run to its end with every command done at once.
  void RunToEnd(Host<tui::launchingModel>& host, term::testing::Driver& d) {
    // Start runs every launch step at once. Advancing by kLaunchExecDelay then produces the
    // execTmuxMsg. An ASSERT here returns only from this helper, and the screen is printed to
    // explain the failure.
    d.Start();
    d.Advance(tui::kLaunchExecDelay);
    ASSERT_NE(d.Last<tui::execTmuxMsg>(), nullptr) << Plain(host.screen.view(0, 100));
    EXPECT_EQ(d.Last<tui::execTmuxMsg>()->plan.sessionName, host.screen.plan.sessionName);
  }

  testenv::PrivateTmux tmux;
  testenv::FakeBin fake;
  std::string loopCalls;
  std::vector<launch::TypingRequest> typed;
};

TEST_F(RealLaunch, StartOptionsLeadToARunningAgentAndASecondRunResumesIt) {
  std::string projectDir = MakeProject();
  const std::string wt = config::ProjectsDir() + "/.shop-worktrees/dev1-login";

  // A project and a branch on the command line open the CLI choice page. The planned folder is the
  // worktree, whose name is the branch with its slash turned into a dash.
  tui::AppModel app = tui::NewApp(Load(), tui::ParseArgs({"shop", "dev1/login"}));
  term::testing::Driver d(app, {.width = 100});
  d.Start();
  ASSERT_EQ(app.page(), tui::PageCLISelect);
  EXPECT_THAT(d.View(), HasSubstr("CHOIX DU CLI"));
  EXPECT_EQ(app.workDir, wt);
  // XP baseline. A new launch adds 5 and a resume adds another 5, as checked below.
  const int64_t xp = gamification::GetUserStats("dev1").xp;

  // Another developer writes to the shared files after this launcher read them.
  ASSERT_TRUE(config::UpdatePreviews([](config::PreviewsFile& f) {
                f.previews.push_back({"blog-main", 3001, "blog", "main", "dev2", "", 0});
                f.previews_null = false;
                f.next_port = 3002;
              }).has_value());
  // This conversation belongs to another user and project, so the conversation page still shows
  // none, and the launch appends after it.
  config::SessionsFile theirs;
  const config::Conversation other = dev2OnBlog("20260101-000000-0ther0001", "2026-01-01T00:00:00Z");
  theirs.conversations.push_back(other);
  ASSERT_TRUE(config::SaveSessions(theirs).has_value());

  // Key 2 picks the CLI that the saved conversation later records.
  d.Key("2");
  ASSERT_EQ(app.page(), tui::PageConversation);
  EXPECT_THAT(d.View(), HasSubstr("Aucune conversation encore"));
  // Enter with no listed conversations starts a new one. The driver runs the commands at once, so
  // every step is already done when the page shows.
  d.Key("enter");
  ASSERT_EQ(app.page(), tui::PageLaunching);
  for (const auto& s : app.at<tui::PageLaunching>().steps) {
    EXPECT_TRUE(s.done) << s.label;
    // gtest evaluates the streamed message only when the expectation fails, and it fails only when
    // err holds a value, so the dereference is never reached on an empty err.
    EXPECT_FALSE(s.err.has_value()) << s.label << ": " << s.err->message;
  }
  // The hand-over waits kLaunchExecDelay. Quit and Result appear only after that time has passed.
  EXPECT_FALSE(d.Quit());
  d.Advance(tui::kLaunchExecDelay);
  ASSERT_TRUE(d.Quit());
  ASSERT_TRUE(app.Result.has_value());

  auto sessions = config::LoadSessions();
  ASSERT_EQ(sessions.conversations.size(), 2u);
  EXPECT_EQ(sessions.conversations[0].id, other.id);
  const auto conv = sessions.conversations[1];
  // The session name is derived from the project, branch, CLI and the new conversation's id, and
  // the outcome attaches to exactly that name.
  const std::string name = tmux::SessionNameForConversation("shop", "dev1/login", "claude", conv.id);
  EXPECT_TRUE((*app.Result == tui::Outcome{tui::AttachSession{name, {"shop", "dev1/login"}}}));
  EXPECT_EQ(conv.tmux_session, name);
  EXPECT_EQ(conv.last_action, "new");
  EXPECT_EQ(conv.cli, "claude");
  EXPECT_EQ(conv.title, "Conversation 1");

  // The session, its loop in the worktree, its dressing.
  ASSERT_TRUE(Exists(name));
  auto calls = LoopCalls(1);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].cwd, wt);
  // The full argument list of the session loop, with an empty base-skills list written as "[]".
  EXPECT_EQ(calls[0].args,
            (std::vector<std::string>{"--session-loop", "--user", "dev1", "--project", "shop", "--branch", "dev1/login",
                                      "--workdir", wt, "--cli", "claude", "--conversation-id", conv.id,
                                      "--conversation-title", "Conversation 1", "--base-skills", "[]"}));
  EXPECT_THAT(theme::UserGradeLabel(app.grades, "dev1"), HasSubstr("dev1 — "));
  // The left status reads: emoji, grade label, project, conversation title and branch, separated
  // by " | " and padded with one space at each end.
  EXPECT_EQ(Option(name, "@zor-status-left"), " " + theme::UserEmoji(app.grades, "dev1") + " " +
                                                  theme::UserGradeLabel(app.grades, "dev1") +
                                                  " | shop | Conversation 1 | dev1/login ");
  // The preview URL uses the subdomain built from the project and the branch with its slash as a
  // dash.
  EXPECT_EQ(Option(name, "@zor-status-right"), "https://shop-dev1-login.localhost");
  EXPECT_EQ(Show(name, "#{window_name}"), "dev1-login · Claude");

  // The worktree and what was written into it.
  EXPECT_TRUE(testenv::Exists(wt + "/package.json"));
  // package.json on the branch makes the launch run a silent npm install, once, inside the
  // worktree.
  auto npm = fake.Calls("npm");
  ASSERT_EQ(npm.size(), 1u);
  EXPECT_EQ(npm[0].cwd, wt);
  EXPECT_EQ(npm[0].args, (std::vector<std::string>{"install", "--silent"}));
  EXPECT_THAT(testenv::ReadFile(wt + "/CLAUDE.md"), HasSubstr("KORVEL-CODE-CONTEXT-START"));
  EXPECT_THAT(testenv::ReadFile(wt + "/.env.local"), HasSubstr("https://shop-dev1-login.localhost"));
  // The port in .env.local is the 3002 reserved through the other developer's next_port.
  EXPECT_THAT(testenv::ReadFile(wt + "/.env.local"), HasSubstr("3002"));

  // The preview record beside the other developer's, and in the application's
  // configuration for the hand-off.
  auto previews = config::LoadPreviews();
  ASSERT_EQ(previews.previews.size(), 2u);
  EXPECT_EQ(previews.previews[0].subdomain, "blog-main");
  EXPECT_EQ(previews.previews[1].subdomain, "shop-dev1-login");
  EXPECT_EQ(previews.previews[1].port, 3002);
  ASSERT_EQ(typed.size(), 1u);
  EXPECT_EQ(typed[0].session, name);
  EXPECT_EQ(typed[0].previewURL, "https://shop-dev1-login.localhost");
  EXPECT_EQ(typed[0].port, 3002);

  EXPECT_THAT(testenv::ReadFile(config::ActivityPath()),
              HasSubstr(config::activityLine("", "dev1", "shop", "dev1/login", "new")));
  EXPECT_EQ(gamification::GetUserStats("dev1").xp, xp + 5);
  EXPECT_THAT(DebugLog(), HasSubstr("launch step 2: preview CREATED shop-dev1-login.localhost port 3002"));
  EXPECT_THAT(DebugLog(), HasSubstr("launch step 4: OK, session=" + name));
  // The pane pid is kept so the second run can show that it reattached instead of restarting the
  // agent.
  const std::string panePid = Show(name, "#{pane_pid}");

  // Second run: the conversation is listed as active and resumed; the running
  // session is left as it is.
  tui::AppModel again = tui::NewApp(Load(), tui::ParseArgs({"shop", "dev1/login"}));
  term::testing::Driver d2(again, {.width = 100});
  d2.Start();
  d2.Key("2");
  ASSERT_EQ(again.at<tui::PageConversation>().conversations.size(), 1u);
  EXPECT_TRUE(again.at<tui::PageConversation>().conversations[0].active);
  EXPECT_THAT(d2.View(), HasSubstr("Conversation 1  active"));
  // Down moves off the first row onto the listed conversation, and the debug log below confirms
  // that it was resumed.
  d2.Key("down");
  d2.Key("enter");
  d2.Advance(tui::kLaunchExecDelay);
  ASSERT_TRUE(again.Result.has_value());
  EXPECT_TRUE((*again.Result == tui::Outcome{tui::AttachSession{name, {"shop", "dev1/login"}}}));
  // Same pane pid and still one loop record: the running session was reused.
  EXPECT_EQ(Show(name, "#{pane_pid}"), panePid);
  EXPECT_EQ(LoopCalls(1).size(), 1u);
  EXPECT_THAT(DebugLog(), HasSubstr("launch step 3: session exists + resume=true → reattach"));
  sessions = config::LoadSessions();
  ASSERT_EQ(sessions.conversations.size(), 2u);
  EXPECT_EQ(sessions.conversations[1].last_action, "resume");
  EXPECT_THAT(testenv::ReadFile(config::ActivityPath()),
              HasSubstr(config::activityLine("", "dev1", "shop", "dev1/login", "resume")));
  EXPECT_EQ(gamification::GetUserStats("dev1").xp, xp + 10);
  // The running conversation is not typed into again.
  EXPECT_EQ(typed.size(), 1u);
}

TEST_F(RealLaunch, ANewConversationReplacesOnlyTheSessionOfItsExactName) {
  std::string dir = MakeProject();
  const std::string id = "20260102-030405-0a1b2c3d";
  // The name the plan must derive for this project, branch and id, asserted below before anything
  // runs.
  const std::string name = "shop-main-c0a1b2c3d";
  // Same prefix, longer name: tmux would match it for a plain target.
  tmux.Run({"new-session", "-d", "-s", name + "-old", "sleep 600"});

  // resume is false, and the branch is main in the project folder itself.
  Host host(tui::newLaunching(
      Load(), launch::CodePlan(Dev("dev1"), "shop", dir, "main", dir, "", false, agent::CLI::Claude, id, "")));
  ASSERT_EQ(host.screen.plan.sessionName, name);
  {
    // The driver exists only for this run, so it is gone before the second launch starts.
    term::testing::Driver d(host, {.width = 0});
    RunToEnd(host, d);
  }
  EXPECT_TRUE(Exists(name));
  // The session with the longer name survives, because the exact-name target never matched it.
  EXPECT_TRUE(Exists(name + "-old"));
  EXPECT_THAT(DebugLog(), HasSubstr("launch step 0: main branch, skip worktree"));
  // On main no worktree is made, so the worktrees folder never appears and the loop runs in the
  // project folder.
  EXPECT_FALSE(testenv::Exists(config::ProjectsDir() + "/.shop-worktrees"));
  EXPECT_EQ(LoopCalls(1)[0].cwd, dir);
  // No title: the branch ends the status text.
  EXPECT_THAT(Option(name, "@zor-status-left"), ::testing::EndsWith(" | shop | main "));
  const std::string firstPid = Show(name, "#{pane_pid}");

  // Not resuming and the name is taken: a fresh session of the same name.
  Host second(tui::newLaunching(
      Load(), launch::CodePlan(Dev("dev1"), "shop", dir, "main", dir, "", false, agent::CLI::Claude, id, "")));
  {
    term::testing::Driver d(second, {.width = 0});
    RunToEnd(second, d);
  }
  EXPECT_THAT(DebugLog(), HasSubstr("launch step 3: session exists + resume=false → killing for fresh start"));
  EXPECT_TRUE(Exists(name));
  EXPECT_TRUE(Exists(name + "-old"));
  // A new pane pid and a second loop record show the session was killed and started again under
  // the same name.
  EXPECT_NE(Show(name, "#{pane_pid}"), firstPid);
  EXPECT_EQ(LoopCalls(2).size(), 2u);
}

TEST_F(RealLaunch, ResumingAGoneSessionStartsItWithTheResumeFlag) {
  std::string dir = MakeProject();
  const std::string id = "20260102-030405-0a1b2c3d";
  auto cfg = Load();
  // resume is true but no session exists yet. The title contains quotes and must reach the loop as
  // a single argument.
  Host host(tui::newLaunching(
      cfg, launch::CodePlan(Dev("dev1"), "shop", dir, "main", dir, "", true, agent::CLI::Codex, id, "Fil 'quote'")));
  term::testing::Driver d(host, {.width = 0});
  RunToEnd(host, d);
  auto calls = LoopCalls(1);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_THAT(calls[0].args, Contains("--initial-resume"));
  EXPECT_THAT(calls[0].args, Contains("Fil 'quote'"));
  // On main the window name starts with the project. On a branch it starts with the dashed branch,
  // as in the first test.
  EXPECT_EQ(Show(host.screen.plan.sessionName, "#{window_name}"), "shop · Codex");
  EXPECT_THAT(testenv::ReadFile(dir + "/AGENTS.md"), HasSubstr("KORVEL-CODE-CONTEXT-START"));
  // No conversation record with that id: nothing written, the activity still is.
  EXPECT_TRUE(config::LoadSessions().conversations.empty());
  EXPECT_THAT(testenv::ReadFile(config::ActivityPath()),
              HasSubstr(config::activityLine("", "dev1", "shop", "main", "resume")));
}

// A server started by someone else, without the launcher's settings: the
// new session still gets the values the launcher resolved.
TEST_F(RealLaunch, TheSessionGetsTheLaunchersSettingsWhateverTheServer) {
  std::string dir = MakeProject();
  {
    // Inside this scope the launcher's settings are unset and a different SSH address is set, so
    // the first server is started with values unlike the launcher's.
    testenv::ScopedEnv bare;
    for (const char* name : {"ZOR_PREVIEW_DOMAIN", "ZOR_WEB_TERMINAL_HOST", "KVX_OPENCODE_AUTH_PACKAGE"})
      bare.Set(name, std::nullopt);
    // Started by a colleague over SSH.
    bare.Set("SSH_CLIENT", "10.0.0.9 40000 22");
    int code = -1;
    tmux.Run({"new-session", "-d", "-s", "first", "sleep 600"}, &code);
    ASSERT_EQ(code, 0);
  }
  testenv::ScopedEnv settings;
  settings.Set("ZOR_PREVIEW_DOMAIN", "dev.example.test");
  // Left unset, the web terminal host takes the preview domain's value, as the check on its line
  // below shows.
  settings.Set("ZOR_WEB_TERMINAL_HOST", std::nullopt);
  settings.Set("KVX_OPENCODE_AUTH_PACKAGE", "auth-pkg@1.2.3");
  settings.Set("SSH_CLIENT", "10.0.0.7 51234 22");
  Host host(tui::newLaunching(
      Load(), launch::CodePlan(Dev("dev1"), "shop", dir, "main", dir, "", false, agent::CLI::Claude, "", "")));
  term::testing::Driver d(host, {.width = 0});
  RunToEnd(host, d);
  const std::string session = host.screen.plan.sessionName;
  // show-environment prints NAME=value for the session's own environment.
  auto env = [&](const std::string& name) { return tmux.Run({"show-environment", "-t", "=" + session, name}); };
  EXPECT_EQ(env("ZOR_PREVIEW_DOMAIN"), "ZOR_PREVIEW_DOMAIN=dev.example.test");
  EXPECT_EQ(env("ZOR_WEB_TERMINAL_HOST"), "ZOR_WEB_TERMINAL_HOST=dev.example.test");
  EXPECT_EQ(env("KVX_OPENCODE_AUTH_PACKAGE"), "KVX_OPENCODE_AUTH_PACKAGE=auth-pkg@1.2.3");
  // The launcher started from the session's menu finds this developer's account.
  EXPECT_EQ(env("SSH_CLIENT"), "SSH_CLIENT=10.0.0.7 51234 22");
}

// A launcher without an SSH address (a local login) must not leave the
// session the address of whoever started the server: no remembered account
// is better than a colleague's.
TEST_F(RealLaunch, TheSessionNeverKeepsTheServersSshAddress) {
  std::string dir = MakeProject();
  {
    testenv::ScopedEnv colleague("SSH_CLIENT", "10.0.0.9 40000 22");
    int code = -1;
    tmux.Run({"new-session", "-d", "-s", "first", "sleep 600"}, &code);
    ASSERT_EQ(code, 0);
  }
  // With SSH_CLIENT unset, the session still gets the variable, as an empty value ("SSH_CLIENT="),
  // instead of inheriting the server's.
  testenv::ScopedEnv local("SSH_CLIENT", std::nullopt);
  Host host(tui::newLaunching(
      Load(), launch::CodePlan(Dev("dev1"), "shop", dir, "main", dir, "", false, agent::CLI::Claude, "", "")));
  term::testing::Driver d(host, {.width = 0});
  RunToEnd(host, d);
  EXPECT_EQ(tmux.Run({"show-environment", "-t", "=" + host.screen.plan.sessionName, "SSH_CLIENT"}), "SSH_CLIENT=");
}

TEST_F(RealLaunch, AWorktreeThatCannotBeMadeStopsTheLaunchWithItsReason) {
  std::string dir = MakeProject();
  // A branch that exists nowhere, not even on origin: `kvx shop dev1/ghost`.
  tui::AppModel app = tui::NewApp(Load(), tui::ParseArgs({"shop", "dev1/ghost"}));
  term::testing::Driver d(app, {.width = 100});
  d.Start();
  ASSERT_EQ(app.page(), tui::PageCLISelect);
  const int64_t xp = gamification::GetUserStats("dev1").xp;
  d.Key("2");
  d.Key("enter");
  ASSERT_EQ(app.page(), tui::PageLaunching);
  // Step 0 makes the worktree. It fails with a message naming the branch, stays not done, and
  // keeps currentStep at 0, so no later step runs.
  const auto& row = app.at<tui::PageLaunching>().steps[0];
  EXPECT_FALSE(row.done);
  ASSERT_TRUE(row.err.has_value());
  EXPECT_EQ(row.err->message, "la branche dev1/ghost n'existe ni dans ce dépôt ni sur origin");
  // The reason reaches the screen.
  EXPECT_THAT(d.View(), HasSubstr("la branche dev1/ghost n'existe ni dans ce dépôt ni sur origin"));
  EXPECT_EQ(app.at<tui::PageLaunching>().currentStep, 0);
  for (size_t i = 1; i < app.at<tui::PageLaunching>().steps.size(); ++i)
    EXPECT_FALSE(app.at<tui::PageLaunching>().steps[i].done);
  // Even two seconds later there is no hand-over, and nothing was created or recorded: no session,
  // preview, conversation, XP, context file or typing request.
  d.Advance(2s);
  EXPECT_EQ(d.Count<tui::execTmuxMsg>(), 0u);
  EXPECT_FALSE(Exists("shop-dev1-ghost"));
  EXPECT_TRUE(config::LoadPreviews().previews.empty());
  EXPECT_TRUE(config::LoadSessions().conversations.empty());
  EXPECT_EQ(gamification::GetUserStats("dev1").xp, xp);
  EXPECT_FALSE(testenv::Exists(dir + "/CLAUDE.md"));
  EXPECT_TRUE(typed.empty());
}

TEST_F(RealLaunch, AskOnlyReplacesItsSessionAndRecordsNoConversation) {
  std::string dir = MakeProject();
  // An existing ask session is always replaced, whatever its state, as the new pane pid and the
  // log line below show.
  tmux.Run({"new-session", "-d", "-s", "shop-main-ask", "sleep 600"});
  const std::string oldPid = Show("shop-main-ask", "#{pane_pid}");
  const int64_t xp = gamification::GetUserStats("dev1").xp;
  // An ask-only plan on main: the session name ends in "-ask", the loop gets --ask-only without a
  // conversation id, and no sessions file is written.
  auto plan = launch::AskOnlyPlan(Dev("dev1"), "shop", dir, "main", dir, "#ff0000");
  theme::SetUserGradeIcon(plan.grades, "dev1", "🪄");
  theme::SetUserGradeLabel(plan.grades, "dev1", "dev1 — Novice");

  Host host(tui::newLaunching(Load(), std::move(plan)));
  term::testing::Driver d(host, {.width = 0});
  RunToEnd(host, d);

  ASSERT_TRUE(Exists("shop-main-ask"));
  EXPECT_NE(Show("shop-main-ask", "#{pane_pid}"), oldPid);
  EXPECT_THAT(DebugLog(), HasSubstr("launch(ask-only) step 1: session exists → killing for fresh start"));
  auto calls = LoopCalls(1);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_THAT(calls[0].args, Contains("--ask-only"));
  EXPECT_THAT(calls[0].args, Not(Contains("--conversation-id")));
  // The grade icon and label come from the plan's own grades. The branch shows as "Q&A main", and
  // there is no preview URL on the right.
  EXPECT_EQ(Option("shop-main-ask", "@zor-status-left"), " 🪄 dev1 — Novice | shop | Q&A main ");
  EXPECT_EQ(Option("shop-main-ask", "@zor-status-right"), "");
  EXPECT_EQ(Show("shop-main-ask", "#{window_name}"), "shop · Q&A");
  EXPECT_THAT(testenv::ReadFile(dir + "/CLAUDE.md"), HasSubstr("KORVEL-CODE-CONTEXT-START"));
  EXPECT_FALSE(testenv::Exists(config::SessionsPath()));
  EXPECT_THAT(testenv::ReadFile(config::ActivityPath()),
              HasSubstr(config::activityLine("", "dev1", "shop", "main", "ask-only")));
  // An ask-only launch adds 2 XP.
  EXPECT_EQ(gamification::GetUserStats("dev1").xp, xp + 2);
}

TEST_F(RealLaunch, AutomatorLaunchMakesTheWorkspaceAndShowsItsTextsLiterally) {
  const std::string id = "20260105-000000-feedbeef";
  // A title full of tmux format sequences. It must show literally in the status and the loop
  // arguments, and the #( ) form, which tmux would run as a shell command, must not create the
  // pwned file.
  const std::string title = "Fil #1 %H #(touch pwned) #{session_name}";
  auto cfg = Load();
  config::Conversation c;
  c.id = id;
  c.title = title;
  c.user = "dev1";
  c.project = "auto1";
  c.branch = "automator";
  c.cli = "codex";
  c.updated_at = "2026-01-05T00:00:00Z";
  // The conversation is saved both on disk and in the in-memory configuration, and both copies
  // must end with last_action set to automator-new.
  cfg->Sessions.conversations.push_back(c);
  ASSERT_TRUE(config::SaveSessions(cfg->Sessions).has_value());
  const int64_t xp = gamification::GetUserStats("dev1").xp;
  const std::string ws = config::AutomatorDir() + "/auto1";
  auto plan = launch::AutomatorPlan(Dev("dev1"), "auto1", ws, "", false, agent::CLI::Codex, id, title);
  theme::SetUserGradeIcon(plan.grades, "dev1", "🪄");
  theme::SetUserGradeLabel(plan.grades, "dev1", "dev1 — Novice");

  Host host(tui::newLaunching(cfg, std::move(plan)));
  term::testing::Driver d(host, {.width = 0});
  RunToEnd(host, d);
  for (const auto& s : host.screen.steps) EXPECT_FALSE(s.err.has_value()) << s.label;

  // An automator name joins the project, "automator", the CLI and "c" followed by the last part of
  // the id.
  const std::string name = "auto1-automator-codex-cfeedbeef";
  ASSERT_TRUE(Exists(name));
  EXPECT_TRUE(testenv::Exists(ws + "/files"));
  EXPECT_THAT(testenv::ReadFile(ws + "/AGENTS.md"), HasSubstr("KORVEL-CODE-CONTEXT-START"));
  EXPECT_EQ(Option(name, "@zor-status-left"), " 🪄 dev1 — Novice | 🤖 auto1 | " + title + " | automator ");
  EXPECT_EQ(Show(name, "#{window_name}"), "auto1 · Codex");
  auto calls = LoopCalls(1);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].cwd, ws);
  EXPECT_THAT(calls[0].args, Contains("--automator"));
  EXPECT_THAT(calls[0].args, Contains(title));
  EXPECT_FALSE(testenv::Exists(ws + "/pwned"));

  auto sessions = config::LoadSessions();
  ASSERT_EQ(sessions.conversations.size(), 1u);
  EXPECT_EQ(sessions.conversations[0].last_action, "automator-new");
  EXPECT_EQ(cfg->Sessions.conversations[0].last_action, "automator-new");
  EXPECT_THAT(testenv::ReadFile(config::ActivityPath()),
              HasSubstr(config::activityLine("", "dev1", "auto1", "automator", "automator-new")));
  EXPECT_EQ(gamification::GetUserStats("dev1").xp, xp + 5);
  // No .env.local is written in the automator workspace, unlike in a project worktree.
  EXPECT_FALSE(testenv::Exists(ws + "/.env.local"));
}

// The history file refuses the new conversation (written, it would pass the
// state files' size cap): the agent starts all the same, and the page says
// which file refused it and why before it hands over.
TEST_F(RealLaunch, AConversationTheHistoryRefusesIsAWarningAndTheAgentStarts) {
  MakeProject();
  {
    config::SessionsFile full;
    full.conversations.push_back(dev2OnBlog("20250101-000000-0ld00001", "2025-01-01T00:00:00Z"));
    // frame is the encoded size with an empty title. A title of kMaxStateBytes - 64 - frame
    // characters leaves the file 64 bytes under the cap, so adding any new conversation goes over
    // it.
    const size_t frame = config::EncodeSessions(full).size();
    full.conversations[0].title.assign(platform::fsx::kMaxStateBytes - 64 - frame, 't');
    testenv::WriteFile(config::SessionsPath(), config::EncodeSessions(full));
  }
  tui::AppModel app = tui::NewApp(Load(), tui::ParseArgs({"shop", "main"}));
  term::testing::Driver d(app, {.width = 80, .height = 24});
  d.Start();
  ASSERT_EQ(app.page(), tui::PageCLISelect);
  d.Key("2");
  d.Key("enter");
  ASSERT_EQ(app.page(), tui::PageLaunching);
  const auto& page = app.at<tui::PageLaunching>();
  for (const auto& s : page.steps) {
    EXPECT_TRUE(s.done) << s.label;
    EXPECT_FALSE(s.err.has_value()) << s.label << ": " << s.err->message;
  }
  // The refusal becomes one warning notice instead of a step error. Every step is done, the
  // session exists, and the file still holds only the old conversation.
  ASSERT_EQ(page.notices.size(), 1u);
  EXPECT_TRUE(page.notices[0].warning);
  EXPECT_EQ(page.notices[0].text, "Conversation non enregistrée dans " + config::SessionsPath() +
                                      " : trop gros pour être écrit (plus de 64 Mio), laissé tel quel — l'agent "
                                      "démarre quand même.");
  // Wrapped whole, and kept, on an 80x24 terminal.
  const std::string shown = text::ReplaceAll(text::Join(screentest::Shown(d.RawView(), 80, 24), ""), " ", "");
  EXPECT_THAT(shown, HasSubstr(text::ReplaceAll(page.notices[0].text, " ", ""))) << Plain(d.View());
  EXPECT_TRUE(Exists(app.at<tui::PageLaunching>().plan.sessionName));
  EXPECT_EQ(LoopCalls(1).size(), 1u);
  EXPECT_EQ(config::LoadSessions().conversations.size(), 1u);

  // Left on screen long enough to be read, then the hand-over.
  d.Advance(tui::kLaunchExecDelay);
  EXPECT_FALSE(d.Quit());
  d.Advance(tui::kLaunchNoticeDelay - tui::kLaunchExecDelay);
  ASSERT_TRUE(d.Quit());
  ASSERT_TRUE(app.Result.has_value());
}

TEST_F(RealLaunch, ASessionThatCannotBeCreatedStopsTheLaunch) {
  MakeProject();
  tui::AppModel app = tui::NewApp(Load(), tui::ParseArgs({"shop", "main"}));
  term::testing::Driver d(app, {.width = 100});
  d.Start();
  ASSERT_EQ(app.page(), tui::PageCLISelect);
  const int64_t xp = gamification::GetUserStats("dev1").xp;
  // No tmux server can be reached or started.
  testenv::WriteFile(sandbox.path("not-a-dir"), "");
  testenv::ScopedEnv broken("TMUX_TMPDIR", sandbox.path("not-a-dir"));

  d.Key("2");
  d.Key("enter");
  ASSERT_EQ(app.page(), tui::PageLaunching);
  // Step 3 creates the session. It fails with tmux's message, currentStep stays at 3, and step 4
  // never runs.
  const auto& row = app.at<tui::PageLaunching>().steps[3];
  EXPECT_FALSE(row.done);
  ASSERT_TRUE(row.err.has_value());
  EXPECT_THAT(row.err->message, HasSubstr("tmux new-session: "));
  EXPECT_EQ(app.at<tui::PageLaunching>().currentStep, 3);
  EXPECT_FALSE(app.at<tui::PageLaunching>().steps[4].done);

  // After the failure, enter and esc do not leave the page and no hand-over happens. Only ctrl+c
  // quits, and it leaves no Result, XP, typing request or "new" activity line.
  d.Advance(2s);
  d.Key("enter");
  d.Key("esc");
  EXPECT_FALSE(d.Quit());
  EXPECT_EQ(d.Count<tui::execTmuxMsg>(), 0u);
  d.Key("ctrl+c");
  EXPECT_TRUE(d.Quit());
  EXPECT_FALSE(app.Result.has_value());
  EXPECT_TRUE(typed.empty());
  EXPECT_EQ(gamification::GetUserStats("dev1").xp, xp);
  EXPECT_THAT(testenv::ReadFile(config::ActivityPath()), Not(HasSubstr(" new\n")));
}

}  // namespace
