/*
 * Runs the launcher executable. Main parses the flags; an internal mode (session loop,
 * scheduled-actions loop or transfer server) takes over the process at once. Otherwise Main loads
 * the configuration, writes the accounts to the debug log and runs the full-screen application
 * through the Hooks. It then does one of three things with the result: ends, runs a pending action
 * on the plain terminal and starts the launcher again, or attaches to the chosen tmux session. If
 * that session has ended, it restarts with --session-ended. Hooks keep the application run, the
 * attach and the session check replaceable; DefaultHooks wires them to tui::Run and tmux.
 */
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>

#include "agent/claudedir.h"
#include "config/config.h"
#include "kvxmain/kvxmain.h"
#include "launch/plan.h"
#include "machine/github.h"
#include "platform/background.h"
#include "platform/debuglog.h"
#include "platform/fsx.h"
#include "platform/proc.h"
#include "platform/text.h"
#include "scheduled/testruns.h"
#include "terminal/terminal.h"
#include "tmux/attach.h"
#include "tmux/tmux.h"
#include "transfer/transfer.h"
#include "tui/app.h"
#include "tui/pendingactions.h"

namespace kvx::main {
namespace {

namespace proc = platform::proc;
using namespace std::chrono_literals;

// Writes the exact byte count and flushes at once, so the text reaches the terminal before any
// interactive child started next writes to it.
void print(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

void printErr(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

// Every connection of the transfer service is a descriptor: take all the
// room the hard limit allows (the service caps its connections by it).
void raiseOpenFileLimit() {
  rlimit rl{};
  // Leaves the limit alone when it cannot be read or the soft limit already equals the hard one;
  // with soft 1024 and hard 524288 the soft limit becomes 524288. A failing setrlimit is ignored
  // and the server runs with the old limit.
  if (::getrlimit(RLIMIT_NOFILE, &rl) != 0 || rl.rlim_cur >= rl.rlim_max) return;
  rl.rlim_cur = rl.rlim_max;
  (void)::setrlimit(RLIMIT_NOFILE, &rl);
}

}  // namespace

std::string envDefault(const std::string& name, const std::string& fallback) {
  // A variable set to the empty string counts as unset, so it also yields the fallback.
  std::string v = proc::Getenv(name.c_str());
  return v.empty() ? fallback : v;
}

void DeclareFlags(platform::flags::FlagSet& fs, Flags& f) {
  fs.Bool("session-loop", &f.sessionLoop, false, "Run in session-loop mode (internal)");
  fs.Bool("scheduled-actions-loop", &f.scheduledActionsLoop, false, "Run scheduled actions loop (internal)");
  fs.Duration("scheduled-actions-interval", &f.scheduledActionsInterval, 30s, "Scheduled actions poll interval");
  fs.Bool("terminal-transfer-server", &f.terminalTransferServer, false,
          "Run terminal upload/download transfer API (internal)");
  // The environment only supplies the default; an explicit flag still overrides it.
  fs.String("terminal-transfer-addr", &f.terminalTransferAddr,
            envDefault("ZOR_TERMINAL_TRANSFER_ADDR", "127.0.0.1:7683"), "Terminal transfer API listen address");
  fs.Bool("onboard", &f.onboard, false, "Go directly to onboarding screen");
  fs.String("user", &f.user, "", "User name (session-loop)");
  fs.String("project", &f.project, "", "Project name (session-loop)");
  fs.String("branch", &f.branch, "", "Branch name (session-loop)");
  fs.String("workdir", &f.workdir, "", "Working directory (session-loop)");
  fs.Bool("ask-only", &f.askOnly, false, "Read-only Q&A mode (session-loop)");
  fs.Bool("automator", &f.automator, false, "Automator workspace mode (session-loop)");
  fs.String("cli", &f.cli, "claude", "Which CLI to launch: claude, codex, or opencode (session-loop)");
  fs.Bool("initial-resume", &f.initialResume, false, "Resume on the first agent launch (session-loop)");
  fs.String("conversation-id", &f.conversationID, "", "Automator conversation ID (session-loop)");
  fs.String("conversation-title", &f.conversationTitle, "", "Automator conversation title (session-loop)");
  fs.String("scheduled-action", &f.scheduledAction, "", "Scheduled action ID (session-loop)");
  fs.String("base-skills", &f.baseSkills, "", "The project's base skills, a JSON list (session-loop)");
  fs.String("session-ended", &f.sessionEnded, "", "Session that ended before the attach (internal)");
}

// The exit status is ignored, so each command of a pending action runs even when an earlier one
// failed.
void runInteractiveCmd(const std::string& name, const std::vector<std::string>& args,
                       const std::vector<std::string>& env) {
  std::string joined = platform::text::Join(args, " ");
  print("\n  → Lancement de " + name + " " + joined + "...\n\n");
  proc::Command c;
  c.argv = {name};
  c.argv.insert(c.argv.end(), args.begin(), args.end());
  c.env = env;
  c.interactive = true;
  (void)proc::Run(c);
  print("\n");
}

// Prefers the kvx binary in the base folder and falls back to the PATH; when neither exists it
// returns silently and the launcher just ends.
void restartKVX(const std::vector<std::string>& extraArgs) {
  std::string program = platform::fsx::Join({config::BaseDir(), "kvx"});
  if (!platform::fsx::Exists(program)) {
    auto found = proc::LookPath("kvx");
    if (!found) return;
    program = *found;
  }
  proc::Command c;
  c.argv = {program};
  c.argv.insert(c.argv.end(), extraArgs.begin(), extraArgs.end());
  c.interactive = true;
  (void)proc::Run(c);
}

void runArchibald(const std::string& sessionID, const std::vector<std::string>& env) {
  std::vector<std::string> args = {"claude", "--dangerously-skip-permissions", "--system-prompt", archibaldPrompt()};
  // An empty id starts a fresh installer conversation; otherwise the earlier one is resumed and
  // only its first 8 runes are shown.
  if (sessionID.empty()) {
    print(
        "\n  🧰 Mode installateur — dis à Claude ce que tu veux installer.\n  Tape /exit quand c'est "
        "terminé.\n\n");
  } else {
    print("\n  📜 Réveil d'Archibald — reprise de la session " + platform::text::TakeRunes(sessionID, 8) +
          "…\n  Tape /exit quand c'est terminé.\n\n");
    args.push_back("--resume");
    args.push_back(sessionID);
  }
  proc::Command c;
  c.argv = std::move(args);
  // Runs in the library folder under the base folder, whatever the launcher's current folder is.
  c.dir = platform::fsx::Join({config::BaseDir(), "library"});
  c.env = env;
  c.interactive = true;
  (void)proc::Run(c);
}

void runPendingAction(const tui::RunPending& pending) {
  // The action's number indexes the pending-actions table directly, so it must lie within that
  // table.
  const tui::PendingRow& row = tui::PendingActions()[static_cast<size_t>(pending.action)];
  terminal::SetTitle(terminal::AppTitle(std::string(row.title)));
  if (!row.intro.empty()) print(std::string(row.intro));
  // ~/.claude is the account's, not the launcher's: it links to whoever
  // switched last, a colleague perhaps, and may move while Claude Code runs.
  std::vector<std::string> env;
  if (row.claudeDir) {
    (void)agent::PointClaudeDir(pending.user);
    // Failures while building the environment only print warnings to stderr; the action still
    // runs.
    env = agent::ClaudeEnv(
        pending.user, [](const platform::Error& e) { printErr("warn: " + e.message + "\n"); },
        [](const std::string& line) { printErr("warn: " + line + "\n"); });
  }
  if (row.installer) {
    // The installer is an agent like any other: it acts on GitHub as its developer.
    if (auto accounts = config::ReadAccounts(); accounts)
      if (const auto* account = config::FindAccount(accounts->accounts, pending.user))
        for (auto& entry : machine::GitHubTokenEnv(account->github_user)) env.push_back(std::move(entry));
    runArchibald(pending.sessionID, env);
  } else {
    // Each command is split into its program (the first word) and its arguments.
    for (const auto& argv : row.commands()) runInteractiveCmd(argv.front(), {argv.begin() + 1, argv.end()}, env);
  }
  restartKVX({row.restart.begin(), row.restart.end()});
}

int Main(const std::vector<std::string>& args, const Hooks& hooks) {
  terminal::SetTitle(terminal::AppTitle("launcher"));

  Flags f;
  platform::flags::FlagSet fs("kvx");
  DeclareFlags(fs, f);
  auto parsed = fs.Parse(args);
  // Exit status 0 after help, 2 on a flag error, 1 when the configuration or the application
  // fails.
  if (parsed.outcome == platform::flags::FlagSet::Outcome::Help) {
    printErr(fs.Usage());
    return 0;
  }
  if (parsed.outcome == platform::flags::FlagSet::Outcome::Error) {
    printErr(parsed.message + "\n" + fs.Usage());
    return 2;
  }

  // Internal modes are checked first, so they never touch the launcher's debug log or load the
  // configuration.
  if (f.sessionLoop) {
    return runSessionLoop(sessionLoopPlan(f));
  }
  if (f.scheduledActionsLoop) return runScheduledActionsLoop(f.scheduledActionsInterval);
  if (f.terminalTransferServer) {
    raiseOpenFileLimit();
    // An error from ListenAndServe ends the process with status 1; a normal return ends it with 0.
    if (auto served = transfer::NewServer().ListenAndServe(f.terminalTransferAddr); !served) {
      printErr("terminal transfer server: " + served.error().message + "\n");
      return 1;
    }
    return 0;
  }

  namespace dlog = platform::debuglog;
  dlog::Restart();
  dlog::Write("=== kvx started ===\n");
  dlog::Write("SSH_CLIENT=" + proc::Getenv("SSH_CLIENT") + "\n");
  dlog::Write("TERM=" + proc::Getenv("TERM") + "\n");

  // The conversation history is read by the application after its first frame.
  auto cfg = config::LoadWithoutSessions();
  if (!cfg) {
    printErr("Erreur config: " + cfg.error().message + "\n");
    return 1;
  }
  dlog::Write(fmt::format("accounts={}\n", cfg->Accounts.accounts.size()));
  for (size_t i = 0; i < cfg->Accounts.accounts.size(); ++i) {
    const auto& a = cfg->Accounts.accounts[i];
    dlog::Write(fmt::format("  [{}] name={} welcomed={} tutorial={}\n", i, a.name, a.welcomed, a.tutorial_done));
  }

  // The remaining positional words become the application's options; a restart after an ended
  // session passes its words after "--".
  tui::Options opts = tui::ParseArgs(fs.Args());
  opts.Onboard = f.onboard;
  opts.SessionEnded = f.sessionEnded;
  opts.ReadHistory = true;
  auto result = hooks.runApp(*cfg, opts);
  if (!result) {
    printErr("Erreur: " + result.error().message + "\n");
    return 1;
  }
  // No outcome means the application ended without a choice.
  if (!*result) return 0;
  if (const auto* pending = std::get_if<tui::RunPending>(&**result)) {
    runPendingAction(*pending);
    return 0;
  }
  // Any outcome that is not a pending action is read as a session to attach.
  const auto& chosen = std::get<tui::AttachSession>(**result);
  if (chosen.name.empty() || !hooks.attach) return 0;
  // The session may have ended since it was chosen (its agent quit, archived
  // by another launcher): tmux would only say "can't find session". The
  // developer is told, and comes back where the session was chosen.
  auto gone = [&] { return hooks.sessionExists && !hooks.sessionExists(chosen.name); };
  if (!gone()) {
    auto attached = hooks.attach(chosen.name);
    // A failed attach counts as done while the session still exists. Only when the check, made
    // again after the attach, finds it gone (for example it ended between choice and attach) does
    // the launcher report it and restart.
    if (attached || !gone()) return 0;
  }
  dlog::Write("attach: session " + chosen.name + " has ended\n");
  print("\n  ⚠ La session " + platform::text::SafeText(chosen.name) + " s'est terminée avant de s'ouvrir.\n\n");
  // The words name a project and branch, which may begin with "-" (a folder
  // made outside kvx): after "--" no word is taken for a flag.
  std::vector<std::string> again{"--session-ended=" + chosen.name, "--"};
  again.insert(again.end(), chosen.back.begin(), chosen.back.end());
  restartKVX(again);
  return 0;
}

Hooks DefaultHooks() {
  Hooks h;
  h.runApp = [](config::Config& cfg, const tui::Options& opts) {
    auto result = tui::Run(cfg, opts);
    // A test of a scheduled action still under way ends with the launcher:
    // its agent is stopped, its run recorded and its lock released first.
    if (scheduled::StopTestRuns()) platform::background::Wait(scheduled::kTestRunStop);
    return result;
  };
  h.attach = [](const std::string& name) { return tmux::Attach(name); };
  h.sessionExists = [](const std::string& name) { return tmux::SessionExists(name); };
  return h;
}

}  // namespace kvx::main
