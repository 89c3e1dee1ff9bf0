/* A fake agent for the launch benches: its first instant, as early as a
 * program can take it, written to MARK as CLOCK_MONOTONIC nanoseconds; then
 * it stays (like an agent at work) until it is killed. Built by the bench
 * with the mark's path compiled in (-DMARK='"…"'), since the launch hands
 * its agent the launcher's environment and arguments, not the bench's.
 * The mark is written beside and renamed over, so a reader never sees half of it. */
#define _GNU_SOURCE
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#ifndef MARK
#error "build with -DMARK='\"/path/of/the/mark\"'"
#endif

int main(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  char line[64];
  int n = snprintf(line, sizeof line, "%lld\n", (long long)t.tv_sec * 1000000000LL + t.tv_nsec);
  char part[4096];
  snprintf(part, sizeof part, "%s.%d", MARK, (int)getpid());
  int fd = open(part, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd >= 0) {
    if (write(fd, line, (size_t)n) == n && close(fd) == 0) rename(part, MARK);
  }
  /* The launcher types into a Claude Code session once its pane is marked:
   * what it types is read and dropped. */
  fputs("FAKE-AGENT-RAN\n", stdout);
  fflush(stdout);
  char sink[256];
  for (;;) {
    if (read(0, sink, sizeof sink) <= 0) pause();
  }
}
