#include "machine/onboarding.h"

#include <fmt/format.h>

#include <chrono>
#include <optional>
#include <string_view>
#include <vector>

#include "machine/github.h"
#include "platform/ascii.h"
#include "platform/fsx.h"
#include "platform/listing.h"
#include "platform/places.h"
#include "platform/proc.h"
#include "platform/text.h"

namespace machine {

namespace proc = platform::proc;
namespace fsx = platform::fsx;
namespace text = platform::text;
using namespace std::chrono_literals;

namespace {

// A tool that hangs (a login prompt it should not show, a network stall) must
// not keep the screen in "checking" for ever.
constexpr auto kCheckDeadline = 15s;
// ssh gives up connecting after 5 s on its own; this bounds the whole exchange.
constexpr auto kSSHDeadline = 20s;
constexpr auto kKeygenDeadline = 30s;

CheckResult ok(std::string detail) { return CheckResult{CheckStatus::Ok, std::move(detail)}; }
CheckResult missing(std::string detail) { return CheckResult{CheckStatus::Missing, std::move(detail)}; }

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

}  // namespace

std::optional<std::string> KeyPath(const config::Account& user) {
  const std::string& name = user.github_key;
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos ||
      name.find('\0') != std::string::npos)
    return std::nullopt;
  return fmt::format("{}/.ssh/{}", home(), name);
}

CheckResult CheckGitHubKey(const config::Account& user) {
  auto path = KeyPath(user);
  if (!path || !fsx::Exists(*path)) return missing("Clé non générée");
  // The host key is recorded on first contact and a changed one refused; the
  // check never waits for an answer nobody can type.
  auto res = proc::CombinedOutput(
      command({"ssh", "-i", *path, "-o", "IdentitiesOnly=yes", "-o", "StrictHostKeyChecking=accept-new", "-o",
               "BatchMode=yes", "-o", "ConnectTimeout=5", "-T", fmt::format("git@{}", config::kGitHubHost)},
              kSSHDeadline));
  if (text::Contains(res.output, "successfully authenticated") || text::Contains(res.output, "Hi "))
    return ok("Connecté à GitHub ✓");
  return missing(fmt::format("Clé générée mais pas ajoutée sur {}/settings/keys", config::kGitHubHost));
}

namespace {

constexpr std::string_view kGHNotInstalled = "gh non installé";
constexpr std::string_view kGHNotLoggedIn = "Non connecté — nécessaire pour créer des PR";

}  // namespace

CheckResult CheckGHCLI() {
  if (!output({"gh", "--version"})) return missing(std::string(kGHNotInstalled));
  auto res = proc::CombinedOutput(command({"gh", "auth", "status"}));
  bool loggedIn =
      res.status.has_value() && (text::Contains(res.output, "Logged in") || text::Contains(res.output, "Token:"));
  if (!loggedIn) return missing(std::string(kGHNotLoggedIn));
  // gh's logins are the team's: the one it shows first is nobody's in
  // particular, and the active one is whoever switched last. Named first,
  // so that a narrow row gives up the words after it.
  const std::string active = GhActiveLogin(res.output);
  if (active.empty()) return ok("Tes agents utilisent le login actif de gh — aucun login GitHub à ton nom");
  return ok(fmt::format("Tes agents : {} (login actif de gh) — aucun login GitHub à ton nom", text::SafeText(active)));
}

CheckResult CheckGHCLIOf(const std::string& login) {
  if (!output({"gh", "--version"})) return missing(std::string(kGHNotInstalled));
  // Every login of the host is listed, the active one or not, and one
  // colleague's broken login makes gh exit with an error: the developer's
  // own line alone tells. GitHub logins ignore case.
  auto res = proc::CombinedOutput(command({"gh", "auth", "status"}));
  for (const auto& line : text::Split(res.output, "\n")) {
    std::string found = GhStatusLogin(line);
    if (!found.empty() && text::EqualFold(found, login)) return ok(text::Trim(line));
  }
  return missing(std::string(kGHNotLoggedIn));
}

namespace {

constexpr std::string_view kClaudeNotInstalled = "Claude Code non installé";
constexpr std::string_view kClaudeNotLoggedIn = "Non connecté — lancer claude pour s'authentifier";

}  // namespace

CheckResult CheckClaudeAuth() {
  auto out = output({"claude", "--version"});
  if (!out) return missing(std::string(kClaudeNotInstalled));
  std::string version = text::Trim(*out);
  const std::string h = home();
  bool trace = false;
  for (const char* rel :
       {"/.claude.json", "/.claude/credentials.json", "/.claude/settings.json", "/.config/claude/credentials.json"}) {
    if (fsx::Exists(h + rel)) {
      trace = true;
      break;
    }
  }
  size_t entries = 0;
  if (auto listed = fsx::ReadDir(h + "/.claude")) entries = listed->size();
  if (trace || entries > 2) return ok("Connecté — " + version);
  return missing(std::string(kClaudeNotLoggedIn));
}

CheckResult CheckClaudeAuthOf(const std::string& ownFolder) {
  proc::Command version = command({"claude", "--version"});
  version.env = {"CLAUDE_CONFIG_DIR=" + ownFolder};
  auto out = proc::Output(version);
  if (!out) return missing(std::string(kClaudeNotInstalled));
  // Not the number of entries: the launcher itself puts the shared commands,
  // the skills and the link to the global file in the folder.
  for (const char* name : {".credentials.json", "credentials.json", "settings.json"})
    if (fsx::Exists(fsx::Join({ownFolder, name}))) return ok("Connecté — " + text::Trim(*out));
  return missing(std::string(kClaudeNotLoggedIn));
}

CheckResult CheckCodexAuth() {
  if (!proc::LookPath("codex")) return missing("codex non installé (npm install -g @openai/codex)");
  auto res = proc::CombinedOutput(command({"codex", "login", "status"}));
  std::string out = text::Trim(res.output);
  std::string lower = text::AsciiLower(out);
  bool loggedIn = res.status.has_value() && !out.empty() && !text::Contains(lower, "not logged in") &&
                  !text::Contains(lower, "no credentials");
  if (!loggedIn) return missing("Non connecté");
  return ok(text::Trim(text::Split(out, "\n").front()));
}

CheckResult CheckOpenCodeAuth() {
  auto out = output({"opencode", "--version"});
  if (!out) return missing("opencode non installé (npm install -g opencode-ai)");
  std::string version = text::Trim(*out);
  auto res = proc::CombinedOutput(command({"opencode", "auth", "list"}));
  std::string listed = text::Trim(res.output);
  if (res.status.has_value() && !listed.empty() && !text::Contains(text::AsciiLower(listed), "no auth"))
    return ok("Connecté — " + version);
  if (fsx::Exists(home() + "/.local/share/opencode/auth.json")) return ok("Auth présente — " + version);
  return missing("Non connecté — provider Codex OAuth à configurer");
}

CheckResult CheckVercelAuth() {
  auto res = proc::CombinedOutput(command({"vercel", "whoami"}));
  std::string out = text::Trim(res.output);
  if (!res.status.has_value() || out.empty()) return missing("Non connecté");
  return ok(out);
}

CheckResult CheckHostingerMCP() {
  const std::string h = home();
  for (const char* rel : {"/.claude.json", "/.config/claude/settings.json", "/.claude/settings.json"}) {
    auto content = fsx::ReadFile(h + rel);
    if (content && text::Contains(*content, "hostinger"))
      return ok("Configuré via MCP (gestion VPS en langage naturel)");
  }
  return ok("Serveur MCP — configurer dans .claude.json si besoin");
}

KeyResult GenerateGitHubKey(const config::Account& user) {
  KeyResult out;
  auto path = KeyPath(user);
  if (!path) {
    out.status = platform::Failf("nom de clé SSH invalide : {}", platform::Quote(user.github_key));
    return out;
  }
  // An existing key is never replaced: only its public half is read.
  if (!fsx::Exists(*path)) {
    // ssh-keygen does not create the folder, and the accounts without a key
    // are exactly the ones that may not have it yet.
    if (auto made = fsx::MkdirAll(fsx::Dir(*path), 0700); !made) {
      out.status = made;
      return out;
    }
    auto res = proc::CombinedOutput(
        command({"ssh-keygen", "-t", "ed25519", "-C", fmt::format("{}@korvel", user.name), "-f", *path, "-N", ""},
                kKeygenDeadline));
    if (!res.status) {
      out.status = platform::Fail(res.output.empty() ? res.status.error().message : res.output);
      return out;
    }
  }
  auto pub = fsx::ReadFile(*path + ".pub");
  if (!pub) {
    out.status = std::unexpected(pub.error());
    return out;
  }
  out.pubKey = text::Trim(*pub);
  return out;
}

}  // namespace machine
