// Peak memory of keeping a run's diff: a repository whose work folder holds
// one new file of N MB (default 150, the first argument), written as a
// patch by git::WriteWorkingDiff into a file. git streams the patch into the
// file, so this process's peak stays where it was before the diff whatever N is.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "git/git.h"
#include "platform/fsx.h"
#include "platform/places.h"
#include "platform/proc.h"

namespace {

long peakMB() {
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss / 1024;
}

void mustRun(const std::string& dir, std::vector<std::string> argv) {
  platform::proc::Command c;
  c.argv = std::move(argv);
  c.dir = dir;
  c.env = {"GIT_AUTHOR_NAME=Bench", "GIT_AUTHOR_EMAIL=bench@example.com", "GIT_COMMITTER_NAME=Bench",
           "GIT_COMMITTER_EMAIL=bench@example.com"};
  auto r = platform::proc::Run(c);
  if (!r || !r->Success()) std::abort();
}

}  // namespace

int main(int argc, char** argv) {
  const long mb = argc > 1 ? std::atol(argv[1]) : 150;
  auto dir = platform::fsx::MakeTempDir("kvx-bench-diff-");
  if (!dir) std::abort();
  const std::string repo = *dir + "/repo";
  mustRun(*dir, {"git", "init", "-q", "-b", "main", repo});
  if (!platform::fsx::WriteFileAtomic(repo + "/README.md", "seed\n", 0644)) std::abort();
  mustRun(repo, {"git", "add", "README.md"});
  mustRun(repo, {"git", "commit", "-q", "-m", "seed"});

  // Written in pieces: the bench itself never holds the file.
  FILE* blob = std::fopen((repo + "/blob.bin").c_str(), "wb");
  if (!blob) std::abort();
  std::mt19937_64 random(42);
  std::vector<uint64_t> piece(1 << 17);
  for (long i = 0; i < mb; ++i) {
    for (auto& v : piece) v = random();
    std::fwrite(piece.data(), sizeof(uint64_t), piece.size(), blob);
  }
  std::fclose(blob);

  const long before = peakMB();
  const std::string patch = *dir + "/diff.patch";
  int fd = ::open(patch.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) std::abort();
  bool whole = git::WriteWorkingDiff(repo, {}, fd);
  struct stat st {};
  ::fstat(fd, &st);
  ::close(fd);
  std::printf("new file %ld MB -> patch %.1f MB (%s); peak RSS of this process: %ld MB before the diff, %ld MB after\n",
              mb, static_cast<double>(st.st_size) / (1024 * 1024), whole ? "whole" : "FAILED", before, peakMB());
  platform::fsx::RemoveAll(*dir);
  return whole ? 0 : 1;
}
