#pragma once
// Runs one screen model alone under the headless driver, and the sandbox the
// launch screens need (temporary HOME and roots, the debug log's folder).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/config.h"
#include "platform/style/style.h"
#include "platform/term/term.h"
#include "platform/term/testing.h"
#include "platform/text.h"
#include "support/testenv.h"

namespace launchtest {

// A screen as the application model holds it: update and view, with the
// offset and width the test sets.
template <class Screen>
class Host : public platform::term::Model {
 public:
  explicit Host(Screen s) : screen(std::move(s)) {}
  platform::term::Cmd Init() override {
    if constexpr (requires { screen.init(); }) return screen.init();
    return {};
  }
  platform::term::Cmd Update(const platform::term::Msg& msg) override { return screen.update(msg); }
  std::string View() override { return screen.view(offset, width); }

  Screen screen;
  int offset = 0;
  int width = 100;
};

inline std::vector<std::string> Lines(const std::string& s) { return platform::text::Split(style::StripAnsi(s), "\n"); }

inline std::string Plain(const std::string& s) { return style::StripAnsi(s); }

// Temporary HOME and roots; the debug log goes to the sandbox.
class Sandboxed : public ::testing::Test {
 protected:
  Sandboxed() { testenv::WriteFile(config::DebugLogPath(), ""); }
  std::string DebugLog() const { return testenv::ReadFile(config::DebugLogPath()); }

  testenv::Sandbox sandbox;
};

inline config::Account Dev(const std::string& name) {
  config::Account a;
  a.name = name;
  a.git_name = "Dev " + name;
  a.git_email = name + "@example.com";
  a.github_key = "gh-" + name;
  a.welcomed = a.tutorial_done = true;
  return a;
}

}  // namespace launchtest
