#!/usr/bin/env bash
# Every open of sessions.json during one scripted code launch through the
# screens (`kvx shop dev0/feature-0`, agent chosen, new conversation) until the
# agent runs in the session loop. The private tmux server itself runs under
# `strace -f`, so the launcher, its threads and the session loop it starts are
# all traced. Prints each open with the program and thread that made it.
# Same private mount namespace, HOME and tmux server as whole_process.sh.
# Needs root (unshare), python3, strace.
#
#   bench/sessions_reads.sh [KVX] [CONVERSATIONS]      defaults: build-bench/kvx 10000
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
kvx="$(realpath "${1:-$here/../build-bench/kvx}")"
conversations="${2:-10000}"

[ "$(id -u)" -eq 0 ] || { echo "needs root for a private mount namespace" >&2; exit 2; }
[ -x "$kvx" ] || { echo "no kvx at $kvx (build it first)" >&2; exit 2; }

root="$(mktemp -d /var/tmp/kvx-bench.XXXXXX)"
cleanup() {
  tmux kill-server 2>/dev/null || true
  rm -rf "$root"
}
trap cleanup EXIT
cfg="$root/home/.config/claude-code"
mkdir -p "$cfg" "$root/opt/claude-code" "$root/opt/projects" "$root/opt/automator" "$root/bin" "$root/tmux"
chmod 700 "$root/tmux"
cp "$kvx" "$root/opt/claude-code/kvx"

python3 - "$cfg" "$conversations" <<'PY'
import json, sys
cfg, c = sys.argv[1], int(sys.argv[2])
accounts = [{"name": f"dev{i}", "plan": "max", "github_key": f"id_dev{i}", "git_name": f"Dev {i}",
             "git_email": f"dev{i}@example.com", "welcomed": True, "tutorial_done": True} for i in range(20)]
json.dump({"accounts": accounts, "api_backup": {"key": ""}}, open(f"{cfg}/accounts.json", "w"), indent=2)
convs = [{"id": f"20260101-000000-{10000000 + i}", "title": f"Conversation {i % 50 + 1}", "user": f"dev{i % 20}",
          "project": f"project{i % 30}", "branch": f"dev{i % 20}/feature-{i % 40}", "cli": "claude",
          "tmux_session": f"project{i % 30}-dev{i % 20}-feature", "created_at": "2026-01-01T00:00:00Z",
          "updated_at": "2026-01-01T00:00:00Z", "last_action": "new"} for i in range(c)]
settings = [{"project": "shop", "base_skills": []}]
json.dump({"conversations": convs, "project_settings": settings}, open(f"{cfg}/sessions.json", "w"), indent=2)
PY

export GIT_CONFIG_GLOBAL="$root/home/.gitconfig" GIT_CONFIG_NOSYSTEM=1
git config --global user.name Bench && git config --global user.email bench@example.com
git init -q --bare -b main "$root/remote.git"
git clone -q "$root/remote.git" "$root/scratch" 2>/dev/null
git -C "$root/scratch" commit -q --allow-empty -m start
git -C "$root/scratch" push -q origin main
git -C "$root/scratch" push -q origin main:dev0/feature-0
git clone -q "$root/remote.git" "$root/opt/projects/shop"
git -C "$root/opt/projects/shop" branch -q dev0/feature-0 origin/dev0/feature-0

cat > "$root/bin/claude" <<'SH'
#!/bin/sh
echo FAKE-AGENT-RAN; exec sleep 600
SH
for p in sudo gh npm; do printf '#!/bin/sh\nexit 0\n' > "$root/bin/$p"; done
chmod 755 "$root/bin"/*

export HOME="$root/home" TMUX_TMPDIR="$root/tmux" TERM=xterm-256color PATH="$root/bin:$PATH"
unset TMUX SSH_CLIENT
log="$root/trace.log"
# The tmux server starts inside the private mount namespace, so the session
# loop it runs sees the same /opt as the launcher.
cat > "$root/tmux/server.sh" <<SH
set -e
mount --bind '$root/opt' /opt
if [ -d /etc/caddy ]; then mount -t tmpfs tmpfs /etc/caddy; fi
mount --bind '$root/tmux' /tmp
exec tmux -f /dev/null new-session -d -s launch -x 200 -y 50 /opt/claude-code/kvx shop dev0/feature-0
SH
# strace stays until the server it follows ends.
strace -f -ff -ttt -qq -e trace=openat,execve,clone,clone3,fork,vfork -e signal=none -o "$log" \
  unshare -m sh "$root/tmux/server.sh" &
tracer=$!
screen() { tmux capture-pane -p -t "$1" 2>/dev/null; }
wait_for() {
  for _ in $(seq 1 300); do
    for s in $(tmux list-sessions -F '#{session_name}' 2>/dev/null); do
      if screen "=$s:" | grep -q "$1"; then return 0; fi
    done
    sleep 0.1
  done
  echo "timed out waiting for: $1" >&2
  screen =launch: >&2 || true
  return 1
}
wait_for "CHOIX DU CLI"
tmux send-keys -t =launch: -l 2
wait_for "CONVERSATIONS"
tmux send-keys -t =launch: Enter
wait_for FAKE-AGENT-RAN
# The launch's records step touches the new conversation once the agent's
# session is open: the count ends when the history holds it.
for _ in $(seq 1 300); do
  python3 -c 'import json, sys; sys.exit(len(json.load(open(sys.argv[1]))["conversations"]) <= int(sys.argv[2]))' \
    "$cfg/sessions.json" "$conversations" 2>/dev/null && break
  sleep 0.1
done
tmux kill-server 2>/dev/null || true
wait "$tracer" || true

# Each open in order, with the program its process last started (threads share it).
python3 - "$log" <<'PY'
import glob, re, sys
prog, parent, rows = {}, {}, []
for name in glob.glob(sys.argv[1] + ".*"):
    pid = int(name.rsplit(".", 1)[1])
    for line in open(name, errors="replace"):
        stamp, _, call = line.rstrip().partition(" ")
        e = re.match(r'execve\("([^"]*)", \[(.*?)\]', call)
        if e and call.endswith("= 0"):
            prog[pid] = " ".join(a.strip('"') for a in re.findall(r'"[^"]*"', e.group(2))[:3])
        c = re.search(r"= (\d+)$", call)
        if re.match(r"(clone3?|fork|vfork)\(", call) and c:
            parent[int(c.group(1))] = pid
        if re.match(r'openat\(.*/sessions\.json",', call) and not re.search(r"= -1", call):
            rows.append((float(stamp), pid))
def who(pid):
    p = pid
    while p not in prog and p in parent:
        p = parent[p]
    return prog.get(p, "?") + ("" if p == pid else " (thread)")
for stamp, pid in sorted(rows):
    print(f"  +{stamp - min(rows)[0]:7.3f} s  open by {pid}: {who(pid)}")
print(f"sessions.json opened {len(rows)} times")
PY
