#!/usr/bin/env python3
"""Paired runs: kvx on a pseudo-terminal until the account list is on screen,
then `tmux has-session` on a private server, both timed by pty_timer; prints each figure's median and
the median of the pair-by-pair ratios. Then, on one launcher left on the
account list: the bytes it sends while idle, and the time from a key to the
frame that shows it. Last, the time from ctrl+c to the end of the process,
on launchers that have just shown the account list. Run by bench/whole_process.sh inside its private mount
namespace, with HOME and TMUX_TMPDIR already set."""
import fcntl
import os
import pty
import random
import re
import select
import signal
import statistics
import struct
import subprocess
import sys
import termios
import time

ESCAPES = re.compile(rb"\x1b(\[[0-?]*[ -/]*[@-~]|\][^\x07\x1b]*(\x07|\x1b\\)|.)")


# The first frame and has-session are timed by a small C program beside this
# file (pty_timer, built by whole_process.sh): a Python fork and read loop
# cost about as much as the launcher's own start, and would be measured with it.
TIMER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "pty_timer")


def timed(args):
    done = subprocess.run([TIMER] + args, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    if done.returncode != 0:
        raise RuntimeError("%s: %s" % (" ".join(args[:2]), done.stderr.decode(errors="replace")))
    return float(done.stdout)


def first_frame(kvx, marker, cols, rows, deadline=20.0):
    return timed(["frame", str(cols), str(rows), str(deadline), kvx] + [m.decode() for m in marker])


def percentile(values, p):
    values = sorted(values)
    return values[min(len(values) - 1, int(round(p / 100 * (len(values) - 1))))]


def idle_and_keys(kvx, marker, cols, rows, idle_seconds=5.0, keys=60):
    """Idle output in bytes a second, then key -> repaint times in seconds.

    Each key moves the cursor of the account list one row down; its frame is
    the first output that holds the newly chosen account (animation frames
    before it only redraw the header and the row the cursor left)."""
    pid, fd = pty.fork()
    if pid == 0:
        fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("HHHH", rows, cols, 0, 0))
        os.execv(kvx, [kvx])

    def read_for(seconds):
        got, end = b"", time.perf_counter() + seconds
        while True:
            left = end - time.perf_counter()
            if left <= 0:
                return got
            ready, _, _ = select.select([fd], [], [], left)
            if ready:
                got += os.read(fd, 65536)

    try:
        seen = b""
        deadline = time.perf_counter() + 20
        while not all(m in ESCAPES.sub(b"", seen) for m in marker):
            if time.perf_counter() > deadline:
                raise RuntimeError("no account list; last output: %r" % seen[-400:])
            seen += read_for(0.05)
        read_for(0.5)  # the start's own follow-up frames
        idle = len(read_for(idle_seconds)) / idle_seconds
        times = []
        for i in range(1, keys + 1):
            read_for(random.uniform(0.0, 0.04))  # land anywhere in the animation's frame
            want = re.compile(rb"dev%d(?!\d)" % i)
            start = time.perf_counter()
            os.write(fd, b"\x1b[B")
            got = b""
            while not want.search(ESCAPES.sub(b"", got)):
                if time.perf_counter() - start > 5:
                    raise RuntimeError("key %d not drawn: %r" % (i, got[-300:]))
                ready, _, _ = select.select([fd], [], [], 1)
                if ready:
                    got += os.read(fd, 65536)
            times.append(time.perf_counter() - start)
        return idle, times
    finally:
        os.kill(pid, signal.SIGKILL)
        os.waitpid(pid, 0)
        os.close(fd)


def quit_latency(kvx, marker, cols, rows):
    """Seconds from ctrl+c, sent as soon as the account list is on screen, to
    the end of the process (whatever it still does in the background)."""
    pid, fd = pty.fork()
    if pid == 0:
        fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("HHHH", rows, cols, 0, 0))
        os.execv(kvx, [kvx])
    ended = False
    try:
        seen, deadline = b"", time.perf_counter() + 20
        while not all(m in ESCAPES.sub(b"", seen) for m in marker):
            if time.perf_counter() > deadline:
                raise RuntimeError("no account list; last output: %r" % seen[-400:])
            ready, _, _ = select.select([fd], [], [], 0.05)
            if ready:
                seen += os.read(fd, 65536)
        start = time.perf_counter()
        os.write(fd, b"\x03")
        while True:
            if os.waitpid(pid, os.WNOHANG)[0] == pid:
                ended = True
                return time.perf_counter() - start
            if time.perf_counter() - start > 10:
                raise RuntimeError("kvx still running 10 s after ctrl+c")
            ready, _, _ = select.select([fd], [], [], 0.001)
            if ready:
                try:
                    os.read(fd, 65536)
                except OSError:
                    pass
    finally:
        if not ended:
            os.kill(pid, signal.SIGKILL)
            os.waitpid(pid, 0)
        os.close(fd)


def has_session(socket):
    return timed(["run", "tmux", "-S", socket, "has-session", "-t", "=bench"])


def main():
    kvx, socket, runs, last_account = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4]
    marker = ["Q U I   E S - T U ?".encode(), last_account.encode()]
    first_frame(kvx, marker, 200, 50)  # warm-up: page cache, dynamic loader
    has_session(socket)
    a, b = [], []
    for _ in range(runs):
        a.append(first_frame(kvx, marker, 200, 50))
        b.append(has_session(socket))
    ratios = [x / y for x, y in zip(a, b)]
    print("first frame (account list visible): median %.1f ms (min %.1f, max %.1f)" %
          (1000 * statistics.median(a), 1000 * min(a), 1000 * max(a)))
    print("tmux has-session:                   median %.1f ms (min %.1f, max %.1f)" %
          (1000 * statistics.median(b), 1000 * min(b), 1000 * max(b)))
    print("ratio, pair by pair:                median %.2fx (min %.2f, max %.2f) over %d pairs" %
          (statistics.median(ratios), min(ratios), max(ratios), runs))
    idle, keys = idle_and_keys(kvx, marker, 200, 50)
    print("idle output at 200 columns:         %.1f KB/s" % (idle / 1000))
    print("key -> repaint:                     median %.1f ms, p90 %.1f ms, max %.1f ms over %d keys" %
          (1000 * statistics.median(keys), 1000 * percentile(keys, 90), 1000 * max(keys), len(keys)))
    quits = [quit_latency(kvx, marker, 200, 50) for _ in range(max(5, runs // 2))]
    print("ctrl+c -> process ended:            median %.1f ms (min %.1f, max %.1f) over %d runs" %
          (1000 * statistics.median(quits), 1000 * min(quits), 1000 * max(quits), len(quits)))


if __name__ == "__main__":
    main()
