#pragma once
// Sample records for the tests that need one whole, so each is written once.
#include "config/config.h"

namespace samples {

// An account with its GitHub key named, as the sign-in checks and the
// onboarding screen look at it.
inline config::Account Vasco() {
  config::Account a;
  a.name = "vasco";
  a.github_key = "gh-vasco";
  return a;
}

}  // namespace samples
