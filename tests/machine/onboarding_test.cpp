// The sign-in checks and the GitHub key generation against fake programs in a
// temporary HOME.
#include "machine/onboarding.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <ostream>
#include <string>

#include "platform/fsx.h"
#include "platform/places.h"
#include "platform/text.h"
#include "support/samples.h"
#include "support/signin.h"
#include "support/testenv.h"

namespace {

using samples::Vasco;
using testenv::Status;
using ::testing::HasSubstr;

// Uses the sign-in fixture as it is, with its sandbox home, fake program bin and key helpers
// (WriteKey, Tool, fake, home, keyFile). The subclass only gives these tests their own suite name.
class Onboarding : public testenv::SignInMachine {};

// ---- the checks -----------------------------------------------------------------

struct CheckCase {
  // The name doubles as the generated test name, so it must be unique within the table and contain
  // only letters, digits and underscores.
  std::string name;
  // setup arranges programs and files on the running fixture, and check runs only afterwards,
  // because the checks read programs and files at the moment they are called.
  std::function<void(Onboarding&)> setup;
  std::function<machine::CheckResult()> check;
  // The expected status is compared as text through testenv::Status, and the expected detail must
  // match exactly.
  std::string status;
  std::string detail;
};
// Test names in reports, not the bytes of the case.
void PrintTo(const CheckCase& c, std::ostream* os) { *os << c.name; }

// GoogleTest builds a fresh fixture for each parameter, so one case's fake programs and files
// never reach the next.
class OnboardingCheck : public Onboarding, public ::testing::WithParamInterface<CheckCase> {};

TEST_P(OnboardingCheck, GivesItsRow) {
  const auto& c = GetParam();
  // setup must come before check; reversing the two would run each check against an empty sandbox.
  c.setup(*this);
  auto item = c.check();
  EXPECT_EQ(Status(item.status), c.status);
  EXPECT_EQ(item.detail, c.detail);
}

// Wrapping the GitHub key check for the sample account as a plain function lets it fill the check
// field without a lambda in every row.
machine::CheckResult Key() { return machine::CheckGitHubKey(Vasco()); }

// Declared here because setups in the case table call it and its definition comes after the table.
void ClaudeInstalled(Onboarding& t);
// Vasco's own Claude Code folder under the sandbox's home.
std::string OwnFolder() { return platform::fsx::HomeDir() + "/.claude-users/vasco"; }

// The final lambda names each instance after its case, so a failure reports the case name rather
// than the bytes of the struct.
INSTANTIATE_TEST_SUITE_P(
    Checks, OnboardingCheck,
    ::testing::Values(
        CheckCase{"key_accepted_although_ssh_exits_1",
                  [](Onboarding& t) {
                    t.WriteKey();
                    // Per the case name, ssh exits 1 here, yet the row is ok, so acceptance is not
                    // judged by ssh's exit status alone.
                    t.GitHubAcceptsKey();
                  },
                  Key, "ok", "Connecté à GitHub ✓"},
        CheckCase{"key_not_on_github",
                  [](Onboarding& t) {
                    t.WriteKey();
                    t.GitHubRefusesKey();
                  },
                  Key, "missing", "Clé générée mais pas ajoutée sur github.com/settings/keys"},
        CheckCase{"key_unusable_name", [](Onboarding&) {},
                  [] {
                    auto a = Vasco();
                    // A key name that climbs out of the key folder gets the same missing row as a
                    // key that was never generated.
                    a.github_key = "../../etc/passwd";
                    return machine::CheckGitHubKey(a);
                  },
                  "missing", "Clé non générée"},
        CheckCase{"gh_logged_in_but_failing",
                  [](Onboarding& t) { t.Tool("gh", "gh version 2", "echo 'Logged in to github.com'; exit 1"); },
                  machine::CheckGHCLI, "missing", "Non connecté — nécessaire pour créer des PR"},
        CheckCase{"gh_token_only", [](Onboarding& t) { t.Tool("gh", "gh version 2", "echo '  - Token: gho_****'"); },
                  machine::CheckGHCLI, "ok",
                  "Tes agents utilisent le login actif de gh — aucun login GitHub à ton nom"},
        // Without a login of their own, the login gh shows first is not
        // theirs: the one their agents act as is whoever switched last.
        CheckCase{"gh_without_an_own_login",
                  [](Onboarding& t) {
                    // Neither login listed is the developer's, so the detail names the active
                    // login as the one the agents will use.
                    testenv::AddMultiLoginGh(t.fake, {"alice-gh", "selim-gh"}, "selim-gh");
                  },
                  machine::CheckGHCLI, "ok",
                  "Tes agents : selim-gh (login actif de gh) — aucun login GitHub à ton nom"},
        CheckCase{"gh_version_fails", [](Onboarding& t) { t.fake.Add("gh", 1, "Logged in\n"); }, machine::CheckGHCLI,
                  "missing", "gh non installé"},
        // gh keeps the whole team's logins: only the developer's own passes,
        // whichever is active, and a colleague's broken one changes nothing.
        CheckCase{"gh_own_login_beside_the_active_colleague",
                  [](Onboarding& t) {
                    // The developer's own login passes while another account is active, and the
                    // detail is gh's own logged-in line for that account.
                    testenv::AddMultiLoginGh(t.fake, {"alice-gh", "vasco-gh"}, "alice-gh");
                  },
                  [] { return machine::CheckGHCLIOf("vasco-gh"); }, "ok",
                  "✓ Logged in to github.com account vasco-gh (keyring)"},
        CheckCase{"gh_only_a_colleague_logged_in",
                  [](Onboarding& t) { testenv::AddMultiLoginGh(t.fake, {"alice-gh"}, "alice-gh"); },
                  [] { return machine::CheckGHCLIOf("vasco-gh"); }, "missing",
                  "Non connecté — nécessaire pour créer des PR"},
        CheckCase{"gh_login_case_differs",
                  [](Onboarding& t) { testenv::AddMultiLoginGh(t.fake, {"Vasco-GH"}, "Vasco-GH"); },
                  [] { return machine::CheckGHCLIOf("vasco-gh"); }, "ok",
                  "✓ Logged in to github.com account Vasco-GH (keyring)"},
        CheckCase{"gh_colleagues_login_broken",
                  [](Onboarding& t) {
                    // gh exits 1 and prints another account's failed line first. The own account's
                    // logged-in line still makes the row ok, so the list's exit code does not
                    // decide the result on its own.
                    t.Tool("gh", "gh version 2.45.0",
                           "echo github.com; echo '  X Failed to log in to github.com account alice-gh (keyring)'; "
                           "echo '  ✓ Logged in to github.com account vasco-gh (keyring)'; exit 1");
                  },
                  [] { return machine::CheckGHCLIOf("vasco-gh"); }, "ok",
                  "✓ Logged in to github.com account vasco-gh (keyring)"},
        CheckCase{"gh_older_on_a_colleagues_login",
                  [](Onboarding& t) { testenv::AddMultiLoginGh(t.fake, {"alice-gh"}, "alice-gh", true); },
                  [] { return machine::CheckGHCLIOf("vasco-gh"); }, "missing",
                  "Non connecté — nécessaire pour créer des PR"},
        CheckCase{"gh_older_on_the_own_login",
                  [](Onboarding& t) { testenv::AddMultiLoginGh(t.fake, {"vasco-gh"}, "vasco-gh", true); },
                  [] { return machine::CheckGHCLIOf("vasco-gh"); }, "ok",
                  "✓ Logged in to github.com as vasco-gh (/home/dev/.config/gh/hosts.yml)"},
        CheckCase{"claude_two_entries_no_trace",
                  [](Onboarding& t) {
                    // Two entries in the home-level agent folder, with no credentials file
                    // anywhere, give missing. The next case adds a nested projects entry, making
                    // three, and gives ok.
                    ClaudeInstalled(t);
                    testenv::WriteFile(t.home() + "/.claude/a", "");
                    testenv::WriteFile(t.home() + "/.claude/b", "");
                  },
                  machine::CheckClaudeAuth, "missing", "Non connecté — lancer claude pour s'authentifier"},
        CheckCase{"claude_three_entries",
                  [](Onboarding& t) {
                    ClaudeInstalled(t);
                    for (const char* n : {"a", "b", "projects/x"}) testenv::WriteFile(t.home() + "/.claude/" + n, "");
                  },
                  machine::CheckClaudeAuth, "ok", "Connecté — 2.1.0"},
        CheckCase{"claude_credentials_file",
                  [](Onboarding& t) {
                    ClaudeInstalled(t);
                    testenv::WriteFile(t.home() + "/.config/claude/credentials.json", "{}");
                  },
                  machine::CheckClaudeAuth, "ok", "Connecté — 2.1.0"},
        // A folder of her own: the team's files (the global file, which her
        // folder links to) and what the launcher put in it are no login of hers.
        CheckCase{"claude_own_folder_never_logged_in",
                  [](Onboarding& t) {
                    // Home-level credentials, a shared json that holds an account, another user's
                    // credentials and the files placed in the own folder (commands, skills,
                    // overlay) are all present, yet none counts as a login for the own folder.
                    ClaudeInstalled(t);
                    testenv::WriteFile(t.home() + "/.claude.json", R"({"oauthAccount":{"emailAddress":"bob@x"}})");
                    testenv::WriteFile(t.home() + "/.config/claude/credentials.json", "{}");
                    testenv::WriteFile(t.home() + "/.claude-users/bob/.credentials.json", "bob\n");
                    for (const char* n : {"commands/review.md", "skills/x", "skills-overlay/x"})
                      testenv::WriteFile(OwnFolder() + "/" + n, "");
                    // Seen through this link, the shared json with its account entry must still
                    // not count as the own folder's login.
                    ASSERT_EQ(::symlink((t.home() + "/.claude.json").c_str(), (OwnFolder() + "/.claude.json").c_str()),
                              0);
                  },
                  [] { return machine::CheckClaudeAuthOf(OwnFolder()); }, "missing",
                  "Non connecté — lancer claude pour s'authentifier"},
        CheckCase{"claude_own_folder_credentials",
                  [](Onboarding& t) {
                    ClaudeInstalled(t);
                    // A credentials file directly in the own folder counts as logged in, and the
                    // version shown comes from the fake's output.
                    testenv::WriteFile(OwnFolder() + "/.credentials.json", "{}");
                  },
                  [] { return machine::CheckClaudeAuthOf(OwnFolder()); }, "ok", "Connecté — 2.1.0"},
        CheckCase{"claude_own_folder_settings",
                  [](Onboarding& t) {
                    ClaudeInstalled(t);
                    // A settings file in the own folder is enough on its own as well.
                    testenv::WriteFile(OwnFolder() + "/settings.json", "{}");
                  },
                  [] { return machine::CheckClaudeAuthOf(OwnFolder()); }, "ok", "Connecté — 2.1.0"},
        CheckCase{"claude_own_folder_not_installed", [](Onboarding&) {},
                  [] { return machine::CheckClaudeAuthOf(OwnFolder()); }, "missing", "Claude Code non installé"},
        CheckCase{"codex_not_logged_in", [](Onboarding& t) { t.fake.Add("codex", 0, "Not logged in\n"); },
                  machine::CheckCodexAuth, "missing", "Non connecté"},
        CheckCase{"codex_no_credentials",
                  [](Onboarding& t) { t.fake.Add("codex", 0, "Error: No credentials stored\n"); },
                  machine::CheckCodexAuth, "missing", "Non connecté"},
        CheckCase{"codex_fails", [](Onboarding& t) { t.fake.Add("codex", 1, "Logged in\n"); }, machine::CheckCodexAuth,
                  "missing", "Non connecté"},
        CheckCase{"codex_logged_in",
                  [](Onboarding& t) { t.fake.Add("codex", 0, "\n  Logged in using an API key  \nmore\n"); },
                  machine::CheckCodexAuth, "ok", "Logged in using an API key"},
        CheckCase{"opencode_no_auth_but_file",
                  [](Onboarding& t) {
                    // Although the status output says no providers are configured, the auth file
                    // in the data folder makes the row ok, and the padded version is trimmed in
                    // the detail.
                    t.Tool("opencode", " 0.9.2 ", "echo 'No auth providers configured'");
                    testenv::WriteFile(t.home() + "/.local/share/opencode/auth.json", "{}");
                  },
                  machine::CheckOpenCodeAuth, "ok", "Auth présente — 0.9.2"},
        CheckCase{"opencode_no_auth", [](Onboarding& t) { t.Tool("opencode", "0.9.2", "echo 'no auth'"); },
                  machine::CheckOpenCodeAuth, "missing", "Non connecté — provider Codex OAuth à configurer"},
        CheckCase{"vercel_fails",
                  [](Onboarding& t) { t.fake.Add("vercel", 1, "Error: No existing credentials found.\n"); },
                  machine::CheckVercelAuth, "missing", "Non connecté"},
        CheckCase{"vercel_silent", [](Onboarding& t) { t.fake.Add("vercel", 0, "  \n"); }, machine::CheckVercelAuth,
                  "missing", "Non connecté"},
        CheckCase{"hostinger_in_second_file",
                  [](Onboarding& t) {
                    testenv::WriteFile(t.home() + "/.claude.json", "{}");
                    // The key is found in the second settings file after an empty first file, so
                    // the check reads more than one file.
                    testenv::WriteFile(t.home() + "/.config/claude/settings.json", R"({"hostinger": 1})");
                  },
                  machine::CheckHostingerMCP, "ok", "Configuré via MCP (gestion VPS en langage naturel)"},
        CheckCase{"hostinger_capitalised_is_not_found",
                  [](Onboarding& t) { testenv::WriteFile(t.home() + "/.claude/settings.json", R"({"Hostinger": 1})"); },
                  machine::CheckHostingerMCP, "ok", "Serveur MCP — configurer dans .claude.json si besoin"}),
    [](const auto& info) { return info.param.name; });

// Registers a fake whose version output is 2.1.0, which is why the ok details above end in that
// version.
void ClaudeInstalled(Onboarding& t) { t.Tool("claude", "2.1.0", "exit 0"); }

TEST_F(Onboarding, ClaudeIsAskedWithTheDevelopersOwnFolder) {
  // The fake records CLAUDE_CONFIG_DIR on each call, so its value can be read back from the call
  // log.
  fake.Add("claude", 0, "2.1.0\n", {"CLAUDE_CONFIG_DIR"});
  (void)machine::CheckClaudeAuthOf(OwnFolder());
  // Exactly one call, with only --version and with the variable pointing at the own folder, shows
  // that the check asks the tool once and from that folder.
  auto calls = fake.Calls("claude");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].args, std::vector<std::string>{"--version"});
  EXPECT_EQ(calls[0].env["CLAUDE_CONFIG_DIR"], OwnFolder());
}

TEST_F(Onboarding, MissingCodexRunsNoCodexCommand) {
  // A codex elsewhere on the machine's path must not be found either.
  auto item = machine::CheckCodexAuth();
  EXPECT_EQ(item.detail, "codex non installé (npm install -g @openai/codex)");
  // No call is recorded, so the check decides from the program lookup alone, and the detail
  // carries the install hint.
  EXPECT_TRUE(fake.Calls("codex").empty());
}

// ---- key generation ---------------------------------------------------------------

TEST_F(Onboarding, KeyGenerationCreatesThePrivateFolderAndAKeyWithoutPassPhrase) {
  // The folder must not exist beforehand, so the 0700 mode checked below is the one that
  // generation created.
  ASSERT_FALSE(testenv::Exists(home() + "/.ssh"));
  auto got = machine::GenerateGitHubKey(Vasco());
  ASSERT_TRUE(got.status.has_value()) << got.status.error().message;

  struct stat st {};
  ASSERT_EQ(::stat((home() + "/.ssh").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // The public half must be an ed25519 key and must end with the account's comment.
  EXPECT_TRUE(got.pubKey.starts_with("ssh-ed25519 ")) << got.pubKey;
  EXPECT_TRUE(got.pubKey.ends_with(" vasco@korvel")) << got.pubKey;
  // The returned key equals the .pub file on disk once its trailing newline is trimmed.
  EXPECT_EQ(got.pubKey, platform::text::Trim(testenv::ReadFile(keyFile() + ".pub")));
  // An empty pass phrase opens the private half.
  std::string derived = testenv::MustRun({"ssh-keygen", "-y", "-P", "", "-f", keyFile()});
  // Splitting on spaces gives type, body and comment. Index 1 is the body, which the private half
  // must reproduce.
  EXPECT_THAT(derived, HasSubstr(platform::text::Split(got.pubKey, " ")[1]));
}

TEST_F(Onboarding, KeyGenerationKeepsAnExistingKey) {
  // The private file that WriteKey leaves holds placeholder bytes rather than a real key.
  WriteKey("ssh-ed25519 AAAAexisting vasco@korvel");
  auto got = machine::GenerateGitHubKey(Vasco());
  ASSERT_TRUE(got.status.has_value()) << got.status.error().message;
  EXPECT_EQ(got.pubKey, "ssh-ed25519 AAAAexisting vasco@korvel");
  // The private file is still byte-for-byte the same, so no new key was generated over it.
  EXPECT_EQ(testenv::ReadFile(keyFile()), "PRIVATE KEY\n");
}

TEST_F(Onboarding, KeyGenerationFailures) {
  // ssh-keygen's own words, unchanged.
  fake.Add("ssh-keygen", 1, "Saving key \"x\" failed: Permission denied\n");
  auto failed = machine::GenerateGitHubKey(Vasco());
  ASSERT_FALSE(failed.status.has_value());
  // ssh-keygen's message, including its trailing newline, becomes the error text as it is.
  EXPECT_EQ(failed.status.error().message, "Saving key \"x\" failed: Permission denied\n");

  // A private half whose public half is gone.
  testenv::WriteFile(keyFile(), "PRIVATE KEY\n", 0600);
  auto unreadable = machine::GenerateGitHubKey(Vasco());
  ASSERT_FALSE(unreadable.status.has_value());
  EXPECT_THAT(unreadable.status.error().message, HasSubstr("gh-vasco.pub"));

  // A key name that leaves ~/.ssh is refused before anything is written.
  auto a = Vasco();
  a.github_key = "../escaped";
  auto refused = machine::GenerateGitHubKey(a);
  ASSERT_FALSE(refused.status.has_value());
  // Neither half exists at the escaped location, so nothing was written outside the key folder.
  EXPECT_FALSE(testenv::Exists(home() + "/escaped"));
  EXPECT_FALSE(testenv::Exists(home() + "/escaped.pub"));
}

}  // namespace
