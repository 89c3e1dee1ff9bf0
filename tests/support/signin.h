#pragma once
// The machine the sign-in checks look at, for their own tests and the
// onboarding screen's: a temporary HOME and a search path that holds the fakes
// and only the few real programs they and the key generation need, so "not
// installed" means the same on every machine.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "machine/onboarding.h"
#include "platform/proc.h"
#include "support/testenv.h"

namespace testenv {

// A check's state as the tests' row tables write it.
inline std::string Status(machine::CheckStatus status) {
  switch (status) {
    case machine::CheckStatus::Checking: return "checking";
    case machine::CheckStatus::Ok: return "ok";
    case machine::CheckStatus::Missing: return "missing";
  }
  return "?";
}

class SignInMachine : public ::testing::Test {
 public:
  void SetUp() override {
    for (const char* name : {"sh", "cat", "sed", "ssh-keygen"}) {
      auto real = platform::proc::LookPath(name);
      ASSERT_TRUE(real.has_value()) << name;
      std::filesystem::create_symlink(*real, tools / name);
    }
    path.Set("PATH", fake.dir() + ":" + tools.path());
  }

  std::string home() const { return sandbox.home(); }
  std::string keyFile() const { return home() + "/.ssh/gh-vasco"; }

  void WriteKey(const std::string& pub = "ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIExisting vasco@korvel") {
    testenv::WriteFile(keyFile(), "PRIVATE KEY\n", 0600);
    testenv::WriteFile(keyFile() + ".pub", pub + "\n");
  }

  // GitHub's answers to `ssh -T`, which exits 1 even when the key is accepted.
  void GitHubAcceptsKey() {
    fake.Add("ssh", 1, "", {},
             "echo \"Hi vasco! You've successfully authenticated, but GitHub does not provide shell access.\" >&2");
  }
  void GitHubRefusesKey() { fake.Add("ssh", 255, "", {}, "echo 'git@github.com: Permission denied (publickey).' >&2"); }

  // A fake whose answer depends on its first argument: "--version" prints
  // the version, anything else runs `rest`.
  void Tool(const std::string& name, const std::string& version, const std::string& rest) {
    fake.Add(name, 0, "", {}, "if [ \"$1\" = --version ]; then echo '" + version + "'; exit 0; fi\n" + rest);
  }

  testenv::Sandbox sandbox;
  testenv::FakeBin fake;
  testenv::TempDir tools;
  testenv::ScopedEnv path;
};

}  // namespace testenv
