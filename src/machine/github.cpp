#include "machine/github.h"

#include <fmt/format.h>

#include <chrono>

#include "config/config.h"
#include "platform/ascii.h"
#include "platform/json.h"
#include "platform/text.h"

namespace machine {
namespace {

namespace proc = platform::proc;
using Args = std::vector<std::string>;

// A lookup that hangs (network gone, GitHub slow) must not freeze a wizard
// for ever; the fork and the creation carry whole repositories and have none.
constexpr std::chrono::seconds kLookupDeadline{60};
// The statistics recount waits for every project's count.
constexpr std::chrono::seconds kRecountDeadline{30};
const std::string kNoPrompt = "GH_PROMPT_DISABLED=1";
// An agent's start waits for its token: gh reads it from its files or the
// keyring in tens of milliseconds, and a gh that hangs costs one start this
// much, after which the agent starts as it would without a token.
constexpr std::chrono::seconds kTokenDeadline{5};
constexpr std::chrono::seconds kSwitchDeadline{30};
// Only when the token failed, to say why and whose login the agent falls
// back to: gh answers from its files, and the start waits this at most more.
constexpr std::chrono::seconds kStatusDeadline{2};
// What of gh's complaint goes into a warning line.
constexpr size_t kMaxSaidBytes = 200;
const std::vector<std::string> kTokenVariables = {"GH_TOKEN", "GITHUB_TOKEN"};
// Longer than any token GitHub gives; a line of anything else is no token.
constexpr size_t kMaxTokenBytes = 1024;

proc::Command gh(const Args& args, const std::string& dir, bool noPrompt, bool deadline) {
  proc::Command c;
  c.argv.push_back("gh");
  c.argv.insert(c.argv.end(), args.begin(), args.end());
  c.dir = dir;
  if (noPrompt) c.env = {kNoPrompt};
  if (deadline) c.timeout = kLookupDeadline;
  return c;
}

[[nodiscard]] Result<std::string> run(const proc::Command& c) {
  auto r = proc::CombinedOutput(c);
  std::string out = platform::text::Trim(r.output);
  if (!r.status) return platform::Fail(out.empty() ? r.status.error().message : out);
  return out;
}

[[nodiscard]] Result<std::string> refuseOption(const std::string& what, const std::string& value) {
  return platform::Failf("gh: {} invalide: {}", what, value);
}

bool optionLike(const std::string& s) { return s.empty() || s.front() == '-'; }

// One printable word: a warning or a question gh printed instead is no token.
bool plausibleToken(const std::string& s) {
  if (s.empty() || s.size() > kMaxTokenBytes) return false;
  for (char c : s)
    if (c <= ' ' || c > '~') return false;
  return true;
}

// Why an agent's start has no token of its developer's login.
enum class TokenMiss { None, NoGh, Failed, NoAnswer };

struct AskedToken {
  std::vector<std::string> env;
  TokenMiss miss = TokenMiss::None;
  // gh's own complaint when it failed; never its standard output, which
  // could hold a token.
  std::string said;
};

AskedToken askToken(const std::string& login) {
  if (optionLike(login)) return {};
  proc::Command c = gh({"auth", "token", "--user", login}, "", true, false);
  c.timeout = kTokenDeadline;
  // The stored login is asked for, not a token this process was handed.
  c.unset_env = kTokenVariables;
  auto r = proc::Run(c);
  if (!r) return {.miss = TokenMiss::NoGh};
  if (r->timed_out) return {.miss = TokenMiss::NoAnswer};
  std::string token = platform::text::Trim(r->out);
  if (r->Success() && plausibleToken(token)) return {.env = {"GH_TOKEN=" + token}};
  if (r->Success()) return {.miss = TokenMiss::Failed, .said = "no token in its answer"};
  for (const auto& line : platform::text::Split(r->err, "\n")) {
    std::string said = platform::text::Trim(line);
    if (!said.empty()) return {.miss = TokenMiss::Failed, .said = said.substr(0, kMaxSaidBytes)};
  }
  return {.miss = TokenMiss::Failed, .said = r->Describe()};
}

// The login of a line of `gh auth status` that names one of the host's
// logins, logged in or failing (its token invalid, or not checked offline or
// in time): gh keeps it and uses its token all the same.
std::string statusLineLogin(std::string_view line) {
  if (std::string found = GhStatusLogin(line); !found.empty()) return found;
  for (const char* failed : {"Failed to log in to", "Timeout trying to log in to"}) {
    const std::string lead = fmt::format("{} {} account ", failed, config::kGitHubHost);
    size_t at = line.find(lead);
    if (at == std::string_view::npos) continue;
    auto words = platform::text::Fields(line.substr(at + lead.size()));
    return words.empty() ? "" : std::string(words[0]);
  }
  return {};
}

}  // namespace

proc::Command ghCommand(const Args& args) { return gh(args, "", true, true); }

int64_t CountMergedPRs(const std::string& repo) { return MergedPRCount(repo).value_or(0); }

std::optional<int64_t> MergedPRCount(const std::string& repo) {
  proc::Command c =
      gh({"pr", "list", "--state", "merged", "--author", "@me", "--repo=" + repo, "--limit", "500", "--json", "number"},
         "", false, true);
  c.timeout = kRecountDeadline;
  auto out = proc::Output(c);
  if (!out) return std::nullopt;
  auto parsed = platform::json::Parse(*out);
  if (!parsed || !parsed->is_array()) return std::nullopt;
  for (const auto& e : *parsed) {
    if (!e.is_object()) return std::nullopt;
  }
  return static_cast<int64_t>(parsed->size());
}

Result<std::string> GhTemplateFlag(const std::string& ownerRepo) {
  if (optionLike(ownerRepo)) return refuseOption("depot", ownerRepo);
  return run(gh({"api", "repos/" + ownerRepo, "--jq", ".is_template"}, "", false, true));
}

Result<std::string> GhLogin() { return run(ghCommand({"api", "user", "--jq", ".login"})); }

Result<std::string> GhRepoForkInfo(const std::string& fullName) {
  if (optionLike(fullName)) return refuseOption("depot", fullName);
  return run(ghCommand(
      {"repo", "view", fullName, "--json", "isFork,parent", "--jq", ".isFork, (.parent.nameWithOwner // \"\")"}));
}

Args GhForkArgs(const std::string& source, const std::string& name) {
  return {"repo", "fork", source, "--fork-name", name};
}

Result<std::string> GhFork(const std::string& source, const std::string& name, const std::string& dir) {
  if (optionLike(source)) return refuseOption("depot", source);
  if (optionLike(name)) return refuseOption("nom", name);
  return run(gh(GhForkArgs(source, name), dir, true, false));
}

Args GhCreateArgs(const std::string& name, const std::string& description, bool isPrivate, bool fromTemplate,
                  const std::string& templateOwnerRepo) {
  Args args = {"repo", "create", name, isPrivate ? "--private" : "--public", "--clone"};
  if (!description.empty()) args.insert(args.end(), {"--description", description});
  if (fromTemplate && !templateOwnerRepo.empty()) args.insert(args.end(), {"--template", templateOwnerRepo});
  return args;
}

Result<std::string> GhCreate(const Args& createArgs, const std::string& dir) {
  if (createArgs.size() < 3 || optionLike(createArgs[2])) {
    return refuseOption("nom", createArgs.size() < 3 ? "" : createArgs[2]);
  }
  return run(gh(createArgs, dir, false, false));
}

Result<std::string> GhNameWithOwner(const std::string& dir) {
  return run(gh({"repo", "view", "--json", "nameWithOwner", "--jq", ".nameWithOwner"}, dir, false, true));
}

Result<std::string> GhAddCollaborator(const std::string& fullName, const std::string& login) {
  return run(gh({"api", "-X", "PUT", "repos/" + fullName + "/collaborators/" + login, "-f", "permission=push"}, "",
                false, true));
}

std::vector<std::string> GitHubTokenEnv(const std::string& login) { return askToken(login).env; }

GitHubToken GitHubTokenFor(const std::string& login) {
  AskedToken asked = askToken(login);
  if (asked.miss == TokenMiss::None || asked.miss == TokenMiss::NoGh) return {std::move(asked.env), ""};
  std::string reason = "gh did not answer";
  std::string active;
  if (asked.miss == TokenMiss::Failed) {
    proc::Command c = gh({"auth", "status"}, "", true, false);
    c.timeout = kStatusDeadline;
    c.unset_env = kTokenVariables;
    c.combine_output = true;
    auto r = proc::Run(c);
    const bool answered = r && !r->timed_out;
    bool listed = false;
    bool holds = false;
    if (answered) {
      active = GhActiveLogin(r->out);
      for (const auto& line : platform::text::Split(r->out, "\n")) {
        const std::string found = statusLineLogin(line);
        listed = listed || !found.empty();
        holds = holds || platform::text::EqualFold(found, login);
      }
    }
    // One colleague's broken login makes gh exit with an error, its list
    // read all the same; so does a gh that holds no login at all, and says
    // so. An error that lists nothing (no connection) is gh failing: it says
    // nothing of which logins it holds.
    const bool told = answered && (r->Success() || listed || platform::text::Contains(r->out, "not logged into any"));
    reason = told && !holds ? "not logged in to gh" : "gh failed: " + asked.said;
  }
  // GitHub logins ignore case.
  if (!active.empty() && platform::text::EqualFold(active, login)) return {};
  std::string warning = fmt::format("warn: no GitHub token for {} ({})", platform::text::SafeText(login),
                                    platform::text::SafeText(reason));
  if (!active.empty()) warning += "; the agent's gh will use " + platform::text::SafeText(active);
  return {{}, std::move(warning)};
}

platform::Status GhAuthSwitch(const std::string& login, const platform::Context* stop) {
  if (optionLike(login)) return std::unexpected(refuseOption("compte", login).error());
  proc::Command c = gh({"auth", "switch", "--user", login}, "", true, false);
  c.timeout = kSwitchDeadline;
  c.context = stop;
  if (auto r = run(c); !r) return std::unexpected(r.error());
  return {};
}

std::string GhStatusLogin(std::string_view line) {
  const std::string lead = fmt::format("Logged in to {} ", config::kGitHubHost);
  size_t at = line.find(lead);
  if (at == std::string_view::npos) return {};
  auto words = platform::text::Fields(line.substr(at + lead.size()));
  if (words.size() < 2 || (words[0] != "account" && words[0] != "as")) return {};
  return std::string(words[1]);
}

std::string GhActiveLogin(std::string_view status) {
  std::string current;
  std::string only;
  int logins = 0;
  bool activeLines = false;
  for (const auto& line : platform::text::Split(status, "\n")) {
    // A line of another host starts a block that is none of the host's logins.
    if (platform::text::Contains(line, "Logged in to") || platform::text::Contains(line, "log in to")) {
      current = statusLineLogin(line);
      if (!current.empty() && ++logins == 1) only = current;
      continue;
    }
    if (!platform::text::Contains(line, "Active account:")) continue;
    activeLines = true;
    if (platform::text::EndsWith(platform::text::Trim(line), "true") && !current.empty()) return current;
  }
  // An older gh keeps one login, the active one, and says nothing of it.
  return !activeLines && logins == 1 ? only : "";
}

}  // namespace machine
