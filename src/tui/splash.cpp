#include "tui/splash.h"

#include <utility>

namespace tui {

splashModel newSplash(ConfigPtr cfg) {
  splashModel m;
  m.cfg = std::move(cfg);
  if (m.cfg) {
    if (const auto* a = config::DetectUser(m.cfg->Accounts.accounts)) m.detectedUser = *a;
  }
  return m;
}

Cmd splashModel::init() const {
  // A remembered account waits for the user's answer.
  if (detectedUser) return {};
  if (cfg && cfg->Accounts.accounts.size() == 1)
    return platform::term::Emit(userIdentifiedMsg{cfg->Accounts.accounts.front()});
  return platform::term::Emit(goToUserSelectMsg{});
}

Cmd splashModel::update(const Msg& msg) {
  if (isEscape(msg)) return platform::term::Emit(goToUserSelectMsg{});
  return {};
}

std::string splashModel::view(int rainbowOffset, int width) const {
  return placeholderView("Splash", rainbowOffset, width);
}

}  // namespace tui
