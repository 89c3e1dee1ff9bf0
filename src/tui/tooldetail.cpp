#include "tui/tooldetail.h"

namespace tui {

toolDetailModel newToolDetail(const toolItem& item) {
  toolDetailModel m;
  m.item = item;
  return m;
}

Cmd toolDetailModel::update(const Msg& msg) {
  if (isEscape(msg)) return platform::term::Emit(toolDetailExitMsg{});
  return {};
}

std::string toolDetailModel::view(int rainbowOffset, int width) const {
  return placeholderView("ToolDetail", rainbowOffset, width);
}

}  // namespace tui
