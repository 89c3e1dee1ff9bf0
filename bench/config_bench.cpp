// Times config::Load and config::SaveSessions with 10,000 and 20,000
// conversations in a temporary HOME; the save should grow linearly.
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "config/config.h"
#include "platform/fsx.h"

namespace {

double ms(std::chrono::steady_clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

void run(int n) {
  auto dir = platform::fsx::MakeTempDir("kvx-bench-");
  if (!dir) std::abort();
  ::setenv("HOME", (*dir + "/home").c_str(), 1);
  config::SetRootsForTest(*dir);
  config::SessionsFile seed;
  for (int i = 0; i < n; ++i) {
    config::Conversation c;
    c.id = "20260101-000000-" + std::to_string(10000000 + i);
    c.title = "Conversation " + std::to_string(i % 50 + 1);
    c.user = "dev" + std::to_string(i % 20);
    c.project = "project" + std::to_string(i % 30);
    c.branch = c.user + "/feature-" + std::to_string(i % 100);
    c.cli = "claude";
    c.tmux_session = c.project + "-" + c.user + "-feature";
    c.created_at = c.updated_at = "2026-01-01T00:00:00Z";
    c.last_action = "new";
    seed.conversations.push_back(c);
  }
  if (!config::SaveSessions(seed)) std::abort();

  auto t0 = std::chrono::steady_clock::now();
  auto cfg = config::Load();
  auto t1 = std::chrono::steady_clock::now();
  cfg->TouchConversation(cfg->Sessions.conversations[n / 2].id, "resume");
  auto t2 = std::chrono::steady_clock::now();
  if (!config::SaveSessions(cfg->Sessions)) std::abort();
  auto t3 = std::chrono::steady_clock::now();
  std::printf("%6d conversations: Load %8.2f ms   SaveSessions %8.2f ms\n", n, ms(t1 - t0), ms(t3 - t2));
  platform::fsx::RemoveAll(*dir);
}

}  // namespace

int main() {
  run(10000);
  run(20000);
  return 0;
}
