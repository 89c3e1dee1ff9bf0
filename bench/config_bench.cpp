// config::Load and config::SaveSessions over 1k to 20k conversations in a
// temporary HOME; both should grow linearly. The history is also read the way
// a launch meets it: as the first read of a fresh process and of a new thread,
// where the reader's buffers and the heap are not yet warm.
#include <benchmark/benchmark.h>
#include <time.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <thread>

#include "config/config.h"
#include "platform/fsx.h"
#include "platform/places.h"
#include "platform/proc.h"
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
    seed.project_settings.push_back({"project1", {"skill-a", "skill-b"}, "2026-01-01T00:00:00Z", {}, 0});
    if (!config::SaveSessions(seed)) std::abort();
  }
  ~SeededRoot() { platform::fsx::RemoveAll(dir_); }
  SeededRoot(const SeededRoot&) = delete;
  SeededRoot& operator=(const SeededRoot&) = delete;
  const std::string& dir() const { return dir_; }

 private:
  std::string dir_;
};

double threadCPUSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

struct Timing {
  double wall = 0;
  double cpu = 0;
};

// One read of the history as a launch step does it: everything, or only
// what the base skills need.
enum class Read { Whole, Settings };

Timing timedRead(Read what) {
  const auto start = std::chrono::steady_clock::now();
  const double cpu0 = threadCPUSeconds();
  size_t got = 0;
  if (what == Read::Whole) {
    got = config::LoadSessions().conversations.size();
  } else {
    got = config::LoadProjectSettings().size();
  }
  const double cpu = threadCPUSeconds() - cpu0;
  benchmark::DoNotOptimize(got);
  if (got == 0) std::abort();
  return {std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), cpu};
}

void report(benchmark::State& state, const Timing& t, double& cpuSum) {
  state.SetIterationTime(t.wall);
  cpuSum += t.cpu;
}

void BM_Load(benchmark::State& state) {
  SeededRoot root(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    auto cfg = config::Load();
    if (!cfg) std::abort();
    benchmark::DoNotOptimize(cfg->Sessions.conversations.data());
  }
  state.SetComplexityN(state.range(0));
}

// The first read of a process just started: this program run again with
// --cold-read, which reads once and prints its wall and CPU seconds.
void coldProcess(benchmark::State& state, Read what) {
  SeededRoot root(static_cast<int>(state.range(0)));
  double cpu = 0;
  for (auto _ : state) {
    platform::proc::Command c;
    c.argv = {"/proc/self/exe", "--cold-read", what == Read::Whole ? "whole" : "settings", root.dir()};
    auto out = platform::proc::Output(c);
    if (!out) std::abort();
    Timing t{};
    if (std::sscanf(out->c_str(), "%lf %lf", &t.wall, &t.cpu) != 2) std::abort();
    report(state, t, cpu);
  }
  state.counters["cpu_ms"] = benchmark::Counter(cpu * 1e3 / static_cast<double>(state.iterations()));
}

// The first read of a new thread of a warm process, as the screen's
// background reads and the launch steps do.
void coldThread(benchmark::State& state, Read what) {
  SeededRoot root(static_cast<int>(state.range(0)));
  double cpu = 0;
  for (auto _ : state) {
    Timing t{};
    std::thread([&] { t = timedRead(what); }).join();
    report(state, t, cpu);
  }
  state.counters["cpu_ms"] = benchmark::Counter(cpu * 1e3 / static_cast<double>(state.iterations()));
}

void BM_LoadSessionsColdProcess(benchmark::State& state) { coldProcess(state, Read::Whole); }
void BM_LoadSessionsColdThread(benchmark::State& state) { coldThread(state, Read::Whole); }
void BM_BaseSkillsColdProcess(benchmark::State& state) { coldProcess(state, Read::Settings); }
void BM_BaseSkillsColdThread(benchmark::State& state) { coldThread(state, Read::Settings); }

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
BENCHMARK(BM_LoadSessionsColdProcess)->Arg(10000)->Arg(20000)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadSessionsColdThread)->Arg(10000)->Arg(20000)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BaseSkillsColdProcess)->Arg(10000)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BaseSkillsColdThread)->Arg(10000)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveSessions)->Arg(1000)->Arg(5000)->Arg(10000)->Arg(20000)->Unit(benchmark::kMillisecond)->Complexity();

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "--cold-read") == 0) {
    ::setenv("HOME", (std::string(argv[3]) + "/home").c_str(), 1);
    config::SetRootsForTest(argv[3]);
    const Timing t = timedRead(std::strcmp(argv[2], "whole") == 0 ? Read::Whole : Read::Settings);
    std::cout << t.wall << ' ' << t.cpu << '\n';
    return 0;
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
