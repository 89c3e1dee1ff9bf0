/*
 * Tests the onboarding screen that checks a developer's SSH key, gh, Claude Code, Codex, OpenCode,
 * Vercel and Hostinger MCP, first through the model and then inside the whole application. The
 * Onboarding fixture sets up fake tools and files, and its Screen builds the model, a host
 * wrapping it and a driver, then starts it so that init's checks run before a test looks. Tests
 * read the model's items, phase, cursor and request, send keys or messages through the driver, and
 * compare the drawn view. The short-terminal tests parse each frame with ReadRows to check which
 * rows show and how many each side leaves out.
 */
#include "tui/onboarding.h"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "platform/fsx.h"
#include "platform/style/style.h"
#include "platform/term/render.h"
#include "platform/term/testing.h"
#include "platform/text.h"
#include "platform/width.h"
#include "support/screenhost.h"
#include "support/samples.h"
#include "support/signin.h"
#include "support/testenv.h"
#include "machine/onboarding.h"
#include "tui/app.h"
#include "tui/fixture.h"
#include "tui/listwindow.h"

namespace {

using platform::term::KeyMsg;
using platform::term::testing::Driver;
using platform::width::StripAnsi;
using samples::Vasco;
using testenv::Status;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using Phase = tui::onboardingModel::Phase;

// Text as the terminal shows it: no colours, no line marks.
std::string Plain(std::string s) {
  // Removes each copy of the line mark, searching again from the start after every erase, then
  // strips the colour codes.
  for (size_t at; (at = s.find(platform::term::kKeepLine)) != std::string::npos;)
    s.erase(at, platform::term::kKeepLine.size());
  return platform::width::StripAnsi(s);
}

// Counts matches that do not overlap: after a hit the search resumes past the whole needle, so
// "aa" is found once in "aaa".
int Occurrences(const std::string& haystack, const std::string& needle) {
  int n = 0;
  for (size_t at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, at + needle.size())) ++n;
  return n;
}

// Adds to the sign-in fixture a setup where every check passes and a Screen that runs the
// onboarding model the way the terminal does.
class Onboarding : public testenv::SignInMachine {
 public:
  // Every row turns ok: the key is written and accepted, each tool answers with a login, and
  // Claude Code's credentials sit in vasco's own ~/.claude-users folder.
  void EverythingFine() {
    WriteKey();
    GitHubAcceptsKey();
    // The fake gh writes its status lines to standard error, not standard output.
    Tool("gh", "gh version 2.40.1",
         "echo github.com >&2; echo '  ✓ Logged in to github.com account vasco (keyring)' >&2; "
         "echo '  - Token: gho_****' >&2");
    Tool("claude", "2.1.0 (Claude Code)", "exit 0");
    testenv::WriteFile(home() + "/.claude-users/vasco/.credentials.json", "{}");
    // A global Claude file naming the hostinger-api MCP server, which the Hostinger row reports as
    // configured.
    testenv::WriteFile(home() + "/.claude.json", R"({"mcpServers": {"hostinger-api": {}}})");
    Tool("codex", "codex-cli 0.40.0", "echo 'Logged in using ChatGPT'; echo 'plan: pro'");
    Tool("opencode", "0.9.2", "echo '1 credentials'; echo 'openai oauth'");
    // Vercel exits 0 and prints the login, which the Vercel row shows as its detail.
    fake.Add("vercel", 0, "vasco\n");
  }

  // Runs the screen: init's checks, then what the test sends.
  struct Screen {
    // Members are built in declaration order, model, then host, then driver, so each one exists
    // before the next refers to it. With runCommands false, init's commands are left pending for
    // the test to run.
    explicit Screen(config::Account user, bool runCommands = true)
        : model(tui::newOnboarding(user)),
          host(model),
          driver(host, {.width = 100, .height = 60, .run_commands = runCommands}) {
      // With commands run, the checks finish here, which is why tests can assert Phase::List right
      // after construction.
      driver.Start();
    }
    tui::onboardingModel model;
    // The host holds a reference to the model, so a test that sets s.model.cursor directly sees it
    // in the next driver view.
    screentest::Host<tui::onboardingModel&> host;
    Driver driver;
  };
};

// ---- the checks -----------------------------------------------------------------

TEST_F(Onboarding, RowsStartAsCheckingWithTheirLabels) {
  // Built without starting, so no check has run and every row still waits.
  auto m = tui::newOnboarding(Vasco());
  std::vector<std::string> labels;
  for (const auto& item : m.items) {
    labels.push_back(item.icon + " " + item.label);
    EXPECT_EQ(item.status, machine::CheckStatus::Checking);
    EXPECT_EQ(item.detail, "");
  }
  // This order is fixed, and tests below reach rows by index: 1 is gh, 2 Claude Code, 5 Vercel, 6
  // Hostinger MCP.
  EXPECT_THAT(labels, ElementsAre("🔑 Clé SSH GitHub", "🐙 GitHub CLI (gh)", "🤖 Claude Code", "🟢 Codex CLI",
                                  "🔷 OpenCode", "▲ Vercel CLI", "🌐 Hostinger MCP"));
  EXPECT_EQ(m.phase, Phase::Checking);
  EXPECT_EQ(m.cursor, 0);
  EXPECT_EQ(m.pubKey, "");
}

TEST_F(Onboarding, EverythingConfiguredGivesSevenOkRows) {
  EverythingFine();
  Screen s(Vasco());

  ASSERT_EQ(s.model.phase, Phase::List);
  std::vector<std::string> rows;
  for (const auto& item : s.model.items) rows.push_back(Status(item.status) + " | " + item.label + " | " + item.detail);
  EXPECT_THAT(
      rows, ElementsAre("ok | Clé SSH GitHub | Connecté à GitHub ✓",
                        "ok | GitHub CLI (gh) | Tes agents : vasco (login actif de gh) — aucun login GitHub à ton nom",
                        "ok | Claude Code | Connecté — 2.1.0 (Claude Code)", "ok | Codex CLI | Logged in using ChatGPT",
                        "ok | OpenCode | Connecté — 0.9.2", "ok | Vercel | vasco",
                        "ok | Hostinger MCP | Configuré via MCP (gestion VPS en langage naturel)"));

  std::string view = s.driver.View();
  // A tick followed by two spaces is the mark each row carries, so seven ok rows give exactly
  // seven.
  EXPECT_EQ(Occurrences(view, "✓  "), 7) << view;
  EXPECT_THAT(view, Not(HasSubstr("✗")));
  EXPECT_THAT(view, HasSubstr("✨ Tout est configuré !"));
  // The hint to configure appears only when some row needs it.
  EXPECT_THAT(view, Not(HasSubstr("Entrée pour configurer")));
}

// gh keeps every developer's login, one of them active for the whole Unix
// account: the row is the developer's own login, never the colleague's
// active one. Without a GitHub login of their own the row says so, and
// whose login their agents act as.
TEST_F(Onboarding, TheGitHubCLIRowIsTheDevelopersOwnLogin) {
  // The active gh login is always alice-gh; the cases vary whether vasco has a GitHub user and
  // whether his login is stored beside hers.
  struct Case {
    std::string name, githubUser;
    std::vector<std::string> logins;
    std::string row;
  } cases[] = {
      {"never_logged_in", "vasco-gh", {"alice-gh"}, "missing | Non connecté — nécessaire pour créer des PR"},
      {"logged_in_beside_the_active_colleague",
       "vasco-gh",
       {"alice-gh", "vasco-gh"},
       "ok | ✓ Logged in to github.com account vasco-gh (keyring)"},
      {"no_github_user",
       "",
       {"alice-gh"},
       "ok | Tes agents : alice-gh (login actif de gh) — aucun login GitHub à ton nom"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Installs a fake gh that knows these logins with alice-gh active for the whole Unix account.
    testenv::AddMultiLoginGh(fake, c.logins, "alice-gh");
    auto vasco = Vasco();
    vasco.github_user = c.githubUser;
    Screen s(vasco);
    ASSERT_EQ(s.model.phase, Phase::List);
    const auto& row = s.model.items[1];
    EXPECT_EQ(Status(row.status) + " | " + row.detail, c.row);
    // Only with a GitHub user of his own: with the cursor on the gh row, the colleague's name
    // shows nowhere on screen.
    if (!c.githubUser.empty()) {
      s.model.cursor = 1;
      EXPECT_THAT(s.driver.View(), Not(HasSubstr("alice")));
    }
  }
}

// Without a GitHub login of their own, the row names the login their agents
// act as before anything else: on a narrow terminal the words after it give
// way, never the login.
TEST_F(Onboarding, TheLoginTheAgentsActAsStaysInSight) {
  // Each case gives a terminal width, the active login and the exact line expected under the gh
  // row's title.
  struct Case {
    int width;
    std::string login, line;
  } cases[] = {
      {100, "alexandra-lefebvre",
       "      Tes agents : alexandra-lefebvre (login actif de gh) — aucun login GitHub à ton nom"},
      {80, "alice-gh", "      Tes agents : alice-gh (login actif de gh) — aucun login GitHub à ton nom"},
      {80, "alexandra-lefebvre", "      Tes agents : alexandra-lefebvre (login actif de gh) — aucun login GitHub…"},
      {40, "alexandra-lefebvre", "      Tes agents : alexandra-lefebvre…"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(fmt::format("{} at {} columns", c.login, c.width));
    // The login under test is the active one, so it is the name the row must keep.
    testenv::AddMultiLoginGh(fake, {"selim-gh", c.login}, c.login);
    auto vasco = Vasco();
    vasco.github_user = "";
    Screen s(vasco);
    // Narrowed after the checks ran, so the same detail is drawn again at the new width, cut with
    // an ellipsis.
    s.driver.Resize(c.width, 60);
    // Cuts the raw view as the terminal would at this size, so the test sees the shortened line
    // rather than the model's full text.
    const auto lines = screentest::Shown(s.driver.RawView(), c.width, 60);
    // The line under the row's title.
    const auto title = std::ranges::find_if(lines, [](const std::string& l) { return l.contains("GitHub CLI (gh)"); });
    // Makes sure a line follows the title before reading it.
    ASSERT_TRUE(title != lines.end() && title + 1 != lines.end()) << platform::text::Join(lines, "\n");
    EXPECT_EQ(*(title + 1), c.line);
  }
}

// Exactly one ssh call, to GitHub with only this key; accept-new records an unknown host key and
// BatchMode stops ssh from asking anything.
TEST_F(Onboarding, GitHubCheckRecordsNewHostKeysAndNeverPrompts) {
  EverythingFine();
  Screen s(Vasco());
  auto calls = fake.Calls("ssh");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_THAT(calls[0].args,
              ElementsAre("-i", keyFile(), "-o", "IdentitiesOnly=yes", "-o", "StrictHostKeyChecking=accept-new", "-o",
                          "BatchMode=yes", "-o", "ConnectTimeout=5", "-T", "git@github.com"));
}

TEST_F(Onboarding, NothingInstalledGivesTheInstallHints) {
  // No fake tool and no key: every check fails except Hostinger, which reports ok with a hint.
  Screen s(Vasco());

  std::vector<std::string> rows;
  for (const auto& item : s.model.items) rows.push_back(Status(item.status) + " | " + item.label + " | " + item.detail);
  EXPECT_THAT(rows,
              ElementsAre("missing | Clé SSH GitHub | Clé non générée", "missing | GitHub CLI (gh) | gh non installé",
                          "missing | Claude Code | Claude Code non installé",
                          "missing | Codex CLI | codex non installé (npm install -g @openai/codex)",
                          "missing | OpenCode | opencode non installé (npm install -g opencode-ai)",
                          "missing | Vercel | Non connecté",
                          "ok | Hostinger MCP | Serveur MCP — configurer dans .claude.json si besoin"));
  // Without a key the SSH check never calls ssh.
  EXPECT_TRUE(fake.Calls("ssh").empty());

  std::string view = s.driver.View();
  // One cross for each of the six missing rows.
  EXPECT_EQ(Occurrences(view, "✗"), 6);
  EXPECT_THAT(view, HasSubstr("✓  🌐 Hostinger MCP"));
  EXPECT_THAT(view, HasSubstr("Entrée pour configurer, R pour reconfigurer."));
  EXPECT_THAT(view, Not(HasSubstr("Tout est configuré")));
}

// ---- the screen --------------------------------------------------------------------

TEST_F(Onboarding, KeysWaitUntilTheChecksAreDone) {
  // Init's checks stay queued, so the screen is held in its checking phase.
  Screen s(Vasco(), /*runCommands=*/false);
  ASSERT_EQ(s.driver.PendingCommands(), 1u);
  // Keys sent while checking do nothing: no move, no exit, and the one queued command is still the
  // only one.
  for (const char* k : {"down", "enter", "q", "esc"}) s.driver.Key(k);
  EXPECT_EQ(s.model.cursor, 0);
  EXPECT_EQ(s.driver.Count<tui::onboardingExitMsg>(), 0u);
  EXPECT_EQ(s.driver.PendingCommands(), 1u);
  // Only the spinner line is drawn until the checks are done.
  EXPECT_EQ(s.driver.RawView(), "\n  ⣾ Vérification des connexions...\n");

  // Running the queued checks is what moves the screen to its list.
  s.driver.RunPending();
  EXPECT_EQ(s.model.phase, Phase::List);
  EXPECT_THAT(s.driver.View(), HasSubstr("⚙️  Onboarding"));
}

// The cursor is kept within the seven rows: ten presses of j stop on row 6, and k then up bring it
// to 4.
TEST_F(Onboarding, CursorStaysOnTheRows) {
  Screen s(Vasco());
  s.driver.Key("up");
  EXPECT_EQ(s.model.cursor, 0);
  for (int i = 0; i < 10; ++i) s.driver.Key("j");
  EXPECT_EQ(s.model.cursor, 6);
  s.driver.Key("k");
  s.driver.Key("up");
  EXPECT_EQ(s.model.cursor, 4);
  // A new result keeps the cursor where it is.
  s.driver.Send(tui::onboardCheckDoneMsg{s.model.items, s.model.request});
  EXPECT_EQ(s.model.cursor, 4);
}

TEST_F(Onboarding, EachRowAsksForItsAction) {
  EverythingFine();
  Screen s(Vasco());
  // The key press itself adds a message, so only a count above n + 1 means the row answered; the
  // last message is then returned, else an empty one. Example: with n = 5, a reply makes seven
  // messages and is returned.
  auto emittedAt = [&](int row, const std::string& key) {
    s.model.cursor = row;
    size_t n = s.driver.Messages().size();
    s.driver.Key(key);
    return s.driver.Messages().size() > n + 1 ? s.driver.Messages().back() : platform::term::Msg();
  };
  // Rows that are already fine start their login again.
  EXPECT_TRUE(emittedAt(1, "r").is<tui::onboardRunGHLoginMsg>());
  EXPECT_TRUE(emittedAt(2, "enter").is<tui::onboardRunClaudeLoginMsg>());
  EXPECT_TRUE(emittedAt(3, "R").is<tui::onboardRunCodexLoginMsg>());
  EXPECT_TRUE(emittedAt(4, "enter").is<tui::onboardRunOpenCodeLoginMsg>());
  EXPECT_TRUE(emittedAt(5, "enter").is<tui::onboardRunVercelLoginMsg>());
  // Hostinger's row has no action, and keys with no meaning there emit nothing.
  EXPECT_TRUE(emittedAt(6, "enter").empty());
  EXPECT_TRUE(emittedAt(6, "x").empty());
  // q and esc leave the screen from any row.
  EXPECT_TRUE(emittedAt(6, "q").is<tui::onboardingExitMsg>());
  EXPECT_TRUE(emittedAt(0, "esc").is<tui::onboardingExitMsg>());
}

TEST_F(Onboarding, NewKeyIsShownThenTheChecksRunAgain) {
  // GitHub would accept a key, but none has been written, so the first check finds none.
  GitHubAcceptsKey();
  Screen s(Vasco());
  ASSERT_EQ(s.model.items[0].detail, "Clé non générée");

  // Enter on the key row generates a key and shows it with the steps to add it on GitHub.
  s.driver.Key("enter");
  ASSERT_EQ(s.model.phase, Phase::GitHubShow);
  EXPECT_TRUE(s.model.pubKey.ends_with("vasco@korvel"));
  std::string view = s.driver.View();
  EXPECT_THAT(view, HasSubstr("🔑 Clé SSH GitHub"));
  EXPECT_THAT(view, HasSubstr("1. Ouvre cette URL dans ton navigateur :"));
  EXPECT_THAT(view, HasSubstr("https://github.com/settings/keys"));
  EXPECT_THAT(view, HasSubstr("2. Clique \"New SSH Key\" et colle cette clé :"));
  EXPECT_THAT(view, HasSubstr(s.model.pubKey));
  EXPECT_THAT(view, HasSubstr("Sélectionne le texte avec la souris + Cmd+C pour copier"));
  // On an 80x24 terminal the key is written in one piece, for the terminal
  // to wrap: copying it gives it whole. The key bar stays.
  platform::term::StringSink sink;
  platform::term::Renderer renderer(sink);
  renderer.Resize(80, 24);
  renderer.Render(s.driver.RawView());
  // The key is wider than 80 columns, so finding it whole in the rendered output shows it was not
  // cut into lines.
  ASSERT_GT(platform::width::Width(s.model.pubKey), 80);
  EXPECT_THAT(platform::width::StripAnsi(sink.out), HasSubstr(s.model.pubKey));
  EXPECT_THAT(platform::width::StripAnsi(sink.out), HasSubstr("Entrée Continuer"));

  // Other keys stay on the key screen; space goes back and checks again.
  s.driver.Key("x");
  EXPECT_EQ(s.model.phase, Phase::GitHubShow);
  s.driver.Key(" ");
  EXPECT_EQ(s.model.phase, Phase::List);
  // The first check made no ssh call without a key, so this single call is the recheck, which now
  // finds the key accepted.
  EXPECT_EQ(fake.Calls("ssh").size(), 1u);
  EXPECT_EQ(s.model.items[0].status, machine::CheckStatus::Ok);
}

TEST_F(Onboarding, ExistingKeyIsShownWithoutGeneratingAnother) {
  // A key already on disk is shown as it is; the private key file keeps the content written here.
  WriteKey("ssh-ed25519 AAAAexisting vasco@korvel");
  GitHubRefusesKey();
  Screen s(Vasco());
  ASSERT_EQ(s.model.items[0].status, machine::CheckStatus::Missing);
  s.driver.Key("enter");
  EXPECT_EQ(s.model.pubKey, "ssh-ed25519 AAAAexisting vasco@korvel");
  EXPECT_EQ(testenv::ReadFile(keyFile()), "PRIVATE KEY\n");
  // Esc returns to the list without leaving onboarding.
  s.driver.Key("esc");
  EXPECT_EQ(s.model.phase, Phase::List);
  EXPECT_EQ(s.driver.Count<tui::onboardingExitMsg>(), 0u);
}

TEST_F(Onboarding, FailedKeyGenerationShowsTheErrorOnTheKeyRow) {
  // ssh-keygen fails with this message.
  fake.Add("ssh-keygen", 1, "no space left\n");
  Screen s(Vasco());
  s.driver.Key("enter");
  EXPECT_EQ(s.model.phase, Phase::List);
  EXPECT_EQ(s.model.items[0].status, machine::CheckStatus::Missing);
  // The error is the tool's output as written, newline included, after "Erreur: ".
  EXPECT_EQ(s.model.items[0].detail, "Erreur: no space left\n");
  EXPECT_THAT(s.driver.View(), HasSubstr("Erreur: no space left"));
}

TEST_F(Onboarding, CheckResultBringsTheListBackFromTheKeyScreen) {
  Screen s(Vasco());
  // A key-generation result carrying the current request opens the key screen directly.
  s.driver.Send(tui::githubKeyGenMsg{"ssh-ed25519 AAAA vasco@korvel", {}, s.model.request});
  ASSERT_EQ(s.model.phase, Phase::GitHubShow);
  auto rows = s.model.items;
  rows[1].detail = "fresh";
  // A check result arriving while the key is shown goes back to the list and replaces the rows.
  s.driver.Send(tui::onboardCheckDoneMsg{rows, s.model.request});
  EXPECT_EQ(s.model.phase, Phase::List);
  EXPECT_EQ(s.model.items[1].detail, "fresh");
}

TEST_F(Onboarding, InstructionPanelFollowsTheCursorOnMissingLoginRows) {
  // The key is refused and gh is logged in; Claude Code, Codex, OpenCode and Vercel are not
  // installed, so their rows are missing.
  WriteKey();
  GitHubRefusesKey();
  Tool("gh", "gh version 2", "echo 'Logged in to github.com account vasco'");
  Screen s(Vasco());
  auto viewAt = [&](int row) {
    s.model.cursor = row;
    return s.driver.View();
  };
  // The key row is missing but has no panel.
  EXPECT_THAT(viewAt(0), Not(HasSubstr("Pour connecter")));
  EXPECT_THAT(viewAt(1), Not(HasSubstr("Pour connecter")));  // gh is fine

  std::string claude = viewAt(2);
  EXPECT_THAT(claude, HasSubstr("Pour connecter Claude Code :"));
  EXPECT_THAT(claude, HasSubstr("2. Lance : ssh -L 9999:localhost:9999 -p 2222 dev@"));
  EXPECT_THAT(claude, HasSubstr("4. L'auth s'ouvre dans ton navigateur"));
  // Under the hint line, above the shortcut bar.
  EXPECT_LT(claude.find("Entrée pour configurer"), claude.find("Pour connecter Claude Code"));
  EXPECT_LT(claude.find("Pour connecter Claude Code"), claude.find("Configurer"));

  EXPECT_THAT(viewAt(3), HasSubstr("2. Codex affiche un code + une URL auth.openai.com"));
  EXPECT_THAT(viewAt(4), HasSubstr("2. Le provider opencode-openai-codex-auth s'installe"));
  EXPECT_THAT(viewAt(5), HasSubstr("2. Suis les instructions (login via navigateur ou email)"));
  EXPECT_THAT(viewAt(6), Not(HasSubstr("Pour connecter")));
  // The gh instructions exist even though gh's row here is fine and shows no panel.
  EXPECT_EQ(tui::onboardInstructions(1),
            "Pour connecter GitHub CLI :\n\n1. Appuie sur Entrée\n2. Choisis GitHub.com → SSH → ta clé gh-*\n"
            "3. Authentifie-toi via navigateur ou token");
}

TEST_F(Onboarding, ToolOutputCannotDriveTheTerminal) {
  // The output begins with an escape sequence that sets the terminal title; the row is still ok.
  fake.Add("vercel", 0, "\x1b]0;pwned\x07vasco\n");
  Screen s(Vasco());
  EXPECT_EQ(s.model.items[5].status, machine::CheckStatus::Ok);
  // The sequence is kept out of the drawn screen while the login name stays.
  EXPECT_THAT(s.driver.RawView(), Not(HasSubstr("\x1b]0;")));
  EXPECT_THAT(s.driver.View(), HasSubstr("vasco"));
}

// ---- Claude Code's folder ------------------------------------------------------------

// ~/.claude links to whoever switched last: the checks read the checked
// developer's own folder, whatever a colleague left, and the team's global
// file is nobody's login.
TEST_F(Onboarding, TheClaudeRowReadsTheCheckedDevelopersOwnFolder) {
  // Each case names the one folder under ~/.claude-users that holds a login, while ~/.claude links
  // to bob's.
  struct Case {
    const char* name;
    // Whose folder holds a login (three entries).
    std::string loggedIn;
    machine::CheckStatus want;
  };
  for (const Case& c : {Case{"only the colleague logged in", "bob", machine::CheckStatus::Missing},
                        Case{"he logged in, the link is the colleague's", "vasco", machine::CheckStatus::Ok}}) {
    SCOPED_TRACE(c.name);
    // A fresh home and PATH for each case, so the two cases do not see each other's files.
    testenv::Sandbox sb;
    testenv::ScopedEnv pathEnv;
    pathEnv.Set("PATH", fake.dir() + ":" + tools.path());
    Tool("claude", "2.1.0 (Claude Code)", "exit 0");
    const std::string users = sb.home() + "/.claude-users";
    // These three entries make up a login in the named developer's folder.
    for (const char* entry : {".credentials.json", "history.jsonl", "projects/x.jsonl"})
      testenv::WriteFile(users + "/" + c.loggedIn + "/" + entry, "{}\n");
    testenv::WriteFile(users + "/bob/settings.json", "{}\n");
    // The team's global file names bob's account.
    testenv::WriteFile(sb.home() + "/.claude.json", R"({"oauthAccount":{"emailAddress":"bob@example.com"}})");
    // ~/.claude points at the colleague who switched last.
    ASSERT_EQ(::symlink((users + "/bob").c_str(), (sb.home() + "/.claude").c_str()), 0);

    Screen s(Vasco());
    ASSERT_EQ(s.model.phase, Phase::List);
    EXPECT_EQ(s.model.items[2].status, c.want) << s.model.items[2].detail;
    // After the checks the link points to vasco's own folder, whatever it pointed to before.
    EXPECT_EQ(platform::fsx::ReadLink(sb.home() + "/.claude").value_or(""), users + "/vasco");
    // His global file is his own: the team's holds a colleague's account.
    EXPECT_FALSE(platform::fsx::IsSymlink(users + "/vasco/.claude.json"));
    EXPECT_THAT(testenv::ReadFile(users + "/vasco/.claude.json"), Not(HasSubstr("bob@example.com")));
    EXPECT_FALSE(s.model.sharedClaudeDir);
    EXPECT_THAT(s.driver.View(), Not(HasSubstr("partagé par toute l'équipe")));
    // Whose logins these are.
    EXPECT_THAT(Plain(s.driver.View()), HasSubstr("⚙️  Onboarding · connexions de vasco"));
  }
}

// A real folder at ~/.claude (Claude Code run before any link) holds the
// team's one login: it stays, and the screen says what to do about it.
TEST_F(Onboarding, ARealClaudeFolderStaysAndTheScreenSaysItIsShared) {
  // ~/.claude is a real folder here, not a link, holding the team's one login.
  Tool("claude", "2.1.0 (Claude Code)", "exit 0");
  testenv::WriteFile(home() + "/.claude/.credentials.json", "team\n");
  Screen s(Vasco());
  ASSERT_EQ(s.model.phase, Phase::List);
  EXPECT_TRUE(s.model.sharedClaudeDir);
  EXPECT_FALSE(platform::fsx::IsSymlink(home() + "/.claude"));
  EXPECT_EQ(testenv::ReadFile(home() + "/.claude/.credentials.json"), "team\n");
  // The folder is left in place and no per-developer folder is made for vasco.
  EXPECT_FALSE(testenv::Exists(home() + "/.claude-users/vasco"));

  for (int width : {100, 80}) {
    SCOPED_TRACE(width);
    std::string view = Plain(s.model.view(0, width));
    // The note wraps with two-space indents; each break and indent becomes one space so the
    // sentence can be matched whole at either width.
    std::string flat = view;
    // The note, joined again over its wrapped lines.
    for (size_t at = flat.find("\n  "); at != std::string::npos; at = flat.find("\n  ", at)) flat.replace(at, 3, " ");
    EXPECT_THAT(flat, HasSubstr("⚠ Le dossier de Claude Code, ~/.claude, est partagé par toute l'équipe : mets-le de "
                                "côté (mv ~/.claude ~/.claude.partage) pour que chacun ait le sien, "
                                "~/.claude-users/<nom>, puis reconnecte-toi ici."))
        << view;
    // Every line of the wrapped note fits the width it was wrapped for.
    for (const auto& line : platform::text::Split(tui::sharedClaudeDirNote(width), "\n"))
      EXPECT_LE(platform::width::Width(Plain(line)), width) << line;
  }
  // 40x10: four rows under the frame. The note keeps its first line and
  // counts the others; a terminal that short shows it from its beginning.
  s.model.resize(tui::pageRoom{40, 4});
  const std::string view = s.model.view(0, 40);
  EXPECT_THAT(Plain(view), HasSubstr("\n  ⚠ Le dossier de Claude Code,")) << Plain(view);
  EXPECT_THAT(Plain(view), ::testing::ContainsRegex("↓ [0-9]+ de plus")) << Plain(view);
  EXPECT_THAT(Plain(view), Not(HasSubstr("reconnecte-toi"))) << Plain(view);
}

// ---- inside the application ------------------------------------------------------------

struct LoginCase {
  // The list row to select, the action the application must end with, and a name for the test.
  int row;
  tui::Pending action;
  std::string name;
};

// The application started on the checks for vasco, welcomed, with every
// tool there and none logged in.
class OnboardingApp : public tuitest::AppTest {
 protected:
  // Every tool is installed but fails its login check, and the account is marked welcomed and done
  // with its tutorial; Onboard opens the application on the checks.
  tui::Options EveryLoginMissing() {
    for (const char* tool : {"gh", "claude", "codex", "opencode", "vercel"}) fake.Add(tool, 1);
    auto account = Vasco();
    account.welcomed = true;
    account.tutorial_done = true;
    WriteAccounts({account});
    tui::Options opts;
    opts.Onboard = true;
    return opts;
  }
};

class OnboardingLogin : public OnboardingApp, public ::testing::WithParamInterface<LoginCase> {};

TEST_P(OnboardingLogin, EndsWithThePendingAction) {
  const auto& c = GetParam();
  const tui::Options opts = EveryLoginMissing();
  auto app = tui::NewApp(LoadConfig(), opts);
  // Only the width is given here.
  Driver d(app, {.width = 100});
  d.Start();
  ASSERT_EQ(app.page(), tui::PageOnboarding);
  ASSERT_EQ(app.at<tui::PageOnboarding>().phase, Phase::List);
  EXPECT_THAT(d.View(), HasSubstr("⚙️  Onboarding"));

  // From row 0, c.row presses of down reach the row under test.
  for (int i = 0; i < c.row; ++i) d.Key("down");
  d.Key("enter");
  // Enter on a missing login row quits the application so the login can run outside it.
  EXPECT_TRUE(d.Quit());
  ASSERT_TRUE(app.Result.has_value());
  // The result names the row's login and vasco as the account.
  EXPECT_TRUE((*app.Result == tui::Outcome{tui::RunPending{c.action, "", "vasco"}}));
}

// Rows 1 to 5 each have a login; each test is named after its case.
INSTANTIATE_TEST_SUITE_P(Rows, OnboardingLogin,
                         ::testing::Values(LoginCase{1, tui::Pending::GHLogin, "gh_login"},
                                           LoginCase{2, tui::Pending::ClaudeLogin, "claude_login"},
                                           LoginCase{3, tui::Pending::CodexLogin, "codex_login"},
                                           LoginCase{4, tui::Pending::OpenCodeLogin, "opencode_login"},
                                           LoginCase{5, tui::Pending::VercelLogin, "vercel_login"}),
                         [](const auto& info) { return info.param.name; });

}  // namespace

// ---- a short terminal -----------------------------------------------------------

namespace {

// What a frame of the checks shows: its rows, the one under the cursor, and
// the "de plus" counts.
struct ShownRows {
  // Titles of the rows found in a frame, the one carrying the cursor mark, and the two counts of
  // rows left out.
  std::vector<std::string> rows;
  std::string selected;
  int above = 0, below = 0;
};

ShownRows ReadRows(const std::string& view) {
  // Row titles as drawn; "▲ Vercel" also matches a longer label that starts with it.
  static const std::vector<std::string> kTitles = {"🔑 Clé SSH GitHub", "🐙 GitHub CLI (gh)", "🤖 Claude Code",
                                                   "🟢 Codex CLI",   "🔷 OpenCode",        "▲ Vercel",
                                                   "🌐 Hostinger MCP"};
  ShownRows shown;
  for (const auto& line : platform::text::Split(view, "\n")) {
    for (const auto& title : kTitles)
      if (line.find(title) != std::string::npos) {
        shown.rows.push_back(title);
        // The › mark is on the cursor's row.
        if (line.find("›") != std::string::npos) shown.selected = title;
      }
    // The arrow takes three bytes in UTF-8 and a space follows, so the number starts four bytes
    // after the match.
    if (const auto at = line.find("↑ "); at != std::string::npos) shown.above = std::atoi(line.c_str() + at + 4);
    if (const auto at = line.find("↓ "); at != std::string::npos) shown.below = std::atoi(line.c_str() + at + 4);
  }
  return shown;
}

}  // namespace

// The seven rows do not fit a small terminal: they scroll under the title,
// say how many are left out on each side, and the hint, the key bar and the
// mascot's strip stay; a login's instructions give way only as far as the
// list needs, a line at a time.
class OnboardingShort : public OnboardingApp {};

TEST_F(OnboardingShort, RowsScrollUnderTheTitleOnASmallTerminal) {
  const tui::Options opts = EveryLoginMissing();
  // A standard height and one too short for all seven rows.
  for (const int height : {24, 15}) {
    auto app = tui::NewApp(LoadConfig(), opts);
    Driver d(app, {.width = 80, .height = height});
    d.Start();
    ASSERT_EQ(app.at<tui::PageOnboarding>().phase, Phase::List);
    std::set<std::string> seen;
    // Walks the cursor from the first row to the last, checking each frame.
    for (int row = 0; row < 7; ++row) {
      if (row > 0) d.Key("down");
      const std::string view = StripAnsi(d.View());
      const ShownRows shown = ReadRows(view);
      // The frame never has more lines than the terminal.
      EXPECT_LE(tui::lineCount(view), height) << view;
      EXPECT_THAT(view, HasSubstr("⚙️  Onboarding")) << view;
      EXPECT_THAT(view, HasSubstr("Esc Retour")) << view;
      EXPECT_THAT(view, HasSubstr("🧙")) << view;
      // Rows shown plus the two counts always make up the seven rows.
      EXPECT_EQ(shown.above + static_cast<int>(shown.rows.size()) + shown.below, 7) << view;
      EXPECT_FALSE(shown.selected.empty()) << view;
      EXPECT_THAT(view, Not(HasSubstr(" 0 de plus"))) << view;
      seen.insert(shown.rows.begin(), shown.rows.end());
      // At 24 lines each row shown comes with its detail line.
      if (height == 24) {
        EXPECT_GE(shown.rows.size(), 1U) << view;
        // Every row shown has its detail under it.
        EXPECT_EQ(Occurrences(view, "Non connecté") + Occurrences(view, "non installé") +
                      Occurrences(view, "Clé non générée") + Occurrences(view, "Serveur MCP"),
                  static_cast<int>(shown.rows.size()))
            << view;
      }
      if (height == 24 && row == 2) {
        // Claude Code's steps, the first ones whole, none cut.
        EXPECT_THAT(view, HasSubstr("Pour connecter Claude Code :")) << view;
        EXPECT_THAT(view, HasSubstr("2. Lance : ssh -L 9999:localhost:9999")) << view;
      }
    }
    // Walking down the list brought every row into view once.
    EXPECT_EQ(seen.size(), 7U) << height;
    // At the last row the list has scrolled, so some rows are counted above.
    EXPECT_GT(ReadRows(StripAnsi(d.View())).above, 0);
  }
}

// The team's shared ~/.claude folder: its note takes rows above the checks.
// As the renderer cuts the frame of a terminal that short, the rows around
// the cursor still come with the count of those left out on each side.
TEST_F(OnboardingShort, TheCountsStayUnderTheSharedFolderNote) {
  // A real ~/.claude folder makes the screen show its shared-folder note above the rows.
  testenv::WriteFile(sandbox.home() + "/.claude/.credentials.json", "team\n");
  const tui::Options opts = EveryLoginMissing();
  // Heights from standard down to 14 lines, where the note and the rows compete for space.
  for (const int height : {24, 16, 15, 14}) {
    SCOPED_TRACE(height);
    auto app = tui::NewApp(LoadConfig(), opts);
    Driver d(app, {.width = 80, .height = height});
    d.Start();
    ASSERT_EQ(app.at<tui::PageOnboarding>().phase, Phase::List);
    ASSERT_TRUE(app.at<tui::PageOnboarding>().sharedClaudeDir);
    for (int row = 0; row < 7; ++row) {
      if (row > 0) d.Key("down");
      // The frame as the renderer cuts it to the terminal, so the counts are checked in what
      // really shows.
      const std::string view = platform::text::Join(screentest::Shown(d.RawView(), 80, height), "\n");
      const ShownRows shown = ReadRows(view);
      EXPECT_LE(tui::lineCount(view), height) << view;
      EXPECT_THAT(view, HasSubstr("⚠ Le dossier de Claude Code")) << view;
      EXPECT_THAT(view, HasSubstr("Esc Retour")) << view;
      EXPECT_FALSE(shown.selected.empty()) << view;
      EXPECT_EQ(shown.above + static_cast<int>(shown.rows.size()) + shown.below, 7) << view;
    }
  }
}
