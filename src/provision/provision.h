#pragma once
// Bringing repositories into the projects folder: clone an address (after
// asking GitHub whether it is a template), fork a GitHub repository into the
// developer's account and clone the fork, create a new repository with its
// clone and collaborators. A project is a folder directly under
// config::ProjectsDir(); its name is the folder name.
//
// The four do* operations block for as long as git and gh take: screens run
// them inside a command and make the one plain result each returns their
// message. git is reached through the git module, gh through tools.
//
// Nothing a developer types or pastes can become an option of git or gh, a
// folder outside the projects folder, or a secret in the debug log.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/error.h"

namespace provision {

using platform::Error;
using platform::Result;
using platform::Status;

// Result of a clone or a fork. On failure name is empty and hasClaudeMD false.
struct CloneResult {
  std::string name;
  bool hasClaudeMD = false;
  std::optional<Error> err;
};

// Why a teammate was not given push access to a new repository.
enum class GrantRefusal {
  invalidLogin,       // the account's login has no GitHub login's shape: nothing asked
  unknownRepository,  // the new repository's owner/name could not be found
  notFound,           // GitHub knows no such account (HTTP 404)
  forbidden,          // the developer may not manage the repository's access (HTTP 403)
  unauthenticated,    // gh has no valid GitHub login (HTTP 401, no login)
  network,            // GitHub could not be reached
  other,              // anything else: gh's answer says what
};

// One teammate the creation could not add as a collaborator.
struct CollaboratorFailure {
  std::string login;
  GrantRefusal why = GrantRefusal::other;
  // gh's answer as it printed it; empty when nothing was asked.
  std::string output;
};

// Result of a creation, the same fields, and the collaborators that could
// not be added: the creation stands without them.
struct CreateResult {
  std::string name;
  bool hasClaudeMD = false;
  std::optional<Error> err;
  std::vector<CollaboratorFailure> collaboratorFailures;
};

// The address to clone is a GitHub template repository: nothing was cloned.
struct TemplateFound {
  std::string ownerRepo;
};

// One repository lookup.
struct repoLookup {
  bool exists = false;
  bool isFork = false;
  std::string parent;  // the parent's owner/repo, empty when none
};

// ---- Address rules (pure) -------------------------------------------------

// (owner/repo of an address: config::GitHubOwnerRepo.)
// An ssh-form GitHub address as its https form ending in ".git"; anything
// else unchanged.
std::string convertToHTTPS(const std::string& address);
// "https://github.com/" + ownerRepo + ".git".
std::string githubRepoURL(std::string_view ownerRepo);
// The proposed project name: the repository part, lower-cased.
std::string deriveProjectName(std::string_view address);
// Equal after trimming, whatever the letter case (all alphabets).
bool sameOwnerRepo(std::string_view a, std::string_view b);
// Two addresses name the same repository: GitHub addresses by owner/repo in
// any of the three forms, others as written without surrounding blanks,
// trailing "/" and one ".git". An empty address names nothing.
bool sameRepository(std::string_view a, std::string_view b);

// The one rule for a name that becomes a folder under the projects folder:
// not empty, only ASCII letters, digits, ".", "_" and "-", not "." nor "..",
// not beginning with "-", not ending in "-worktrees" (the list never shows
// such a folder). Error: "nom de projet invalide: {name}", followed for an
// otherwise sound name by why its "-worktrees" ending is refused.
[[nodiscard]] Status checkProjectName(std::string_view name);

// GitHub login shape: letters and digits, single inner hyphens, 1 to 39 characters.
bool isGitHubLogin(std::string_view login);

// What gh's answer to a collaborator grant says went wrong.
GrantRefusal classifyGrantFailure(std::string_view ghOutput);

// Every "scheme://user[:password]@" in the text shown as "scheme://***@".
std::string redactCredentials(std::string_view text);

// ---- GitHub and git operations ----------------------------------------------

// GitHub says the repository is a template; false on any failure or for an
// empty reference (which runs nothing).
bool isGitHubTemplate(const std::string& ownerRepo);

// TemplateFound for a GitHub template repository (nothing cloned),
// otherwise the result of doCloneRaw.
std::variant<TemplateFound, CloneResult> doCloneWithTemplateCheck(const std::string& address, const std::string& name);
// An existing project folder is reused only when its remote.origin.url, as
// written, names the repository asked for; any other existing folder is
// refused with "le dossier {folder} existe deja : {what it holds}" (another
// repository and its origin, credentials hidden; a repository without
// origin; or what else stands there). A clone git fails takes its folder
// away again.

// Clones the address (ssh form as https) into the project folder; an
// earlier clone of the same address is reported as success without cloning.
CloneResult doCloneRaw(const std::string& address, const std::string& name);
// Forks the GitHub repository of the address as login/name (or reuses an
// existing fork of it), clones it into the project folder and adds the
// source as remote "upstream". An earlier clone of login/name is reported as
// success without touching GitHub beyond the login.
CloneResult doForkRepo(const std::string& address, const std::string& name);

// The logged-in GitHub login. Errors: "connexion GitHub introuvable: {output}",
// "connexion GitHub introuvable" when gh prints nothing.
[[nodiscard]] Result<std::string> currentGitHubLogin();
// Never fails: a failed lookup is logged and answers "absent".
repoLookup githubRepoInfo(const std::string& fullName);
// Looks the repository up every 1.5 s until it exists. Error after the
// timeout: "le fork {fullName} n'est pas encore disponible sur GitHub".
[[nodiscard]] Status waitForGitHubRepo(const std::string& fullName, std::chrono::milliseconds timeout);
// Adds and fetches remote "upstream" unless the folder already has one.
// Failures are only logged.
void addUpstreamRemote(const std::string& folder, const std::string& upstreamAddress);

// Creates name on GitHub (gh repo create --clone) in the projects folder and
// grants push access to each collaborator login that has a GitHub login's
// shape; a collaborator not added is logged and listed in the result, which
// is still a success. When gh fails but login/name
// exists on GitHub (made by an attempt whose clone failed), that repository
// is cloned and the grants follow; a folder gh left behind is removed.
CreateResult doCreateRepo(const std::string& name, const std::string& description, bool isPrivate, bool fromTemplate,
                          const std::string& templateOwnerRepo, const std::vector<std::string>& collaborators);

// ---- Naming operations ------------------------------------------------------

// The address of a remote of the folder.
[[nodiscard]] Result<std::string> gitRemoteURL(const std::string& folder, const std::string& remote);
// owner/repo of the "upstream" remote, else of "origin". Error: "aucun
// remote GitHub origin/upstream trouve pour ce projet".
[[nodiscard]] Result<std::string> projectForkSourceRepo(const std::string& folder);
// Lower-case a-z and 0-9 runs joined by single "-" ("Mon Projet.Beta" ->
// "mon-projet-beta"); paste markers are dropped first.
std::string cleanProjectSlug(std::string_view text);
// The project folder or the hidden worktrees folder of the name exists (a
// link counts, wherever it points).
bool projectPathExists(const std::string& name);
// The slug of base ("fork" when empty) if free, else slug-2 ... slug-99,
// else slug-100 untested.
std::string nextAvailableProjectName(std::string_view base);

// ---- CLAUDE.md ----------------------------------------------------------------
// A cloned repository may ship CLAUDE.md as a link to any file of the shared
// account: only a regular file counts as CLAUDE.md, it is opened without
// following links, and a write replaces a link rather than its target.

// The folder holds a regular file named CLAUDE.md (a link does not count,
// whatever it points to).
bool hasClaudeMD(const std::string& folder);
// The text written by the CLAUDE.md step's template row.
std::string claudeMDTemplate(std::string_view projectName);
// Writes folder/CLAUDE.md (mode 0644, an existing file overwritten).
[[nodiscard]] Status writeClaudeMD(const std::string& folder, std::string_view content);
// Copies sourceFolder/CLAUDE.md byte for byte to targetFolder/CLAUDE.md,
// overwriting it. A source larger than 4 MiB is refused.
[[nodiscard]] Status copyClaudeMD(const std::string& sourceFolder, const std::string& targetFolder);
// Copies sourceFolder/CLAUDE.md when targetFolder has none; failures ignored.
void copyClaudeMDIfMissing(const std::string& sourceFolder, const std::string& targetFolder);

}  // namespace provision
