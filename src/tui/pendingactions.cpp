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

Commands none() { return {}; }

constexpr std::array<PendingRow, 7> kRows = {{
    {Pending::ClaudeLogin, "__claude_login__", "Claude login",
     "\n  Claude Code va se lancer. Connecte-toi, puis tape /exit pour revenir.\n\n",
     [] { return Commands{{"claude"}}; }, false, kOnboard},
    {Pending::CodexLogin, "__codex_login__", "Codex login", kCodexIntro,
     [] {
       return Commands{{"codex", "login", "--device-auth"}};
     },
     false, kOnboard},
    // npx asks before installing: the package is downloaded code.
    {Pending::OpenCodeLogin, "__opencode_login__", "OpenCode login", kOpenCodeIntro,
     [] {
       return Commands{{"npx", launch::OpenCodeAuthPackage()}, {"opencode", "auth", "login"}};
     },
     false, kOnboard},
    {Pending::GHLogin, "__gh_login__", "GitHub login",
     "\n  GitHub CLI va s'ouvrir. Suis les instructions pour te connecter.\n\n",
     [] {
       return Commands{{"gh", "auth", "login"}};
     },
     false, kOnboard},
    {Pending::VercelLogin, "__vercel_login__", "Vercel login", "",
     [] {
       return Commands{{"vercel", "login"}};
     },
     false, kOnboard},
    {Pending::ToolInstall, "__tool_install__", "tools installer", "", none, true, {}},
    {Pending::ToolResume, "__tool_resume__:", "tools installer", "", none, true, {}},
}};

constexpr bool inPendingOrder() {
  for (size_t i = 0; i < kRows.size(); ++i)
    if (static_cast<size_t>(kRows[i].action) != i) return false;
  return true;
}
static_assert(inPendingOrder(), "one row per pending action, in Pending order");

}  // namespace

std::span<const PendingRow> PendingActions() { return kRows; }

std::string PendingWord(Pending action) { return std::string(kRows[static_cast<size_t>(action)].word); }

const PendingRow* FindPending(std::string_view word) {
  for (const auto& row : kRows)
    if (word == row.word) return &row;
  const PendingRow& resume = kRows[static_cast<size_t>(Pending::ToolResume)];
  if (word.starts_with(resume.word)) return &resume;
  return nullptr;
}

}  // namespace tui
