// The steps of the three launches. Each command works on copies taken from
// the model when it is built and answers with exactly one message.
#include <fmt/format.h>

#include <exception>
#include <optional>
#include <utility>

#include "agent/agent.h"
#include "automator/automator.h"
#include "gamification/gamification.h"
#include "git/git.h"
#include "platform/text.h"
#include "preview/preview.h"
#include "terminal/terminal.h"
#include "theme/theme.h"
#include "tmux/tmux.h"
#include "tui/dbg.h"
#include "tui/launching.h"

namespace tui {

namespace text = platform::text;

namespace {

// What a step needs of the model, copied on the loop when the step is built.
struct stepInput {
  config::Account user;
  std::string project;
  std::string projectDir;
  std::string branch;
  std::string workDir;
  bool resume = false;
  agent::CLI cli;
  std::string conversationID;
  std::string conversationTitle;
  std::string sessionName;
};

// Copies every field, so the step lambdas keep no reference to the model while they run off the
// loop.
stepInput inputOf(const launchingModel& m) {
  return stepInput{m.currentUser, m.project,        m.projectDir,        m.branch,     m.workDir, m.resume,
                   m.cli,         m.conversationID, m.conversationTitle, m.sessionName};
}

// The session-loop values every launch passes on; each launch adjusts its own.
agent::LaunchOpts launchOptsOf(const stepInput& in) {
  // Launches that differ override fields after this call. For example, the ask-only session
  // replaces the CLI, Resume and the conversation fields.
  agent::LaunchOpts opts;
  opts.User = in.user;
  opts.Project = in.project;
  opts.Branch = in.branch;
  opts.WorkDir = in.workDir;
  opts.Resume = in.resume;
  opts.CLI = in.cli;
  opts.ConversationID = in.conversationID;
  opts.ConversationTitle = in.conversationTitle;
  return opts;
}

// done is true exactly when the status holds no error, so a failed step answers done=false
// together with its error.
Msg answer(int step, const platform::Status& status) {
  launchStepMsg r;
  r.step = step;
  r.done = status.has_value();
  r.err = status;
  return r;
}

// An empty Status is success, so done(step) reports the step as finished.
Msg done(int step) { return answer(step, {}); }

// The preview address of the branch in a fresh read of the previews: the
// first record of the project and branch (whoever made it), else the address
// the branch's site would have, with no port.
std::pair<std::string, int64_t> previewOf(const config::PreviewsFile& previews, const std::string& project,
                                          const std::string& branch) {
  // A matching record wins even when another user made it, and its saved subdomain and port are
  // used.
  for (const auto& p : previews.previews)
    if (p.project == project && p.branch == branch)
      return {fmt::format("https://{}.{}", p.subdomain, config::Domain()), p.port};
  return {fmt::format("https://{}-{}.{}", project, text::ReplaceAll(branch, "/", "-"), config::Domain()), 0};
}

// An existing session of the launch's exact name: kept as it is when the
// conversation is resumed (true), killed for a fresh start otherwise.
bool keepRunningSession(std::string_view logPrefix, const std::string& session, bool resume) {
  // No session has that name, so there is nothing to keep or kill.
  if (!tmux::SessionExists(session)) return false;
  if (resume) {
    dbg("{}: session exists + resume=true → reattach", logPrefix);
    return true;
  }
  dbg("{}: session exists + resume=false → killing for fresh start", logPrefix);
  // A failed kill is only logged. The function still returns false, so the caller goes on to
  // create the session anyway.
  if (auto killed = tmux::KillSession(session); !killed)
    dbg("{}: kill session failed: {}", logPrefix, killed.error().message);
  return false;
}

struct newSession {
  std::string name;
  std::string command;
  std::string workDir;
  std::string title;
  std::string statusLeft;
  std::string statusRight;
};

// Creates the session and dresses it; only the creation can fail.
platform::Status openSession(std::string_view logPrefix, const newSession& s) {
  dbg("{}: cmd={}", logPrefix, s.command);
  // A failed creation returns at once, so none of the dressing below runs on a session that was
  // not made.
  if (auto created = tmux::CreateSession(s.name, s.command, s.workDir); !created) {
    dbg("{}: FAIL: {}", logPrefix, created.error().message);
    return created;
  }
  // The results of the title, scrolling and status-bar calls are not checked, so they never fail
  // the step.
  tmux::SetWindowTitle(s.name, s.title);
  tmux::EnableScrolling(s.name);
  tmux::SetStatusBar(s.name, s.statusLeft, s.statusRight);
  tmux::SaveStatusBar(s.name, s.statusLeft, s.statusRight);
  return {};
}

// Touches the conversation on a fresh read of sessions.json and saves it
// through the merging, locked save; gives the file as merged. The model's
// copy stands in when the file lacks the record (its own save failed).
std::optional<config::SessionsFile> touchConversation(std::string_view logPrefix, const std::string& id,
                                                      const std::string& action,
                                                      const std::optional<config::Conversation>& fallback) {
  std::optional<config::Conversation> record;
  // The record on disk comes first. The fallback is used only when no conversation with this id is
  // found there.
  for (const auto& c : config::LoadSessions().conversations) {
    if (c.id == id) {
      record = c;
      break;
    }
  }
  if (!record) record = fallback;
  if (!record) {
    dbg("{}: conversation {} not found, nothing touched", logPrefix, id);
    return std::nullopt;
  }
  // TouchConversation works on a configuration, so the record is placed alone in a scratch one
  // before being touched and saved.
  config::Config scratch;
  scratch.Sessions.conversations.push_back(*record);
  scratch.TouchConversation(id, action);
  if (auto saved = config::SaveSessions(scratch.Sessions); !saved) {
    // A failed save sends back no sessions, so the page's configuration keeps its own copy.
    dbg("{}: save sessions failed: {}", logPrefix, saved.error().message);
    return std::nullopt;
  }
  return std::move(scratch.Sessions);
}

std::optional<config::Conversation> conversationIn(const ConfigPtr& cfg, const std::string& id) {
  // With no configuration or an empty id there is no fallback record.
  if (!cfg || id.empty()) return std::nullopt;
  return cfg->ConversationByID(id);
}

}  // namespace

// ---- status bar texts ----------------------------------------------------------

std::string codeStatusLeft(const std::string& userName, const std::string& project, const std::string& branch,
                           const std::string& conversationTitle) {
  // For title Fix login on branch feat/x the last field reads Fix login | feat/x; without a title
  // it reads just the branch.
  std::string last = conversationTitle.empty() ? branch : conversationTitle + " | " + branch;
  return fmt::format(" {} {} | {} | {} ", theme::UserEmoji(userName), theme::UserGradeLabel(userName), project, last);
}

std::string askOnlyStatusLeft(const std::string& userName, const std::string& project, const std::string& branch) {
  return fmt::format(" {} {} | {} | Q&A {} ", theme::UserEmoji(userName), theme::UserGradeLabel(userName), project,
                     branch);
}

std::string automatorStatusLeft(const std::string& userName, const std::string& workspace,
                                const std::string& conversationTitle) {
  std::string last = conversationTitle.empty() ? std::string("automator") : conversationTitle + " | automator";
  return fmt::format(" {} {} | 🤖 {} | {} ", theme::UserEmoji(userName), theme::UserGradeLabel(userName), workspace,
                     last);
}

// ---- code launch ------------------------------------------------------------------

Cmd launchingModel::runStepCode(int step) const {
  // The input is copied when the command is built, so a step sees the model as it was at that
  // moment.
  stepInput in = inputOf(*this);
  switch (step) {
    case 0:
      return [in = std::move(in)]() -> Msg {
        // The branches main and master get no worktree, and the step reports success without
        // calling git.
        if (in.branch == "main" || in.branch == "master") {
          dbg("launch step 0: main branch, skip worktree");
          return done(0);
        }
        dbg("launch step 0: worktree for {}", in.branch);
        // The folder it gives is the one the model already holds.
        auto worktree = git::EnsureWorktree(in.projectDir, in.branch);
        if (!worktree) {
          dbg("launch step 0: FAIL: {}", worktree.error().message);
          // The error goes back with done=false, and the step table decides whether the launch
          // stops here.
          return answer(0, std::unexpected(worktree.error()));
        }
        dbg("launch step 0: OK");
        return done(0);
      };

    case 1:
      return [in = std::move(in)]() -> Msg {
        dbg("launch step 1: npm install in {}", in.workDir);
        // An npm failure is logged and ignored, so this step always answers done.
        if (auto npm = agent::NpmInstall(in.workDir); !npm)
          dbg("launch step 1: npm (ignored): {}", npm.error().message);
        dbg("launch step 1: OK");
        return done(1);
      };

    case 2:
      return [in = std::move(in)]() -> Msg {
        // The answer starts as done. A preview failure or an exception only leaves previews unset,
        // so the launch goes on and the page keeps the previews it has.
        launchStepOutcomeMsg out{.result = launchStepMsg{.step = 2, .done = true}};
        dbg("launch step 2: preview for {} {}", in.project, in.branch);
        try {
          // The previews are read and saved by EnsurePreview itself, under
          // the file's lock; this record receives them as saved.
          config::Config scratch;
          auto site = preview::EnsurePreview(scratch, in.project, in.branch, in.user.name);
          if (!site) {
            dbg("launch step 2: preview FAIL: {}", site.error().message);
          } else {
            dbg("launch step 2: preview {} {}.{} port {}", site->created ? "CREATED" : "EXISTS", site->subdomain,
                config::Domain(), site->port);
            // Only a successful preview hands the saved previews back to the page.
            out.previews = std::move(scratch.Previews);
          }
        } catch (const std::exception& e) {
          dbg("launch step 2: preview crash recovered: {}", e.what());
        } catch (...) {
          dbg("launch step 2: preview crash recovered: {}", "unknown exception");
        }
        return out;
      };

    case 3: {
      // Stands in for the previews when the fresh read fails.
      config::PreviewsFile known = cfg ? cfg->Previews : config::PreviewsFile{};
      return [in = std::move(in), known = std::move(known)]() -> Msg {
        constexpr std::string_view p = "launch step 3";
        dbg("{}: context + tmux session {}", p, in.sessionName);
        auto loaded = config::Load();
        // When the fresh load fails, the copy taken at build time is used instead.
        const config::PreviewsFile& previews = loaded ? loaded->Previews : known;
        auto [url, port] = previewOf(previews, in.project, in.branch);

        // The preview env, context and skills failures are only logged. Only creating the session
        // can fail this step.
        if (auto st = agent::WritePreviewEnv(in.workDir, url, port); !st)
          dbg("{}: preview env failed: {}", p, st.error().message);
        if (auto st = agent::InjectContext(in.workDir, in.user, in.project, in.branch, url, port, in.cli); !st)
          dbg("{}: context failed: {}", p, st.error().message);
        if (auto st = agent::MaterializeSkills(in.cli); !st) dbg("{}: skills failed: {}", p, st.error().message);

        // A resumed launch with its session already running skips creation. The context above is
        // still rewritten, but the session itself is left as it is.
        if (keepRunningSession(p, in.sessionName, in.resume)) return done(3);

        // The preview address found above becomes the right-hand status text.
        agent::LaunchOpts opts = launchOptsOf(in);
        newSession s{in.sessionName,
                      agent::BuildSessionLoopCommand(opts),
                      in.workDir,
                      terminal::AgentTitle(in.workDir, in.project, in.branch, in.cli.String()),
                      codeStatusLeft(in.user.name, in.project, in.branch, in.conversationTitle),
                      url};
        if (auto st = openSession(p, s); !st) return answer(3, st);
        dbg("{}: OK", p);
        return done(3);
      };
    }

    case 4: {
      // Taken on the loop from the model's configuration, for when sessions.json has no record of
      // the conversation.
      auto fallback = conversationIn(cfg, in.conversationID);
      return [in = std::move(in), fallback = std::move(fallback)]() -> Msg {
        constexpr std::string_view p = "launch step 4";
        // The same action word goes to the conversation record and to the activity log.
        const std::string action = in.resume ? "resume" : "new";
        dbg("{}: records ({})", p, action);
        launchStepOutcomeMsg out{.result = launchStepMsg{.step = 4, .done = true}};
        // With no conversation id, no sessions are sent back, but the activity log and XP below
        // still run.
        if (!in.conversationID.empty()) out.sessions = touchConversation(p, in.conversationID, action, fallback);
        config::LogActivity(in.user.name, in.project, in.branch, action);
        (void)gamification::AddXP(in.user.name, 5, "session launch");
        dbg("{}: OK, session={}", p, in.sessionName);
        return out;
      };
    }
  }
  return {};
}

// ---- question-and-answer launch ---------------------------------------------------

Cmd launchingModel::runStepAskOnly(int step) const {
  stepInput in = inputOf(*this);
  switch (step) {
    case 0:
      return [in = std::move(in)]() -> Msg {
        dbg("launch(ask-only) step 0: read-only context in {}", in.workDir);
        if (auto st = agent::InjectAskOnlyContext(in.workDir, in.user, in.project, in.branch); !st) {
          dbg("launch(ask-only) step 0: FAIL: {}", st.error().message);
          // This is the only way the ask-only step 0 fails, and it stops before any session work.
          return answer(0, st);
        }
        return done(0);
      };

    case 1:
      return [in = std::move(in)]() -> Msg {
        constexpr std::string_view p = "launch(ask-only) step 1";
        dbg("{}: tmux session {}", p, in.sessionName);
        // A question-and-answer session never resumes: a running one is replaced.
        if (tmux::SessionExists(in.sessionName)) {
          dbg("{}: session exists → killing for fresh start", p);
          if (auto killed = tmux::KillSession(in.sessionName); !killed)
            dbg("{}: kill session failed: {}", p, killed.error().message);
        }
        // A question-and-answer session always starts fresh with Claude Code.
        agent::LaunchOpts opts = launchOptsOf(in);
        // Resume is forced off and the conversation fields are cleared, so whatever the plan
        // carries, a new session starts with no conversation attached.
        opts.AskOnly = true;
        opts.CLI = agent::kClaude;
        opts.Resume = false;
        opts.ConversationID.clear();
        opts.ConversationTitle.clear();
        // The right-hand status is left empty, since no preview address is looked up for this
        // launch.
        newSession s{in.sessionName,
                      agent::BuildSessionLoopCommand(opts),
                      in.workDir,
                      terminal::WorktreeTitle(in.workDir, in.project, in.branch, "Q&A"),
                      askOnlyStatusLeft(in.user.name, in.project, in.branch),
                      ""};
        if (auto st = openSession(p, s); !st) return answer(1, st);
        return done(1);
      };

    case 2:
      return [in = std::move(in)]() -> Msg {
        // Logged under the action ask-only and worth 2 XP, against 5 for the code and automator
        // launches.
        config::LogActivity(in.user.name, in.project, in.branch, "ask-only");
        (void)gamification::AddXP(in.user.name, 2, "ask-only session");
        dbg("launch(ask-only) step 2: OK, session={}", in.sessionName);
        return done(2);
      };
  }
  return {};
}

// ---- automator launch -------------------------------------------------------------

Cmd launchingModel::runStepAutomator(int step) const {
  stepInput in = inputOf(*this);
  switch (step) {
    case 0:
      return [in = std::move(in)]() -> Msg {
        dbg("launch(automator) step 0: workspace {}", in.project);
        // A failed scaffold answers with its error, and this command then attempts neither context
        // nor session.
        if (auto st = automator::EnsureScaffold(in.project); !st) {
          dbg("launch(automator) step 0: FAIL: {}", st.error().message);
          return answer(0, st);
        }
        return done(0);
      };

    case 1:
      return [in = std::move(in)]() -> Msg {
        constexpr std::string_view p = "launch(automator) step 1";
        dbg("{}: context + tmux session {}", p, in.sessionName);
        if (auto st = agent::InjectAutomatorContext(in.workDir, in.user, in.project, in.cli); !st)
          dbg("{}: context failed: {}", p, st.error().message);
        if (auto st = agent::MaterializeSkills(in.cli); !st) dbg("{}: skills failed: {}", p, st.error().message);

        // Same rule as the code launch: a resumed, running session is kept, and any other session
        // of that name is killed first.
        if (keepRunningSession(p, in.sessionName, in.resume)) return done(1);

        agent::LaunchOpts opts = launchOptsOf(in);
        // The branch field carries the fixed word automator, which is also used in the title and
        // the activity log.
        opts.Branch = "automator";
        opts.Automator = true;
        newSession s{in.sessionName,
                      agent::BuildSessionLoopCommand(opts),
                      in.workDir,
                      terminal::AgentTitle(in.workDir, in.project, "automator", in.cli.String()),
                      automatorStatusLeft(in.user.name, in.project, in.conversationTitle),
                      ""};
        if (auto st = openSession(p, s); !st) return answer(1, st);
        return done(1);
      };

    case 2: {
      // The fallback record is looked up on the loop while the command is built.
      auto fallback = conversationIn(cfg, conversationID);
      return [in = std::move(in), fallback = std::move(fallback)]() -> Msg {
        constexpr std::string_view p = "launch(automator) step 2";
        // The automator- prefix tells these records apart from the code launch's resume and new.
        const std::string action = in.resume ? "automator-resume" : "automator-new";
        launchStepOutcomeMsg out{.result = launchStepMsg{.step = 2, .done = true}};
        if (!in.conversationID.empty()) out.sessions = touchConversation(p, in.conversationID, action, fallback);
        config::LogActivity(in.user.name, in.project, "automator", action);
        (void)gamification::AddXP(in.user.name, 5, "automator session");
        dbg("{}: OK, session={}", p, in.sessionName);
        return out;
      };
    }
  }
  return {};
}

}  // namespace tui
