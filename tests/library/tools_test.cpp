/*
 * Checks how the library catalogue file becomes the ordered tool list, how a selection is filtered
 * against the catalogue, and how base skills for one key are saved into the shared sessions file.
 * Each test first creates a testenv::Sandbox, inside which config::LibraryPath and
 * config::SessionsPath are used as the files to write and read. The save tests load a
 * configuration, change the file behind it, then save and reload, so what reached disk is compared
 * with what stays in memory.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <fmt/format.h>

#include "config/config.h"
#include "library/library.h"
#include "platform/fsx.h"
#include "support/testenv.h"

namespace {

// Reducing the tools to their ids lets one assertion compare the whole order.
std::vector<std::string> ids(const std::vector<library::Tool>& tools) {
  std::vector<std::string> out;
  for (const auto& t : tools) out.push_back(t.id);
  return out;
}

// 15 tools across the three kinds, written in an order that is not the
// display order, with ratings missing, null and set.
TEST(Tools, EveryEntryKindByKindInFileOrder) {
  testenv::Sandbox box;
  std::string skills, mcps, plugins;
  for (int i = 0; i < 7; ++i)
    skills += fmt::format(R"({}{{"id":"s{}","name":"Skill {}","description":"d{}","avg_rating":{}}})", i ? "," : "", i,
                          i, i, i == 0 ? "null" : std::to_string(i * 0.7));
  for (int i = 0; i < 5; ++i)
    mcps += fmt::format(R"({}{{"id":"m{}","name":"Mcp {}","url":"https://x/{}"}})", i ? "," : "", i, i, i);
  for (int i = 0; i < 3; ++i) plugins += fmt::format(R"({}{{"id":"p{}","name":"Plugin {}"}})", i ? "," : "", i, i);
  // The file lists plugins, then MCP servers, then skills. The expected output puts skills first,
  // then mcp, then plugin, keeping file order within each kind.
  testenv::WriteFile(config::LibraryPath(),
                     fmt::format(R"({{"plugins":[{}],"mcp_servers":[{}],"skills":[{}]}})", plugins, mcps, skills));

  auto tools = library::Tools(config::LoadLibrary());
  EXPECT_EQ(ids(tools), (std::vector<std::string>{"s0", "s1", "s2", "s3", "s4", "s5", "s6", "m0", "m1", "m2", "m3",
                                                  "m4", "p0", "p1", "p2"}));
  std::vector<std::string> cats;
  for (const auto& t : tools) cats.push_back(t.category);
  EXPECT_EQ(cats, (std::vector<std::string>{"skill", "skill", "skill", "skill", "skill", "skill", "skill", "mcp", "mcp",
                                            "mcp", "mcp", "mcp", "plugin", "plugin", "plugin"}));
  EXPECT_FALSE(tools[0].avgRating);  // null
  ASSERT_TRUE(tools[3].avgRating);
  EXPECT_DOUBLE_EQ(*tools[3].avgRating, 3 * 0.7);
  EXPECT_FALSE(tools[7].avgRating);  // missing
  EXPECT_EQ(tools[1].name, "Skill 1");
  EXPECT_EQ(tools[1].desc, "d1");
}

TEST(Tools, MissingOrBrokenLibraryGivesNoTools) {
  testenv::Sandbox box;
  // A missing file gives no tools, and so does a truncated one; neither surfaces as an error here.
  EXPECT_TRUE(library::Tools(config::LoadLibrary()).empty());
  testenv::WriteFile(config::LibraryPath(), "{\"skills\": [");
  EXPECT_TRUE(library::Tools(config::LoadLibrary()).empty());
}

// Builds n items with two-digit ids from skill-00 upward. Only id is set, which is all SelectedIDs
// reads in these tests.
std::vector<config::LibraryItem> catalogue(int n) {
  std::vector<config::LibraryItem> out;
  for (int i = 0; i < n; ++i) {
    config::LibraryItem it;
    it.id = fmt::format("skill-{:02}", i);
    out.push_back(it);
  }
  return out;
}

TEST(SelectedIDs, CatalogueOrderAndOnlyCatalogueIds) {
  auto cat = catalogue(20);
  // The result follows catalogue order, not the order of the picks, and the id "gone" is dropped
  // because it is not in the catalogue.
  EXPECT_EQ(library::SelectedIDs(cat, {"skill-07", "gone", "skill-02", "skill-19"}),
            (std::vector<std::string>{"skill-02", "skill-07", "skill-19"}));
  EXPECT_TRUE(library::SelectedIDs(cat, {}).empty());
  // An empty selection and an empty catalogue both give an empty result.
  EXPECT_TRUE(library::SelectedIDs({}, {"skill-01"}).empty());
}

class BaseSkillsSave : public ::testing::Test {
 protected:
  // A failed load fails the test but returns a default Config, so the assertions that follow still
  // run.
  config::Config load() {
    auto c = config::Load();
    EXPECT_TRUE(c);
    return c ? *c : config::Config{};
  }
  // stored reloads from disk on every call, so it shows what was written rather than the caller's
  // in-memory copy.
  std::vector<std::string> stored(const std::string& key) { return load().BaseSkillsForProjectKey(key); }
  testenv::Sandbox box_;
};

TEST_F(BaseSkillsSave, WritesOnlyTheKeyAndKeepsWhatOthersWroteMeanwhile) {
  // mine is loaded before the other writer saves a project key and a conversation. SaveBaseSkills
  // must re-read the file and change only its own key, or that other work would be lost.
  auto mine = load();  // opened before the other launcher writes

  auto other = load();
  other.SetBaseSkillsForProjectKey("shop", {"review"});
  auto conv = other.NewConversation("vasco", "shop", "main", "claude", "shop-main", platform::Now());
  ASSERT_TRUE(config::SaveSessions(other.Sessions));

  auto all = catalogue(20);
  // The automator:veille key is read back through BaseSkillsForAutomator("veille"). SelectedIDs
  // returns skill-00 before skill-19.
  ASSERT_TRUE(library::SaveBaseSkills(mine, "automator:veille", library::SelectedIDs(all, {"skill-19", "skill-00"})));

  auto disk = load();
  EXPECT_EQ(disk.BaseSkillsForAutomator("veille"), (std::vector<std::string>{"skill-00", "skill-19"}));
  EXPECT_EQ(disk.BaseSkillsForProject("shop"), (std::vector<std::string>{"review"}));
  EXPECT_TRUE(disk.ConversationByID(conv.id));
  // The caller's configuration now holds the merged file.
  EXPECT_EQ(mine.BaseSkillsForProject("shop"), (std::vector<std::string>{"review"}));
}

TEST_F(BaseSkillsSave, EveryIdOrNoneAndUnknownStoredIdsDropped) {
  auto cfg = load();
  // The stored list holds an id that is not in the catalogue. Saving the full selection replaces
  // the list, so that id disappears.
  cfg.SetBaseSkillsForProjectKey("shop", {"retired-skill", "skill-03"});
  ASSERT_TRUE(config::SaveSessions(cfg.Sessions));

  auto all = catalogue(20);
  std::vector<std::string> every;
  for (const auto& it : all) every.push_back(it.id);
  // "a" then "enter": the stored id that left the catalogue goes.
  ASSERT_TRUE(library::SaveBaseSkills(cfg, "shop", library::SelectedIDs(all, every)));
  EXPECT_EQ(stored("shop"), every);
  // "x" then "enter": an empty list is stored for the key.
  ASSERT_TRUE(library::SaveBaseSkills(cfg, "shop", {}));
  EXPECT_TRUE(stored("shop").empty());
  // Scanning project_settings shows that the key is still present with an empty list, as opposed
  // to having been removed.
  bool keyed = false;
  for (const auto& s : load().Sessions.project_settings) keyed = keyed || s.project == "shop";
  EXPECT_TRUE(keyed);
}

TEST_F(BaseSkillsSave, AFailedWriteIsReported) {
  auto cfg = load();
  // A folder in the file's place: the write cannot replace it, even for root.
  ASSERT_TRUE(platform::fsx::MkdirAll(config::SessionsPath(), 0755));
  // The save reports the failure through its return value; the caller's configuration still holds
  // the choice afterwards.
  auto r = library::SaveBaseSkills(cfg, "shop", {"a"});
  EXPECT_FALSE(r);
  // The choice stays in memory, so "enter" can be pressed again.
  EXPECT_EQ(cfg.BaseSkillsForProject("shop"), (std::vector<std::string>{"a"}));
}

}  // namespace
