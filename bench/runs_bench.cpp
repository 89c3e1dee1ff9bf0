// Listing an action's last runs (scheduled::RecentRuns, as the scheduled
// actions page asks: 6) from a run log of 70 MiB, wall time and the peak of
// the heap during one listing. Goal: 50 ms or less and 8 MiB or less.
// `WholeRead` is the listing as it was before the log was read back from its
// end: its newest 64 MiB read whole, every line decoded, then sorted.
//
// The log: 200,000 runs, one every 30 s (70 days), of 20 actions: "hourly"
// runs once an hour, "rare" twice at the log's start, 18 others share the
// rest; runs last up to 40 minutes, so starts are out of the log's order.
//
// `LonelyRun` lists the runs of an action whose only run is the first line
// of a 1 GiB log (years of many actions' runs after it): the window holds
// none of its runs, so the whole log is read back to its start. The 1 GiB
// file is written only when that benchmark runs, and removed at the end.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <new>
#include <random>

#include "config/config.h"
#include "platform/clock.h"
#include "platform/fsx.h"
#include "platform/places.h"
#include "platform/tail.h"
#include "platform/text.h"
#include "scheduled/scheduled.h"

namespace {

// The heap in use and its peak since the last reset, counted on every allocation.
std::atomic<size_t> gInUse{0};
std::atomic<size_t> gPeak{0};

void counted(void* p) {
  if (!p) return;
  const size_t now = gInUse.fetch_add(malloc_usable_size(p)) + malloc_usable_size(p);
  size_t peak = gPeak.load();
  while (now > peak && !gPeak.compare_exchange_weak(peak, now)) {
  }
}

}  // namespace

// g++ takes the free below for one of memory from `new`: it is malloc's, from the operator above.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(size_t n) {
  void* p = std::malloc(n ? n : 1);
  if (!p) throw std::bad_alloc();
  counted(p);
  return p;
}
void operator delete(void* p) noexcept {
  if (!p) return;
  gInUse.fetch_sub(malloc_usable_size(p));
  std::free(p);
}
void operator delete(void* p, size_t) noexcept { operator delete(p); }

namespace {

constexpr int kRuns = 200000;

// Adds data at the end of the file (made when missing); false on failure.
bool appendTo(const std::string& path, std::string_view data, mode_t mode) {
  auto fd = platform::fsx::Open(path, O_WRONLY | O_CREAT | O_APPEND, mode);
  return fd && platform::fsx::WriteAll(fd->get(), data, path);
}

void writeLog(const std::string& path) {
  platform::TimePoint base;
  if (!platform::ParseRFC3339("2026-10-01T00:00:00Z", base)) std::abort();
  std::mt19937 random(7);
  std::string chunk;
  for (int i = 0; i < kRuns; ++i) {
    const auto end = base + std::chrono::seconds(30 * i);
    scheduled::RunRecord r;
    r.run_id = "20261001-000000-" + std::to_string(10000000 + i);
    r.action_id = i % 120 == 0 ? "hourly" : (i == 10 || i == 20) ? "rare" : "action-" + std::to_string(random() % 18);
    r.action_name = "Revue nocturne " + r.action_id;
    r.project = "shop";
    r.scope = "code";
    r.cli = "codex";
    r.mode = "run";
    r.status = random() % 10 ? "success" : "error";
    r.started_at = platform::FormatRFC3339UTC(end - std::chrono::seconds(random() % 2400));
    r.finished_at = platform::FormatRFC3339UTC(end);
    r.duration_ms = 1234567;
    r.workdir = "/opt/projects/shop/.worktrees/automation-revue-nocturne-" + r.action_id;
    r.output_path =
        "/home/dev/.config/claude-code/scheduled-action-runs/" + r.action_id + "/" + r.run_id + "/output.jsonl";
    r.diff_path = "/home/dev/.config/claude-code/scheduled-action-runs/" + r.action_id + "/" + r.run_id + "/diff.patch";
    if (r.status == "error") r.error = "agent terminé avec le code 1";
    chunk += scheduled::encodeRun(r) + "\n";
    if (chunk.size() > (size_t{1} << 20)) {
      if (!appendTo(path, chunk, 0644)) std::abort();
      chunk.clear();
    }
  }
  if (!appendTo(path, chunk, 0644)) std::abort();
}

// The 1 GiB log: the lonely action's one run, then 1 MiB blocks of other
// actions' runs (the 70 MiB log's first records, cut at a line) up to 1 GiB.
void writeBigLog(const std::string& path) {
  scheduled::RunRecord lonely;
  lonely.run_id = "20240101-000000-00000001";
  lonely.action_id = "lonely";
  lonely.action_name = "Revue mensuelle";
  lonely.status = "success";
  lonely.started_at = "2024-01-01T09:00:00Z";
  lonely.finished_at = "2024-01-01T09:20:00Z";
  if (!appendTo(path, scheduled::encodeRun(lonely) + "\n", 0644)) std::abort();
  const std::string scratch = path + ".block";
  writeLog(scratch);
  auto text = platform::fsx::ReadFile(scratch);
  if (!text) std::abort();
  (void)platform::fsx::RemoveFile(scratch);
  std::string block = text->substr(0, text->rfind('\n', size_t{1} << 20) + 1);
  for (size_t written = 0; written < (size_t{1} << 30); written += block.size())
    if (!appendTo(path, block, 0644)) std::abort();
}

struct Fixture {
  std::string dir;
  explicit Fixture(void (*write)(const std::string&)) {
    auto made = platform::fsx::MakeTempDir("kvx-runs-bench-");
    if (!made) std::abort();
    dir = *made;
    use();
    const std::string& path = config::ScheduledActionRunsPath();
    if (!platform::fsx::MkdirAll(platform::fsx::Dir(path), 0755)) std::abort();
    write(path);
  }
  ~Fixture() { platform::fsx::RemoveAll(dir); }
  // The two logs live under two homes: the one listed is the one in use.
  void use() const {
    ::setenv("HOME", (dir + "/home").c_str(), 1);
    config::SetRootsForTest(dir);
  }
};

Fixture& fixture() {
  static Fixture f(writeLog);
  f.use();
  return f;
}

Fixture& bigFixture() {
  static Fixture f(writeBigLog);
  f.use();
  return f;
}

// The listing before: the log's newest 64 MiB read whole, every line decoded.
std::vector<scheduled::RunRecord> wholeRead(const std::string& actionID, int limit) {
  auto text = platform::fsx::ReadRegularLastLines(config::ScheduledActionRunsPath(), size_t{64} << 20);
  if (!text) std::abort();
  std::vector<scheduled::RunRecord> out;
  for (const auto& line : platform::text::Split(*text, "\n")) {
    if (line.empty()) continue;
    auto r = scheduled::decodeRun(line);
    if (!r) continue;
    if (!actionID.empty() && r->action_id != actionID) continue;
    out.push_back(std::move(*r));
  }
  std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.started_at > b.started_at; });
  if (limit > 0 && out.size() > static_cast<size_t>(limit)) out.resize(static_cast<size_t>(limit));
  return out;
}

const char* const kActions[] = {"hourly", "rare", ""};

template <bool kBefore>
void BM_Listing(benchmark::State& state) {
  fixture();
  const std::string action = kActions[state.range(0)];
  size_t peak = 0, found = 0;
  for (auto _ : state) {
    const size_t base = gInUse.load();
    gPeak = base;
    if constexpr (kBefore) {
      found = wholeRead(action, 6).size();
    } else {
      auto runs = scheduled::RecentRuns(action, 6);
      if (!runs) std::abort();
      found = runs->size();
    }
    peak = std::max(peak, gPeak.load() - base);
  }
  state.counters["peak_MiB"] = static_cast<double>(peak) / (1 << 20);
  state.counters["runs"] = static_cast<double>(found);
  state.SetLabel(action.empty() ? "all actions" : action);
}

void BM_LonelyRun(benchmark::State& state) {
  bigFixture();
  size_t peak = 0, found = 0;
  for (auto _ : state) {
    const size_t base = gInUse.load();
    gPeak = base;
    auto runs = scheduled::RecentRuns("lonely", 6);
    if (!runs) std::abort();
    found = runs->size();
    peak = std::max(peak, gPeak.load() - base);
  }
  if (found != 1) std::abort();
  state.counters["peak_MiB"] = static_cast<double>(peak) / (1 << 20);
  state.counters["runs"] = static_cast<double>(found);
  state.SetLabel("1 GiB log, its only run at the start");
}

}  // namespace

BENCHMARK(BM_LonelyRun)->Name("LonelyRun")->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Listing<false>)->Name("RecentRuns")->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Listing<true>)->Name("WholeRead")->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->Iterations(2);

BENCHMARK_MAIN();
