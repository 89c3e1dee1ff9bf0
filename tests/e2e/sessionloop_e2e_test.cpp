// The session loop as tmux runs it: fake agents, the post-session menu
// answered with send-keys, an account switch, and quitting.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <thread>

#include "e2e/harness.h"
#include "platform/fsx.h"
#include "platform/text.h"
#include "support/testenv.h"

using namespace std::chrono_literals;

namespace {

template <class F>
bool eventually(F pred, std::chrono::milliseconds timeout = 20s) {
  auto end = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < end) {
    if (pred()) return true;
    std::this_thread::sleep_for(50ms);
  }
  return false;
}

bool has(const std::vector<std::string>& args, const std::string& a) {
  return std::find(args.begin(), args.end(), a) != args.end();
}

// One developer, dev1, without a GitHub login.
void writeDevOne(const e2e::Harness& h) {
  testenv::WriteFile(
      h.home() + "/.config/claude-code/accounts.json",
      R"({"accounts":[{"name":"dev1","plan":"max","git_name":"Dev One","git_email":"one@example.com"}],"api_backup":{"key":""}})");
}

}  // namespace

TEST(SessionLoopE2E, AgentMenuResumeSwitchAndQuit) {
  e2e::Harness h;
  if (!h.available()) GTEST_SKIP() << "needs root for a private mount namespace";
  const std::string cfgDir = h.home() + "/.config/claude-code";
  testenv::WriteFile(cfgDir + "/accounts.json", R"({"accounts":[
    {"name":"dev1","plan":"max","github_key":"id_dev1","git_name":"Dev One","git_email":"one@example.com","color":"#ff0000"},
    {"name":"dev2","plan":"pro","github_key":"id_dev2","git_name":"Dev Two","git_email":"two@example.com","github_user":"devtwo","color":"#00ff00"}
  ],"api_backup":{"key":""}})");
  const std::string id = "20260101-000000-abcdef12";
  testenv::WriteFile(
      cfgDir + "/sessions.json",
      R"({"conversations":[{"id":")" + id +
          R"(","title":"Conversation 1","user":"dev1","project":"shop","branch":"dev1/login","cli":"claude","tmux_session":"e2e","created_at":"2026-01-01T00:00:00Z","updated_at":"2026-01-01T00:00:00Z","last_action":"new"}]})");
  const std::vector<std::string> recorded = {"GIT_AUTHOR_NAME", "GIT_AUTHOR_EMAIL", "GIT_COMMITTER_NAME",
                                             "GIT_SSH_COMMAND"};
  // The agent reads its pane's mark, which the hand-off typing checks. The
  // loop sets it beside the agent's start, not before: the agent waits for it
  // (up to 20 s) as the hand-off does, and records what it finds.
  const std::string mark = h.path("agent-mark");
  h.bin().Add("claude", 0, "FAKE-CLAUDE-RAN\n", recorded,
              "i=0; while [ $i -lt 400 ] && [ -z \"$(tmux show-options -pqv -t \"$TMUX_PANE\" @kvx-agent)\" ]; do "
              "sleep 0.05; i=$((i+1)); done; tmux show-options -pqv -t \"$TMUX_PANE\" @kvx-agent >> '" +
                  mark + "'");
  h.bin().Add("gh");

  const std::string cmd =
      "/opt/claude-code/kvx --session-loop --user dev1 --project shop --branch dev1/login --workdir " + h.work() +
      " --cli claude --conversation-id " + id + " --conversation-title 'Conversation 1'";
  ASSERT_TRUE(h.Start(cmd));

  // First pass: a fresh agent run with dev1's identity, context and preview blocks written.
  ASSERT_TRUE(h.WaitFor("Choix [5] :")) << h.Capture();
  auto calls = h.bin().Calls("claude");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].cwd, h.work());
  EXPECT_FALSE(has(calls[0].args, "--resume"));
  EXPECT_EQ(calls[0].env["GIT_AUTHOR_NAME"], "Dev One");
  EXPECT_EQ(calls[0].env["GIT_AUTHOR_EMAIL"], "one@example.com");
  EXPECT_NE(calls[0].env["GIT_SSH_COMMAND"].find("id_dev1"), std::string::npos);
  EXPECT_NE(testenv::ReadFile(h.work() + "/CLAUDE.md").find("KORVEL-CODE-CONTEXT-START"), std::string::npos);
  EXPECT_NE(testenv::ReadFile(h.work() + "/.env.local").find("https://shop-dev1-login."), std::string::npos);
  EXPECT_NE(h.Capture().find("Session terminée · shop · Conversation 1 · dev1/login"), std::string::npos);
  // Marked as running Claude Code while it ran, and no longer at the menu.
  EXPECT_EQ(testenv::ReadFile(mark), "claude\n");
  EXPECT_EQ(h.Format("#{@kvx-agent}"), "");

  // "2": the agent runs again with its resume switch.
  h.Type("2");
  h.Keys({"Enter"});
  ASSERT_TRUE(eventually([&] { return h.bin().Calls("claude").size() == 2; })) << h.Capture();
  EXPECT_TRUE(has(h.bin().Calls("claude")[1].args, "--resume"));

  // "3" then "1": switch to dev2, who resumes with their own identity.
  ASSERT_TRUE(eventually([&] {
    auto screen = h.Capture();
    return platform::text::Split(screen, "Choix [5] :").size() >= 3;
  })) << h.Capture();
  h.Type("3");
  h.Keys({"Enter"});
  ASSERT_TRUE(h.WaitFor("Switcher vers :")) << h.Capture();
  h.Type("1");
  h.Keys({"Enter"});
  ASSERT_TRUE(eventually([&] { return h.bin().Calls("claude").size() == 3; })) << h.Capture();
  auto third = h.bin().Calls("claude")[2];
  EXPECT_TRUE(has(third.args, "--resume"));
  EXPECT_EQ(third.env["GIT_AUTHOR_NAME"], "Dev Two");
  EXPECT_NE(third.env["GIT_SSH_COMMAND"].find("id_dev2"), std::string::npos);
  char link[512] = {};
  ASSERT_GT(::readlink((h.home() + "/.claude").c_str(), link, sizeof link - 1), 0);
  EXPECT_EQ(std::string(link), h.home() + "/.claude-users/dev2");
  // The account-wide switch runs beside the agent's start.
  EXPECT_TRUE(eventually([&] {
    auto gh = h.bin().Calls("gh");
    return !gh.empty() && gh.back().args == std::vector<std::string>{"auth", "switch", "--user", "devtwo"};
  }));
  std::string activity = testenv::ReadFile(cfgDir + "/activity.log");
  EXPECT_NE(activity.find(" resume\n"), std::string::npos) << activity;
  EXPECT_NE(activity.find("dev2       shop           dev1/login                     switch-429\n"), std::string::npos)
      << activity;

  // "5": goodbye, and the tmux session ends with the loop.
  ASSERT_TRUE(eventually([&] { return platform::text::Split(h.Capture(), "Choix [5] :").size() >= 4; })) << h.Capture();
  h.Type("5");
  h.Keys({"Enter"});
  EXPECT_TRUE(h.WaitForExit()) << h.Capture();
  std::string sessions = testenv::ReadFile(cfgDir + "/sessions.json");
  EXPECT_NE(sessions.find("\"last_action\": \"active\""), std::string::npos) << sessions;
}

TEST(SessionLoopE2E, UnknownUserEndsWithStatusOneBeforeTouchingTheWorkFolder) {
  e2e::Harness h;
  if (!h.available()) GTEST_SKIP() << "needs root for a private mount namespace";
  h.bin().Add("claude");
  ASSERT_TRUE(h.Start("/opt/claude-code/kvx --session-loop --user ghost --project shop --branch main --workdir " +
                      h.work() + "; echo \"status=$?\"; sleep 30"));
  ASSERT_TRUE(h.WaitFor("status=1")) << h.Capture();
  EXPECT_NE(h.Capture().find("Utilisateur \"ghost\" non trouvé"), std::string::npos);
  EXPECT_FALSE(testenv::Exists(h.work() + "/CLAUDE.md"));
  EXPECT_TRUE(h.bin().Calls("claude").empty());
}

TEST(SessionLoopE2E, AnAgentThatCannotStartIsNamedBeforeTheMenu) {
  e2e::Harness h;
  if (!h.available()) GTEST_SKIP() << "needs root for a private mount namespace";
  writeDevOne(h);
  h.bin().Add("gh");
  // Only the fakes and the system's own tools: no codex, whatever the machine has installed elsewhere.
  ASSERT_TRUE(h.Start("PATH=" + h.bin().dir() +
                          ":/usr/bin:/bin /opt/claude-code/kvx --session-loop --user dev1 "
                          "--project shop --branch main --cli codex --workdir " +
                          h.work(),
                      80, 24));
  ASSERT_TRUE(h.WaitFor("Choix [5] :")) << h.Capture();
  std::string screen = h.Capture();
  auto line = screen.find("⚠️  codex n'est pas installé sur ce serveur (introuvable dans le PATH)");
  ASSERT_NE(line, std::string::npos) << screen;
  EXPECT_LT(line, screen.find("Session terminée")) << screen;
}

// Sessions live for days: an account added to the team after the session
// started is offered when the developer asks to switch.
TEST(SessionLoopE2E, SwitchOffersTheAccountsOfNow) {
  e2e::Harness h;
  if (!h.available()) GTEST_SKIP() << "needs root for a private mount namespace";
  const std::string accounts = h.home() + "/.config/claude-code/accounts.json";
  const std::string dev1 = R"({"name":"dev1","plan":"max","git_name":"Dev One","git_email":"one@example.com"})";
  const std::string dev2 = R"({"name":"dev2","plan":"pro","git_name":"Dev Two","git_email":"two@example.com"})";
  testenv::WriteFile(accounts, R"({"accounts":[)" + dev1 + R"(],"api_backup":{"key":""}})");
  const std::string later = h.path("accounts-later.json");
  testenv::WriteFile(later, R"({"accounts":[)" + dev1 + "," + dev2 + R"(],"api_backup":{"key":""}})");
  // While the first agent runs, a colleague's account is added.
  h.bin().Add("claude", 0, "", {"GIT_AUTHOR_NAME"}, "cp '" + later + "' '" + accounts + "'");
  h.bin().Add("gh");
  ASSERT_TRUE(h.Start(
      "/opt/claude-code/kvx --session-loop --user dev1 --project shop --branch main --workdir " + h.work(), 80, 24));
  ASSERT_TRUE(h.WaitFor("Choix [5] :")) << h.Capture();
  h.Type("3");
  h.Keys({"Enter"});
  ASSERT_TRUE(h.WaitFor("Switcher vers :")) << h.Capture();
  EXPECT_EQ(h.Capture().find("Pas d'autre compte disponible."), std::string::npos) << h.Capture();
  EXPECT_NE(h.Capture().find("Dev Two (pro)"), std::string::npos) << h.Capture();
  h.Type("1");
  h.Keys({"Enter"});
  ASSERT_TRUE(eventually([&] { return h.bin().Calls("claude").size() == 2; })) << h.Capture();
  EXPECT_EQ(h.bin().Calls("claude")[1].env["GIT_AUTHOR_NAME"], "Dev Two");
}

// An agent that stops at once on an error and reads nothing: a line typed
// for it while it ran (the launcher types its own into a fresh Claude Code)
// waits in the terminal's input, and is no answer to the menu that follows.
TEST(SessionLoopE2E, WhatWasTypedForTheAgentDoesNotAnswerTheMenu) {
  e2e::Harness h;
  if (!h.available()) GTEST_SKIP() << "needs root for a private mount namespace";
  writeDevOne(h);
  h.bin().Add("claude", 1, "Erreur : configuration illisible\n", {},
              "tmux send-keys -t \"$TMUX_PANE\" -l '/color red' && tmux send-keys -t \"$TMUX_PANE\" Enter; sleep 0.5");
  h.bin().Add("gh");
  ASSERT_TRUE(h.Start(
      "/opt/claude-code/kvx --session-loop --user dev1 --project shop --branch main --workdir " + h.work(), 80, 24));
  ASSERT_TRUE(h.WaitFor("Choix [5] :")) << h.Capture();
  EXPECT_NE(h.Capture().find("⚠️  claude s'est arrêté en erreur (code de sortie 1)."), std::string::npos)
      << h.Capture();
  // The menu still waits for the developer's own answer.
  h.Type("1");
  h.Keys({"Enter"});
  ASSERT_TRUE(eventually([&] { return h.bin().Calls("claude").size() == 2; })) << h.Capture();
  auto history = [&] { return h.Tmux({"capture-pane", "-p", "-J", "-S", "-", "-t", "=e2e:"}); };
  ASSERT_TRUE(eventually([&] { return platform::text::Split(history(), "Choix [5] :").size() >= 3; })) << history();
  // Dropped unread, not even taken for a wrong answer.
  EXPECT_EQ(history().find("Choix non reconnu"), std::string::npos) << history();
  EXPECT_EQ(history().find("À plus"), std::string::npos) << history();
  EXPECT_TRUE(h.SessionAlive());
}

namespace {

// The account's ~/.claude, moved by a colleague's launch or onboarding.
void colleagueMovesTheLink(const e2e::Harness& h, const std::string& to) {
  const std::string folder = h.home() + "/.claude-users/" + to;
  ASSERT_TRUE(platform::fsx::MkdirAll(folder, 0700));
  ASSERT_TRUE(platform::fsx::ReplaceSymlink(folder, h.home() + "/.claude", h.home() + "/.claude.colleague"));
}

// Two developers, with their GitHub logins when `github` is set.
void writeAliceAndVasco(const e2e::Harness& h, bool github) {
  const std::string alice = github ? R"(,"github_user":"alice-gh")" : "";
  const std::string vasco = github ? R"(,"github_user":"vasco-gh")" : "";
  testenv::WriteFile(h.home() + "/.config/claude-code/accounts.json",
                     R"({"accounts":[{"name":"alice","plan":"max","git_name":"Alice","git_email":"alice@example.com")" +
                         alice +
                         R"(},{"name":"vasco","plan":"pro","git_name":"Vasco","git_email":"vasco@example.com")" +
                         vasco + R"(}],"api_backup":{"key":""}})");
}

// "5" at the menu, once it asks (the menu drops what was typed before): the
// loop ends, and its tmux session with it.
void quitLoop(const e2e::Harness& h) {
  ASSERT_TRUE(testenv::Eventually([&] {
    return platform::text::TrimRight(h.Capture(), " \n").ends_with("Choix [5] :");
  })) << h.Capture();
  h.Type("5");
  h.Keys({"Enter"});
  EXPECT_TRUE(h.WaitForExit()) << h.Capture();
}

std::vector<std::string> lines(const std::string& path) {
  auto all = platform::text::Split(testenv::ReadFile(path), "\n");
  if (!all.empty() && all.back().empty()) all.pop_back();
  return all;
}

}  // namespace

// ~/.claude and the GitHub CLI's login belong to the whole Unix account, and
// a colleague's launch moves them while the menu waits: "1", "2" and, after
// "3", the colleague chosen, each start on the account the loop runs as, and
// its Claude Code keeps to that developer's folder.
TEST(SessionLoopE2E, EveryMenuRestartTakesBackTheFolderAndTheGitHubLogin) {
  e2e::Harness h;
  if (!h.available()) GTEST_SKIP() << "needs root for a private mount namespace";
  writeAliceAndVasco(h, true);
  // Claude Code as far as its folders go: where ~/.claude led as it started,
  // and the folder it wrote its transcript into.
  const std::string starts = h.path("starts");
  h.bin().Add("claude", 0, "", {"CLAUDE_CONFIG_DIR"},
              std::string(testenv::kClaudeFolders) +
                  "mkdir -p \"$dir/projects\" && echo turn >> \"$dir/projects/t.jsonl\"\n"
                  "echo \"$(readlink \"$HOME/.claude\") $(cd \"$dir\" && pwd -P)\" >> '" +
                  starts + "'");
  h.bin().Add("gh");
  ASSERT_TRUE(
      h.Start("/opt/claude-code/kvx --session-loop --user alice --project shop --branch main --workdir " + h.work()));
  const std::string alice = h.home() + "/.claude-users/alice";
  const std::string vasco = h.home() + "/.claude-users/vasco";
  // The menu waits for an answer: its prompt is the pane's last line.
  auto atMenu = [&] { return platform::text::TrimRight(h.Capture(), " \n").ends_with("Choix [5] :"); };
  ASSERT_TRUE(testenv::Eventually(atMenu)) << h.Capture();

  struct Step {
    const char* answer;
    std::string runsAs;  // the folder its agent keeps to
    std::string ghUser;  // the GitHub login switched to just before
    bool resumes;
  };
  const std::vector<Step> steps = {
      {"1", alice, "alice-gh", false}, {"2", alice, "alice-gh", true}, {"3", vasco, "vasco-gh", true}};
  size_t agents = 1;
  for (const auto& step : steps) {
    SCOPED_TRACE(step.answer);
    // Meanwhile a colleague launched: the link is theirs, and so is gh's login.
    colleagueMovesTheLink(h, "selim");
    const size_t ghBefore = h.bin().Calls("gh").size();
    h.Type(step.answer);
    h.Keys({"Enter"});
    if (std::string(step.answer) == "3") {
      ASSERT_TRUE(h.WaitFor("Switcher vers :")) << h.Capture();
      h.Type("1");
      h.Keys({"Enter"});
    }
    ++agents;
    ASSERT_TRUE(testenv::Eventually([&] { return h.bin().Calls("claude").size() == agents && atMenu(); }))
        << h.Capture();
    const auto call = h.bin().Calls("claude").back();
    EXPECT_EQ(call.env.at("CLAUDE_CONFIG_DIR"), step.runsAs);
    EXPECT_EQ(has(call.args, "--resume"), step.resumes);
    EXPECT_EQ(lines(starts).back(), step.runsAs + " " + step.runsAs);
    // The switch runs beside the agent's start, which does not wait for it.
    EXPECT_TRUE(testenv::Eventually([&] {
      const auto gh = h.bin().Calls("gh");
      return gh.size() > ghBefore &&
             gh.back().args == std::vector<std::string>{"auth", "switch", "--user", step.ghUser};
    }));
  }
  EXPECT_EQ(lines(alice + "/projects/t.jsonl").size(), 3u);
  EXPECT_EQ(lines(vasco + "/projects/t.jsonl").size(), 1u);
  EXPECT_FALSE(testenv::Exists(h.home() + "/.claude-users/selim/projects"));
  quitLoop(h);
}

// A real folder at ~/.claude (the team shares it) is used as before: no
// variable, no link to the global file, the shared commands linked inside it.
TEST(SessionLoopE2E, ARealClaudeFolderIsUsedAsBefore) {
  e2e::Harness h;
  if (!h.available()) GTEST_SKIP() << "needs root for a private mount namespace";
  writeAliceAndVasco(h, false);
  testenv::WriteFile(h.home() + "/.claude/.credentials.json", "team\n");
  testenv::WriteFile(h.home() + "/.claude.json", "{\"mcpServers\":{}}");
  h.AddSetup("mkdir -p /opt/claude-code/commands && echo review > /opt/claude-code/commands/review.md");
  const std::string starts = h.path("starts");
  h.bin().Add("claude", 0, "", {"CLAUDE_CONFIG_DIR"},
              std::string(testenv::kClaudeFolders) + "echo \"$dir $global\" >> '" + starts + "'");
  h.bin().Add("gh");
  ASSERT_TRUE(h.Start(
      "/opt/claude-code/kvx --session-loop --user alice --project shop --branch main --workdir " + h.work(), 80, 24));
  ASSERT_TRUE(h.WaitFor("Choix [5] :")) << h.Capture();
  h.Type("3");
  h.Keys({"Enter"});
  ASSERT_TRUE(h.WaitFor("Switcher vers :")) << h.Capture();
  h.Type("1");
  h.Keys({"Enter"});
  ASSERT_TRUE(testenv::Eventually([&] { return lines(starts).size() == 2; })) << h.Capture();
  for (const auto& call : h.bin().Calls("claude")) EXPECT_EQ(call.env.at("CLAUDE_CONFIG_DIR"), "<unset>");
  const std::string shared = h.home() + "/.claude " + h.home() + "/.claude.json";
  EXPECT_EQ(lines(starts), (std::vector<std::string>{shared, shared}));
  EXPECT_FALSE(platform::fsx::IsSymlink(h.home() + "/.claude"));
  EXPECT_EQ(testenv::ReadFile(h.home() + "/.claude/.credentials.json"), "team\n");
  EXPECT_EQ(platform::fsx::ReadLink(h.home() + "/.claude/commands/review.md").value_or(""),
            "/opt/claude-code/commands/review.md");
  // Nothing of the developers' own is made beside the team's folder.
  EXPECT_FALSE(platform::fsx::ExistsNoFollow(h.home() + "/.claude-users"));
  quitLoop(h);
}

namespace {

const char* kTwoAccounts = R"({"accounts":[
    {"name":"alice","plan":"max","git_name":"Alice","git_email":"alice@example.com"},
    {"name":"vasco","plan":"pro","git_name":"Vasco","git_email":"vasco@example.com"}
  ],"api_backup":{"key":""}})";

}  // namespace

// alice's folder still holds the link to the team's ~/.claude.json that an
// earlier launcher made: her first start turns it into a copy of her own,
// with all it held. A server her session adds stays hers; one the team adds
// to ~/.claude.json meanwhile reaches her at her next start.
TEST(SessionLoopE2E, TheDevelopersGlobalFileIsHerOwnAndTheTeamsServersReachIt) {
  e2e::Harness h;
  if (!h.available()) GTEST_SKIP() << "needs root for a private mount namespace";
  testenv::WriteFile(h.home() + "/.config/claude-code/accounts.json", kTwoAccounts);
  const std::string team = h.home() + "/.claude.json";
  testenv::WriteFile(team, R"({"numStartups": 12, "mcpServers": {"docs": {"url": "https://docs.example"}}})");
  const std::string alice = h.home() + "/.claude-users/alice";
  ASSERT_TRUE(platform::fsx::MkdirAll(alice, 0700));
  ASSERT_TRUE(platform::fsx::Symlink(team, alice + "/.claude.json"));
  // Claude Code: the servers it finds in its global file, then one added in
  // the session, written as Claude Code writes.
  const std::string seen = h.path("seen");
  h.bin().Add("claude", 0, "", {"CLAUDE_CONFIG_DIR"},
              std::string(testenv::kClaudeFolders) + testenv::kClaudeGlobalWrites +
                  "jq -c '[.numStartups, (.mcpServers | keys)]' \"$global\" >> '" + seen +
                  "'\n"
                  "claude_save --arg u https://mine.example '.mcpServers.mine = {url: $u}'");
  h.bin().Add("gh");
  ASSERT_TRUE(
      h.Start("/opt/claude-code/kvx --session-loop --user alice --project shop --branch main --workdir " + h.work()));
  ASSERT_TRUE(h.WaitFor("Choix [5] :")) << h.Capture();
  EXPECT_EQ(lines(seen), std::vector<std::string>{R"([12,["docs"]])"});
  EXPECT_FALSE(platform::fsx::IsSymlink(alice + "/.claude.json"));

  testenv::WriteFile(team, R"({"numStartups": 13, "mcpServers": {"tickets": {"command": "tickets-mcp"}}})");
  h.Type("1");
  h.Keys({"Enter"});
  ASSERT_TRUE(testenv::Eventually([&] { return lines(seen).size() == 2; })) << h.Capture();
  EXPECT_EQ(lines(seen).back(), R"([12,["mine","tickets"]])");
  EXPECT_EQ(testenv::ReadFile(team), R"({"numStartups": 13, "mcpServers": {"tickets": {"command": "tickets-mcp"}}})");
  EXPECT_FALSE(platform::fsx::ExistsNoFollow(h.home() + "/.claude-users/vasco/.claude.json"));
  quitLoop(h);
}

// A colleague's launch moves ~/.claude while alice's Claude Code runs: the
// skills it reads through its folder are still alice's.
TEST(SessionLoopE2E, TheSkillsStayTheDevelopersWhenAColleagueMovesTheLink) {
  e2e::Harness h;
  if (!h.available()) GTEST_SKIP() << "needs root for a private mount namespace";
  testenv::WriteFile(h.home() + "/.config/claude-code/accounts.json", kTwoAccounts);
  h.AddSetup(
      "mkdir -p /opt/claude-code/library/skills/review && echo review > "
      "/opt/claude-code/library/skills/review/SKILL.md");
  const std::string seen = h.path("seen");
  h.bin().Add("claude", 0, "", {},
              "mkdir -p \"$HOME/.claude-users/vasco\" && ln -sfn \"$HOME/.claude-users/vasco\" \"$HOME/.claude\"\n" +
                  std::string(testenv::kClaudeFolders) + "readlink -f \"$dir/skills/review\" >> '" + seen + "'");
  h.bin().Add("gh");
  ASSERT_TRUE(
      h.Start("/opt/claude-code/kvx --session-loop --user alice --project shop --branch main --workdir " + h.work()));
  ASSERT_TRUE(h.WaitFor("Choix [5] :")) << h.Capture();
  h.Type("1");
  h.Keys({"Enter"});
  ASSERT_TRUE(testenv::Eventually([&] { return lines(seen).size() == 2; })) << h.Capture();
  const std::string own = h.home() + "/.claude-users/alice/skills-overlay/review";
  EXPECT_EQ(lines(seen), (std::vector<std::string>{own, own}));
  EXPECT_FALSE(platform::fsx::ExistsNoFollow(h.home() + "/.claude-users/vasco/skills-overlay"));
  quitLoop(h);
}

// gh keeps every developer's login but one active login for the whole Unix
// account, whoever switched last. Each start of the loop's agent is handed
// its own developer's token, to the agent alone: not in tmux's environment,
// nor on a command line. An older gh, which cannot give it, leaves the
// agent's environment as it was.
TEST(SessionLoopE2E, TheAgentActsOnGitHubAsItsOwnDeveloper) {
  struct Case {
    bool older;
    std::string token;
  };
  for (const Case& c : {Case{false, "gho_alice-gh"}, Case{true, "<unset>"}}) {
    SCOPED_TRACE(c.older ? "older gh" : "gh 2.40+");
    e2e::Harness h;
    if (!h.available()) GTEST_SKIP() << "needs root for a private mount namespace";
    writeAliceAndVasco(h, true);
    testenv::AddMultiLoginGh(h.bin(), {"alice-gh", "vasco-gh"}, "alice-gh", c.older);
    // What tmux would hand the shells and panes of the session, seen from the agent.
    const std::string tmuxEnv = h.path("tmux-env");
    h.bin().Add("claude", 0, "", {"GH_TOKEN"},
                "{ tmux show-environment; tmux show-environment -g; } >> '" + tmuxEnv + "' 2>&1");
    ASSERT_TRUE(
        h.Start("/opt/claude-code/kvx --session-loop --user alice --project shop --branch main --workdir " + h.work()));
    auto atMenu = [&] { return platform::text::TrimRight(h.Capture(), " \n").ends_with("Choix [5] :"); };
    ASSERT_TRUE(testenv::Eventually(atMenu)) << h.Capture();
    // Meanwhile a colleague's loop switched gh to their login.
    testenv::WriteFile(h.bin().dir() + "/gh.active", "vasco-gh");
    h.Type("1");
    h.Keys({"Enter"});
    ASSERT_TRUE(testenv::Eventually([&] { return h.bin().Calls("claude").size() == 2 && atMenu(); })) << h.Capture();
    for (const auto& call : h.bin().Calls("claude")) {
      EXPECT_EQ(call.env.at("GH_TOKEN"), c.token);
      for (const auto& arg : call.args) EXPECT_EQ(arg.find("gho_"), std::string::npos) << arg;
    }
    const std::string seen = testenv::ReadFile(tmuxEnv);
    EXPECT_NE(seen.find("HOME="), std::string::npos) << seen;  // tmux answered
    EXPECT_EQ(seen.find("gho_"), std::string::npos) << seen;
    EXPECT_EQ(h.Capture().find("gho_"), std::string::npos) << h.Capture();
    quitLoop(h);
  }
}

// A session lives for days, across upgrades: once its program file has been
// replaced (an install renames the new file over it), the next pass is run
// by the installed program, with the pass's flags (here, after "3", the
// account switched to and the resume), and the activity of the menu's
// answer is not written twice. A new file that cannot be run leaves the loop
// going on as it is.
TEST(SessionLoopE2E, AfterAnUpgradeTheNextPassIsRunByTheInstalledProgram) {
  e2e::Harness h;
  if (!h.available()) GTEST_SKIP() << "needs root for a private mount namespace";
  const std::string cfgDir = h.home() + "/.config/claude-code";
  writeAliceAndVasco(h, false);
  h.bin().Add("gh");
  // The new release: a marked program that records how it was started, then
  // runs the build as the next release would.
  const std::string started = h.path("new-release-started");
  h.AddSetup(
      "cp /opt/claude-code/kvx /opt/claude-code/kvx-next\n"
      "printf '#!/bin/sh\\necho \"$*\" >> %s\\nexec /opt/claude-code/kvx-next \"$@\"\\n' '" +
      started + "' > /opt/claude-code/kvx.release && chmod 755 /opt/claude-code/kvx.release");
  // While the first agent runs, the release is installed by a rename; while
  // the second runs, a broken one (not executable) replaces the program the
  // loop now runs.
  h.bin().Add("claude", 0, "", {"GIT_AUTHOR_NAME"},
              "n=$(grep -c '^---$' \"$(dirname \"$0\")/claude.calls\")\n"
              "if [ \"$n\" = 1 ]; then mv /opt/claude-code/kvx.release /opt/claude-code/kvx; fi\n"
              "if [ \"$n\" = 2 ]; then echo broken > /opt/claude-code/kvx-next.new && "
              "mv /opt/claude-code/kvx-next.new /opt/claude-code/kvx-next; fi");
  ASSERT_TRUE(
      h.Start("/opt/claude-code/kvx --session-loop --user alice --project shop --branch main --workdir " + h.work()));
  auto menus = [&] { return platform::text::Split(h.Capture(), "Choix [5] :").size() - 1; };
  ASSERT_TRUE(testenv::Eventually([&] { return menus() == 1; })) << h.Capture();
  EXPECT_FALSE(testenv::Exists(started));
  h.Type("3");
  h.Keys({"Enter"});
  ASSERT_TRUE(h.WaitFor("Switcher vers :")) << h.Capture();
  h.Type("1");
  h.Keys({"Enter"});
  ASSERT_TRUE(testenv::Eventually([&] { return h.bin().Calls("claude").size() == 2 && menus() == 2; })) << h.Capture();
  EXPECT_EQ(platform::text::Trim(testenv::ReadFile(started)),
            "--session-loop --user vasco --project shop --branch main --workdir " + h.work() +
                " --cli claude --initial-resume");
  const auto second = h.bin().Calls("claude")[1];
  EXPECT_EQ(second.env.at("GIT_AUTHOR_NAME"), "Vasco");
  EXPECT_TRUE(has(second.args, "--resume"));
  const std::string activity = testenv::ReadFile(cfgDir + "/activity.log");
  EXPECT_EQ(platform::text::Split(activity, "switch-429").size(), 2u) << activity;

  // The broken file cannot be run: the same program runs the pass.
  h.Type("1");
  h.Keys({"Enter"});
  ASSERT_TRUE(testenv::Eventually([&] { return h.bin().Calls("claude").size() == 3 && menus() >= 3; })) << h.Capture();
  EXPECT_FALSE(has(h.bin().Calls("claude")[2].args, "--resume"));
  EXPECT_EQ(platform::text::Split(testenv::ReadFile(started), "\n").size(), 2u);
  quitLoop(h);
}

// A developer gh holds no login of (before their `gh auth login`): their
// agent still starts, and the pane says beforehand whose login its gh uses.
TEST(SessionLoopE2E, AnAgentWithoutItsGitHubTokenIsSaidToActAsTheActiveLogin) {
  e2e::Harness h;
  if (!h.available()) GTEST_SKIP() << "needs root for a private mount namespace";
  writeAliceAndVasco(h, true);
  testenv::AddMultiLoginGh(h.bin(), {"alice-gh", "selim-gh"}, "selim-gh");
  h.bin().Add("claude", 0, "FAKE-CLAUDE-RAN\n", {"GH_TOKEN"});
  ASSERT_TRUE(
      h.Start("/opt/claude-code/kvx --session-loop --user vasco --project shop --branch main --workdir " + h.work()));
  ASSERT_TRUE(h.WaitFor("Choix [5] :")) << h.Capture();
  const std::string screen = h.Capture();
  const size_t warned =
      screen.find("warn: no GitHub token for vasco-gh (not logged in to gh); the agent's gh will use selim-gh");
  ASSERT_NE(warned, std::string::npos) << screen;
  EXPECT_LT(warned, screen.find("FAKE-CLAUDE-RAN")) << screen;
  EXPECT_EQ(h.bin().Calls("claude").at(0).env.at("GH_TOKEN"), "<unset>");
  quitLoop(h);
}

namespace {

size_t menusShown(const e2e::Harness& h) { return platform::text::Split(h.Capture(), "Choix [5] :").size() - 1; }

// The loop gives a switch under way a moment (under a second) before it
// kills it; waiting for the switch instead would last the switch's own
// deadline, 30 s. This bound lies far from both, on a loaded machine too.
constexpr auto kNotHeldByTheSwitch = 10s;

// Alice's loop with a gh whose token comes at once and whose `auth switch`
// hangs, each switch's pid added to `pids`: at its first menu, the pid of
// her switch under way; none when it did not get there.
std::optional<pid_t> aliceAtMenuWhileHerSwitchHangs(e2e::Harness& h, const std::string& pids) {
  writeAliceAndVasco(h, true);
  h.bin().Add("gh", 0, "", {},
              "if [ \"$2\" = token ]; then echo \"gho_$4\"; fi\n"
              "if [ \"$2\" = switch ]; then echo $$ >> '" +
                  pids + "'; exec sleep 60; fi");
  if (!h.Start("/opt/claude-code/kvx --session-loop --user alice --project shop --branch main --workdir " + h.work()))
    return std::nullopt;
  if (!testenv::Eventually([&] { return menusShown(h) == 1 && testenv::Exists(pids); })) return std::nullopt;
  return std::stoi(lines(pids).at(0));
}

}  // namespace

// A `gh auth switch` that hangs: a later pass starts no second one for the
// same login, and a quit ends the loop at once, its gh killed and reaped.
TEST(SessionLoopE2E, AQuitDoesNotWaitForAGhSwitchThatHangs) {
  e2e::Harness h;
  if (!h.available()) GTEST_SKIP() << "needs root for a private mount namespace";
  const std::string pids = h.path("gh-switch-pids");
  h.bin().Add("claude");
  const auto gh = aliceAtMenuWhileHerSwitchHangs(h, pids);
  ASSERT_TRUE(gh) << h.Capture();
  h.Type("1");
  h.Keys({"Enter"});
  ASSERT_TRUE(testenv::Eventually([&] { return h.bin().Calls("claude").size() == 2 && menusShown(h) == 2; }))
      << h.Capture();

  h.Type("5");
  h.Keys({"Enter"});
  EXPECT_TRUE(h.WaitForExit(kNotHeldByTheSwitch)) << h.Capture();
  // Neither running nor left unreaped.
  EXPECT_TRUE(::kill(*gh, 0) != 0 && errno == ESRCH);
  EXPECT_EQ(lines(pids).size(), 1u);
}

// After an upgrade the next pass is run by the installed program: a switch
// of the old one that hangs does not hold it back, and is not left behind.
TEST(SessionLoopE2E, TheInstalledProgramRunsTheNextPassThoughAGhSwitchHangs) {
  e2e::Harness h;
  if (!h.available()) GTEST_SKIP() << "needs root for a private mount namespace";
  const std::string pids = h.path("gh-switch-pids");
  h.AddSetup("cp /opt/claude-code/kvx /opt/claude-code/kvx.release");
  h.bin().Add("claude", 0, "", {},
              "[ -e /opt/claude-code/kvx.release ] && mv /opt/claude-code/kvx.release /opt/claude-code/kvx");
  const auto first = aliceAtMenuWhileHerSwitchHangs(h, pids);
  ASSERT_TRUE(first) << h.Capture();
  h.Type("1");
  h.Keys({"Enter"});
  EXPECT_TRUE(testenv::Eventually([&] { return h.bin().Calls("claude").size() == 2; }, kNotHeldByTheSwitch))
      << h.Capture();
  EXPECT_TRUE(::kill(*first, 0) != 0 && errno == ESRCH);
  ASSERT_TRUE(testenv::Eventually([&] { return menusShown(h) == 2; })) << h.Capture();
  quitLoop(h);
}
