#include "tui/progress.h"

#include <exception>

#include "config/config.h"
#include "launch/recount.h"
#include "platform/debuglog.h"

namespace tui {

using platform::dbg;

progressFigures readProgress(const std::string& userName) {
  return {gamification::GetGrade(userName), gamification::GetUserStats(userName), gamification::GetMedals(userName)};
}

Cmd recountProgress(const std::string& userName) {
  return [userName]() -> Msg {
    // The recount reads git and the activity log; a failure in it must not
    // end the application.
    try {
      launch::RecountStats(userName, config::ActivityPath(), config::ProjectsDir());
    } catch (const std::exception& e) {
      dbg("SyncStats PANIC recovered: {}", e.what());
    } catch (...) {
      dbg("SyncStats PANIC recovered: {}", "unknown exception");
    }
    return progressRecountedMsg{userName, readProgress(userName)};
  };
}

}  // namespace tui
