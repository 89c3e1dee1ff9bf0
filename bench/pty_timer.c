/* Times a program as a person meets it, with as little of its own as a timer
 * can have: a fork, a pseudo-terminal and a read loop, so the figure is the
 * program's, not the harness's.
 *
 *   pty_timer frame COLS ROWS DEADLINE PROGRAM MARKER...
 *       PROGRAM on a new pseudo-terminal of COLS x ROWS until every MARKER is
 *       in what it drew (escape sequences left out); then it is killed.
 *   pty_timer run PROGRAM [ARG...]
 *       PROGRAM to its end; it must succeed.
 *
 * Prints the seconds from just before the fork to the moment measured. */
#define _GNU_SOURCE
#include <errno.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static double now(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

/* What the terminal shows, escape sequences dropped as they come, even when
 * one is split between two reads. */
enum state { TEXT, ESC, CSI, CSI_MID, OSC, OSC_ESC };
struct screen {
  enum state state;
  char* text;
  size_t len, cap;
};

static void keep(struct screen* s, char c) {
  if (s->len + 1 >= s->cap) {
    s->cap = s->cap ? 2 * s->cap : 65536;
    s->text = realloc(s->text, s->cap);
    if (!s->text) abort();
  }
  s->text[s->len++] = c;
  s->text[s->len] = 0;
}

static void feed(struct screen* s, const unsigned char* p, size_t n) {
  for (size_t i = 0; i < n; i++) {
    unsigned char c = p[i];
    switch (s->state) {
      case TEXT:
        if (c == 0x1b)
          s->state = ESC;
        else
          keep(s, (char)c);
        break;
      case ESC: s->state = c == '[' ? CSI : c == ']' ? OSC : TEXT; break;
      case CSI:
        if (c >= 0x30 && c <= 0x3f) break;
        /* fall through */
      case CSI_MID:
        if (c >= 0x20 && c <= 0x2f)
          s->state = CSI_MID;
        else
          s->state = TEXT; /* the final byte, or a broken sequence */
        break;
      case OSC:
        if (c == 0x07) s->state = TEXT;
        if (c == 0x1b) s->state = OSC_ESC;
        break;
      case OSC_ESC: s->state = TEXT; break;
    }
  }
}

static int all_seen(const struct screen* s, char** markers, int count) {
  for (int i = 0; i < count; i++)
    if (!s->text || !memmem(s->text, s->len, markers[i], strlen(markers[i]))) return 0;
  return 1;
}

static void tail(const struct screen* s) {
  size_t from = s->len > 400 ? s->len - 400 : 0;
  fprintf(stderr, "last text: %.*s\n", (int)(s->len - from), s->text ? s->text + from : "");
}

static int frame(int cols, int rows, double deadline, char* program, char** markers, int count) {
  struct winsize size = {.ws_row = (unsigned short)rows, .ws_col = (unsigned short)cols};
  struct screen screen = {0};
  int master = -1;
  const double start = now();
  pid_t pid = forkpty(&master, NULL, NULL, &size);
  if (pid < 0) {
    perror("forkpty");
    return 1;
  }
  if (pid == 0) {
    char* argv[] = {program, NULL};
    execv(program, argv);
    _exit(127);
  }
  int ok = 0;
  unsigned char buf[65536];
  while (!ok) {
    const double left = deadline - (now() - start);
    if (left <= 0) {
      fprintf(stderr, "no marker after %.0f s\n", deadline);
      break;
    }
    struct pollfd p = {.fd = master, .events = POLLIN};
    int ready = poll(&p, 1, (int)(left * 1000) + 1);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) continue;
    ssize_t got = read(master, buf, sizeof buf);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      fprintf(stderr, "%s ended before the markers\n", program);
      break;
    }
    feed(&screen, buf, (size_t)got);
    ok = all_seen(&screen, markers, count);
  }
  const double took = now() - start;
  kill(pid, SIGKILL);
  waitpid(pid, NULL, 0);
  close(master);
  if (!ok) {
    tail(&screen);
    return 1;
  }
  printf("%.6f\n", took);
  return 0;
}

static int run(char** argv) {
  const double start = now();
  pid_t pid = fork();
  if (pid < 0) {
    perror("fork");
    return 1;
  }
  if (pid == 0) {
    execvp(argv[0], argv);
    _exit(127);
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  const double took = now() - start;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    fprintf(stderr, "%s failed (status %d)\n", argv[0], status);
    return 1;
  }
  printf("%.6f\n", took);
  return 0;
}

int main(int argc, char** argv) {
  if (argc >= 7 && strcmp(argv[1], "frame") == 0)
    return frame(atoi(argv[2]), atoi(argv[3]), atof(argv[4]), argv[5], argv + 6, argc - 6);
  if (argc >= 3 && strcmp(argv[1], "run") == 0) return run(argv + 2);
  fprintf(stderr,
          "usage: pty_timer frame COLS ROWS DEADLINE PROGRAM MARKER...\n"
          "       pty_timer run PROGRAM [ARG...]\n");
  return 2;
}
