#!/usr/bin/env python3
"""Opens the tool library and the base skills of a project in kvx, as a
person does, on a pseudo-terminal (200x50): from the key on the projects
page ("t" or "b") until the list's rows are on screen, and the process's
resident memory on the projects page and once the list is shown (VmRSS; the
peak, VmHWM, beside it). Each opening is a fresh launcher; the builds given
alternate run by run. Run by bench/library_pages.sh inside its private mount
namespace, with HOME, SSH_CLIENT and TMUX_TMPDIR already set.

    library_pages.py RUNS NAME=KVX [NAME=KVX ...]"""
import fcntl
import os
import pty
import re
import select
import signal
import statistics
import struct
import sys
import termios
import time

ESCAPES = re.compile(rb"\x1b(\[[0-?]*[ -/]*[@-~]|\][^\x07\x1b]*(\x07|\x1b\\)|.)")
# Screens on the way to the projects page, and the key that leaves each.
ROAD = [(b"Oui, c'est moi", b"\r"), (b"pour commencer l'aventure", b" "), (b"CHOISIS TON PORTAIL", b"1")]
PROJECTS = b"CARTE DES PROJETS"


def memory(pid):
    fields = {}
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            key, _, value = line.partition(":")
            if key in ("VmRSS", "VmHWM"):
                fields[key] = int(value.split()[0]) / 1024
    return fields


def open_list(kvx, key, marker, cols=200, rows=50):
    pid, fd = pty.fork()
    if pid == 0:
        fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("HHHH", rows, cols, 0, 0))
        os.execv(kvx, [kvx])
    try:
        seen = b""
        step = 0
        deadline = time.perf_counter() + 30
        while True:
            if time.perf_counter() > deadline:
                raise RuntimeError("no projects page; last output: %r" % seen[-400:])
            ready, _, _ = select.select([fd], [], [], 0.05)
            if ready:
                seen += os.read(fd, 65536)
            text = ESCAPES.sub(b"", seen)
            if PROJECTS in text:
                break
            for i in range(step, len(ROAD)):
                if ROAD[i][0] in text:
                    os.write(fd, ROAD[i][1])
                    step = i + 1
                    seen = b""
                    break
        # Let the page settle (its first frames, the project list's read).
        end = time.perf_counter() + 1.0
        while time.perf_counter() < end:
            if select.select([fd], [], [], 0.05)[0]:
                os.read(fd, 65536)
        before = memory(pid)
        start = time.perf_counter()
        os.write(fd, key)
        got = b""
        while marker not in ESCAPES.sub(b"", got):
            if time.perf_counter() - start > 60:
                raise RuntimeError("list not drawn: %r" % got[-300:])
            if select.select([fd], [], [], 1)[0]:
                got += os.read(fd, 65536)
        took = time.perf_counter() - start
        end = time.perf_counter() + 1.0
        while time.perf_counter() < end:
            if select.select([fd], [], [], 0.05)[0]:
                os.read(fd, 65536)
        after = memory(pid)
        return took, before["VmRSS"], after["VmRSS"], after["VmHWM"]
    finally:
        os.kill(pid, signal.SIGKILL)
        os.waitpid(pid, 0)
        os.close(fd)


def main():
    runs = int(sys.argv[1])
    builds = [arg.split("=", 1) for arg in sys.argv[2:]]
    lists = [("tool library", b"t", b"de plus"), ("base skills", b"b", b"de plus")]
    for name, key, marker in lists:
        results = {build: [] for build, _ in builds}
        open_list(builds[0][1], key, marker)  # warm-up: page cache
        for _ in range(runs):
            for build, kvx in builds:
                results[build].append(open_list(kvx, key, marker))
        for build, rows in results.items():
            took = [1000 * r[0] for r in rows]
            held = [r[2] - r[1] for r in rows]
            print("%-13s %-8s key -> rows: median %6.0f ms (min %5.0f, max %5.0f) | projects page %5.1f MiB,"
                  " held after %6.1f MiB (+%5.1f), peak %6.1f MiB | %d runs" %
                  (name, build, statistics.median(took), min(took), max(took),
                   statistics.median(r[1] for r in rows), statistics.median(r[2] for r in rows),
                   statistics.median(held), statistics.median(r[3] for r in rows), len(rows)))


if __name__ == "__main__":
    main()
