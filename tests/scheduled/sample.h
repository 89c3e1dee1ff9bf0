#pragma once
// A valid, disabled project action for tests to adjust.
#include "scheduled/scheduled.h"

namespace scheduled_test {

inline scheduled::Action SampleAction(const std::string& id = "20261212-100000-abcdef01") {
  scheduled::Action a;
  a.id = id;
  a.name = "Revue";
  a.scope = "code";
  a.project = "shop";
  a.cron = "0 9 * * *";
  a.cli = "codex";
  a.mode = "run";
  a.prompt = "Relis le code";
  return a;
}

}  // namespace scheduled_test
