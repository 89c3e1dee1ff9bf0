/*
 * Checks how tmux session names are read back into a project, a branch and a tool, and how a
 * preview URL is found for a branch. It also checks how ListActiveSessions joins the live sessions
 * of a private tmux server with conversation and preview records. The ActiveSessions fixture sets
 * up a sandboxed home, then the private server, and creates folders for shop and shop-api so that
 * parsing has known projects. rows flattens each session into seven strings so a whole listing
 * compares in one check.
 */
#include "tmux/active.h"

#include <gtest/gtest.h>

#include <array>

#include "config/config.h"
#include "platform/fsx.h"
#include "support/testenv.h"
#include "tmux/tmux.h"

namespace {

TEST(StripConversationSuffix, OnlyAFinalDashCAndEightLettersOrDigits) {
  // A suffix is a final -c followed by exactly eight letters or digits. A name that is only that
  // suffix strips to an empty string.
  struct Case {
    const char* name;
    const char* want;
  } cases[] = {
      {"shop-main-c1a2b3c4d", "shop-main"},
      {"shop-main-codex-cABCDEF12", "shop-main-codex"},
      {"shop-main-c1a2b3c4", "shop-main-c1a2b3c4"},      // 7 characters
      {"shop-main-c1a2b3c4d5", "shop-main-c1a2b3c4d5"},  // 9
      {"shop-main-cab-12345", "shop-main-cab-12345"},    // 8, one a hyphen
      {"shop-main-c1a2b3c4_", "shop-main-c1a2b3c4_"},
      {"-c12345678", ""},
      {"shop", "shop"},
  };
  for (const auto& c : cases) EXPECT_EQ(tmux::StripConversationSuffix(c.name), c.want) << c.name;
}

TEST(ParseSessionNameWithProjects, LongestProjectToolSuffixAndFallback) {
  // "shop" comes first and is a prefix of "shop-api": length decides, not order.
  const std::vector<std::string> projects = {"shop", "web", "shop-api"};
  // Parsing first strips a conversation suffix, then takes at most one codex or opencode suffix as
  // the tool. It then matches the longest known project followed by a hyphen. When no project
  // matches, as with shopping-x or scheduled, the name splits at the first hyphen.
  struct Case {
    std::string name, project, branch, cli;
  } cases[] = {
      {"shop-api-feat-login-codex-cab12cd34", "shop-api", "feat-login", "codex"},
      {"shop-api-feat-login-opencode-c0000aaaa", "shop-api", "feat-login", "opencode"},
      {"shop-api-feat-login-opencode", "shop-api", "feat-login", "opencode"},
      {"shop-main-codex-opencode", "shop", "main-codex", "opencode"},  // one tool suffix only
      {"shop-main-c1a2b3c4", "shop", "main-c1a2b3c4", ""},
      {"shop-main-cab-12345", "shop", "main-cab-12345", ""},
      {"shop-api", "shop-api", "", ""},
      {"shop", "shop", "", ""},
      {"shop-main-ask", "shop", "main-ask", ""},
      {"veille-automator-c1234abcd", "veille", "automator", ""},
      {"scheduled-a1b2c3d4e5", "scheduled", "a1b2c3d4e5", ""},
      {"shopping-x", "shopping", "x", ""},
      {"lonely", "lonely", "", ""},
  };
  for (const auto& c : cases) {
    auto p = tmux::ParseSessionNameWithProjects(c.name, projects);
    EXPECT_EQ(p.project, c.project) << c.name;
    EXPECT_EQ(p.branch, c.branch) << c.name;
    EXPECT_EQ(p.cli, c.cli) << c.name;
  }
  // With no projects at all, the split is at the first hyphen.
  auto none = tmux::ParseSessionNameWithProjects("shop-api-x", {});
  EXPECT_EQ(none.project, "shop");
  EXPECT_EQ(none.branch, "api-x");
}

config::Preview previewOf(const std::string& sub, const std::string& project, const std::string& branch) {
  config::Preview p;
  p.subdomain = sub;
  p.project = project;
  p.branch = branch;
  p.port = 3001;
  return p;
}

TEST(PreviewForSessionBranch, ExactBranchElseSlashReadAsDash) {
  testenv::Sandbox box;
  // URLs are https, then the preview's subdomain, then this domain.
  box.env().Set("ZOR_PREVIEW_DOMAIN", "preview.example.com");
  config::Config cfg;
  cfg.Previews.previews = {previewOf("shop-feat-login", "shop", "feat/login"), previewOf("shop-main", "shop", "main"),
                           previewOf("web-feat-login", "web", "feat/login")};
  EXPECT_EQ(tmux::PreviewForSessionBranch(cfg, "shop", "main"), "https://shop-main.preview.example.com");
  EXPECT_EQ(tmux::PreviewForSessionBranch(cfg, "shop", "feat/login"), "https://shop-feat-login.preview.example.com");
  // A dash in the requested branch also matches a slash in the record, and the project must match
  // too.
  EXPECT_EQ(tmux::PreviewForSessionBranch(cfg, "shop", "feat-login"), "https://shop-feat-login.preview.example.com");
  EXPECT_EQ(tmux::PreviewForSessionBranch(cfg, "shop", "dev"), "");
  EXPECT_EQ(tmux::PreviewForSessionBranch(cfg, "api", "main"), "");
}

class ActiveSessions : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each project gets its folder, so the listing knows shop and shop-api as projects.
    for (const char* p : {"shop", "shop-api"}) ASSERT_TRUE(platform::fsx::MkdirAll(config::ProjectDir(p), 0755));
  }
  void start(const std::string& name) {
    // Each session runs sleep 600 in the sandbox home, so it stays alive while it is listed.
    auto s = tmux::CreateSession(name, "sleep 600", box_.home());
    ASSERT_TRUE(s) << s.error().message;
  }
  // name, title, project, branch, cli, user, previewURL
  using Row = std::array<std::string, 7>;
  static std::vector<Row> rows(const std::vector<tmux::ActiveSession>& l) {
    std::vector<Row> out;
    for (const auto& s : l) out.push_back({s.name, s.title, s.project, s.branch, s.cli, s.user, s.previewURL});
    return out;
  }
  // box_ is declared before server_, so HOME is swapped before the server starts and restored only
  // after the server is killed.
  testenv::Sandbox box_;
  testenv::PrivateTmux server_;
};

TEST_F(ActiveSessions, NoServerListsNothing) { EXPECT_TRUE(tmux::ListActiveSessions(config::Config{}).empty()); }

TEST_F(ActiveSessions, NamesReadBackAndCompletedByTheirConversation) {
  const std::string withRecord = "shop-api-feat-login-codex-cab12cd34";
  start(withRecord);
  start("shop-api-feat-login-codex-c9999aaaa");
  start("scheduled-a1b2c3d4e5");
  start("shop-main-opencode");

  config::Config cfg;
  config::Conversation conv;
  conv.id = "20260305-101112-cab12cd34";
  conv.title = "Connexion OAuth";
  conv.user = "vasco";
  conv.project = "shop-api";
  conv.branch = "feat/login";
  conv.cli = "codex";
  conv.tmux_session = withRecord;
  // The record is matched by tmux_session, so the title, the user and the branch with its slash
  // come from the record.
  conv.archived = true;  // archived records still name their session
  cfg.Sessions.conversations.push_back(conv);
  cfg.Previews.previews = {previewOf("shop-api-feat-login", "shop-api", "feat/login")};

  // In tmux's order (by name).
  const std::string url = "https://shop-api-feat-login.localhost";
  // ZOR_PREVIEW_DOMAIN is not set here, so the URL ends in .localhost. scheduled is not a project,
  // so that name splits at its first hyphen.
  EXPECT_EQ(rows(tmux::ListActiveSessions(cfg)),
            (std::vector<Row>{
                {"scheduled-a1b2c3d4e5", "", "scheduled", "a1b2c3d4e5", "", "", ""},
                // No record: the parsed branch, found in the preview record whose branch had a "/".
                {"shop-api-feat-login-codex-c9999aaaa", "", "shop-api", "feat-login", "codex", "", url},
                {withRecord, "Connexion OAuth", "shop-api", "feat/login", "codex", "vasco", url},
                {"shop-main-opencode", "", "shop", "main", "opencode", "", ""},
            }));
}

TEST_F(ActiveSessions, UnreadableProjectsFolderSplitsAtTheFirstHyphen) {
  // With the projects folder gone, no project is known, so even shop-api splits after shop.
  platform::fsx::RemoveAll(config::ProjectsDir());
  start("shop-api-fix");
  EXPECT_EQ(rows(tmux::ListActiveSessions(config::Config{})),
            (std::vector<Row>{{"shop-api-fix", "", "shop", "api-fix", "", "", ""}}));
}

}  // namespace
