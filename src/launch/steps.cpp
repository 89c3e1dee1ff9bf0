// Each step works on the plan and on copies of what the screen knew, and
// answers with one Outcome; every step logs to the debug log.
#include "launch/steps.h"

#include <fmt/format.h>

#include <exception>
#include <memory>
#include <mutex>
#include <string_view>
#include <utility>

#include "agent/agent.h"
#include "automator/automator.h"
#include "gamification/gamification.h"
#include "git/git.h"
#include "launch/handoff.h"
#include "launch/workfolder.h"
#include "platform/debuglog.h"
#include "platform/fsx.h"
#include "preview/preview.h"
#include "terminal/terminal.h"
#include "theme/theme.h"
#include "tmux/tmux.h"

namespace launch {

using platform::dbg;
namespace fsx = platform::fsx;

namespace {

Outcome done() { return Outcome{}; }

// An existing session of the launch's exact name: kept as it is when the
// conversation is resumed (true), killed for a fresh start otherwise.
bool keepRunningSession(std::string_view logPrefix, const std::string& session, bool resume) {
  if (!tmux::SessionExists(session)) return false;
  if (resume) {
    dbg("{}: session exists + resume=true → reattach", logPrefix);
    return true;
  }
  dbg("{}: session exists + resume=false → killing for fresh start", logPrefix);
  if (auto killed = tmux::KillSession(session); !killed)
    dbg("{}: kill session failed: {}", logPrefix, killed.error().message);
  return false;
}

struct newSession {
  std::string title;
  std::string statusLeft;
  std::string statusRight;
};

// Opens the plan's session and notes it for the hand-off typing.
[[nodiscard]] platform::Status openSession(std::string_view logPrefix, const Plan& plan, const newSession& s) {
  dbg("{}: cmd={}", logPrefix, SessionLoopCommand(plan));
  auto opened = OpenSession(plan, s.title, s.statusLeft, s.statusRight);
  if (!opened) {
    dbg("{}: FAIL: {}", logPrefix, opened.error().message);
    return std::unexpected(opened.error());
  }
  NoteCreatedSession(plan.sessionName, *opened);
  return {};
}

// The session of a fresh start, replacing one of its name: most often there
// is none (a new conversation's name holds its id), so tmux is asked to
// create it at once and looked at only when it refuses. A resumed one is
// looked at first, as it is kept when it runs.
[[nodiscard]] platform::Status openOrKeepSession(std::string_view logPrefix, const Plan& plan, const newSession& s) {
  if (!plan.resume) {
    auto opened = OpenSession(plan, s.title, s.statusLeft, s.statusRight);
    if (opened) {
      NoteCreatedSession(plan.sessionName, *opened);
      return {};
    }
    dbg("{}: new session refused ({}), looking for one of that name", logPrefix, opened.error().message);
  }
  if (keepRunningSession(logPrefix, plan.sessionName, plan.resume)) return {};
  return openSession(logPrefix, plan, s);
}

// The launch's own report of a failed preparation part: the debug log only.
PartFailed logPart(std::string_view logPrefix) {
  return [logPrefix](Part part, const platform::Error& e) {
    switch (part) {
      case Part::PreviewEnv: dbg("{}: preview env failed: {}", logPrefix, e.message); return;
      case Part::Context: dbg("{}: context failed: {}", logPrefix, e.message); return;
      case Part::Skills: dbg("{}: skills failed: {}", logPrefix, e.message); return;
      case Part::Mcp: return;
    }
  };
}

// The plan with its project's base skills, read once here (from the history
// the screens mapped, when unchanged): the context block and the session
// loop, which would otherwise decode the history before its agent, take them.
Plan withBaseSkills(const Plan& plan) {
  config::Config settings;
  settings.Sessions.project_settings = config::LoadProjectSettings();
  Plan out = plan;
  out.baseSkills = settings.BaseSkillsForProjectKey(
      plan.kind == Kind::Automator ? config::AutomatorProjectSettingsKey(plan.project) : plan.project);
  return out;
}

// The session loop mirrors the MCP servers before every run; the launch
// leaves that to it.
constexpr Preparation kLaunchPreparation{.skills = true, .mcp = false};

// The warning of a conversation record the history file refused: the agent
// runs all the same, but the conversation will not be listed to resume it.
Notice unsavedConversation(const platform::Error& e) {
  const std::string& path = config::SessionsPath();
  std::string_view cause = e.message;
  // Most causes begin with the file's name already.
  for (std::string_view sep : {" : ", ": "}) {
    if (cause.starts_with(path) && cause.substr(path.size()).starts_with(sep)) {
      cause.remove_prefix(path.size() + sep.size());
      break;
    }
  }
  return Notice{
      .warning = true,
      .text = fmt::format("Conversation non enregistrée dans {} : {} — l'agent démarre quand même.", path, cause)};
}

// Touches the conversation on a fresh read of sessions.json under its lock
// and saves it; gives the file as merged, or adds the warning of a failed
// save to `out`. The screen's copy stands in when the file lacks the record
// (a new conversation is first saved here).
std::optional<config::SessionsFile> touchConversation(std::string_view logPrefix, const std::string& id,
                                                      const std::string& action,
                                                      const std::optional<config::Conversation>& fallback,
                                                      Outcome& out) {
  auto touched = config::TouchSavedConversation(id, action, fallback ? &*fallback : nullptr);
  if (!touched) {
    dbg("{}: save sessions failed: {}", logPrefix, touched.error().message);
    out.notices.push_back(unsavedConversation(touched.error()));
    return std::nullopt;
  }
  if (!*touched) {
    dbg("{}: conversation {} not found, nothing touched", logPrefix, id);
    return std::nullopt;
  }
  return std::move(**touched);
}

// ---- code launch ----

// What a launch's rows hand on to its later rows: one per table of steps.
struct handedOn {
  std::mutex mu;
  // The preview site the preview step made (none when it found one there):
  // the session step takes it back when the launch stops there.
  std::string previewMade;
};

void notePreviewMade(handedOn& handed, const std::string& subdomain) {
  std::lock_guard lock(handed.mu);
  handed.previewMade = subdomain;
}

std::string takePreviewMade(handedOn& handed) {
  std::lock_guard lock(handed.mu);
  return std::exchange(handed.previewMade, std::string());
}

// A colleague may archive the branch between the worktree step and the
// session: an agent started there would work in a folder that is gone. The
// preview site this launch made for the branch is taken back.
std::optional<Outcome> worktreeGone(std::string_view logPrefix, const Plan& plan, const std::string& madePreview) {
  if (config::IsBaseBranch(plan.branch)) return std::nullopt;
  if (fsx::IsDirNoFollow(plan.workDir) && fsx::ExistsNoFollow(fsx::Join({plan.workDir, ".git"}))) return std::nullopt;
  Outcome out{.status = platform::Failf(
                  "le dossier de travail {} n'existe plus (branche archivée entre-temps ?) : session non ouverte",
                  plan.workDir)};
  dbg("{}: FAIL: {}", logPrefix, out.status.error().message);
  if (!madePreview.empty()) {
    config::Config scratch;
    if (auto removed = preview::RemovePreview(scratch, madePreview); removed) {
      out.previews = std::move(scratch.Previews);
    } else {
      dbg("{}: preview {} not taken back: {}", logPrefix, madePreview, removed.error().message);
    }
  }
  return out;
}

Outcome codeWorktree(const Plan& plan, const Known&) {
  if (config::IsBaseBranch(plan.branch)) {
    dbg("launch step 0: main branch, skip worktree");
    return done();
  }
  dbg("launch step 0: worktree for {}", plan.branch);
  // The folder it gives is the plan's work folder.
  auto worktree = git::EnsureWorktree(plan.projectDir, plan.branch);
  if (!worktree) {
    dbg("launch step 0: FAIL: {}", worktree.error().message);
    return Outcome{.status = std::unexpected(worktree.error())};
  }
  dbg("launch step 0: OK");
  return done();
}

Outcome codeNpm(const Plan& plan, const Known&) {
  dbg("launch step 1: npm install in {}", plan.workDir);
  if (auto npm = agent::NpmInstall(plan.workDir); !npm) dbg("launch step 1: npm (ignored): {}", npm.error().message);
  dbg("launch step 1: OK");
  return done();
}

Outcome codePreview(const Plan& plan, handedOn& handed) {
  Outcome out;
  dbg("launch step 2: preview for {} {}", plan.project, plan.branch);
  notePreviewMade(handed, "");
  try {
    // The previews are read and saved by EnsurePreview itself, under the
    // file's lock; this record receives them as saved.
    config::Config scratch;
    auto site = preview::EnsurePreview(scratch, plan.project, plan.branch, plan.user.name);
    if (!site) {
      dbg("launch step 2: preview FAIL: {}", site.error().message);
    } else {
      dbg("launch step 2: preview {} {}.{} port {}", site->created ? "CREATED" : "EXISTS", site->subdomain,
          config::Domain(), site->port);
      if (site->created) notePreviewMade(handed, site->subdomain);
      out.previews = std::move(scratch.Previews);
    }
  } catch (const std::exception& e) {
    dbg("launch step 2: preview crash recovered: {}", e.what());
  } catch (...) {
    dbg("launch step 2: preview crash recovered: {}", "unknown exception");
  }
  return out;
}

Outcome codeSession(const Plan& launched, handedOn& handed) {
  constexpr std::string_view p = "launch step 3";
  const Plan plan = withBaseSkills(launched);
  dbg("{}: context + tmux session {}", p, plan.sessionName);
  const config::PreviewsFile previews = config::LoadPreviews();
  (void)PrepareWorkFolder(plan, previews, kLaunchPreparation, logPart(p));

  newSession s{terminal::AgentTitle(plan.workDir, plan.project, plan.branch, std::string(agent::Name(plan.cli))),
               CodeStatusLeft(plan.grades, plan.user.name, plan.project, plan.branch, plan.conversationTitle),
               preview::AddressOf(previews, plan.project, plan.branch).first};
  if (auto gone = worktreeGone(p, plan, takePreviewMade(handed))) return std::move(*gone);
  if (auto st = openOrKeepSession(p, plan, s); !st) return Outcome{.status = st};
  dbg("{}: OK", p);
  return done();
}

Outcome codeRecords(const Plan& plan, const Known& known) {
  constexpr std::string_view p = "launch step 4";
  const std::string action = plan.resume ? "resume" : "new";
  dbg("{}: records ({})", p, action);
  Outcome out;
  if (!plan.conversationID.empty())
    out.sessions = touchConversation(p, plan.conversationID, action, known.conversation, out);
  // Best effort: the activity line is not worth failing the launch.
  (void)config::LogActivity(plan.user.name, plan.project, plan.branch, action);
  (void)gamification::AddXP(plan.user.name, 5, "session launch");
  dbg("{}: OK, session={}", p, plan.sessionName);
  return out;
}

// ---- question-and-answer launch ----

// Everyone's question-and-answer session on a project has the same name, so
// one that exists may be a colleague's conversation.
enum class AskSession { Absent, Join, Replace };

struct askState {
  AskSession what = AskSession::Absent;
  // The account it was opened for; empty when unknown.
  std::string owner;
};

// Joined while its agent runs (the session loop marks its pane), whoever it
// belongs to. Once its agent has ended, the menu it shows works under its
// owner's account: it is joined only by that developer, while a client
// shows it, and replaced otherwise. When tmux cannot say, it is joined: a
// conversation killed on a doubt is lost, an attach to an ended one costs
// nothing.
askState askSessionState(const std::string& name, const std::string& user) {
  if (!tmux::SessionExists(name)) return {};
  auto pane = tmux::ActivePane(name);
  if (!pane) return {tmux::SessionExists(name) ? AskSession::Join : AskSession::Absent, ""};
  const bool live = !pane->agent.empty() || (pane->attached > 0 && pane->owner == user);
  return {live ? AskSession::Join : AskSession::Replace, pane->owner};
}

// The line that tells a developer whose running Q&A they join: the owner
// as the screens name a developer, capitalised.
Notice joinedColleague(const std::string& owner) {
  std::string shown = owner;
  if (!shown.empty() && shown[0] >= 'a' && shown[0] <= 'z') shown[0] = static_cast<char>(shown[0] - 'a' + 'A');
  return Notice{.warning = false, .text = fmt::format("Q&A de {} en cours : tu la rejoins", shown)};
}

[[nodiscard]] platform::Status writeAskContext(const Plan& plan, const Known& known) {
  return PrepareWorkFolder(plan, known.previews, Preparation{.skills = false, .mcp = false}, nullptr);
}

Outcome askContext(const Plan& plan, const Known& known) {
  dbg("launch(ask-only) step 0: read-only context in {}", plan.workDir);
  // The running agent read the block written for its own launch.
  if (askSessionState(plan.sessionName, plan.user.name).what == AskSession::Join) {
    dbg("launch(ask-only) step 0: session live → context left as it is");
    return done();
  }
  auto st = writeAskContext(plan, known);
  if (!st) {
    dbg("launch(ask-only) step 0: FAIL: {}", st.error().message);
    return Outcome{.status = st};
  }
  return done();
}

Outcome askSession(const Plan& plan, const Known& known) {
  constexpr std::string_view p = "launch(ask-only) step 1";
  dbg("{}: tmux session {}", p, plan.sessionName);
  // A session whose agent has ended is replaced; a live one is joined as
  // it is (the hand-off types only into a session this launch created).
  switch (const askState state = askSessionState(plan.sessionName, plan.user.name); state.what) {
    case AskSession::Join: {
      dbg("{}: session live (owner {}) → reattach", p, state.owner.empty() ? "?" : state.owner);
      Outcome out;
      if (!state.owner.empty() && state.owner != plan.user.name) out.notices.push_back(joinedColleague(state.owner));
      return out;
    }
    case AskSession::Replace:
      dbg("{}: session exists → killing for fresh start", p);
      if (auto killed = tmux::KillSession(plan.sessionName); !killed)
        dbg("{}: kill session failed: {}", p, killed.error().message);
      // The context step may have found it still live and left the block.
      if (auto st = writeAskContext(plan, known); !st) dbg("{}: context failed: {}", p, st.error().message);
      break;
    case AskSession::Absent: break;
  }
  newSession s{terminal::WorktreeTitle(plan.workDir, plan.project, plan.branch, "Q&A"),
               AskOnlyStatusLeft(plan.grades, plan.user.name, plan.project, plan.branch), ""};
  if (auto st = openSession(p, plan, s); !st) return Outcome{.status = st};
  return done();
}

Outcome askRecords(const Plan& plan, const Known&) {
  (void)config::LogActivity(plan.user.name, plan.project, plan.branch, "ask-only");
  (void)gamification::AddXP(plan.user.name, 2, "ask-only session");
  dbg("launch(ask-only) step 2: OK, session={}", plan.sessionName);
  return done();
}

// ---- automator launch ----

Outcome automatorWorkspace(const Plan& plan, const Known&) {
  dbg("launch(automator) step 0: workspace {}", plan.project);
  if (auto st = automator::EnsureScaffold(plan.project); !st) {
    dbg("launch(automator) step 0: FAIL: {}", st.error().message);
    return Outcome{.status = st};
  }
  return done();
}

Outcome automatorSession(const Plan& launched, const Known& known) {
  constexpr std::string_view p = "launch(automator) step 1";
  const Plan plan = withBaseSkills(launched);
  dbg("{}: context + tmux session {}", p, plan.sessionName);
  (void)PrepareWorkFolder(plan, known.previews, kLaunchPreparation, logPart(p));

  newSession s{terminal::AgentTitle(plan.workDir, plan.project, "automator", std::string(agent::Name(plan.cli))),
               AutomatorStatusLeft(plan.grades, plan.user.name, plan.project, plan.conversationTitle), ""};
  if (auto st = openOrKeepSession(p, plan, s); !st) return Outcome{.status = st};
  return done();
}

Outcome automatorRecords(const Plan& plan, const Known& known) {
  constexpr std::string_view p = "launch(automator) step 2";
  const std::string action = plan.resume ? "automator-resume" : "automator-new";
  Outcome out;
  if (!plan.conversationID.empty())
    out.sessions = touchConversation(p, plan.conversationID, action, known.conversation, out);
  (void)config::LogActivity(plan.user.name, plan.project, "automator", action);
  (void)gamification::AddXP(plan.user.name, 5, "automator session");
  dbg("{}: OK, session={}", p, plan.sessionName);
  return out;
}

std::string contextLabel(agent::CLI cli) { return std::string(agent::Row(cli).contextFile) + " + session tmux"; }

std::string agentLabel(agent::CLI cli) { return std::string(agent::Row(cli).label) + " demarre..."; }

}  // namespace

std::vector<Step> Steps(const Plan& plan) {
  switch (plan.kind) {
    case Kind::AskOnly:
      return {{"CLAUDE.md (read-only)", false, askContext},
              {"tmux session Q&A", true, askSession},
              {"Claude (Read-only mode) demarre...", false, askRecords}};
    case Kind::Automator:
      return {{"Workspace", false, automatorWorkspace},
              {contextLabel(plan.cli), true, automatorSession},
              {agentLabel(plan.cli), false, automatorRecords}};
    case Kind::Code: break;
  }
  // A branch without its worktree would start its agent in the wrong folder
  // and spend a preview, a port and XP on it: the launch stops there.
  auto handed = std::make_shared<handedOn>();
  return {{"Worktree", !config::IsBaseBranch(plan.branch), codeWorktree},
          {"npm install", false, codeNpm},
          {"Preview HTTPS", false, [handed](const Plan& p, const Known&) { return codePreview(p, *handed); }},
          {contextLabel(plan.cli), true, [handed](const Plan& p, const Known&) { return codeSession(p, *handed); }},
          {agentLabel(plan.cli), false, codeRecords}};
}

platform::Result<std::string> OpenSession(const Plan& plan, const std::string& title, const std::string& statusLeft,
                                          const std::string& statusRight) {
  auto created = tmux::CreateSessionDirect(plan.sessionName, SessionLoopArgv(plan), plan.workDir, SessionSettings());
  if (!created) return std::unexpected(created.error());
  tmux::DressSession(plan.sessionName, title, statusLeft, statusRight, plan.anonymous ? "" : plan.user.name);
  return created;
}

std::string CodeStatusLeft(const theme::GradeTables& grades, const std::string& userName, const std::string& project,
                           const std::string& branch, const std::string& conversationTitle) {
  std::string last = conversationTitle.empty() ? branch : conversationTitle + " | " + branch;
  return fmt::format(" {} {} | {} | {} ", theme::UserEmoji(grades, userName), theme::UserGradeLabel(grades, userName),
                     project, last);
}

std::string AskOnlyStatusLeft(const theme::GradeTables& grades, const std::string& userName, const std::string& project,
                              const std::string& branch) {
  return fmt::format(" {} {} | {} | Q&A {} ", theme::UserEmoji(grades, userName),
                     theme::UserGradeLabel(grades, userName), project, branch);
}

std::string AutomatorStatusLeft(const theme::GradeTables& grades, const std::string& userName,
                                const std::string& workspace, const std::string& conversationTitle) {
  std::string last = conversationTitle.empty() ? std::string("automator") : conversationTitle + " | automator";
  return fmt::format(" {} {} | 🤖 {} | {} ", theme::UserEmoji(grades, userName),
                     theme::UserGradeLabel(grades, userName), workspace, last);
}

}  // namespace launch
