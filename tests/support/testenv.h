#pragma once
// Shared test fixtures: temporary HOME and roots, environment overrides,
// fake programs first on PATH, and a private tmux server. Tests never touch
// the machine's real state.
#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace testenv {

// A fresh temporary folder removed at the end of the scope.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& rel) const { return path_ + "/" + rel; }

 private:
  std::string path_;
};

// Sets (or, with nullopt, unsets) environment variables and restores them at the end.
class ScopedEnv {
 public:
  ScopedEnv() = default;
  ScopedEnv(const std::string& name, std::optional<std::string> value) { Set(name, std::move(value)); }
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;
  void Set(const std::string& name, std::optional<std::string> value);

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// A temporary HOME (root/home) and every fixed location of `config` moved
// under root; everything restored at the end.
class Sandbox {
 public:
  Sandbox();
  ~Sandbox();
  const std::string& root() const { return dir_.path(); }
  std::string home() const { return dir_.path() + "/home"; }
  std::string path(const std::string& rel) const { return dir_.path() + "/" + rel; }
  ScopedEnv& env() { return *env_; }

 private:
  TempDir dir_;
  std::optional<ScopedEnv> env_;
};

// Writes a file (parents created) with the given mode.
void WriteFile(const std::string& path, const std::string& content, unsigned mode = 0644);
std::string ReadFile(const std::string& path);
bool Exists(const std::string& path);

// A folder of fake executables put first on PATH. Each fake records one
// invocation per call into <dir>/<name>.calls: a block of lines
//   argv: each argument on its own line prefixed "arg: "
//   "cwd: <dir>", then "env: NAME=VALUE" for each recorded variable, then "---".
class FakeBin {
 public:
  FakeBin();
  ~FakeBin();
  // Installs a fake that records its call, prints `stdout_text`, and exits
  // with `exit_code`. `extra_script` is shell run before exiting.
  void Add(const std::string& name, int exit_code = 0, const std::string& stdout_text = "",
           const std::vector<std::string>& record_env = {}, const std::string& extra_script = "");
  // Installs an arbitrary shell script body as the program.
  void AddScript(const std::string& name, const std::string& body);
  struct Call {
    std::vector<std::string> args;
    std::string cwd;
    std::map<std::string, std::string> env;
  };
  std::vector<Call> Calls(const std::string& name) const;
  const std::string& dir() const { return dir_.path(); }

 private:
  TempDir dir_;
  ScopedEnv env_;
};

// A fake `gh` (recorded as FakeBin::Add records, with GH_TOKEN) that keeps
// several logins as gh 2.40 and later do: `auth token --user NAME` prints
// that login's token, "gho_" + NAME; `auth switch --user NAME` makes it the
// active one (in <bin>/gh.active); `auth status` lists every login as "✓
// Logged in to github.com account NAME (keyring)" with "- Active account:
// true|false". A name that is not one of the logins fails. `older`: a gh
// before 2.40, one login (the active one), --user and `switch` refused.
void AddMultiLoginGh(FakeBin& bin, const std::vector<std::string>& logins, const std::string& active,
                     bool older = false);

// Shell lines for a fake `claude` that finds its folders by Claude Code's
// rule: $dir is CLAUDE_CONFIG_DIR when that is set, else ~/.claude; $global,
// its global file, is .claude.json inside $dir when the variable is set,
// else ~/.claude.json. Both are looked up again at each use of the lines, as
// Claude Code follows ~/.claude at each write.
inline constexpr const char* kClaudeFolders =
    "if [ -n \"$CLAUDE_CONFIG_DIR\" ]; then dir=\"$CLAUDE_CONFIG_DIR\"; global=\"$dir/.claude.json\"; "
    "else dir=\"$HOME/.claude\"; global=\"$HOME/.claude.json\"; fi\n";

// Shell lines, after kClaudeFolders, for a fake `claude` that writes its
// global file as Claude Code does: `claude_save JQ-ARGS...` takes the lock,
// a folder made with mkdir beside the path it was given ($global.lock; one
// older than 10 s is taken over, and a lock still held after about 10 s
// fails the write), reads the file the path leads to, applies the jq program
// to it, writes the result to a temporary file beside that file and renames
// it over; a short pause between the read and the rename leaves room to a
// writer that does not wait for this lock. `claude mcp add -s user NAME
// URL` adds an http server that way and exits.
inline constexpr const char* kClaudeGlobalWrites =
    "claude_save() {\n"
    "  lock=\"$global.lock\"; tries=0\n"
    "  until mkdir \"$lock\" 2>/dev/null; do\n"
    "    age=$(( $(date +%s) - $(stat -c %Y \"$lock\" 2>/dev/null || date +%s) ))\n"
    "    if [ \"$age\" -gt 10 ]; then rmdir \"$lock\" 2>/dev/null; continue; fi\n"
    "    tries=$((tries + 1)); if [ \"$tries\" -gt 1000 ]; then echo 'claude: lock busy' >&2; return 1; fi\n"
    "    sleep 0.01\n"
    "  done\n"
    "  real=$(readlink -f \"$global\")\n"
    "  if [ -s \"$real\" ]; then cur=$(cat \"$real\"); else cur='{}'; fi\n"
    "  printf '%s' \"$cur\" | jq \"$@\" > \"$real.tmp.$$\" && sleep 0.02 && mv -f \"$real.tmp.$$\" \"$real\"\n"
    "  rc=$?; rmdir \"$lock\"; return $rc\n"
    "}\n"
    "if [ \"$1 $2 $3 $4\" = 'mcp add -s user' ]; then\n"
    "  claude_save --arg n \"$5\" --arg u \"$6\" '.mcpServers[$n] = {type: \"http\", url: $u}'; exit $?\n"
    "fi\n";

// A private tmux server: TMUX_TMPDIR points at a temporary folder and TMUX
// is unset; the server is killed at the end.
class PrivateTmux {
 public:
  PrivateTmux();
  ~PrivateTmux();
  // Runs tmux with the arguments and returns its standard output (trimmed of the final newline).
  std::string Run(const std::vector<std::string>& args, int* exit_code = nullptr) const;
  const std::string& socketDir() const { return dir_.path(); }

 private:
  TempDir dir_;
  ScopedEnv env_;
};

// Polls `done` every 20 ms until it holds or `limit` passes; its last answer.
bool Eventually(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(20));

// Runs `step` in a forked child that a timer ends after `limit`, and gives
// what it answered; none when it did not finish (it waited for ever, or
// crashed). A step that may block (a FIFO opened, a lock waited on) fails
// the test this way instead of hanging it.
std::optional<std::string> InChild(const std::function<std::string()>& step,
                                   std::chrono::seconds limit = std::chrono::seconds(20));

// What a hostile neighbour plants at a log's name, with the end of the refusal
// an appender must give (after the path). A link's target or the file's
// other name, where there is one, is `path + ".elsewhere"` holding "kept\n",
// which must stay as it was.
struct PlantedLog {
  const char* name;
  std::function<void(const std::string& path)> plant;
  std::string want;
};
std::vector<PlantedLog> PlantedLogs();

// What `step` writes on standard output while that is a terminal (a fresh
// pseudo-terminal), for the writes made only to a terminal.
std::string StdoutOnTerminal(const std::function<void()>& step);

// Shell lines that stand in for an interactive agent (Claude Code) in a tmux
// pane, started once the session loop has marked its run there ("@kvx-run"):
// for `lineMode` seconds it keeps line mode and echo, having written
// "starting" (nothing when 0); then it reads keys, keeping what was typed
// meanwhile (which the terminal echoed); `undrawn` seconds later it draws its
// prompt "ready> " and logs each line it reads to `log`.
std::string InteractiveAgent(int lineMode, int undrawn, const std::string& log);

// Runs a program (no shell) in dir and returns its combined output; fails the
// current test when it exits non-zero.
std::string MustRun(const std::vector<std::string>& argv, const std::string& dir = "",
                    const std::vector<std::string>& env = {});

// Creates a bare repository with one commit on `branch` (via a scratch clone)
// and returns its path.
std::string MakeBareRepo(const std::string& parent, const std::string& name, const std::string& branch = "main");

}  // namespace testenv
