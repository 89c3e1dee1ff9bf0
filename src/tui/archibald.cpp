#include "tui/archibald.h"

namespace tui {

archibaldModel newArchibald() { return archibaldModel{}; }

Cmd archibaldModel::update(const Msg& msg) {
  if (isEscape(msg)) return platform::term::Emit(archibaldExitMsg{});
  return {};
}

std::string archibaldModel::view(int rainbowOffset, int width) const {
  return placeholderView("Archibald", rainbowOffset, width);
}

}  // namespace tui
