#include "tui/onboarding.h"

#include <fmt/format.h>

#include <array>
#include <chrono>
#include <optional>
#include <string_view>

#include "platform/fsx.h"
#include "platform/proc.h"
#include "platform/style/style.h"
#include "platform/text.h"
#include "theme/theme.h"
#include "tui/helpers.h"

namespace tui {

namespace proc = platform::proc;
namespace fsx = platform::fsx;
namespace text = platform::text;
namespace term = platform::term;
using namespace std::chrono_literals;

namespace {

// Deployment values.
constexpr std::string_view kGitHubHost = "github.com";
// How the GitHub CLI names that host in its login questions.
constexpr std::string_view kGitHubCLIHostChoice = "GitHub.com";
constexpr std::string_view kCodexSignInHost = "auth.openai.com";

// A tool that hangs (a login prompt it should not show, a network stall) must
// not keep the screen in "checking" for ever.
constexpr auto kCheckDeadline = 15s;
// ssh gives up connecting after 5 s on its own; this bounds the whole exchange.
constexpr auto kSSHDeadline = 20s;
constexpr auto kKeygenDeadline = 30s;

struct rowDef {
  std::string_view label;
  std::string_view icon;
};
constexpr std::array<rowDef, 7> kRows = {{
    {"Clé SSH GitHub", "🔑"},
    {"GitHub CLI (gh)", "🐙"},
    {"Claude Code", "🤖"},
    {"Codex CLI", "🟢"},
    {"OpenCode", "🔷"},
    {"Vercel CLI", "▲"},
    {"Hostinger MCP", "🌐"},
}};

onboardItem row(std::string_view label, std::string_view icon, std::string_view status, std::string detail) {
  return onboardItem{std::string(label), std::string(icon), std::string(status), std::move(detail)};
}

proc::Command command(std::vector<std::string> argv, std::chrono::milliseconds deadline = kCheckDeadline) {
  proc::Command c;
  c.argv = std::move(argv);
  c.timeout = deadline;
  return c;
}

// Standard output of a command that ran and succeeded.
std::optional<std::string> output(std::vector<std::string> argv) {
  auto out = proc::Output(command(std::move(argv)));
  if (!out) return std::nullopt;
  return *out;
}

std::string home() { return fsx::HomeDir(); }

// The account's key file under ~/.ssh. The key name comes from the accounts
// file, so it must stay one plain file name inside that folder.
std::optional<std::string> keyPath(const config::Account& user) {
  const std::string& name = user.github_key;
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos ||
      name.find('\0') != std::string::npos)
    return std::nullopt;
  return fmt::format("{}/.ssh/{}", home(), name);
}

std::string firstLineWith(const std::string& out, std::initializer_list<std::string_view> needles) {
  for (const auto& line : text::Split(out, "\n"))
    for (auto needle : needles)
      if (text::Contains(line, needle)) return text::Trim(line);
  return {};
}

std::string cursorMark(bool selected, int rainbowOffset) {
  if (!selected) return "   ";
  return " " + theme::RainbowString("›", rainbowOffset) + " ";
}

std::string statusMark(const std::string& status) {
  if (status == "ok") return theme::Success.Render("✓");
  if (status == "missing") return theme::Warning.Render("✗");
  return theme::Dim.Render("·");
}

std::string panel(std::string_view content, std::string_view border) {
  return style::Style().Border(style::RoundedBorder()).BorderForeground(border).Padding(0, 1).Render(content);
}

}  // namespace

// ---- checks ---------------------------------------------------------------------

onboardItem checkGitHubKey(const config::Account& user) {
  constexpr auto label = kRows[0].label;
  constexpr auto icon = kRows[0].icon;
  auto path = keyPath(user);
  if (!path || !fsx::Exists(*path)) return row(label, icon, "missing", "Clé non générée");
  // The host key is recorded on first contact and a changed one refused; the
  // check never waits for an answer nobody can type.
  auto res = proc::CombinedOutput(command({"ssh", "-i", *path, "-o", "IdentitiesOnly=yes", "-o",
                                           "StrictHostKeyChecking=accept-new", "-o", "BatchMode=yes", "-o",
                                           "ConnectTimeout=5", "-T", fmt::format("git@{}", kGitHubHost)},
                                          kSSHDeadline));
  if (text::Contains(res.output, "successfully authenticated") || text::Contains(res.output, "Hi "))
    return row(label, icon, "ok", "Connecté à GitHub ✓");
  return row(label, icon, "missing", fmt::format("Clé générée mais pas ajoutée sur {}/settings/keys", kGitHubHost));
}

onboardItem checkGHCLI() {
  constexpr auto label = kRows[1].label;
  constexpr auto icon = kRows[1].icon;
  if (!output({"gh", "--version"})) return row(label, icon, "missing", "gh non installé");
  auto res = proc::CombinedOutput(command({"gh", "auth", "status"}));
  bool loggedIn =
      res.status.has_value() && (text::Contains(res.output, "Logged in") || text::Contains(res.output, "Token:"));
  if (!loggedIn) return row(label, icon, "missing", "Non connecté — nécessaire pour créer des PR");
  std::string detail = firstLineWith(res.output, {"account", "Logged in"});
  return row(label, icon, "ok", detail.empty() ? "Connecté" : detail);
}

onboardItem checkClaudeAuth() {
  constexpr auto label = kRows[2].label;
  constexpr auto icon = kRows[2].icon;
  auto out = output({"claude", "--version"});
  if (!out) return row(label, icon, "missing", "Claude Code non installé");
  std::string version = text::Trim(*out);
  const std::string h = home();
  bool trace = false;
  for (const char* rel : {"/.claude.json", "/.claude/credentials.json", "/.claude/settings.json",
                          "/.config/claude/credentials.json"}) {
    if (fsx::Exists(h + rel)) {
      trace = true;
      break;
    }
  }
  size_t entries = 0;
  if (auto listed = fsx::ReadDir(h + "/.claude")) entries = listed->size();
  if (trace || entries > 2) return row(label, icon, "ok", "Connecté — " + version);
  return row(label, icon, "missing", "Non connecté — lancer claude pour s'authentifier");
}

onboardItem checkCodexAuth() {
  constexpr auto label = kRows[3].label;
  constexpr auto icon = kRows[3].icon;
  if (!proc::LookPath("codex")) return row(label, icon, "missing", "codex non installé (npm install -g @openai/codex)");
  auto res = proc::CombinedOutput(command({"codex", "login", "status"}));
  std::string out = text::Trim(res.output);
  std::string lower = text::AsciiLower(out);
  bool loggedIn = res.status.has_value() && !out.empty() && !text::Contains(lower, "not logged in") &&
                  !text::Contains(lower, "no credentials");
  if (!loggedIn) return row(label, icon, "missing", "Non connecté");
  return row(label, icon, "ok", text::Trim(text::Split(out, "\n").front()));
}

onboardItem checkOpenCodeAuth() {
  constexpr auto label = kRows[4].label;
  constexpr auto icon = kRows[4].icon;
  auto out = output({"opencode", "--version"});
  if (!out) return row(label, icon, "missing", "opencode non installé (npm install -g opencode-ai)");
  std::string version = text::Trim(*out);
  auto res = proc::CombinedOutput(command({"opencode", "auth", "list"}));
  std::string listed = text::Trim(res.output);
  if (res.status.has_value() && !listed.empty() && !text::Contains(text::AsciiLower(listed), "no auth"))
    return row(label, icon, "ok", "Connecté — " + version);
  if (fsx::Exists(home() + "/.local/share/opencode/auth.json"))
    return row(label, icon, "ok", "Auth présente — " + version);
  return row(label, icon, "missing", "Non connecté — provider Codex OAuth à configurer");
}

onboardItem checkVercelAuth() {
  // The only row whose label changes with the result.
  constexpr std::string_view label = "Vercel";
  constexpr auto icon = kRows[5].icon;
  auto res = proc::CombinedOutput(command({"vercel", "whoami"}));
  std::string out = text::Trim(res.output);
  if (!res.status.has_value() || out.empty()) return row(label, icon, "missing", "Non connecté");
  return row(label, icon, "ok", out);
}

onboardItem checkHostingerMCP() {
  constexpr auto label = kRows[6].label;
  constexpr auto icon = kRows[6].icon;
  const std::string h = home();
  for (const char* rel : {"/.claude.json", "/.config/claude/settings.json", "/.claude/settings.json"}) {
    auto content = fsx::ReadFile(h + rel);
    if (content && text::Contains(*content, "hostinger"))
      return row(label, icon, "ok", "Configuré via MCP (gestion VPS en langage naturel)");
  }
  return row(label, icon, "ok", "Serveur MCP — configurer dans .claude.json si besoin");
}

githubKeyGenMsg generateGitHubKeyNow(const config::Account& user) {
  githubKeyGenMsg out;
  auto path = keyPath(user);
  if (!path) {
    out.err = platform::Failf("nom de clé SSH invalide : {}", platform::Quote(user.github_key));
    return out;
  }
  // An existing key is never replaced: only its public half is read.
  if (!fsx::Exists(*path)) {
    // ssh-keygen does not create the folder, and the accounts without a key
    // are exactly the ones that may not have it yet.
    if (auto made = fsx::MkdirAll(fsx::Dir(*path), 0700); !made) {
      out.err = made;
      return out;
    }
    auto res = proc::CombinedOutput(command(
        {"ssh-keygen", "-t", "ed25519", "-C", fmt::format("{}@korvel", user.name), "-f", *path, "-N", ""},
        kKeygenDeadline));
    if (!res.status) {
      out.err = platform::Fail(res.output.empty() ? res.status.error().message : res.output);
      return out;
    }
  }
  auto pub = fsx::ReadFile(*path + ".pub");
  if (!pub) {
    out.err = std::unexpected(pub.error());
    return out;
  }
  out.pubKey = text::Trim(*pub);
  return out;
}

std::string onboardInstructions(int row) {
  std::vector<std::string> lines;
  switch (row) {
    case 1:
      lines = {"Pour connecter GitHub CLI :", "", "1. Appuie sur Entrée",
               fmt::format("2. Choisis {} → SSH → ta clé gh-*", kGitHubCLIHostChoice),
               "3. Authentifie-toi via navigateur ou token"};
      break;
    case 2:
      // The login page calls back on port 9999 of the server; the tunnel
      // brings that port to the developer's own browser.
      lines = {"Pour connecter Claude Code :", "", "1. Ouvre un SECOND terminal",
               fmt::format("2. Lance : ssh -L 9999:localhost:9999 -p 2222 dev@{}", config::Domain()),
               "3. Reviens ici et appuie sur Entrée", "4. L'auth s'ouvre dans ton navigateur"};
      break;
    case 3:
      lines = {"Pour connecter Codex :", "", "1. Appuie sur Entrée",
               fmt::format("2. Codex affiche un code + une URL {}", kCodexSignInHost),
               "3. Ouvre l'URL dans ton browser, colle le code, autorise",
               "Le login est partagé entre les 4 devs du VPS."};
      break;
    case 4:
      lines = {"Pour connecter OpenCode avec Codex OAuth :",
               "",
               "1. Appuie sur Entrée",
               "2. Le provider opencode-openai-codex-auth s'installe",
               "3. Lance l'auth OpenCode et connecte ton compte ChatGPT/Codex",
               "OpenCode partagera les MCP et les skills Korvel sur demande."};
      break;
    case 5:
      lines = {"Pour connecter Vercel :", "", "1. Appuie sur Entrée",
               "2. Suis les instructions (login via navigateur ou email)"};
      break;
    default:
      return {};
  }
  return text::Join(lines, "\n");
}

// ---- model ----------------------------------------------------------------------

onboardingModel newOnboarding(const config::Account& user) {
  onboardingModel m;
  m.user = user;
  for (const auto& def : kRows) m.items.push_back(row(def.label, def.icon, "checking", ""));
  return m;
}

Cmd onboardingModel::init() const {
  return [account = user]() -> Msg {
    onboardCheckDoneMsg done;
    done.items = {checkGitHubKey(account), checkGHCLI(),       checkClaudeAuth(),  checkCodexAuth(),
                  checkOpenCodeAuth(),     checkVercelAuth(),  checkHostingerMCP()};
    return done;
  };
}

Cmd onboardingModel::generateGitHubKey() const {
  return [account = user]() -> Msg { return generateGitHubKeyNow(account); };
}

void onboardingModel::updateGithubKey(const githubKeyGenMsg& msg) {
  if (!msg.err) {
    if (!items.empty()) items[0].detail = "Erreur: " + msg.err.error().message;
    return;
  }
  pubKey = msg.pubKey;
  phase = "github-show";
}

Cmd onboardingModel::update(const Msg& msg) {
  if (const auto* key = msg.as<term::KeyMsg>()) {
    if (phase == "list") return updateList(key->key);
    if (phase == "github-show") return updateGitHubShow(key->key);
    return {};
  }
  if (const auto* done = msg.as<onboardCheckDoneMsg>()) {
    items = done->items;
    phase = "list";
  }
  return {};
}

Cmd onboardingModel::updateList(const std::string& key) {
  const int last = static_cast<int>(items.size()) - 1;
  if (key == "up" || key == "k") {
    if (cursor > 0) --cursor;
    return {};
  }
  if (key == "down" || key == "j") {
    if (cursor < last) ++cursor;
    return {};
  }
  if (key == "enter" || key == "r" || key == "R") {
    // The status does not matter: on a row that is already fine the login
    // runs again, which is how a developer reconfigures it.
    switch (cursor) {
      case 0:
        return generateGitHubKey();
      case 1:
        return term::Emit(onboardRunGHLoginMsg{});
      case 2:
        return term::Emit(onboardRunClaudeLoginMsg{});
      case 3:
        return term::Emit(onboardRunCodexLoginMsg{});
      case 4:
        return term::Emit(onboardRunOpenCodeLoginMsg{});
      case 5:
        return term::Emit(onboardRunVercelLoginMsg{});
      default:
        return {};
    }
  }
  if (key == "q" || key == "esc") return term::Emit(onboardingExitMsg{});
  return {};
}

Cmd onboardingModel::updateGitHubShow(const std::string& key) {
  if (key != " " && key != "enter" && key != "esc") return {};
  // The previous rows stay on screen until the new result arrives.
  phase = "list";
  return init();
}

// ---- views ----------------------------------------------------------------------

std::string onboardingModel::view(int rainbowOffset, int width) const {
  if (phase == "checking") return "\n  ⣾ Vérification des connexions...\n";
  if (phase == "github-show") return viewGitHubKey(rainbowOffset, width);
  return viewList(rainbowOffset, width);
}

std::string onboardingModel::viewList(int rainbowOffset, int /*width*/) const {
  std::string s = "\n ⚙️  Onboarding\n\n";
  bool anyMissing = false;
  for (size_t i = 0; i < items.size(); ++i) {
    const auto& item = items[i];
    const bool selected = static_cast<int>(i) == cursor;
    anyMissing = anyMissing || item.status == "missing";
    std::string title = fmt::format("{} {}", item.icon, item.label);
    s += fmt::format("{}{}  {}\n", cursorMark(selected, rainbowOffset), statusMark(item.status),
                     selected ? theme::Bold.Render(title) : title);
    // Details quote the tools' own output.
    s += fmt::format("      {}\n\n", theme::Dim.Render(safeText(item.detail)));
  }
  if (!anyMissing)
    s += "  " + theme::Success.Render("✨ Tout est configuré !") + "\n\n";
  else
    s += "  " + theme::Dim.Render("Entrée pour configurer, R pour reconfigurer.") + "\n\n";

  if (cursor >= 1 && cursor <= 5 && cursor < static_cast<int>(items.size()) && items[cursor].status == "missing")
    s += indentBlock(panel(onboardInstructions(cursor), "#555555"), 2) + "\n\n";

  s += " " + theme::ShortcutBar({"Enter", "Configurer", "R", "Reconfigurer", "Esc", "Retour"}) + "\n";
  return s;
}

std::string onboardingModel::viewGitHubKey(int /*rainbowOffset*/, int /*width*/) const {
  std::string s = "\n 🔑 Clé SSH GitHub\n\n";
  s += "  " + theme::Bold.Render("1.") + " Ouvre cette URL dans ton navigateur :\n\n";
  s += indentBlock(panel(fmt::format("https://{}/settings/keys", kGitHubHost), "#00e5ff"), 4) + "\n\n";
  s += "  " + theme::Bold.Render("2.") + " Clique \"New SSH Key\" et colle cette clé :\n\n";
  s += indentBlock(panel(safeText(pubKey), "#ffd600"), 4) + "\n\n";
  s += "  " + theme::Dim.Render("Sélectionne le texte avec la souris + Cmd+C pour copier") + "\n\n";
  s += " " + theme::ShortcutBar({"Entrée", "Continuer"}) + "\n";
  return s;
}

}  // namespace tui
