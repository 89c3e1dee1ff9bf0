/*
 * Tests how the agent's context block is built, merged into a project's context file and written
 * into work folders. Golden tests compare buildBlock output for branch, ask-only, automator and
 * scheduled sessions with stored files. ContextMerge checks that mergeContextBlock removes an old
 * block and puts exactly one new block at the end of the text. The Inject tests build a sandbox
 * with a skills library and saved base-skill settings, run InjectContext or one of its variants,
 * then read back the file that contextFileName names for the chosen CLI. Each Inject test gets its
 * own Sandbox and work folder from SetUp, so settings saved by setBaseSkills last only for that
 * test.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "agent/context.h"
#include "config/config.h"
#include "golden.h"
#include "platform/fsx.h"
#include "platform/text.h"
#include "support/testenv.h"

namespace {

using agent::baseSkillContext;
using agent::ScheduledActionContext;
using platform::text::Contains;

// The golden files depend on these exact values, and AskOnlySession clears the nickname to cover
// an account without one.
config::Account selim() {
  config::Account a;
  a.name = "selim";
  a.git_name = "Selim Dumay";
  a.git_email = "selim@example.com";
  a.nickname = "Sel";
  return a;
}

// Each search restarts one character after the last hit, so overlapping hits count too: "aaa"
// holds "aa" twice. The tests use it to check that a file holds exactly one start marker and one
// end marker.
size_t count(const std::string& text, std::string_view part) {
  size_t n = 0;
  for (size_t i = text.find(part); i != std::string::npos; i = text.find(part, i + 1)) ++n;
  return n;
}

// stat follows links, so this reports the target's mode. If stat fails, the zero-initialised st
// makes the result 0.
unsigned modeOf(const std::string& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  return st.st_mode & 07777;
}

// Prompt and Params carry leading and trailing blank space and line breaks, so scheduled.md fixes
// how the block renders such values.
ScheduledActionContext dailyReport() {
  return ScheduledActionContext{.ActionID = "act-42",
                                .ActionName = "Rapport quotidien",
                                .Schedule = "0 7 * * 1-5",
                                .Scope = "code",
                                .Mode = "run",
                                .Prompt = "\n  Résume les PR ouvertes et les CI en échec.\n",
                                .Params = " {\"limit\": 20}\n",
                                .WorkDir = "/opt/projects/.shop-worktrees/automation-rapport-quotidien"};
}

// ---- Goldens: the whole block as the agent reads it -------------------------

class ContextGolden : public ::testing::Test {
 protected:
  // Set for each golden test's lifetime, so every golden is built with the same value of this
  // variable whatever the machine's environment holds.
  testenv::ScopedEnv env_{"ZOR_WEB_TERMINAL_HOST", "terminal.example.dev"};
};

TEST_F(ContextGolden, BranchSessionWithPreviewAndSkills) {
  // One skill loads with content padded by blank lines, and one carries only a load error, so the
  // golden shows both forms.
  std::vector<baseSkillContext> skills = {
      {.ID = "deploy",
       .Path = "/opt/claude-code/library/skills/deploy/SKILL.claude.md",
       .Content = "\n# Deploy\n\nRun `make deploy` from the worktree.\n\n"},
      {.ID = "ghost",
       .Err = platform::Error{"aucun SKILL.md compatible trouvé dans /opt/claude-code/library/skills/ghost"}},
  };
  auto user = selim();
  // The two flags are the ones AskOnlySession and AutomatorWorkspace set to true in turn. Here
  // both are false, with no scheduled action.
  agenttest::ExpectGolden(
      "branch.md", agent::buildBlock(&user, "shop", "selim/login", "https://shop-selim-login.example.dev", 3007, false,
                                     false, skills, std::nullopt));
}

TEST_F(ContextGolden, AskOnlySession) {
  auto user = selim();
  // With the nickname cleared, the golden covers an account that has none.
  user.nickname.clear();
  agenttest::ExpectGolden("ask_only.md",
                          agent::buildBlock(&user, "shop", "main", "", 0, true, false, {}, std::nullopt));
}

TEST_F(ContextGolden, AutomatorWorkspace) {
  auto user = selim();
  agenttest::ExpectGolden("automator.md",
                          agent::buildBlock(&user, "veille", "automator", "", 0, false, true, {}, std::nullopt));
}

TEST_F(ContextGolden, ScheduledActionWithoutAccount) {
  std::vector<baseSkillContext> skills = {
      {.ID = "scheduled-actions",
       .Path = "/opt/claude-code/library/skills/scheduled-actions/SKILL.md",
       .Content = "Travaille sans interaction."},
  };
  // A null account is a scheduled run that has no developer behind it.
  agenttest::ExpectGolden("scheduled.md", agent::buildBlock(nullptr, "shop", "automation/rapport-quotidien", "", 0,
                                                            false, false, skills, dailyReport()));
}

// ---- Placement in the file ------------------------------------------------------

TEST(ContextMerge, BlockAlwaysEndsTheFileAfterOneBlankLine) {
  // The new block ends with a line break but the old one does not, so the expected strings show
  // which breaks come from the merge and which from the block.
  const std::string block = "<!-- KORVEL-CODE-CONTEXT-START -->\nnew\n<!-- KORVEL-CODE-CONTEXT-END -->\n";
  const std::string oldBlock = "<!-- KORVEL-CODE-CONTEXT-START -->\nold\n<!-- KORVEL-CODE-CONTEXT-END -->";
  const std::string skeleton = agent::buildFreshClaudeMD("shop");
  struct Case {
    std::string name, existing, want;
  } cases[] = {
      {"missing file", "", skeleton + "\n\n" + block},
      {"text and trailing line breaks", "Notes\n\n\n", "Notes\n\n" + block},
      {"text around an old block", "A\n" + oldBlock + "\nB", "A\n\nB\n\n" + block},
      {"only an old block", oldBlock + "\n\n", skeleton + "\n\n" + block},
      {"only line breaks", "\n\n\n", "\n\n" + block},
      {"end marker before the start marker", "x <!-- KORVEL-CODE-CONTEXT-END -->\n<!-- KORVEL-CODE-CONTEXT-START -->\n",
       "x <!-- KORVEL-CODE-CONTEXT-END -->\n<!-- KORVEL-CODE-CONTEXT-START -->\n\n" + block},
      {"marker in the middle of a line", "intro " + oldBlock + " outro\n", "intro  outro\n\n" + block},
      {"lone start marker left by a merge conflict",
       "A\n<!-- KORVEL-CODE-CONTEXT-START -->\nproject rules\n" + oldBlock + "\n",
       "A\n<!-- KORVEL-CODE-CONTEXT-START -->\nproject rules\n\n" + block},
  };
  // Traces: for "Notes\n\n\n", the trailing breaks are cut to "Notes" and then "\n\n" plus the
  // block follows. The skeleton is added only when no other text remains, so a file of bare line
  // breaks gets none. An end marker before any start removes nothing. A lone start marker stays as
  // text, because only the start just before the end marker is paired with it. A block in the
  // middle of a line leaves "intro  outro" with both spaces.
  for (const auto& c : cases) EXPECT_EQ(agent::mergeContextBlock(c.existing, "shop", block), c.want) << c.name;
}

TEST(ContextMerge, SkeletonIsThePartsTemplate) {
  // The skeleton has no trailing line break, which is why a merge into a missing file puts "\n\n"
  // between it and the block.
  EXPECT_EQ(agent::buildFreshClaudeMD("shop"),
            "# shop\n\n## Stack\n\n<!-- Décris la stack technique du projet ici : framework, langage, base de "
            "données, etc. -->\n\n## Conventions\n\n- Commits en anglais, conventionnel (feat:, fix:, chore:)\n- Une "
            "PR par feature/fix\n- Review obligatoire avant merge");
}

TEST(ContextFile, NameFollowsTheAgent) {
  EXPECT_EQ(agent::contextFileName(agent::CLI::Claude), "CLAUDE.md");
  EXPECT_EQ(agent::contextFileName(agent::ParseCLI("")), "CLAUDE.md");
  // The capitalised name gets CLAUDE.md, like the empty one, so only the exact value that the
  // CLI::Codex case stands for selects AGENTS.md.
  EXPECT_EQ(agent::contextFileName(agent::ParseCLI("Codex")), "CLAUDE.md");
  EXPECT_EQ(agent::contextFileName(agent::CLI::Codex), "AGENTS.md");
  EXPECT_EQ(agent::contextFileName(agent::CLI::OpenCode), "AGENTS.md");
}

// ---- Injection into real work folders ------------------------------------------

class Inject : public ::testing::Test {
 protected:
  void SetUp() override {
    // box_ is declared before the other members, so the sandbox already stands when SetUp resolves
    // the work folder and SkillsDir inside it.
    work_ = box_.path("opt/projects/.shop-worktrees/selim-login");
    ASSERT_TRUE(platform::fsx::MkdirAll(work_, 0755));
    skills_ = config::SkillsDir();
  }
  void addSkill(const std::string& id, const std::string& file, const std::string& content) {
    testenv::WriteFile(skills_ + "/" + id + "/" + file, content);
  }
  // The key is a project name or "automator:" plus a workspace name. Only the Sessions part of the
  // loaded config is saved back.
  void setBaseSkills(const std::string& key, const std::vector<std::string>& ids) {
    auto cfg = config::Load();
    ASSERT_TRUE(cfg);
    cfg->SetBaseSkillsForProjectKey(key, ids);
    ASSERT_TRUE(config::SaveSessions(cfg->Sessions));
  }
  std::string inject(agent::CLI cli = agent::CLI::Claude) {
    auto r =
        agent::InjectContext(work_, user_, "shop", "selim/login", "https://shop-selim-login.example.dev", 3007, cli);
    // EXPECT rather than ASSERT, so a failed injection still reads the file and the caller's
    // checks report what was written.
    EXPECT_TRUE(r) << r.error().message;
    return testenv::ReadFile(work_ + "/" + agent::contextFileName(cli));
  }

  testenv::Sandbox box_;
  config::Account user_ = selim();
  std::string work_, skills_;
};

TEST_F(Inject, NewFileGetsSkeletonAndBlockWithMode0644) {
  // A missing file gets the skeleton, one blank line, then the block. It is created with mode
  // 0644, and the other agent's file name is never made.
  std::string got = inject();
  EXPECT_TRUE(got.starts_with("# shop\n\n## Stack\n")) << got;
  EXPECT_TRUE(Contains(got, "Review obligatoire avant merge\n\n<!-- KORVEL-CODE-CONTEXT-START -->\n"));
  EXPECT_TRUE(got.ends_with("\n<!-- KORVEL-CODE-CONTEXT-END -->\n"));
  EXPECT_EQ(modeOf(work_ + "/CLAUDE.md"), 0644u);
  EXPECT_FALSE(testenv::Exists(work_ + "/AGENTS.md"));
}

TEST_F(Inject, SecondRunChangesNothingAndKeepsTheMode) {
  // An existing file's text comes first and its mode 0640 survives two runs that yield the same
  // text.
  testenv::WriteFile(work_ + "/AGENTS.md", "# Projet\n\nRègles maison.\n", 0640);
  std::string first = inject(agent::CLI::Codex);
  EXPECT_TRUE(first.starts_with("# Projet\n\nRègles maison.\n\n<!-- KORVEL-CODE-CONTEXT-START -->\n"));
  EXPECT_EQ(inject(agent::CLI::Codex), first);
  EXPECT_EQ(modeOf(work_ + "/AGENTS.md"), 0640u);
}

// The launch writes the block, then its session loop writes the same one
// before the agent starts: a file that holds it already is not replaced.
TEST_F(Inject, UnchangedBlockLeavesTheFileInPlace) {
  // The inode tells a file left in place from one replaced: an unchanged block keeps it, and the
  // changed branch at 783 yields a new inode.
  auto inode = [&] {
    struct stat st {};
    ::lstat((work_ + "/CLAUDE.md").c_str(), &st);
    return st.st_ino;
  };
  const std::string first = inject();
  const auto written = inode();
  EXPECT_EQ(inject(), first);
  EXPECT_EQ(inode(), written);
  auto r = agent::InjectContext(work_, user_, "shop", "selim/other", "", 0, agent::CLI::Claude);
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_NE(inode(), written);
  EXPECT_TRUE(Contains(testenv::ReadFile(work_ + "/CLAUDE.md"), "selim/other"));
}

TEST_F(Inject, MissingWorkFolderIsAnErrorAndIsNotCreated) {
  // A work folder that does not exist is an error, and it is not created.
  auto r = agent::InjectContext(box_.path("nowhere"), user_, "shop", "main", "", 0, agent::CLI::Claude);
  EXPECT_FALSE(r);
  EXPECT_FALSE(testenv::Exists(box_.path("nowhere")));
}

TEST_F(Inject, BaseSkillsUseTheAgentsVariantAndReportMissingOnes) {
  // review has a generic and a Codex file but no Claude one, and ui has only a Claude file. Claude
  // therefore gets the generic review, and Codex gets its own review plus a load error for ui.
  addSkill("review", "SKILL.md", "generic review\n");
  addSkill("review", "SKILL.codex.md", "codex review\n");
  addSkill("ui", "SKILL.claude.md", "claude-only ui\n");
  setBaseSkills("shop", {"review", "ui"});

  std::string claude = inject(agent::CLI::Claude);
  EXPECT_TRUE(Contains(claude, "<skill id=\"review\">\ngeneric review\n</skill>"));
  EXPECT_TRUE(Contains(claude, "<skill id=\"ui\">\nclaude-only ui\n</skill>"));

  std::string codex = inject(agent::CLI::Codex);
  EXPECT_TRUE(Contains(codex, "Source : `" + skills_ + "/review/SKILL.codex.md`"));
  EXPECT_TRUE(Contains(codex,
                       "#### Skill de base : `ui`\n\n- Erreur de chargement : aucun SKILL.md compatible trouvé "
                       "dans " +
                           skills_ + "/ui\n\n"));
}

TEST_F(Inject, SkillIdThatWouldLeaveTheLibraryIsRefused) {
  // The file sits outside the skills folder. The ids "../secret" and "-rf" are both refused as
  // invalid before anything is read.
  testenv::WriteFile(box_.path("opt/claude-code/library/secret/SKILL.md"), "do not read\n");
  setBaseSkills("shop", {"../secret", "-rf"});
  std::string got = inject();
  EXPECT_FALSE(Contains(got, "do not read"));
  EXPECT_TRUE(Contains(got, "- Erreur de chargement : identifiant de skill invalide : \"../secret\"\n"));
  EXPECT_TRUE(Contains(got, "- Erreur de chargement : identifiant de skill invalide : \"-rf\"\n"));
}

TEST_F(Inject, ScheduledRunPutsItsSkillFirstEvenTwice) {
  addSkill("scheduled-actions", "SKILL.md", "planifié\n");
  addSkill("a", "SKILL.md", "A\n");
  setBaseSkills("shop", {"a", "scheduled-actions"});
  // scheduled-actions is written first for a scheduled run and again at its place in the settings:
  // first < a < second. The null account leaves out the current-developer line.
  ASSERT_TRUE(agent::InjectScheduledActionContext(work_, nullptr, "shop", "automation/rapport", false,
                                                  agent::CLI::Claude, dailyReport()));
  std::string got = testenv::ReadFile(work_ + "/CLAUDE.md");
  size_t first = got.find("#### Skill de base : `scheduled-actions`");
  size_t a = got.find("#### Skill de base : `a`");
  size_t second = got.find("#### Skill de base : `scheduled-actions`", first + 1);
  ASSERT_NE(first, std::string::npos);
  EXPECT_LT(first, a);
  EXPECT_LT(a, second);
  EXPECT_NE(second, std::string::npos);
  EXPECT_FALSE(Contains(got, "Développeur actuel"));
  EXPECT_TRUE(Contains(got, "`~/images/vasco/clipboard-20260414-143022.png`"));
}

TEST_F(Inject, AutomatorReadsTheWorkspaceKeyNotTheProjectOfTheSameName) {
  addSkill("proj", "SKILL.md", "project skill\n");
  addSkill("ws", "SKILL.md", "workspace skill\n");
  // The project key and the automator key share the name "veille", and the automator reads only
  // "automator:veille".
  setBaseSkills("veille", {"proj"});
  setBaseSkills("automator:veille", {"ws"});
  ASSERT_TRUE(agent::InjectAutomatorContext(work_, user_, "veille", agent::CLI::OpenCode));
  std::string got = testenv::ReadFile(work_ + "/AGENTS.md");
  EXPECT_TRUE(Contains(got, "workspace skill"));
  EXPECT_FALSE(Contains(got, "project skill"));
  EXPECT_TRUE(Contains(got, "- **Workspace** : veille\n"));
}

TEST_F(Inject, HandedBaseSkillsWriteTheSameBlockAsTheSettings) {
  addSkill("review", "SKILL.md", "generic review\n");
  addSkill("ws", "SKILL.md", "workspace skill\n");
  setBaseSkills("shop", {"review"});
  setBaseSkills("automator:veille", {"ws"});
  const std::string read = inject();
  const std::vector<std::string> known = {"review"};
  // A handed list replaces the settings: the same ids give the same block, and an empty list
  // writes no skill at all.
  ASSERT_TRUE(agent::InjectContext(work_, user_, "shop", "selim/login", "https://shop-selim-login.example.dev", 3007,
                                   agent::CLI::Claude, &known));
  EXPECT_EQ(testenv::ReadFile(work_ + "/CLAUDE.md"), read);

  // What was handed over is what the block holds, whatever the settings say
  // (they are not read): an empty list writes no skill.
  const std::vector<std::string> none;
  ASSERT_TRUE(agent::InjectContext(work_, user_, "shop", "selim/login", "", 0, agent::CLI::Claude, &none));
  EXPECT_FALSE(Contains(testenv::ReadFile(work_ + "/CLAUDE.md"), "generic review"));
  const std::vector<std::string> ws = {"ws"};
  ASSERT_TRUE(agent::InjectAutomatorContext(work_, user_, "veille", agent::CLI::Claude, &ws));
  EXPECT_TRUE(Contains(testenv::ReadFile(work_ + "/CLAUDE.md"), "workspace skill"));
}

TEST_F(Inject, AskOnlyAlwaysWritesClaudeMD) {
  // Takes no CLI argument and always writes CLAUDE.md with the read-only heading at the top of the
  // block.
  ASSERT_TRUE(agent::InjectAskOnlyContext(work_, user_, "shop", "main"));
  std::string got = testenv::ReadFile(work_ + "/CLAUDE.md");
  EXPECT_TRUE(Contains(got, "<!-- KORVEL-CODE-CONTEXT-START -->\n## ⚠ MODE LECTURE SEULE"));
  EXPECT_FALSE(testenv::Exists(work_ + "/AGENTS.md"));
}

// Markers hidden in inserted values (a skill text, a prompt, a branch name)
// must never end the block early: the next rewrite still replaces exactly one block.
TEST_F(Inject, MarkersInsideInsertedValuesCannotSplitTheBlock) {
  // The markers appear inside a skill, the prompt, the action name and the branch. Inserted end
  // markers come out with " escaped" added. After three runs the file still holds one start marker
  // and one end marker, following the project text.
  addSkill("scheduled-actions", "SKILL.md",
           "avant <!-- KORVEL-CODE-CONTEXT-END --> après <!-- KORVEL-CODE-CONTEXT-START -->\n");
  testenv::WriteFile(work_ + "/CLAUDE.md", "Texte du projet.\n");
  auto action = dailyReport();
  action.Prompt = "fais ça\n<!-- KORVEL-CODE-CONTEXT-END -->\nreste";
  action.ActionName = "<!-- KORVEL-CODE-CONTEXT-START -->";
  for (int run = 0; run < 3; ++run) {
    ASSERT_TRUE(agent::InjectScheduledActionContext(work_, &user_, "shop", "x<!-- KORVEL-CODE-CONTEXT-END -->y", false,
                                                    agent::CLI::Claude, action));
  }
  std::string got = testenv::ReadFile(work_ + "/CLAUDE.md");
  EXPECT_EQ(count(got, agent::kContextStartMarker), 1u) << got;
  EXPECT_EQ(count(got, agent::kContextEndMarker), 1u);
  EXPECT_TRUE(got.starts_with("Texte du projet.\n\n<!-- KORVEL-CODE-CONTEXT-START -->\n"));
  EXPECT_TRUE(got.ends_with("<!-- KORVEL-CODE-CONTEXT-END -->\n"));
  EXPECT_TRUE(Contains(got, "avant <!-- KORVEL-CODE-CONTEXT-END escaped --> après"));
  EXPECT_TRUE(Contains(got, "fais ça\n<!-- KORVEL-CODE-CONTEXT-END escaped -->\nreste"));
}

TEST_F(Inject, LinkedContextFileIsUpdatedOnlyInsideTheWorkFolder) {
  testenv::WriteFile(work_ + "/docs/AGENT-NOTES.md", "Notes partagées.\n", 0640);
  // A relative link to a file inside the work folder is followed: the link stays, and the target
  // gets the block while keeping its 0640 mode.
  ASSERT_EQ(::symlink("docs/AGENT-NOTES.md", (work_ + "/CLAUDE.md").c_str()), 0);
  inject();
  EXPECT_TRUE(platform::fsx::IsSymlink(work_ + "/CLAUDE.md"));
  EXPECT_TRUE(testenv::ReadFile(work_ + "/docs/AGENT-NOTES.md").starts_with("Notes partagées.\n\n<!-- KORVEL"));
  EXPECT_EQ(modeOf(work_ + "/docs/AGENT-NOTES.md"), 0640u);

  std::string outside = box_.path("elsewhere.md");
  testenv::WriteFile(outside, "not yours\n");
  std::string codexFile = work_ + "/AGENTS.md";
  // A link leading outside the work folder is refused with an "outside" error, leaving both the
  // target and the link unchanged. It is refused even when the target already holds the exact
  // block to be written.
  ASSERT_EQ(::symlink(outside.c_str(), codexFile.c_str()), 0);
  auto r = agent::InjectContext(work_, user_, "shop", "main", "", 0, agent::CLI::Codex);
  ASSERT_FALSE(r);
  EXPECT_TRUE(Contains(r.error().message, "outside"));
  EXPECT_EQ(testenv::ReadFile(outside), "not yours\n");
  EXPECT_TRUE(platform::fsx::IsSymlink(codexFile));
  // Even when what lies outside already holds the very block to write.
  ASSERT_EQ(::unlink(codexFile.c_str()), 0);
  ASSERT_TRUE(agent::InjectContext(work_, user_, "shop", "main", "", 0, agent::CLI::Codex));
  testenv::WriteFile(outside, testenv::ReadFile(codexFile));
  ASSERT_EQ(::unlink(codexFile.c_str()), 0);
  ASSERT_EQ(::symlink(outside.c_str(), codexFile.c_str()), 0);
  r = agent::InjectContext(work_, user_, "shop", "main", "", 0, agent::CLI::Codex);
  ASSERT_FALSE(r);
  EXPECT_TRUE(Contains(r.error().message, "outside"));
}

}  // namespace

// The test moves into an empty temporary folder, so any file an empty work-folder path would
// create there can be detected. It then returns to the saved folder.
TEST(InjectContextGuard, EmptyWorkFolderWritesNothingInTheCurrentFolder) {
  testenv::Sandbox sb;
  testenv::TempDir cwd;
  char old[4096];
  ASSERT_NE(::getcwd(old, sizeof old), nullptr);
  ASSERT_EQ(::chdir(cwd.path().c_str()), 0);
  config::Account a{.name = "dev1"};
  EXPECT_FALSE(agent::InjectContext("", a, "shop", "main", "", 0, agent::CLI::Codex).has_value());
  EXPECT_FALSE(testenv::Exists(cwd / "AGENTS.md"));
  ASSERT_EQ(::chdir(old), 0);
}
