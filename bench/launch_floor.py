#!/usr/bin/env python3
"""The launch against its floor; run by bench/launch_floor.sh inside its
private mount namespace, with HOME, PATH and TMUX_TMPDIR already set.

  launch_floor.py KVX AGENT MARK ROUNDS ROUTE TRACE NAME=BUILD[,NAME=BUILD] [SKILLS[,SKILLS]]

A launch: a session of the private server runs KVX at 200x50 with a client
attached on a pseudo-terminal this script holds; the screens are walked with
keys typed into that terminal, read back with capture-pane; once the
launcher is idle on the conversations page, ⏎ is typed and the time runs
until the fake agent writes its first instant to MARK (CLOCK_MONOTONIC). The
floor: `tmux new-session -d` on the same server running AGENT in the same
work folder, from the start of the tmux program to the same mark. Each round
runs the floor and a launch of every build (installed at KVX before its
launch, so the session loop is the same build), in an order that turns from
round to round; the first round (it makes the branch's worktree) is a
warm-up and is not counted. With SKILLS counts, every build launches once
per library in each round (see use_library)."""
import os
import pty
import re
import select
import shutil
import signal
import statistics
import struct
import subprocess
import sys
import termios
import fcntl
import time

COLS, ROWS = 200, 50
WORKDIR = "/opt/projects/.shop-worktrees/dev0-feature-0"
TICK = os.sysconf("SC_CLK_TCK")


def tmux(*args, check=True):
    done = subprocess.run(["tmux", *args], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    if check and done.returncode != 0:
        raise RuntimeError("tmux %s: %s" % (" ".join(args), done.stderr.strip()))
    return done.stdout


def screen(session="launch"):
    return tmux("capture-pane", "-p", "-t", "=%s:" % session, check=False)


def wait_screen(pattern, seconds=30.0, session="launch"):
    want, end = re.compile(pattern), time.monotonic() + seconds
    while True:
        shown = screen(session)
        if want.search(shown):
            return shown
        if time.monotonic() > end:
            raise RuntimeError("never shown: %r; screen:\n%s" % (pattern, shown))
        time.sleep(0.02)


def alive(session):
    return subprocess.run(["tmux", "has-session", "-t", "=" + session], capture_output=True).returncode == 0


def wait_mark(mark, seconds=30.0):
    end = time.monotonic() + seconds
    while not os.path.exists(mark):
        if time.monotonic() > end:
            raise RuntimeError("no agent after %.0f s; sessions:\n%s" % (seconds, tmux("ls", check=False)))
        time.sleep(0.001)
    with open(mark) as f:
        return int(f.read())


def cpu_ticks(pid):
    try:
        with open("/proc/%d/stat" % pid) as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return int(fields[11]) + int(fields[12])
    except OSError:
        return -1


def wait_idle(pid, quiet=0.3, seconds=20.0):
    """Until the process has used no processor for `quiet` seconds: its
    start's background work (the recount, the lists' loads) is over."""
    end = time.monotonic() + seconds
    last, since = cpu_ticks(pid), time.monotonic()
    while time.monotonic() < end:
        time.sleep(0.05)
        now = cpu_ticks(pid)
        if now != last:
            last, since = now, time.monotonic()
        elif time.monotonic() - since >= quiet:
            return


class Client:
    """`tmux attach` on a pseudo-terminal of COLS x ROWS; its output is read
    and dropped as it comes, like a terminal does."""

    def __init__(self, session):
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("HHHH", ROWS, COLS, 0, 0))
            os.execvp("tmux", ["tmux", "attach-session", "-t", "=" + session])

    def drain(self, seconds=0.0):
        end = time.monotonic() + seconds
        while True:
            ready, _, _ = select.select([self.fd], [], [], max(0.0, end - time.monotonic()))
            if not ready:
                if time.monotonic() >= end:
                    return True
                continue
            try:
                if not os.read(self.fd, 1 << 16):
                    return False
            except OSError:
                return False

    def type(self, keys):
        os.write(self.fd, keys)

    def close(self):
        try:
            os.kill(self.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        os.waitpid(self.pid, 0)
        os.close(self.fd)


class Draining:
    """Reads the client's output on the side while the script waits on other things."""

    def __init__(self, client):
        import threading
        self.client, self.stop = client, False
        self.thread = threading.Thread(target=self.run, daemon=True)
        self.thread.start()

    def run(self):
        while not self.stop and self.client.drain(0.05):
            pass

    def end(self):
        self.stop = True
        self.thread.join()


def key(client, keys, pattern, seconds=30.0):
    client.type(keys)
    return wait_screen(pattern, seconds)


def choose(client, name):
    """Down until the row of `name` is the chosen one (its marker blinks
    between "»", "▸" and "›")."""
    chosen = re.compile(r"[»▸›][^\n]*?(?<![\w/-])%s(?![\w/-])" % re.escape(name))
    marked = lambda text: [re.sub("[»▸›]", "»", line) for line in text.splitlines() if re.search("[»▸›]", line)]
    for _ in range(30):
        shown = screen()
        if chosen.search(shown):
            return
        client.type(b"\x1b[B")
        end = time.monotonic() + 5
        while marked(screen()) == marked(shown) and time.monotonic() < end:
            time.sleep(0.02)
    raise RuntimeError("%s never chosen; screen:\n%s" % (name, screen()))


def walk(client, route):
    """From the launcher's start to its conversations page, agent chosen."""
    if route in ("walk", "automator"):
        wait_screen(r"Q U I   E S - T U \?[\s\S]*dev0(?!\d)")
        client.type(b"\r")
        for _ in range(40):  # the welcome, then maybe a celebration, each ended by a key
            time.sleep(0.15)
            if re.search(r"CHOISIS TON PORTAIL", screen()):
                break
            client.type(b" ")
        wait_screen(r"CHOISIS TON PORTAIL")
    if route == "automator":
        key(client, b"2", r"ATELIERS AUTOMATOR[\s\S]*atelier")
        choose(client, "atelier")
        client.type(b"\r")
    elif route == "walk":
        key(client, b"1", r"CARTE DES PROJETS[\s\S]*shop")
        choose(client, "shop")
        key(client, b"\r", r"dev0/feature-0[\s\S]*Nouvelle branche")
        choose(client, "dev0/feature-0")
        client.type(b"\r")
    wait_screen(r"CHOIX DU CLI")
    key(client, b"2", r"CONVERSATIONS[\s\S]*Nouvelle conversation")


def clear_mark(mark):
    try:
        os.unlink(mark)
    except FileNotFoundError:
        pass


def start_launcher(kvx, mark, route):
    """kvx in the pane "launch", its client and the client's drainer."""
    clear_mark(mark)
    command = "exec %s" % kvx if route != "direct" else "exec %s shop dev0/feature-0" % kvx
    tmux("new-session", "-d", "-s", "launch", "-x", str(COLS), "-y", str(ROWS), command)
    client = Client("launch")
    return client, Draining(client)


def walk_to_enter(client, route, quiet):
    """Walks to "Nouvelle conversation" and waits until the launcher is idle."""
    walk(client, route)
    pid = int(tmux("display-message", "-p", "-t", "=launch:", "#{pane_pid}").strip())
    wait_idle(pid, quiet=quiet)


def launch(kvx, mark, route):
    client, drainer = start_launcher(kvx, mark, route)
    try:
        walk_to_enter(client, route, 0.3)
        start = time.monotonic_ns()
        client.type(b"\r")
        agent = wait_mark(mark, 120.0)
        took = (agent - start) / 1e6
        # The launcher hands over (typing included) and ends; then the agent's session goes.
        end = time.monotonic() + 20
        while alive("launch") and time.monotonic() < end:
            time.sleep(0.05)
        return took
    finally:
        drainer.end()
        for s in tmux("list-sessions", "-F", "#{session_name}", check=False).split():
            if s != "keep":
                tmux("kill-session", "-t", "=" + s, check=False)
        client.close()


def floor(agent, mark, n):
    clear_mark(mark)
    name = "floor%d" % n
    start = time.monotonic_ns()
    pid = os.posix_spawnp("tmux", ["tmux", "new-session", "-d", "-s", name, "-c", WORKDIR, agent], os.environ)
    os.waitpid(pid, 0)
    took = (wait_mark(mark) - start) / 1e6
    tmux("kill-session", "-t", "=" + name, check=False)
    return took


LIBRARY = "/opt/claude-code/library/skills"


def use_library(count, current):
    """Puts the library of `count` skills in place, and the Claude Code
    overlay last made from it: each library keeps its own overlay from
    launch to launch, as a home that always launches with it. The others
    wait beside their places, under names that tell their count."""
    if count == current:
        return count
    overlay = os.path.join(os.path.realpath(os.path.expanduser("~/.claude")), "skills-overlay")
    if current is not None:
        os.rename(LIBRARY, "%s.%s" % (LIBRARY, current))
        if os.path.lexists(overlay):
            os.rename(overlay, "%s.lib%s" % (overlay, current))
    os.rename("%s.%s" % (LIBRARY, count), LIBRARY)
    if os.path.lexists("%s.lib%s" % (overlay, count)):
        os.rename("%s.lib%s" % (overlay, count), overlay)
    return count


def load():
    with open("/proc/loadavg") as f:
        return " ".join(f.read().split()[:3])


def trace(kvx, mark, route):
    """One launch with the tmux server under strace: its programs from ⏎ on."""
    log = "/tmp/launch.strace"
    tmux("kill-server", check=False)
    time.sleep(0.2)
    tracer = subprocess.Popen(["strace", "-f", "--seccomp-bpf", "-qq", "-ttt", "-s", "80", "-e", "trace=execve,exit_group",
                               "-e", "signal=none", "-o", log, "tmux", "-f", "/dev/null", "new-session", "-d",
                               "-s", "keep", "sleep 3600"])
    end = time.monotonic() + 10
    while not alive("keep"):
        if time.monotonic() > end:
            raise RuntimeError("no traced server")
        time.sleep(0.05)
    client, drainer = start_launcher(kvx, mark, route)
    try:
        walk_to_enter(client, route, 1.0)
        enter = time.time()
        client.type(b"\r")
        wait_mark(mark)
        time.sleep(1.0)
    finally:
        drainer.end()
        client.close()
        tmux("kill-server", check=False)
        tracer.wait()
    starts, ends = {}, {}
    line = re.compile(r'^(\d+) +(\d+\.\d+) (execve|exit_group|<\.\.\. execve resumed>)\((.*)$')
    for text in open(log, errors="replace"):
        m = line.match(text)
        if not m:
            continue
        pid, at, call, rest = m.group(1), float(m.group(2)), m.group(3), m.group(4)
        if call == "execve":
            path = re.match(r'"([^"]*)"', rest)
            args = re.findall(r'"((?:[^"\\]|\\.)*)"', rest.split("[", 1)[1] if "[" in rest else "")
            starts.setdefault(pid, []).append((at, os.path.basename(path.group(1)) if path else "?", args))
        elif call == "exit_group":
            ends[pid] = at
    rows = []
    for pid, execs in starts.items():
        for i, (at, name, args) in enumerate(execs):
            if at < enter:
                continue
            until = execs[i + 1][0] if i + 1 < len(execs) else ends.get(pid)
            words = " ".join(a for a in args[1:4])
            rows.append((at, until, pid, name, words))
    rows.sort()
    # The split: the launcher until tmux has made the session's pane, the
    # shell tmux starts there (if any), the session loop until its agent.
    at = lambda pred: next((r for r in rows if pred(r)), None)
    made = at(lambda r: r[3] == "tmux" and "new-session" in r[4])
    loop = at(lambda r: r[3] == "kvx" and "--session-loop" in r[4])
    pane = at(lambda r: loop is not None and r[2] == loop[2])
    agent = at(lambda r: r[3] == "claude")
    if made and loop and pane and agent:
        ms = lambda t: 1000 * (t - enter)
        print("  ⏎ → tmux new-session starts %.1f ms; the pane's first program %.1f ms (%s);"
              " the session loop %.1f ms; the agent %.1f ms" % (ms(made[0]), ms(pane[0]), pane[3], ms(loop[0]),
                                                               ms(agent[0])))
    print("  programs from ⏎ (ms from ⏎: start → end of the program)")
    for at, until, pid, name, words in rows:
        took = "%7.1f" % (1000 * (until - enter)) if until else "    ..."
        print("    %7.1f → %s  %-6s %-10s %s" % (1000 * (at - enter), took, pid, name, words[:90]))


def install(build, kvx):
    """Puts the build where the launcher and its session loop are found."""
    part = kvx + ".next"
    shutil.copyfile(build, part)
    os.chmod(part, 0o755)
    os.rename(part, kvx)


def summary(name, values):
    return "%s median %.1f ms (min %.1f, max %.1f)" % (name, statistics.median(values), min(values), max(values))


def main():
    kvx, agent, mark, pairs, route, tracing, builds = sys.argv[1:8]
    libraries = [n for n in (sys.argv[8] if len(sys.argv) > 8 else "").split(",") if n]
    pairs = int(pairs)
    # "name=path" for each build measured; their launches alternate with the floor.
    builds = [tuple(b.split("=", 1)) for b in builds.split(",")]
    # With libraries, each build launches once per library: "build/count".
    runs = [(n, b, None) for n, b in builds] if not libraries else \
        [("%s/%s" % (n, c), b, c) for n, b in builds for c in libraries]
    tmux("-f", "/dev/null", "new-session", "-d", "-s", "keep", "sleep 3600")
    print("== launch (%s) against its floor at %dx%d, %d rounds; load before: %s" % (route, COLS, ROWS, pairs, load()))
    floors, launches, ratios, loads = [], {n: [] for n, _, _ in runs}, {n: [] for n, _, _ in runs}, []
    to_first = {n: [] for n, _, c in runs if c is not None and c != libraries[0]}
    current = None
    for i in range(pairs + 1):
        # Each round: the floor and every launch, in an order that turns round by round.
        order = ["floor"] + [n for n, _, _ in runs]
        k = i % len(order)
        order = order[k:] + order[:k]
        got = {}
        for what in order:
            if what == "floor":
                got[what] = floor(agent, mark, i)
            else:
                _, build, count = next(r for r in runs if r[0] == what)
                install(build, kvx)
                if count is not None:
                    current = use_library(count, current)
                got[what] = launch(kvx, mark, route)
        if i == 0:
            continue  # the worktree is made by the first launch
        loads.append(float(load().split()[0]))
        floors.append(got["floor"])
        line = "  round %2d: floor %5.1f ms" % (i, got["floor"])
        for n, _, count in runs:
            launches[n].append(got[n])
            ratios[n].append(got[n] / got["floor"])
            line += ", %s %6.1f ms (%.2fx)" % (n, got[n], got[n] / got["floor"])
            if n in to_first:
                to_first[n].append(got[n] / got[n.rsplit("/", 1)[0] + "/" + libraries[0]])
        print(line)
    print("  " + summary("floor:", floors))
    for n, _, count in runs:
        print("  " + summary("%s:" % n, launches[n]))
        print("    ratio to the floor, median of rounds: %.2f (min %.2f, max %.2f)" %
              (statistics.median(ratios[n]), min(ratios[n]), max(ratios[n])))
        if n in to_first:
            print("    ratio to the same build with %s skills, median of rounds: %.2f (min %.2f, max %.2f)" %
                  (libraries[0], statistics.median(to_first[n]), min(to_first[n]), max(to_first[n])))
    print("  load average (1 min) during the rounds: %.1f to %.1f; after: %s" % (min(loads), max(loads), load()))
    if tracing == "1":
        for n, build, count in runs:
            print("== %s, traced" % n)
            install(build, kvx)
            if count is not None:
                current = use_library(count, current)
            trace(kvx, mark, route)
    tmux("kill-server", check=False)


if __name__ == "__main__":
    main()
