#include "tui/stats.h"

namespace tui {

statsModel newStats(const std::string& userName) {
  statsModel m;
  m.userName = userName;
  return m;
}

Cmd statsModel::update(const Msg& msg) {
  if (isEscape(msg)) return platform::term::Emit(statsExitMsg{});
  return {};
}

std::string statsModel::view(int rainbowOffset, int width) const {
  return placeholderView("Stats", rainbowOffset, width);
}

}  // namespace tui
