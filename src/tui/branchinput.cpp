#include "tui/branchinput.h"

namespace tui {

branchInputModel newBranchInput(const std::string& userName, const std::string& project) {
  branchInputModel m;
  m.userName = userName;
  m.project = project;
  m.prefix = userName + "/";
  return m;
}

Cmd branchInputModel::update(const Msg& msg) {
  if (isEscape(msg)) return platform::term::Emit(branchInputCancelMsg{});
  return {};
}

std::string branchInputModel::view(int rainbowOffset, int width) const {
  return placeholderView("BranchInput", rainbowOffset, width);
}

}  // namespace tui
