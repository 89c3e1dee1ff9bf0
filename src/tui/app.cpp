#include "tui/app.h"

#include <fmt/format.h>

#include <array>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>

#include "agent/cli.h"
#include "gamification/gamification.h"
#include "git/git.h"
#include "launch/handoff.h"
#include "launch/plan.h"
#include "launch/recount.h"
#include "platform/debuglog.h"
#include "platform/fsx.h"
#include "platform/text.h"
#include "preview/preview.h"
#include "theme/theme.h"
#include "tmux/tmux.h"
#include "tui/mascot.h"

namespace tui {

using platform::dbg;

namespace term = platform::term;
namespace text = platform::text;

namespace {

Cmd tickCmd() {
  return term::Tick(kTickInterval, [](platform::TimePoint t) -> Msg { return tickMsg{t}; });
}

// The options as the debug log shows them: every field with its name.
std::string optionsText(const Options& o) {
  return fmt::format("{{DirectProject:{} DirectBranch:{} Resume:{} Tools:{} Tutorial:{} Onboard:{}}}", o.DirectProject,
                     o.DirectBranch, o.Resume, o.Tools, o.Tutorial, o.Onboard);
}

// A project named on the command line must be one folder of the projects
// root, so no word can point the application at another folder.
bool plainFolderName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos;
}

// A branch named on the command line names a worktree folder and reaches git
// later: no part may be "." or "..", and no leading "-" may read as an option.
bool plausibleBranchName(std::string_view name) {
  if (name.empty() || name.front() == '-') return false;
  for (const auto& part : text::Split(name, "/"))
    if (part.empty() || part == "." || part == "..") return false;
  return true;
}

// The recount reads git and the activity log; a failure in it must not end
// the application.
void syncStatsGuarded(const std::string& name) {
  try {
    launch::RecountStats(name, config::ActivityPath(), config::ProjectsDir());
  } catch (const std::exception& e) {
    dbg("SyncStats PANIC recovered: {}", e.what());
  } catch (...) {
    dbg("SyncStats PANIC recovered: {}", "unknown exception");
  }
}

void setGrade(const std::string& name, const std::string& icon, const std::string& gradeName) {
  theme::SetUserGradeIcon(name, icon);
  theme::SetUserGradeLabel(name, name + " — " + gradeName);
}

}  // namespace

// ---- construction and start ---------------------------------------------------

AppModel NewApp(ConfigPtr cfg, Options opts) {
  AppModel m;
  m.cfg = cfg ? std::move(cfg) : std::make_shared<config::Config>();
  m.opts = std::move(opts);
  m.color = theme::RandomColor();
  m.splash = newSplash(m.cfg);
  dbg("NewApp: accounts={} detectedUser={} opts={}", m.cfg->Accounts.accounts.size(), m.splash.detectedUser.has_value(),
      optionsText(m.opts));
  return m;
}

Cmd AppModel::Init() {
  bool startOption = opts.Onboard || opts.Tools || opts.Tutorial || opts.Resume || !opts.DirectProject.empty();
  std::optional<config::Account> account;
  if (startOption) {
    if (splash.detectedUser)
      account = splash.detectedUser;
    else if (!cfg->Accounts.accounts.empty())
      account = cfg->Accounts.accounts.front();
  }
  Cmd identification = account ? term::Emit(userIdentifiedMsg{*account}) : splash.init();
  return term::Batch(tickCmd(), std::move(identification));
}

platform::Result<std::optional<LaunchInfo>> Run(config::Config& cfg, const Options& opts) {
  // The entry point's record, not owned: it outlives the run.
  ConfigPtr shared(std::shared_ptr<config::Config>(), &cfg);
  AppModel app = NewApp(shared, opts);
  term::Program program(app);
  auto exit = program.Run();
  if (!exit) return std::unexpected(exit.error());
  if (exit->signal != 0) return std::optional<LaunchInfo>{};
  return app.Result;
}

// ---- the router ---------------------------------------------------------------

const config::Account& AppModel::user() const {
  static const config::Account none;
  return currentUser ? *currentUser : none;
}

Cmd AppModel::Update(const Msg& msg) {
  if (const auto* key = msg.as<term::KeyMsg>(); key && key->key == "ctrl+c") return term::Quit();
  if (const auto* size = msg.as<term::WindowSizeMsg>()) {
    width = size->width;
    return {};
  }
  if (msg.is<tickMsg>()) return onTick(msg);
  bool handled = true;
  Cmd cmd = route(msg, handled);
  if (handled) return cmd;
  return updatePage(msg);
}

Cmd AppModel::onTick(const Msg& msg) {
  rainbowOffset = (rainbowOffset + 10) % 360;
  Cmd pageCmd;
  // Only the animated screens count ticks; the others animate from the offset.
  if (page == PageWelcome || page == PageTutorial || page == PageCelebration) pageCmd = updatePage(msg);
  return term::Batch(std::move(pageCmd), tickCmd());
}

Cmd AppModel::route(const Msg& msg, bool& handled) {
  // Identification and the first-run chain.
  if (const auto* m = msg.as<userIdentifiedMsg>()) return identify(m->user);
  if (msg.is<goToUserSelectMsg>()) {
    userSelect = newUserSelect(cfg);
    page = PageUserSelect;
    return {};
  }
  if (msg.is<welcomeDoneMsg>()) {
    if (!user().welcomed) {
      markWelcomed();
      tutorial = newTutorial();
      page = PageTutorial;
      return {};
    }
    const std::string name = user().name;
    if (auto news = gamification::ConsumeCelebration(name)) {
      celebration = newCelebration(name, *news);
      page = PageCelebration;
      setGrade(name, news->GradeIcon, news->GradeName);
      return {};
    }
    goHome();
    return {};
  }
  if (msg.is<tutorialDoneMsg>()) {
    markTutorialDone();
    goHome();
    return {};
  }
  if (msg.is<celebrationDoneMsg>()) {
    goHome();
    return {};
  }

  // The road to a session.
  if (const auto* m = msg.as<modeChosenMsg>()) {
    mode = m->mode;
    if (m->mode == "automator") {
      automator = true;
      return openAutomatorList();
    }
    automator = false;
    openProjects();
    SetMascotRandom("projects");
    return {};
  }
  if (const auto* m = msg.as<projectChosenMsg>()) {
    mode = "code";
    automator = false;
    project = m->project;
    projectDir = m->dir;
    SetMascotRandom("branches");
    return openBranches();
  }
  if (const auto* m = msg.as<branchChosenMsg>()) {
    branch = m->branch;
    workDir = m->workDir;
    if (m->askOnly) {
      askOnly = true;
      resume = false;
      cli = "claude";
      launching = newLaunching(cfg, launch::AskOnlyPlan(user(), project, projectDir, branch, workDir, color));
      page = PageLaunching;
      return launching.init();
    }
    askOnly = false;
    openCLISelect();
    return {};
  }
  if (msg.is<goToBranchInputMsg>()) {
    branchInput = newBranchInput(user().name, project);
    page = PageBranchInput;
    return {};
  }
  if (msg.is<branchInputCancelMsg>()) return openBranches();
  if (const auto* m = msg.as<cliChosenMsg>()) {
    cli = m->cli;
    conversation = newConversation(project, branch, cfg, user(), agent::ParseCLI(m->cli), automator);
    SetMascotRandom("conversation");
    page = PageConversation;
    return {};
  }
  if (const auto* m = msg.as<conversationChosenMsg>()) return chooseConversation(*m);
  if (const auto* m = msg.as<execTmuxMsg>()) return handOff(*m);
  if (const auto* m = msg.as<sessionChosenMsg>()) return chooseSession(*m);
  if (msg.is<goBackMsg>()) return goBack();

  // Automator workspaces.
  if (const auto* m = msg.as<automatorChosenMsg>()) {
    mode = "automator";
    automator = true;
    project = m->name;
    projectDir = m->dir;
    workDir = m->dir;
    branch = "automator";
    askOnly = false;
    openCLISelect();
    return {};
  }
  if (msg.is<automatorCreateMsg>()) {
    autoCreate = newAutomatorCreate(user());
    page = PageAutomatorCreate;
    return {};
  }
  if (msg.is<automatorCreateCancelMsg>()) return openAutomatorList();
  if (const auto* m = msg.as<projectSkillsMsg>()) {
    project = m->project;
    automator = m->automator;
    projectSkills = automator ? newAutomatorSkills(cfg, project) : newProjectSkills(cfg, project);
    SetMascotRandom("tools");
    page = PageProjectSkills;
    return {};
  }
  if (const auto* m = msg.as<scheduledActionsMsg>()) {
    project = m->project;
    automator = m->automator;
    scheduledActions = newScheduledActions(cfg, user(), project, m->scope);
    SetMascotRandom("tools");
    page = PageScheduledActions;
    return scheduledActions.init();
  }

  // Previews.
  if (const auto* m = msg.as<previewStopMsg>()) {
    // The command works on its own copy of the previews; the model's
    // configuration is replaced only when the result comes back.
    config::Config own;
    own.Previews = cfg->Previews;
    return [own = std::move(own), subdomain = m->subdomain]() mutable -> Msg {
      preview::RemovePreview(own, subdomain);
      previewStoppedMsg out;
      if (auto loaded = config::Load()) out.cfg = std::make_shared<const config::Config>(std::move(*loaded));
      return out;
    };
  }
  if (const auto* m = msg.as<previewStoppedMsg>()) {
    if (m->cfg) cfg = std::make_shared<config::Config>(*m->cfg);
    previews = newPreviews(cfg);
    return {};
  }

  // Tool library.
  if (const auto* m = msg.as<toolDetailMsg>()) {
    toolDetail = newToolDetail(m->item);
    page = PageToolDetail;
    return {};
  }
  if (msg.is<toolDetailExitMsg>() || msg.is<archibaldExitMsg>()) {
    page = PageTools;
    return {};
  }
  if (msg.is<archibaldArchivesMsg>()) {
    archibald = newArchibald();
    page = PageArchibald;
    return {};
  }
  if (msg.is<toolRateMsg>()) return {};

  if (const auto* m = msg.as<githubKeyGenMsg>()) {
    onboarding.updateGithubKey(*m);
    return {};
  }
  if (msg.is<onboardingExitMsg>() || msg.is<previewsExitMsg>() || msg.is<statsExitMsg>() || msg.is<toolsExitMsg>()) {
    goHome();
    return {};
  }

  // Results that need the plain terminal.
  if (msg.is<onboardRunClaudeLoginMsg>()) return finish("__claude_login__", false);
  if (msg.is<onboardRunCodexLoginMsg>()) return finish("__codex_login__", false);
  if (msg.is<onboardRunOpenCodeLoginMsg>()) return finish("__opencode_login__", false);
  if (msg.is<onboardRunGHLoginMsg>()) return finish("__gh_login__", false);
  if (msg.is<onboardRunVercelLoginMsg>()) return finish("__vercel_login__", false);
  if (msg.is<toolInstallMsg>()) return finish("__tool_install__", false);
  if (const auto* m = msg.as<archibaldResumeMsg>()) return finish("__tool_resume__:" + m->sessionID, false);

  handled = false;
  return {};
}

Cmd AppModel::identify(const config::Account& account) {
  currentUser = account;
  const std::string name = account.name;
  config::SaveLastUser(name);
  dbg("userIdentified: {} welcomed={} tutorial={}", name, account.welcomed, account.tutorial_done);
  syncStatsGuarded(name);
  auto grade = gamification::GetGrade(name);
  setGrade(name, grade.icon, grade.name);

  if (opts.Onboard) {
    opts.Onboard = false;
    onboarding = newOnboarding(user());
    page = PageOnboarding;
    return onboarding.init();
  }
  if (opts.Tutorial) {
    opts.Tutorial = false;
    tutorial = newTutorial();
    page = PageTutorial;
    return {};
  }
  if (opts.Tools) {
    opts.Tools = false;
    tools = newTools(cfg, user());
    page = PageTools;
    return {};
  }
  if (opts.Resume) {
    opts.Resume = false;
    return chooseSession(sessionChosenMsg{"sessions", ""});
  }
  if (!opts.DirectProject.empty()) return routeDirectProject();
  welcome = newWelcome(user());
  page = PageWelcome;
  return {};
}

void AppModel::goHome() {
  mode.clear();
  automator = false;
  modeSelect.cursor = 0;
  page = PageModeSelect;
  SetMascotRandom("projects");
}

Cmd AppModel::routeDirectProject() {
  std::string name = std::exchange(opts.DirectProject, std::string());
  std::string wanted = std::exchange(opts.DirectBranch, std::string());
  if (!plainFolderName(name) || (!wanted.empty() && !plausibleBranchName(wanted))) {
    dbg("routeDirectProject: refused project={} branch={}", platform::Quote(name), platform::Quote(wanted));
    goHome();
    return {};
  }
  std::string folder = platform::fsx::Join({config::ProjectsDir(), name});
  if (!platform::fsx::Exists(folder)) {
    goHome();
    return {};
  }
  mode = "code";
  automator = false;
  project = name;
  projectDir = folder;
  if (!wanted.empty()) {
    branch = wanted;
    workDir = launch::WorkDirForBranch(folder, wanted);
    askOnly = false;
    openCLISelect();
    return {};
  }
  SetMascotRandom("branches");
  return openBranches();
}

void AppModel::markWelcomed() { setAccountFlag(&config::Account::welcomed); }
void AppModel::markTutorialDone() { setAccountFlag(&config::Account::tutorial_done); }

void AppModel::setAccountFlag(bool config::Account::*flag) {
  if (!currentUser) return;
  const std::string name = currentUser->name;
  (*currentUser).*flag = true;
  if (auto* a = config::FindAccount(cfg->Accounts.accounts, name)) a->*flag = true;
  // On the file as it is now, under its lock, and only this flag: another
  // launcher may have changed the accounts since this one read them.
  auto saved = config::UpdateAccounts([&](config::AccountsFile& f) {
    if (auto* a = config::FindAccount(f.accounts, name)) a->*flag = true;
  });
  if (!saved) dbg("save accounts failed: {}", saved.error().message);
}

Cmd AppModel::chooseConversation(const conversationChosenMsg& m) {
  agent::CLI agentCLI = agent::ParseCLI(cli);
  if (!m.cli.empty()) {
    agentCLI = agent::ParseCLI(m.cli);
    cli = agentCLI.String();
  }
  if (m.conversationID.empty() && !m.branch.empty()) {
    branch = m.branch;
    workDir = launch::WorkDirForBranch(projectDir, branch);
  }
  resume = m.resume;

  const std::string& agentName = agentCLI.String();
  std::string id;
  std::string title;
  bool resumed = false;
  if (!m.conversationID.empty()) {
    auto stored = cfg->ConversationByID(m.conversationID);
    if (stored && stored->project == project && stored->user == user().name && stored->branch == branch) {
      stored->cli = agentName;
      stored->tmux_session = launch::SessionName(launch::Kind::Code, project, branch, agentCLI, stored->id);
      stored->last_action = "resume";
      cfg->UpsertConversation(*stored);
      (void)config::SaveSessions(cfg->Sessions);
      id = m.conversationID;
      title = stored->title;
      resumed = true;
    } else {
      resume = false;
    }
  }
  if (!resumed) {
    config::Conversation created = cfg->NewConversation(user().name, project, branch, agentName, "");
    created.tmux_session = launch::SessionName(launch::Kind::Code, project, branch, agentCLI, created.id);
    // Saved by the launch's records step, once the session runs: a launch
    // that stops earlier leaves no conversation behind.
    cfg->UpsertConversation(created);
    id = created.id;
    title = created.title;
  }

  if (automator) {
    branch = "automator";
    workDir = projectDir;
    launching = newLaunching(cfg, launch::AutomatorPlan(user(), project, workDir, color, resume, agentCLI, id, title));
  } else {
    launching = newLaunching(
        cfg, launch::CodePlan(user(), project, projectDir, branch, workDir, color, resume, agentCLI, id, title));
  }
  page = PageLaunching;
  return launching.init();
}

Cmd AppModel::handOff(const execTmuxMsg& m) {
  // The choices as they stand on the application, with the session the launch made.
  launch::Plan plan;
  plan.kind = askOnly ? launch::Kind::AskOnly : automator ? launch::Kind::Automator : launch::Kind::Code;
  plan.cli = agent::ParseCLI(cli);
  plan.project = project;
  plan.branch = branch;
  plan.color = color;
  plan.sessionName = m.sessionName;
  if (auto typing = launch::TypingFor(plan, cfg->Previews)) launch::StartTyping(*typing);
  return finish(m.sessionName, true);
}

Cmd AppModel::chooseSession(const sessionChosenMsg& m) {
  const std::string& action = m.action;
  if (action == "new") {
    goHome();
  } else if (action == "quit") {
    return term::Quit();
  } else if (action == "stats") {
    syncStatsGuarded(user().name);
    stats = newStats(user().name);
    page = PageStats;
  } else if (action == "tools") {
    tools = newTools(cfg, user());
    page = PageTools;
  } else if (action == "onboard") {
    onboarding = newOnboarding(user());
    page = PageOnboarding;
    return onboarding.init();
  } else if (action == "previews") {
    previews = newPreviews(cfg);
    page = PagePreviews;
  } else if (action == "reattach") {
    return finish(m.name, true);
  } else if (action == "sessions") {
    sessions = newSessions(cfg, user());
    SetMascotRandom("sessions");
    page = PageSessions;
    return sessions.init();
  }
  return {};
}

Cmd AppModel::goBack() {
  switch (page) {
    case PageModeSelect:
      return term::Quit();
    case PageSessions:
    case PageAutomatorList:
      goHome();
      return {};
    case PageAutomatorCreate:
      return openAutomatorList();
    case PageProjectSkills:
    case PageScheduledActions:
      if (automator) return openAutomatorList();
      openProjects();
      return {};
    case PageBranches:
      openProjects();
      return {};
    case PageBranchInput:
      return openBranches();
    case PageCLISelect:
      if (automator) return openAutomatorList();
      return openBranches();
    case PageConversation:
      openCLISelect();
      return {};
    default:
      return {};
  }
}

Cmd AppModel::finish(std::string sessionName, bool reattach) {
  Result = LaunchInfo{std::move(sessionName), reattach};
  return term::Quit();
}

Cmd AppModel::openAutomatorList() {
  autoList = newAutomatorList(cfg, user());
  page = PageAutomatorList;
  return autoList.init();
}

Cmd AppModel::openBranches() {
  branches = newBranches(cfg, user(), project, projectDir);
  page = PageBranches;
  return branches.init();
}

void AppModel::openProjects() {
  projects = newProjects(cfg, user());
  page = PageProjects;
}

void AppModel::openCLISelect() {
  cliSelect = newCLISelect(project, branch);
  page = PageCLISelect;
}

// ---- pages --------------------------------------------------------------------

// One row per page, in Page order: how the application hands a message to
// the page's model and has it drawn.
namespace {

struct pageRow {
  Cmd (*update)(AppModel&, const Msg&);
  std::string (*view)(const AppModel&, int rainbowOffset, int width);
};

template <auto Member>
constexpr pageRow row() {
  return {[](AppModel& app, const Msg& msg) -> Cmd { return (app.*Member).update(msg); },
          [](const AppModel& app, int o, int w) -> std::string { return (app.*Member).view(o, w); }};
}

const std::array<pageRow, kPageCount> kPageTable = {{
    row<&AppModel::splash>(),
    row<&AppModel::userSelect>(),
    row<&AppModel::welcome>(),
    row<&AppModel::tutorial>(),
    row<&AppModel::sessions>(),
    row<&AppModel::modeSelect>(),
    row<&AppModel::autoList>(),
    row<&AppModel::autoCreate>(),
    row<&AppModel::projects>(),
    row<&AppModel::projectSkills>(),
    row<&AppModel::scheduledActions>(),
    row<&AppModel::branches>(),
    row<&AppModel::branchInput>(),
    row<&AppModel::cliSelect>(),
    row<&AppModel::conversation>(),
    row<&AppModel::launching>(),
    row<&AppModel::previews>(),
    row<&AppModel::tools>(),
    row<&AppModel::toolDetail>(),
    row<&AppModel::archibald>(),
    row<&AppModel::onboarding>(),
    row<&AppModel::stats>(),
    row<&AppModel::celebration>(),
}};

}  // namespace

Cmd AppModel::updatePage(const Msg& msg) {
  int i = static_cast<int>(page);
  if (i < 0 || i >= kPageCount) return {};
  return kPageTable[static_cast<size_t>(i)].update(*this, msg);
}

std::string AppModel::pageView() const {
  int i = static_cast<int>(page);
  if (i < 0 || i >= kPageCount) return {};
  return kPageTable[static_cast<size_t>(i)].view(*this, rainbowOffset, width);
}

std::string AppModel::gradeLine() const {
  if (!currentUser) return {};
  const std::string& name = currentUser->name;
  auto grade = gamification::GetGrade(name);
  std::string line = fmt::format("  {} {}  {}", grade.icon, theme::RainbowString(grade.name, rainbowOffset + 20),
                                 gamification::GetXPBar(name, 30, rainbowOffset));
  auto medals = gamification::GetMedals(name);
  if (!medals.empty()) {
    line += "  ";
    for (const auto& medal : medals)
      if (!medal.empty()) line += text::TakeRunes(medal, 1);
  }
  return line;
}

std::string AppModel::View() {
  // The two animated first-run screens fill the terminal alone.
  if (page == PageWelcome) return welcome.view(rainbowOffset, width);
  if (page == PageTutorial) return tutorial.view(rainbowOffset, width);
  std::string body = pageView();
  std::string_view context = MascotContext(page);
  if (!context.empty())
    body += "\n" + renderMascotCompactWidth(context, currentUser ? currentUser->name : "", rainbowOffset, width) + "\n";
  return theme::RenderHeaderWithGrade(rainbowOffset, width, gradeLine()) + body;
}

}  // namespace tui
