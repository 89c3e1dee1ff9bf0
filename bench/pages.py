#!/usr/bin/env python3
"""One launcher on a pseudo-terminal (200x50) walked through its pages the way
a person does: for each page, the bytes it sends and the processor it uses
while idle (5 s), and on the long lists the time from a key to the frame
that shows it. Run by bench/pages.sh inside its private mount namespace, with
HOME already seeded.

  pages.py KVX WORKSPACES ACTIONS [KEYS]
"""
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
import unicodedata

TICK = os.sysconf("SC_CLK_TCK")


class Screen:
    """What a terminal shows of the launcher's output, enough for its cursor
    moves, erases, deleted and inserted cells and text (a changed line is
    written glyph by glyph, so the text of a frame is only found on the
    screen)."""

    CSI = re.compile(r"\x1b\[([0-?]*)[ -/]*([@-~])")
    OTHER = re.compile(r"\x1b(\][^\x07\x1b]*(\x07|\x1b\\)|_[^\x1b]*\x1b\\|[^\[\]_])")

    def __init__(self, cols=200):
        self.rows, self.row, self.col, self.pending, self.cols = {}, 0, 0, "", cols

    def feed(self, data):
        text = self.pending + data.decode("utf-8", errors="replace")
        self.pending, i = "", 0
        while i < len(text):
            c = text[i]
            if c == "\x1b":
                m = self.CSI.match(text, i) or self.OTHER.match(text, i)
                if not m:
                    self.pending = text[i:]
                    return
                if m.re is self.CSI:
                    self.csi(m.group(1), m.group(2))
                i = m.end()
                continue
            i += 1
            if c < " ":
                continue
            line = self.rows.setdefault(self.row, [])
            if unicodedata.combining(c) or c in "\ufe0f\u200d" or (line and line[-1].endswith("\u200d")):
                if self.col > 0 and self.col - 1 < len(line):
                    line[self.col - 1] += c
                continue
            wide = unicodedata.east_asian_width(c) in "WF"
            while len(line) < self.col + (2 if wide else 1):
                line.append(" ")
            line[self.col] = c
            if wide:
                line[self.col + 1] = ""
            self.col += 2 if wide else 1

    def csi(self, params, final):
        if final == "H":
            parts = (params.split(";") + ["", ""])[:2]
            self.row = int(parts[0] or 1) - 1
            self.col = int(parts[1] or 1) - 1
        elif final == "C":
            self.col += int(params or 1)
        elif final == "P":
            del self.rows.setdefault(self.row, [])[self.col:self.col + int(params or 1)]
        elif final == "@":
            line = self.rows.setdefault(self.row, [])
            if self.col < len(line):
                line[self.col:self.col] = [" "] * int(params or 1)
                del line[self.cols:]
        elif final == "K":
            line = self.rows.setdefault(self.row, [])
            del line[0 if params == "2" else self.col:]
        elif final == "J":
            if params == "2":
                self.rows = {}
            else:
                del self.rows.setdefault(self.row, [])[self.col:]
                for r in [r for r in self.rows if r > self.row]:
                    del self.rows[r]

    def text(self):
        return "\n".join("".join(self.rows.get(r, [])) for r in range(max(self.rows, default=-1) + 1))


class Launcher:
    def __init__(self, kvx, cols=200, rows=50):
        self.screen = Screen(cols)
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("HHHH", rows, cols, 0, 0))
            os.execv(kvx, [kvx])

    def read_for(self, seconds):
        got, end = b"", time.perf_counter() + seconds
        while True:
            left = end - time.perf_counter()
            if left <= 0:
                return got
            ready, _, _ = select.select([self.fd], [], [], left)
            if ready:
                chunk = os.read(self.fd, 1 << 16)
                self.screen.feed(chunk)
                got += chunk

    def wait_text(self, pattern, seconds=30.0):
        """Reads until the screen shows the pattern."""
        want, start = re.compile(pattern), time.perf_counter()
        while not want.search(self.screen.text()):
            if time.perf_counter() - start > seconds:
                raise RuntimeError("never shown: %r; screen:\n%s" % (pattern, self.screen.text()))
            ready, _, _ = select.select([self.fd], [], [], 0.5)
            if ready:
                self.screen.feed(os.read(self.fd, 1 << 16))
        return time.perf_counter() - start

    def key(self, data, pattern, seconds=30.0):
        os.write(self.fd, data)
        return self.wait_text(pattern, seconds)

    def cpu(self):
        with open("/proc/%d/stat" % self.pid) as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / TICK

    def idle(self, seconds=5.0):
        self.read_for(0.5)  # the page's own follow-up frames
        cpu0, t0 = self.cpu(), time.perf_counter()
        sent = len(self.read_for(seconds))
        elapsed = time.perf_counter() - t0
        return sent / elapsed, 100 * (self.cpu() - cpu0) / elapsed

    def keys(self, count, name):
        """Down `count` times; each key's frame is the first output after which
        the screen shows the row it selects selected (`name(i)`)."""
        times = []
        for i in range(1, count + 1):
            self.read_for(0.02 + 0.08 * ((i * 37) % 10) / 10)  # anywhere in the animation's frame
            times.append(self.key(b"\x1b[B", name(i), 5.0))
        return times

    def close(self):
        os.kill(self.pid, signal.SIGKILL)
        os.waitpid(self.pid, 0)
        os.close(self.fd)


def percentile(values, p):
    values = sorted(values)
    return values[min(len(values) - 1, int(round(p / 100 * (len(values) - 1))))]


def show_idle(page, figures):
    print("  %-40s idle output %5.1f KB/s, idle CPU %4.1f %% of a core" % (page, figures[0] / 1000, figures[1]))


def show_keys(page, times):
    ms = [1000 * t for t in times]
    print("  %-40s key -> repaint median %.1f ms, p90 %.1f ms, max %.1f ms over %d keys" %
          (page, statistics.median(ms), percentile(ms, 90), max(ms), len(ms)))


def main():
    kvx, workspaces, actions = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    keys = int(sys.argv[4]) if len(sys.argv) > 4 else 40
    first_ws = "[›»▸] 🤖 atelier-%05d(?!\\d)"
    def home(l):
        l.wait_text(r"Q U I   E S - T U \?[\s\S]*dev0(?!\d)")
        l.read_for(0.5)
        l.key(b"\r", r"\S")  # the welcome: one key ends its reveal, the next goes on
        l.read_for(0.5)
        l.key(b" ", r"appuie sur une touche pour commencer")
        # Then the home, or first a celebration a recount left, ended by a key.
        for _ in range(5):
            l.read_for(0.3)
            try:
                l.key(b" ", r"Automator pour les ateliers libres", 3.0)
                return
            except RuntimeError:
                pass
        raise RuntimeError("no home page")

    l = Launcher(kvx)
    try:
        l.wait_text(r"Q U I   E S - T U \?[\s\S]*dev0(?!\d)")
        show_idle("account list", l.idle())
        home(l)
        show_idle("home (portal choice)", l.idle())
        l.key(b"1", r"Enter ouvre les branches")
        show_idle("projects", l.idle())
        l.key(b"\r", r"Choisis une branche de travail")
        show_idle("branches (8 branches)", l.idle())
    finally:
        l.close()
    l = Launcher(kvx)
    try:
        home(l)
        opened = l.key(b"2", r"atelier-00001(?!\d)")
        print("  %-40s opened in %.0f ms (key -> rows drawn)" % ("automator, %d workspaces" % workspaces,
                                                                        1000 * opened))
        show_idle("automator, %d workspaces" % workspaces, l.idle())
        l.key(b"a", r"Action 00001(?!\d)")
        show_idle("scheduled actions, %d actions" % actions, l.idle())
        show_keys("scheduled actions, %d actions" % actions, l.keys(keys, lambda i: r"[›»▸]\s+\S+\s+Action %05d(?!\d)" % i))
        l.read_for(0.3)
        l.key(b"q", r"atelier-00001(?!\d)")
        show_keys("automator, %d workspaces" % workspaces, l.keys(keys, lambda i: first_ws % i))
        show_idle("automator, after the keys", l.idle())
    finally:
        l.close()

if __name__ == "__main__":
    main()
