/*
 * Turns a repository address into a local project folder in one of three ways: a plain clone, a
 * GitHub fork that is then cloned, or a new GitHub repository that is cloned and shared with
 * collaborators. The address rules (HTTPS conversion, name derivation, repository comparison,
 * credential redaction) feed all three paths. Each path validates the project name and inspects
 * the project folder before anything is written. Each clone goes into a folder made by that
 * attempt and removed if the clone fails. GitHub is reached through the machine gh helpers, and
 * every outcome reports the project name, whether CLAUDE.md is present, and an error.
 */
#include "provision/provision.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>

#include <fmt/format.h>
#include <utf8proc.h>

#include "config/config.h"
#include "git/git.h"
#include "platform/debuglog.h"
#include "platform/fsx.h"
#include "platform/listing.h"
#include "platform/text.h"
#include "provision/internal.h"
#include "machine/github.h"

namespace provision {

namespace text = platform::text;

namespace {

using config::GitHubOwnerRepo;
using config::kGitHubHost;

// Both prefixes are built from kGitHubHost: the HTTPS form ends in "/" and the SSH form in ":", so
// "owner/repo" can be appended to either.
const std::string kHttpsPrefix = fmt::format("https://{}/", kGitHubHost);
const std::string kSshPrefix = fmt::format("git@{}:", kGitHubHost);

// After gh forks, the fork is looked up right away and then every 1.5 s until 30 s have passed,
// which is about 21 lookups plus the time of the gh calls themselves.
constexpr std::chrono::seconds kForkVisibleTimeout{30};
constexpr std::chrono::milliseconds kForkPollInterval{1500};

// Full Unicode case folding through utf8proc_map, which allocates the result that is freed below;
// when utf8proc rejects the input (n < 0), only ASCII letters are lowered.
std::string caseFolded(std::string_view s) {
  utf8proc_uint8_t* out = nullptr;
  auto n = utf8proc_map(reinterpret_cast<const utf8proc_uint8_t*>(s.data()), static_cast<utf8proc_ssize_t>(s.size()),
                        &out, static_cast<utf8proc_option_t>(UTF8PROC_CASEFOLD | UTF8PROC_STABLE));
  if (n < 0) return text::AsciiLower(s);
  std::string folded(reinterpret_cast<char*>(out), static_cast<size_t>(n));
  std::free(out);
  return folded;
}

// Any entry named .git counts (directory, file or link), and a link is not followed.
bool hasGitEntry(const std::string& folder) { return existsNoFollow(folder + "/.git"); }

// A failure carries no name, no CLAUDE.md, and only the message.
CloneResult cloneFailed(std::string message) { return CloneResult{{}, false, Error{std::move(message)}}; }

CloneResult cloneDone(const std::string& name, const std::string& folder) {
  return CloneResult{name, hasClaudeMD(folder), std::nullopt};
}

// The address the folder's clone was made from, as written: a mirror rewrite
// (url.<base>.insteadOf) must not make another repository look like this one.
std::string originAddress(const std::string& folder) {
  // A folder without its own .git entry yields an empty origin, and sameRepository never matches
  // an empty address.
  if (!hasGitEntry(folder)) return {};
  auto origin = git::ConfigGet(folder, "remote.origin.url");
  return origin ? *origin : std::string();
}

// What stands in the way, so that the developer knows whether to pick
// another name or to clear the folder: the repository it holds, by its
// origin, or what else it is.
std::string whatFolderHolds(const std::string& folder) {
  namespace fsx = platform::fsx;
  // The link test comes first, so a link to a directory is reported as a link and is not looked
  // into.
  if (fsx::IsSymlink(folder)) return "c'est un lien symbolique";
  if (!fsx::IsDirNoFollow(folder)) return "c'est un fichier, pas un dossier";
  if (git::IsRepository(folder)) {
    const std::string origin = originAddress(folder);
    if (origin.empty()) return "il contient un depot git sans origin";
    return fmt::format("il contient un autre depot (origin {})", redactCredentials(origin));
  }
  if (hasGitEntry(folder)) return "il contient un .git que git ne reconnait pas comme depot";
  // If the folder cannot be read, the generic last message is used rather than calling it empty.
  if (auto entries = fsx::ReadDir(folder); entries && entries->empty()) return "c'est un dossier vide";
  return "c'est un dossier qui n'est pas un depot git";
}

std::string folderTaken(const std::string& folder) {
  return fmt::format("le dossier {} existe deja : {}", folder, whatFolderHolds(folder));
}

// Clones into a folder made here, so that a failed clone (git leaves a
// repository behind when only its checkout fails) takes away just what this
// attempt made, and no later attempt finds a half-made project.
[[nodiscard]] Status cloneIntoNewFolder(const std::string& address, const std::string& folder) {
  // git would make the projects folder itself when it is missing.
  (void)platform::fsx::MkdirAll(platform::fsx::Dir(folder), 0755);
  // Mkdir, not MkdirAll: any entry already at this path fails with EEXIST, so this attempt never
  // clones into, and never later removes, a folder it did not make.
  if (auto made = platform::fsx::Mkdir(folder, 0755); !made) {
    if (made.error().code == EEXIST) return platform::Fail(folderTaken(folder));
    return platform::Failf("{}: {}", folder, std::strerror(made.error().code));
  }
  if (auto out = git::Clone(address, folder); !out) {
    // Only the folder made above is removed, together with whatever git left in it.
    platform::fsx::RemoveAll(folder);
    return std::unexpected(out.error());
  }
  return {};
}

}  // namespace

// ---- logging ------------------------------------------------------------------

void logLine(std::string_view line) { platform::debuglog::Line(redactCredentials(line)); }

// ---- address rules --------------------------------------------------------------

std::string lowerAll(std::string_view s) {
  // Simple per-code-point lowering: "É" becomes "é". This differs from caseFolded, which can
  // change a string's length (full folding turns "ß" into "ss", while tolower leaves it as it is).
  std::u32string cps = text::Decode(s);
  for (auto& cp : cps) cp = static_cast<char32_t>(utf8proc_tolower(static_cast<utf8proc_int32_t>(cp)));
  return text::Encode(cps);
}

// Only the SSH form is rewritten; HTTPS and every other address come back unchanged. Example:
// "owner/repo.git" after the SSH prefix loses ".git" and then any trailing "/", and becomes
// kHttpsPrefix + "owner/repo.git".
std::string convertToHTTPS(const std::string& address) {
  if (!address.starts_with(kSshPrefix)) return address;
  std::string_view rest = std::string_view(address).substr(kSshPrefix.size());
  rest = config::TrimTrailingSlashes(config::TrimOneGitSuffix(rest));
  return kHttpsPrefix + std::string(rest) + ".git";
}

std::string githubRepoURL(std::string_view ownerRepo) { return kHttpsPrefix + std::string(ownerRepo) + ".git"; }

// The name comes from a GitHub address's repo part, or else from the last segment after "/" and
// then after ":". Example: " host:team/Tool.git/ " is trimmed to "host:team/Tool", the last "/"
// leaves "Tool", and the result is "tool".
std::string deriveProjectName(std::string_view address) {
  std::string_view s = config::TrimOneGitSuffix(config::TrimTrailingSlashes(config::TrimAsciiSpace(address)));
  if (auto ownerRepo = GitHubOwnerRepo(s); !ownerRepo.empty()) {
    return lowerAll(std::string_view(ownerRepo).substr(ownerRepo.find('/') + 1));
  }
  if (auto slash = s.rfind('/'); slash != std::string_view::npos) s = s.substr(slash + 1);
  if (auto colon = s.rfind(':'); colon != std::string_view::npos) s = s.substr(colon + 1);
  return lowerAll(s);
}

// GitHub owner and repo names are compared without regard to case, here by Unicode folding after
// trimming blanks.
bool sameOwnerRepo(std::string_view a, std::string_view b) {
  return caseFolded(config::TrimAsciiSpace(a)) == caseFolded(config::TrimAsciiSpace(b));
}

// If either side is a GitHub address, both must be, and their owner/repo must match; a GitHub
// address therefore never equals any other address. Otherwise both are reduced: "/srv/repo.git/"
// loses its slash, then ".git", giving "/srv/repo", which equals "/srv/repo". An empty address
// matches nothing.
bool sameRepository(std::string_view a, std::string_view b) {
  const std::string hubA = GitHubOwnerRepo(a);
  const std::string hubB = GitHubOwnerRepo(b);
  if (!hubA.empty() || !hubB.empty()) return !hubA.empty() && !hubB.empty() && sameOwnerRepo(hubA, hubB);
  auto bare = [](std::string_view s) {
    return config::TrimTrailingSlashes(
        config::TrimOneGitSuffix(config::TrimTrailingSlashes(config::TrimAsciiSpace(s))));
  };
  return !bare(a).empty() && bare(a) == bare(b);
}

Status checkProjectName(std::string_view name) {
  // The name must be one path component: no "/" can pass, "." and ".." are refused, and so is a
  // leading "-".
  bool ok = !name.empty() && name != "." && name != ".." && name.front() != '-';
  for (char c : name) {
    if (!(text::IsAsciiAlnum(c) || c == '.' || c == '_' || c == '-')) ok = false;
  }
  if (!ok) return platform::Failf("nom de projet invalide: {}", name);
  // The projects list hides "-worktrees" folders (worktrees of other
  // projects), so such a project would be made and never seen. The name is
  // otherwise sound: only the ending has to go, and the message says so.
  if (name.ends_with("-worktrees")) {
    return platform::Failf("nom de projet invalide: {} (la fin \"-worktrees\" est reservee aux worktrees des branches)",
                           name);
  }
  return {};
}

// 1 to 39 ASCII letters, digits or single hyphens, with no hyphen at either end. login[i - 1] is
// always in range, because the front is never "-". For example, "a--b" is refused at its second
// hyphen.
bool isGitHubLogin(std::string_view login) {
  if (login.empty() || login.size() > 39 || login.front() == '-' || login.back() == '-') return false;
  for (size_t i = 0; i < login.size(); ++i) {
    if (login[i] == '-') {
      if (login[i - 1] == '-') return false;
    } else if (!text::IsAsciiAlnum(login[i])) {
      return false;
    }
  }
  return true;
}

// The checks run in order on lower-cased output, and the first match wins, so one message that
// contains several markers gets the earliest class.
GrantRefusal classifyGrantFailure(std::string_view ghOutput) {
  const std::string out = text::AsciiLower(ghOutput);
  auto any = [&](std::initializer_list<std::string_view> parts) {
    return std::ranges::any_of(parts, [&](std::string_view part) { return text::Contains(out, part); });
  };
  // GitHub answers a spent rate limit with 403 too: that is no missing right.
  if (any({"rate limit"})) return GrantRefusal::other;
  if (any({"http 401", "bad credentials", "gh auth login", "not logged in"})) return GrantRefusal::unauthenticated;
  if (any({"http 403", "must have admin rights"})) return GrantRefusal::forbidden;
  if (any({"http 404"})) return GrantRefusal::notFound;
  if (any({"error connecting to", "could not resolve host", "no such host", "connection refused", "connection reset",
           "network is unreachable", "i/o timeout", "tls handshake timeout", "timed out after"})) {
    return GrantRefusal::network;
  }
  return GrantRefusal::other;
}

std::string redactCredentials(std::string_view s) {
  std::string out;
  size_t from = 0;
  while (true) {
    const size_t scheme = s.find("://", from);
    if (scheme == std::string_view::npos) break;
    const size_t start = scheme + 3;
    size_t end = start;
    while (end < s.size() && s[end] != '/' && s[end] != '?' && s[end] != '#' &&
           !std::isspace(static_cast<unsigned char>(s[end]))) {
      ++end;
    }
    // The last "@" is used, so a password that contains "@" is hidden whole.
    const size_t at = s.substr(start, end - start).rfind('@');
    out.append(s.substr(from, start - from));
    if (at != std::string_view::npos) {
      out.append("***");
      out.append(s.substr(start + at, end - start - at));
    } else {
      out.append(s.substr(start, end - start));
    }
    from = end;
  }
  out.append(s.substr(from));
  return out;
}

// ---- template check and clone ---------------------------------------------------

bool isGitHubTemplate(const std::string& ownerRepo) {
  // No gh call is made for an empty name. A failed check is logged and counts as "not a template",
  // so the clone goes ahead; only the exact output "true" counts as a template.
  if (ownerRepo.empty()) return false;
  auto out = machine::GhTemplateFlag(ownerRepo);
  if (!out) {
    logf("template check: FAILED for {}: {}", ownerRepo, out.error().message);
    return false;
  }
  logf("template check: {} → is_template={}", ownerRepo, *out);
  return *out == "true";
}

// The name is checked before any gh call. A template is handed back as TemplateFound for the
// caller to act on, and anything else is cloned; doCloneRaw checks the name again because it can
// also be called on its own.
std::variant<TemplateFound, CloneResult> doCloneWithTemplateCheck(const std::string& address, const std::string& name) {
  if (auto ok = checkProjectName(name); !ok) return cloneFailed(ok.error().message);
  if (auto ownerRepo = GitHubOwnerRepo(address); !ownerRepo.empty() && isGitHubTemplate(ownerRepo)) {
    return TemplateFound{ownerRepo};
  }
  return doCloneRaw(address, name);
}

CloneResult doCloneRaw(const std::string& address, const std::string& name) {
  if (auto ok = checkProjectName(name); !ok) return cloneFailed(ok.error().message);
  const std::string folder = config::ProjectDir(name);
  // A folder without .git has an empty origin and is therefore refused. A folder cloned earlier
  // from the same repository is taken as it is, with no fetch.
  if (existsNoFollow(folder)) {
    // Only an earlier clone of the same repository is taken for this one.
    const std::string origin = originAddress(folder);
    if (!sameRepository(origin, address)) {
      logf("clone: {} exists (origin={}), refused", folder, origin);
      return cloneFailed(folderTaken(folder));
    }
    logf("clone: {} already exists with .git, skipping clone", folder);
    return cloneDone(name, folder);
  }
  // git would refuse it after "--" anyway; no address starts with "-".
  if (config::TrimAsciiSpace(address).starts_with("-"))
    return cloneFailed(fmt::format("adresse de depot invalide: {}", address));
  // An SSH address is cloned over HTTPS; the log line keeps both forms, and logf redacts
  // credentials in them.
  const std::string cloneAddress = convertToHTTPS(address);
  logf("clone: url={} https={} dir={}", address, cloneAddress, folder);
  if (auto out = cloneIntoNewFolder(cloneAddress, folder); !out) {
    logf("clone: FAILED: {}", out.error().message);
    return cloneFailed(out.error().message);
  }
  logLine("clone: OK");
  const bool claude = hasClaudeMD(folder);
  logf("clone: CLAUDE.md exists={}", claude);
  return CloneResult{name, claude, std::nullopt};
}

// ---- fork -----------------------------------------------------------------------------

Result<std::string> currentGitHubLogin() {
  // An empty login is a failure too, so forkName and the create retry never start with "/".
  auto out = machine::GhLogin();
  if (!out) return platform::Failf("connexion GitHub introuvable: {}", out.error().message);
  if (out->empty()) return platform::Fail("connexion GitHub introuvable");
  return *out;
}

repoLookup githubRepoInfo(const std::string& fullName) {
  auto out = machine::GhRepoForkInfo(fullName);
  if (!out) {
    logf("fork: repo view {} failed: {}", fullName, out.error().message);
    return {};
  }
  auto lines = text::Split(*out, "\n");
  repoLookup info{.exists = true};
  info.isFork = !lines.empty() && text::Trim(lines[0]) == "true";
  if (lines.size() > 1) info.parent = text::Trim(lines[1]);
  return info;
}

// The first lookup happens at once, and the deadline is tested only after a miss, so a zero
// timeout still makes one lookup.
Status waitForGitHubRepo(const std::string& fullName, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    if (githubRepoInfo(fullName).exists) return {};
    if (std::chrono::steady_clock::now() >= deadline) {
      return platform::Failf("le fork {} n'est pas encore disponible sur GitHub", fullName);
    }
    std::this_thread::sleep_for(kForkPollInterval);
  }
}

// An existing upstream remote is left untouched. Failing to add or fetch it is only logged, and
// the clone stands without it.
void addUpstreamRemote(const std::string& folder, const std::string& upstreamAddress) {
  if (git::RemoteURL(folder, "upstream")) return;
  if (auto added = git::AddRemote(folder, "upstream", upstreamAddress); !added) {
    logf("fork upstream: FAILED: {}", added.error().message);
    return;
  }
  if (auto fetched = git::FetchRemote(folder, "upstream"); !fetched) {
    logf("fork upstream fetch: FAILED: {}", fetched.error().message);
  }
}

CloneResult doForkRepo(const std::string& address, const std::string& name) {
  const std::string source = GitHubOwnerRepo(address);
  if (source.empty()) return cloneFailed(fmt::format("URL GitHub invalide: {}", address));
  if (auto ok = checkProjectName(name); !ok) return cloneFailed(ok.error().message);
  const std::string folder = config::ProjectDir(name);
  // A folder without .git is refused before gh is asked for the login. A folder with .git is
  // judged below, once the fork's name is known.
  if (existsNoFollow(folder) && !hasGitEntry(folder)) return cloneFailed(folderTaken(folder));

  auto login = currentGitHubLogin();
  if (!login) return cloneFailed(login.error().message);
  // The fork is made under the developer's login with the project name as its repo name, so it is
  // also looked up as login/name.
  const std::string forkName = *login + "/" + name;

  if (existsNoFollow(folder)) {
    // Only an earlier clone of this very fork is taken for it: a clone of the
    // source, or a colleague's fork of it, is another project.
    const std::string origin = originAddress(folder);
    if (!sameRepository(origin, githubRepoURL(forkName))) {
      logf("fork: {} exists (origin={}), refused", folder, origin);
      return cloneFailed(folderTaken(folder));
    }
    logf("fork: {} already exists with .git, skipping fork/clone", folder);
    return cloneDone(name, folder);
  }

  if (auto existing = githubRepoInfo(forkName); existing.exists) {
    // A repository already under that name is reused only if it is a fork whose parent is the
    // source (compared without regard to case); otherwise it belongs to another project, and
    // nothing is cloned.
    if (!existing.isFork || !sameOwnerRepo(existing.parent, source)) {
      return cloneFailed(fmt::format("le repo GitHub {} existe deja et n'est pas un fork de {}", forkName, source));
    }
    logf("fork: existing fork {} parent={}", forkName, existing.parent);
  } else {
    logf("fork: gh {} (cwd={})", text::Join(machine::GhForkArgs(source, name), " "), config::ProjectsDir());
    auto forked = machine::GhFork(source, name, config::ProjectsDir());
    if (!forked) {
      logf("fork: FAILED: {}", forked.error().message);
      return cloneFailed(forked.error().message);
    }
    logf("fork: OK: {}", *forked);
    // A fork that has just been made may not be visible yet, so cloning waits until githubRepoInfo
    // finds it or 30 s have passed.
    if (auto visible = waitForGitHubRepo(forkName, kForkVisibleTimeout); !visible) {
      return cloneFailed(visible.error().message);
    }
  }

  const std::string forkAddress = githubRepoURL(forkName);
  logf("fork: clone {} -> {}", forkAddress, folder);
  if (auto out = cloneIntoNewFolder(forkAddress, folder); !out) {
    logf("fork clone: FAILED: {}", out.error().message);
    return cloneFailed(out.error().message);
  }
  // upstream points at the source, so the clone can follow the repository it was forked from.
  addUpstreamRemote(folder, githubRepoURL(source));
  return cloneDone(name, folder);
}

// ---- creation ---------------------------------------------------------------------

CreateResult doCreateRepo(const std::string& name, const std::string& description, bool isPrivate, bool fromTemplate,
                          const std::string& templateOwnerRepo, const std::vector<std::string>& collaborators) {
  // Unlike clone and fork, creation refuses any existing folder, because gh makes the folder
  // itself when it clones the new repository.
  auto failed = [](std::string message) { return CreateResult{{}, false, Error{std::move(message)}}; };
  if (auto ok = checkProjectName(name); !ok) return failed(ok.error().message);
  const std::string folder = config::ProjectDir(name);
  if (existsNoFollow(folder)) return failed(folderTaken(folder));

  const auto args = machine::GhCreateArgs(name, description, isPrivate, fromTemplate, templateOwnerRepo);
  logf("create: gh {} (cwd={})", text::Join(args, " "), config::ProjectsDir());
  auto created = machine::GhCreate(args, config::ProjectsDir());
  std::string fullName;
  if (created) {
    logf("create: OK: {}", *created);
    // The full name is first asked of gh inside the new folder; if that fails, it is read from the
    // origin address. If both fail, it stays empty, and each grant below is then recorded as
    // unknownRepository.
    if (auto viewed = machine::GhNameWithOwner(folder); viewed && !viewed->empty()) {
      fullName = *viewed;
    } else {
      auto origin = git::ConfigGet(folder, "remote.origin.url");
      fullName = GitHubOwnerRepo(origin ? *origin : std::string());
    }
  } else {
    logf("create: FAILED: {}", created.error().message);
    // gh may have made the repository and failed only in its clone. The
    // folder it left is half made (nothing was there before), and the
    // repository, found under the developer's login, is cloned here: else
    // every retry would meet "Name already exists" and never grant access.
    if (existsNoFollow(folder)) platform::fsx::RemoveAll(folder);
    auto login = currentGitHubLogin();
    // Without a login, or if no repository login/name exists, the error from gh is returned as it
    // is.
    if (!login || !githubRepoInfo(*login + "/" + name).exists) return failed(created.error().message);
    fullName = *login + "/" + name;
    logf("create: {} exists on GitHub, cloning it", fullName);
    if (auto cloned = cloneIntoNewFolder(githubRepoURL(fullName), folder); !cloned) {
      logf("create clone: FAILED: {}", cloned.error().message);
      return failed(cloned.error().message);
    }
  }
  logf("create: full_name={}", fullName);

  // Collaborator grants run only once the project folder is in place, and a failed grant never
  // undoes the creation; it is only listed in collaboratorFailures.
  CreateResult done{name, hasClaudeMD(folder), std::nullopt, {}};
  for (const auto& login : collaborators) {
    // Empty entries are skipped without a log line or a failure record; every other entry ends up
    // either granted or recorded as a failure.
    if (login.empty()) continue;
    // accounts.json is edited by hand: a value that is no GitHub login never
    // reaches the API path.
    if (!isGitHubLogin(login)) {
      logf("collab add {}: SKIPPED: login GitHub invalide", platform::Quote(login));
      done.collaboratorFailures.push_back({login, GrantRefusal::invalidLogin, {}});
      continue;
    }
    if (auto granted = machine::GhAddCollaborator(fullName, login); granted) {
      logf("collab add {}: OK", login);
    } else {
      const std::string& output = granted.error().message;
      logf("collab add {}: FAILED: {}", login, output);
      // Without the repository's name the call could only fail: GitHub's
      // answer would blame the teammate.
      done.collaboratorFailures.push_back(
          {login, fullName.empty() ? GrantRefusal::unknownRepository : classifyGrantFailure(output), output});
    }
  }
  return done;
}

}  // namespace provision
