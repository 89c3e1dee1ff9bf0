// Times config::Load and config::SaveSessions with 10,000 and 20,000
// conversations in a temporary HOME; the save should grow linearly.
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "config/config.h"
#include "platform/fsx.h"
#include "seed.h"

namespace {

double ms(std::chrono::steady_clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

void run(int n) {
  auto dir = platform::fsx::MakeTempDir("kvx-bench-");
  if (!dir) std::abort();
  ::setenv("HOME", (*dir + "/home").c_str(), 1);
  config::SetRootsForTest(*dir);
  config::SessionsFile seed = bench::SyntheticConversations(n, 20, 100);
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
