#pragma once
// A sandboxed application: temporary HOME and roots, a private tmux server,
// fake sudo (preview reloads), an SSH client address for the last-user file,
// and the background typing replaced by a recorder.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "config/config.h"
#include "launch/handoff.h"
#include "support/testenv.h"
#include "theme/theme.h"
#include "tui/app.h"

namespace tuitest {

inline config::Account Acct(const std::string& name, bool welcomed = false, bool tutorialDone = false) {
  config::Account a;
  a.name = name;
  a.welcomed = welcomed;
  a.tutorial_done = tutorialDone;
  return a;
}

// An account as the launch screens expect one: welcomed, its git identity and key set.
inline config::Account Dev(const std::string& name) {
  config::Account a;
  a.name = name;
  a.git_name = "Dev " + name;
  a.git_email = name + "@example.com";
  a.github_key = "gh-" + name;
  a.welcomed = a.tutorial_done = true;
  return a;
}

// Temporary HOME and roots; the debug log goes to the sandbox.
class Sandboxed : public ::testing::Test {
 protected:
  Sandboxed() { testenv::WriteFile(config::DebugLogPath(), ""); }
  std::string DebugLog() const { return testenv::ReadFile(config::DebugLogPath()); }

  testenv::Sandbox sandbox;
};

class AppTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sandbox.env().Set("SSH_CLIENT", std::string("10.1.2.3 50000 22"));
    fake.Add("sudo");
    // The debug log's folder (/tmp in production).
    testenv::WriteFile(config::DebugLogPath(), "");
    launch::SetTypingStarterForTest([this](const launch::TypingRequest& r) { typed.push_back(r); });
  }
  void TearDown() override { launch::SetTypingStarterForTest(nullptr); }

  void WriteAccounts(const std::vector<config::Account>& accounts) {
    config::AccountsFile f;
    f.accounts = accounts;
    f.accounts_null = false;
    ASSERT_TRUE(config::SaveAccounts(f).has_value());
  }
  void Remember(const std::string& name) { config::SaveLastUser(name); }

  tui::ConfigPtr LoadConfig() {
    auto loaded = config::Load();
    EXPECT_TRUE(loaded.has_value());
    return std::make_shared<config::Config>(loaded ? *loaded : config::Config{});
  }

  // A project folder under the projects root.
  std::string MakeProject(const std::string& name) {
    std::string dir = config::ProjectsDir() + "/" + name;
    testenv::WriteFile(dir + "/README.md", "x\n");
    return dir;
  }

  testenv::Sandbox sandbox;
  testenv::PrivateTmux tmux;
  testenv::FakeBin fake;
  std::vector<launch::TypingRequest> typed;
};

}  // namespace tuitest
