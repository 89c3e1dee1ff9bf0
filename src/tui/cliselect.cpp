#include "tui/cliselect.h"

namespace tui {

cliSelectModel newCLISelect(const std::string& project, const std::string& branch) {
  cliSelectModel m;
  m.project = project;
  m.branch = branch;
  return m;
}

Cmd cliSelectModel::update(const Msg& msg) {
  if (isEscape(msg)) return platform::term::Emit(goBackMsg{});
  return {};
}

std::string cliSelectModel::view(int rainbowOffset, int width) const {
  return placeholderView("CLISelect", rainbowOffset, width);
}

}  // namespace tui
