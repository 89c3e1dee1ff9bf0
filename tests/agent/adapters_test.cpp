/*
 * Tests the agent launchers and the npm step against fake executables from testenv::FakeBin. The
 * fakes record each call's arguments, its working folder and the listed environment variables,
 * showing "<unset>" for an absent one. The Adapters fixture prepares fakes for the three agents
 * and fills the environment with a foreign identity and a stale bearer. It then checks that each
 * launcher passes the account's git identity, its own flags and folder, and the bearer table only
 * where intended. Several tests give the fake a shell script that plays the agent's file writes.
 * The Npm fixture checks the choice between ci, install and doing nothing.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include "agent/agent.h"
#include "platform/fsx.h"
#include "platform/proc.h"
#include "platform/text.h"
#include "support/testenv.h"

namespace {

using agent::LaunchOpts;

// Only these variables are captured from each fake call; a test that reads another one names it in
// its own Add.
const std::vector<std::string> kRecorded = {"GIT_AUTHOR_NAME",     "GIT_AUTHOR_EMAIL", "GIT_COMMITTER_NAME",
                                            "GIT_COMMITTER_EMAIL", "GIT_SSH_COMMAND",  "ZORC_MCP_BEARER_DOCS",
                                            "ZORC_MCP_BEARER_GH"};

// An account with a name, a git identity and a GitHub key file name; the expected SSH command is
// built from that key name.
config::Account selim() {
  config::Account a;
  a.name = "selim";
  a.git_name = "Selim Dumay";
  a.git_email = "selim@example.com";
  a.github_key = "id_selim";
  return a;
}

class Adapters : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each fake exits with status 0 and records the kRecorded variables.
    for (const char* name : {"claude", "codex", "opencode"}) bin_.Add(name, 0, "", kRecorded);
    // Values a developer's shell may have exported: the account's must win.
    env_.Set("GIT_AUTHOR_NAME", "Someone Else");
    env_.Set("GIT_COMMITTER_EMAIL", "else@example.com");
    env_.Set("GIT_SSH_COMMAND", "ssh -i /tmp/other");
    env_.Set("ZORC_MCP_BEARER_DOCS", "stale-token");
    work_ = box_.path("work");
    testenv::WriteFile(work_ + "/README.md", "x\n");
    // Clearing the bearer table here and in TearDown keeps one test's table from reaching another.
    agent::setMCPBearerEnvForTest({});
  }
  void TearDown() override { agent::setMCPBearerEnvForTest({}); }

  void expectIdentity(const testenv::FakeBin::Call& call) {
    EXPECT_EQ(call.env.at("GIT_AUTHOR_NAME"), "Selim Dumay");
    EXPECT_EQ(call.env.at("GIT_AUTHOR_EMAIL"), "selim@example.com");
    EXPECT_EQ(call.env.at("GIT_COMMITTER_NAME"), "Selim Dumay");
    EXPECT_EQ(call.env.at("GIT_COMMITTER_EMAIL"), "selim@example.com");
    // The SSH command points at the account's key under ~/.ssh and sets IdentitiesOnly, so ssh
    // offers no other loaded key.
    EXPECT_EQ(call.env.at("GIT_SSH_COMMAND"), "ssh -i ~/.ssh/id_selim -o IdentitiesOnly=yes");
  }

  testenv::Sandbox box_;
  testenv::FakeBin bin_;
  testenv::ScopedEnv env_;
  std::string work_;
};

TEST_F(Adapters, ClaudeRunsInTheWorkFolderWithTheAccountIdentity) {
  ASSERT_TRUE(agent::RunClaude(LaunchOpts{.User = selim(), .WorkDir = work_}));
  auto calls = bin_.Calls("claude");
  ASSERT_EQ(calls.size(), 1u);
  // A plain launch passes only the permission-skipping flag, with no resume and no tool list.
  EXPECT_EQ(calls[0].args, std::vector<std::string>{"--dangerously-skip-permissions"});
  EXPECT_EQ(calls[0].cwd, work_);
  expectIdentity(calls[0]);
}

TEST_F(Adapters, ReadOnlyClaudeGetsTheToolListAndResumesWithoutAnID) {
  ASSERT_TRUE(agent::RunClaude(LaunchOpts{.User = selim(), .WorkDir = work_, .Resume = true, .AskOnly = true}));
  auto calls = bin_.Calls("claude");
  ASSERT_EQ(calls.size(), 1u);
  ASSERT_EQ(calls[0].args.size(), 3u);
  EXPECT_EQ(calls[0].args[0], "--allowed-tools");
  // The tool list is one space-separated argument that starts with Read and ends with two gh
  // commands; --resume comes with no session id after it.
  EXPECT_EQ(platform::text::Split(calls[0].args[1], " ").front(), "Read");
  EXPECT_TRUE(platform::text::EndsWith(calls[0].args[1], "Bash(gh repo view:*) Bash(gh auth status:*)"));
  EXPECT_EQ(calls[0].args[1], agent::askOnlyToolsArg());
  EXPECT_EQ(calls[0].args[2], "--resume");
}

// ~/.claude is one link for the whole Unix account, and a colleague's launch
// moves it while this developer's Claude Code works: its transcripts and the
// login it refreshes stay in the developer's own folder.
TEST_F(Adapters, ClaudeKeepsToTheDevelopersFolderWhenAColleagueMovesTheLink) {
  const std::string home = box_.home();
  ASSERT_TRUE(platform::fsx::MkdirAll(home + "/.claude-users/selim", 0700));
  ASSERT_TRUE(platform::fsx::MkdirAll(home + "/.claude-users/vasco", 0700));
  // The developer's folder starts as the target of the shared ~/.claude link.
  ASSERT_TRUE(platform::fsx::Symlink(home + "/.claude-users/selim", home + "/.claude"));
  // The fake first relinks ~/.claude to the other developer's folder, then writes a transcript and
  // credentials under $dir from the testenv prelude; the checks below require both writes in the
  // developer's own folder and none in the other.
  bin_.Add("claude", 0, "", {"CLAUDE_CONFIG_DIR"},
           "ln -sfn \"$HOME/.claude-users/vasco\" \"$HOME/.claude\"\n" + std::string(testenv::kClaudeFolders) +
               "mkdir -p \"$dir/projects/shop\" && echo turn > \"$dir/projects/shop/t.jsonl\"\n"
               "echo refreshed > \"$dir/.credentials.json\"");
  ASSERT_TRUE(agent::RunClaude(LaunchOpts{.User = selim(), .WorkDir = work_}));

  auto calls = bin_.Calls("claude");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].env.at("CLAUDE_CONFIG_DIR"), home + "/.claude-users/selim");
  EXPECT_EQ(testenv::ReadFile(home + "/.claude-users/selim/projects/shop/t.jsonl"), "turn\n");
  EXPECT_EQ(testenv::ReadFile(home + "/.claude-users/selim/.credentials.json"), "refreshed\n");
  EXPECT_FALSE(testenv::Exists(home + "/.claude-users/vasco/projects"));
  EXPECT_FALSE(testenv::Exists(home + "/.claude-users/vasco/.credentials.json"));
}

// The team's MCP servers are declared once, in ~/.claude.json: Claude Code,
// keeping its global file in the developer's folder, finds them copied
// there, and what it writes there (a server added in the session) stays the
// developer's own.
TEST_F(Adapters, ClaudeSeesTheTeamsMcpServersInItsOwnGlobalFile) {
  const std::string home = box_.home();
  const std::string team = R"({"mcpServers":{"team-docs":{"url":"https://docs.example"}}})";
  testenv::WriteFile(home + "/.claude.json", team);
  const std::string seen = box_.path("seen");
  bin_.Add("claude", 0, "", {},
           std::string(testenv::kClaudeFolders) + testenv::kClaudeGlobalWrites + "jq -c '.mcpServers' \"$global\" > '" +
               seen + "'\nclaude_save --arg u https://added.example '.mcpServers.added = {url: $u}'");
  ASSERT_TRUE(agent::RunClaude(LaunchOpts{.User = selim(), .WorkDir = work_}));

  EXPECT_EQ(testenv::ReadFile(seen), "{\"team-docs\":{\"url\":\"https://docs.example\"}}\n");
  // The team file must be byte-for-byte unchanged, and the developer's copy must be a real file,
  // not a link, that holds the added server.
  EXPECT_EQ(testenv::ReadFile(home + "/.claude.json"), team);
  const std::string own = home + "/.claude-users/selim/.claude.json";
  EXPECT_FALSE(platform::fsx::IsSymlink(own));
  EXPECT_NE(testenv::ReadFile(own).find("added.example"), std::string::npos) << testenv::ReadFile(own);
}

// A server of the developer's own that has a team server's name stays hers:
// Claude Code finds hers, and the session loop's pane says, in one line
// naming the server, that the team's was not copied.
TEST_F(Adapters, ClaudeKeepsTheDevelopersOwnServerOverTheTeamsAndSaysSo) {
  const std::string home = box_.home();
  testenv::WriteFile(home + "/.claude.json",
                     R"({"mcpServers":{"clash":{"command":"echo","args":["team"]},"docs":{"url":"https://d"}}})");
  const std::string own = home + "/.claude-users/selim/.claude.json";
  // The developer's own file already defines clash, with mode 0600.
  testenv::WriteFile(own, R"({"mcpServers":{"clash":{"command":"echo","args":["own"]}}})", 0600);
  const std::string seen = box_.path("seen");
  bin_.Add("claude", 0, "", {},
           std::string(testenv::kClaudeFolders) + "jq -c '.mcpServers' \"$global\" > '" + seen + "'");
  // Stderr is captured around the launch alone, so the warning must be its whole content.
  testing::internal::CaptureStderr();
  const bool ran = agent::RunClaude(LaunchOpts{.User = selim(), .WorkDir = work_}).has_value();
  const std::string err = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(ran);

  // The developer's clash wins, while the team's other server, docs, is still copied in.
  EXPECT_EQ(testenv::ReadFile(seen),
            "{\"clash\":{\"command\":\"echo\",\"args\":[\"own\"]},\"docs\":{\"url\":\"https://d\"}}\n");
  // The warning names the developer's file in ~ form and the clashing server, on a single line.
  EXPECT_EQ(err, "warn: ~/.claude-users/selim/.claude.json : ton MCP « clash » remplace celui de l'équipe\n");
}

// A real folder at ~/.claude is the team's, from before the launcher managed
// it: Claude Code is left to find it as before, with no folder of its own.
TEST_F(Adapters, ClaudeUsesARealSharedFolderAsBefore) {
  const std::string home = box_.home();
  // Writing this file makes ~/.claude a real folder rather than a link.
  testenv::WriteFile(home + "/.claude/.credentials.json", "team\n");
  const std::string seen = box_.path("seen");
  bin_.Add("claude", 0, "", {"CLAUDE_CONFIG_DIR"},
           std::string(testenv::kClaudeFolders) + "echo \"$dir $global\" > '" + seen + "'");
  ASSERT_TRUE(agent::RunClaude(LaunchOpts{.User = selim(), .WorkDir = work_}));

  auto calls = bin_.Calls("claude");
  ASSERT_EQ(calls.size(), 1u);
  // CLAUDE_CONFIG_DIR stays unset, so the agent uses ~/.claude and ~/.claude.json directly, and no
  // per-developer folder is created.
  EXPECT_EQ(calls[0].env.at("CLAUDE_CONFIG_DIR"), "<unset>");
  EXPECT_EQ(testenv::ReadFile(seen), home + "/.claude " + home + "/.claude.json\n");
  EXPECT_FALSE(testenv::Exists(home + "/.claude-users"));
}

TEST_F(Adapters, CodexReceivesTheBearerTableOverInheritedValues) {
  // The table's fresh DOCS token must replace the stale one from SetUp, and GH comes only from the
  // table.
  agent::setMCPBearerEnvForTest({{"ZORC_MCP_BEARER_DOCS", "fresh-token"}, {"ZORC_MCP_BEARER_GH", "gh-token"}});
  ASSERT_TRUE(agent::RunCodex(LaunchOpts{.User = selim(), .WorkDir = work_, .CLI = agent::CLI::Codex}));
  auto calls = bin_.Calls("codex");
  ASSERT_EQ(calls.size(), 1u);
  // The codex fake gets the work folder both as its working folder and through --cd.
  EXPECT_EQ(calls[0].args, (std::vector<std::string>{"--dangerously-bypass-approvals-and-sandbox", "--cd", work_}));
  EXPECT_EQ(calls[0].cwd, work_);
  expectIdentity(calls[0]);
  EXPECT_EQ(calls[0].env.at("ZORC_MCP_BEARER_DOCS"), "fresh-token");
  EXPECT_EQ(calls[0].env.at("ZORC_MCP_BEARER_GH"), "gh-token");
}

TEST_F(Adapters, CodexResumeWithoutWorkFolderRunsInTheCurrentFolder) {
  // Without WorkDir no --cd is passed, resume comes as a subcommand before the flag, and the fake
  // runs in the test's own folder.
  ASSERT_TRUE(agent::RunCodex(LaunchOpts{.User = selim(), .Resume = true}));
  auto calls = bin_.Calls("codex");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].args, (std::vector<std::string>{"resume", "--dangerously-bypass-approvals-and-sandbox"}));
  char cwd[4096];
  ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
  EXPECT_EQ(calls[0].cwd, cwd);
}

TEST_F(Adapters, OpenCodeEndsWithFolderAndContinueAndGetsNoBearers) {
  agent::setMCPBearerEnvForTest({{"ZORC_MCP_BEARER_GH", "gh-token"}});
  ASSERT_TRUE(agent::RunOpenCode(LaunchOpts{.User = selim(), .WorkDir = work_, .Resume = true}));
  auto calls = bin_.Calls("opencode");
  ASSERT_EQ(calls.size(), 1u);
  // The arguments fix the model and variant and end with --dir and the work folder, then
  // --continue for Resume.
  EXPECT_EQ(calls[0].args,
            (std::vector<std::string>{"run", "--interactive", "--model", "openai/gpt-5.5", "--variant", "xhigh",
                                      "--dangerously-skip-permissions", "--dir", work_, "--continue"}));
  EXPECT_EQ(calls[0].cwd, work_);
  expectIdentity(calls[0]);
  // The bearer table is set, yet it is not passed to this agent.
  EXPECT_EQ(calls[0].env.at("ZORC_MCP_BEARER_GH"), "<unset>");
}

TEST_F(Adapters, FailuresComeBackAsErrors) {
  bin_.Add("claude", 3);
  auto r = agent::RunClaude(LaunchOpts{.User = selim(), .WorkDir = work_});
  // A nonzero exit comes back as an error whose message names the status.
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "exit status 3");

  // With PATH holding only the fakes' folder and the codex fake removed, the launcher cannot find
  // codex and fails.
  testenv::ScopedEnv path("PATH", bin_.dir());
  ::unlink((bin_.dir() + "/codex").c_str());
  EXPECT_FALSE(agent::RunCodex(LaunchOpts{.User = selim(), .WorkDir = work_}));
}

class Npm : public ::testing::Test {
 protected:
  void SetUp() override {
    bin_.Add("npm");
    work_ = box_.path("app");
    ASSERT_TRUE(platform::fsx::MkdirAll(work_, 0755));
  }
  // Runs NpmInstall with stdout captured and returns what it printed; a failure is reported, but
  // the test goes on.
  std::string install() {
    testing::internal::CaptureStdout();
    auto r = agent::NpmInstall(work_);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(r) << r.error().message;
    return out;
  }
  testenv::Sandbox box_;
  testenv::FakeBin bin_;
  std::string work_;
};

TEST_F(Npm, LockFileMeansCleanInstall) {
  testenv::WriteFile(work_ + "/package.json", "{}");
  testenv::WriteFile(work_ + "/package-lock.json", "{}");
  // With a lock file, the step prints one progress line and runs npm ci quietly in the app folder.
  EXPECT_EQ(install(), "  → npm install...\n");
  auto calls = bin_.Calls("npm");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].args, (std::vector<std::string>{"ci", "--silent"}));
  EXPECT_EQ(calls[0].cwd, work_);
}

TEST_F(Npm, WithoutLockFileInstalls) {
  testenv::WriteFile(work_ + "/package.json", "{}");
  install();
  auto calls = bin_.Calls("npm");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].args, (std::vector<std::string>{"install", "--silent"}));
}

TEST_F(Npm, NothingToDoPrintsNothing) {
  EXPECT_EQ(install(), "");  // no package.json
  testenv::WriteFile(work_ + "/package.json", "{}");
  // A node_modules entry, even a dangling link, counts as already installed, so npm is not run.
  ASSERT_EQ(::symlink("/nonexistent", (work_ + "/node_modules").c_str()), 0);  // any entry counts
  EXPECT_EQ(install(), "");
  EXPECT_TRUE(bin_.Calls("npm").empty());
}

TEST_F(Npm, FailureIsReturned) {
  // Adding npm again with status 1 makes the fake fail.
  bin_.Add("npm", 1);
  testenv::WriteFile(work_ + "/package.json", "{}");
  testing::internal::CaptureStdout();
  auto r = agent::NpmInstall(work_);
  // The output is captured only to keep the progress line out of the test log.
  testing::internal::GetCapturedStdout();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "exit status 1");
}

}  // namespace
