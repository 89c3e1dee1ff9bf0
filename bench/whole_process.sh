#!/usr/bin/env bash
# Whole-process figures of the built kvx, as a person meets them:
#   1. the first frame: kvx on a pseudo-terminal (200x50) until the account
#      list is on screen, paired run by run with `tmux has-session` on a
#      private server; prints the median ratio; then, on one launcher, the
#      idle output and key -> repaint times, and on fresh ones the time from
#      ctrl+c (sent once the account list shows) to the end of the process;
#   2. one code launch through the screens (`kvx shop dev0/feature-0`, agent
#      chosen, ⏎ on "new conversation"; 5 projects, `shop` with BRANCHES
#      branches), session loop included: every program from ⏎ until the fake
#      agent runs, listed by name (strace of the tmux server, which starts
#      both the launcher's pane and the session). The launcher is left to
#      settle before ⏎, so its own start and background work are counted
#      apart and the figure does not depend on timing;
#   3. LAUNCHES timed launches without strace: ⏎ → agent running and session
#      loop start → agent running, from the first instants the fake agent
#      (bench/agent_mark.c) and the session loop (bench/loop_mark.c, put in
#      the launcher's place for these launches) write down (medians).
# Everything runs in a private mount namespace (/opt bound to a temporary
# root, tmpfs on /etc/caddy, /tmp bound to a temporary folder) with a
# temporary HOME and a private tmux server: nothing of the machine's own state
# is read or changed. The script's own files are copied out of the way first,
# so it runs from any folder, /tmp included. Needs root (unshare), python3, strace
# and a C compiler (cc): the first frame is timed by bench/pty_timer.c.
#
#   bench/whole_process.sh [KVX] [ACCOUNTS] [CONVERSATIONS] [PAIRS] [BRANCHES] [LAUNCHES]
#   defaults: build-bench/kvx 100 5000 21 8 7
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
kvx="$(realpath "${1:-$here/../build-bench/kvx}")"
accounts="${2:-100}"
conversations="${3:-5000}"
pairs="${4:-21}"
branches="${5:-8}"
launches="${6:-7}"

[ "$(id -u)" -eq 0 ] || { echo "needs root for a private mount namespace" >&2; exit 2; }
[ -x "$kvx" ] || { echo "no kvx at $kvx (build it first)" >&2; exit 2; }

root="$(mktemp -d /var/tmp/kvx-bench.XXXXXX)"
socket="$root/tmux/bench.sock"
cleanup() {
  tmux -S "$socket" kill-server 2>/dev/null || true
  rm -rf "$root"
}
trap cleanup EXIT
mkdir -p "$root/home/.config/claude-code" "$root/opt/claude-code" "$root/opt/projects" "$root/opt/automator" \
  "$root/bin" "$root/tmux" "$root/remotes" "$root/lib" "$root/marks"
chmod 700 "$root/tmux"
cp "$kvx" "$root/opt/claude-code/kvx"
# /tmp is mounted over below: what the namespace runs lives in $root.
cp "$here/first_frame.py" "$root/lib/"
cc -O2 -o "$root/lib/pty_timer" "$here/pty_timer.c" -lutil

# Accounts, conversations and everyone's progress, as the launcher writes them.
python3 "$here/seed_history.py" "$root/home/.config/claude-code" "$accounts" "$conversations"

# Five projects whose origin has `branches` branches, main included.
. "$here/seed_projects.sh"
seed_projects "$root" $((branches - 1))

# The fake agent writes down its first instant; so does the session loop
# during the timed launches, through a stand-in that then becomes the launcher.
cc -O2 -o "$root/bin/claude" -DMARK="\"$root/marks/agent\"" "$here/agent_mark.c"
cc -O2 -o "$root/lib/loop_mark" -DMARK="\"$root/marks/loop\"" -DREAL='"/opt/claude-code/kvx.real"' "$here/loop_mark.c"
chmod 755 "$root/bin"/*

export HOME="$root/home" TMUX_TMPDIR="$root/tmux" TERM=xterm-256color PATH="$root/bin:$PATH"
unset TMUX SSH_CLIENT
tmux -S "$socket" -f /dev/null new-session -d -s bench "sleep 3600"

namespace="set -e
mount --bind '$root/opt' /opt
if [ -d /etc/caddy ]; then mount -t tmpfs tmpfs /etc/caddy; fi
mount --bind '$root/tmux' /tmp
"

# KVX_BENCH_LAUNCH_ONLY=1: the launch figures alone (parts 2 and 3).
if [ -z "${KVX_BENCH_LAUNCH_ONLY:-}" ]; then
  echo "== first frame: $accounts accounts, $conversations conversations, $pairs pairs"
  unshare -m sh -c "$namespace exec python3 '$root/lib/first_frame.py' /opt/claude-code/kvx '$socket' '$pairs' dev0"
fi


# The launch runs on the default server of TMUX_TMPDIR, like the launcher's
# own tmux calls. That server starts inside the private namespace, so the
# session loop it starts finds the launcher under /opt too; strace follows
# it, so the launcher's pane and the session it opens are both seen.
start_server() {
  unshare -m sh -c "$namespace exec $* tmux -f /dev/null new-session -d -s keep 'sleep 3600'"
}

wait_for() {
  for _ in $(seq 1 300); do
    if tmux capture-pane -p -t =launch: 2>/dev/null | grep -q "$1"; then return 0; fi
    sleep 0.1
  done
  echo "timed out waiting for: $1" >&2
  tmux capture-pane -p -t =launch: >&2 || true
  return 1
}
wait_mark() {
  for _ in $(seq 1 300); do [ -e "$1" ] && return 0; sleep 0.05; done
  echo "timed out waiting for $1" >&2
  tmux list-sessions >&2 || true
  for s in $(tmux list-sessions -F '#{session_name}' 2>/dev/null); do tmux capture-pane -p -t "=$s:" >&2 || true; done
  return 1
}
# Until the file has not grown for a second (at most 30 s): the launcher's
# start and background work are over.
wait_quiet() {
  local last=-1 now
  for _ in $(seq 1 60); do
    now=$(stat -c %s "$1" 2>/dev/null || echo 0)
    [ "$now" = "$last" ] && return 0
    last=$now
    sleep 1
  done
}
# Instants as strace stamps them (seconds), and as the marks hold them
# (CLOCK_MONOTONIC nanoseconds).
wall() { python3 -c 'import time; print(f"{time.time():.6f}")'; }
now() { python3 -c 'import time; print(time.monotonic_ns())'; }

# Leaves the launcher on the conversations of the branch, agent chosen.
open_launcher() {
  rm -f "$root/marks"/*
  tmux new-session -d -s launch -x 200 -y 50 "exec /opt/claude-code/kvx shop dev0/feature-0"
  wait_for "CHOIX DU CLI"
  tmux send-keys -t =launch: -l 2
  wait_for "CONVERSATIONS"
}
close_launch() {
  tmux kill-server 2>/dev/null || true
  for _ in $(seq 1 100); do tmux list-sessions >/dev/null 2>&1 || return 0; sleep 0.05; done
}

echo "== programs of one code launch through the screens, session loop included (project with $branches branches)"
log="$root/execve.log"
start_server "strace -f -qq -ttt -s 64 -e trace=execve -e signal=none -o '$log'" &
tracer=$!
wait_mark "$log"
for _ in $(seq 1 100); do tmux has-session -t =keep 2>/dev/null && break; sleep 0.05; done
open_launcher
wait_quiet "$log"
enter=$(wall)
tmux send-keys -t =launch: Enter
wait_mark "$root/marks/agent"
sleep 1
tmux kill-server 2>/dev/null || true
wait "$tracer" || true
python3 - "$log" "$enter" <<'PY'
import collections, os, re, sys
log, enter = sys.argv[1], float(sys.argv[2])
# A call another process interrupts is logged in two lines, "<unfinished ...>"
# then "<... execve resumed> = 0": the start is the first line, the outcome the second.
line = re.compile(r'^(\d+) +(\d+\.\d+) execve\("([^"]*)", \[(.*)\](.*)$')
resumed = re.compile(r'^(\d+) +\d+\.\d+ <\.\.\. execve resumed>.*= 0$')
started, pending = [], {}
for text in open(log, errors="replace"):
    text = text.strip()
    m = line.match(text)
    if m:
        argv = re.findall(r'"((?:[^"\\]|\\.)*)"', m.group(4))
        call = (float(m.group(2)), os.path.basename(m.group(3)), argv)
        if m.group(5).endswith("= 0"):
            started.append(call)
        elif m.group(5).endswith("<unfinished ...>"):
            pending[m.group(1)] = call
        continue
    m = resumed.match(text)
    if m and m.group(1) in pending:
        started.append(pending.pop(m.group(1)))
started.sort(key=lambda call: call[0])
ui = next(t for t, name, argv in started if name == "kvx" and "--session-loop" not in argv)
agent = next(t for t, name, argv in started if name == "claude")
def show(title, rows):
    by = collections.Counter()
    for _, name, argv in rows:
        key = name
        if name in ("git", "tmux"):
            words = [a for a in argv[1:] if not a.startswith("-") and "/" not in a]
            key = f"{name} {words[0] if words else ''}".strip()
        by[key] += 1
    print(f"{title}: {len(rows)}")
    for key, n in sorted(by.items(), key=lambda kv: (-kv[1], kv[0])):
        print(f"    {n:3d}  {key}")
show("  the launcher's start, before ⏎ (background work included)", [r for r in started if ui < r[0] < enter])
show("  from ⏎ until the agent runs (the agent included)", [r for r in started if enter <= r[0] <= agent])
PY

echo "== $launches timed launches: ⏎ → agent running, session loop start → agent running"
times="$root/times"
: > "$times"
mv "$root/opt/claude-code/kvx" "$root/opt/claude-code/kvx.real"
cp "$root/lib/loop_mark" "$root/opt/claude-code/kvx"
for ((i = 0; i < launches; i++)); do
  start_server
  open_launcher
  enter=$(now)
  tmux send-keys -t =launch: Enter
  wait_mark "$root/marks/agent"
  wait_mark "$root/marks/loop"
  echo "$enter $(cat "$root/marks/loop") $(cat "$root/marks/agent")" >> "$times"
  close_launch
done
python3 - "$times" <<'PY'
import statistics, sys
rows = [list(map(int, l.split())) for l in open(sys.argv[1]) if l.strip()]
enter = [(a - e) / 1e6 for e, l, a in rows]
loop = [(a - l) / 1e6 for e, l, a in rows]
print(f"  ⏎ → agent: median {statistics.median(enter):.0f} ms (min {min(enter):.0f}, max {max(enter):.0f})")
print(f"  session loop start → agent: median {statistics.median(loop):.0f} ms (min {min(loop):.0f}, max {max(loop):.0f})")
PY
tmux kill-server 2>/dev/null || true
