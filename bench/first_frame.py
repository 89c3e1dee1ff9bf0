#!/usr/bin/env python3
"""Paired runs: kvx on a pseudo-terminal until the account list is on screen,
then `tmux has-session` on a private server; prints each figure's median and
the median of the pair-by-pair ratios. Run by bench/whole_process.sh inside
its private mount namespace, with HOME and TMUX_TMPDIR already set."""
import fcntl
import os
import pty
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


def first_frame(kvx, marker, cols, rows, deadline=20.0):
    start = time.perf_counter()
    pid, fd = pty.fork()
    if pid == 0:
        fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("HHHH", rows, cols, 0, 0))
        os.execv(kvx, [kvx])
    seen = b""
    try:
        while True:
            left = deadline - (time.perf_counter() - start)
            if left <= 0:
                raise RuntimeError("no account list after %.0f s; last output: %r" % (deadline, seen[-400:]))
            ready, _, _ = select.select([fd], [], [], left)
            if not ready:
                continue
            try:
                chunk = os.read(fd, 65536)
            except OSError:
                raise RuntimeError("kvx ended before the account list; output: %r" % seen[-400:])
            if not chunk:
                raise RuntimeError("kvx ended before the account list")
            seen += chunk
            if all(m in ESCAPES.sub(b"", seen) for m in marker):
                return time.perf_counter() - start
    finally:
        os.kill(pid, signal.SIGKILL)
        os.waitpid(pid, 0)
        os.close(fd)


def has_session(socket):
    start = time.perf_counter()
    subprocess.run(["tmux", "-S", socket, "has-session", "-t", "=bench"], check=True)
    return time.perf_counter() - start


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


if __name__ == "__main__":
    main()
