#include "tui/previews.h"

#include <utility>

namespace tui {

previewsModel newPreviews(ConfigPtr cfg) {
  previewsModel m;
  m.cfg = std::move(cfg);
  if (m.cfg) m.previews = m.cfg->Previews.previews;
  return m;
}

Cmd previewsModel::update(const Msg& msg) {
  if (isEscape(msg)) return platform::term::Emit(previewsExitMsg{});
  return {};
}

std::string previewsModel::view(int rainbowOffset, int width) const {
  return placeholderView("Previews", rainbowOffset, width);
}

}  // namespace tui
