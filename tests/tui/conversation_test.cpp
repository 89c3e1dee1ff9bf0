/*
 * Tests the conversation screen that tui::newConversation builds. It lists one developer's stored
 * conversation records for a project and branch, and offers to start a new one or resume one. The
 * ConversationScreen fixture owns a shared config that each test fills before building. It also
 * runs a private tmux server for the active markers and forces UTC, so times render the same
 * everywhere. Key tests drive the model through a host and Driver and read the last
 * conversationChosenMsg. renderConversationLine, shortConversationTime and conversationOptionBox
 * are also checked on their own.
 */
#include "tui/conversation.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ctime>
#include <memory>
#include <string>

#include "platform/width.h"
#include "support/screenhost.h"
#include "tui/fixture.h"
#include "tmux/tmux.h"

namespace {

using screentest::Host;
using screentest::Lines;
using screentest::Plain;
using ::testing::HasSubstr;
using ::testing::Not;
using tuitest::Dev;
namespace term = platform::term;

// Created and updated times are set to the same value. With no title the record gets "Fil " plus
// the last two characters of the id, so an id ending "01" gives "Fil 01", which the view checks
// search for. The id must hold at least two characters for that substr, and the project is always
// "shop".
config::Conversation Conv(const std::string& id, const std::string& user, const std::string& branch,
                          const std::string& updated, const std::string& cli = "claude",
                          const std::string& title = "") {
  config::Conversation c;
  c.id = id;
  c.title = title.empty() ? "Fil " + id.substr(id.size() - 2) : title;
  c.user = user;
  c.project = "shop";
  c.branch = branch;
  c.cli = cli;
  c.updated_at = updated;
  c.created_at = updated;
  return c;
}

// Local time is UTC for the duration of the test.
class UTC {
 public:
  // tzset makes the C time functions pick up the TZ value that env_ has just set.
  UTC() : env_("TZ", std::string("UTC")) { ::tzset(); }
  ~UTC() { ::tzset(); }

 private:
  testenv::ScopedEnv env_;
};

class ConversationScreen : public tuitest::Sandboxed {
 protected:
  ConversationScreen() : cfg(std::make_shared<config::Config>()) {}

  // In automator mode the project is "auto1" and the branch is "automator", and the branch
  // argument is ignored. Otherwise the project is "shop" with the given branch, matching what Conv
  // stores. The account is always dev1.
  tui::conversationModel Build(const std::string& branch = "dev1/login", agent::CLI cli = agent::CLI::Claude,
                               bool automator = false) {
    return tui::newConversation(automator ? "auto1" : "shop", automator ? "automator" : branch, cfg, Dev("dev1"), cli,
                                automator);
  }

  tui::ConfigPtr cfg;
  testenv::PrivateTmux tmux;
  // Declared last, so the zone is set after the sandbox and the tmux server exist and is destroyed
  // first.
  UTC utc;
};

// Of the five records only two match user dev1 and branch dev1/login and are not archived. They
// must come out ordered by updated_at, newest first: aaaaaa02 (Jan 3) before aaaaaa01 (Jan 1).
TEST_F(ConversationScreen, ListsOnlyTheDevelopersOpenConversationsOfTheBranchNewestFirst) {
  auto& convs = cfg->Sessions.conversations;
  convs.push_back(Conv("20260101-000000-aaaaaa01", "dev1", "dev1/login", "2026-01-01T10:00:00Z"));
  convs.push_back(Conv("20260101-000000-aaaaaa02", "dev1", "dev1/login", "2026-01-03T10:00:00Z", "codex"));
  convs.push_back(Conv("20260101-000000-aaaaaa03", "dev2", "dev1/login", "2026-01-04T10:00:00Z"));
  convs.push_back(Conv("20260101-000000-aaaaaa04", "dev1", "dev1/other", "2026-01-04T10:00:00Z"));
  auto archived = Conv("20260101-000000-aaaaaa05", "dev1", "dev1/login", "2026-01-05T10:00:00Z");
  archived.archived = true;
  convs.push_back(archived);

  auto m = Build();
  ASSERT_EQ(m.conversations.size(), 2u);
  EXPECT_EQ(m.conversations[0].conv.id, "20260101-000000-aaaaaa02");
  EXPECT_EQ(m.conversations[1].conv.id, "20260101-000000-aaaaaa01");

  std::string view = Plain(m.view(0, 100));
  EXPECT_THAT(view, HasSubstr("📜 Fils existants"));
  EXPECT_THAT(view, HasSubstr("Fil 02"));
  // The detail line joins branch, agent name and the update time as day/month hour:minute, read in
  // UTC.
  EXPECT_THAT(view, HasSubstr("dev1/login · codex · 03/01 10:00"));
  EXPECT_THAT(view, Not(HasSubstr("Fil 03")));
  EXPECT_THAT(view, Not(HasSubstr("Fil 04")));
  EXPECT_THAT(view, Not(HasSubstr("Fil 05")));
}

TEST_F(ConversationScreen, KeysStartNewOrResumeWithTheRecordsOwnCLI) {
  cfg->Sessions.conversations.push_back(
      Conv("20260101-000000-aaaaaa01", "dev1", "dev1/login", "2026-01-03T10:00:00Z", "codex"));
  cfg->Sessions.conversations.push_back(Conv("20260101-000000-aaaaaa02", "dev1", "dev1/login", "2026-01-01T10:00:00Z"));

  struct Case {
    std::vector<std::string> keys;
    bool chosen;
    bool resume;
    std::string id;
    std::string cli;
    int cursor;
  };
  // Cursor row 0 is the new-conversation option, and rows 1 and 2 are the records, newest first. A
  // new conversation always uses the agent passed to Build, while a resume uses the agent stored
  // in the record; down then enter resumes aaaaaa01 with its own stored name. n, N and 1 start a
  // new one from any row, down stops at row 2, and x, 2 and tab do nothing.
  const Case cases[] = {
      {{"enter"}, true, false, "", "opencode", 0},
      {{"down", "down", "n"}, true, false, "", "opencode", 2},
      {{"N"}, true, false, "", "opencode", 0},
      {{"1"}, true, false, "", "opencode", 0},
      {{"down", "enter"}, true, true, "20260101-000000-aaaaaa01", "codex", 1},
      {{"j", "j", "enter"}, true, true, "20260101-000000-aaaaaa02", "claude", 2},
      {{"down", "down", "down"}, false, false, "", "", 2},
      {{"up"}, false, false, "", "", 0},
      {{"down", "k"}, false, false, "", "", 0},
      {{"x", "2", "tab"}, false, false, "", "", 0},
  };
  for (const auto& c : cases) {
    Host host(Build("dev1/login", agent::CLI::OpenCode));
    term::testing::Driver d(host, {.width = 0});
    for (const auto& k : c.keys) d.Key(k);
    const auto* got = d.Last<tui::conversationChosenMsg>();
    // keys.back() labels failures, since several cases share a first key.
    ASSERT_EQ(got != nullptr, c.chosen) << c.keys.back();
    EXPECT_EQ(host.screen.cursor, c.cursor) << c.keys.back();
    if (!got) continue;
    EXPECT_EQ(got->resume, c.resume);
    EXPECT_EQ(got->conversationID, c.id);
    EXPECT_EQ(got->branch, "dev1/login");
    ASSERT_TRUE(got->cli.has_value());
    EXPECT_EQ(agent::Name(*got->cli), c.cli);
  }

  Host host(Build());
  term::testing::Driver d(host, {.width = 0});
  // Esc asks to go back once, and an unrelated launch step message must produce no choice.
  d.Key("esc");
  EXPECT_EQ(d.Count<tui::goBackMsg>(), 1u);
  d.Send(tui::launchStepMsg{});
  EXPECT_EQ(d.Count<tui::conversationChosenMsg>(), 0u);
}

// A record's agent is read by its stored name: none keeps the agent chosen on
// the previous screen, an unknown one is Claude Code.
TEST_F(ConversationScreen, ResumingReadsTheRecordsStoredAgentName) {
  struct Case {
    std::string stored;
    std::optional<agent::CLI> want;
  };
  // The lookup is case-sensitive: a capitalised known name falls back to the same agent as an
  // unknown one.
  const Case cases[] = {{"", std::nullopt},
                        {"gemini", agent::CLI::Claude},
                        {"Codex", agent::CLI::Claude},
                        {"opencode", agent::CLI::OpenCode}};
  for (const auto& c : cases) {
    cfg->Sessions.conversations = {
        Conv("20260101-000000-aaaaaa01", "dev1", "dev1/login", "2026-01-03T10:00:00Z", c.stored)};
    Host host(Build("dev1/login", agent::CLI::Codex));
    term::testing::Driver d(host, {.width = 0});
    d.Key("down");
    d.Key("enter");
    const auto* got = d.Last<tui::conversationChosenMsg>();
    ASSERT_NE(got, nullptr) << c.stored;
    EXPECT_EQ(got->cli, c.want) << c.stored;
  }
}

// With no records the list header is absent. Down cannot leave row 0, because the new option is
// the only row.
TEST_F(ConversationScreen, EmptyListShowsTheCardAndTheModesText) {
  auto code = Build();
  std::string view = Plain(code.view(0, 100));
  EXPECT_THAT(view, HasSubstr("💬  CONVERSATIONS"));
  EXPECT_THAT(view, HasSubstr("✨ Nouvelle conversation parallele"));
  EXPECT_THAT(view, HasSubstr("Cree un nouveau fil tmux pour cette branche"));
  EXPECT_THAT(view, HasSubstr("Aucune conversation encore pour cette branche et cet utilisateur."));
  EXPECT_THAT(view, Not(HasSubstr("Fils existants")));
  EXPECT_THAT(view, HasSubstr("Enter Choisir   N Nouvelle   Esc Retour"));

  Host host(Build());
  term::testing::Driver d(host, {.width = 0});
  d.Key("down");
  EXPECT_EQ(host.screen.cursor, 0);
}

TEST_F(ConversationScreen, PlaceLinePreviewAndSkills) {
  config::Preview p;
  p.subdomain = "shop-dev1-login";
  p.port = 3004;
  p.project = "shop";
  p.branch = "dev1/login";
  p.user = "dev2";
  cfg->Previews.previews.push_back(p);
  // Two skills stored for "shop" produce the skills count line. The place line shows project,
  // branch and the agent given to Build.
  cfg->Sessions.project_settings.push_back({"shop", {"tdd", "review"}, "2026-01-01T00:00:00Z"});

  std::string view = Plain(Build("dev1/login", agent::CLI::Codex).view(0, 100));
  EXPECT_THAT(view, HasSubstr("→ shop · dev1/login ·  codex "));
  EXPECT_THAT(view, HasSubstr("🔗 https://shop-dev1-login.localhost\n"));
  EXPECT_THAT(view, HasSubstr(" 2 skills  injectés au lancement"));

  // No record for the branch: the address its site would have; no skills line.
  cfg->Sessions.project_settings.clear();
  // The derived host turns dev1/feat/x into dev1-feat-x after the project name.
  view = Plain(Build("dev1/feat/x").view(0, 100));
  EXPECT_THAT(view, HasSubstr("🔗 https://shop-dev1-feat-x.localhost\n"));
  EXPECT_THAT(view, Not(HasSubstr("skills")));
}

// Even with skills stored for the automator's project, the model keeps no preview address and no
// base skills. Enter still emits a choice whose branch is the fixed "automator".
TEST_F(ConversationScreen, AutomatorModeHasNoPreviewNorSkillsAndItsOwnTexts) {
  cfg->Sessions.project_settings.push_back({"auto1", {"tdd"}, "2026-01-01T00:00:00Z"});
  auto m = Build("", agent::CLI::Claude, true);
  EXPECT_TRUE(m.previewURL.empty());
  EXPECT_TRUE(m.baseSkills.empty());
  std::string view = Plain(m.view(0, 100));
  EXPECT_THAT(view, Not(HasSubstr("🔗")));
  EXPECT_THAT(view, Not(HasSubstr("skills")));
  EXPECT_THAT(view, HasSubstr("Cree un nouveau fil tmux pour ce workspace"));
  EXPECT_THAT(view, HasSubstr("Aucune conversation encore pour ce workspace et cet utilisateur."));

  Host host(std::move(m));
  term::testing::Driver d(host, {.width = 0});
  d.Key("enter");
  ASSERT_NE(d.Last<tui::conversationChosenMsg>(), nullptr);
  EXPECT_EQ(d.Last<tui::conversationChosenMsg>()->branch, "automator");
}

TEST_F(ConversationScreen, RunningSessionsShowActive) {
  auto running = Conv("20260101-000000-aaaaaa01", "dev1", "dev1/login", "2026-01-03T10:00:00Z");
  running.tmux_session = "shop-dev1-login-caaaaaa01";
  // No stored session name: the name is derived from the record.
  auto derived = Conv("20260101-000000-aaaaaa02", "dev1", "dev1/login", "2026-01-02T10:00:00Z", "codex");
  auto stopped = Conv("20260101-000000-aaaaaa03", "dev1", "dev1/login", "2026-01-01T10:00:00Z");
  stopped.tmux_session = "shop-dev1-login-caaaaaa03";
  cfg->Sessions.conversations = {running, derived, stopped};
  // The three sessions are: the first record's stored name, the name SessionNameForConversation
  // derives for the second, and a name that only begins with the third's stored name. Only an
  // exact name may mark a record active.
  for (const auto& name : {std::string("shop-dev1-login-caaaaaa01"),
                           tmux::SessionNameForConversation("shop", "dev1/login", "codex", derived.id),
                           // A longer name must not count for the stopped one.
                           std::string("shop-dev1-login-caaaaaa03-old")})
    tmux.Run({"new-session", "-d", "-s", name, "sleep 60"});

  // The TrueColor profile makes the active badge's style come out as a 24-bit sequence, which the
  // raw check below looks for.
  style::SetColorProfile(style::ColorProfile::TrueColor);
  Host host(Build());
  term::testing::Driver d(host, {.width = 0});
  // The active flags are read only after Start, so the running sessions are expected to be looked
  // up during start-up rather than in Build.
  d.Start();
  const auto& m = host.screen;
  ASSERT_EQ(m.conversations.size(), 3u);
  EXPECT_TRUE(m.conversations[0].active);
  EXPECT_TRUE(m.conversations[1].active);
  EXPECT_FALSE(m.conversations[2].active);

  auto lines = Lines(tui::renderConversationLine(m.conversations[0], 1, 1, 0, 100));
  EXPECT_THAT(lines[0], HasSubstr("Fil 01   active "));
  EXPECT_THAT(tui::renderConversationLine(m.conversations[0], 1, 1, 0, 100), HasSubstr("48;2;51;204;102"));
  EXPECT_THAT(Plain(tui::renderConversationLine(m.conversations[1], 2, 1, 0, 100)), HasSubstr("Fil 02  active\n"));
  EXPECT_THAT(Plain(tui::renderConversationLine(m.conversations[2], 3, 1, 0, 100)), HasSubstr("Fil 03   inactive "));
}

// A record with no title, agent or time falls back to "Conversation", the default agent name and
// "jamais". A time that is not RFC 3339 is shown exactly as stored.
TEST_F(ConversationScreen, RowFallbacks) {
  config::Conversation c;
  c.branch = "dev1/login";
  std::string row = Plain(tui::renderConversationLine({c, false}, 1, 0, 0, 100));
  EXPECT_THAT(row, HasSubstr("  Conversation   inactive \n"));
  EXPECT_THAT(row, HasSubstr("     dev1/login · claude · jamais\n"));

  c.updated_at = "hier soir";
  EXPECT_THAT(Plain(tui::renderConversationLine({c, false}, 1, 0, 0, 100)), HasSubstr("claude · hier soir"));
}

// Empty input gives "jamais". An offset is applied before conversion, so 14:07 at +02:00 becomes
// 12:07 UTC. Text that does not parse is returned unchanged.
TEST(ShortConversationTime, ReadsRFC3339InLocalTime) {
  UTC utc;
  EXPECT_EQ(tui::shortConversationTime(""), "jamais");
  EXPECT_EQ(tui::shortConversationTime("2026-03-05T14:07:09Z"), "05/03 14:07");
  EXPECT_EQ(tui::shortConversationTime("2026-03-05T14:07:09+02:00"), "05/03 12:07");
  EXPECT_EQ(tui::shortConversationTime("2026-03-05 14:07"), "2026-03-05 14:07");
}

TEST_F(ConversationScreen, WidthZeroCutsToAContentWidthOf72) {
  std::string longTitle(60, 't');
  cfg->Sessions.conversations.push_back(
      Conv("20260101-000000-aaaaaa01", "dev1", "dev1/login", "2026-01-03T10:00:00Z", "claude", longTitle));
  auto m = Build();
  std::string row = Plain(tui::renderConversationLine(m.conversations[0], 1, 0, 0, 0));
  EXPECT_THAT(row, HasSubstr(std::string(53, 't') + "…  "));
  EXPECT_THAT(row, Not(HasSubstr(std::string(54, 't'))));

  std::string card = Plain(tui::conversationOptionBox("L", std::string(70, 'd'), "✨", false, 0, 0));
  EXPECT_THAT(card, HasSubstr(std::string(55, 'd') + "…"));
  EXPECT_THAT(card, Not(HasSubstr(std::string(56, 'd'))));
  for (const auto& line : Lines(card))
    if (!line.empty()) {
      EXPECT_EQ(platform::width::Width(line), 68) << line;
    }
  // A wide screen: the card stops at 66 columns.
  for (const auto& line : Lines(tui::conversationOptionBox("L", "d", "✨", true, 0, 200)))
    if (!line.empty()) {
      EXPECT_EQ(platform::width::Width(line), 70) << line;
    }
}

}  // namespace
