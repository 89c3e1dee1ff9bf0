#include "terminal/terminal.h"

#include <unistd.h>

#include "config/config.h"
#include "platform/fsx.h"
#include "platform/text.h"

namespace terminal {

namespace text = platform::text;

std::string CleanTitle(const std::string& title) {
  std::string trimmed = text::Trim(title);
  std::u32string kept;
  // C1 controls too: a terminal may take U+009C (ST) or U+009B (CSI) as
  // ending the title sequence or starting another.
  for (char32_t cp : text::Decode(trimmed))
    if (cp >= 32 && !(cp >= 0x80 && cp <= 0x9F)) kept.push_back(cp);
  if (kept.size() > 80) {
    kept.resize(79);
    kept.push_back(U'…');
  }
  return text::Encode(kept);
}

std::string TitleSequence(const std::string& title) {
  std::string t = CleanTitle(title);
  if (t.empty()) return {};
  return "\x1b]0;" + t + "\x07";
}

void SetTitle(const std::string& title) {
  // Only a terminal shows a title: the services' standard output is their
  // journal, where the sequence would only be noise.
  if (!platform::fsx::IsTerminal(STDOUT_FILENO)) return;
  std::string seq = TitleSequence(title);
  if (seq.empty()) return;
  // A title that cannot be written changes nothing else.
  (void)platform::fsx::WriteAll(STDOUT_FILENO, seq, "title");
}

std::string WorktreeName(const std::string& workDir, const std::string& project, const std::string& branch) {
  if (!workDir.empty()) {
    std::string base = platform::fsx::Base(platform::fsx::Clean(workDir));
    if (base != "." && base != "/") return base;
  }
  std::string safeBranch = config::BranchFolderName(branch);
  if (project.empty()) return safeBranch;
  if (branch.empty()) return project;
  return project + "-" + safeBranch;
}

std::string AgentLabel(const std::string& cli) {
  if (cli == "codex") return "Codex";
  if (cli == "opencode") return "OpenCode";
  return "Claude";
}

std::string AgentTitle(const std::string& workDir, const std::string& project, const std::string& branch,
                       const std::string& cli) {
  return WorktreeName(workDir, project, branch) + " · " + AgentLabel(cli);
}

std::string AppTitle(const std::string& mode) { return "Korvel · " + mode; }

std::string WorktreeTitle(const std::string& workDir, const std::string& project, const std::string& branch,
                          const std::string& mode) {
  return WorktreeName(workDir, project, branch) + " · " + mode;
}

}  // namespace terminal
