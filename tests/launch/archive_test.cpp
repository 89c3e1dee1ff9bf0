/*
 * Tests launch::BranchSessions, which picks from a list of tmux session names the ones the
 * launcher can have made for one project branch. Each case passes its session next to an unrelated
 * one, so any result other than exactly that name counts as a wrong match.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "launch/archive.h"
#include "launch/plan.h"

namespace {

// Every session the launcher can have made on a branch is found, whatever
// the agent tool and conversation; a neighbouring branch's never is.
TEST(ArchiveBranchSessions, FindsTheLaunchersSessionsOfTheBranchOnly) {
  // A conversation id in the format the launcher uses, given to SessionName for the generated
  // names.
  const std::string id = "20260101-000000-abcdef12";
  struct Case {
    std::string branch, session;
    bool found;
  };
  // Slashes in branch names become dashes, as "shop-ana-x" shows. So ana/x-y and ana/xy share a
  // prefix with ana/x and must be told apart by what follows it.
  const std::vector<Case> cases = {
      {"ana/x", launch::SessionName(launch::Kind::Code, "shop", "ana/x", agent::CLI::Claude, id), true},
      {"ana/x", launch::SessionName(launch::Kind::Code, "shop", "ana/x", agent::CLI::Codex, id), true},
      {"ana/x", launch::SessionName(launch::Kind::Code, "shop", "ana/x", agent::CLI::OpenCode, id), true},
      {"ana/x", launch::SessionName(launch::Kind::Code, "shop", "ana/x", agent::CLI::OpenCode, ""), true},
      {"ana/x", launch::SessionName(launch::Kind::AskOnly, "shop", "ana/x", agent::CLI::Claude, ""), true},
      {"ana/x", "shop-ana-x", true},
      {"ana/x", "shop-ana-x-c42", true},  // a conversation id with few letters or digits
      {"ana/v1.2", launch::SessionName(launch::Kind::Code, "shop", "ana/v1.2", agent::CLI::Claude, id), true},
      {"ana/x", launch::SessionName(launch::Kind::Code, "shop", "ana/x-y", agent::CLI::Claude, id), false},
      {"ana/x", launch::SessionName(launch::Kind::Code, "shop", "ana/xy", agent::CLI::Codex, id), false},
      {"ana/x", launch::SessionName(launch::Kind::Code, "shop2", "ana/x", agent::CLI::Claude, id), false},
      {"ana/x", "shop-ana-x-cabcdef123", false},
      {"ana/x", "shop-ana-x-cABCDEF12", false},
      {"ana/x", "shop-ana-x-codex-", false},
      {"ana/x", "scheduled-abcdef12", false},
  };
  for (const auto& c : cases) {
    // "other-main" belongs to another project and must never be returned.
    auto found = launch::BranchSessions("shop", c.branch, {"other-main", c.session});
    EXPECT_EQ(found, c.found ? std::vector<std::string>{c.session} : std::vector<std::string>{})
        << c.branch << " / " << c.session;
  }
}

}  // namespace
