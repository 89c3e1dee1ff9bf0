// Big inputs against the start and the lists that show them: a 37 MB tool
// library, 1,000 automator workspaces, 10,000 installer archives and 100,000
// skill folders, each in a root of its own next to an empty one. Measured:
// the first frame (files read as the entry point reads them, Init, first
// view) and, from a freshly started application, opening each list until
// its rows are drawn (commands run on the spot, as their answers arrive).
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <sys/resource.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <string>

#include "automator/automator.h"
#include "config/config.h"
#include "library/library.h"
#include "platform/fsx.h"
#include "platform/places.h"
#include "platform/term/testing.h"
#include "tui/app.h"
#include "tui/messages.h"

namespace {

namespace fsx = platform::fsx;

enum Input { None, BigLibrary, Workspaces, Archives, Skills, ManyRecords };
constexpr const char* kInputNames[] = {"none",          "library37MB",  "workspaces1000",
                                       "archives10000", "skills100000", "records10000"};

void writeOrDie(const std::string& path, const std::string& data) {
  if (!fsx::MkdirAll(fsx::Dir(path), 0755)) std::abort();
  std::ofstream out(path, std::ios::binary);
  out << data;
  if (!out) std::abort();
}

// About 37 MB: 16,000 skills, 2,000 MCP servers and 2,000 plugins with a
// long usage text and twenty ratings each.
std::string bigLibrary() {
  const std::string usage(1500, 'u');
  auto entry = [&](std::string_view kind, int i, bool url) {
    std::string ratings;
    for (int r = 0; r < 20; ++r) ratings += fmt::format("{}\"dev{}\":{}", r ? "," : "", r, (i + r) % 5 + 1);
    return fmt::format(
        R"({{"id":"{0}-{1}","name":"{0} {1}","description":"Fait la chose numéro {1} avec soin","usage":"{2}",)"
        R"("installed_at":"2026-01-01T00:00:00Z","installed_by":"dev{3}","ratings":{{{4}}},"avg_rating":{5}{6}}})",
        kind, i, usage, i % 20, ratings, 1 + (i % 40) / 10.0,
        url ? fmt::format(R"(,"url":"https://mcp{}.example")", i) : "");
  };
  std::string s = R"({"skills":[)";
  for (int i = 0; i < 16000; ++i) s += (i ? "," : "") + entry("skill", i, false);
  s += R"(],"mcp_servers":[)";
  for (int i = 0; i < 2000; ++i) s += (i ? "," : "") + entry("mcp", i, true);
  s += R"(],"plugins":[)";
  for (int i = 0; i < 2000; ++i) s += (i ? "," : "") + entry("plugin", i, false);
  return s + "]}";
}

void seed(Input input) {
  config::AccountsFile accounts;
  accounts.accounts_null = false;
  for (int i = 0; i < 10; ++i) {
    config::Account a;
    a.name = "dev" + std::to_string(i);
    a.welcomed = a.tutorial_done = true;
    accounts.accounts.push_back(a);
  }
  if (!config::SaveAccounts(accounts)) std::abort();
  // Always a small library, so the tool list has rows to draw.
  if (input != BigLibrary)
    writeOrDie(config::LibraryPath(),
               R"({"skills":[{"id":"seo","name":"Seo"}],"mcp_servers":[{"id":"web","name":"Web"}],"plugins":[]})");
  switch (input) {
    case None: break;
    case BigLibrary: writeOrDie(config::LibraryPath(), bigLibrary()); break;
    case Workspaces:
      for (int i = 0; i < 1000; ++i)
        if (!automator::CreateWorkspace(fmt::format("atelier-{:04}", i), "Veille et rapports", accounts.accounts[0]))
          std::abort();
      break;
    case Archives: {
      const std::string dir = library::ArchivesDir();
      const std::string filler(600, 'x');
      for (int i = 0; i < 10000; ++i)
        writeOrDie(
            fmt::format("{}/{:08x}-0000-4000-8000-000000000000.jsonl", dir, i),
            fmt::format(
                R"({{"type":"summary","summary":"{}"}})"
                "\n"
                R"({{"type":"user","timestamp":"2026-01-{:02}T10:00:00Z","message":{{"role":"user","content":"installe la skill {} {}"}}}})"
                "\n",
                filler, i % 28 + 1, i, filler));
      break;
    }
    case Skills:
      for (int i = 0; i < 100000; ++i)
        writeOrDie(fmt::format("{}/skill-{:06}/SKILL.md", config::SkillsDir(), i), "# skill\n");
      break;
    case ManyRecords:
      // Only the records, as a team's years of workspaces leave them: the
      // loader reads nothing else.
      for (int i = 0; i < 10000; ++i) {
        const int secs = 10000 - i;
        writeOrDie(fmt::format("{}/atelier-{:05}/.automator.json", config::AutomatorDir(), i),
                   fmt::format(R"({{"name": "atelier-{:05}", "description": "Veille et rapports num\u00e9ro {}", )"
                               R"("icon": "", "created_by": "dev{}", "created_at": "2026-01-01T{:02}:{:02}:{:02}Z"}})",
                               i, i, i % 100, secs / 3600, secs / 60 % 60, secs % 60));
      }
      break;
  }
}

std::map<Input, std::string>& seededRoots() {
  static std::map<Input, std::string> roots;
  return roots;
}

// One root per input, seeded once and kept for the run.
void useRoot(Input input) {
  auto& roots = seededRoots();
  auto it = roots.find(input);
  const bool fresh = it == roots.end();
  if (fresh) {
    auto dir = fsx::MakeTempDir("kvx-bench-inputs-");
    if (!dir) std::abort();
    it = roots.emplace(input, *dir).first;
    (void)fsx::MkdirAll(*dir + "/tmp", 0755);
    (void)fsx::MkdirAll(*dir + "/home", 0755);
  }
  ::setenv("HOME", (it->second + "/home").c_str(), 1);
  config::SetRootsForTest(it->second);
  if (fresh) seed(input);
}

long minorFaults() {
  struct rusage usage {};
  ::getrusage(RUSAGE_SELF, &usage);
  return usage.ru_minflt;
}

std::unique_ptr<tui::AppModel> startApp() {
  auto loaded = config::LoadWithoutSessions();
  if (!loaded) std::abort();
  tui::Options opts;
  opts.ReadHistory = true;
  return std::make_unique<tui::AppModel>(tui::NewApp(std::make_shared<config::Config>(std::move(*loaded)), opts));
}

void BM_FirstFrame(benchmark::State& state) {
  useRoot(static_cast<Input>(state.range(0)));
  for (auto _ : state) {
    auto app = startApp();
    platform::term::testing::Driver d(*app, {.width = 200, .height = 50, .run_commands = false});
    d.Start();
    if (app->View().empty()) std::abort();
  }
}

// What the start paid for the library before it was left to its list.
void BM_ReadLibrary(benchmark::State& state) {
  useRoot(BigLibrary);
  for (auto _ : state) benchmark::DoNotOptimize(config::LoadLibrary());
}
BENCHMARK(BM_ReadLibrary)->Unit(benchmark::kMillisecond);

// Arg: the list. The application is started untimed; the time runs from
// the message that opens the list to its first frame with rows.
enum List { Tools, ArchivesList, AutomatorList, BaseSkills, AutomatorRecords };
constexpr const char* kListNames[] = {"tools", "archives", "automator", "baseskills", "automator10000"};
constexpr Input kListInput[] = {BigLibrary, Archives, Workspaces, Skills, ManyRecords};

void BM_OpenList(benchmark::State& state) {
  const auto list = static_cast<List>(state.range(0));
  useRoot(kListInput[list]);
  for (auto _ : state) {
    state.PauseTiming();
    auto app = startApp();
    platform::term::testing::Driver d(*app, {.width = 200, .height = 50});
    d.Start();
    app->currentUser = app->cfg->Accounts.accounts[0];
    if (list == ArchivesList) d.Send(tui::sessionChosenMsg{tui::sessionAction::Tools, ""});
    state.ResumeTiming();
    switch (list) {
      case Tools: d.Send(tui::sessionChosenMsg{tui::sessionAction::Tools, ""}); break;
      case ArchivesList: d.Send(tui::archibaldArchivesMsg{}); break;
      case AutomatorList:
      case AutomatorRecords: d.Send(tui::modeChosenMsg{launch::Kind::Automator}); break;
      case BaseSkills: d.Send(tui::projectSkillsMsg{"blog", false}); break;
    }
    const std::string frame = app->View();
    if (frame.find("de plus") == std::string::npos && frame.find("workspace(s)") == std::string::npos) std::abort();
  }
}

// The automator list's loader alone: 10,000 workspace records read, decoded
// and sorted, as the list's load command does off the loop.
// Its page faults are counted too: on a virtual machine whose faults cost
// tens of microseconds, the memory a load first touches is much of its time.
void BM_ListWorkspaces(benchmark::State& state) {
  useRoot(ManyRecords);
  const config::Config cfg;
  long faults = 0;
  for (auto _ : state) {
    const long before = minorFaults();
    auto rows = automator::ListWorkspaces(cfg);
    if (!rows || rows->size() != 10000) std::abort();
    benchmark::DoNotOptimize(rows);
    rows = {};
    faults += minorFaults() - before;
  }
  state.counters["faults"] = benchmark::Counter(static_cast<double>(faults), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_ListWorkspaces)->Name("ListWorkspaces/records10000")->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  ::unsetenv("SSH_CLIENT");
  for (int i = None; i <= Skills; ++i)
    benchmark::RegisterBenchmark(fmt::format("FirstFrame/{}", kInputNames[i]).c_str(), BM_FirstFrame)
        ->Arg(i)
        ->Unit(benchmark::kMillisecond);
  for (int i = Tools; i <= AutomatorRecords; ++i)
    benchmark::RegisterBenchmark(fmt::format("OpenList/{}", kListNames[i]).c_str(), BM_OpenList)
        ->Arg(i)
        ->Unit(benchmark::kMillisecond);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  for (const auto& [input, root] : seededRoots()) fsx::RemoveAll(root);
  return 0;
}
