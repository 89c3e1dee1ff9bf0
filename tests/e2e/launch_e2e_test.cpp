// `kvx PROJECT BRANCH` in a real tmux pane: agent choice, conversation,
// launch, and the agent running in its session; then a second run that
// resumes the same conversation.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "config/config.h"
#include "e2e/harness.h"
#include "gamification/gamification.h"
#include "platform/proc.h"
#include "platform/text.h"
#include "support/testenv.h"
#include "tmux/tmux.h"

namespace {

using namespace std::chrono_literals;
using ::testing::EndsWith;
using ::testing::HasSubstr;

template <class F>
bool eventually(F pred, std::chrono::milliseconds timeout = 30s) {
  auto end = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < end) {
    if (pred()) return true;
    std::this_thread::sleep_for(50ms);
  }
  return false;
}

std::string tmuxOut(const std::vector<std::string>& args, int* code = nullptr) {
  platform::proc::Command c;
  c.argv = {"tmux"};
  c.argv.insert(c.argv.end(), args.begin(), args.end());
  c.timeout = 20s;
  auto r = platform::proc::Run(c);
  if (code) *code = r ? r->exit_code : -1;
  std::string out = r ? r->out : "";
  if (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

bool sessionExists(const std::string& name) {
  int code = 0;
  tmuxOut({"has-session", "-t", "=" + name}, &code);
  return code == 0;
}

// dev1, the project cloned from an origin of its own with only main, and the
// outside programs a launch calls but `claude`; the configuration folder.
std::string oneDeveloperAndProject(e2e::Harness& h, const std::string& project) {
  const std::string cfgDir = h.home() + "/.config/claude-code";
  testenv::WriteFile(cfgDir + "/accounts.json", R"({"accounts":[
    {"name":"dev1","plan":"max","git_name":"Dev One","git_email":"one@example.com"}
  ],"api_backup":{"key":""}})");
  const std::string origin = project.starts_with("-") ? project.substr(1) : project;
  h.AddSetup("git clone -q '" + testenv::MakeBareRepo(h.path("remotes"), origin) + "' /opt/projects/" + project);
  for (const char* p : {"sudo", "gh", "npm"}) h.bin().Add(p);
  return cfgDir;
}

}  // namespace

TEST(LaunchE2E, ProjectAndBranchWordsLeadToARunningAgentThenResumeIt) {
  e2e::Harness h;
  if (!h.available()) GTEST_SKIP() << "needs root for a private mount namespace";
  const std::string cfgDir = h.home() + "/.config/claude-code";
  testenv::WriteFile(cfgDir + "/accounts.json", R"({"accounts":[
    {"name":"dev1","plan":"max","github_key":"id_dev1","git_name":"Dev One","git_email":"one@example.com"}
  ],"api_backup":{"key":""}})");

  // Origin with main and dev1/login; the project is cloned from it.
  const std::vector<std::string> ident = {"GIT_AUTHOR_NAME=T", "GIT_AUTHOR_EMAIL=t@example.com", "GIT_COMMITTER_NAME=T",
                                          "GIT_COMMITTER_EMAIL=t@example.com"};
  std::string bare = testenv::MakeBareRepo(h.path("remotes"), "shop");
  std::string scratch = h.path("remotes/scratch");
  testenv::MustRun({"git", "clone", "-q", bare, scratch});
  testenv::MustRun({"git", "checkout", "-q", "-b", "dev1/login"}, scratch);
  testenv::WriteFile(scratch + "/login.txt", "login\n");
  testenv::MustRun({"git", "add", "login.txt"}, scratch);
  testenv::MustRun({"git", "commit", "-q", "-m", "login"}, scratch, ident);
  testenv::MustRun({"git", "push", "-q", "origin", "dev1/login"}, scratch);
  h.AddSetup("git clone -q '" + bare + "' /opt/projects/shop");

  // The agent records who it runs as, then stays at work, reading keys.
  const std::vector<std::string> recorded = {"GIT_AUTHOR_NAME", "GIT_AUTHOR_EMAIL", "GIT_COMMITTER_EMAIL",
                                             "GIT_SSH_COMMAND"};
  h.bin().Add("claude", 0, "FAKE-CLAUDE-RAN\n", recorded, testenv::InteractiveAgent(0, 0, h.path("typed")));
  for (const char* p : {"sudo", "gh", "npm"}) h.bin().Add(p);

  ASSERT_TRUE(h.Start("/opt/claude-code/kvx shop dev1/login"));
  ASSERT_TRUE(h.WaitFor("CHOIX DU CLI")) << h.Capture();
  EXPECT_THAT(h.Capture(), HasSubstr("→ shop · dev1/login"));
  auto xp = [&] {
    auto data = gamification::Decode(testenv::ReadFile(cfgDir + "/gamification.json"));
    auto it = data.users.find("dev1");
    return it == data.users.end() ? int64_t{-1} : it->second.xp;
  };
  // The identification's recount runs beside the screens and is cut short
  // when the launcher ends: its share (the dev1/login branch) is waited for,
  // so that the second run's recount has nothing left to add.
  ASSERT_TRUE(eventually([&] { return xp() > 0; })) << h.Capture();
  const int64_t recounted = xp();
  h.Type("2");
  ASSERT_TRUE(h.WaitFor("CONVERSATIONS")) << h.Capture();
  EXPECT_THAT(h.Capture(), HasSubstr("Aucune conversation encore pour cette branche et cet utilisateur."));
  h.Keys({"Enter"});

  // The conversation is recorded and its session runs the agent in the worktree.
  config::Conversation conv;
  ASSERT_TRUE(eventually([&] {
    auto f = config::DecodeSessions(testenv::ReadFile(cfgDir + "/sessions.json"));
    if (f.conversations.size() != 1) return false;
    conv = f.conversations[0];
    return true;
  })) << h.Capture();
  const std::string name = tmux::SessionNameForConversation("shop", "dev1/login", "claude", conv.id);
  EXPECT_EQ(conv.tmux_session, name);
  ASSERT_TRUE(eventually([&] { return h.bin().Calls("claude").size() == 1; })) << h.Capture();
  ASSERT_TRUE(sessionExists(name));
  auto call = h.bin().Calls("claude")[0];
  EXPECT_EQ(call.cwd, "/opt/projects/.shop-worktrees/dev1-login");
  EXPECT_EQ(call.env["GIT_AUTHOR_NAME"], "Dev One");
  EXPECT_EQ(call.env["GIT_COMMITTER_EMAIL"], "one@example.com");
  EXPECT_THAT(call.env["GIT_SSH_COMMAND"], HasSubstr("id_dev1"));

  ASSERT_TRUE(
      eventually([&] { return testenv::ReadFile(cfgDir + "/activity.log").find(" new\n") != std::string::npos; }));
  EXPECT_THAT(testenv::ReadFile(cfgDir + "/activity.log"),
              HasSubstr(config::activityLine("", "dev1", "shop", "dev1/login", "new")));
  // The records come last, after the session was dressed.
  const std::string left = tmuxOut({"show-options", "-v", "-t", "=" + name + ":", "@zor-status-left"});
  EXPECT_THAT(left, HasSubstr(" dev1 — "));
  EXPECT_THAT(left, EndsWith(" | shop | Conversation 1 | dev1/login "));
  EXPECT_EQ(tmuxOut({"show-options", "-v", "-t", "=" + name + ":", "@zor-status-right"}),
            "https://shop-dev1-login." + config::Domain());
  EXPECT_THAT(tmuxOut({"display-message", "-p", "-t", "=" + name + ":", "#{E:status-right}"}),
              HasSubstr("https://shop-dev1-login." + config::Domain() + " | "));

  const std::string panePid = tmuxOut({"display-message", "-p", "-t", "=" + name + ":", "#{pane_pid}"});

  // The launcher hands over and ends.
  ASSERT_TRUE(h.WaitForExit(30s)) << h.Capture();
  const int64_t xpAfterFirst = xp();
  EXPECT_EQ(xpAfterFirst, recounted + 5);

  // A second run resumes the same conversation; its session is left running.
  ASSERT_TRUE(h.Start("/opt/claude-code/kvx shop dev1/login"));
  ASSERT_TRUE(h.WaitFor("CHOIX DU CLI")) << h.Capture();
  h.Type("2");
  ASSERT_TRUE(h.WaitFor("Fils existants")) << h.Capture();
  // The row is drawn "inactive" until tmux's list of sessions comes back.
  EXPECT_TRUE(h.WaitFor("Conversation 1  active")) << h.Capture();
  h.Keys({"Down"});
  h.Keys({"Enter"});
  ASSERT_TRUE(eventually([&] {
    auto f = config::DecodeSessions(testenv::ReadFile(cfgDir + "/sessions.json"));
    return f.conversations.size() == 1 && f.conversations[0].last_action == "resume";
  })) << h.Capture();
  ASSERT_TRUE(h.WaitForExit(30s)) << h.Capture();
  EXPECT_EQ(xp(), xpAfterFirst + 5);
  EXPECT_TRUE(sessionExists(name));
  EXPECT_EQ(tmuxOut({"display-message", "-p", "-t", "=" + name + ":", "#{pane_pid}"}), panePid);
  EXPECT_EQ(h.bin().Calls("claude").size(), 1u);
  EXPECT_THAT(testenv::ReadFile(cfgDir + "/activity.log"),
              HasSubstr(config::activityLine("", "dev1", "shop", "dev1/login", "resume")));
}

// A project or workspace whose base skills are the whole of a large
// catalogue: the launch still opens its session, and the agent starts with a
// context that names every one of them.
class ManyBaseSkills : public ::testing::TestWithParam<bool> {};

TEST_P(ManyBaseSkills, LaunchAndTheAgentsContextNamesThemAll) {
  const bool automator = GetParam();
  e2e::Harness h;
  if (!h.available()) GTEST_SKIP() << "needs root for a private mount namespace";
  const std::string cfgDir = h.home() + "/.config/claude-code";
  testenv::WriteFile(cfgDir + "/accounts.json", R"({"accounts":[
    {"name":"dev1","plan":"max","github_key":"id_dev1","git_name":"Dev One","git_email":"one@example.com",
     "welcomed":true,"tutorial_done":true}
  ],"api_backup":{"key":""}})");
  config::SessionsFile settings;
  config::ProjectSettings chosen;
  chosen.project = automator ? config::AutomatorProjectSettingsKey("veille") : "shop";
  for (int i = 0; i < 5000; ++i) chosen.base_skills.push_back(fmt::format("base-skill-{:013}", i));
  chosen.updated_at = "2026-01-01T00:00:00Z";
  settings.project_settings.push_back(chosen);
  testenv::WriteFile(cfgDir + "/sessions.json", config::EncodeSessions(settings));

  // The agent keeps the context file it found at its start.
  const std::string seen = h.path("context-at-start");
  // Copied under another name and renamed, so the test never reads a copy
  // still being written.
  h.bin().Add("claude", 0, "FAKE-CLAUDE-RAN\n", {},
              "cp CLAUDE.md '" + seen + ".part' && mv '" + seen + ".part' '" + seen + "'; sleep 600");
  for (const char* p : {"sudo", "gh", "npm"}) h.bin().Add(p);
  if (automator) {
    h.AddSetup(
        "mkdir -p /opt/automator/veille && printf '%s' '{\"name\":\"veille\",\"icon\":\"🤖\",\"created_by\":\"dev1\","
        "\"created_at\":\"2026-01-01T00:00:00Z\"}' > /opt/automator/veille/.automator.json");
    ASSERT_TRUE(h.Start("/opt/claude-code/kvx"));
    ASSERT_TRUE(h.ReachHome()) << h.Capture();
    h.Type("2");
    ASSERT_TRUE(h.WaitFor("ATELIERS AUTOMATOR")) << h.Capture();
    ASSERT_TRUE(h.WaitFor("veille")) << h.Capture();
    h.Keys({"Enter"});
  } else {
    h.AddSetup("git clone -q '" + testenv::MakeBareRepo(h.path("remotes"), "shop") + "' /opt/projects/shop");
    ASSERT_TRUE(h.Start("/opt/claude-code/kvx shop main"));
  }
  ASSERT_TRUE(h.WaitFor("CHOIX DU CLI")) << h.Capture();
  h.Type("2");
  ASSERT_TRUE(h.WaitFor("Nouvelle conversation")) << h.Capture();
  h.Type("n");

  ASSERT_TRUE(eventually([&] { return h.bin().Calls("claude").size() == 1 && testenv::Exists(seen); }, 60s))
      << h.Capture();
  EXPECT_EQ(h.bin().Calls("claude")[0].cwd, automator ? "/opt/automator/veille" : "/opt/projects/shop");
  const std::string context = testenv::ReadFile(seen);
  size_t named = 0;
  for (const auto& id : chosen.base_skills) named += context.find("Skill de base : `" + id + "`") != std::string::npos;
  EXPECT_EQ(named, chosen.base_skills.size()) << context.size() << " bytes";
}

INSTANTIATE_TEST_SUITE_P(LaunchE2E, ManyBaseSkills, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Automator" : "Code"; });

// A branch a colleague pushed after the project was cloned, opened by its
// name: the launch fetches it and opens its worktree; a branch origin does
// not have either stops at the worktree row, which says so.
TEST(LaunchE2E, ABranchNamedOnTheCommandLineIsFetchedWhenOnlyOriginHasIt) {
  e2e::Harness h;
  if (!h.available()) GTEST_SKIP() << "needs root for a private mount namespace";
  const std::string cfgDir = h.home() + "/.config/claude-code";
  testenv::WriteFile(cfgDir + "/accounts.json", R"({"accounts":[
    {"name":"dev1","plan":"max","git_name":"Dev One","git_email":"one@example.com"}
  ],"api_backup":{"key":""}})");
  const std::vector<std::string> ident = {"GIT_AUTHOR_NAME=T", "GIT_AUTHOR_EMAIL=t@example.com", "GIT_COMMITTER_NAME=T",
                                          "GIT_COMMITTER_EMAIL=t@example.com"};
  std::string bare = testenv::MakeBareRepo(h.path("remotes"), "shop");
  std::string colleague = h.path("remotes/colleague");
  testenv::MustRun({"git", "clone", "-q", bare, colleague});
  testenv::MustRun({"git", "checkout", "-q", "-b", "selim/fresh"}, colleague);
  testenv::WriteFile(colleague + "/fresh.txt", "fresh\n");
  testenv::MustRun({"git", "add", "fresh.txt"}, colleague);
  testenv::MustRun({"git", "commit", "-q", "-m", "fresh"}, colleague, ident);
  const std::string tip = testenv::MustRun({"git", "rev-parse", "HEAD"}, colleague);
  // The project is cloned first; the colleague pushes afterwards.
  h.AddSetup("git clone -q '" + bare + "' /opt/projects/shop");
  h.AddSetup("git -C '" + colleague + "' push -q origin selim/fresh");
  h.bin().Add("claude", 0, "FAKE-CLAUDE-RAN\n", {},
              "git rev-parse HEAD > '" + h.path("head") + "'\n" + testenv::InteractiveAgent(0, 0, h.path("typed")));
  for (const char* p : {"sudo", "gh", "npm"}) h.bin().Add(p);

  ASSERT_TRUE(h.Start("/opt/claude-code/kvx shop selim/fresh"));
  ASSERT_TRUE(h.WaitFor("CHOIX DU CLI")) << h.Capture();
  h.Type("2");
  ASSERT_TRUE(h.WaitFor("CONVERSATIONS")) << h.Capture();
  h.Keys({"Enter"});
  ASSERT_TRUE(eventually([&] { return h.bin().Calls("claude").size() == 1; })) << h.Capture();
  EXPECT_EQ(h.bin().Calls("claude")[0].cwd, "/opt/projects/.shop-worktrees/selim-fresh");
  ASSERT_TRUE(eventually([&] { return testenv::ReadFile(h.path("head")) == tip; }))
      << testenv::ReadFile(h.path("head"));
  ASSERT_TRUE(h.WaitForExit(30s)) << h.Capture();

  ASSERT_TRUE(h.Start("/opt/claude-code/kvx shop nobody/here"));
  ASSERT_TRUE(h.WaitFor("CHOIX DU CLI")) << h.Capture();
  h.Type("2");
  ASSERT_TRUE(h.WaitFor("CONVERSATIONS")) << h.Capture();
  h.Keys({"Enter"});
  ASSERT_TRUE(h.WaitFor("la branche nobody/here n'existe ni dans ce dépôt ni sur origin", 30s)) << h.Capture();
  EXPECT_THAT(h.Capture(), HasSubstr("✗ Worktree"));
  EXPECT_EQ(h.bin().Calls("claude").size(), 1u);
  h.Keys({"C-c"});
  EXPECT_TRUE(h.WaitForExit(30s)) << h.Capture();
}

// A project made outside kvx may be named with a leading "-". Its session
// ends before the attach: the launcher starts again on its page, the name
// never taken for a flag ("flag provided but not defined: -moi", and the
// developer out of the launcher).
TEST(LaunchE2E, ASessionEndedBeforeTheAttachBringsBackAProjectNamedWithAHyphen) {
  e2e::Harness h;
  if (!h.available()) GTEST_SKIP() << "needs root for a private mount namespace";
  h.bin().Add("claude", 0, "FAKE-CLAUDE-RAN\n", {}, "sleep 600");
  oneDeveloperAndProject(h, "-moi");

  ASSERT_TRUE(h.Start("/opt/claude-code/kvx -- -moi main"));
  ASSERT_TRUE(h.WaitFor("CHOIX DU CLI")) << h.Capture();
  h.Type("2");
  ASSERT_TRUE(h.WaitFor("CONVERSATIONS")) << h.Capture();
  // Every session made from now on ends at once, before any attach.
  h.Tmux({"set-hook", "-g", "session-created", "kill-session"});
  h.Keys({"Enter"});
  ASSERT_TRUE(h.WaitFor("choisis à nouveau", 30s)) << h.Capture();
  EXPECT_THAT(h.Capture(), HasSubstr("→ -moi · main"));
  EXPECT_TRUE(h.SessionAlive());
  h.Keys({"C-c"});
  EXPECT_TRUE(h.WaitForExit(30s)) << h.Capture();
}

// A Claude Code that stops at once on an error and reads nothing (a login or
// configuration error), started from the launcher, which types its lines into
// a fresh session once its agent reads keys, from 3 s after the hand-off and
// until the first run is over, at most a minute. The developer answers "1" at
// each menu meanwhile: no line meant for the first run goes to a later one or
// answers a menu, and once the typing's time is over the session still waits
// at its menu with the failure on screen.
TEST(LaunchE2E, TheLinesTypedAfterTheHandOffNeverAnswerTheSessionsMenu) {
  e2e::Harness h;
  if (!h.available()) GTEST_SKIP() << "needs root for a private mount namespace";
  h.bin().Add("claude", 1, "Erreur : connexion impossible\n", {}, "sleep 1.5");
  const std::string cfgDir = oneDeveloperAndProject(h, "shop");

  // Outside tmux, as from an SSH login: the attach keeps the launcher, and its
  // typing, alive for as long as the typing may take.
  ASSERT_TRUE(h.Start("env -u TMUX /opt/claude-code/kvx shop main", 80, 24));
  ASSERT_TRUE(h.WaitFor("CHOIX DU CLI")) << h.Capture();
  h.Type("2");
  ASSERT_TRUE(h.WaitFor("CONVERSATIONS")) << h.Capture();
  h.Keys({"Enter"});
  std::string name;
  ASSERT_TRUE(eventually([&] {
    auto f = config::DecodeSessions(testenv::ReadFile(cfgDir + "/sessions.json"));
    if (f.conversations.size() != 1) return false;
    name = tmux::SessionNameForConversation("shop", "main", "claude", f.conversations[0].id);
    return true;
  })) << h.Capture();
  auto format = [&](const std::string& f) { return h.Tmux({"display-message", "-p", "-t", "=" + name + ":", f}); };
  // Attached: the hand-off, and its typing's start, are behind.
  ASSERT_TRUE(eventually([&] { return format("#{session_attached}") == "1"; })) << h.Capture();
  const auto handedOff = std::chrono::steady_clock::now();

  auto screen = [&] { return h.Tmux({"capture-pane", "-p", "-J", "-t", "=" + name + ":"}); };
  // At the menu: its prompt is the last line, and the agent's runs so far are over.
  auto atMenu = [&](size_t runs) {
    if (h.bin().Calls("claude").size() != runs || !format("#{@kvx-agent}").empty()) return false;
    std::string shown = platform::text::TrimRight(screen(), " \n");
    return shown.ends_with("Choix [5] :");
  };
  size_t runs = 1;
  while (std::chrono::steady_clock::now() < handedOff + 20s) {
    ASSERT_TRUE(eventually([&] { return atMenu(runs); }, 20s)) << "run " << runs << ":\n" << screen();
    h.Tmux({"send-keys", "-t", "=" + name + ":", "-l", "1"});
    h.Tmux({"send-keys", "-t", "=" + name + ":", "Enter"});
    ++runs;
  }
  ASSERT_TRUE(eventually([&] { return atMenu(runs); }, 20s)) << "run " << runs << ":\n" << screen();
  std::this_thread::sleep_until(handedOff + 25s);
  EXPECT_TRUE(atMenu(runs)) << screen();
  EXPECT_THAT(screen(), HasSubstr("⚠️  claude s'est arrêté en erreur (code de sortie 1)."));
  EXPECT_EQ(format("#{pane_dead}"), "0");
  // The terminal echoes what is typed to an agent that reads nothing: lines
  // typed at all went to the first run, before its menu.
  const std::string history = h.Tmux({"capture-pane", "-p", "-J", "-S", "-", "-t", "=" + name + ":"});
  const size_t firstMenu = history.find("Session terminée");
  for (const char* line : {"/color", "/rename"}) {
    const size_t typed = history.find(line);
    EXPECT_TRUE(typed == std::string::npos || typed < firstMenu) << line << "\n" << history;
  }
}

// On a loaded server Claude Code takes many seconds to read keys. The
// launcher, run inside tmux, where the switch returns at once, lives on for
// its typing until the agent reads keys (here 10 s after it starts, then it
// draws a second later), and each line then arrives alone.
TEST(LaunchE2E, TheLinesWaitForAnAgentSlowToReadKeys) {
  e2e::Harness h;
  if (!h.available()) GTEST_SKIP() << "needs root for a private mount namespace";
  const std::string typed = h.path("typed");
  h.bin().Add("claude", 0, "", {}, testenv::InteractiveAgent(10, 1, typed));
  const std::string cfgDir = oneDeveloperAndProject(h, "shop");

  ASSERT_TRUE(h.Start("/opt/claude-code/kvx shop main"));
  ASSERT_TRUE(h.WaitFor("CHOIX DU CLI")) << h.Capture();
  h.Type("2");
  ASSERT_TRUE(h.WaitFor("CONVERSATIONS")) << h.Capture();
  h.Keys({"Enter"});
  // The launcher ends once its typing has.
  ASSERT_TRUE(eventually([&] { return h.bin().Calls("claude").size() == 1; })) << h.Capture();
  ASSERT_TRUE(h.WaitForExit(60s)) << h.Capture();
  const auto lines = platform::text::Split(platform::text::TrimRight(testenv::ReadFile(typed), "\n"), "\n");
  ASSERT_GE(lines.size(), 2u) << testenv::ReadFile(typed);
  EXPECT_THAT(lines[0], ::testing::MatchesRegex("/color [a-z]+"));
  EXPECT_EQ(lines[1], "/rename shop — main");
  // Then the preview note, when the launch recorded a site for the branch.
  for (size_t i = 2; i < lines.size(); ++i) EXPECT_THAT(lines[i], ::testing::StartsWith("Note: la preview ")) << i;
  // None came while the agent kept line mode: the terminal would have echoed it.
  auto f = config::DecodeSessions(testenv::ReadFile(cfgDir + "/sessions.json"));
  ASSERT_EQ(f.conversations.size(), 1u);
  const std::string name = tmux::SessionNameForConversation("shop", "main", "claude", f.conversations[0].id);
  const std::string history = h.Tmux({"capture-pane", "-p", "-J", "-S", "-", "-t", "=" + name + ":"});
  EXPECT_THAT(history, HasSubstr("ready>"));
  for (const auto& line : lines) EXPECT_THAT(history, ::testing::Not(HasSubstr(line))) << history;
}
