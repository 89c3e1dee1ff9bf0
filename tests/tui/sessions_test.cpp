/*
 * Tests the sessions screen, which lists the sessions of a private tmux server. Each row's
 * project, branch and agent come from the session name, and its title, user and preview address
 * come from the matching conversation record and preview entry. The file also covers the empty
 * state, the mapping from keys to sessionChosenMsg actions, keeping the cursor inside the list,
 * and dropping an answer that belongs to an earlier opening. Rendering tests check the preview
 * line on the selected row, the removal of control sequences and the agent badges.
 */
#include "tui/sessions.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/config.h"
#include "platform/style/style.h"
#include "platform/term/testing.h"
#include "support/screenhost.h"
#include "support/testenv.h"
#include "tui/fixture.h"
#include "theme/theme.h"

namespace {

using platform::term::testing::Driver;
using ::testing::HasSubstr;
using ::testing::Not;

// Each test gets its own sandbox and private tmux server. Both project folders exist, so a session
// name starting with shop-admin could match either project; the first test expects the longer
// name.
class Sessions : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* p : {"shop", "shop-admin"})
      testenv::WriteFile(config::ProjectsDir() + "/" + p + "/README.md", "x\n");
  }
  // A detached session running sleep 600 stays alive for as long as any test needs it.
  void Start(const std::string& name) { tmux.Run({"new-session", "-d", "-s", name, "sleep", "600"}); }

  testenv::Sandbox sandbox;
  testenv::PrivateTmux tmux;
};

// The rows come from the server's sessions, completed by the conversation
// record that names a session and by the branch's preview.
TEST_F(Sessions, LoadsTheServersSessionsAndDrawsThem) {
  // This name should split into project shop-admin, branch feat-x and the agent suffix.
  Start("shop-admin-feat-x-codex");
  Start("shop-main-cab12cd34");
  // There is no project folder named scheduled, yet the name still splits at its dash into project
  // and branch.
  Start("scheduled-abc123");
  auto cfg = std::make_shared<config::Config>();
  config::Conversation conv;
  conv.id = "c1";
  conv.title = "Refonte du panier";
  conv.user = "bob";
  conv.project = "shop";
  conv.branch = "main";
  conv.cli = "opencode";
  // Only this field ties the record to a session, so only the row with that exact name takes the
  // title and user.
  conv.tmux_session = "shop-main-cab12cd34";
  cfg->Sessions.conversations = {conv};
  // The row's previewURL is built from this entry's first field, not from its port, as the
  // previewURL check below shows.
  cfg->Previews.previews = {{"shop-main", 3001, "shop", "main", "bob", "", 0}};

  // The Host wraps a reference, so the test can read screen.sessions after the driver has run the
  // screen.
  auto screen = tui::newSessions(cfg, tuitest::Acct("ana"));
  screentest::Host<decltype(screen)&> host(screen);
  Driver d(host, {.width = 100});
  d.Start();
  // The load has finished by the time Start returns; without this assert, the loop below would
  // find nothing to check.
  ASSERT_EQ(screen.sessions.size(), 3u);

  std::vector<std::string> names;
  for (const auto& s : screen.sessions) names.push_back(s.name);
  // The test does not fix the order in which the server lists its sessions.
  EXPECT_THAT(names,
              ::testing::UnorderedElementsAre("shop-admin-feat-x-codex", "shop-main-cab12cd34", "scheduled-abc123"));
  for (const auto& s : screen.sessions) {
    if (s.name == "shop-admin-feat-x-codex") {
      EXPECT_EQ(s.project, "shop-admin");
      EXPECT_EQ(s.branch, "feat-x");
      EXPECT_EQ(s.cli, "codex");
    } else if (s.name == "scheduled-abc123") {
      EXPECT_EQ(s.project, "scheduled");
      EXPECT_EQ(s.branch, "abc123");
    } else {
      EXPECT_EQ(s.title, "Refonte du panier");
      EXPECT_EQ(s.user, "bob");
      EXPECT_EQ(s.previewURL, "https://shop-main.localhost");
    }
  }
  std::string view = style::StripAnsi(d.View());
  EXPECT_THAT(view, HasSubstr("GRIMOIRE DES SESSIONS"));
  EXPECT_THAT(view, HasSubstr("Refonte du panier"));
  // The subtitle joins project, branch and @user with middle dots.
  EXPECT_THAT(view, HasSubstr("shop · main · @bob"));
  EXPECT_THAT(view,
              HasSubstr(style::StripAnsi(theme::Badge("3", "#ffcc33")) + " session(s) active(s) dans la bibliothèque"));
  EXPECT_THAT(view, Not(HasSubstr("Aucun portail actif")));
}

TEST_F(Sessions, EmptyServerShowsTheEmptyStateAndEnterDoesNothing) {
  auto screen = tui::newSessions(std::make_shared<config::Config>(), tuitest::Acct("ana"));
  screentest::Host<decltype(screen)&> host(screen);
  Driver d(host, {.width = 100});
  d.Start();
  std::string view = style::StripAnsi(d.View());
  EXPECT_THAT(view, HasSubstr("✦ Aucun portail actif pour le moment ✦"));
  EXPECT_THAT(view, HasSubstr("Appuie sur N pour choisir un projet et ouvrir une nouvelle session."));
  EXPECT_THAT(view, HasSubstr("Quitter"));
  // On an empty list, Enter adds no message besides the key that the driver records itself.
  size_t before = d.Messages().size();
  d.Key("enter");
  EXPECT_EQ(d.Messages().size(), before + 1) << "only the key itself";
  // Esc still goes back when there are no rows.
  d.Key("esc");
  EXPECT_NE(d.Last<tui::goBackMsg>(), nullptr);
}

// Each case builds a fresh screen, so one key's effect cannot carry over into the next case. Upper
// and lower case letters send the same action, and only Enter carries a session name.
TEST(SessionsKeys, KeysSendTheirActions) {
  struct Case {
    std::string key;
    tui::sessionAction action;
    std::string name;
  };
  using A = tui::sessionAction;
  for (const auto& c : std::vector<Case>{{"n", A::New, ""},
                                         {"N", A::New, ""},
                                         {"p", A::Previews, ""},
                                         {"P", A::Previews, ""},
                                         {"t", A::Tools, ""},
                                         {"T", A::Tools, ""},
                                         {"o", A::Onboard, ""},
                                         {"O", A::Onboard, ""},
                                         {"q", A::Quit, ""},
                                         {"Q", A::Quit, ""},
                                         {"enter", A::Reattach, "b-1"}}) {
    auto screen = tui::newSessions(std::make_shared<config::Config>(), tuitest::Acct("ana"));
    // Rows are set directly, with no server, and each name is project-branch.
    screen.sessions = {{"a-1", "", "a", "1", "", "", ""}, {"b-1", "", "b", "1", "", "", ""}};
    // With the cursor on the second row, Enter must name b-1, not the first row.
    screen.cursor = 1;
    screentest::Host<decltype(screen)&> host(screen);
    Driver d(host);
    d.Key(c.key);
    // Last returns the most recent message of that type, or null if there is none.
    const auto* chosen = d.Last<tui::sessionChosenMsg>();
    ASSERT_NE(chosen, nullptr) << c.key;
    EXPECT_EQ(chosen->action, c.action) << c.key;
    EXPECT_EQ(chosen->name, c.name) << c.key;
  }
}

// Up at row 0 stays at 0, four downs over three rows stop at 2, and k moves up like up.
TEST(SessionsKeys, CursorStaysWithinTheList) {
  auto screen = tui::newSessions(std::make_shared<config::Config>(), tuitest::Acct("ana"));
  screen.sessions = {
      {"a-1", "", "a", "1", "", "", ""}, {"b-1", "", "b", "1", "", "", ""}, {"c-1", "", "c", "1", "", "", ""}};
  screentest::Host<decltype(screen)&> host(screen);
  Driver d(host);
  d.Key("up");
  EXPECT_EQ(screen.cursor, 0);
  for (int i = 0; i < 4; ++i) d.Key("down");
  EXPECT_EQ(screen.cursor, 2);
  d.Key("k");
  EXPECT_EQ(screen.cursor, 1);
}

// An answer to an earlier opening of the screen is dropped.
TEST(SessionsKeys, StaleLoadIsDropped) {
  auto screen = tui::newSessions(std::make_shared<config::Config>(), tuitest::Acct("ana"));
  // Each opening carries a request number; a list tagged request - 1 answers an earlier opening
  // and must leave the rows empty.
  screen.update(tui::sessionsLoadedMsg{std::make_shared<std::vector<tmux::ActiveSession>>(
                                           std::vector<tmux::ActiveSession>{{"old-1", "", "old", "1", "", "", ""}}),
                                       screen.request - 1});
  EXPECT_TRUE(screen.sessions.empty());
  // Before its own list arrives the screen claims no empty server.
  EXPECT_THAT(style::StripAnsi(screen.view(0, 80)), Not(HasSubstr("Aucun portail actif")));
  // A list tagged with the current request is taken.
  screen.update(tui::sessionsLoadedMsg{std::make_shared<std::vector<tmux::ActiveSession>>(
                                           std::vector<tmux::ActiveSession>{{"new-1", "", "new", "1", "", "", ""}}),
                                       screen.request});
  ASSERT_EQ(screen.sessions.size(), 1u);
}

TEST(SessionRow, PreviewLineOnlyOnTheSelectedRowCutToTheContentWidth) {
  tui::sessionItem item{"shop-main", "", "shop", "main", "", "", "https://" + std::string(80, 'a') + ".example.com"};
  // Width 0: content width 72, so the address is cut to 64 with "…".
  std::string selected = style::StripAnsi(tui::renderSessionRow(item, 0, 0, 0, 0));
  // Index 1 with cursor 0 is not selected, so the row only labels its preview without the address.
  std::string other = style::StripAnsi(tui::renderSessionRow(item, 1, 0, 0, 0));
  // After a five-space indent, the 8 characters of the scheme plus 55 letters plus the ellipsis
  // make up the 64 columns.
  EXPECT_THAT(selected, HasSubstr("     https://" + std::string(55, 'a') + "…\n"));
  EXPECT_THAT(other, Not(HasSubstr("https://")));
  EXPECT_THAT(other, HasSubstr("preview"));
}

TEST(SessionRow, OutsideTextIsCleaned) {
  // The title carries a clear-screen sequence, the project a bell, and the user a terminal-title
  // sequence; the row must keep none of them.
  tui::sessionItem item{"x", "evil\x1b[2Jtitle", "p\x07", "b", "", "u\x1b]0;x\x07", ""};
  std::string row = tui::renderSessionRow(item, 1, 0, 0, 80);
  EXPECT_EQ(row.find("\x1b[2J"), std::string::npos);
  EXPECT_EQ(row.find('\x07'), std::string::npos);
}

// Selected rows get a solid badge with a colour, and the others get a soft badge named after the
// agent.
TEST(SessionRow, CliBadges) {
  struct Case {
    std::string cli;
    bool selected;
    std::string want;
  };
  for (const auto& c : std::vector<Case>{{"codex", true, theme::Badge("codex", "#33cc66")},
                                         {"codex", false, theme::SoftBadge("codex")},
                                         {"opencode", true, theme::Badge("opencode", "#3399ff")},
                                         {"opencode", false, theme::SoftBadge("opencode")},
                                         {"gemini", true, theme::Badge("claude", "#9933ff")},
                                         {"gemini", false, theme::SoftBadge("gemini")}})
    EXPECT_EQ(tui::cliBadge(c.cli, c.selected), c.want) << c.cli << c.selected;
}

}  // namespace
