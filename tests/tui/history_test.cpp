// The launcher draws its first screen before it reads the conversation
// history; what needs the history waits for it and then shows the same
// screens as a start that read it first.
#include <gtest/gtest.h>

#include "config/config.h"
#include "platform/term/testing.h"
#include "tui/app.h"
#include "tui/fixture.h"

namespace {

using platform::term::testing::Driver;
using tuitest::Acct;

class HistoryLater : public tuitest::AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    WriteAccounts({Acct("ana", true, true)});
    MakeProject("shop");
    config::SessionsFile stored;
    config::Conversation c;
    c.id = "20260101-000000-1";
    c.title = "Refonte du panier";
    c.user = "ana";
    c.project = "shop";
    c.branch = "ana/login";
    c.cli = "claude";
    c.updated_at = "2026-01-01T10:00:00Z";
    stored.conversations.push_back(c);
    ASSERT_TRUE(config::SaveSessions(stored).has_value());
  }

  // The application as the entry point starts it: everything but the history read.
  tui::AppModel Start(tui::Options opts) {
    auto cfg = config::LoadWithoutSessions();
    EXPECT_TRUE(cfg.has_value());
    EXPECT_TRUE(cfg->Sessions.conversations.empty());
    opts.ReadHistory = true;
    return tui::NewApp(std::make_shared<config::Config>(std::move(*cfg)), opts);
  }
};

TEST_F(HistoryLater, TheAgentChoiceWaitsForTheHistoryThenListsItsConversations) {
  auto app = Start(tui::ParseArgs({"shop", "ana/login"}));
  Driver d(app, {.width = 120, .height = 40, .run_commands = false});
  d.Start();
  ASSERT_EQ(app.page(), tui::PageCLISelect);  // drawn before the history is read
  ASSERT_TRUE(app.historyPending);

  d.Send(tui::cliChosenMsg{agent::CLI::Claude});
  EXPECT_EQ(app.page(), tui::PageCLISelect);

  d.RunPending();  // the history read, and the recount
  ASSERT_FALSE(app.historyPending);
  ASSERT_EQ(app.page(), tui::PageConversation);
  ASSERT_EQ(app.at<tui::PageConversation>().conversations.size(), 1u);
  EXPECT_NE(d.View().find("Refonte du panier"), std::string::npos) << d.View();
}

TEST_F(HistoryLater, AResumeAtStartOpensTheSessionsOnceTheHistoryIsRead) {
  auto app = Start(tui::ParseArgs({"resume"}));
  Driver d(app, {.width = 120, .height = 40, .run_commands = false});
  d.Start();
  EXPECT_NE(app.page(), tui::PageSessions);
  d.RunPending();
  EXPECT_EQ(app.page(), tui::PageSessions);
  EXPECT_EQ(app.cfg->Sessions.conversations.size(), 1u);
}

TEST_F(HistoryLater, AConversationChosenBeforeTheHistoryResumesTheStoredOne) {
  auto app = Start(tui::ParseArgs({"shop", "ana/login"}));
  Driver d(app, {.width = 120, .height = 40, .run_commands = false});
  d.Start();
  app.cli = agent::CLI::Claude;
  d.Send(tui::conversationChosenMsg{true, "20260101-000000-1", "", agent::CLI::Claude});
  EXPECT_EQ(app.page(), tui::PageCLISelect);
  d.RunPending();
  ASSERT_EQ(app.page(), tui::PageLaunching);
  EXPECT_TRUE(app.at<tui::PageLaunching>().plan.resume);
  EXPECT_EQ(app.at<tui::PageLaunching>().plan.conversationTitle, "Refonte du panier");
  d.DropPending();
}

}  // namespace
