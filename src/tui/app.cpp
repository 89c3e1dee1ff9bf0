#include "tui/app.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <mutex>
#include <span>
#include <thread>
#include <utility>
#include <variant>

#include "agent/cli.h"
#include "gamification/gamification.h"
#include "git/git.h"
#include "launch/handoff.h"
#include "launch/plan.h"
#include "platform/clock.h"
#include "platform/debuglog.h"
#include "platform/fsx.h"
#include "platform/text.h"
#include "preview/preview.h"
#include "scheduled/scheduled.h"
#include "theme/theme.h"
#include "tmux/tmux.h"
#include "tui/helpers.h"
#include "tui/mascot.h"
#include "tui/pendingactions.h"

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

// The agent of a conversation's session on this project and branch, read
// from the session's name (launch::SessionName with the id's last letters
// or digits); none for a session of another kind or place.
std::optional<agent::CLI> conversationAgent(std::string_view session, const std::string& project,
                                            const std::string& branch) {
  for (const auto& row : agent::kCLIRows) {
    const std::string base = launch::SessionName(launch::Kind::Code, project, branch, row.cli, "") + "-c";
    if (!session.starts_with(base)) continue;
    const std::string_view part = session.substr(base.size());
    if (!part.empty() && part.size() <= 8 && std::ranges::all_of(part, [](char c) { return text::IsAsciiAlnum(c); }))
      return row.cli;
  }
  return std::nullopt;
}

// What reads the conversation history: the agent choice (the conversation
// list comes next), a conversation chosen, a branch chosen (an ask-only launch
// records its session), the sessions list.
bool needsHistory(const Msg& msg) {
  if (const auto* session = msg.as<sessionChosenMsg>()) return session->action == sessionAction::Sessions;
  return msg.is<cliChosenMsg>() || msg.is<conversationChosenMsg>() || msg.is<branchChosenMsg>();
}

}  // namespace

// ---- construction and start ---------------------------------------------------

AppModel NewApp(ConfigPtr cfg, Options opts) {
  AppModel m;
  m.cfg = cfg ? std::move(cfg) : std::make_shared<config::Config>();
  m.opts = std::move(opts);
  m.color = theme::RandomColor();
  m.idPart = config::DrawConversationIDPart();
  m.endedNotice = std::exchange(m.opts.SessionEnded, std::string());
  m.now = platform::Now();
  // Before the program starts: the start route then needs no file look-up.
  if (plainFolderName(m.opts.DirectProject)) {
    std::string folder = platform::fsx::Join({config::ProjectsDir(), m.opts.DirectProject});
    if (platform::fsx::Exists(folder)) m.directFolder = std::move(folder);
  }
  const auto& splash = m.open<PageSplash>(newSplash(m.cfg));
  dbg("NewApp: accounts={} detectedUser={} opts={}", m.cfg->Accounts.accounts.size(), splash.detectedUser.has_value(),
      optionsText(m.opts));
  return m;
}

Cmd AppModel::Init() {
  bool startOption = opts.Onboard || opts.Tools || opts.Tutorial || opts.Resume || !opts.DirectProject.empty();
  const auto& splash = at<PageSplash>();
  std::optional<config::Account> account;
  if (startOption) {
    // From an SSH address no account is remembered for, the first account
    // would be anybody's: with a choice to make, the identity screen comes
    // first and the start option is followed once a name is picked. The
    // server's own console has no address and takes the first account.
    const bool unknownAddress = !config::sshClientIP().empty() && cfg->Accounts.accounts.size() > 1;
    if (splash.detectedUser)
      account = splash.detectedUser;
    else if (!cfg->Accounts.accounts.empty() && !unknownAddress)
      account = cfg->Accounts.accounts.front();
  }
  Cmd identification = account ? term::Emit(userIdentifiedMsg{*account}) : splash.init();
  Cmd history;
  if (opts.ReadHistory) {
    historyPending = true;
    // Only a read: a quit does not wait for it.
    history = term::Abandonable([]() -> Msg {
      auto sessions = std::make_shared<config::SessionsFile>(config::LoadSessions());
      // Room for the conversations chosen in this process: adding one then
      // moves no history on the loop.
      sessions->conversations.reserve(sessions->conversations.size() + 8);
      return historyReadMsg{std::move(sessions)};
    });
  }
  return term::Batch(tickCmd(), std::move(identification), std::move(history));
}

platform::Result<std::optional<Outcome>> Run(config::Config& cfg, const Options& opts) {
  // The entry point's record, not owned: it outlives the run.
  ConfigPtr shared(std::shared_ptr<config::Config>(), &cfg);
  AppModel app = NewApp(shared, opts);
  term::Program program(app);
  auto exit = program.Run();
  if (!exit) return std::unexpected(exit.error());
  if (exit->signal != 0) return std::optional<Outcome>{};
  return app.Result;
}

// ---- the router ---------------------------------------------------------------

const config::Account& AppModel::user() const {
  static const config::Account none;
  return currentUser ? *currentUser : none;
}

Cmd AppModel::Update(const Msg& msg) {
  Cmd cmd = step(msg);
  if (!endedNotice.empty()) {
    // Said on the page the restart opens (the first with a frame of its
    // own): the developer picks again there; gone once they move on.
    const bool framed =
        page() != PageSplash && page() != PageUserSelect && page() != PageWelcome && page() != PageTutorial;
    if (!endedNoticeOn && framed) endedNoticeOn = page();
    if (endedNoticeOn && page() != *endedNoticeOn) endedNotice.clear();
  }
  // Whatever changed the size, the page shown or the frame around it, the
  // page shown has its room before it is drawn.
  handRoom();
  return cmd;
}

Cmd AppModel::step(const Msg& msg) {
  if (const auto* key = msg.as<term::KeyMsg>(); key && key->key == "ctrl+c") return term::Quit();
  if (const auto* size = msg.as<term::WindowSizeMsg>()) {
    width = size->width;
    height = size->height;
    return {};
  }
  if (msg.is<tickMsg>()) return onTick(msg);
  // Handed off: only the quit, which follows the hand-off's command, is left.
  if (Result) return {};
  if (historyPending && needsHistory(msg)) {
    heldForHistory.push_back(msg);
    return {};
  }
  bool handled = true;
  Cmd cmd = route(msg, handled);
  if (handled) return cmd;
  return updatePage(msg);
}

Cmd AppModel::onTick(const Msg& msg) {
  rainbowOffset = (rainbowOffset + 10) % 360;
  now = msg.as<tickMsg>()->time;
  Cmd pageCmd;
  // Only the animated screens count ticks, and the pages that show times
  // take theirs from it; the others animate from the offset.
  if (page() == PageWelcome || page() == PageTutorial || page() == PageCelebration || page() == PageScheduledActions ||
      page() == PageStats || page() == PageArchibald)
    pageCmd = updatePage(msg);
  return term::Batch(std::move(pageCmd), tickCmd());
}

// The messages the router handles, each with its handler; a message none of
// them matches goes to the page shown.
struct Routes {
  struct Row {
    bool (*matches)(const Msg&);
    Cmd (*handle)(AppModel&, const Msg&);
  };

  // F is called with the application and the message as an M.
  template <class M, auto F>
  static constexpr Row on() {
    return {[](const Msg& msg) { return msg.is<M>(); },
            [](AppModel& app, const Msg& msg) -> Cmd { return F(app, *msg.as<M>()); }};
  }
  // Messages that only lead to a page.
  template <class M, auto F>
  static constexpr Row to() {
    return on<M, [](AppModel& app, const M&) -> Cmd {
      F(app);
      return {};
    }>();
  }
  // Results that need the plain terminal: the application ends with the
  // action's word for the entry point.
  template <class M, Pending Action>
  static constexpr Row plain() {
    return on<M, [](AppModel& app, const M&) { return app.finish(RunPending{Action, {}, app.user().name}); }>();
  }

  static void home(AppModel& app) { app.goHome(); }

  static std::span<const Row> rows() {
    static constexpr Row kRows[] = {
        // Identification and the first-run chain.
        on<historyReadMsg, [](AppModel& app, const historyReadMsg& m) { return app.onHistoryRead(m); }>(),
        on<userIdentifiedMsg, [](AppModel& app, const userIdentifiedMsg& m) { return app.identify(m.user); }>(),
        to<goToUserSelectMsg, [](AppModel& app) { app.open<PageUserSelect>(newUserSelect(app.cfg)); }>(),
        on<welcomeDoneMsg, [](AppModel& app, const welcomeDoneMsg&) { return app.onWelcomeDone(); }>(),
        on<celebrationReadMsg, [](AppModel& app, const celebrationReadMsg& m) { return app.onCelebrationRead(m); }>(),
        on<tutorialDoneMsg,
           [](AppModel& app, const tutorialDoneMsg&) {
             Cmd saved = app.markTutorialDone();
             app.goHome();
             return saved;
           }>(),
        to<celebrationDoneMsg, home>(),

        // The road to a session.
        on<modeChosenMsg, [](AppModel& app, const modeChosenMsg& m) { return app.onModeChosen(m); }>(),
        on<projectChosenMsg, [](AppModel& app, const projectChosenMsg& m) { return app.onProjectChosen(m); }>(),
        on<branchChosenMsg, [](AppModel& app, const branchChosenMsg& m) { return app.onBranchChosen(m); }>(),
        to<goToBranchInputMsg,
           [](AppModel& app) { app.open<PageBranchInput>(newBranchInput(app.user().name, app.project)); }>(),
        on<branchInputCancelMsg, [](AppModel& app, const branchInputCancelMsg&) { return app.openBranches(); }>(),
        on<cliChosenMsg, [](AppModel& app, const cliChosenMsg& m) { return app.onCLIChosen(m); }>(),
        on<conversationChosenMsg,
           [](AppModel& app, const conversationChosenMsg& m) { return app.chooseConversation(m); }>(),
        on<conversationIDPartMsg, [](AppModel& app, const conversationIDPartMsg& m) { return app.onIDPartDrawn(m); }>(),
        on<execTmuxMsg, [](AppModel& app, const execTmuxMsg& m) { return app.handOff(m); }>(),
        on<sessionChosenMsg, [](AppModel& app, const sessionChosenMsg& m) { return app.chooseSession(m); }>(),
        on<goBackMsg, [](AppModel& app, const goBackMsg&) { return app.goBack(); }>(),
        on<progressRecountedMsg, [](AppModel& app, const progressRecountedMsg& m) { return app.onRecounted(m); }>(),
        on<progressReadMsg, [](AppModel& app, const progressReadMsg& m) { return app.onProgressRead(m); }>(),

        // Automator workspaces.
        on<automatorChosenMsg, [](AppModel& app, const automatorChosenMsg& m) { return app.onAutomatorChosen(m); }>(),
        to<automatorCreateMsg, [](AppModel& app) { app.open<PageAutomatorCreate>(newAutomatorCreate(app.user())); }>(),
        on<automatorCreateCancelMsg,
           [](AppModel& app, const automatorCreateCancelMsg&) { return app.openAutomatorList(); }>(),
        on<projectSkillsMsg, [](AppModel& app, const projectSkillsMsg& m) { return app.onProjectSkills(m); }>(),
        on<scheduledActionsMsg,
           [](AppModel& app, const scheduledActionsMsg& m) { return app.onScheduledActions(m); }>(),

        // Previews.
        on<previewStopMsg, [](AppModel& app, const previewStopMsg& m) { return app.onPreviewStop(m); }>(),
        on<previewStoppedMsg, [](AppModel& app, const previewStoppedMsg& m) { return app.onPreviewStopped(m); }>(),

        // Tool library.
        on<toolDetailMsg,
           [](AppModel& app, const toolDetailMsg& m) -> Cmd {
             app.shelveTools();
             return app.open<PageToolDetail>(newToolDetail(m.item)).init();
           }>(),
        on<toolDetailExitMsg, [](AppModel& app, const toolDetailExitMsg&) { return app.reopenTools(); }>(),
        on<archibaldExitMsg, [](AppModel& app, const archibaldExitMsg&) { return app.reopenTools(); }>(),
        on<archibaldArchivesMsg,
           [](AppModel& app, const archibaldArchivesMsg&) {
             app.shelveTools();
             return app.open<PageArchibald>(newArchibald(app.now, app.user().name)).init();
           }>(),
        to<toolRateMsg, [](AppModel&) {}>(),

        on<githubKeyGenMsg, [](AppModel& app, const githubKeyGenMsg& m) { return app.onGithubKey(m); }>(),
        to<onboardingExitMsg, home>(),
        to<previewsExitMsg, home>(),
        to<statsExitMsg, home>(),
        to<toolsExitMsg, home>(),

        plain<onboardRunClaudeLoginMsg, Pending::ClaudeLogin>(),
        plain<onboardRunCodexLoginMsg, Pending::CodexLogin>(),
        plain<onboardRunOpenCodeLoginMsg, Pending::OpenCodeLogin>(),
        plain<onboardRunGHLoginMsg, Pending::GHLogin>(),
        plain<onboardRunVercelLoginMsg, Pending::VercelLogin>(),
        plain<toolInstallMsg, Pending::ToolInstall>(),
        on<archibaldResumeMsg,
           [](AppModel& app, const archibaldResumeMsg& m) {
             return app.finish(RunPending{Pending::ToolResume, m.sessionID, app.user().name});
           }>(),
    };
    return kRows;
  }
};

Cmd AppModel::route(const Msg& msg, bool& handled) {
  for (const auto& row : Routes::rows())
    if (row.matches(msg)) return row.handle(*this, msg);
  handled = false;
  return {};
}

Cmd AppModel::onWelcomeDone() {
  if (!user().welcomed) {
    Cmd saved = markWelcomed();
    open<PageTutorial>(newTutorial());
    return saved;
  }
  // A second key while the read runs waits for it.
  if (celebrationRequest != 0) return {};
  celebrationRequest = NewRequest();
  // Taking the celebration from the progress file writes it: off the loop.
  return [name = user().name, request = celebrationRequest]() -> Msg {
    celebrationReadMsg out;
    out.request = request;
    out.news = gamification::ConsumeCelebration(name);
    if (out.news) out.grade = gamification::GetGrade(name);
    return out;
  };
}

Cmd AppModel::onCelebrationRead(const celebrationReadMsg& m) {
  if (m.request != celebrationRequest) return {};
  celebrationRequest = 0;
  // Only the welcome that asked leads on.
  if (page() != PageWelcome) return {};
  const std::string name = user().name;
  if (m.news) {
    open<PageCelebration>(newCelebration(name, *m.news, m.grade));
    setGrade(name, m.news->GradeIcon, m.news->GradeName);
    return {};
  }
  goHome();
  return {};
}

Cmd AppModel::onModeChosen(const modeChosenMsg& m) {
  if (m.kind == launch::Kind::Automator) {
    kind = launch::Kind::Automator;
    return openAutomatorList();
  }
  kind = launch::Kind::Code;
  Cmd load = openProjects();
  drawMascotQuote("projects");
  return load;
}

Cmd AppModel::onProjectChosen(const projectChosenMsg& m) {
  kind = launch::Kind::Code;
  project = m.project;
  projectDir = m.dir;
  drawMascotQuote("branches");
  return openBranches();
}

Cmd AppModel::onBranchChosen(const branchChosenMsg& m) {
  branch = m.branch;
  workDir = m.workDir;
  if (m.askOnly) {
    kind = launch::Kind::AskOnly;
    resume = false;
    cli = agent::CLI::Claude;
    return startLaunch(launch::AskOnlyPlan(user(), project, projectDir, branch, workDir, color), false);
  }
  kind = launch::Kind::Code;
  openCLISelect();
  return {};
}

Cmd AppModel::onCLIChosen(const cliChosenMsg& m) {
  cli = m.cli;
  auto& conversations =
      open<PageConversation>(newConversation(project, branch, cfg, user(), cli, kind == launch::Kind::Automator));
  drawMascotQuote("conversation");
  return conversations.init();
}

Cmd AppModel::onAutomatorChosen(const automatorChosenMsg& m) {
  kind = launch::Kind::Automator;
  project = m.name;
  projectDir = m.dir;
  workDir = m.dir;
  branch = "automator";
  openCLISelect();
  return {};
}

Cmd AppModel::onProjectSkills(const projectSkillsMsg& m) {
  project = m.project;
  kind = m.automator ? launch::Kind::Automator : launch::Kind::Code;
  auto& skills =
      open<PageProjectSkills>(m.automator ? newAutomatorSkills(cfg, project) : newProjectSkills(cfg, project));
  drawMascotQuote("tools");
  return skills.init();
}

Cmd AppModel::onScheduledActions(const scheduledActionsMsg& m) {
  project = m.project;
  kind = m.kind;
  const std::string_view scope = m.kind == launch::Kind::Automator ? scheduled::kScopeAutomator : scheduled::kScopeCode;
  auto& shownActions = open<PageScheduledActions>(newScheduledActions(cfg, user(), project, std::string(scope)));
  drawMascotQuote("tools");
  return shownActions.init();
}

Cmd AppModel::onPreviewStop(const previewStopMsg& m) {
  // The stop works on the previews file as it is now, under its lock; the
  // model's configuration is replaced only when the result comes back.
  return [subdomain = m.subdomain]() -> Msg {
    previewStoppedMsg out;
    if (auto loaded = preview::StopPreview(subdomain)) {
      out.cfg = std::make_shared<config::Config>(std::move(*loaded));
    } else {
      out.err = loaded.error();
    }
    return out;
  };
}

Cmd AppModel::onPreviewStopped(const previewStoppedMsg& m) {
  if (m.cfg) cfg = std::make_shared<config::Config>(std::move(*m.cfg));
  // The list is drawn again from the new configuration when it is shown;
  // another page opens its own from the configuration anyway.
  if (page() == PagePreviews) open<PagePreviews>(newPreviews(cfg)).err = m.err;
  return {};
}

Cmd AppModel::onHistoryRead(const historyReadMsg& m) {
  if (!historyPending || !m.sessions) return {};
  cfg->Sessions = std::move(*m.sessions);
  historyPending = false;
  std::vector<Cmd> cmds;
  for (const auto& held : std::exchange(heldForHistory, {})) cmds.push_back(Update(held));
  return term::Batch(std::move(cmds));
}

Cmd AppModel::onGithubKey(const githubKeyGenMsg& m) {
  if (auto* shownOnboarding = shown<PageOnboarding>()) shownOnboarding->updateGithubKey(m);
  return {};
}

Cmd AppModel::identify(const config::Account& account) {
  currentUser = account;
  const std::string name = account.name;
  dbg("userIdentified: {} welcomed={} tutorial={}", name, account.welcomed, account.tutorial_done);
  // The account is remembered and its figures read off the loop; the grade
  // line waits for them, and the recount updates them when it is done.
  progress = {};
  progressRequest = NewRequest();
  Cmd remember = [name, request = progressRequest]() -> Msg {
    config::SaveLastUser(name);
    return progressReadMsg{name, readProgress(name), request};
  };
  Cmd start = openStartPage();
  return term::Batch(std::move(start), term::Sequence(std::move(remember), recountProgress(name)));
}

Cmd AppModel::onProgressRead(const progressReadMsg& m) {
  // An earlier identification's figures, or figures the recount has replaced.
  if (m.request != progressRequest || !currentUser || currentUser->name != m.user) return {};
  progressRequest = 0;
  progress = m.figures;
  setGrade(m.user, progress.grade.icon, progress.grade.name);
  // The welcome greets with the grade icon once it is known.
  if (auto* welcome = shown<PageWelcome>()) welcome->userEmoji = theme::UserEmoji(grades, welcome->userName);
  return {};
}

Cmd AppModel::onRecounted(const progressRecountedMsg& m) {
  if (!currentUser || currentUser->name != m.user) return {};
  // Newer than the figures read at identification, if those are still on the way.
  progressRequest = 0;
  progress = m.figures;
  setGrade(m.user, progress.grade.icon, progress.grade.name);
  return updatePage(Msg(m));
}

Cmd AppModel::openStartPage() {
  if (opts.Onboard) {
    opts.Onboard = false;
    return open<PageOnboarding>(newOnboarding(user())).init();
  }
  if (opts.Tutorial) {
    opts.Tutorial = false;
    open<PageTutorial>(newTutorial());
    return {};
  }
  if (opts.Tools) {
    opts.Tools = false;
    return open<PageTools>(newTools(cfg, user())).init();
  }
  if (opts.Resume) {
    opts.Resume = false;
    return Update(sessionChosenMsg{sessionAction::Sessions, ""});
  }
  if (!opts.DirectProject.empty()) return routeDirectProject();
  // Greeted with the grade icon when this run already knows it.
  open<PageWelcome>(newWelcome(user())).userEmoji = theme::UserEmoji(grades, user().name);
  return {};
}

void AppModel::goHome() {
  kind.reset();
  open<PageModeSelect>(newModeSelect());
  drawMascotQuote("projects");
}

Cmd AppModel::routeDirectProject() {
  std::string name = std::exchange(opts.DirectProject, std::string());
  std::string wanted = std::exchange(opts.DirectBranch, std::string());
  if (!plainFolderName(name) || (!wanted.empty() && !plausibleBranchName(wanted))) {
    dbg("routeDirectProject: refused project={} branch={}", platform::Quote(name), platform::Quote(wanted));
    goHome();
    return {};
  }
  if (directFolder.empty()) {
    goHome();
    return {};
  }
  kind = launch::Kind::Code;
  project = name;
  projectDir = directFolder;
  if (!wanted.empty()) {
    branch = wanted;
    workDir = launch::WorkDirForBranch(directFolder, wanted);
    // A launch whose session ended before the attach comes back to where
    // its conversation was chosen: that agent's conversations on the branch.
    if (auto ended = conversationAgent(endedNotice, project, branch)) return Update(cliChosenMsg{*ended});
    openCLISelect();
    return {};
  }
  drawMascotQuote("branches");
  return openBranches();
}

Cmd AppModel::markWelcomed() { return setAccountFlag(&config::Account::welcomed); }
Cmd AppModel::markTutorialDone() { return setAccountFlag(&config::Account::tutorial_done); }

Cmd AppModel::setAccountFlag(bool config::Account::*flag) {
  if (!currentUser) return {};
  const std::string name = currentUser->name;
  (*currentUser).*flag = true;
  if (auto* a = config::FindAccount(cfg->Accounts.accounts, name)) a->*flag = true;
  // On the file as it is now, under its lock, and only this flag: another
  // launcher may have changed the accounts since this one read them.
  return [name, flag]() -> Msg {
    auto saved = config::UpdateAccounts([&](config::AccountsFile& f) {
      if (auto* a = config::FindAccount(f.accounts, name)) a->*flag = true;
    });
    if (!saved) dbg("save accounts failed: {}", saved.error().message);
    return {};
  };
}

std::optional<config::Conversation> AppModel::resumable(const conversationChosenMsg& m) const {
  if (m.conversationID.empty()) return std::nullopt;
  auto stored = cfg->ConversationByID(m.conversationID);
  if (stored && stored->project == project && stored->user == user().name && stored->branch == branch) return stored;
  return std::nullopt;
}

Cmd AppModel::chooseConversation(const conversationChosenMsg& m) {
  std::optional<config::Conversation> stored = resumable(m);
  if (!stored && !idPart) {
    // A new conversation needs the next id's random part, still on its way:
    // the first choice waits for it.
    if (!heldForIDPart) {
      heldForIDPart = m;
      heldForIDPartOn = page();
    }
    return drawIDPart();
  }

  if (m.cli) cli = *m.cli;
  if (m.conversationID.empty() && !m.branch.empty()) {
    branch = m.branch;
    workDir = launch::WorkDirForBranch(projectDir, branch);
  }
  resume = m.resume;

  const std::string agentName(agent::Name(cli));
  Cmd nextDraw;
  config::Conversation record;
  if (stored) {
    record = std::move(*stored);
    record.cli = agentName;
    record.last_action = "resume";
  } else {
    if (!m.conversationID.empty()) resume = false;
    record =
        cfg->NewConversation(user().name, project, branch, agentName, "", now, *std::exchange(idPart, std::nullopt));
    nextDraw = drawIDPart();
  }

  if (kind == launch::Kind::Automator) {
    branch = "automator";
    workDir = projectDir;
  }
  launch::Plan plan =
      kind == launch::Kind::Automator
          ? launch::AutomatorPlan(user(), project, workDir, color, resume, cli, record.id, record.title)
          : launch::CodePlan(user(), project, projectDir, branch, workDir, color, resume, cli, record.id, record.title);
  // The record names the session the launch opens. A new one is saved by
  // the launch's records step, once the session runs: a launch that stops
  // earlier leaves no conversation behind.
  record.tmux_session = plan.sessionName;
  cfg->UpsertConversation(record, now);
  return term::Batch(startLaunch(std::move(plan), stored.has_value()), std::move(nextDraw));
}

Cmd AppModel::startLaunch(launch::Plan plan, bool resumed) {
  plan.grades = grades;
  const auto& launching = open<PageLaunching>(newLaunching(cfg, std::move(plan)));
  // A resumed conversation's record is written before the launch starts:
  // the records step writes the same file.
  return resumed ? launching.recordThenRun(cfg->Sessions) : launching.init();
}

Cmd AppModel::drawIDPart() {
  if (idPartRequest != 0) return {};
  idPartRequest = NewRequest();
  return [request = idPartRequest]() -> Msg {
    return conversationIDPartMsg{config::DrawConversationIDPart(), request};
  };
}

Cmd AppModel::onIDPartDrawn(const conversationIDPartMsg& m) {
  if (m.request != idPartRequest) return {};
  idPartRequest = 0;
  idPart = m.part;
  if (!heldForIDPart) return {};
  conversationChosenMsg held = std::move(*heldForIDPart);
  heldForIDPart.reset();
  // A page left meanwhile takes its choice with it.
  if (page() != heldForIDPartOn) return {};
  return Update(held);
}

Cmd AppModel::handOff(const execTmuxMsg& m) {
  Cmd typing;
  if (auto request = launch::TypingFor(m.plan, cfg->Previews)) {
    // Starting it starts a thread: off the loop, and before the quit, so the
    // process's end waits for it like for any background task.
    typing = [request = std::move(*request)]() -> Msg {
      launch::StartTyping(request);
      return {};
    };
  }
  // Should the session end before the attach, the launcher comes back to
  // where it was chosen: the branches for a question, the project's branch
  // for a conversation (its agent's conversations, which the restart finds
  // from the session's name), home for a workspace.
  std::vector<std::string> back;
  if (!m.plan.project.empty()) {
    switch (m.plan.kind) {
      case launch::Kind::AskOnly: back = {m.plan.project}; break;
      case launch::Kind::Code: back = {m.plan.project, m.plan.branch}; break;
      case launch::Kind::Automator: break;
    }
  }
  Cmd quit = finish(AttachSession{m.plan.sessionName, std::move(back)});
  return term::Sequence(std::move(typing), std::move(quit));
}

Cmd AppModel::chooseSession(const sessionChosenMsg& m) {
  switch (m.action) {
    case sessionAction::New: goHome(); return {};
    case sessionAction::Quit: return term::Quit();
    case sessionAction::Stats:
      open<PageStats>(newStats(user().name, progress, now));
      return recountProgress(user().name);
    case sessionAction::Tools: return open<PageTools>(newTools(cfg, user())).init();
    case sessionAction::Onboard: return open<PageOnboarding>(newOnboarding(user())).init();
    case sessionAction::Previews: open<PagePreviews>(newPreviews(cfg)); return {};
    case sessionAction::Reattach: return finish(AttachSession{m.name, {"resume"}});
    case sessionAction::Sessions: {
      auto& shownSessions = open<PageSessions>(newSessions(cfg, user()));
      drawMascotQuote("sessions");
      shownSessions.mascotQuote = mascotQuote["sessions"];
      return shownSessions.init();
    }
  }
  return {};
}

Cmd AppModel::goBack() {
  switch (page()) {
    case PageModeSelect: return term::Quit();
    case PageSessions:
    case PageAutomatorList: goHome(); return {};
    case PageAutomatorCreate: return openAutomatorList();
    case PageProjectSkills:
    case PageScheduledActions:
      if (kind == launch::Kind::Automator) return openAutomatorList();
      return openProjects();
    case PageBranches: return openProjects();
    case PageBranchInput: return openBranches();
    case PageCLISelect:
      if (kind == launch::Kind::Automator) return openAutomatorList();
      return openBranches();
    case PageConversation: openCLISelect(); return {};
    case PageLaunching: {
      // Only a stopped launch goes back. Its new conversation was never
      // saved (the records step is the last one): it goes with it, so the
      // conversation list does not offer it.
      if (!at<PageLaunching>().stopped) return {};
      const launch::Plan plan = at<PageLaunching>().plan;
      if (plan.kind == launch::Kind::AskOnly) return openBranches();
      if (!plan.resume && !plan.conversationID.empty()) {
        std::erase_if(cfg->Sessions.conversations,
                      [&](const config::Conversation& c) { return c.id == plan.conversationID; });
      }
      auto& conversations = open<PageConversation>(
          newConversation(project, branch, cfg, user(), plan.cli, kind == launch::Kind::Automator));
      drawMascotQuote("conversation");
      return conversations.init();
    }
    default: return {};
  }
}

Cmd AppModel::finish(Outcome outcome) {
  Result = std::move(outcome);
  return term::Quit();
}

Cmd AppModel::openAutomatorList() { return open<PageAutomatorList>(newAutomatorList(cfg, user())).init(); }

Cmd AppModel::openBranches() { return open<PageBranches>(newBranches(cfg, user(), project, projectDir)).init(); }

Cmd AppModel::openProjects() { return open<PageProjects>(newProjects(cfg, user())).init(); }

void AppModel::shelveTools() {
  // Moved, not copied: the page is replaced right after, and a list can hold
  // tens of thousands of entries.
  if (auto* list = shown<PageTools>()) toolsShelf = std::move(*list);
}

Cmd AppModel::reopenTools() {
  auto& tools = open<PageTools>(toolsShelf ? std::move(*toolsShelf) : newTools(cfg, user()));
  toolsShelf.reset();
  // A list left before the library was read asks for it again.
  return tools.init();
}

void AppModel::openCLISelect() { open<PageCLISelect>(newCLISelect(project, branch)); }

// ---- pages --------------------------------------------------------------------

// The one page table, in Page order: a page's name, the mascot strip drawn
// under it, and how the application makes, updates and draws its model.
namespace {

struct pageRow {
  std::string_view name;
  std::string_view mascot;
  void (*show)(PageModel&);
  Cmd (*update)(PageModel&, const Msg&);
  std::string (*view)(const PageModel&, int rainbowOffset, int width);
};

template <Page P>
constexpr pageRow row(std::string_view name, std::string_view mascot) {
  return {name, mascot, [](PageModel& current) { current.emplace<P>(); },
          [](PageModel& current, const Msg& msg) -> Cmd { return std::get<P>(current).update(msg); },
          [](const PageModel& current, int o, int w) -> std::string { return std::get<P>(current).view(o, w); }};
}

constexpr std::array<pageRow, kPageCount> kPageTable = {{
    row<PageSplash>("Splash", ""),
    row<PageUserSelect>("UserSelect", ""),
    row<PageWelcome>("Welcome", ""),
    row<PageTutorial>("Tutorial", ""),
    // The sessions screen draws its own strip.
    row<PageSessions>("Sessions", ""),
    row<PageModeSelect>("ModeSelect", "projects"),
    row<PageAutomatorList>("AutomatorList", "conversation"),
    row<PageAutomatorCreate>("AutomatorCreate", ""),
    row<PageProjects>("Projects", "projects"),
    row<PageProjectSkills>("ProjectSkills", "tools"),
    row<PageScheduledActions>("ScheduledActions", "tools"),
    row<PageBranches>("Branches", "branches"),
    row<PageBranchInput>("BranchInput", ""),
    row<PageCLISelect>("CLISelect", ""),
    row<PageConversation>("Conversation", "conversation"),
    row<PageLaunching>("Launching", ""),
    row<PagePreviews>("Previews", ""),
    row<PageTools>("Tools", "tools"),
    row<PageToolDetail>("ToolDetail", "tools"),
    row<PageArchibald>("Archibald", "tools"),
    row<PageOnboarding>("Onboarding", "onboarding"),
    row<PageStats>("Stats", ""),
    row<PageCelebration>("Celebration", ""),
}};

const pageRow* rowOf(Page page) {
  int i = static_cast<int>(page);
  return i >= 0 && i < kPageCount ? &kPageTable[static_cast<size_t>(i)] : nullptr;
}

}  // namespace

std::string_view PageName(Page page) {
  const auto* r = rowOf(page);
  return r ? r->name : std::string_view("Unknown");
}

std::string_view MascotContext(Page page) {
  const auto* r = rowOf(page);
  return r ? r->mascot : std::string_view();
}

void AppModel::show(Page p) {
  if (const auto* r = rowOf(p)) r->show(current);
  keepMascotQuote(p);
  lendGrades();
  handRoom();
}

void AppModel::keepMascotQuote(Page p) {
  const std::string_view context = MascotContext(p);
  if (!context.empty() && !mascotQuote.contains(context))
    mascotQuote.emplace(std::string(context), firstMascotPick(context));
}

void AppModel::drawMascotQuote(std::string_view context) {
  mascotQuote.insert_or_assign(std::string(context), newMascotPick());
}

void AppModel::setGrade(const std::string& name, const std::string& icon, const std::string& gradeName) {
  theme::SetUserGradeIcon(grades, name, icon);
  theme::SetUserGradeLabel(grades, name, name + " — " + gradeName);
  lendGrades();
}

void AppModel::lendGrades() {
  std::visit(
      [&](auto& shownPage) {
        if constexpr (requires { shownPage.grades; }) shownPage.grades = grades;
      },
      current);
}

Cmd AppModel::updatePage(const Msg& msg) {
  const auto* r = rowOf(page());
  return r ? r->update(current, msg) : Cmd{};
}

std::string AppModel::pageView() const {
  const auto* r = rowOf(page());
  return r ? r->view(current, rainbowOffset, width) : std::string();
}

std::string AppModel::gradeLine() const {
  if (!drawsGrade()) return {};
  const auto& grade = progress.grade;
  std::string line = fmt::format("  {} {}  {}", grade.icon, theme::RainbowString(grade.name, rainbowOffset + 20),
                                 xpBar(grade, 30, rainbowOffset));
  if (!progress.medals.empty()) {
    line += "  ";
    for (const auto& medal : progress.medals)
      if (!medal.empty()) line += text::TakeRunes(medal, 1);
  }
  return line;
}

std::string AppModel::View() {
  // The two animated first-run screens fill the terminal alone.
  if (page() == PageWelcome || page() == PageTutorial) return pageView();
  std::string header = theme::RenderHeaderWithGrade(rainbowOffset, width, gradeLine());
  std::string mascot;
  std::string_view context = MascotContext(page());
  if (!context.empty()) {
    const auto pick = mascotQuote.find(context);
    mascot = "\n" +
             renderMascotCompactWidth(context, pick == mascotQuote.end() ? 0 : pick->second,
                                      currentUser ? currentUser->name : "", rainbowOffset, width) +
             "\n";
  }
  return header + endedNoticeView() + pageView() + mascot;
}

std::string AppModel::endedNoticeView() const {
  if (endedNotice.empty() || !endedNoticeOn || page() != *endedNoticeOn) return {};
  return "\n" +
         warningLines("⚠ La session " + platform::text::SafeText(endedNotice) +
                          " s'est terminée avant de s'ouvrir : choisis à nouveau.",
                      width) +
         "\n";
}

int AppModel::frameRows() {
  if (page() == PageWelcome || page() == PageTutorial) return 0;
  // The header's lines follow the width and whether a grade line is drawn,
  // not its colours or figures.
  const bool withGrade = drawsGrade();
  if (headerRows.width != width || headerRows.withGrade != withGrade) {
    const std::string header = theme::RenderHeaderWithGrade(0, width, withGrade ? "·" : "");
    headerRows = {width, withGrade, static_cast<int>(std::ranges::count(header, '\n'))};
  }
  // The strip is a line of its own after a blank one.
  return headerRows.rows + lineCount(endedNoticeView()) + (MascotContext(page()).empty() ? 0 : 2);
}

void AppModel::handRoom() {
  std::visit(
      [&](auto& shownPage) {
        if constexpr (requires { shownPage.resize(pageRoom{}); }) {
          const pageRoom room{width, height > 0 ? std::max(height - frameRows(), 1) : 0};
          if (shownPage.room != room) shownPage.resize(room);
        }
      },
      current);
}

}  // namespace tui
