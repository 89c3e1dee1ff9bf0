#include <signal.h>
#include <stdio_ext.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>

#include "agent/claudedir.h"
#include "agent/cli.h"
#include "config/config.h"
#include "gamification/gamification.h"
#include "kvxmain/kvxmain.h"
#include "launch/steps.h"
#include "launch/workfolder.h"
#include "machine/github.h"
#include "platform/background.h"
#include "platform/context.h"
#include "platform/error.h"
#include "platform/fsx.h"
#include "platform/json.h"
#include "platform/listing.h"
#include "platform/proc.h"
#include "platform/style/style.h"
#include "platform/text.h"
#include "scheduled/runner.h"
#include "scheduled/scheduled.h"
#include "terminal/terminal.h"
#include "theme/theme.h"
#include "tmux/tmux.h"

namespace kvx::main {
namespace {

namespace fsx = platform::fsx;
namespace proc = platform::proc;
namespace text = platform::text;
using platform::text::SafeText;

std::string readLine(std::istream& in) {
  std::string line;
  std::getline(in, line);
  return text::Trim(line);
}

// While the agent owns the terminal, Ctrl+C and Ctrl+\ are the agent's: the
// loop ignores them the way a shell does for its foreground job.
class ForegroundChild {
 public:
  ForegroundChild() {
    struct sigaction ign {};
    ign.sa_handler = SIG_IGN;
    sigaction(SIGINT, &ign, &oldInt_);
    sigaction(SIGQUIT, &ign, &oldQuit_);
  }
  ~ForegroundChild() {
    sigaction(SIGINT, &oldInt_, nullptr);
    sigaction(SIGQUIT, &oldQuit_, nullptr);
  }

 private:
  struct sigaction oldInt_ {};
  struct sigaction oldQuit_ {};
};

// The pane's titles and agent mark, sent in order on a thread of their own:
// a busy tmux server answers in tens of milliseconds, and the agent starts
// meanwhile. The mark is set while the agent runs; the loop waits for the
// calls sent before it unmarks the pane or ends.
class PaneCalls {
 public:
  PaneCalls() = default;
  PaneCalls(const PaneCalls&) = delete;
  PaneCalls& operator=(const PaneCalls&) = delete;
  ~PaneCalls() { wait(); }

  void send(std::function<void()> call) {
    auto previous = std::make_shared<std::thread>(std::move(last_));
    try {
      last_ = std::thread([previous, call] {
        if (previous->joinable()) previous->join();
        call();
      });
    } catch (const std::system_error&) {
      // No thread to be had: the call is made here, after the ones before it.
      if (previous->joinable()) previous->join();
      call();
    }
  }
  void wait() {
    if (last_.joinable()) last_.join();
  }

 private:
  std::thread last_;
};

// The history is read only here, under its lock: the loop needs no copy of it.
void saveTouch(const std::string& id, const std::string& action) {
  if (id.empty()) return;
  (void)config::TouchSavedConversation(id, action);
}

}  // namespace

bool validAccountName(const std::string& name) { return agent::ValidAccountFolderName(name); }

std::vector<std::string> ensureSharedCommands(const std::string& claudeDir) {
  std::vector<std::string> keptOwn;
  std::string shared = fsx::Join({config::BaseDir(), "commands"});
  auto entries = fsx::ReadDir(shared);
  if (!entries) return keptOwn;
  std::string commands = fsx::Join({claudeDir, "commands"});
  if (!fsx::MkdirAll(commands, 0755)) return keptOwn;
  for (const auto& e : *entries) {
    if (e.is_dir || !e.name.ends_with(".md")) continue;
    if (fsx::IsDir(fsx::Join({shared, e.name}))) continue;
    std::string target = shared + "/" + e.name;
    std::string link = fsx::Join({commands, e.name});
    if (fsx::IsSymlink(link)) {
      std::string points = fsx::ReadLink(link).value_or(std::string());
      if (points == target) continue;
      // Only links into the shared folder are ours to replace.
      if (!points.starts_with(shared + "/")) {
        keptOwn.push_back(e.name);
        continue;
      }
    } else if (fsx::Exists(link)) {
      // The developer's own command of that name wins over the shared one.
      keptOwn.push_back(e.name);
      continue;
    }
    (void)fsx::RemoveFile(link);
    (void)fsx::Symlink(target, link);
  }
  return keptOwn;
}

std::vector<std::string> switchCredentials(const std::string& accountName) {
  if (!validAccountName(accountName)) return {};
  return ensureSharedCommands(agent::SwitchClaudeDir(accountName));
}

// Once per loop: which shared commands this developer's own files hide.
void tellKeptCommands(const std::vector<std::string>& kept, std::set<std::string>& told, std::ostream& out) {
  for (const auto& name : kept) {
    if (!told.insert(name).second) continue;
    out << "  Commande partagée " << SafeText(name) << " non installée : ta propre commande du même nom est gardée.\n";
  }
  out << std::flush;
}

namespace {

// The switches of gh's login under way, one per login at most, each with
// what stops it: a gh that hangs must not hold the loop's end.
struct GitHubSwitches {
  std::mutex mu;
  std::condition_variable ended;
  std::map<std::string, std::shared_ptr<platform::Context>> running;
};

// Never destroyed: a switch's thread may still report after the loop ends.
GitHubSwitches& githubSwitches() {
  static auto* s = new GitHubSwitches;
  return *s;
}

// What the loop's end and the run of an installed program leave a switch
// still under way, before its gh is killed.
constexpr std::chrono::milliseconds kSwitchGrace{800};

// Lets the switches under way end within `grace`, then stops the others and
// waits for their gh to be killed and reaped.
void endGitHubSwitches(std::chrono::milliseconds grace) {
  auto& s = githubSwitches();
  std::unique_lock lock(s.mu);
  if (s.ended.wait_for(lock, grace, [&] { return s.running.empty(); })) return;
  for (auto& [login, stop] : s.running) stop->Hurry("session terminée");
  s.ended.wait(lock, [&] { return s.running.empty(); });
}

}  // namespace

void switchGitHubAccount(const config::Account& account) {
  if (account.github_user.empty()) return;
  // For the shells the developer opens: the agent is handed its own token,
  // so its start waits for no switch.
  const std::string login = account.github_user;
  auto stop = std::make_shared<platform::Context>();
  auto& s = githubSwitches();
  {
    std::lock_guard lock(s.mu);
    // The one already under way does what a second would.
    if (!s.running.emplace(login, stop).second) return;
  }
  auto task = [login, stop] {
    (void)machine::GhAuthSwitch(login, stop.get());
    auto& s = githubSwitches();
    std::lock_guard lock(s.mu);
    s.running.erase(login);
    s.ended.notify_all();
  };
  if (!platform::background::Start(task)) task();
}

MenuChoice postSessionMenu(const std::string& project, const std::string& branch, const std::string& title,
                           const config::Config&, const config::Account& current, std::istream& in, std::ostream& out) {
  auto bold = style::Style().Bold();
  auto faint = style::Style().Faint();
  std::string where = title.empty() ? branch : title + " · " + branch;
  out << "\n";
  out << " Session terminée · " << bold.Render(SafeText(project)) << " · " << faint.Render(SafeText(where)) << "\n\n";
  out << "   1) ✨ Nouvelle conversation (même branche)\n";
  out << "   2) 📂 Reprendre une conversation\n";
  out << "   3) ⚡ Rate limité (429) → switcher de compte\n";
  out << "   4) 🌿 Changer de branche\n";
  out << "   5) 🦤 Quitter\n";
  out << "\n";
  out << "  " << faint.Render("Actuellement") << " sur le compte de " << bold.Render(SafeText(current.git_name)) << " ("
      << faint.Render(SafeText(current.plan)) << ")\n";
  out << "\n";
  while (true) {
    out << "  Choix [5] : " << std::flush;
    std::string answer = readLine(in);
    if (answer == "1") return MenuChoice::New;
    if (answer == "2") return MenuChoice::Resume;
    if (answer == "3") return MenuChoice::Switch;
    if (answer == "4") return MenuChoice::Change;
    if (answer == "5" || answer.empty() || !in.good()) return MenuChoice::Quit;
    // Not an answer the developer gave to this menu (a line typed for the
    // agent, a slip): ending the session on it would lose the session.
    out << "  Choix non reconnu : réponds de 1 à 5 (Entrée seule pour quitter).\n";
  }
}

std::optional<config::Account> pickOtherUser(const config::Config& cfg, const std::string& currentName,
                                             std::istream& in, std::ostream& out) {
  std::vector<config::Account> others;
  for (const auto& a : cfg.Accounts.accounts)
    if (a.name != currentName) others.push_back(a);
  if (others.empty()) {
    out << "  Pas d'autre compte disponible.\n" << std::flush;
    return std::nullopt;
  }
  out << "\n  Switcher vers :\n";
  // The session loop identifies nobody: no account has a grade icon here.
  const theme::GradeTables noGrades;
  for (size_t i = 0; i < others.size(); ++i)
    out << fmt::format("    {}) {} {} ({})\n", i + 1, SafeText(theme::UserEmoji(noGrades, others[i].name)),
                       SafeText(others[i].git_name), SafeText(others[i].plan));
  out << "\n  Choix : " << std::flush;
  std::string answer = readLine(in);
  for (size_t i = 0; i < others.size(); ++i)
    if (answer == std::to_string(i + 1)) return others[i];
  return others.front();
}

namespace {

// The session loop's own report of a failed preparation part, on standard error.
launch::PartFailed warnOnStderr(const launch::Plan& plan) {
  return [kind = plan.kind, cli = agent::Name(plan.cli)](launch::Part part, const platform::Error& e) {
    switch (part) {
      case launch::Part::PreviewEnv: std::cerr << "warn: write preview env failed: " << e.message << "\n"; return;
      case launch::Part::Context:
        if (kind == launch::Kind::Automator)
          std::cerr << "warn: inject automator context failed: " << e.message << "\n";
        return;
      case launch::Part::Skills: return;
      case launch::Part::Mcp: std::cerr << "warn: sync MCP claude→" << cli << " failed: " << e.message << "\n"; return;
    }
  };
}

// The plan of one pass. A scheduled action's session describes the action
// as the run that opened it did; the action is read again so that an edit
// reaches the next agent, and one removed since leaves the ordinary context.
launch::Plan passPlan(const launch::Plan& plan) {
  if (!plan.scheduled) return plan;
  launch::Plan pass = plan;
  auto action = scheduled::FindAction(plan.scheduled->ActionID);
  if (!action) {
    std::cerr << "warn: scheduled action context failed: " << action.error().message << "\n";
    pass.scheduled.reset();
    return pass;
  }
  pass.scheduled = scheduled::AgentContext(*action, plan.workDir);
  return pass;
}

}  // namespace

std::string agentFailureLine(const std::string& program, const std::string& workdir, const platform::Status& run) {
  if (run) return {};
  if (!proc::LookPath(program)) {
    return fmt::format(
        "⚠️  {} n'est pas installé sur ce serveur (introuvable dans le PATH) : installe-le puis "
        "choisis 1 pour relancer.\n",
        program);
  }
  if (!workdir.empty() && !fsx::IsDir(workdir)) {
    return fmt::format("⚠️  Impossible de lancer {} : le dossier de travail {} n'existe pas.\n", program, workdir);
  }
  const std::string& reason = run.error().message;
  if (text::StartsWith(reason, "exit status ")) {
    return fmt::format("⚠️  {} s'est arrêté en erreur (code de sortie {}).\n", program,
                       reason.substr(std::string_view("exit status ").size()));
  }
  if (text::StartsWith(reason, "signal: ")) {
    return fmt::format("⚠️  {} a été arrêté par un signal ({}).\n", program,
                       reason.substr(std::string_view("signal: ").size()));
  }
  return fmt::format("⚠️  Impossible de lancer {} : {}.\n", program, reason);
}

namespace {

// What waits in the terminal's input when the menu shows was typed while the
// agent ran (the launcher's lines for a fresh session, keys pressed as it
// ended): the agent never read it, and none of it answers the menu.
void discardTypedAhead() {
  if (std::streamsize held = std::cin.rdbuf()->in_avail(); held > 0) std::cin.ignore(held);
  __fpurge(stdin);
  if (::isatty(STDIN_FILENO)) (void)::tcflush(STDIN_FILENO, TCIFLUSH);
}

// The session's left status names the account its agent runs as, in the
// launch's words; a scheduled action's session names no developer.
void showAccountInStatus(const launch::Plan& plan) {
  if (plan.scheduled) return;
  const std::string& name = plan.user.name;
  const gamification::GradeInfo grade = gamification::GetGrade(name);
  theme::GradeTables grades;
  theme::SetUserGradeIcon(grades, name, grade.icon);
  theme::SetUserGradeLabel(grades, name, name + " — " + grade.name);
  std::string left;
  switch (plan.kind) {
    case launch::Kind::AskOnly: left = launch::AskOnlyStatusLeft(grades, name, plan.project, plan.branch); break;
    case launch::Kind::Automator:
      left = launch::AutomatorStatusLeft(grades, name, plan.project, plan.conversationTitle);
      break;
    case launch::Kind::Code:
      left = launch::CodeStatusLeft(grades, name, plan.project, plan.branch, plan.conversationTitle);
      break;
  }
  tmux::SetCurrentStatusLeft(left);
}

// The base skills the launch handed over; none (read from the settings, as
// a restart or a scheduled run does) when absent or not a list of strings.
std::optional<std::vector<std::string>> handedBaseSkills(const std::string& flag) {
  if (flag.empty()) return std::nullopt;
  auto parsed = platform::json::Parse(flag);
  if (!parsed || !parsed->is_array()) return std::nullopt;
  std::vector<std::string> ids;
  for (const auto& id : *parsed) {
    if (!id.is_string()) return std::nullopt;
    ids.push_back(id.get<std::string>());
  }
  return ids;
}

// The program file this loop runs, as it started: an upgrade renames a new
// file over its path, and the loop's own image stays the old program.
struct ProgramFile {
  std::string path;
  dev_t dev = 0;
  ino_t ino = 0;
};

std::optional<ProgramFile> runningProgram() {
  auto image = fsx::StatFollowing("/proc/self/exe");
  auto path = fsx::ReadLink("/proc/self/exe");
  if (!image || !path || path->empty() || path->front() != '/') return std::nullopt;
  std::string at = *path;
  // Already replaced when looked at: the kernel names the old file so.
  constexpr std::string_view kDeleted = " (deleted)";
  if (image->st_nlink == 0 && at.ends_with(kDeleted)) at.resize(at.size() - kDeleted.size());
  return ProgramFile{at, image->st_dev, image->st_ino};
}

// A session lives for days: once its program file has been replaced, the
// pass about to begin is run by the installed program instead, started in
// this process with the flags of this pass (the account it runs as now,
// whether it resumes). When that cannot be done the loop goes on as it is,
// and tries again only for another new file.
void runInstalledProgram(std::optional<ProgramFile>& program, const launch::Plan& plan, PaneCalls& pane) {
  if (!program) return;
  auto now = fsx::StatFollowing(program->path);
  if (!now || !S_ISREG(now->st_mode) || (now->st_dev == program->dev && now->st_ino == program->ino)) return;
  std::vector<std::string> argv = launch::SessionLoopArgv(plan);
  argv.front() = program->path;
  // Nothing of this process outlives the exec: its threads' calls are made first.
  pane.wait();
  endGitHubSwitches(kSwitchGrace);
  platform::background::WaitAll();
  std::cout << std::flush;
  std::cerr << std::flush;
  auto failed = proc::Exec(program->path, argv);
  std::cerr << "warn: run the installed kvx failed: " << failed.error().message << "\n" << std::flush;
  program->dev = now->st_dev;
  program->ino = now->st_ino;
}

// The tasks started in the background end before the loop does; a switch
// of gh's login still under way gets a moment, then is stopped.
struct BackgroundWaited {
  BackgroundWaited() = default;
  BackgroundWaited(const BackgroundWaited&) = delete;
  BackgroundWaited& operator=(const BackgroundWaited&) = delete;
  ~BackgroundWaited() {
    endGitHubSwitches(kSwitchGrace);
    platform::background::WaitAll();
  }
};

}  // namespace

launch::Plan sessionLoopPlan(const Flags& f) {
  launch::Plan plan{
      .user = {.name = f.user},
      .project = f.project,
      .projectDir = f.workdir,
      .branch = f.branch,
      .workDir = f.workdir,
      .kind = f.automator ? launch::Kind::Automator
              : f.askOnly ? launch::Kind::AskOnly
                          : launch::Kind::Code,
      .cli = agent::ParseCLI(f.cli),
      .conversationID = f.conversationID,
      .conversationTitle = f.conversationTitle,
      .resume = f.initialResume,
      .baseSkills = handedBaseSkills(f.baseSkills),
  };
  if (!f.scheduledAction.empty()) plan.scheduled = agent::ScheduledActionContext{.ActionID = f.scheduledAction};
  return plan;
}

int runSessionLoop(launch::Plan plan) {
  const std::string& project = plan.project;
  const std::string& branch = plan.branch;
  const std::string& workdir = plan.workDir;
  const std::string& conversationID = plan.conversationID;
  const std::string& conversationTitle = plan.conversationTitle;
  const std::string cli(agent::Name(plan.cli));
  std::optional<ProgramFile> program = runningProgram();
  BackgroundWaited backgroundWaited;
  PaneCalls pane;
  pane.send(
      [title = terminal::WorktreeTitle(workdir, project, branch, "session")] { tmux::SetCurrentWindowTitle(title); });

  config::Config cfg;
  if (auto loaded = config::LoadWithoutSessions(); loaded) cfg = std::move(*loaded);

  const std::string user = plan.user.name;
  const config::Account* found = config::FindAccount(cfg.Accounts.accounts, user);
  if (!found || !validAccountName(user)) {
    std::cerr << "Utilisateur " << platform::Quote(user) << " non trouvé\n" << std::flush;
    return 1;
  }
  config::Account& current = plan.user;
  current = *found;
  std::set<std::string> toldCommands;
  bool& resume = plan.resume;
  const bool askOnly = plan.kind == launch::Kind::AskOnly;
  const bool automator = plan.kind == launch::Kind::Automator;

  while (true) {
    runInstalledProgram(program, plan, pane);
    // ~/.claude and the GitHub CLI's login belong to the whole Unix account:
    // a colleague's launch may have moved them while the agent ran or the
    // menu waited, so every start takes them back for the account it runs as.
    tellKeptCommands(switchCredentials(current.name), toldCommands, std::cout);
    (void)launch::PrepareWorkFolder(passPlan(plan), cfg.Previews, launch::Preparation{}, warnOnStderr(plan));
    // A session lives for days: the next runs read the base skills of then.
    plan.baseSkills.reset();
    std::cerr << std::flush;
    // The agent acts on GitHub as its own developer whoever switched gh's
    // login last: their token, asked for now, goes to the agent process
    // alone. Without it the agent's gh acts as that last login, which is said.
    machine::GitHubToken github = machine::GitHubTokenFor(current.github_user);
    if (!github.warning.empty()) std::cerr << github.warning << "\n" << std::flush;
    switchGitHubAccount(current);

    std::string agentTitle = askOnly     ? terminal::WorktreeTitle(workdir, project, branch, "Q&A")
                             : automator ? terminal::AgentTitle(workdir, project, "automator", cli)
                                         : terminal::AgentTitle(workdir, project, branch, cli);

    platform::Status ran;
    {
      ForegroundChild foreground;
      pane.send([agent = cli, agentTitle] { tmux::MarkPaneAgent(agent, agentTitle); });
      ran = launch::RunAgent(plan, std::move(github.env));
      pane.wait();
      tmux::MarkPaneAgent("", terminal::WorktreeTitle(workdir, project, branch, "menu"));
    }
    // Without this line an agent that never started leaves only the menu.
    std::cout << std::flush;
    std::cerr << agentFailureLine(std::string(agent::Row(plan.cli).command), workdir, ran) << std::flush;
    saveTouch(conversationID, "active");

    discardTypedAhead();
    MenuChoice choice = postSessionMenu(project, branch, conversationTitle, cfg, current, std::cin, std::cout);
    // A session lives for days: the accounts offered are those of now. An
    // unreadable file keeps the ones already known.
    if (auto accounts = config::ReadAccounts(); accounts) cfg.Accounts = std::move(*accounts);
    if (choice == MenuChoice::New) {
      saveTouch(conversationID, "new");
      // Best effort: the activity line is not worth ending the session over.
      (void)config::LogActivity(current.name, project, branch, "new");
      resume = false;
    } else if (choice == MenuChoice::Resume) {
      saveTouch(conversationID, "resume");
      (void)config::LogActivity(current.name, project, branch, "resume");
      resume = true;
    } else if (choice == MenuChoice::Switch) {
      auto other = pickOtherUser(cfg, current.name, std::cin, std::cout);
      if (!other) {
        resume = false;
        continue;
      }
      std::cout << "\n  ⚡ Switch vers le compte de " << SafeText(other->git_name) << " (" << SafeText(other->plan)
                << ")\n\n"
                << std::flush;
      (void)config::LogActivity(other->name, project, branch, "switch-429");
      current = *other;
      showAccountInStatus(plan);
      resume = true;
    } else if (choice == MenuChoice::Change) {
      proc::Command c;
      c.argv = {fsx::Join({config::BaseDir(), "kvx"})};
      c.interactive = true;
      (void)proc::Run(c);
      return 0;
    } else {
      std::cout << "\n\n                    🦤 À plus !\n\n" << std::flush;
      return 0;
    }
  }
}

}  // namespace kvx::main
