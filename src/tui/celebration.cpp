#include "tui/celebration.h"

namespace tui {

celebrationModel newCelebration(const std::string& userName, const gamification::PendingCelebration& data) {
  celebrationModel m;
  m.userName = userName;
  m.data = data;
  return m;
}

Cmd celebrationModel::update(const Msg& msg) {
  if (msg.is<tickMsg>()) {
    ++tickCount;
    return {};
  }
  if (isEscape(msg)) return platform::term::Emit(celebrationDoneMsg{});
  return {};
}

std::string celebrationModel::view(int rainbowOffset, int width) const {
  return placeholderView("Celebration", rainbowOffset, width);
}

}  // namespace tui
