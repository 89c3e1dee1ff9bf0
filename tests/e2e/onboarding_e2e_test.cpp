// Claude Code's folder on the onboarding screen of a shared account: each
// developer's login lands in their own ~/.claude-users/<name>, whoever logged
// in before; a real folder at ~/.claude is left alone and the screen says it
// is shared by the whole team.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "e2e/harness.h"
#include "platform/fsx.h"
#include "support/testenv.h"

namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;

void twoDevelopers(e2e::Harness& h) {
  const std::string config = h.home() + "/.config/claude-code";
  testenv::WriteFile(config + "/accounts.json", R"({"accounts":[
    {"name":"dev1","plan":"max","git_name":"Dev One","git_email":"one@example.com","welcomed":true,"tutorial_done":true},
    {"name":"dev2","plan":"pro","git_name":"Dev Two","git_email":"two@example.com","welcomed":true,"tutorial_done":true}
  ],"api_backup":{"key":""}})");
  // Each developer connects from their own address, which names them.
  testenv::WriteFile(config + "/.last-user-10.0.0.1", "dev1");
  testenv::WriteFile(config + "/.last-user-10.0.0.2", "dev2");
  for (const char* p : {"gh", "codex", "opencode", "vercel", "ssh", "npx"}) h.bin().Add(p, 1);
}

std::string launcherOf(const std::string& address) {
  return "SSH_CLIENT='" + address + " 50000 22' /opt/claude-code/kvx --onboard";
}

}  // namespace

TEST(OnboardingE2E, EachDevelopersClaudeLoginLandsInTheirOwnFolder) {
  e2e::Harness h;
  if (!h.available()) GTEST_SKIP() << "needs root for a private mount namespace";
  twoDevelopers(h);
  // Claude Code's login, as far as the folder goes: it writes its
  // credentials under ~/.claude, numbered by the logins before it; where
  // ~/.claude pointed is noted at each one.
  const std::string logins = h.path("logins");
  h.bin().AddScript("claude",
                    "if [ \"$1\" = --version ]; then echo '2.1.0 (Claude Code)'; exit 0; fi\n"
                    "readlink \"$HOME/.claude\" >> '" +
                        logins +
                        "'\n"
                        "n=$(wc -l < '" +
                        logins +
                        "')\n"
                        "echo \"login $n\" > \"$HOME/.claude/.credentials.json\"\n"
                        "echo '{}' > \"$HOME/.claude/settings.json\"\n");
  // The last one to come before had already left ~/.claude as a link to dev2.
  testenv::WriteFile(h.home() + "/.claude-users/dev2/.keep", "");
  ASSERT_TRUE(platform::fsx::Symlink(h.home() + "/.claude-users/dev2", h.home() + "/.claude").has_value());

  // dev1 then dev2, one after the other on the same terminal.
  ASSERT_TRUE(h.Start(launcherOf("10.0.0.1") + "; " + launcherOf("10.0.0.2"), 100, 40));
  for (const char* dev : {"dev1", "dev2"}) {
    SCOPED_TRACE(dev);
    ASSERT_TRUE(h.WaitFor("Non connecté — lancer claude", 60s)) << h.Capture();
    h.Keys({"Down"});
    h.Keys({"Down"});
    h.Keys({"Enter"});
    // The login runs, and the launcher comes back on the checks, now signed in.
    ASSERT_TRUE(h.WaitFor("Connecté — 2.1.0", 60s)) << h.Capture();
    h.Type("q");
    ASSERT_TRUE(h.ReachHome()) << h.Capture();
    h.Type("q");
  }
  ASSERT_TRUE(h.WaitForExit(30s)) << h.Capture();

  EXPECT_EQ(testenv::ReadFile(logins), h.home() + "/.claude-users/dev1\n" + h.home() + "/.claude-users/dev2\n");
  EXPECT_EQ(testenv::ReadFile(h.home() + "/.claude-users/dev1/.credentials.json"), "login 1\n");
  EXPECT_EQ(testenv::ReadFile(h.home() + "/.claude-users/dev2/.credentials.json"), "login 2\n");
}

TEST(OnboardingE2E, ARealClaudeFolderIsSaidSharedByTheTeam) {
  e2e::Harness h;
  if (!h.available()) GTEST_SKIP() << "needs root for a private mount namespace";
  twoDevelopers(h);
  h.bin().Add("claude", 0, "2.1.0 (Claude Code)\n");
  testenv::WriteFile(h.home() + "/.claude/.credentials.json", "team\n");

  ASSERT_TRUE(h.Start(launcherOf("10.0.0.1"), 80, 24));
  ASSERT_TRUE(h.WaitFor("~/.claude-users/<nom>", 60s)) << h.Capture();
  const std::string screen = h.Capture();
  EXPECT_THAT(screen, HasSubstr("⚠ Le dossier de Claude Code, ~/.claude, est partagé par toute l'équipe"));
  EXPECT_THAT(screen, HasSubstr("(mv ~/.claude ~/.claude.partage)"));
  EXPECT_THAT(screen, HasSubstr("Onboarding"));
  EXPECT_FALSE(platform::fsx::IsSymlink(h.home() + "/.claude"));
  EXPECT_EQ(testenv::ReadFile(h.home() + "/.claude/.credentials.json"), "team\n");
  h.Keys({"C-c"});
  EXPECT_TRUE(h.WaitForExit(30s)) << h.Capture();
}

// README's step 8 from an address the launcher does not know yet: who it is
// comes first, then the onboarding of the developer picked, whose own Claude
// Code login it shows and makes, not the first account's; the address is
// remembered for the launcher's return after the login.
TEST(OnboardingE2E, ANewAddressPicksItsDeveloperBeforeTheirLogins) {
  e2e::Harness h;
  if (!h.available()) GTEST_SKIP() << "needs root for a private mount namespace";
  twoDevelopers(h);
  // dev1 has used Claude Code already: the team's global file exists, and
  // the link is his.
  testenv::WriteFile(h.home() + "/.claude.json", R"({"oauthAccount":{"emailAddress":"one@example.com"}})");
  testenv::WriteFile(h.home() + "/.claude-users/dev1/.credentials.json", "dev1\n");
  ASSERT_TRUE(platform::fsx::Symlink(h.home() + "/.claude-users/dev1", h.home() + "/.claude").has_value());
  // Claude Code's login as far as its folders go.
  h.bin().AddScript("claude", std::string("if [ \"$1\" = --version ]; then echo '2.1.0 (Claude Code)'; exit 0; fi\n") +
                                  testenv::kClaudeFolders + "echo login > \"$dir/.credentials.json\"\n");

  ASSERT_TRUE(h.Start(launcherOf("10.0.0.3"), 100, 40));
  ASSERT_TRUE(h.WaitFor("Q U I   E S - T U", 60s)) << h.Capture();
  h.Keys({"Down"});
  h.Keys({"Enter"});
  ASSERT_TRUE(h.WaitFor("Onboarding · connexions de dev2", 60s)) << h.Capture();
  ASSERT_TRUE(h.WaitFor("Non connecté — lancer claude", 60s)) << h.Capture();
  h.Keys({"Down"});
  h.Keys({"Down"});
  h.Keys({"Enter"});
  // The launcher comes back on dev2's checks, now signed in, without asking again.
  ASSERT_TRUE(h.WaitFor("Connecté — 2.1.0", 60s)) << h.Capture();
  EXPECT_THAT(h.Capture(), HasSubstr("Onboarding · connexions de dev2"));
  h.Keys({"C-c"});
  ASSERT_TRUE(h.WaitForExit(30s)) << h.Capture();

  EXPECT_EQ(testenv::ReadFile(h.home() + "/.claude-users/dev2/.credentials.json"), "login\n");
  EXPECT_EQ(testenv::ReadFile(h.home() + "/.claude-users/dev1/.credentials.json"), "dev1\n");
  EXPECT_EQ(testenv::ReadFile(h.home() + "/.config/claude-code/.last-user-10.0.0.3"), "dev2");
}
