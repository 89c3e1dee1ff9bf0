// Several launchers save sessions.json at once while another process reads it.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "config/config.h"
#include "platform/fsx.h"
#include "platform/json.h"
#include "support/testenv.h"

TEST(SessionsConcurrency, NoConversationLostAndNoReaderSeesHalfAFile) {
  testenv::Sandbox sb;
  ASSERT_TRUE(platform::fsx::MkdirAll(config::ConfigDir(), 0755).has_value());
  constexpr int kWriters = 6;
  constexpr int kEach = 25;

  std::string stopFile = sb.path("stop");
  pid_t reader = ::fork();
  ASSERT_GE(reader, 0);
  if (reader == 0) {
    int bad = 0;
    while (!testenv::Exists(stopFile)) {
      auto text = platform::fsx::ReadFile(config::SessionsPath());
      if (text && !platform::json::Parse(*text).has_value()) ++bad;
    }
    ::_exit(bad == 0 ? 0 : 1);
  }

  std::vector<pid_t> writers;
  for (int w = 0; w < kWriters; ++w) {
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      for (int i = 0; i < kEach; ++i) {
        config::SessionsFile mine = config::LoadSessions();
        config::Conversation c;
        c.id = "w" + std::to_string(w) + "-" + std::to_string(i);
        c.updated_at = "2026-01-01T00:00:00Z";
        mine.conversations.push_back(c);
        if (!config::SaveSessions(mine)) ::_exit(2);
      }
      ::_exit(0);
    }
    writers.push_back(pid);
  }
  for (pid_t pid : writers) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  testenv::WriteFile(stopFile, "");
  int status = 0;
  ::waitpid(reader, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a reader saw invalid JSON";

  auto all = config::LoadSessions();
  EXPECT_EQ(all.conversations.size(), static_cast<size_t>(kWriters * kEach));
}
