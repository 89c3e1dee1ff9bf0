#include "tui/onboarding.h"

namespace tui {

onboardingModel newOnboarding(const config::Account& user) {
  onboardingModel m;
  m.user = user;
  return m;
}

Cmd onboardingModel::init() const { return {}; }

void onboardingModel::updateGithubKey(const githubKeyGenMsg& msg) { (void)msg; }

Cmd onboardingModel::update(const Msg& msg) {
  if (isEscape(msg)) return platform::term::Emit(onboardingExitMsg{});
  return {};
}

std::string onboardingModel::view(int rainbowOffset, int width) const {
  return placeholderView("Onboarding", rainbowOffset, width);
}

}  // namespace tui
