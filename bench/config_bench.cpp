// config::Load and config::SaveSessions over 1k to 20k conversations in a
// temporary HOME; both should grow linearly.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "config/config.h"
#include "platform/fsx.h"
#include "seed.h"

namespace {

// A temporary root seeded with n conversations, removed when the case ends.
class SeededRoot {
 public:
  explicit SeededRoot(int n) {
    auto dir = platform::fsx::MakeTempDir("kvx-bench-");
    if (!dir) std::abort();
    dir_ = *dir;
    ::setenv("HOME", (dir_ + "/home").c_str(), 1);
    config::SetRootsForTest(dir_);
    auto seed = bench::SyntheticConversations(n, 20, 100);
    if (!config::SaveSessions(seed)) std::abort();
  }
  ~SeededRoot() { platform::fsx::RemoveAll(dir_); }
  SeededRoot(const SeededRoot&) = delete;
  SeededRoot& operator=(const SeededRoot&) = delete;

 private:
  std::string dir_;
};

void BM_Load(benchmark::State& state) {
  SeededRoot root(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    auto cfg = config::Load();
    if (!cfg) std::abort();
    benchmark::DoNotOptimize(cfg->Sessions.conversations.data());
  }
  state.SetComplexityN(state.range(0));
}

// One conversation touched then the whole file saved, as a resume does.
void BM_SaveSessions(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  SeededRoot root(n);
  auto cfg = config::Load();
  if (!cfg) std::abort();
  for (auto _ : state) {
    cfg->TouchConversation(cfg->Sessions.conversations[n / 2].id, "resume");
    if (!config::SaveSessions(cfg->Sessions)) std::abort();
  }
  state.SetComplexityN(n);
}

BENCHMARK(BM_Load)->Arg(1000)->Arg(5000)->Arg(10000)->Arg(20000)->Unit(benchmark::kMillisecond)->Complexity();
BENCHMARK(BM_SaveSessions)->Arg(1000)->Arg(5000)->Arg(10000)->Arg(20000)->Unit(benchmark::kMillisecond)->Complexity();

}  // namespace

BENCHMARK_MAIN();
