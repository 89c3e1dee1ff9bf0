/*
 * Checks how launch options become the command that starts the session loop, and how the child's
 * environment is built. ParseCLI must map only the exact lowercase tool names and fall back to
 * CLI::Claude for anything else. BuildSessionLoopCommand is compared with fixed expected lines,
 * and BuildEnv must append five git identity entries at the very end. The SessionLoopThroughShell
 * fixture writes a fake kvx into a sandbox and runs each built line through /bin/sh. It splits the
 * NUL-separated output back into arguments and compares them both with the list expected() derives
 * from the options and with BuildSessionLoopArgv.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "agent/agent.h"
#include "platform/json.h"
#include "platform/proc.h"
#include "platform/text.h"
#include "support/testenv.h"

namespace {

using agent::LaunchOpts;

// The account every test starts from: github_key feeds the ssh -i path, and git_name and git_email
// feed the four author and committer entries that BuildEnv appends.
config::Account vasco() {
  config::Account a;
  a.name = "vasco";
  a.git_name = "Vasco Brunet";
  a.git_email = "vasco@example.com";
  a.github_key = "id_vasco";
  return a;
}

// Matching is exact and case-sensitive, so "Codex", "codex " with a trailing space and the empty
// string all read as the default, just like an unknown name.
TEST(ParseCLI, OnlyExactCodexAndOpenCodeLeaveClaude) {
  struct Case {
    const char* in;
    const char* want;
  } cases[] = {{"codex", "codex"},   {"opencode", "opencode"}, {"claude", "claude"}, {"Codex", "claude"},
               {"CLAUDE", "claude"}, {"", "claude"},           {"gemini", "claude"}, {"codex ", "claude"}};
  // All cases run in one loop, so the input is streamed into the message to tell which one failed.
  for (const auto& c : cases) EXPECT_EQ(agent::Name(agent::ParseCLI(c.in)), c.want) << c.in;
  // Each tool's stored name reads back as that tool.
  for (const auto& row : agent::kCLIRows) EXPECT_EQ(agent::ParseCLI(row.name), row.cli) << row.name;
}

// ResetRoots comes first because the program path at the head of the line comes from the
// configured install folder, and the expected text assumes the default one.
TEST(SessionLoopCommand, ReproducesTheReferenceLineByteForByte) {
  config::ResetRoots();
  LaunchOpts o{.User = vasco(),
               .Project = "shop",
               .Branch = "vasco/login",
               .WorkDir = "/opt/projects/.shop-worktrees/vasco-login",
               .Resume = true,
               .CLI = agent::CLI::Codex,
               .ConversationTitle = "L'accueil"};
  // The title is always single-quoted even when plain, while the other values here go out bare;
  // its apostrophe becomes '\'' (close, escaped quote, reopen), so L'accueil arrives as one word.
  EXPECT_EQ(agent::BuildSessionLoopCommand(o),
            "/opt/claude-code/kvx --session-loop --user vasco --project shop --branch vasco/login --workdir "
            "/opt/projects/.shop-worktrees/vasco-login --cli codex --initial-resume --conversation-title "
            "'L'\\''accueil'");
}

TEST(SessionLoopCommand, OptionalFlagsKeepTheirOrderAndEmptyOnesAreLeftOut) {
  config::ResetRoots();
  LaunchOpts all{.User = vasco(),
                 .Project = "shop",
                 .Branch = "main",
                 .WorkDir = "/opt/projects/shop",
                 .Resume = true,
                 .AskOnly = true,
                 .Automator = true,
                 .ConversationID = "20260305-140709-0a1b2c3d",
                 .ConversationTitle = "Accueil"};
  // The optional flags follow --cli in a fixed order: --ask-only, --automator, --initial-resume,
  // then --conversation-id and --conversation-title. With no CLI set, the default shows as --cli
  // claude.
  EXPECT_EQ(agent::BuildSessionLoopCommand(all),
            "/opt/claude-code/kvx --session-loop --user vasco --project shop --branch main --workdir "
            "/opt/projects/shop --cli claude --ask-only --automator --initial-resume --conversation-id "
            "20260305-140709-0a1b2c3d --conversation-title 'Accueil'");

  // With every optional field at its default, the line must end right after the --cli value, so no
  // empty flag or empty quoted word is emitted.
  LaunchOpts none{.User = vasco(), .Project = "shop", .Branch = "main", .WorkDir = "/w", .CLI = agent::CLI::OpenCode};
  EXPECT_TRUE(platform::text::EndsWith(agent::BuildSessionLoopCommand(none), " --cli opencode"));
}

TEST(BuildEnv, AppendsIdentityAfterTheInheritedEnvironment) {
  // ScopedEnv sets GIT_AUTHOR_NAME for this test only, to show that BuildEnv keeps inherited
  // entries and puts its own after them rather than filtering.
  testenv::ScopedEnv env("GIT_AUTHOR_NAME", "Inherited Name");
  auto e = agent::BuildEnv(vasco());
  // ASSERT, not EXPECT, because the tail slice below would start before begin() if fewer than five
  // entries came back.
  ASSERT_GE(e.size(), 5u);
  std::vector<std::string> tail(e.end() - 5, e.end());
  EXPECT_EQ(tail,
            (std::vector<std::string>{"GIT_SSH_COMMAND=ssh -i ~/.ssh/id_vasco -o IdentitiesOnly=yes",
                                      "GIT_AUTHOR_NAME=Vasco Brunet", "GIT_AUTHOR_EMAIL=vasco@example.com",
                                      "GIT_COMMITTER_NAME=Vasco Brunet", "GIT_COMMITTER_EMAIL=vasco@example.com"}));
  // The inherited entry is still there, earlier: the last one counts for the child.
  EXPECT_NE(std::find(e.begin(), e.end() - 5, "GIT_AUTHOR_NAME=Inherited Name"), e.end() - 5);
}

// The key name is quoted only when it holds shell-special text, and it is always placed after an
// unquoted ~/.ssh/ prefix. An empty name becomes '' so that -i still gets an argument.
TEST(BuildEnv, KeyFileNameStaysOneShellWord) {
  struct Case {
    const char* key;
    const char* want;
  } cases[] = {
      {"id_ed25519", "GIT_SSH_COMMAND=ssh -i ~/.ssh/id_ed25519 -o IdentitiesOnly=yes"},
      {"my key; rm -rf ~", "GIT_SSH_COMMAND=ssh -i ~/.ssh/'my key; rm -rf ~' -o IdentitiesOnly=yes"},
      {"", "GIT_SSH_COMMAND=ssh -i ~/.ssh/'' -o IdentitiesOnly=yes"},
  };
  for (const auto& c : cases) {
    auto a = vasco();
    a.github_key = c.key;
    // Index size() - 5 is the first of the five appended entries, the GIT_SSH_COMMAND one.
    EXPECT_EQ(agent::BuildEnv(a)[agent::BuildEnv(a).size() - 5], c.want);
  }
}

// The line goes through a real shell to a fake kvx that prints every argument
// it received, NUL-terminated: what arrives must be exactly what was given,
// and no value may run anything (each hostile value tries to touch a canary).
class SessionLoopThroughShell : public ::testing::Test {
 protected:
  // The fake sits where the sandbox's install folder puts the program, so the built line runs it.
  // Ending each argument with a NUL lets newlines and empty values be told apart.
  void SetUp() override {
    kvx_ = box_.path("opt/claude-code/kvx");
    testenv::WriteFile(kvx_, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\0' \"$a\"; done\n", 0755);
    canary_ = box_.path("canary");
  }

  // Runs the line with /bin/sh -c from the sandbox root and rebuilds the argument list from the
  // NUL-terminated output. A failed run is reported and gives an empty list. Leftover text after
  // the last NUL means something other than the fake wrote to stdout.
  std::vector<std::string> run(const std::string& line) {
    platform::proc::Command c{.argv = {"/bin/sh", "-c", line}, .dir = box_.root()};
    auto r = platform::proc::Run(c);
    EXPECT_TRUE(r && r->Success()) << line << "\n" << (r ? r->err : r.error().message);
    std::vector<std::string> args;
    if (!r) return args;
    std::string cur;
    for (char ch : r->out) {
      if (ch == '\0') {
        args.push_back(cur);
        cur.clear();
      } else {
        cur += ch;
      }
    }
    EXPECT_TRUE(cur.empty()) << "output not produced by the fake kvx: " << cur;
    return args;
  }

  // Mirrors the order checked above, with the four fixed pairs first. A valueless flag appears
  // only when true, and a valued one only when non-empty. BaseSkills is not covered, so the skills
  // test uses this list as a prefix.
  static std::vector<std::string> expected(const LaunchOpts& o) {
    std::vector<std::string> a = {"--session-loop",
                                  "--user",
                                  o.User.name,
                                  "--project",
                                  o.Project,
                                  "--branch",
                                  o.Branch,
                                  "--workdir",
                                  o.WorkDir,
                                  "--cli",
                                  std::string(agent::Name(o.CLI))};
    if (o.AskOnly) a.push_back("--ask-only");
    if (o.Automator) a.push_back("--automator");
    if (o.Resume) a.push_back("--initial-resume");
    if (!o.ConversationID.empty()) a.insert(a.end(), {"--conversation-id", o.ConversationID});
    if (!o.ConversationTitle.empty()) a.insert(a.end(), {"--conversation-title", o.ConversationTitle});
    if (!o.ScheduledActionID.empty()) a.insert(a.end(), {"--scheduled-action", o.ScheduledActionID});
    return a;
  }

  testenv::Sandbox box_;
  std::string kvx_, canary_;
};

TEST_F(SessionLoopThroughShell, EveryValueArrivesUnchangedAndNothingElseRuns) {
  // canary_ is an absolute sandbox path, so any value the shell ends up executing creates it, and
  // the Exists check after that case fails.
  const std::string touch = "touch " + canary_;
  struct Case {
    std::string name, user, project, branch, workdir, cli, id, title;
  } cases[] = {
      {"plain", "vasco", "shop", "vasco/login", "/opt/projects/.shop-worktrees/vasco-login", "codex", "", "Accueil"},
      {"command separator in branch", "vasco", "shop", "feat/x;" + touch, "/w", "claude", "", ""},
      {"substitution in user", "$(" + touch + ")", "shop", "main", "/w", "", "", ""},
      {"backquotes in id", "vasco", "shop", "main", "/w", "", "`" + touch + "`", ""},
      {"blank and quote in paths", "vasco", "a b", "it's", "/tmp/it's here/x y", "opencode", "", ""},
      {"title with every quote", "vasco", "shop", "main", "/w", "", "",
       "L'accueil \"v2\" $(" + touch + ") `x` \\ $HOME"},
      {"glob, tilde and braces", "vasco", "*", "~root", "{a,b}", "claude", "?", "*"},
      {"redirections and pipes", "vasco", "a|b", "c&d", "e>f", "g<h", "i;j", "k>l"},
      {"empty values", "", "", "", "", "", "", ""},
      {"flag-looking values", "--automator", "-p", "--ask-only", "--", "--cli", "--x", "--y"},
      {"newline and tab", "vasco", "a\nb", "c\td", "/w", "claude", "", "two\nlines"},
      {"hash and bang", "vasco", "#not-a-comment", "a!b", "/w", "claude", "#", "!!"},
      {"cli with shell text", "vasco", "shop", "main", "/w", "codex; " + touch, "", ""},
  };
  for (const auto& c : cases) {
    config::Account u = vasco();
    u.name = c.user;
    // ParseCLI turns every cli text not in its table into the default, so "g<h", "--cli" and
    // "codex; touch ..." must all arrive as --cli claude, never as shell text.
    LaunchOpts o{.User = u,
                 .Project = c.project,
                 .Branch = c.branch,
                 .WorkDir = c.workdir,
                 .Resume = true,
                 .AskOnly = true,
                 .CLI = agent::ParseCLI(c.cli),
                 .ConversationID = c.id,
                 .ConversationTitle = c.title,
                 // A scheduled action's id comes from a file others may edit.
                 .ScheduledActionID = c.id};
    std::string line = agent::BuildSessionLoopCommand(o);
    auto args = run(line);
    // The "empty values" case requires each empty field to survive as its own empty argument,
    // because expected() always includes user, project, branch and workdir.
    EXPECT_EQ(args, expected(o)) << c.name << "\n" << line;
    EXPECT_FALSE(testenv::Exists(canary_)) << c.name << " ran a command: " << line;
    // tmux starts the loop with these words, no shell between: the same ones.
    args.insert(args.begin(), kvx_);
    EXPECT_EQ(agent::BuildSessionLoopArgv(o), args) << c.name;
  }
}

// BaseSkills travels as one JSON array argument after --base-skills, placed after every flag
// expected() builds. Commas, quotes, newlines and non-ASCII text must therefore parse back into
// the same list.
TEST_F(SessionLoopThroughShell, BaseSkillsArriveAsTheSameList) {
  const std::string touch = "touch " + canary_;
  const std::vector<std::vector<std::string>> lists = {
      {}, {"review"}, {"a,b", "it's", "$(" + touch + ")", "`x`", "\"q\"", "é ü", "two\nlines", "[x]"}};
  for (const auto& list : lists) {
    LaunchOpts o{.User = vasco(), .Project = "shop", .Branch = "main", .WorkDir = "/w", .BaseSkills = list};
    std::string line = agent::BuildSessionLoopCommand(o);
    auto args = run(line);
    std::vector<std::string> want = expected(o);
    // ASSERT because args[want.size()] and args.back() are read below.
    ASSERT_EQ(args.size(), want.size() + 2) << line;
    EXPECT_TRUE(std::equal(want.begin(), want.end(), args.begin())) << line;
    EXPECT_EQ(args[want.size()], "--base-skills");
    auto parsed = platform::json::Parse(args.back());
    ASSERT_TRUE(parsed) << args.back();
    EXPECT_EQ(parsed->get<std::vector<std::string>>(), list) << line;
    EXPECT_FALSE(testenv::Exists(canary_)) << line;
    args.insert(args.begin(), kvx_);
    EXPECT_EQ(agent::BuildSessionLoopArgv(o), args) << line;
  }
  // Not handed over: no flag, the loop reads them itself.
  LaunchOpts none{.User = vasco(), .Project = "shop", .Branch = "main", .WorkDir = "/w"};
  EXPECT_EQ(run(agent::BuildSessionLoopCommand(none)), expected(none));
}

// kvx_ lies inside the sandbox, so a line starting with it shows the program path follows the
// configured install folder rather than a fixed one.
TEST_F(SessionLoopThroughShell, ProgramPathComesFromTheInstallFolder) {
  LaunchOpts o{.User = vasco(), .Project = "shop", .Branch = "main", .WorkDir = "/w"};
  std::string line = agent::BuildSessionLoopCommand(o);
  EXPECT_TRUE(line.starts_with(kvx_ + " --session-loop ")) << line;
}

}  // namespace
