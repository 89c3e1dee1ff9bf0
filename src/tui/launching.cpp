/*
 * Runs the launch page: newLaunching builds the model from a plan, its step table, one row per
 * step and a fresh request id. init, or recordThenRun for a resumed conversation, starts step 0.
 * Each step runs as a command and answers once, and update records that answer on its row before
 * starting the next step. After the last step a tick sends execTmuxMsg. A failed fatal step or a
 * failed record write sets stopped, and from then on only esc does anything.
 */
#include "tui/launching.h"

#include <memory>
#include <utility>

#include "platform/debuglog.h"
#include "platform/term/term.h"

namespace tui {

using platform::dbg;

namespace term = platform::term;

launchingModel newLaunching(ConfigPtr cfg, launch::Plan plan) {
  launchingModel m;
  // A null configuration becomes a default one, so the steps' answers always have a configuration
  // to land in.
  m.cfg = cfg ? std::move(cfg) : std::make_shared<config::Config>();
  m.plan = std::move(plan);
  // Built from m.plan, not from the parameter, which has been moved from by now.
  m.table = launch::Steps(m.plan);
  // A new id per page, so that update can ignore answers that belong to an earlier launch.
  m.request = NewRequest();
  for (const auto& step : m.table) m.steps.push_back(launchStep{step.label, false, std::nullopt});
  const launch::Plan& p = m.plan;
  switch (p.kind) {
    case launch::Kind::AskOnly:
      dbg("launching(ask-only): user={} project={} branch={} workDir={} session={}", p.user.name, p.project, p.branch,
          p.workDir, p.sessionName);
      break;
    case launch::Kind::Automator:
      dbg("launching(automator): user={} project={} workDir={} cli={} conversation={} session={}", p.user.name,
          p.project, p.workDir, agent::Name(p.cli), p.conversationID, p.sessionName);
      break;
    case launch::Kind::Code:
      dbg("launching: user={} project={} branch={} workDir={} cli={} conversation={} session={}", p.user.name,
          p.project, p.branch, p.workDir, agent::Name(p.cli), p.conversationID, p.sessionName);
      break;
  }
  return m;
}

Cmd launchingModel::init() const { return runStep(0); }

Cmd launchingModel::recordThenRun(config::SessionsFile sessions) const {
  return [sessions = std::move(sessions), request = request]() mutable -> Msg {
    return resumeRecordedMsg{config::SaveSessions(sessions), request};
  };
}

Cmd launchingModel::update(const Msg& msg) {
  if (const auto* key = msg.as<term::KeyMsg>()) {
    // Keys are ignored while steps run.
    if (stopped && key->key == "esc") return term::Emit(goBackMsg{});
    return {};
  }
  if (const auto* recorded = msg.as<resumeRecordedMsg>()) {
    if (recorded->request != request) return {};
    if (recorded->status) return runStep(0);
    // The records step writes the same file from what is on disk: launched
    // anyway, the conversation would keep its old agent and session name
    // with nothing said.
    dbg("launch: resumed conversation not recorded: {}", recorded->status.error().message);
    recordErr = recorded->status.error();
    stopped = true;
    return {};
  }
  const launchStepMsg* r = msg.as<launchStepMsg>();
  // An outcome first applies its configuration changes and notices, then is handled as its
  // embedded result, so both kinds of message share the bookkeeping below.
  if (const auto* outcome = msg.as<launchStepOutcomeMsg>()) {
    if (outcome->request != request) return {};
    if (cfg) {
      if (outcome->previews) cfg->Previews = *outcome->previews;
      if (outcome->sessions) cfg->Sessions = std::move(*outcome->sessions);
    }
    notices.insert(notices.end(), outcome->notices.begin(), outcome->notices.end());
    r = &outcome->result;
  }
  if (r == nullptr || r->step < 0) return {};

  const int n = static_cast<int>(steps.size());
  const bool failed = !r->status.has_value();
  // A step index past the rows still moves the launch on, but no row is updated.
  launchStep* row = r->step < n ? &steps[static_cast<size_t>(r->step)] : nullptr;
  if (row != nullptr) {
    row->done = r->done;
    row->err = failed ? std::optional<platform::Error>(r->status.error()) : std::nullopt;
  }
  if (failed) {
    // Without its tmux session there is nothing to attach to: the page stays
    // on the failed row and the launch goes no further.
    if (r->step < static_cast<int>(table.size()) && table[static_cast<size_t>(r->step)].fatal) {
      stopped = true;
      return {};
    }
    dbg("launch step {}: error (non-fatal, continuing): {}", r->step, r->status.error().message);
    // A non-fatal failure shows as finished and keeps its error on the row.
    if (row != nullptr) row->done = true;
  }

  // Step k's answer starts step k+1. With 5 rows, the answer to step 4 makes currentStep 5, which
  // is not below 5, so the closing tick is scheduled.
  currentStep = r->step + 1;
  if (currentStep < n) return runStep(currentStep);
  return term::Tick(notices.empty() ? kLaunchExecDelay : kLaunchNoticeDelay,
                    [plan = plan](platform::TimePoint) -> Msg { return execTmuxMsg{plan}; });
}

Cmd launchingModel::runStep(int step) const {
  if (step < 0 || step >= static_cast<int>(table.size())) return {};
  // The command reads only this snapshot, taken on the loop, and the plan. It never touches the
  // model while off the loop.
  launch::Known known;
  if (cfg) {
    known.previews = cfg->Previews;
    if (!plan.conversationID.empty()) known.conversation = cfg->ConversationByID(plan.conversationID);
  }
  return [run = table[static_cast<size_t>(step)].run, plan = plan, known = std::move(known), step,
          request = request]() -> Msg {
    launch::Outcome out = run(plan, known);
    launchStepMsg result{.step = step, .done = out.status.has_value(), .status = out.status};
    // A launchStepOutcomeMsg is built only when the step changed previews or sessions or left
    // notices.
    if (!out.previews && !out.sessions && out.notices.empty()) return result;
    std::shared_ptr<config::SessionsFile> sessions;
    if (out.sessions) sessions = std::make_shared<config::SessionsFile>(std::move(*out.sessions));
    return launchStepOutcomeMsg{std::move(result), std::move(out.previews), std::move(sessions), std::move(out.notices),
                                request};
  };
}

}  // namespace tui
