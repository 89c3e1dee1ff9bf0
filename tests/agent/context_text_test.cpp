// The conditional pieces of the context texts; the whole texts are in the goldens.
#include <gtest/gtest.h>

#include "agent/context.h"
#include "platform/text.h"
#include "support/testenv.h"

namespace {

using agent::baseSkillContext;
using agent::ScheduledActionContext;
using platform::text::Contains;

// Only name and git_name are set, so the developer line carries no nickname until a test assigns
// one.
config::Account teodor() {
  config::Account a;
  a.name = "teodor";
  a.git_name = "Teodor Hessel";
  return a;
}

// Fixes the project and branch, passes both flags false, no base skills and no scheduled action,
// so each test varies only URL, port and user; a null user drops the developer line.
std::string body(const std::string& url, int64_t port, const config::Account* user = nullptr) {
  return agent::contextBlockBody(user, "shop", "teodor/cart", url, port, false, false, {}, std::nullopt);
}

// A URL with a nonzero port puts the port in the list row right after Preview, in the launch
// instruction and example, and as the ${PORT:-N} fallback.
TEST(ContextText, PortShowsInListPreviewAndNextRow) {
  std::string s = body("https://shop-teodor-cart.example.dev", 3007);
  EXPECT_TRUE(Contains(s, "- **Preview** : https://shop-teodor-cart.example.dev\n- **Port dev server** : 3007\n"));
  EXPECT_TRUE(Contains(s, "Lance le dev server sur le port **3007** et le host **0.0.0.0**"));
  EXPECT_TRUE(Contains(s, "Exemple : `next dev -p 3007 -H 0.0.0.0` ou `vite --port 3007 --host`\n\n"));
  EXPECT_TRUE(Contains(s, "lancer `next dev -p ${PORT:-3007} -H 0.0.0.0`;"));
  EXPECT_FALSE(Contains(s, "Aucun port assigné"));
}

// Port 0 counts as no port: the row is dropped and a free-port hint follows the instruction, yet
// the shell fallback still prints ${PORT:-0}.
TEST(ContextText, UrlWithoutPort) {
  std::string s = body("https://shop-teodor-cart.example.dev", 0);
  EXPECT_FALSE(Contains(s, "Port dev server"));
  EXPECT_TRUE(Contains(s,
                       "**\n\nAucun port assigné. Si tu lances un dev server, utilise un port disponible (3001+).\n\n"
                       "Le launcher écrit aussi"));
  EXPECT_TRUE(Contains(s, "`next dev -p ${PORT:-0} -H 0.0.0.0`"));
}

// An empty URL drops both rows even with a port set; the Preview section instead explains how to
// start or restart one, right before the shared images section.
TEST(ContextText, NoUrlMeansNoPreviewWhateverThePort) {
  std::string s = body("", 3007);
  EXPECT_FALSE(Contains(s, "- **Preview**"));
  EXPECT_FALSE(Contains(s, "Port dev server"));
  EXPECT_TRUE(Contains(s,
                       "\n### Preview\n\nAucune preview active. Le développeur peut en créer une avec la commande "
                       "`preview start`. Si une preview existe mais que son dev server a été arrêté par le "
                       "nettoyage mémoire, utiliser `preview restart` depuis le worktree.\n\n### Images partagees"));
}

// The hostname is shown without its scheme, so https and http URLs give the same line.
TEST(ContextText, HostLineIgnoresTheScheme) {
  const std::string line = "**IMPORTANT** : le hostname `shop.example.dev` doit être autorisé";
  EXPECT_TRUE(Contains(body("https://shop.example.dev", 3001), line));
  EXPECT_TRUE(Contains(body("http://shop.example.dev", 3001), line));
}

// A user adds a line with git name then account name, plus a nickname after a dash when set, and
// puts the account name in the image path; without a user, in both the project and automator
// bodies, the line is absent and a fixed fallback folder is used.
TEST(ContextText, DeveloperLineAndImagePath) {
  auto t = teodor();
  std::string with = body("", 0, &t);
  EXPECT_TRUE(Contains(with, "\n\n- **Développeur actuel** : Teodor Hessel (teodor)\n- **Projet** : shop\n"));
  EXPECT_TRUE(Contains(with, "(ex: `~/images/teodor/clipboard-20260414-143022.png`),\n"));
  t.nickname = "Teo";
  EXPECT_TRUE(Contains(body("", 0, &t), "- **Développeur actuel** : Teodor Hessel (teodor) — surnom : *Teo*\n"));

  std::string without = body("", 0);
  EXPECT_FALSE(Contains(without, "Développeur actuel"));
  EXPECT_TRUE(Contains(without, "`~/images/vasco/clipboard-20260414-143022.png`"));
  std::string automator = agent::automatorBlockBody(nullptr, "veille", {}, std::nullopt);
  EXPECT_FALSE(Contains(automator, "Développeur actuel"));
  EXPECT_TRUE(Contains(automator, "`~/images/vasco/clipboard-20260414-143022.png`"));
}

// A skill with Err gets only its error line, with no source and no tag; whitespace-only content
// leaves an empty tag body; the last tag is followed by the text about other skills.
TEST(ContextText, FailedAndEmptySkills) {
  std::vector<baseSkillContext> skills = {{.ID = "broken", .Err = platform::Error{"boom"}},
                                          {.ID = "empty", .Path = "/lib/empty/SKILL.md", .Content = " \n\t\n"},
                                          {.ID = "after", .Path = "/lib/after/SKILL.md", .Content = "ok"}};
  std::string s = agent::contextBlockBody(nullptr, "shop", "b", "", 0, false, false, skills, std::nullopt);
  EXPECT_TRUE(Contains(s,
                       "#### Skill de base : `broken`\n\n- Erreur de chargement : boom\n\n#### Skill de base : "
                       "`empty`\n\nSource : `/lib/empty/SKILL.md`\n\n<skill id=\"empty\">\n\n</skill>\n\n"));
  EXPECT_TRUE(Contains(s, "<skill id=\"after\">\nok\n</skill>\n\nPour les autres skills"));
  EXPECT_FALSE(Contains(s, "<skill id=\"broken\">"));
}

// "{}" is printed in a json block but whitespace-only params drop that part; an empty WorkDir
// drops the run folder line; an empty Prompt still prints an empty text fence.
TEST(ContextText, ScheduledParametersAndRunFolderAreOptional) {
  ScheduledActionContext a{.ActionID = "id",
                           .ActionName = "n",
                           .Schedule = "* * * * *",
                           .Scope = "code",
                           .Mode = "run",
                           .Prompt = "",
                           .Params = "{}",
                           .WorkDir = ""};
  std::string s = agent::scheduledActionBlock(a);
  EXPECT_TRUE(Contains(s, "\nParamètres JSON de l'action :\n\n```json\n{}\n```\n"));
  EXPECT_FALSE(Contains(s, "Dossier de run"));
  EXPECT_TRUE(Contains(s, "\nPrompt récurrent à exécuter :\n\n```text\n\n```\n\nRègles de sécurité"));
  a.Params = " \n\t ";
  EXPECT_FALSE(Contains(agent::scheduledActionBlock(a), "Paramètres JSON"));
}

TEST(ContextText, ScheduledSectionPlacement) {
  ScheduledActionContext a{
      .ActionID = "id", .ActionName = "n", .Schedule = "@daily", .Scope = "automator", .Mode = "run", .Prompt = "p"};
  std::string automator = agent::automatorBlockBody(nullptr, "veille", {}, a);
  // Only the last offset is checked against npos: npos is the largest size_t, so an earlier
  // missing header would already fail one of the ordering checks.
  size_t skills = automator.find("\n### Skills\n"), action = automator.find("\n### Action programmée Korvel\n"),
         perms = automator.find("\n### Permissions & sécurité\n");
  EXPECT_LT(skills, action);
  EXPECT_LT(action, perms);
  EXPECT_NE(perms, std::string::npos);

  a.Scope = "code";
  std::string project = agent::contextBlockBody(nullptr, "shop", "b", "", 0, false, false, {}, a);
  skills = project.find("\n### Skills\n");
  action = project.find("\n### Action programmée Korvel\n");
  size_t handoff = project.find("\n### Passation entre agents\n");
  EXPECT_LT(skills, action);
  EXPECT_LT(action, handoff);
  EXPECT_NE(handoff, std::string::npos);
}

// The host comes from ZOR_WEB_TERMINAL_HOST; with it unset, the block falls back to
// ZOR_PREVIEW_DOMAIN. The inner braces end the first ScopedEnv before the same variable is set
// again.
TEST(ContextText, WebTerminalHostIsASetting) {
  {
    testenv::ScopedEnv env("ZOR_WEB_TERMINAL_HOST", "term.example.org");
    EXPECT_TRUE(Contains(agent::terminalTransferBlock(), "Sur `term.example.org`, l'utilisateur peut déposer"));
  }
  testenv::ScopedEnv env("ZOR_WEB_TERMINAL_HOST", std::nullopt);
  testenv::ScopedEnv domain("ZOR_PREVIEW_DOMAIN", "dev.example.net");
  EXPECT_TRUE(Contains(agent::terminalTransferBlock(), "Sur `dev.example.net`, l'utilisateur"));
}

}  // namespace
