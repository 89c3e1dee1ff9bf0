/*
 * Rewrites the marked context block in a work folder's CLAUDE.md or AGENTS.md before an agent run.
 * injectContext reads the existing file, loads the base skills, builds the block and merges it in,
 * then writes the result through WriteManagedFile. The base skills come from IDs the caller
 * passes, from the automator settings key, or from the project settings. A scheduled run also gets
 * the "scheduled-actions" skill. The four public Inject* functions only fix the flags, preview and
 * branch that injectContext receives.
 */
#include "agent/context.h"

#include <fmt/format.h>

#include "agent/managed_file.h"
#include "agent/skills.h"
#include "platform/fsx.h"
#include "platform/text.h"

namespace agent {

namespace fsx = platform::fsx;
namespace text = platform::text;
using platform::Status;

std::string contextFileName(CLI cli) { return std::string(Row(cli).contextFile); }

std::string escapeContextMarkers(std::string_view in) {
  // Start markers are replaced before end markers. Neither escaped form contains its original
  // marker, so no marker is left afterwards.
  std::string s = text::ReplaceAll(in, kContextStartMarker, kContextStartMarkerEscaped);
  return text::ReplaceAll(s, kContextEndMarker, kContextEndMarkerEscaped);
}

std::string sanitizeInjectedSkillContent(std::string_view content) {
  std::string s = escapeContextMarkers(content);
  // Only blanks, tabs and line breaks are trimmed: a skill's text is otherwise kept as written.
  size_t b = s.find_first_not_of(" \t\r\n");
  // Text made only of blanks, tabs and line breaks becomes empty.
  if (b == std::string::npos) return "";
  size_t e = s.find_last_not_of(" \t\r\n");
  // Example: "  x \n" gives b=2 and e=2, so the result is substr(2, 1), which is "x".
  return s.substr(b, e - b + 1);
}

std::string buildFreshClaudeMD(const std::string& project) {
  return fmt::format(
      "# {}\n\n## Stack\n\n<!-- Décris la stack technique du projet ici : framework, langage, base de données, etc. "
      "-->\n\n## Conventions\n\n- Commits en anglais, conventionnel (feat:, fix:, chore:)\n- Une PR par feature/fix\n"
      "- Review obligatoire avant merge",
      escapeContextMarkers(project));
}

std::string buildBlock(const config::Account* user, const std::string& project, const std::string& branch,
                       const std::string& previewURL, int64_t previewPort, bool askOnly, bool automator,
                       const std::vector<baseSkillContext>& baseSkills,
                       const std::optional<ScheduledActionContext>& scheduled) {
  std::string inner;
  // The read-only notice needs an account, so an ask-only block built with a null user has no
  // notice.
  if (askOnly && user) inner += askOnlyNotice(*user, project, branch) + "\n---\n\n";
  inner += contextBlockBody(user, project, branch, previewURL, previewPort, askOnly, automator, baseSkills, scheduled);
  // Any value placed in the block (a prompt, a name, a branch) that holds a
  // marker must not end the block early at the next rewrite.
  std::string block(kContextStartMarker);
  block += "\n";
  // Only the inner text is escaped, and the two markers are added around it afterwards. The block
  // therefore holds exactly one start marker and one end marker.
  block += escapeContextMarkers(inner);
  block += kContextEndMarker;
  block += "\n";
  return block;
}

std::string mergeContextBlock(const std::string& existing, const std::string& project, const std::string& block) {
  std::string rest = existing;
  size_t first = rest.find(kContextStartMarker);
  if (first != std::string::npos) {
    size_t end = rest.find(kContextEndMarker, first + kContextStartMarker.size());
    if (end != std::string::npos) {
      // A lone start marker above the block (a merge conflict leaves one)
      // must not take the project's text between them along with the block.
      size_t start = rest.rfind(kContextStartMarker, end);
      rest = rest.substr(0, start) + rest.substr(end + kContextEndMarker.size());
      // With a start marker but no end marker after it, nothing is removed. The new block is then
      // appended after the old text.
      rest = text::TrimRight(rest, "\n");
    }
  }
  // No file, an empty file, or a file that held only the block leaves nothing. In that case the
  // skeleton goes in front of the block.
  if (rest.empty()) return buildFreshClaudeMD(project) + "\n\n" + block;
  // Trailing line breaks are trimmed so that exactly one blank line separates the project's text
  // from the block.
  return text::TrimRight(rest, "\n") + "\n\n" + block;
}

baseSkillContext loadSingleSkillContext(const std::string& id, CLI cli) {
  baseSkillContext sk;
  sk.ID = id;
  // Failures are kept in the record instead of being returned as errors, so one bad skill never
  // drops the others.
  if (!validSkillID(id)) {
    sk.Err = platform::Error{fmt::format("identifiant de skill invalide : {}", platform::Quote(id))};
    return sk;
  }
  std::string dir = fsx::Join({config::SkillsDir(), id});
  sk.Path = pickSkillVariant(dir, cli);
  if (sk.Path.empty()) {
    sk.Err = platform::Error{fmt::format("aucun SKILL.md compatible trouvé dans {}", dir)};
    return sk;
  }
  auto content = fsx::ReadFile(sk.Path);
  if (!content) {
    sk.Err = content.error();
    return sk;
  }
  sk.Content = std::move(*content);
  return sk;
}

std::vector<baseSkillContext> loadBaseSkillContextsFromIDs(const std::vector<std::string>& ids, CLI cli) {
  std::vector<baseSkillContext> out;
  out.reserve(ids.size());
  // The result has one entry per ID, in the given order, failed ones included.
  for (const auto& id : ids) out.push_back(loadSingleSkillContext(id, cli));
  return out;
}

std::vector<baseSkillContext> loadBaseSkillContextsForKey(const std::string& key, CLI cli) {
  // The settings live in sessions.json: the other state files are not read.
  config::Config cfg;
  // Only the project settings are filled in; every other part of the Config stays default.
  cfg.Sessions.project_settings = config::LoadProjectSettings();
  return loadBaseSkillContextsFromIDs(cfg.BaseSkillsForProjectKey(key), cli);
}

std::vector<baseSkillContext> loadBaseSkillContexts(const std::string& project, CLI cli) {
  return loadBaseSkillContextsForKey(project, cli);
}

Status injectContext(const std::string& workDir, const config::Account* user, const std::string& project,
                     const std::string& branch, const std::string& previewURL, int64_t previewPort, bool askOnly,
                     bool automator, CLI cli, const std::optional<ScheduledActionContext>& scheduled,
                     const std::vector<std::string>* baseSkillIDs) {
  // An empty folder would mean the process's current folder, which is nobody's work folder.
  if (workDir.empty()) return platform::Fail("inject context: no work folder");
  std::string path = fsx::Join({workDir, contextFileName(cli)});
  auto read = fsx::ReadFile(path);
  // A missing or unreadable file is merged as if it were empty.
  std::string existing = read ? *read : std::string();

  // Precedence is the caller's IDs first, then the automator key, then the project name.
  std::vector<baseSkillContext> skills =
      baseSkillIDs ? loadBaseSkillContextsFromIDs(*baseSkillIDs, cli)
      : automator  ? loadBaseSkillContextsForKey(config::AutomatorProjectSettingsKey(project), cli)
                   : loadBaseSkillContexts(project, cli);
  // The scheduled-actions skill is placed ahead of the project's own base skills.
  if (scheduled) skills.insert(skills.begin(), loadSingleSkillContext("scheduled-actions", cli));

  std::string block = buildBlock(user, project, branch, previewURL, previewPort, askOnly, automator, skills, scheduled);
  return WriteManagedFile(path, mergeContextBlock(existing, project, block),
                          ManagedWrite{.newMode = 0644, .allowedRoot = workDir});
}

Status InjectContext(const std::string& workDir, const config::Account& user, const std::string& project,
                     const std::string& branch, const std::string& previewURL, int64_t previewPort, CLI cli,
                     const std::vector<std::string>* baseSkillIDs) {
  return injectContext(workDir, &user, project, branch, previewURL, previewPort, false, false, cli, std::nullopt,
                       baseSkillIDs);
}

Status InjectAskOnlyContext(const std::string& workDir, const config::Account& user, const std::string& project,
                            const std::string& branch) {
  // Ask-only sessions always write CLAUDE.md and have no preview.
  return injectContext(workDir, &user, project, branch, "", 0, true, false, CLI::Claude, std::nullopt);
}

Status InjectAutomatorContext(const std::string& workDir, const config::Account& user, const std::string& name, CLI cli,
                              const std::vector<std::string>* baseSkillIDs) {
  // An automator session names the workspace as its project and always uses the branch
  // "automator".
  return injectContext(workDir, &user, name, "automator", "", 0, false, true, cli, std::nullopt, baseSkillIDs);
}

Status InjectScheduledActionContext(const std::string& workDir, const config::Account* user, const std::string& project,
                                    const std::string& branch, bool automator, CLI cli, ScheduledActionContext action) {
  return injectContext(workDir, user, project, branch, "", 0, false, automator, cli, std::move(action));
}

}  // namespace agent
