#include "tui/tutorial.h"

namespace tui {

tutorialModel newTutorial() { return tutorialModel{}; }

Cmd tutorialModel::update(const Msg& msg) {
  if (msg.is<tickMsg>()) {
    ++tickCount;
    return {};
  }
  if (isEscape(msg)) return platform::term::Emit(tutorialDoneMsg{});
  return {};
}

std::string tutorialModel::view(int rainbowOffset, int width) const {
  return placeholderView("Tutorial", rainbowOffset, width);
}

}  // namespace tui
