/*
 * Describes each action run on the plain terminal: its label, the intro text shown first, a
 * function that yields the commands to run, two flags, and a list of arguments, which is --onboard
 * for the login rows. A compile-time check makes the table hold one row per Pending value in
 * enumerator order, so a row's index equals its action's value.
 */
#include "tui/pendingactions.h"

#include <array>

#include "launch/plan.h"

namespace tui {

namespace {

using Commands = std::vector<std::vector<std::string>>;

constexpr std::string_view kOnboard[] = {"--onboard"};

constexpr std::string_view kCodexIntro =
    "\n  Codex va afficher un code + une URL auth.openai.com.\n"
    "  Ouvre l'URL dans ton browser, colle le code, autorise.\n"
    "  Une fois la page de succes affichee, reviens ici (Ctrl+C si besoin).\n\n";

constexpr std::string_view kOpenCodeIntro =
    "\n  OpenCode va installer/mettre a jour le provider Codex OAuth, puis lancer l'auth.\n"
    "  Suis les instructions dans le terminal et reviens ici quand c'est termine.\n\n";

// The two installer rows run no commands from this table, so they get an empty list.
Commands none() { return {}; }

constexpr std::array<PendingRow, 7> kRows = {{
    {Pending::ClaudeLogin, "Claude login",
     "\n  Claude Code va se lancer. Connecte-toi, puis tape /exit pour revenir.\n\n",
     [] { return Commands{{"claude"}}; }, false, true, kOnboard},
    {Pending::CodexLogin, "Codex login", kCodexIntro,
     [] {
       // Device auth prints a code and a URL instead of opening a browser on the server.
       return Commands{{"codex", "login", "--device-auth"}};
     },
     false, false, kOnboard},
    // npx asks before installing: the package is downloaded code.
    {Pending::OpenCodeLogin, "OpenCode login", kOpenCodeIntro,
     [] {
       // Two commands run in order: the provider package through npx, then OpenCode's own login.
       return Commands{{"npx", launch::OpenCodeAuthPackage()}, {"opencode", "auth", "login"}};
     },
     false, false, kOnboard},
    {Pending::GHLogin, "GitHub login", "\n  GitHub CLI va s'ouvrir. Suis les instructions pour te connecter.\n\n",
     [] {
       return Commands{{"gh", "auth", "login"}};
     },
     false, false, kOnboard},
    {Pending::VercelLogin, "Vercel login", "",
     [] {
       return Commands{{"vercel", "login"}};
     },
     false, false, kOnboard},
    {Pending::ToolInstall, "tools installer", "", none, true, true, {}},
    {Pending::ToolResume, "tools installer", "", none, true, true, {}},
}};

// For example, if the GHLogin row came before the OpenCodeLogin row, index 2 would hold action
// value 3 and the build would stop.
constexpr bool inPendingOrder() {
  for (size_t i = 0; i < kRows.size(); ++i)
    if (static_cast<size_t>(kRows[i].action) != i) return false;
  return true;
}
static_assert(inPendingOrder(), "one row per pending action, in Pending order");

}  // namespace

// The span views the static table, so it stays valid for the whole run of the program.
std::span<const PendingRow> PendingActions() { return kRows; }

}  // namespace tui
