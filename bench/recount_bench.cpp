// The statistics recount an identification starts in the background, over
// 201 projects (clones of one repository with 40 commits and 6 branches),
// with a git wrapper first on PATH that logs every start and hands over to
// the real git. "First" is a user never counted before; "Again" is the next
// identification with nothing changed in any project; "OneChanged" is the
// next one after a new commit in one project. Counters per recount: git
// processes and the CPU of the children (the process's own CPU is the CPU
// column).
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "config/config.h"
#include "launch/recount.h"
#include "platform/fsx.h"
#include "platform/places.h"
#include "platform/proc.h"

namespace {

namespace fsx = platform::fsx;

constexpr int kProjects = 201;

void sh(const std::string& command) {
  if (std::system(command.c_str()) != 0) {
    std::fprintf(stderr, "failed: %s\n", command.c_str());
    std::exit(1);
  }
}

struct World {
  std::string root, bin, log;
  World() {
    root = *fsx::MakeTempDir("recount-bench");
    bin = root + "/bin";
    log = root + "/git.log";
    std::string realGit = *platform::proc::LookPath("git");
    (void)fsx::MkdirAll(bin, 0755);
    (void)fsx::WriteFileAtomic(bin + "/git", "#!/bin/sh\necho \"$*\" >> '" + log + "'\nexec '" + realGit + "' \"$@\"\n",
                               0755);
    ::setenv("PATH", (bin + ":" + std::getenv("PATH")).c_str(), 1);
    ::setenv("HOME", (root + "/home").c_str(), 1);
    ::setenv("GIT_CONFIG_GLOBAL", (root + "/home/.gitconfig").c_str(), 1);
    ::setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
    (void)fsx::MkdirAll(root + "/home", 0755);
    config::SetRootsForTest(root);
    std::string tpl = root + "/template";
    sh("set -e; git init -q -b main '" + tpl + "'; cd '" + tpl +
       "'; for i in $(seq 20); do "
       "GIT_AUTHOR_NAME=vasco GIT_AUTHOR_EMAIL=v@x GIT_COMMITTER_NAME=vasco GIT_COMMITTER_EMAIL=v@x "
       "git commit -q --allow-empty -m v$i; "
       "GIT_AUTHOR_NAME=alice GIT_AUTHOR_EMAIL=a@x GIT_COMMITTER_NAME=alice GIT_COMMITTER_EMAIL=a@x "
       "git commit -q --allow-empty -m a$i; done; "
       "for b in vasco/a vasco/b vasco-c alice/d alice/e feature; do git branch $b; done");
    std::string projects = config::ProjectsDir();
    (void)fsx::MkdirAll(projects, 0755);
    sh("set -e; cd '" + projects + "'; for i in $(seq " + std::to_string(kProjects) + "); do git clone -q '" + tpl +
       "' p$i; done");
    // Only the recount's processes are counted.
    (void)::unlink(log.c_str());
  }
  ~World() { fsx::RemoveAll(root); }

  int64_t gitStarts() {
    auto content = fsx::ReadFile(log);
    (void)::unlink(log.c_str());
    if (!content) return 0;
    return static_cast<int64_t>(std::count(content->begin(), content->end(), '\n'));
  }
};

World& world() {
  static World w;
  return w;
}

double childrenCpu() {
  rusage u{};
  ::getrusage(RUSAGE_CHILDREN, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

enum Case { First, Again, OneChanged };

void BM_Recount(benchmark::State& state) {
  World& w = world();
  const auto which = static_cast<Case>(state.range(0));
  const std::string cache = platform::fsx::Join({config::ConfigDir(), "stats-cache.tsv"});
  const std::string activity = w.root + "/activity.log";
  launch::RecountStats("vasco", activity, config::ProjectsDir());
  int64_t starts = 0;
  double cpu = 0;
  int n = 0;
  for (auto _ : state) {
    state.PauseTiming();
    if (which == First) (void)::unlink(cache.c_str());
    if (which == OneChanged)
      sh("cd '" + config::ProjectsDir() +
         "/p7' && git -c user.name=vasco -c user.email=v@x commit -q --allow-empty -m x");
    w.gitStarts();
    double before = childrenCpu();
    state.ResumeTiming();
    launch::RecountStats("vasco", activity, config::ProjectsDir());
    state.PauseTiming();
    cpu += childrenCpu() - before;
    starts += w.gitStarts();
    ++n;
    state.ResumeTiming();
  }
  state.counters["git_processes"] = static_cast<double>(starts) / n;
  state.counters["children_cpu_s"] = cpu / n;
}
BENCHMARK(BM_Recount)
    ->ArgName("case")
    ->Arg(First)
    ->Arg(Again)
    ->Arg(OneChanged)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
