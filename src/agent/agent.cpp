#include "agent/agent.h"

#include <sys/stat.h>

#include <cstdio>

#include "agent/claudedir.h"
#include "platform/fsx.h"
#include "platform/json.h"
#include "platform/proc.h"
#include "platform/text.h"

namespace agent {

namespace fsx = platform::fsx;
namespace proc = platform::proc;
using platform::Status;

std::string shellQuote(std::string_view text) { return platform::text::ShellQuote(text); }

namespace {

bool plainWordChar(char c) {
  if (platform::text::IsAsciiAlnum(c)) return true;
  switch (c) {
    case '_':
    case '.':
    case '/':
    case ':':
    case '@':
    case '%':
    case '+':
    case '=':
    case ',':
    case '-': return true;
    default: return false;
  }
}

}  // namespace

std::string shellWord(std::string_view text) {
  bool plain = !text.empty();
  for (char c : text) {
    if (!plainWordChar(c)) {
      plain = false;
      break;
    }
  }
  return plain ? std::string(text) : shellQuote(text);
}

std::string askOnlyToolsArg() {
  std::string out;
  for (auto p : AskOnlyAllowedTools) {
    if (!out.empty()) out += ' ';
    out += p;
  }
  return out;
}

namespace {

// One word of the session loop's command; `quoted` ones are shell-quoted in
// the line even when plain.
struct loopWord {
  std::string text;
  bool quoted = false;
};

std::vector<loopWord> sessionLoopWords(const LaunchOpts& o) {
  std::vector<loopWord> w = {
      {fsx::Join({config::BaseDir(), "kvx"})},
      {"--session-loop"},
      {"--user"},
      {o.User.name},
      {"--project"},
      {o.Project},
      {"--branch"},
      {o.Branch},
      {"--workdir"},
      {o.WorkDir},
      {"--cli"},
      {std::string(Name(o.CLI))},
  };
  if (o.AskOnly) w.push_back({"--ask-only"});
  if (o.Automator) w.push_back({"--automator"});
  if (o.Resume) w.push_back({"--initial-resume"});
  if (!o.ConversationID.empty()) {
    w.push_back({"--conversation-id"});
    w.push_back({o.ConversationID});
  }
  if (!o.ConversationTitle.empty()) {
    w.push_back({"--conversation-title"});
    w.push_back({o.ConversationTitle, true});
  }
  if (!o.ScheduledActionID.empty()) {
    w.push_back({"--scheduled-action"});
    w.push_back({o.ScheduledActionID});
  }
  if (o.BaseSkills) {
    // A JSON list: a skill's id may hold any character but '/'. One that is
    // not UTF-8 is not handed over; the loop then reads the settings itself.
    try {
      std::string list = platform::json::Json(*o.BaseSkills).dump();
      w.push_back({"--base-skills"});
      w.push_back({std::move(list), true});
    } catch (const platform::json::Json::exception&) {
    }
  }
  return w;
}

}  // namespace

std::string BuildSessionLoopCommand(const LaunchOpts& o) {
  std::vector<std::string> line;
  for (const auto& word : sessionLoopWords(o))
    line.push_back(word.quoted ? shellQuote(word.text) : shellWord(word.text));
  return platform::text::Join(line, " ");
}

std::vector<std::string> BuildSessionLoopArgv(const LaunchOpts& o) {
  std::vector<std::string> argv;
  for (auto& word : sessionLoopWords(o)) argv.push_back(std::move(word.text));
  return argv;
}

std::vector<std::string> UnattendedArgv(CLI cli, const std::string& workDir, const std::string& prompt,
                                        bool outsideRepository) {
  std::vector<std::string> argv;
  if (cli == CLI::Codex) {
    argv = {"codex", "exec", "--json", "--dangerously-bypass-approvals-and-sandbox", "--cd", workDir};
    if (outsideRepository) argv.push_back("--skip-git-repo-check");
  } else if (cli == CLI::OpenCode) {
    argv = {"opencode", "run"};
  } else {
    argv = {"claude", "-p", "--dangerously-skip-permissions", "--output-format", "stream-json"};
  }
  if (prompt.starts_with('-')) argv.push_back("--");
  argv.push_back(prompt);
  return argv;
}

std::vector<std::string> BuildEnv(const config::Account& user) {
  std::vector<std::string> env = proc::Environ();
  // git hands GIT_SSH_COMMAND to a shell, which expands the "~"; the key
  // file name is quoted so it stays one word whatever it holds.
  env.push_back("GIT_SSH_COMMAND=ssh -i ~/.ssh/" + shellWord(user.github_key) + " -o IdentitiesOnly=yes");
  env.push_back("GIT_AUTHOR_NAME=" + user.git_name);
  env.push_back("GIT_AUTHOR_EMAIL=" + user.git_email);
  env.push_back("GIT_COMMITTER_NAME=" + user.git_name);
  env.push_back("GIT_COMMITTER_EMAIL=" + user.git_email);
  return env;
}

namespace {

[[nodiscard]] Status runForeground(std::vector<std::string> argv, const LaunchOpts& o,
                                   std::vector<std::string> extraEnv) {
  proc::Command c;
  c.argv = std::move(argv);
  c.dir = o.WorkDir;
  c.base_env = BuildEnv(o.User);
  c.env = std::move(extraEnv);
  c.env.insert(c.env.end(), o.Env.begin(), o.Env.end());
  c.interactive = true;
  auto r = proc::Run(c);
  if (!r) return std::unexpected(r.error());
  return r->AsStatus();
}

}  // namespace

Status RunClaude(const LaunchOpts& o) {
  std::vector<std::string> argv = {"claude"};
  if (o.AskOnly) {
    argv.push_back("--allowed-tools");
    argv.push_back(askOnlyToolsArg());
  } else {
    argv.push_back("--dangerously-skip-permissions");
  }
  if (o.Resume) argv.push_back("--resume");
  // The session loop runs it in its pane: a global file that could not take
  // the team's servers is said there, as is a server of the developer's kept
  // over the team's, and Claude Code starts all the same.
  const auto warn = [&name = o.User.name](const platform::Error& e) {
    std::fprintf(stderr, "%s\n", ClaudeFileFailureLine(name, e).c_str());
  };
  const auto note = [](const std::string& line) { std::fprintf(stderr, "warn: %s\n", line.c_str()); };
  return runForeground(std::move(argv), o, ClaudeEnv(o.User.name, warn, note));
}

Status RunCodex(const LaunchOpts& o) {
  std::vector<std::string> argv = {"codex"};
  if (o.Resume) argv.push_back("resume");
  argv.push_back("--dangerously-bypass-approvals-and-sandbox");
  if (!o.WorkDir.empty()) {
    argv.push_back("--cd");
    argv.push_back(o.WorkDir);
  }
  return runForeground(std::move(argv), o, MCPBearerEnv());
}

Status RunOpenCode(const LaunchOpts& o) {
  std::vector<std::string> argv = {"opencode",       "run",       "--interactive", "--model",
                                   "openai/gpt-5.5", "--variant", "xhigh",         "--dangerously-skip-permissions"};
  if (!o.WorkDir.empty()) {
    argv.push_back("--dir");
    argv.push_back(o.WorkDir);
  }
  if (o.Resume) argv.push_back("--continue");
  return runForeground(std::move(argv), o, {});
}

Status NpmInstall(const std::string& workDir) {
  if (!fsx::Exists(fsx::Join({workDir, "package.json"}))) return {};
  // Any entry counts, a dangling link included.
  if (fsx::ExistsNoFollow(fsx::Join({workDir, "node_modules"}))) return {};
  std::fputs("  → npm install...\n", stdout);
  std::fflush(stdout);

  proc::Command c;
  if (fsx::Exists(fsx::Join({workDir, "package-lock.json"}))) {
    c.argv = {"npm", "ci", "--silent"};
  } else {
    c.argv = {"npm", "install", "--silent"};
  }
  c.dir = workDir;
  auto r = proc::Run(c);
  if (!r) return std::unexpected(r.error());
  // npm gets no input; what it prints is passed on once it is done.
  std::fwrite(r->out.data(), 1, r->out.size(), stdout);
  std::fflush(stdout);
  std::fwrite(r->err.data(), 1, r->err.size(), stderr);
  std::fflush(stderr);
  return r->AsStatus();
}

}  // namespace agent
