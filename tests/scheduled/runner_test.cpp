#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <thread>

#include <gtest/gtest.h>

#include "config/config.h"
#include "launch/plan.h"
#include "platform/context.h"
#include "platform/fsx.h"
#include "platform/listing.h"
#include "scheduled/runner.h"
#include "support/testenv.h"

namespace {

using scheduled::Action;
using namespace std::chrono_literals;
namespace fsx = platform::fsx;

// Keeps only the permission bits, so a file created 0600 compares equal to 0600u whatever its file
// type bits are.
unsigned modeOf(const std::string& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  return st.st_mode & 0777;
}

// Members are built in declaration order: the sandbox and temporary folder exist before the
// environment is changed and before fake binaries are added.
class Runner : public ::testing::Test {
 protected:
  void SetUp() override {
    // Anything the runner puts under the temporary folder lands in this test's own folder instead
    // of the shared one.
    env.Set("TMPDIR", tmp.path());
    user.name = "vasco";
    user.git_name = "Vasco";
    user.git_email = "vasco@example.com";
    user.github_key = "gh-vasco";
  }

  // A project cloned from a local bare origin, as the launcher would have it.
  std::string cloneProject(const std::string& name) {
    // The origin is a local bare repository, so the clone and any later fetch need no network. The
    // clone goes to the project folder the runner looks up by name.
    std::string bare = testenv::MakeBareRepo(sb.path("remotes"), name);
    std::string dir = config::ProjectDir(name);
    testenv::MustRun({"git", "clone", "-q", bare, dir});
    return dir;
  }

  // Every call registers the same id and name. The worktree folder and branch used in the tests
  // therefore derive from the same text, giving "automation-revue-nocturne" and
  // "automation/revue-nocturne". Calling it again in a loop overwrites the stored action and does
  // not add a second one.
  Action action(const std::string& scope, const std::string& project, const std::string& cli = "codex") {
    Action a;
    a.id = "20261212-100000-abcdef01";
    a.name = "Revue nocturne";
    a.enabled = true;
    a.scope = scope;
    a.project = project;
    a.cron = "0 9 * * *";
    a.cli = cli;
    a.mode = "run";
    a.prompt = "Relis le code et corrige";
    EXPECT_TRUE(scheduled::UpsertAction(a));
    return a;
  }

  testenv::Sandbox sb;
  testenv::TempDir tmp;
  testenv::ScopedEnv env;
  testenv::FakeBin bin;
  config::Account user;
  // A context nothing cancels, for runs expected to end on their own.
  platform::Context never;
};

TEST_F(Runner, ProjectRunMakesItsWorktreeAndKeepsOutputAndDiff) {
  std::string project = cloneProject("shop");
  // The fake codex prints one JSON line and reports GIT_AUTHOR_NAME and KVX_FAKE from its
  // environment. Its script changes a tracked file and adds untracked ones, including a nested and
  // a top-level CLAUDE.md.
  bin.Add(
      "codex", 0, "{\"type\":\"thread.started\"}\n", {"GIT_AUTHOR_NAME", "KVX_FAKE"},
      "echo changed >> README.md; mkdir -p sub; echo new > notes.txt; echo x > sub/CLAUDE.md; echo mine > CLAUDE.md");
  Action a = action("code", "shop");

  auto res = scheduled::RunAction(never, a, &user);
  ASSERT_FALSE(res.error) << res.error->message;
  const auto& r = res.record;
  // The worktree sits under the project's worktrees folder, named from the action's name.
  std::string wt = config::WorktreesDir("shop") + "/automation-revue-nocturne";
  EXPECT_EQ(r.status, "success");
  EXPECT_EQ(r.workdir, wt);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_GT(r.finished_at.size(), 0u);

  auto calls = bin.Calls("codex");
  ASSERT_EQ(calls.size(), 1u);
  // The prompt is the last argument, after --cd pointing at the worktree.
  EXPECT_EQ(calls[0].args, (std::vector<std::string>{"exec", "--json", "--dangerously-bypass-approvals-and-sandbox",
                                                     "--cd", wt, "Relis le code et corrige"}));
  EXPECT_EQ(calls[0].cwd, wt);
  // The git author comes from the account's git_name and not from the process environment.
  EXPECT_EQ(calls[0].env["GIT_AUTHOR_NAME"], "Vasco");

  // The automation branch must exist in the project clone itself, where the worktree was added.
  testenv::MustRun({"git", "rev-parse", "--verify", "refs/heads/automation/revue-nocturne"}, project);
  EXPECT_TRUE(platform::fsx::IsSymlink(project + "/branches"));

  // The run folder is named from the id with separators stripped, then from the run id.
  std::string dir = config::ConfigDir() + "/scheduled-action-runs/20261212100000abcdef01/" + r.run_id;
  EXPECT_EQ(r.output_path, dir + "/output.jsonl");
  EXPECT_EQ(testenv::ReadFile(r.output_path), "{\"type\":\"thread.started\"}\n");
  EXPECT_EQ(modeOf(r.output_path), 0600u);
  ASSERT_EQ(r.diff_path, dir + "/diff.patch");
  EXPECT_EQ(modeOf(r.diff_path), 0600u);
  std::string patch = testenv::ReadFile(r.diff_path);
  // The patch covers the tracked change and also the new untracked files. The nested CLAUDE.md is
  // included, while the top-level CLAUDE.md and AGENTS.md context files are left out.
  EXPECT_NE(patch.find("+changed"), std::string::npos);
  EXPECT_NE(patch.find("b/notes.txt"), std::string::npos);
  EXPECT_NE(patch.find("b/sub/CLAUDE.md"), std::string::npos);  // only the top-level context files stay out
  EXPECT_EQ(patch.find(" b/CLAUDE.md"), std::string::npos);
  EXPECT_EQ(patch.find("AGENTS.md"), std::string::npos);
  // The new files are untracked again afterwards.
  EXPECT_NE(testenv::MustRun({"git", "status", "--porcelain"}, wt).find("?? notes.txt"), std::string::npos);

  // A limit of 0 puts no cap on the count, as the four runs read back in the failure test show.
  auto runs = scheduled::RecentRuns(a.id, 0);
  ASSERT_EQ(runs->size(), 1u);
  EXPECT_EQ((*runs)[0].run_id, r.run_id);
  auto stored = scheduled::FindAction(a.id);
  EXPECT_EQ(stored->last_run_at, r.started_at);
  EXPECT_EQ(stored->last_status, "success");
  EXPECT_EQ(stored->last_workdir, wt);
  // The lock file is removed once the run ends.
  EXPECT_FALSE(testenv::Exists(scheduled::lockPath(a.id)));

  // The next run reuses the worktree as found, without fetching again.
  auto again = scheduled::RunAction(never, a, &user);
  EXPECT_EQ(again.record.workdir, wt);
  EXPECT_EQ(again.record.status, "success");
}

TEST_F(Runner, TheDiffFileIsTheWholePatch) {
  std::string project = cloneProject("shop");
  // Megabytes of new binary data and a changed file.
  bin.Add("codex", 0, "", {}, "head -c 3000000 /dev/urandom > blob.bin; echo more >> README.md");
  Action a = action("code", "shop");
  auto res = scheduled::RunAction(never, a, &user);
  ASSERT_FALSE(res.error) << res.error->message;
  ASSERT_FALSE(res.record.diff_path.empty());
  EXPECT_EQ(modeOf(res.record.diff_path), 0600u);

  // Applied to a fresh copy of the base, the patch gives the agent's files back.
  std::string copy = tmp / "copy";
  testenv::MustRun({"git", "clone", "-q", project, copy});
  // A clean git apply --binary that reproduces both files byte for byte shows the patch was
  // neither truncated nor missing the binary part.
  testenv::MustRun({"git", "apply", "--binary", res.record.diff_path}, copy);
  for (const char* file : {"blob.bin", "README.md"})
    EXPECT_EQ(testenv::ReadFile(copy + "/" + file), testenv::ReadFile(res.record.workdir + "/" + file)) << file;
}

TEST_F(Runner, AgentFailuresCloseTheRunAsError) {
  struct Case {
    const char* cli;
    int exit;
    const char* script;
    int wantCode;
    const char* wantError;
  };
  // Exit codes pass through as they are. A kill by signal gives -1 with "signal: killed". A
  // missing binary gives 1 with the exec lookup error, because opencode is never added as a fake.
  const Case cases[] = {
      {"codex", 1, "", 1, "exit status 1"},
      {"codex", 3, "", 3, "exit status 3"},
      {"codex", 0, "kill -9 $$", -1, "signal: killed"},
      {"opencode", 0, "", 1, "exec: \"opencode\": executable file not found in $PATH"},
  };
  cloneProject("shop");
  for (const auto& c : cases) {
    // Only codex gets a fake, so the opencode case finds nothing on PATH.
    if (std::string(c.cli) == "codex") bin.Add("codex", c.exit, "partial\n", {}, c.script);
    Action a = action("code", "shop", c.cli);
    auto res = scheduled::RunAction(never, a, &user);
    ASSERT_TRUE(res.error) << c.wantError;
    EXPECT_EQ(res.record.status, "error");
    EXPECT_EQ(res.record.exit_code, c.wantCode);
    EXPECT_EQ(res.record.error, c.wantError);
    EXPECT_EQ(res.error->message, c.wantError);
    // A failed run keeps no diff file.
    EXPECT_TRUE(res.record.diff_path.empty());
  }
  // The empty id matches every action and 0 sets no limit, so all four failed runs were logged.
  EXPECT_EQ(scheduled::RecentRuns("", 0)->size(), 4u);
}

// A run whose record cannot be written is never reported as it went: the
// caller gets an error, and what was kept of the record says what was lost.
TEST_F(Runner, ARunWhoseRecordCannotBeKeptSaysSo) {
  struct Case {
    const char* name;
    int agentExit;
    std::string blocked;  // made a folder, so it cannot be written
    const char* wantLost;
  };
  // Each blocked path is made a folder so writing to it fails. The runs file blocks the run log,
  // and the registry's lock path blocks the action update.
  const Case cases[] = {
      {"run log", 0, config::ScheduledActionRunsPath(), "exécution non inscrite au journal: "},
      {"run log of a failed run", 3, config::ScheduledActionRunsPath(), "exécution non inscrite au journal: "},
      {"action", 0, config::ScheduledActionsPath() + ".lock", "action non mise à jour: "},
  };
  for (const auto& c : cases) {
    bin.Add("codex", c.agentExit, "ok\n");
    Action a = action("automator", "veille");
    // Removed before and after the run, so a leftover from a previous case or an earlier run
    // cannot change the outcome.
    fsx::RemoveAll(c.blocked);
    ASSERT_TRUE(fsx::MkdirAll(c.blocked, 0755)) << c.name;
    auto res = scheduled::RunAction(never, a, &user);
    fsx::RemoveAll(c.blocked);

    ASSERT_TRUE(res.error) << c.name;
    EXPECT_EQ(res.record.status, c.agentExit == 0 ? "success" : "error") << c.name;
    EXPECT_EQ(res.error->message, res.record.error) << c.name;
    // The lost-record text follows the agent's own error, joined by "; ". On a successful run it
    // starts the message; rfind with position 0 tests for that prefix.
    const std::string own = c.agentExit == 0 ? "" : "exit status 3; ";
    EXPECT_EQ(res.record.error.rfind(own + c.wantLost, 0), 0u) << c.name << ": " << res.record.error;
    // Whichever store could still be written keeps the loss. With the run log blocked, the
    // action's last_error holds the message. With the action blocked, the run log holds the
    // record.
    if (c.blocked == config::ScheduledActionRunsPath()) {
      EXPECT_EQ(scheduled::FindAction(a.id)->last_error, res.record.error) << c.name;
    } else {
      auto runs = scheduled::RecentRuns(a.id, 1);
      ASSERT_EQ(runs->size(), 1u) << c.name;
      EXPECT_EQ(runs->front().run_id, res.record.run_id) << c.name;
    }
  }
}

TEST_F(Runner, AutomatorRunWithoutAccountUsesTheProcessEnvironment) {
  bin.Add("codex", 0, "ok\n", {"GIT_AUTHOR_NAME", "KVX_MARK"});
  env.Set("KVX_MARK", "from-process");
  // With no account passed, nothing sets a git identity, so the unset variable stays unset for the
  // agent.
  env.Set("GIT_AUTHOR_NAME", std::nullopt);
  Action a = action("automator", "veille");
  auto res = scheduled::RunAction(never, a, nullptr);
  ASSERT_FALSE(res.error) << res.error->message;
  std::string ws = config::AutomatorProjectDir("veille");
  EXPECT_EQ(res.record.workdir, ws);
  EXPECT_TRUE(res.record.diff_path.empty());  // a workspace is no repository
  EXPECT_FALSE(testenv::Exists(fsx::Dir(res.record.output_path) + "/diff.patch"));
  auto call = bin.Calls("codex").at(0);
  EXPECT_EQ(call.args, (std::vector<std::string>{"exec", "--json", "--dangerously-bypass-approvals-and-sandbox", "--cd",
                                                 ws, "--skip-git-repo-check", "Relis le code et corrige"}));
  EXPECT_EQ(call.env["KVX_MARK"], "from-process");
  EXPECT_EQ(call.env["GIT_AUTHOR_NAME"], "<unset>");
  // The context file is still written into the workspace.
  EXPECT_TRUE(testenv::Exists(ws + "/AGENTS.md"));
}

TEST_F(Runner, UnknownCliRunsClaudeAndKeepsTheStoredText) {
  cloneProject("shop");
  bin.Add("claude", 0, "{}\n");
  // Both an empty cli and an unrecognised one fall back to claude, yet the record keeps the stored
  // text.
  for (const char* cli : {"", "gemini"}) {
    Action a = action("code", "shop", cli);
    a.prompt = "--help me";
    auto res = scheduled::RunAction(never, a, &user);
    ASSERT_FALSE(res.error) << res.error->message;
    EXPECT_EQ(res.record.cli, cli);
    // The "--" ends option parsing, so a prompt starting with dashes reaches claude as text and
    // not as a flag.
    EXPECT_EQ(bin.Calls("claude").back().args,
              (std::vector<std::string>{"-p", "--dangerously-skip-permissions", "--output-format", "stream-json", "--",
                                        "--help me"}));
  }
}

// ~/.claude links to whichever developer launched last: an unattended Claude
// Code keeps to the folder of the account the action runs as.
TEST_F(Runner, AClaudeRunKeepsToTheFolderOfTheActionsAccount) {
  const std::string home = sb.home();
  testenv::WriteFile(home + "/.claude-users/bob/.credentials.json", "bob\n");
  // ~/.claude points at another account's folder, as left by whoever launched last.
  ASSERT_EQ(::symlink((home + "/.claude-users/bob").c_str(), (home + "/.claude").c_str()), 0);
  bin.Add("claude", 0, "{}\n", {"CLAUDE_CONFIG_DIR"},
          std::string(testenv::kClaudeFolders) + "mkdir -p \"$dir/projects\" && echo run > \"$dir/projects/t.jsonl\"");
  Action a = action("automator", "veille", "claude");
  auto res = scheduled::RunAction(never, a, &user);
  ASSERT_FALSE(res.error) << res.error->message;
  // CLAUDE_CONFIG_DIR names the action account's own folder under .claude-users, not the folder
  // ~/.claude points to.
  EXPECT_EQ(bin.Calls("claude").at(0).env["CLAUDE_CONFIG_DIR"], home + "/.claude-users/vasco");
  EXPECT_EQ(testenv::ReadFile(home + "/.claude-users/vasco/projects/t.jsonl"), "run\n");
  // The other account's folder gets no projects folder, so nothing of the run was written there.
  EXPECT_FALSE(testenv::Exists(home + "/.claude-users/bob/projects"));
}

// Nobody watches an unattended run: what kept the team's MCP servers from
// its account's Claude Code file, or a server of the account's own kept over
// the team's, goes into the run's output, before the agent's.
TEST_F(Runner, AnUnattendedClaudeRunSaysWhatTheCopyOfTheTeamsServersMet) {
  const std::string home = sb.home();
  const std::string target = home + "/dotfiles/claude.json";
  struct Case {
    const char* name;
    std::function<void()> make;
    std::string said;
  };
  // One case is a dangling link as the team file. The other is a server in the account's file that
  // shares its name with a team server.
  const std::vector<Case> cases = {
      {"a team file linked to nothing",
       [&] { ASSERT_EQ(::symlink(target.c_str(), (home + "/.claude.json").c_str()), 0); },
       "warn: sync MCP ~/.claude.json→~/.claude-users/vasco/.claude.json failed: read ~/.claude.json: lien vers " +
           target},
      {"her own server of a team server's name",
       [&] {
         testenv::WriteFile(home + "/.claude.json", R"({"mcpServers": {"clash": {"command": "team"}}})");
         testenv::WriteFile(home + "/.claude-users/vasco/.claude.json", R"({"mcpServers": {"clash": {}}})", 0600);
       },
       "warn: ~/.claude-users/vasco/.claude.json : ton MCP « clash » remplace celui de l'équipe"},
  };
  bin.Add("claude", 0, "{}\n");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Both the team file and the per-account folders are reset, so each case starts from its own
    // planted state only.
    fsx::RemoveAll(home + "/.claude.json");
    fsx::RemoveAll(home + "/.claude-users");
    c.make();
    auto res = scheduled::RunAction(never, action("automator", "veille", "claude"), &user);
    ASSERT_FALSE(res.error) << res.error->message;
    const std::string out = testenv::ReadFile(res.record.output_path);
    // The warning opens the output file and the agent's own output closes it.
    EXPECT_TRUE(out.starts_with(c.said)) << out;
    EXPECT_TRUE(out.ends_with("\n{}\n")) << out;
    // The run log's record says it too: the screen shows it beside the run.
    EXPECT_EQ(res.record.status, "success");
    // A warning keeps the run a success, but it is also carried in the record's error field.
    EXPECT_NE(res.record.error.find(c.said), std::string::npos) << res.record.error;
  }
}

// gh's active login is whoever switched last: an unattended agent acts on
// GitHub as the action's account, and where gh cannot say (an older gh)
// its environment is as it was.
TEST_F(Runner, AnUnattendedAgentActsOnGitHubAsTheActionsAccount) {
  user.github_user = "vasco-gh";
  env.Set("GH_TOKEN", std::nullopt);
  // An older gh cannot report the token, so GH_TOKEN stays unset. A newer one yields the action
  // account's token even though another login is active.
  for (bool older : {false, true}) {
    SCOPED_TRACE(older ? "older gh" : "gh 2.40+");
    testenv::FakeBin fakes;
    testenv::AddMultiLoginGh(fakes, {"alice-gh", "vasco-gh"}, "alice-gh", older);
    fakes.Add("codex", 0, "ok\n", {"GH_TOKEN"});
    auto res = scheduled::RunAction(never, action("automator", "veille"), &user);
    ASSERT_FALSE(res.error) << res.error->message;
    const auto calls = fakes.Calls("codex");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].env.at("GH_TOKEN"), older ? "<unset>" : "gho_vasco-gh");
    // The token travels only through the environment, never through an agent argument.
    for (const auto& arg : calls[0].args) EXPECT_EQ(arg.find("gho_"), std::string::npos) << arg;
  }
}

// A developer gh holds no login of: the agent acts as a colleague, and the
// run's log says so, the run still a success.
TEST_F(Runner, AnUnattendedRunWithoutItsGitHubTokenSaysSoInItsLog) {
  user.github_user = "vasco-gh";
  env.Set("GH_TOKEN", std::nullopt);
  testenv::FakeBin fakes;
  // gh holds only another login, so no token can be found for the action's GitHub user.
  testenv::AddMultiLoginGh(fakes, {"alice-gh"}, "alice-gh");
  fakes.Add("codex", 0, "ok\n", {"GH_TOKEN"});
  const Action a = action("automator", "veille");
  auto res = scheduled::RunAction(never, a, &user);
  ASSERT_FALSE(res.error) << res.error->message;
  EXPECT_EQ(fakes.Calls("codex").at(0).env.at("GH_TOKEN"), "<unset>");
  const std::string said = "warn: no GitHub token for vasco-gh (not logged in to gh); the agent's gh will use alice-gh";
  auto runs = scheduled::RecentRuns(a.id, 10);
  ASSERT_TRUE(runs);
  ASSERT_EQ(runs->size(), 1u);
  EXPECT_EQ(runs->front().status, "success");
  // The warning lands in the logged run's error field while its status stays success.
  EXPECT_EQ(runs->front().error, said);
}

TEST_F(Runner, SecondRunWhileOneIsUnderWayIsSkipped) {
  cloneProject("shop");
  std::string go = tmp / "go";
  // The fake codex blocks until the go file exists, which holds the first run and its lock open.
  bin.Add("codex", 0, "", {}, "while [ ! -e '" + go + "' ]; do sleep 0.05; done");
  Action a = action("code", "shop");
  std::optional<scheduled::RunResult> first;
  std::jthread t([&] { first = scheduled::RunAction(never, a, &user); });
  // Waiting for the first codex call ensures the lock is taken before the second run starts.
  ASSERT_TRUE(testenv::Eventually([&] { return bin.Calls("codex").size() == 1; }));

  auto second = scheduled::RunAction(never, a, &user);
  EXPECT_FALSE(second.error);
  // An overlap is a status, not an error, and it is returned at once.
  EXPECT_EQ(second.record.status, "skipped_overlap");
  EXPECT_EQ(second.record.error, "une occurrence est déjà en cours");
  // Even a skipped run updates the action's last_run_at.
  EXPECT_EQ(scheduled::FindAction(a.id)->last_run_at, second.record.started_at);

  // Another action runs beside it.
  Action other = a;
  // A different id has its own lock, so this run is not skipped while the first one still waits.
  other.id = "20261212-100000-abcdef02";
  ASSERT_TRUE(scheduled::UpsertAction(other));
  // Releasing the go file lets both runs finish, the first in the thread and the other here.
  testenv::WriteFile(go, "");
  EXPECT_EQ(scheduled::RunAction(never, other, &user).record.status, "success");
  t.join();
  EXPECT_EQ(first->record.status, "success");
  EXPECT_FALSE(testenv::Exists(scheduled::lockPath(a.id)));
}

TEST_F(Runner, LocksLiveInAPrivateFolderWhereOnlyAHeldLockSkips) {
  bin.Add("codex", 0, "");
  Action a = action("automator", "veille");
  // Not in the shared temporary folder, where another account could plant one.
  EXPECT_EQ(scheduled::lockPath(a.id),
            config::ConfigDir() + "/scheduled-locks/zor-scheduled-20261212100000abcdef01.lock");
  ASSERT_EQ(scheduled::RunAction(never, a, &user).record.status, "success");
  EXPECT_EQ(modeOf(scheduled::lockDir()), 0700u);

  // A file nobody holds (its holder was killed, or it was written by hand
  // with a pid that runs) is taken over.
  for (const char* planted : {"999999999\n", "1\n", ""}) {
    testenv::WriteFile(scheduled::lockPath(a.id), planted);
    auto res = scheduled::RunAction(never, a, &user);
    EXPECT_EQ(res.record.status, "success") << planted;
    EXPECT_FALSE(testenv::Exists(scheduled::lockPath(a.id))) << planted;
  }
  // One initial run plus the three takeovers gives four agent calls.
  EXPECT_EQ(bin.Calls("codex").size(), 4u);
}

TEST_F(Runner, ALockFolderOthersCouldReachIsRefused) {
  bin.Add("codex", 0, "");
  Action a = action("automator", "veille");
  const std::string dir = scheduled::lockDir();
  const std::string elsewhere = tmp / "elsewhere";
  struct Case {
    const char* name;
    std::function<void()> make;
  };
  // The rejected shapes are group access, world access, a link, a plain file and another owner.
  // All of them get the same refusal text.
  const Case cases[] = {
      {"open to the group", [&] { ::mkdir(dir.c_str(), 0700), ::chmod(dir.c_str(), 0770); }},
      {"readable by all", [&] { ::mkdir(dir.c_str(), 0700), ::chmod(dir.c_str(), 0755); }},
      {"a link to a private folder",
       [&] { ::mkdir(elsewhere.c_str(), 0700), (void)::symlink(elsewhere.c_str(), dir.c_str()); }},
      {"a file", [&] { testenv::WriteFile(dir, ""); }},
      {"another account's", [&] { ::mkdir(dir.c_str(), 0700), (void)::chown(dir.c_str(), 65534, 65534); }},
  };
  for (const auto& c : cases) {
    // chown to another owner needs root, so that case is skipped otherwise.
    if (std::string(c.name) == "another account's" && ::geteuid() != 0) continue;
    platform::fsx::RemoveAll(dir);
    platform::fsx::RemoveAll(elsewhere);
    c.make();
    auto res = scheduled::RunAction(never, a, &user);
    EXPECT_EQ(res.record.status, "error") << c.name;
    EXPECT_EQ(res.record.error,
              "dossier des verrous " + dir + " refusé: il doit être un dossier de ce compte, fermé aux autres")
        << c.name;
    // The refusal comes before the agent starts.
    EXPECT_TRUE(bin.Calls("codex").empty()) << c.name;
    // Nothing was created through the link in the private folder it points to.
    if (fsx::IsDir(elsewhere)) {
      EXPECT_TRUE(fsx::ReadDir(elsewhere)->empty()) << c.name;
    }
  }
}

TEST_F(Runner, ProjectWithoutBaseBranchFails) {
  std::string dir = config::ProjectDir("vide");
  // A repository without commits has neither main nor master.
  testenv::MustRun({"git", "init", "-q", dir});
  Action a = action("code", "vide");
  auto res = scheduled::RunAction(never, a, &user);
  EXPECT_EQ(res.record.error, "aucune branche main/master trouvée pour " + dir);
  // The worktrees folder is still created, before the base branch lookup fails.
  EXPECT_TRUE(platform::fsx::IsDir(config::WorktreesDir("vide")));
}

// What stands at the action's worktree path is reused only when it is one
// of the project's worktrees: a link, or a folder git does not know, ends
// the run as an error before the agent starts or its context is written.
TEST_F(Runner, AnythingButTheProjectsWorktreeAtTheWorktreePathFailsTheRun) {
  std::string project = cloneProject("shop");
  bin.Add("codex", 0, "ok\n");
  Action a = action("code", "shop");
  const std::string at = config::WorktreesDir("shop") + "/automation-revue-nocturne";
  ASSERT_TRUE(fsx::MkdirAll(config::WorktreesDir("shop"), 0755));
  const std::string target = sb.path("target");
  ASSERT_TRUE(fsx::MkdirAll(target, 0755));

  struct Case {
    std::function<void()> plant;
    std::string why;
  } cases[] = {
      {[&] { ASSERT_TRUE(fsx::Symlink(target, at)); }, "un lien symbolique occupe cet emplacement, il n'est pas suivi"},
      {[&] { ASSERT_TRUE(fsx::MkdirAll(at, 0755)); }, "ce dossier n'est pas un worktree du projet " + project},
      // The action's worktree removed and a folder made at its place: git
      // still lists the path, as prunable.
      {[&] {
         // The path is registered as a worktree, then deleted and replaced by a plain folder. git
         // lists it as prunable, which gives the third message.
         testenv::MustRun({"git", "worktree", "add", "-q", "-b", "planted", at}, project);
         fsx::RemoveAll(at);
         ASSERT_TRUE(fsx::MkdirAll(at, 0755));
       },
       "ce dossier a remplacé le worktree du projet " + project + ", il n'est pas utilisé"},
  };
  for (const auto& c : cases) {
    c.plant();
    auto res = scheduled::RunAction(never, a, &user);
    ASSERT_TRUE(res.error);
    EXPECT_EQ(res.record.status, "error");
    EXPECT_EQ(res.record.error, "worktree " + at + " : " + c.why);
    EXPECT_EQ(scheduled::FindAction(a.id)->last_status, "error");
    EXPECT_TRUE(bin.Calls("codex").empty());
    // Neither the link target nor the planted folder receives the context file.
    EXPECT_FALSE(testenv::Exists(target + "/AGENTS.md"));
    EXPECT_FALSE(testenv::Exists(at + "/AGENTS.md"));
    // A link is removed as a file so the target folder survives for the next case.
    if (fsx::IsSymlink(at)) {
      ASSERT_TRUE(fsx::RemoveFile(at));
    } else {
      fsx::RemoveAll(at);
    }
  }
}

TEST_F(Runner, InvalidActionRecordsNothing) {
  bin.Add("codex", 0, "ok\n");
  struct Case {
    std::string prompt, want;
  };
  // A NUL stored in the registry (written \u0000) would reach the agent as
  // the text before it.
  const Case cases[] = {{" ", "prompt manquant"}, {std::string("Relis\0 puis pousse", 18), "prompt invalide"}};
  for (const auto& c : cases) {
    Action a = action("automator", "veille");
    a.prompt = c.prompt;
    ASSERT_TRUE(scheduled::UpsertAction(a));
    auto res = scheduled::RunActionByID(never, a.id);
    ASSERT_TRUE(res.error);
    EXPECT_EQ(res.error->message, c.want);
    // An invalid action gets no run id, and nothing is logged for it.
    EXPECT_TRUE(res.record.run_id.empty());
  }
  EXPECT_TRUE(bin.Calls("codex").empty());
  EXPECT_TRUE(scheduled::RecentRuns("", 0)->empty());
  // An unknown id gives an error naming it.
  EXPECT_EQ(scheduled::RunActionByID(never, "nope").error->message, "action \"nope\" introuvable");
}

TEST_F(Runner, CancellingStopsTheAgentAndClosesTheRun) {
  std::string running = tmp / "running";
  // The agent ignores TERM, marks that it has started and would sleep for 31 seconds.
  bin.Add("codex", 0, "started\n", {}, "trap '' TERM; touch '" + running + "'; sleep 31");
  Action a = action("automator", "veille");
  platform::Context ctx;
  std::jthread stopper([&] {
    // The context is cancelled only once the agent is known to be running.
    if (testenv::Eventually([&] { return testenv::Exists(running); })) ctx.Cancel("interrompu");
  });
  auto start = std::chrono::steady_clock::now();
  auto res = scheduled::RunAction(ctx, a, &user);
  // Finishing well under the agent's sleep shows KILL followed TERM after the grace period.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 25s);  // TERM ignored: KILL after the grace
  EXPECT_EQ(res.record.status, "error");
  EXPECT_EQ(res.record.error, "interrompu");
  // A killed agent gets exit code -1, and the cancel reason becomes the error.
  EXPECT_EQ(res.record.exit_code, -1);
  // Output printed before the cancel is kept.
  EXPECT_EQ(testenv::ReadFile(res.record.output_path), "started\n");
  EXPECT_FALSE(testenv::Exists(scheduled::lockPath(a.id)));
}

TEST_F(Runner, FindUserForAction) {
  config::Config cfg;
  Action a;
  a.created_by = "odile";
  // With no accounts configured, no user is found.
  EXPECT_FALSE(scheduled::findUserForAction(cfg, a));
  config::Account v, o;
  v.name = "vasco";
  o.name = "odile";
  cfg.Accounts.accounts = {v, o};
  // The account whose name equals created_by is chosen.
  EXPECT_EQ(scheduled::findUserForAction(cfg, a)->name, "odile");
  a.created_by = "nobody";
  // With no match, the first configured account is used.
  EXPECT_EQ(scheduled::findUserForAction(cfg, a)->name, "vasco");
}

TEST(RunnerNames, DerivedFromIdAndName) {
  Action a;
  a.id = "../20261212-100000-ABCDEF01";
  a.name = "Revue / nuit";
  a.project = "shop";
  // Non-alphanumerics are dropped and letters lowercased, so "../20261212-100000-ABCDEF01" becomes
  // "20261212100000abcdef01". "--" leaves nothing, which gives "run".
  EXPECT_EQ(scheduled::safeShort(a.id), "20261212100000abcdef01");
  EXPECT_EQ(scheduled::safeShort("--"), "run");
  // "Revue / nuit" is lowercased, and the slash with its spaces collapses to one dash, giving
  // "revue-nuit".
  EXPECT_EQ(scheduled::automationBranch(a), "automation/revue-nuit");
  EXPECT_EQ(scheduled::interactiveSessionName(a), "scheduled-revue-nuit-20261212100000abcdef01");
}

class InteractiveRunner : public Runner {
 protected:
  void SetUp() override {
    Runner::SetUp();
    // The session waits are shortened for these tests; TearDown clears them with an empty value.
    scheduled::SetSessionWaitsForTest({100ms, 15s});
  }
  void TearDown() override { scheduled::SetSessionWaitsForTest({}); }

  // The session loop stand-in records its arguments, the settings it was
  // given and every line typed into it; with `agent` it marks its pane as
  // the real loop does while its agent runs.
  void standIn(const std::string& agent) {
    // With an agent name, the script sets the pane option @kvx-agent, which the runner reads
    // before typing.
    std::string mark = agent.empty() ? "" : "tmux set-option -p -t \"$TMUX_PANE\" @kvx-agent " + agent + "\n";
    testenv::WriteFile(config::BaseDir() + "/kvx",
                       "#!/bin/sh\nprintf '%s\\n' \"$*\" > '" + tmp / "argv" + "'\n" +
                           "printf '%s|%s\\n' \"$ZOR_PREVIEW_DOMAIN\" \"$ZOR_WEB_TERMINAL_HOST\" > '" +
                           tmp / "settings" + "'\n" + mark + "while IFS= read -r l; do printf '%s\\n' \"$l\" >> '" +
                           typed + "'; done\n",
                       0755);
  }
  // What the pane received, once a closing line typed after it arrived: the
  // file grows by it, since an earlier closing line already ends the file.
  std::string received(const std::string& session) {
    // Measured first so the wait can tell a newly arrived END from one already at the end of the
    // file.
    const size_t before = testenv::ReadFile(typed).size();
    tmux.Run({"send-keys", "-t", "=" + session + ":", "-l", "END"});
    tmux.Run({"send-keys", "-t", "=" + session + ":", "Enter"});
    // The result of Eventually is not checked: on timeout the current content is returned and the
    // caller's comparison fails.
    testenv::Eventually([&] {
      const std::string now = testenv::ReadFile(typed);
      return now.size() > before && now.ends_with("END\n");
    });
    return testenv::ReadFile(typed);
  }
  Action interactive() {
    Action a = action("automator", "veille");
    a.mode = "interactive";
    return a;
  }

  testenv::PrivateTmux tmux;
  std::string typed = tmp / "typed";
};

TEST_F(InteractiveRunner, WithoutAccountFails) {
  Action a = action("automator", "veille");
  a.mode = "interactive";
  auto res = scheduled::RunAction(never, a, nullptr);
  // An interactive session needs an account; without one the run ends with this error.
  EXPECT_EQ(res.record.error, "aucun utilisateur disponible pour la session interactive");
}

TEST_F(InteractiveRunner, StartsTheSessionLoopThenTypesThePrompt) {
  standIn("codex");
  Action a = interactive();
  // The prompt looks like tmux flags and shell substitution, yet it must reach the pane literally.
  a.prompt = "-l Enter; $(echo pwned)";
  auto res = scheduled::RunAction(never, a, &user);
  ASSERT_FALSE(res.error) << res.error->message;
  std::string session = scheduled::interactiveSessionName(a);
  EXPECT_EQ(res.record.session_name, session);
  EXPECT_EQ(res.record.status, "success");
  // An interactive run has no output file.
  EXPECT_TRUE(res.record.output_path.empty());
  ASSERT_TRUE(testenv::Eventually([&] { return testenv::Exists(typed); }));
  EXPECT_EQ(testenv::ReadFile(typed), "-l Enter; $(echo pwned)\n");
  // The session loop is started for the automator workdir with the action's id.
  EXPECT_NE(testenv::ReadFile(tmp / "argv").find("--branch automator --workdir"), std::string::npos);
  EXPECT_NE(testenv::ReadFile(tmp / "argv").find("--automator --scheduled-action 20261212-100000-abcdef01\n"),
            std::string::npos);
  // The session's status-left shows the scope, project and action name.
  EXPECT_EQ(tmux.Run({"show-options", "-t", "=" + session + ":", "-v", "@zor-status-left"}),
            " scheduled | veille | Revue nocturne ");

  // The session exists now: the next run types at once.
  auto start = std::chrono::steady_clock::now();
  res = scheduled::RunAction(never, a, &user);
  EXPECT_EQ(res.record.status, "success");
  // A second run finding the session already open types without waiting for startup.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 4s);
  EXPECT_TRUE(testenv::Eventually(
      [&] { return testenv::ReadFile(typed) == "-l Enter; $(echo pwned)\n-l Enter; $(echo pwned)\n"; }));
}

TEST_F(InteractiveRunner, TheSessionGetsTheServiceSettingsWhateverTheTmuxServerHolds) {
  standIn("codex");
  env.Set("ZOR_PREVIEW_DOMAIN", "service.example");
  env.Set("ZOR_WEB_TERMINAL_HOST", "term.service.example");
  Action a = interactive();
  struct Case {
    const char* name;
    std::vector<std::vector<std::string>> server;
  };
  // A tmux server started by someone else, without the settings or with its own.
  const Case cases[] = {
      {"server without them",
       {{"set-environment", "-g", "-u", "ZOR_PREVIEW_DOMAIN"},
        {"set-environment", "-g", "-u", "ZOR_WEB_TERMINAL_HOST"}}},
      {"server with other values",
       {{"set-environment", "-g", "ZOR_PREVIEW_DOMAIN", "server.example"},
        {"set-environment", "-g", "ZOR_WEB_TERMINAL_HOST", "term.server.example"}}},
  };
  for (const auto& c : cases) {
    testenv::PrivateTmux server;
    ::unlink((tmp / "settings").c_str());
    int code = -1;
    server.Run({"new-session", "-d", "-s", "keeper"}, &code);
    ASSERT_EQ(code, 0) << c.name;
    // The pre-existing server either lacks the settings or holds its own values.
    for (const auto& args : c.server) server.Run(args);
    auto res = scheduled::RunAction(never, a, &user);
    EXPECT_EQ(res.record.status, "success") << c.name << ": " << res.record.error;
    ASSERT_TRUE(testenv::Eventually([&] { return testenv::Exists(tmp / "settings"); })) << c.name;
    // The session gets the runner's process values either way.
    EXPECT_EQ(testenv::ReadFile(tmp / "settings"), "service.example|term.service.example\n") << c.name;
  }
}

// The scheduled session is opened as the launcher opens its own: every
// setting the launcher gives a session, whatever the tmux server holds.
TEST_F(InteractiveRunner, TheSessionGetsEveryLauncherSetting) {
  standIn("codex");
  env.Set("ZOR_PREVIEW_DOMAIN", "service.example");
  env.Set("ZOR_WEB_TERMINAL_HOST", "term.service.example");
  env.Set("KVX_OPENCODE_AUTH_PACKAGE", "auth-pkg@1.2.3");
  env.Set("ZOR_WEB_TERMINAL_TARGET_DIR", "/srv/uploads");
  env.Set("SSH_CLIENT", "10.0.0.7 51234 22");
  env.Set("ZOR_WEB_TERMINAL", "1");
  env.Set("ZOR_WEB_TERMINAL_ID", "term-7");
  testenv::PrivateTmux server;
  int code = -1;
  server.Run({"new-session", "-d", "-s", "keeper"}, &code);
  ASSERT_EQ(code, 0);
  // Every launcher setting is given a conflicting value on the server first.
  for (const char* name : {"ZOR_PREVIEW_DOMAIN", "ZOR_WEB_TERMINAL_HOST", "KVX_OPENCODE_AUTH_PACKAGE",
                           "ZOR_WEB_TERMINAL_TARGET_DIR", "SSH_CLIENT", "ZOR_WEB_TERMINAL", "ZOR_WEB_TERMINAL_ID"})
    server.Run({"set-environment", "-g", name, "the-server's-own"});

  Action a = interactive();
  auto res = scheduled::RunAction(never, a, &user);
  ASSERT_EQ(res.record.status, "success") << res.record.error;
  const std::string session = scheduled::interactiveSessionName(a);
  const std::vector<std::string> launcher = launch::SessionSettings();
  // The launcher gives seven settings, matching the seven variables set above.
  ASSERT_EQ(launcher.size(), 7u);
  for (const auto& setting : launcher) {
    const std::string name = setting.substr(0, setting.find('='));
    // Each setting shown in the session's environment equals the launcher's own "NAME=value"
    // string.
    EXPECT_EQ(server.Run({"show-environment", "-t", "=" + session, name}), setting) << name;
  }
}

TEST_F(InteractiveRunner, NothingIsTypedUnlessTheAgentRunsInThePane) {
  Action a = interactive();
  const std::string session = scheduled::interactiveSessionName(a);
  // Shorter waits make the failing starts below end fast.
  scheduled::SetSessionWaitsForTest({100ms, 1s});

  // The session loop starts but its agent never does (missing from PATH).
  standIn("");
  auto res = scheduled::RunAction(never, a, &user);
  EXPECT_EQ(res.record.status, "error");
  EXPECT_EQ(res.record.error, "l'agent n'a pas démarré");
  EXPECT_EQ(res.record.session_name, session);
  EXPECT_TRUE(res.error);
  // Only the END typed by received() arrived, so the prompt was never typed.
  EXPECT_EQ(received(session), "END\n");

  // A session whose agent has ended shows the loop's menu: the prompt would answer it.
  tmux.Run({"kill-session", "-t", "=" + session});
  ::unlink(typed.c_str());
  standIn("codex");
  ASSERT_EQ(scheduled::RunAction(never, a, &user).record.status, "success");
  ASSERT_EQ(received(session), a.prompt + "\nEND\n");
  // Removing the marker imitates an agent that has ended; the next run must type nothing.
  tmux.Run({"set-option", "-p", "-u", "-t", "=" + session + ":", "@kvx-agent"});
  res = scheduled::RunAction(never, a, &user);
  EXPECT_EQ(res.record.error, "l'agent n'a pas démarré");
  EXPECT_EQ(received(session), a.prompt + "\nEND\nEND\n");

  // Another agent than the action's does not take it either.
  tmux.Run({"set-option", "-p", "-t", "=" + session + ":", "@kvx-agent", "claude"});
  EXPECT_EQ(scheduled::RunAction(never, a, &user).record.error, "l'agent n'a pas démarré");
  EXPECT_EQ(received(session), a.prompt + "\nEND\nEND\nEND\n");
}

}  // namespace
