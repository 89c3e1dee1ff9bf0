// One short program run to its end through the process layer, as every git
// and tmux call of a launch is: `true` (nothing to read) and `echo` (one line
// captured), with no deadline, with a deadline, and watched by a context.
// Wall time is what a caller waits; the time between the child's exit and
// its reaping is the part the layer itself adds.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/context.h"
#include "platform/proc.h"

namespace {

namespace proc = platform::proc;

enum Watch { kNone, kDeadline, kContext };

void runOnce(benchmark::State& state, std::vector<std::string> argv) {
  platform::Context ctx;
  proc::Command c;
  c.argv = std::move(argv);
  if (state.range(0) == kDeadline) c.timeout = std::chrono::seconds(30);
  if (state.range(0) == kContext) c.context = &ctx;
  for (auto _ : state) {
    auto r = proc::Run(c);
    if (!r || !r->Success()) {
      state.SkipWithError("run failed");
      return;
    }
    benchmark::DoNotOptimize(r->out);
  }
}

void BM_RunTrue(benchmark::State& state) { runOnce(state, {"true"}); }
void BM_RunEcho(benchmark::State& state) { runOnce(state, {"echo", "dev0/feature-0"}); }

// 0: no deadline, 1: a deadline, 2: a context.
BENCHMARK(BM_RunTrue)->Arg(kNone)->Arg(kDeadline)->Arg(kContext)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RunEcho)->Arg(kNone)->Arg(kDeadline)->Arg(kContext)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
