/*
 * Holds the program's fixed locations: the roots and the file paths derived from them and from the
 * private config directory, all computed together once on first use and handed out by reference.
 * Tests replace the whole set through SetRootsForTest, and ResetRoots recomputes it from a
 * default-constructed Roots. Small derived names are also built here: the preview address, branch
 * folder names, project and worktree folders, and the per-address last-user file.
 */
#include <memory>
#include <mutex>

#include "config/config.h"
#include "platform/debuglog.h"
#include "platform/fsx.h"
#include "platform/places.h"
#include "platform/proc.h"
#include "platform/text.h"

namespace config {
namespace {

// The debug log lives with the other fixed locations; the writer is platform's.
[[maybe_unused]] const bool kDebugLogPlaced = (platform::debuglog::SetPath([] { return DebugLogPath(); }), true);

using platform::fsx::Join;

// One snapshot; every accessor returns a reference into it, so replacing the snapshot leaves
// earlier references dangling.
struct Paths {
  Roots roots;
  std::string configDir, accounts, previews, activity, sessions, scheduledActions, scheduledRuns, library, skills;
};

Paths compute(const Roots& roots) {
  Paths p;
  p.roots = roots;
  // Taken from the platform and not from roots, so the test seam moves library and skills but not
  // accounts, previews, activity, sessions or scheduled files.
  p.configDir = platform::fsx::PrivateConfigDir();
  p.accounts = Join({p.configDir, "accounts.json"});
  p.previews = Join({p.configDir, "previews.json"});
  p.activity = Join({p.configDir, "activity.log"});
  p.sessions = Join({p.configDir, "sessions.json"});
  p.scheduledActions = Join({p.configDir, "scheduled-actions.json"});
  p.scheduledRuns = Join({p.configDir, "scheduled-action-runs.jsonl"});
  p.library = Join({roots.base_dir, "library", "library.json"});
  p.skills = Join({roots.base_dir, "library", "skills"});
  return p;
}

// Computed once at first use; replaced only by the test seam, before any
// reference into the old value is taken.
std::unique_ptr<Paths>& current() {
  static std::unique_ptr<Paths> p;
  static std::once_flag once;
  // Concurrent first calls compute once; even the first SetRootsForTest runs this default compute
  // before overwriting it.
  std::call_once(once, [] { p = std::make_unique<Paths>(compute(Roots{})); });
  return p;
}

const Paths& paths() { return *current(); }

}  // namespace

// Destroys the previous Paths, so any string reference obtained from an accessor before this call
// is invalid afterwards.
void SetRootsForTest(const Roots& roots) { current() = std::make_unique<Paths>(compute(roots)); }

// Builds a throwaway tree under root, so base, projects, automator, previews and the debug log all
// land inside it.
void SetRootsForTest(const std::string& root) {
  Roots r;
  r.base_dir = Join({root, "opt", "claude-code"});
  r.projects_dir = Join({root, "opt", "projects"});
  r.automator_dir = Join({root, "opt", "automator"});
  r.caddy_previews_dir = Join({root, "etc", "caddy", "previews"});
  r.debug_log = Join({root, "tmp", "kvx-debug.log"});
  SetRootsForTest(r);
}

void ResetRoots() { SetRootsForTest(Roots{}); }

const std::string& BaseDir() { return paths().roots.base_dir; }
const std::string& ProjectsDir() { return paths().roots.projects_dir; }
const std::string& AutomatorDir() { return paths().roots.automator_dir; }
const std::string& CaddyPreviewsDir() { return paths().roots.caddy_previews_dir; }
const std::string& DebugLogPath() { return paths().roots.debug_log; }

std::string Domain() {
  std::string d = platform::proc::Getenv("ZOR_PREVIEW_DOMAIN");
  return d.empty() ? "localhost" : d;
}

std::string PreviewAddress(const std::string& subdomain) { return "https://" + subdomain + "." + Domain(); }

// Each '/' becomes '-', so "feature/login" gives "feature-login", and "a/b" and "a-b" map to the
// same folder.
std::string BranchFolderName(const std::string& branch) { return platform::text::ReplaceAll(branch, "/", "-"); }

bool IsBaseBranch(const std::string& branch) { return branch == "main" || branch == "master"; }

const std::string& ConfigDir() { return paths().configDir; }
const std::string& AccountsPath() { return paths().accounts; }
const std::string& PreviewsPath() { return paths().previews; }
const std::string& ActivityPath() { return paths().activity; }
const std::string& SessionsPath() { return paths().sessions; }
const std::string& ScheduledActionsPath() { return paths().scheduledActions; }
const std::string& ScheduledActionRunsPath() { return paths().scheduledRuns; }
const std::string& LibraryPath() { return paths().library; }
const std::string& SkillsDir() { return paths().skills; }

std::string ProjectDir(const std::string& project) { return Join({ProjectsDir(), project}); }
// Project "web" gets ".web-worktrees" beside it in ProjectsDir; ListProjects skips names that end
// in "-worktrees".
std::string WorktreesDir(const std::string& project) { return Join({ProjectsDir(), "." + project + "-worktrees"}); }
std::string AutomatorProjectDir(const std::string& name) { return Join({AutomatorDir(), name}); }
std::string AutomatorProjectSettingsKey(const std::string& name) { return "automator:" + name; }

// Only letters, digits and ". : % _ -" are accepted, which covers IPv4 and IPv6 addresses with a
// zone; any other character, including '/', or an empty address returns empty, and callers treat
// that as "no file".
std::string LastUserFile(const std::string& address) {
  if (address.empty()) return {};
  for (char c : address) {
    bool ok = platform::text::IsAsciiAlnum(c) || c == '.' || c == ':' || c == '%' || c == '_' || c == '-';
    if (!ok) return {};
  }
  // ".." alone would still be a plain file name here (".last-user-.."), so no further check is needed.
  return Join({ConfigDir(), ".last-user-" + address});
}

}  // namespace config
