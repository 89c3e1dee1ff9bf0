#pragma once
// The driver of the GitHub command-line tool `gh`: the merged pull requests
// the statistics count, and for repository provisioning the template query,
// login, repository lookup, fork, creation with a local clone, and
// collaborator grants.
//
// Every call runs `gh` directly (no shell) with empty standard input and
// gives its standard output and error together, trimmed; a failure carries
// that text (or the exit description when gh printed nothing). API lookups
// have a 60-second deadline (the count 30 seconds); the fork and the creation (which clones) have
// none. A positional argument that starts with "-" is refused before
// anything runs, so a name can never be read as an option.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/context.h"
#include "platform/error.h"
#include "platform/proc.h"

namespace machine {

using platform::Result;

// `gh` with the arguments and GH_PROMPT_DISABLED=1 laid over the inherited
// environment, not yet started, with the lookup deadline.
platform::proc::Command ghCommand(const std::vector<std::string>& args);

// `gh api repos/<ownerRepo> --jq .is_template`.
// Pull requests of the logged-in account merged into "owner/name" (at most
// 500); 0 when gh fails or answers anything but a list of objects.
int64_t CountMergedPRs(const std::string& repo);
// The same count, none when gh fails or answers anything but a list of objects.
std::optional<int64_t> MergedPRCount(const std::string& repo);

[[nodiscard]] Result<std::string> GhTemplateFlag(const std::string& ownerRepo);
// `gh api user --jq .login` (prompts disabled).
[[nodiscard]] Result<std::string> GhLogin();
// `gh repo view <fullName> --json isFork,parent --jq ...` (prompts
// disabled): the fork flag on the first line, the parent's owner/repo (or
// nothing) on the second.
[[nodiscard]] Result<std::string> GhRepoForkInfo(const std::string& fullName);

// The fork's arguments after "gh": repo fork <source> --fork-name <name>.
std::vector<std::string> GhForkArgs(const std::string& source, const std::string& name);
// `gh repo fork ...` run in `dir` (prompts disabled, no deadline).
[[nodiscard]] Result<std::string> GhFork(const std::string& source, const std::string& name, const std::string& dir);

// The creation's arguments after "gh": repo create <name> --private|--public
// --clone, then --description <text> when not empty, then --template <ref>
// when fromTemplate and the reference is not empty.
std::vector<std::string> GhCreateArgs(const std::string& name, const std::string& description, bool isPrivate,
                                      bool fromTemplate, const std::string& templateOwnerRepo);
// `gh repo create ...` run in `dir` with the inherited environment, no deadline.
[[nodiscard]] Result<std::string> GhCreate(const std::vector<std::string>& createArgs, const std::string& dir);

// `gh repo view --json nameWithOwner --jq .nameWithOwner` in `dir`.
[[nodiscard]] Result<std::string> GhNameWithOwner(const std::string& dir);

// `gh api -X PUT repos/<fullName>/collaborators/<login> -f permission=push`.
[[nodiscard]] Result<std::string> GhAddCollaborator(const std::string& fullName, const std::string& login);

// ---- A developer's own login among gh's ---------------------------------------
//
// gh keeps several logins (2.40 and later) but one active login for the whole
// Unix account, the one switched to last. A process with GH_TOKEN in its
// environment acts as that token's login whatever is active.

// "GH_TOKEN=<token>" of the login `login`, from `gh auth token --user
// <login>` (prompts disabled, a short deadline), for one agent's environment
// alone; nothing when there is no login name, or gh cannot give it (an older
// gh refuses --user, no such login, a failure, no answer in time).
std::vector<std::string> GitHubTokenEnv(const std::string& login);

// The token as GitHubTokenEnv gives it, and when none could be had for a
// login, the "warn: " line (no line break) an agent's start shows: the login,
// why (not logged in to gh, gh failed, gh did not answer) and the login the
// agent's gh falls back to when gh names it. Nothing to say without a login
// name, without gh at all, or when the login gh falls back to is the
// developer's own.
struct GitHubToken {
  std::vector<std::string> env;
  std::string warning;
};
GitHubToken GitHubTokenFor(const std::string& login);

// `gh auth switch --user <login>`: the login the developers' own shells use.
// Stopped (its gh killed) when `stop` ends.
[[nodiscard]] platform::Status GhAuthSwitch(const std::string& login, const platform::Context* stop = nullptr);

// The login a line of `gh auth status` says is logged in to the GitHub host
// ("✓ Logged in to github.com account NAME (keyring)", and an older gh's
// "... as NAME (...)"); empty for any other line.
std::string GhStatusLogin(std::string_view line);

// The active login of the GitHub host in the whole output of `gh auth
// status`: the one followed by "Active account: true", or an older gh's only
// login; empty when it names none.
std::string GhActiveLogin(std::string_view status);

}  // namespace machine
