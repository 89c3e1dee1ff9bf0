/* Put in the launcher's place for the launch benches: when started as the
 * session loop (an argument is --session-loop) it writes its first instant
 * to MARK as CLOCK_MONOTONIC nanoseconds, then it becomes the real launcher
 * (REAL) with the same arguments; otherwise it becomes it at once. tmux
 * starts the session loop itself, so no shell of the session can leave that
 * mark any more. Built with -DMARK='"…"' -DREAL='"…"'. */
#define _GNU_SOURCE
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#if !defined(MARK) || !defined(REAL)
#error "build with -DMARK='\"/path/of/the/mark\"' -DREAL='\"/path/of/kvx\"'"
#endif

int main(int argc, char** argv) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  for (int i = 1; i < argc; i++) {
    if (strcmp(argv[i], "--session-loop") != 0) continue;
    char line[64], part[4096];
    int n = snprintf(line, sizeof line, "%lld\n", (long long)t.tv_sec * 1000000000LL + t.tv_nsec);
    snprintf(part, sizeof part, "%s.%d", MARK, (int)getpid());
    int fd = open(part, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd >= 0 && write(fd, line, (size_t)n) == n && close(fd) == 0) rename(part, MARK);
    break;
  }
  execv(REAL, argv);
  perror(REAL);
  return 127;
}
