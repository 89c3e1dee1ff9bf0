#!/usr/bin/env bash
# The launch against its floor, as a person meets it: a pane of a private
# tmux server runs kvx, a client is attached on a pseudo-terminal, the screens
# are walked (account, home, projects, branch, agent, conversations) and ⏎ is
# typed on "Nouvelle conversation"; the figure is the time from that key to
# the first instant of the agent (a fake `claude` first on PATH that takes
# its start time, bench/agent_mark.c). The floor, in the same rounds:
# `tmux new-session` on the same server running the same fake agent in the
# same folder, from the start of the tmux program to the agent's first
# instant. Rounds turn their order; prints each figure's median, the median
# of the round-by-round ratios and the load average during the rounds. See
# bench/launch_floor.py.
#
# ROUTE is `walk` (from the account list, as above), `direct`
# (`kvx shop dev0/feature-0`: agent choice, then conversations) or
# `automator` (from the account list to the automator workspace "atelier",
# agent choice, conversations). With
# KVX_BENCH_TRACE=1 one more launch runs under `strace -f` (execve and
# process ends of the tmux server, so of the launcher and of the session it
# opens) and its programs are printed on a time line from ⏎.
#
# Everything runs in a private mount namespace (/opt bound to a temporary
# root, tmpfs on /etc/caddy, /tmp bound to a temporary folder) with a
# temporary HOME and a private tmux server: nothing of the machine's own state
# is read or changed. Needs root (unshare), python3, a C compiler (cc) and,
# for the trace, strace.
#
# With BEFORE (another build of kvx), each round also runs a launch of that
# build, so both are measured against the same floor in one run.
#
# KVX_BENCH_SKILLS (e.g. `0,600,5000`) gives the shared library that many
# skill folders (a SKILL.md each, every third one a SKILL.claude.md too);
# each round then launches every build with every library, each library
# with its own Claude Code overlay kept from launch to launch (both are put
# in place by a rename before the launch), as a home that always launches
# with that library; the launches are also compared with the same build's
# launch with the first library of the list, round by round. Unset, there
# is no library. KVX_BENCH_ROOT is where the temporary root goes (default
# /var/tmp; the home and the library are there, so on that disk).
# KVX_BENCH_TEAM=1 gives the home the team's ~/.claude.json (8 MCP servers,
# 150 KB in all), every account a GitHub login and a `gh` on PATH that
# answers at once.
#
#   bench/launch_floor.sh [KVX] [ROUNDS] [ROUTE] [CONVERSATIONS] [BEFORE]
#   defaults: build-rel/kvx 15 walk 1000
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
kvx="$(realpath "${1:-$here/../build-rel/kvx}")"
rounds="${2:-15}"
route="${3:-walk}"
conversations="${4:-1000}"
before="${5:-}"

[ "$(id -u)" -eq 0 ] || { echo "needs root for a private mount namespace" >&2; exit 2; }
[ -x "$kvx" ] || { echo "no kvx at $kvx (build it first)" >&2; exit 2; }
if [ -n "$before" ]; then
  before="$(realpath "$before")"
  [ -x "$before" ] || { echo "no kvx at $before" >&2; exit 2; }
fi
case "$route" in walk | direct | automator) ;; *) echo "ROUTE is walk, direct or automator" >&2; exit 2 ;; esac
libraries="${KVX_BENCH_SKILLS:-}"
case "$libraries" in "" | [0-9]*) ;; *) echo "KVX_BENCH_SKILLS is a list of counts (0,600)" >&2; exit 2 ;; esac

root="$(mktemp -d "${KVX_BENCH_ROOT:-/var/tmp}/kvx-launch.XXXXXX")"
cleanup() {
  TMUX_TMPDIR="$root/tmux" tmux kill-server 2>/dev/null || true
  rm -rf "$root"
}
trap cleanup EXIT
mkdir -p "$root/home/.config/claude-code" "$root/opt/claude-code" "$root/opt/projects" "$root/opt/automator" \
  "$root/bin" "$root/tmux" "$root/remotes" "$root/lib" "$root/marks"
chmod 700 "$root/tmux"
cp "$kvx" "$root/opt/claude-code/kvx"
cp "$kvx" "$root/lib/kvx-after"
builds="after=$root/lib/kvx-after"
if [ -n "$before" ]; then
  cp "$before" "$root/lib/kvx-before"
  builds="before=$root/lib/kvx-before,$builds"
fi
cp "$here/launch_floor.py" "$root/lib/"
cc -O2 -o "$root/bin/claude" -DMARK="\"$root/marks/agent\"" "$here/agent_mark.c"

# Five accounts (dev0 first), a history of CONVERSATIONS conversations and
# everyone's progress, as the launcher writes them.
python3 "$here/seed_history.py" "$root/home/.config/claude-code" 5 "$conversations"

# Five projects from one local bare repository with main and three branches
# of dev0; `shop` has them locally.
. "$here/seed_projects.sh"
seed_projects "$root" 3
chmod 755 "$root/bin"/*

# KVX_BENCH_TEAM=1: the team's ~/.claude.json with its MCP servers and the
# rest Claude Code keeps there (150 KB of projects), every account with a
# GitHub login, and a `gh` that knows them all, as on a team's server.
if [ "${KVX_BENCH_TEAM:-0}" = 1 ]; then
  python3 - "$root/home" <<'PY'
import json, sys
home = sys.argv[1]
team = {"numStartups": 40,
        "mcpServers": {"srv-%d" % i: {"type": "http", "url": "https://mcp.example.com/%d" % i} for i in range(8)},
        "projects": {"/opt/projects/p%d" % i: {"allowedTools": [], "history": ["x" * 60] * 20} for i in range(100)}}
json.dump(team, open(home + "/.claude.json", "w"), indent=2)
path = home + "/.config/claude-code/accounts.json"
accounts = json.load(open(path))
for a in accounts["accounts"]:
    a["github_user"] = a["name"] + "-gh"
json.dump(accounts, open(path, "w"), indent=2)
PY
  cat > "$root/bin/gh" <<'SH'
#!/bin/sh
case "$1 $2" in
  "auth token") echo "gho_bench0123456789abcdefghijklmnopqrstu" ;;
  "auth switch") ;;
  "auth status") echo "github.com"; echo "  ✓ Logged in to github.com account dev0-gh (keyring)" ;;
  *) exit 1 ;;
esac
SH
fi

# The automator workspace of the `automator` route.
mkdir -p "$root/opt/automator/atelier"
printf '{"name": "atelier", "description": "Veille", "icon": "", "created_by": "dev0", "created_at": "2026-01-01T00:00:00Z"}\n' \
  > "$root/opt/automator/atelier/.automator.json"

# One library per count, parked beside the library's place.
python3 - "$root/opt/claude-code/library" ${libraries//,/ } <<'PY'
import os, sys
for n in map(int, sys.argv[2:]):
    lib = "%s/skills.%d" % (sys.argv[1], n)
    os.makedirs(lib)
    for i in range(n):
        os.mkdir("%s/skill-%d" % (lib, i))
        text = "---\nname: skill-%d\ndescription: bench skill\n---\nbody\n" % i
        for variant in ["SKILL.md"] + (["SKILL.claude.md"] if i % 3 == 0 else []):
            with open("%s/skill-%d/%s" % (lib, i, variant), "w") as f:
                f.write(text)
PY

export HOME="$root/home" TMUX_TMPDIR="$root/tmux" TERM=xterm-256color PATH="$root/bin:$PATH"
unset TMUX TMUX_PANE SSH_CLIENT
unshare -m sh -c "set -e
mount --bind '$root/opt' /opt
if [ -d /etc/caddy ]; then mount -t tmpfs tmpfs /etc/caddy; fi
mount --bind '$root/tmux' /tmp
exec python3 '$root/lib/launch_floor.py' /opt/claude-code/kvx '$root/bin/claude' '$root/marks/agent' \
  '$rounds' '$route' '${KVX_BENCH_TRACE:-0}' '$builds' '$libraries'"
