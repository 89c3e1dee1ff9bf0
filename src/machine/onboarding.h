#pragma once
// The onboarding checks: one row per tool or login a developer needs on the
// shared server (GitHub SSH key, GitHub CLI, Claude Code, Codex, OpenCode,
// Vercel, Hostinger MCP), and the account's GitHub key. Every program they
// ask (ssh, gh, claude, codex, opencode, vercel, ssh-keygen) is run here,
// with a deadline, so a tool that hangs never freezes a screen.
#include <optional>
#include <string>
#include <string_view>

#include "config/config.h"
#include "platform/error.h"

namespace machine {

// Deployment values (the GitHub host is config::kGitHubHost).
// How the GitHub CLI names that host in its login questions.
inline constexpr std::string_view kGitHubCLIHostChoice = "GitHub.com";
inline constexpr std::string_view kCodexSignInHost = "auth.openai.com";

// Where a check stands: Checking until it answers, then Ok or Missing.
enum class CheckStatus { Checking, Ok, Missing };

// One check's outcome; none fails: a missing program is a row too. The
// screen names the rows.
struct CheckResult {
  CheckStatus status = CheckStatus::Checking;
  std::string detail;
};

CheckResult CheckGitHubKey(const config::Account& user);
// The GitHub CLI for a developer without a GitHub login of their own: their
// agents act as whichever login is active, named in the detail.
CheckResult CheckGHCLI();
// The GitHub CLI for a developer with a GitHub login of their own: gh keeps
// every developer's login, so only `login`'s own counts, named in the detail.
CheckResult CheckGHCLIOf(const std::string& login);
// Claude Code on a home whose ~/.claude the whole team shares (a real folder).
CheckResult CheckClaudeAuth();
// Claude Code for a developer who has a folder of their own (CLAUDE_CONFIG_DIR):
// only that folder's credential and settings files count, not the files the
// team shares (~/.claude.json, which the folder links to).
CheckResult CheckClaudeAuthOf(const std::string& ownFolder);
CheckResult CheckCodexAuth();
CheckResult CheckOpenCodeAuth();
CheckResult CheckVercelAuth();
CheckResult CheckHostingerMCP();

// The account's key file under ~/.ssh; none when the key name is not one
// plain file name (it comes from the accounts file).
std::optional<std::string> KeyPath(const config::Account& user);

struct KeyResult {
  std::string pubKey;
  // Success, or why there is no key.
  platform::Status status;
};
// Creates the account's key when it has none (an existing key is never
// replaced), then reads its public half.
KeyResult GenerateGitHubKey(const config::Account& user);

}  // namespace machine
