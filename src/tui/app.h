#pragma once
// The full-screen application: the model of the page shown (one value; the
// pages left behind no longer exist), the choices made on the road to an
// agent session (account, project, branch, agent CLI, conversation), and the
// router of every message. Update is the only place where the current page
// changes: screens report what happened with the messages of messages.h, and
// the router builds the next screen and returns its first command. The application ends with a Result for the
// entry point: a tmux session to attach to, or a pending-action word.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>

#include "agent/cli.h"
#include "config/config.h"
#include "launch/plan.h"
#include "platform/clock.h"
#include "platform/error.h"
#include "platform/term/term.h"
#include "theme/grades.h"
#include "tui/archibald.h"
#include "tui/automator.h"
#include "tui/automatorcreate.h"
#include "tui/branches.h"
#include "tui/branchinput.h"
#include "tui/celebration.h"
#include "tui/cliselect.h"
#include "tui/conversation.h"
#include "tui/launching.h"
#include "tui/mascot.h"
#include "tui/messages.h"
#include "tui/modeselect.h"
#include "tui/onboarding.h"
#include "tui/options.h"
#include "tui/page.h"
#include "tui/previews.h"
#include "tui/progress.h"
#include "tui/projects.h"
#include "tui/projectskills.h"
#include "tui/scheduledactions.h"
#include "tui/screen.h"
#include "tui/sessions.h"
#include "tui/splash.h"
#include "tui/stats.h"
#include "tui/tooldetail.h"
#include "tui/tools.h"
#include "tui/tutorial.h"
#include "tui/userselect.h"
#include "tui/welcome.h"

namespace tui {

// The animation beat: the rainbow offset moves by 10 degrees each time.
inline constexpr std::chrono::milliseconds kTickInterval{100};

// The page models, in Page order: the alternative's index is its Page.
using PageModel =
    std::variant<splashModel, userSelectModel, welcomeModel, tutorialModel, sessionsModel, modeSelectModel,
                 automatorListModel, automatorCreateModel, projectsModel, projectSkillsModel, scheduledActionsModel,
                 branchesModel, branchInputModel, cliSelectModel, conversationModel, launchingModel, previewsModel,
                 toolsModel, toolDetailModel, archibaldModel, onboardingModel, statsModel, celebrationModel>;
static_assert(std::variant_size_v<PageModel> == kPageCount, "one page model per Page, in Page order");

class AppModel : public platform::term::Model {
 public:
  // Terminal width from the last window-size message; 0 before the first.
  int width = 0;
  // Its height, likewise (0 before the first). A page with a list is handed
  // its room (`resize`, pageRoom) in Update whenever the size or the page
  // shown changes; its view only reads it.
  int height = 0;
  // Animation phase and hue offset in degrees, 0..350 in steps of 10.
  int rainbowOffset = 0;
  ConfigPtr cfg;
  // Each start option is cleared once acted on.
  Options opts;
  // Set once, at identification.
  std::optional<config::Account> currentUser;
  // The identified account's progress, for the grade line: read off the loop
  // at identification and replaced when a recount answers.
  progressFigures progress;
  // The time of the last tick, for the pages that show times and the stamps
  // of the conversation records.
  platform::TimePoint now{};
  // The folder of the project named on the command line, found when the
  // application is made; empty when it is not there.
  std::string directFolder;
  // Project name, or automator workspace name.
  std::string project;
  std::string projectDir;
  // "automator" for a workspace.
  std::string branch;
  std::string workDir;
  // Where the road leads: none on the home screen, Code on a project
  // (AskOnly once a branch is chosen to ask only), Automator on a workspace.
  std::optional<launch::Kind> kind;
  bool resume = false;
  // As chosen on the agent screen.
  agent::CLI cli = agent::CLI::Claude;
  // The session colour of this run, drawn once.
  std::string color;
  // Empty until the application ends with a hand-off.
  std::optional<Outcome> Result;
  // The previous run's session that ended before its attach, and the page
  // that says it (the first framed page shown); gone once another replaces it.
  std::string endedNotice;
  std::optional<Page> endedNoticeOn;

  // The random part of the next new conversation's id: drawn when the
  // application is made, then off the loop after each use; none while that
  // draw is on its way.
  std::optional<std::string> idPart;
  // The conversation history is being read: the messages that need it wait.
  bool historyPending = false;
  std::vector<Msg> heldForHistory;
  // The quote of each mascot strip: a context gets one when a page showing it
  // first opens, and a new one when the router draws it again.
  mascotPicks mascotQuote;
  // The grade icon and label of each account identified in this run: the
  // pages that draw accounts get a copy (their `grades`), and so does the
  // launch plan, for the status bar.
  theme::GradeTables grades;

  // The page shown.
  Page page() const { return static_cast<Page>(current.index()); }
  // The model of the page shown; P must be the page shown.
  template <Page P>
  auto& at() {
    return std::get<P>(current);
  }
  template <Page P>
  const auto& at() const {
    return std::get<P>(current);
  }
  // The model of the page shown when it is P, else null.
  template <Page P>
  auto* shown() {
    return std::get_if<P>(&current);
  }
  // Shows page P with the model given; the page shown before is gone.
  template <Page P>
  auto& open(std::variant_alternative_t<P, PageModel> model) {
    auto& opened = current.emplace<P>(std::move(model));
    keepMascotQuote(P);
    lendGrades();
    handRoom();
    return opened;
  }
  // Shows the page with a model in its initial state.
  void show(Page page);
  // The page's mascot strip keeps its quote, or gets its first.
  void keepMascotQuote(Page page);
  // A new quote for the strip of a context.
  void drawMascotQuote(std::string_view context);

  Cmd Init() override;
  Cmd Update(const Msg& msg) override;
  // Draws the frame and the page shown; changes nothing.
  std::string View() override;

  // Steps of Update, exposed for tests. The marks change the account at
  // once and give the command that writes the flag.
  void goHome();
  Cmd routeDirectProject();
  Cmd markWelcomed();
  Cmd markTutorialDone();

 private:
  const config::Account& user() const;
  // The account's grade icon and label, name + " — " + grade name; the page
  // shown sees them at once.
  void setGrade(const std::string& name, const std::string& icon, const std::string& gradeName);
  // The page shown, when it draws accounts, gets the grade tables.
  void lendGrades();
  Cmd identify(const config::Account& account);
  Cmd openStartPage();
  Cmd onRecounted(const progressRecountedMsg& m);
  Cmd onProgressRead(const progressReadMsg& m);
  Cmd onCelebrationRead(const celebrationReadMsg& m);
  Cmd onTick(const Msg& msg);
  Cmd route(const Msg& msg, bool& handled);
  Cmd onWelcomeDone();
  Cmd onModeChosen(const modeChosenMsg& m);
  Cmd onProjectChosen(const projectChosenMsg& m);
  Cmd onBranchChosen(const branchChosenMsg& m);
  Cmd onCLIChosen(const cliChosenMsg& m);
  Cmd onAutomatorChosen(const automatorChosenMsg& m);
  Cmd onProjectSkills(const projectSkillsMsg& m);
  Cmd onScheduledActions(const scheduledActionsMsg& m);
  Cmd onPreviewStop(const previewStopMsg& m);
  Cmd onPreviewStopped(const previewStoppedMsg& m);
  Cmd onGithubKey(const githubKeyGenMsg& m);
  Cmd onHistoryRead(const historyReadMsg& m);
  Cmd chooseConversation(const conversationChosenMsg& m);
  std::optional<config::Conversation> resumable(const conversationChosenMsg& m) const;
  Cmd drawIDPart();
  Cmd startLaunch(launch::Plan plan, bool resumed);
  Cmd onIDPartDrawn(const conversationIDPartMsg& m);
  Cmd handOff(const execTmuxMsg& m);
  Cmd chooseSession(const sessionChosenMsg& m);
  Cmd goBack();
  Cmd finish(Outcome outcome);
  Cmd openAutomatorList();
  Cmd openBranches();
  Cmd openProjects();
  void openCLISelect();
  void shelveTools();
  Cmd reopenTools();
  Cmd setAccountFlag(bool config::Account::*flag);
  Cmd updatePage(const Msg& msg);
  Cmd step(const Msg& msg);
  // The page shown gets its room when it differs from the one it has.
  void handRoom();
  // The rows the frame takes around the page shown: the header, and the
  // mascot strip of its context.
  int frameRows();
  std::string pageView() const;
  std::string endedNoticeView() const;
  std::string gradeLine() const;
  // An account is identified and its figures are read: the header has its grade line.
  bool drawsGrade() const { return currentUser && progressRequest == 0; }

  PageModel current;
  // The figures read at identification, until they answer (0 when none is
  // awaited): the grade line waits for them.
  RequestID progressRequest = 0;
  // The pending-celebration read after the welcome, until it answers.
  RequestID celebrationRequest = 0;
  // The draw of idPart on its way (0 when none), and the first choice that
  // waits for it with the page it was made on.
  RequestID idPartRequest = 0;
  std::optional<conversationChosenMsg> heldForIDPart;
  Page heldForIDPartOn = PageSplash;
  // The tool library while its detail or archives page is shown, so the way
  // back finds its cursor and window as they were.
  std::optional<toolsModel> toolsShelf;
  // The rows of the frame's header, for the width and grade line they were
  // counted at: counted again only when either changes.
  struct headerCount {
    int width = -1;
    bool withGrade = false;
    int rows = 0;
  } headerRows;

  friend struct Routes;
};

// The application for the loaded configuration and the start options.
AppModel NewApp(ConfigPtr cfg, Options opts);

// Runs the application on the terminal's alternate screen until it ends and
// gives its result: nothing when it ended without one (quit, back from home,
// ctrl+c, a termination signal). An error when the terminal could not be
// used or the run failed.
[[nodiscard]] platform::Result<std::optional<Outcome>> Run(config::Config& cfg, const Options& opts);

}  // namespace tui
