#include "tui/userselect.h"

#include <utility>

namespace tui {

userSelectModel newUserSelect(ConfigPtr cfg) {
  userSelectModel m;
  m.cfg = std::move(cfg);
  return m;
}

Cmd userSelectModel::update(const Msg& msg) {
  if (isEscape(msg)) return platform::term::Quit();
  return {};
}

std::string userSelectModel::view(int rainbowOffset, int width) const {
  return placeholderView("UserSelect", rainbowOffset, width);
}

}  // namespace tui
