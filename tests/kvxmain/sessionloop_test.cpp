/*
 * Tests what the main program does after an agent session ends: the menu and its answers, the pick
 * of another account, the ~/.claude credential link, the shared command links, the line shown for
 * a failed agent run, and how the session plan reads its base skills flag. The menu and picker
 * tests feed answers through an istringstream and compare the printed text after StripAnsi, so any
 * wording change breaks them. The filesystem tests run inside a testenv::Sandbox whose home holds
 * .claude and .claude-users. The agent failure test puts fake programs first on PATH.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <optional>
#include <sstream>

#include "agent/agent.h"
#include "config/config.h"
#include "kvxmain/kvxmain.h"
#include "launch/plan.h"
#include "platform/fsx.h"
#include "platform/width.h"
#include "support/testenv.h"

namespace m = kvx::main;

namespace {

// Three accounts with distinct plans and git names. pickOtherUser offers the two that are not
// current, numbered 1 and 2 in config order, and the menu names the first as Dev One (max).
config::Config twoAccounts() {
  config::Config c;
  c.Accounts.accounts = {{.name = "dev1", .plan = "max", .git_name = "Dev One"},
                         {.name = "dev2", .plan = "pro", .git_name = "Dev Two"},
                         {.name = "dev3", .plan = "team", .git_name = "Dev Three"}};
  return c;
}

// Returns the target of a symbolic link, or an empty string when path is missing or is not a link,
// because readlink fails then. readlink adds no NUL, so the length n builds the string, and at
// most 4096 bytes are read.
std::string linkTarget(const std::string& path) {
  char buf[4096];
  ssize_t n = ::readlink(path.c_str(), buf, sizeof buf);
  return n < 0 ? std::string() : std::string(buf, static_cast<size_t>(n));
}

}  // namespace

TEST(PostSessionMenu, AnswersMapToChoices) {
  using C = m::MenuChoice;
  // Surrounding spaces are trimmed and a missing final newline is accepted. An empty line or the
  // end of input gives Quit, the default shown as [5]. Lines starting with a slash are not
  // choices, so they are asked again like 6.
  const std::vector<std::pair<std::string, C>> cases = {
      {"1\n", C::New},
      {"  2  \n", C::Resume},
      {"3\n", C::Switch},
      {"4\n", C::Change},
      {"5\n", C::Quit},
      {"\n", C::Quit},
      {"", C::Quit},
      {"2", C::Resume},
      // An answer that is none of these is asked again; the end of the input still quits.
      {"6\n", C::Quit},
      {"6\n1\n", C::New},
      {"/color red\n/rename shop — main\n2\n", C::Resume},
      {"/color red\n\n", C::Quit},
      {"/color red", C::Quit}};
  auto cfg = twoAccounts();
  for (const auto& [answer, want] : cases) {
    std::istringstream in(answer);
    std::ostringstream out;
    // The current account, dev1 here, is passed so the menu can name it. The answer is streamed on
    // failure to show which case broke.
    EXPECT_EQ(m::postSessionMenu("shop", "dev1/login", "Conversation 2", cfg, cfg.Accounts.accounts[0], in, out), want)
        << answer;
  }
}

// After an unrecognised answer, the output ends with the prompt, the error line and a second
// prompt, and then 5 is read.
TEST(PostSessionMenu, AnUnknownAnswerIsAskedAgain) {
  auto cfg = twoAccounts();
  std::istringstream in("/color red\n5\n");
  std::ostringstream out;
  EXPECT_EQ(m::postSessionMenu("shop", "main", "", cfg, cfg.Accounts.accounts[0], in, out), m::MenuChoice::Quit);
  EXPECT_THAT(platform::width::StripAnsi(out.str()),
              ::testing::EndsWith("  Choix [5] : "
                                  "  Choix non reconnu : réponds de 1 à 5 (Entrée seule pour quitter).\n"
                                  "  Choix [5] : "));
}

TEST(PostSessionMenu, Text) {
  auto cfg = twoAccounts();
  std::istringstream in("5\n");
  std::ostringstream out;
  m::postSessionMenu("shop", "dev1/login", "Conversation 2", cfg, cfg.Accounts.accounts[0], in, out);
  // The header joins project, conversation title and branch with middle dots. The account line is
  // built from git_name and plan.
  EXPECT_EQ(platform::width::StripAnsi(out.str()),
            "\n Session terminée · shop · Conversation 2 · dev1/login\n\n"
            "   1) ✨ Nouvelle conversation (même branche)\n"
            "   2) 📂 Reprendre une conversation\n"
            "   3) ⚡ Rate limité (429) → switcher de compte\n"
            "   4) 🌿 Changer de branche\n"
            "   5) 🦤 Quitter\n\n"
            "  Actuellement sur le compte de Dev One (max)\n\n"
            "  Choix [5] : ");
  // With an empty title and no input, the header drops the title field and its separator, going
  // straight from project to branch.
  std::istringstream in2("");
  std::ostringstream out2;
  m::postSessionMenu("shop", "main", "", cfg, cfg.Accounts.accounts[0], in2, out2);
  EXPECT_NE(platform::width::StripAnsi(out2.str()).find(" Session terminée · shop · main\n"), std::string::npos);
}

// Project, branch, title, git names and plans all come from outside and reach the menu and the
// picker. Control bytes in them must not be written raw.
TEST(SessionLoopText, OutsideTextNeverReachesTheTerminalRaw) {
  // A title that would rename the window, clear the screen, return the cursor.
  const std::string evil =
      "x\x1b]0;pwned\x07\x1b[2J\r\n\xc2\x9b"
      "31m\x7f";
  auto cfg = twoAccounts();
  for (auto& a : cfg.Accounts.accounts) {
    a.git_name = evil;
    a.plan = evil;
  }
  std::ostringstream out;
  std::istringstream in("1\n");
  m::postSessionMenu(evil, evil, evil, cfg, cfg.Accounts.accounts[0], in, out);
  std::istringstream in2("1\n");
  (void)m::pickOtherUser(cfg, "dev1", in2, out);
  const std::string shown = out.str();
  // None of the raw control sequences appears in the output. "x\n" checks that the embedded CR LF
  // did not become a real line break after the x.
  for (std::string_view raw : {"\x1b]", "\x07", "\x1b[2J", "\r", "\xc2\x9b", "\x7f", "x\n"})
    EXPECT_EQ(shown.find(raw), std::string::npos) << platform::Quote(std::string(raw));
  // The printable text between the control bytes still appears side by side after StripAnsi, so it
  // is shown rather than dropped.
  EXPECT_NE(platform::width::StripAnsi(shown).find("x]0;pwned[2J"), std::string::npos);
}

TEST(PickOtherUser, NumberedChoiceOrFirst) {
  auto cfg = twoAccounts();
  struct Case {
    std::string answer, want;
  };
  // Only the other accounts are numbered: 1 is dev2 and 2 is dev3. A blank, zero, out-of-range or
  // non-numeric answer falls back to the first, dev2.
  for (const auto& c : std::vector<Case>{
           {"2\n", "dev3"}, {"\n", "dev2"}, {"0\n", "dev2"}, {"9\n", "dev2"}, {"x\n", "dev2"}, {" 1 \n", "dev2"}}) {
    std::istringstream in(c.answer);
    std::ostringstream out;
    auto got = m::pickOtherUser(cfg, "dev1", in, out);
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->name, c.want) << c.answer;
    EXPECT_NE(out.str().find("    1) 🦤 Dev Two (pro)\n    2) 🦤 Dev Three (team)\n"), std::string::npos)
        << out.str();
  }
  // With no account besides the current one, the picker returns nullopt and prints only the
  // notice.
  config::Config alone;
  alone.Accounts.accounts = {{.name = "dev1"}};
  std::istringstream in("1\n");
  std::ostringstream out;
  EXPECT_FALSE(m::pickOtherUser(alone, "dev1", in, out).has_value());
  EXPECT_EQ(out.str(), "  Pas d'autre compte disponible.\n");
}

TEST(Credentials, LinkPointsAtTheDevelopersFolder) {
  testenv::Sandbox sb;
  std::string claude = sb.home() + "/.claude";
  // switchCredentials points ~/.claude at ~/.claude-users/<name>, making that folder if needed,
  // and replaces an existing link on the next switch.
  m::switchCredentials("dev1");
  EXPECT_EQ(linkTarget(claude), sb.home() + "/.claude-users/dev1");
  m::switchCredentials("dev2");
  EXPECT_EQ(linkTarget(claude), sb.home() + "/.claude-users/dev2");
  struct stat st {};
  ::stat((sb.home() + "/.claude-users/dev2").c_str(), &st);
  // The per-developer folder is readable only by its owner.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // A plain file in the way is replaced too.
  ::unlink(claude.c_str());
  testenv::WriteFile(claude, "x");
  m::switchCredentials("dev1");
  EXPECT_EQ(linkTarget(claude), sb.home() + "/.claude-users/dev1");
}

// A real ~/.claude directory is never turned into a link. Its files stay, and shared commands are
// still linked inside it.
TEST(Credentials, RealFolderIsLeftAloneAndHostileNamesTouchNothing) {
  testenv::Sandbox sb;
  std::string claude = sb.home() + "/.claude";
  testenv::WriteFile(claude + "/settings.json", "{}");
  testenv::WriteFile(config::BaseDir() + "/commands/review.md", "r");
  m::switchCredentials("dev1");
  EXPECT_EQ(linkTarget(claude), "");
  EXPECT_EQ(testenv::ReadFile(claude + "/settings.json"), "{}");
  EXPECT_EQ(linkTarget(claude + "/commands/review.md"), config::BaseDir() + "/commands/review.md");

  // Names that are empty, are dot entries, or hold a slash could reach outside .claude-users. They
  // are rejected, and switchCredentials creates nothing for them.
  for (const char* bad : {"", ".", "..", "../evil", "a/b"}) {
    EXPECT_FALSE(m::validAccountName(bad)) << bad;
    m::switchCredentials(bad);
  }
  EXPECT_FALSE(testenv::Exists(sb.home() + "/evil"));
  EXPECT_FALSE(testenv::Exists(sb.home() + "/.claude-users/a"));
}

TEST(SharedCommands, LinksMarkdownFilesOnly) {
  testenv::Sandbox sb;
  std::string shared = config::BaseDir() + "/commands";
  testenv::WriteFile(shared + "/review.md", "r");
  testenv::WriteFile(shared + "/deploy.md", "d");
  testenv::WriteFile(shared + "/notes.txt", "n");
  testenv::WriteFile(shared + "/folder.md/x", "f");
  std::string claude = sb.home() + "/.claude";
  testenv::WriteFile(shared + "/lint.md", "l");
  testenv::WriteFile(shared + "/test.md", "t");
  testenv::WriteFile(claude + "/commands/deploy.md", "the developer's own command");
  ASSERT_EQ(::symlink((shared + "/review.md").c_str(), (claude + "/commands/review.md").c_str()), 0);
  ASSERT_EQ(::symlink((shared + "/old/lint.md").c_str(), (claude + "/commands/lint.md").c_str()), 0);
  ASSERT_EQ(::symlink("/home/dotfiles/test.md", (claude + "/commands/test.md").c_str()), 0);
  struct stat before {};
  ::lstat((claude + "/commands/review.md").c_str(), &before);

  // Each .md regular file of the shared folder is linked into claude/commands. The returned names
  // are those left alone because the developer's own file or a link outside the shared folder
  // stands there: deploy.md and test.md here. notes.txt and the directory folder.md get no link.
  EXPECT_EQ(m::ensureSharedCommands(claude), (std::vector<std::string>{"deploy.md", "test.md"}));
  EXPECT_EQ(testenv::ReadFile(claude + "/commands/deploy.md"), "the developer's own command");
  EXPECT_EQ(linkTarget(claude + "/commands/test.md"), "/home/dotfiles/test.md");
  EXPECT_EQ(linkTarget(claude + "/commands/lint.md"), shared + "/lint.md");  // a stale link of ours is renewed
  EXPECT_EQ(linkTarget(claude + "/commands/review.md"), shared + "/review.md");
  struct stat after {};
  ::lstat((claude + "/commands/review.md").c_str(), &after);
  EXPECT_EQ(before.st_ino, after.st_ino);  // already right: left in place
  EXPECT_FALSE(testenv::Exists(claude + "/commands/notes.txt"));
  EXPECT_FALSE(testenv::Exists(claude + "/commands/folder.md"));
}

// agentFailureLine turns the status from launch::RunAgent into the user's line: program not on
// PATH, nonzero exit code, missing work folder, or an empty string on success.
TEST(AgentFailureLine, NamesTheProgramAndTheReason) {
  testenv::Sandbox sb;
  testenv::FakeBin bin;
  // Only the fakes and the system's own tools: no agent installed on the machine counts.
  testenv::ScopedEnv path("PATH", bin.dir() + ":/usr/bin:/bin");
  // Fake claude exits with 3 and fake opencode with 0. Codex has no fake, so the restricted PATH
  // cannot find it.
  bin.Add("claude", 3);
  bin.Add("opencode", 0);
  const std::string work = sb.path("work");
  ASSERT_TRUE(platform::fsx::MkdirAll(work, 0755));
  const launch::Plan opts{.user = {.name = "dev1"}, .workDir = work};
  launch::Plan nowhere = opts;
  // A work folder that was never created, so claude cannot be launched there.
  nowhere.workDir = sb.path("gone");
  auto run = [](launch::Plan plan, agent::CLI cli) {
    plan.cli = cli;
    return launch::RunAgent(plan);
  };

  struct Case {
    std::string program, workdir;
    platform::Status run;
    std::string want;
  } cases[] = {
      {"codex", work, run(opts, agent::CLI::Codex),
       "⚠️  codex n'est pas installé sur ce serveur (introuvable dans le PATH) : installe-le puis choisis 1 pour "
       "relancer.\n"},
      {"claude", work, run(opts, agent::CLI::Claude), "⚠️  claude s'est arrêté en erreur (code de sortie 3).\n"},
      {"claude", nowhere.workDir, run(nowhere, agent::CLI::Claude),
       "⚠️  Impossible de lancer claude : le dossier de travail " + nowhere.workDir + " n'existe pas.\n"},
      {"opencode", work, run(opts, agent::CLI::OpenCode), ""},
  };
  for (const auto& c : cases) EXPECT_EQ(m::agentFailureLine(c.program, c.workdir, c.run), c.want) << c.program;
}

// A flag that parses as a JSON array of strings is handed over as the list. An empty array gives a
// real empty list, which differs from nullopt. A missing or malformed flag gives nullopt, so the
// loop reads the settings itself.
TEST(SessionLoopPlan, BaseSkillsHandedOverOrReadByTheLoop) {
  struct Case {
    std::string flag;
    std::optional<std::vector<std::string>> want;
  } cases[] = {
      {"", std::nullopt},
      {"[]", std::vector<std::string>{}},
      {R"(["review","a,b","é"])", std::vector<std::string>{"review", "a,b", "é"}},
      // Anything else: the loop reads the settings, as when started without them.
      {"review", std::nullopt},
      {"[1]", std::nullopt},
      {R"({"a":"b"})", std::nullopt},
      {R"(["a")", std::nullopt},
  };
  for (const auto& c : cases) {
    m::Flags f;
    f.user = "dev1";
    f.baseSkills = c.flag;
    EXPECT_EQ(m::sessionLoopPlan(f).baseSkills, c.want) << c.flag;
  }
}
