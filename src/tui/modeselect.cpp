#include "tui/modeselect.h"

namespace tui {

modeSelectModel newModeSelect() { return modeSelectModel{}; }

Cmd modeSelectModel::update(const Msg& msg) {
  if (isEscape(msg)) return platform::term::Emit(goBackMsg{});
  return {};
}

std::string modeSelectModel::view(int rainbowOffset, int width) const {
  return placeholderView("ModeSelect", rainbowOffset, width);
}

}  // namespace tui
