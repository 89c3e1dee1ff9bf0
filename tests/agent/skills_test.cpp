/*
 * Checks how skill folders in the library get linked into the folders each agent reads, through
 * MaterializeSkills and the lower-level materializeSkills and pickSkillVariant. The Skills fixture
 * fills the library with skills that have a plain SKILL.md, a per-agent variant, no skill file, or
 * are a symlinked folder, and it adds a stray top-level file. The tests then inspect the home with
 * names, readLink and snapshot. Each skill entry must hold only a SKILL.md link to the chosen
 * variant, and reruns must change nothing. Unmarked entries in the shared .codex/skills folder
 * must stay untouched, and neither failing runs nor concurrent readers may expose half-built or
 * temporarily named entries.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <thread>

#include "agent/skills.h"
#include "config/config.h"
#include "platform/fsx.h"
#include "platform/listing.h"
#include "support/testenv.h"

namespace {

namespace fs = std::filesystem;

// Returns an empty string when the path is missing or is not a link, so the comparisons fail with
// a readable value instead of throwing.
std::string readLink(const std::string& path) {
  std::error_code ec;
  auto t = fs::read_symlink(path, ec);
  return ec ? "" : t.string();
}

// Every entry under root (relative path, kind, link target or content), in order.
std::string snapshot(const std::string& root) {
  std::vector<std::string> lines;
  std::error_code ec;
  // The iterator does not follow directory symlinks, so a linked folder shows up as one link line,
  // not walked. An error stops the walk quietly and leaves a partial listing.
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    std::string rel = it->path().lexically_relative(root).string();
    if (it->is_symlink()) {
      lines.push_back(rel + " -> " + readLink(it->path()));
    } else if (it->is_directory()) {
      lines.push_back(rel + "/");
    } else {
      lines.push_back(rel + " = " + testenv::ReadFile(it->path()));
    }
  }
  // Sorting makes two snapshots comparable regardless of directory order.
  std::sort(lines.begin(), lines.end());
  std::string out;
  for (const auto& l : lines) out += l + "\n";
  return out;
}

// A missing or unreadable folder gives an empty list, which the tests use to assert that a folder
// holds nothing or was never made.
std::vector<std::string> names(const std::string& dir) {
  std::vector<std::string> out;
  auto entries = platform::fsx::ReadDir(dir);
  if (entries)
    for (const auto& e : *entries) out.push_back(e.name);
  return out;
}

class Skills : public ::testing::Test {
 protected:
  // From the tests, only alpha and beta are ever linked: gamma has no skill file, loose.md is not
  // a folder, and delta, a symlink to a folder outside the library, is skipped even though it has
  // a SKILL.md.
  void SetUp() override {
    lib_ = config::SkillsDir();
    home_ = box_.home();
    testenv::WriteFile(lib_ + "/alpha/SKILL.md", "alpha\n");
    testenv::WriteFile(lib_ + "/alpha/SKILL.claude.md", "alpha for claude\n");
    testenv::WriteFile(lib_ + "/alpha/extra.txt", "not linked\n");
    testenv::WriteFile(lib_ + "/beta/SKILL.codex.md", "beta for codex\n");
    testenv::WriteFile(lib_ + "/gamma/README.md", "no skill file\n");
    testenv::WriteFile(lib_ + "/loose.md", "a plain file\n");
    testenv::WriteFile(box_.path("elsewhere/delta/SKILL.md"), "linked folder\n");
    ASSERT_EQ(::symlink(box_.path("elsewhere/delta").c_str(), (lib_ + "/delta").c_str()), 0);
  }
  // A failed ASSERT here only returns from the helper, and the calling test carries on.
  void materialize(agent::CLI cli) {
    auto r = agent::MaterializeSkills(cli);
    ASSERT_TRUE(r) << r.error().message;
  }
  testenv::Sandbox box_;
  std::string lib_, home_;
};

// Alpha's claude variant is preferred over its plain SKILL.md. Beta has only a codex variant and
// gets no entry, and ~/.claude/skills becomes a symlink to the overlay.
TEST_F(Skills, ClaudeGetsItsVariantInTheOverlayAndTheLink) {
  materialize(agent::CLI::Claude);
  std::string overlay = home_ + "/.claude/skills-overlay";
  EXPECT_EQ(names(overlay), std::vector<std::string>{"alpha"});
  EXPECT_EQ(names(overlay + "/alpha"), std::vector<std::string>{"SKILL.md"});
  EXPECT_EQ(readLink(overlay + "/alpha/SKILL.md"), lib_ + "/alpha/SKILL.claude.md");
  EXPECT_EQ(readLink(home_ + "/.claude/skills"), overlay);
  // Nothing left over from building beside the overlay.
  EXPECT_EQ(names(home_ + "/.claude"), (std::vector<std::string>{"skills", "skills-overlay"}));
}

// Codex falls back to the plain SKILL.md for alpha and takes SKILL.codex.md for beta. OpenCode
// also takes the codex variant for beta, and neither run creates the Claude link.
TEST_F(Skills, CodexAndOpenCodeChooseTheirVariants) {
  materialize(agent::CLI::Codex);
  std::string agents = home_ + "/.agents/skills";
  EXPECT_EQ(names(agents), (std::vector<std::string>{"alpha", "beta"}));
  EXPECT_EQ(readLink(agents + "/alpha/SKILL.md"), lib_ + "/alpha/SKILL.md");
  EXPECT_EQ(readLink(agents + "/beta/SKILL.md"), lib_ + "/beta/SKILL.codex.md");

  materialize(agent::CLI::OpenCode);
  std::string oc = home_ + "/.config/opencode/skills";
  EXPECT_EQ(names(oc), (std::vector<std::string>{"alpha", "beta"}));
  EXPECT_EQ(readLink(oc + "/beta/SKILL.md"), lib_ + "/beta/SKILL.codex.md");
  EXPECT_FALSE(testenv::Exists(home_ + "/.claude/skills"));
}

TEST_F(Skills, CodexSharedFolderTouchesOnlyMarkedEntries) {
  std::string codex = home_ + "/.codex/skills";
  // An existing entry is replaced only if it holds the marker file. Unmarked alpha stays the
  // developer's copy, and marked beta is rebuilt with stale.txt dropped and the marker rewritten.
  // Marked retired is removed because the library no longer has it.
  testenv::WriteFile(codex + "/alpha/SKILL.md", "the developer's own alpha\n");
  testenv::WriteFile(codex + "/mine/SKILL.md", "mine\n");
  testenv::WriteFile(codex + "/retired/.korvel-managed", "managed by korvel-code\n");
  testenv::WriteFile(codex + "/beta/.korvel-managed", "old\n");
  testenv::WriteFile(codex + "/beta/stale.txt", "from an old run\n");

  materialize(agent::CLI::Codex);
  EXPECT_EQ(names(codex), (std::vector<std::string>{"alpha", "beta", "mine"}));
  EXPECT_EQ(testenv::ReadFile(codex + "/alpha/SKILL.md"), "the developer's own alpha\n");
  EXPECT_FALSE(testenv::Exists(codex + "/alpha/.korvel-managed"));
  EXPECT_EQ(names(codex + "/beta"), (std::vector<std::string>{".korvel-managed", "SKILL.md"}));
  EXPECT_EQ(testenv::ReadFile(codex + "/beta/.korvel-managed"), "managed by korvel-code\n");
  EXPECT_EQ(readLink(codex + "/beta/SKILL.md"), lib_ + "/beta/SKILL.codex.md");
  // The library skill is still in the rebuilt folder.
  EXPECT_TRUE(testenv::Exists(home_ + "/.agents/skills/alpha/SKILL.md"));
  // Only skills remains under ~/.codex, so no build folder was left next to it.
  EXPECT_EQ(names(home_ + "/.codex"), std::vector<std::string>{"skills"});
}

TEST_F(Skills, SecondRunChangesNothing) {
  // Each row's home already holds the previous rows' folders, so the second run must leave those
  // untouched too, not only its own.
  for (const agent::CLIRow& row : agent::kCLIRows) {
    materialize(row.cli);
    std::string first = snapshot(home_);
    materialize(row.cli);
    EXPECT_EQ(snapshot(home_), first) << row.name;
  }
}

TEST_F(Skills, RemovedSkillDisappears) {
  materialize(agent::CLI::Codex);
  // Beta vanishes from both Codex folders. Alpha stays in .codex/skills because the run made it
  // there and marked it, unlike in the shared-folder test.
  fs::remove_all(lib_ + "/beta");
  materialize(agent::CLI::Codex);
  EXPECT_EQ(names(home_ + "/.agents/skills"), std::vector<std::string>{"alpha"});
  EXPECT_EQ(names(home_ + "/.codex/skills"), std::vector<std::string>{"alpha"});
}

TEST_F(Skills, MissingLibraryChangesNothing) {
  materialize(agent::CLI::Codex);
  std::string before = snapshot(home_);
  fs::remove_all(lib_);
  // With the library gone the call fails, and the home stays as the earlier run built it instead
  // of being emptied.
  EXPECT_FALSE(agent::MaterializeSkills(agent::CLI::Codex));
  EXPECT_EQ(snapshot(home_), before);
}

TEST_F(Skills, ClaudeSkillsLinkCases) {
  std::string link = home_ + "/.claude/skills";
  std::string overlay = home_ + "/.claude/skills-overlay";
  ASSERT_TRUE(platform::fsx::MkdirAll(home_ + "/.claude", 0755));

  // A link pointing elsewhere is repointed at the overlay.
  ASSERT_EQ(::symlink("/somewhere/else", link.c_str()), 0);
  materialize(agent::CLI::Claude);
  EXPECT_EQ(readLink(link), overlay);

  // lstat reads the link itself, so the inode compared is the link's, showing whether it was
  // recreated.
  struct stat before {};
  struct stat after {};
  ::lstat(link.c_str(), &before);
  materialize(agent::CLI::Claude);
  ::lstat(link.c_str(), &after);
  EXPECT_EQ(before.st_ino, after.st_ino) << "a correct link is left alone";

  ::unlink(link.c_str());
  // A real directory in the link's place is left as a directory, contents intact.
  testenv::WriteFile(link + "/own-skill/SKILL.md", "developer's\n");
  materialize(agent::CLI::Claude);
  EXPECT_TRUE(platform::fsx::IsDirNoFollow(link));
  EXPECT_EQ(testenv::ReadFile(link + "/own-skill/SKILL.md"), "developer's\n");
}

TEST_F(Skills, SkillNamedLikeAnOptionIsSkipped) {
  // A library folder whose name starts with a dash gets no overlay entry.
  testenv::WriteFile(lib_ + "/-rf/SKILL.md", "x\n");
  materialize(agent::CLI::Claude);
  EXPECT_EQ(names(home_ + "/.claude/skills-overlay"), std::vector<std::string>{"alpha"});
}

// Returns 0 when lstat fails, so a missing path never matches a recorded inode.
ino_t inodeOf(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// The folders an agent reads its skills from, under a home.
std::vector<std::string> targetFolders(agent::CLI cli) {
  // Codex writes two folders, the second being the shared one where unmarked entries are the
  // developer's. Claude's result is checked in the overlay, not through the ~/.claude/skills link.
  switch (cli) {
    case agent::CLI::Codex: return {".agents/skills", ".codex/skills"};
    case agent::CLI::OpenCode: return {".config/opencode/skills"};
    case agent::CLI::Claude: break;
  }
  return {".claude/skills-overlay"};
}

// A home materialised before the library changed (and whose folders were
// meddled with) ends up exactly as a home materialised afresh, every folder
// already right being the same folder as before.
TEST_F(Skills, UpdatingMatchesAFreshMaterialisation) {
  for (const agent::CLIRow& row : agent::kCLIRows) {
    // Each row gets two new homes with the same developer entries. The home again is materialised,
    // tampered with and then updated after the library changes, while fresh is materialised only
    // after, and the two must snapshot alike.
    SCOPED_TRACE(row.name);
    testenv::TempDir again, fresh;
    for (const std::string& home : {again.path(), fresh.path()}) {
      // The developer's own, named like a library skill or not.
      testenv::WriteFile(home + "/.codex/skills/epsilon/SKILL.md", "the developer's epsilon\n");
      testenv::WriteFile(home + "/.codex/skills/mine/SKILL.md", "mine\n");
    }
    // s0, s1 and s2 are identical so that s0 can be checked for reuse by inode while s1 and s2 are
    // damaged.
    for (int i = 0; i < 3; ++i) testenv::WriteFile(lib_ + "/s" + std::to_string(i) + "/SKILL.md", "same\n");
    testenv::WriteFile(lib_ + "/zeta/SKILL.md", "zeta\n");
    ASSERT_TRUE(agent::materializeSkills(row.cli, again.path(), lib_));

    std::map<std::string, ino_t> kept;
    for (const auto& folder : targetFolders(row.cli)) {
      const std::string root = again.path() + "/" + folder;
      // s0's folder and link are recorded before the update, since neither its content nor its
      // variant changes and both must be kept in place.
      kept[root + "/s0"] = inodeOf(root + "/s0");
      kept[root + "/s0/SKILL.md"] = inodeOf(root + "/s0/SKILL.md");
      // A skill left by the library (beta), an entry grown a file, one
      // emptied, one turned into a link or a file, an unknown entry.
      testenv::WriteFile(root + "/alpha/notes.txt", "written by an agent\n");
      ::unlink((root + "/zeta/SKILL.md").c_str());
      fs::remove_all(root + "/s1");
      ASSERT_EQ(::symlink((root + "/s0").c_str(), (root + "/s1").c_str()), 0);
      testenv::WriteFile(root + "/unknown/.korvel-managed", "managed by korvel-code\n");
      // In the marked folder these would be the developer's.
      if (folder == ".codex/skills") continue;
      // A skill folder turned into a plain file, plus a stray dot file: outside .codex/skills both
      // must end up as in the fresh home.
      fs::remove_all(root + "/s2");
      testenv::WriteFile(root + "/s2", "a file\n");
      testenv::WriteFile(root + "/.hidden", "\n");
    }
    // The library changes: beta goes, epsilon arrives under the same name as the developer's own
    // epsilon, and alpha swaps its claude variant for a codex one.
    ASSERT_TRUE(fs::remove_all(lib_ + "/beta"));
    testenv::WriteFile(lib_ + "/epsilon/SKILL.md", "new\n");
    testenv::WriteFile(lib_ + "/alpha/SKILL.codex.md", "alpha for codex\n");
    fs::remove(lib_ + "/alpha/SKILL.claude.md");

    ASSERT_TRUE(agent::materializeSkills(row.cli, again.path(), lib_));
    ASSERT_TRUE(agent::materializeSkills(row.cli, fresh.path(), lib_));
    for (const auto& folder : targetFolders(row.cli)) {
      EXPECT_EQ(snapshot(again.path() + "/" + folder), snapshot(fresh.path() + "/" + folder)) << folder;
      // This guards against the two snapshots matching only because both are empty.
      EXPECT_THAT(snapshot(again.path() + "/" + folder), ::testing::HasSubstr("s0/SKILL.md -> " + lib_));
    }
    for (const auto& [path, inode] : kept) EXPECT_EQ(inodeOf(path), inode) << path;
    // The developer's unmarked epsilon survives even though the library now has a skill with that
    // name.
    EXPECT_EQ(testenv::ReadFile(again.path() + "/.codex/skills/epsilon/SKILL.md"), "the developer's epsilon\n");
    EXPECT_TRUE(testenv::Exists(again.path() + "/.codex/skills/mine/SKILL.md"));
    // Nothing left beside the folders.
    for (const std::string parent : {"/.claude", "/.agents", "/.codex", "/.config/opencode"}) {
      for (const auto& name : names(again.path() + parent)) {
        // No entry whose name contains this substring may remain beside the agent folders after
        // the update.
        EXPECT_EQ(name.find("korvel"), std::string::npos) << parent << "/" << name;
      }
    }
    // The library is shared across rows while homes are new each time, so the fixture's library is
    // restored here.
    fs::remove_all(lib_ + "/epsilon");
    fs::remove_all(lib_ + "/zeta");
    testenv::WriteFile(lib_ + "/beta/SKILL.codex.md", "beta for codex\n");
    testenv::WriteFile(lib_ + "/alpha/SKILL.claude.md", "alpha for claude\n");
    fs::remove(lib_ + "/alpha/SKILL.codex.md");
  }
}

// A change that fails halfway leaves every entry either as it was or whole,
// and no folder or entry under a temporary name.
TEST_F(Skills, FailureLeavesNoTemporaryName) {
  // A library deep enough that a long skill name makes a link target longer
  // than any link can hold.
  std::string deep = box_.path("lib");
  while (deep.size() < 3900) deep += "/" + std::string(120, 'd');
  // deep grows in 120-character parts to at least 3900 characters, so a variant path under the
  // 200-character skill name passes 4100 characters, while aaa stays short enough to link and lets
  // the run make some entries before failing.
  testenv::WriteFile(deep + "/aaa/SKILL.md", "a\n");
  {
    // Its own path is too long to be named whole: made from the library's folder.
    auto lib = platform::fsx::OpenDir(deep);
    ASSERT_TRUE(lib);
    // MkdirAt and OpenAt resolve the name against the open library folder, so the over-long full
    // path is never passed to a call.
    ASSERT_TRUE(platform::fsx::MkdirAt(lib->get(), std::string(200, 'z'), 0755));
    auto made = platform::fsx::OpenAt(lib->get(), std::string(200, 'z') + "/SKILL.md", O_WRONLY | O_CREAT, 0644);
    ASSERT_TRUE(made);
  }
  const std::string home = box_.path("deep-home");
  testenv::WriteFile(home + "/.config/opencode/skills/stale/SKILL.md", "stale\n");
  // The run must fail, and afterwards only aaa and stale may remain, each holding just SKILL.md,
  // with nothing new beside skills.
  ASSERT_FALSE(agent::materializeSkills(agent::CLI::OpenCode, home, deep));
  EXPECT_EQ(names(home + "/.config/opencode"), std::vector<std::string>{"skills"});
  for (const auto& name : names(home + "/.config/opencode/skills")) {
    EXPECT_TRUE(name == "aaa" || name == "stale") << name;
    EXPECT_EQ(names(home + "/.config/opencode/skills/" + name), std::vector<std::string>{"SKILL.md"}) << name;
  }
  // Made afresh, the same.
  const std::string other = box_.path("deep-other");
  // Into a new home, the failure must leave .agents empty or absent, with no partly filled skills
  // folder put in place.
  ASSERT_FALSE(agent::materializeSkills(agent::CLI::Codex, other, deep));
  EXPECT_EQ(names(other + "/.agents"), std::vector<std::string>{});
}

// An agent reading the folder while its entries are replaced finds each one whole.
TEST_F(Skills, ReplacedEntriesAreNeverSeenHalfMade) {
  // Twenty skills whose claude variant is added on even rounds and removed on odd ones, so each
  // run repoints every SKILL.md link and must replace every entry.
  for (int i = 0; i < 20; ++i) testenv::WriteFile(lib_ + "/s" + std::to_string(i) + "/SKILL.md", "x\n");
  materialize(agent::CLI::Claude);
  const std::string overlay = home_ + "/.claude/skills-overlay";
  std::atomic<bool> stop{false};
  std::atomic<int> halfMade{0};
  std::thread reader([&] {
    while (!stop) {
      for (const auto& name : names(overlay)) {
        const std::string link = overlay + "/" + name + "/SKILL.md";
        // A look-up that raced with the removal of the replaced folder
        // succeeds on the retry; a folder made in place does not.
        if (name.front() == '.' || (!platform::fsx::ExistsNoFollow(link) && !platform::fsx::ExistsNoFollow(link)))
          ++halfMade;
      }
    }
  });
  for (int i = 0; i < 30; ++i) {
    // Every skill's variant changes: every entry is replaced.
    for (int k = 0; k < 20; ++k) {
      const std::string variant = lib_ + "/s" + std::to_string(k) + "/SKILL.claude.md";
      if (i % 2 == 0) {
        testenv::WriteFile(variant, "y\n");
      } else {
        fs::remove(variant);
      }
    }
    ASSERT_TRUE(agent::MaterializeSkills(agent::CLI::Claude));
  }
  stop = true;
  reader.join();
  EXPECT_EQ(halfMade.load(), 0);
}

// OpenCode takes SKILL.codex.md, Claude falls back to SKILL.md when no claude variant exists, an
// unknown name parsed to the default behaves the same, and a folder with no skill file gives an
// empty string.
TEST(SkillVariants, PickFollowsTheAgentsOrder) {
  testenv::TempDir d;
  testenv::WriteFile(d / "SKILL.md", "");
  testenv::WriteFile(d / "SKILL.codex.md", "");
  EXPECT_EQ(agent::pickSkillVariant(d.path(), agent::CLI::OpenCode), d / "SKILL.codex.md");
  EXPECT_EQ(agent::pickSkillVariant(d.path(), agent::CLI::Claude), d / "SKILL.md");
  EXPECT_EQ(agent::pickSkillVariant(d.path(), agent::ParseCLI("other")), d / "SKILL.md");
  testenv::TempDir empty;
  EXPECT_EQ(agent::pickSkillVariant(empty.path(), agent::CLI::Codex), "");
}

// An agent starting while the overlay is rebuilt must always find every skill.
TEST_F(Skills, OverlayIsNeverSeenHalfBuilt) {
  // Thirty runs with an unchanged library, while the reader probes s19's link; a probe missing on
  // two checks in a row counts as the skill absent.
  for (int i = 0; i < 20; ++i) testenv::WriteFile(lib_ + "/s" + std::to_string(i) + "/SKILL.md", "x\n");
  materialize(agent::CLI::OpenCode);
  const std::string probe = home_ + "/.config/opencode/skills/s19/SKILL.md";
  std::atomic<bool> stop{false};
  std::atomic<int> missing{0};
  std::thread reader([&] {
    while (!stop) {
      // A lookup that raced with the removal of the swapped-out folder
      // succeeds on the retry; a folder being rebuilt in place does not.
      if (!platform::fsx::Exists(probe) && !platform::fsx::Exists(probe)) ++missing;
    }
  });
  for (int i = 0; i < 30; ++i) ASSERT_TRUE(agent::MaterializeSkills(agent::CLI::OpenCode));
  stop = true;
  reader.join();
  EXPECT_EQ(missing.load(), 0);
}

}  // namespace
