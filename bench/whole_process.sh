#!/usr/bin/env bash
# Whole-process figures of the built kvx, as a person meets them:
#   1. the first frame: kvx on a pseudo-terminal (200x50) until the account
#      list is on screen, paired run by run with `tmux has-session` on a
#      private server; prints the median ratio; then, on one launcher, the
#      idle output and key -> repaint times, and on fresh ones the time from
#      ctrl+c (sent once the account list shows) to the end of the process;
#   2. the programs one scripted code launch starts (`kvx shop dev0/feature-0`,
#      agent chosen, new conversation; 5 projects, `shop` with BRANCHES
#      branches), counted with strace, git and tmux apart.
# Everything runs in a private mount namespace (tmpfs on /opt, /etc/caddy and
# /tmp) with a temporary HOME and a private tmux server: nothing of the
# machine's own state is read or changed. Needs root (unshare), python3, strace.
#
#   bench/whole_process.sh [KVX] [ACCOUNTS] [CONVERSATIONS] [PAIRS] [BRANCHES]
#   defaults: build-bench/kvx 100 5000 21 8
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
kvx="$(realpath "${1:-$here/../build-bench/kvx}")"
accounts="${2:-100}"
conversations="${3:-5000}"
pairs="${4:-21}"
branches="${5:-8}"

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
  "$root/bin" "$root/tmux" "$root/remotes"
chmod 700 "$root/tmux"
cp "$kvx" "$root/opt/claude-code/kvx"

# Accounts, conversations and everyone's progress, as the launcher writes them.
python3 - "$root/home/.config/claude-code" "$accounts" "$conversations" <<'PY'
import json, sys
cfg, n, c = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
accounts = [{"name": f"dev{i}", "plan": "max", "github_key": f"id_dev{i}", "git_name": f"Dev {i}",
             "git_email": f"dev{i}@example.com", "welcomed": True, "tutorial_done": True} for i in range(n)]
json.dump({"accounts": accounts, "api_backup": {"key": ""}}, open(f"{cfg}/accounts.json", "w"), indent=2)
convs = []
for i in range(c):
    user, project = f"dev{i % n}", f"project{i % 30}"
    convs.append({"id": f"20260101-000000-{10000000 + i}", "title": f"Conversation {i % 50 + 1}", "user": user,
                  "project": project, "branch": f"{user}/feature-{i % 40}", "cli": "claude",
                  "tmux_session": f"{project}-{user}-feature", "created_at": "2026-01-01T00:00:00Z",
                  "updated_at": "2026-01-01T00:00:00Z", "last_action": "new"})
json.dump({"conversations": convs}, open(f"{cfg}/sessions.json", "w"), indent=2)
users = {f"dev{i}": {"xp": 1000 * i, "level": 1, "medals": ["first_commit", "rainbow"]} for i in range(n)}
json.dump({"users": users}, open(f"{cfg}/gamification.json", "w"), indent=2)
PY

# A project whose origin has `branches` branches, main included.
export GIT_CONFIG_GLOBAL="$root/home/.gitconfig" GIT_CONFIG_NOSYSTEM=1
git config --global user.name Bench && git config --global user.email bench@example.com
git init -q --bare -b main "$root/remotes/shop.git"
git clone -q "$root/remotes/shop.git" "$root/scratch" 2>/dev/null
git -C "$root/scratch" commit -q --allow-empty -m start
git -C "$root/scratch" push -q origin main
for ((i = 0; i < branches - 1; i++)); do
  git -C "$root/scratch" checkout -q -b "dev0/feature-$i" main
  git -C "$root/scratch" commit -q --allow-empty -m "work $i"
  git -C "$root/scratch" push -q origin "dev0/feature-$i"
done
git clone -q "$root/remotes/shop.git" "$root/opt/projects/shop"
for p in blog api docs infra; do git clone -q "$root/remotes/shop.git" "$root/opt/projects/$p"; done
for ((i = 0; i < branches - 1; i++)); do git -C "$root/opt/projects/shop" branch -q "dev0/feature-$i" "origin/dev0/feature-$i"; done

# The agent and the other outside programs a launch may call: fakes.
cat > "$root/bin/claude" <<'SH'
#!/bin/sh
echo FAKE-AGENT-RAN; exec sleep 600
SH
for p in sudo gh npm; do printf '#!/bin/sh\nexit 0\n' > "$root/bin/$p"; done
chmod 755 "$root/bin"/*

export HOME="$root/home" TMUX_TMPDIR="$root/tmux" TERM=xterm-256color PATH="$root/bin:$PATH"
unset TMUX SSH_CLIENT
tmux -S "$socket" -f /dev/null new-session -d -s bench "sleep 3600"

namespace="set -e
mount --bind '$root/opt' /opt
if [ -d /etc/caddy ]; then mount -t tmpfs tmpfs /etc/caddy; fi
mount --bind '$root/tmux' /tmp
"

echo "== first frame: $accounts accounts, $conversations conversations, $pairs pairs"
unshare -m sh -c "$namespace exec python3 '$here/first_frame.py' /opt/claude-code/kvx '$socket' '$pairs' dev0"

echo "== programs started by one code launch (project with $branches branches)"
launch="$root/tmux/launch.sh"
cat > "$launch" <<SH
$namespace
exec strace -f -qq -e trace=execve -e signal=none -o '$root/tmux/execve.log' /opt/claude-code/kvx shop dev0/feature-0
SH
# The launcher's own tmux calls find this private server through TMUX_TMPDIR.
tmux new-session -d -s launch -x 200 -y 50 "unshare -m sh '$launch'"
wait_for() {
  for _ in $(seq 1 300); do
    if tmux capture-pane -p -t =launch: 2>/dev/null | grep -q "$1"; then return 0; fi
    sleep 0.1
  done
  echo "timed out waiting for: $1" >&2
  tmux capture-pane -p -t =launch: >&2 || true
  return 1
}
wait_for "CHOIX DU CLI"
tmux send-keys -t =launch: -l 2
wait_for "CONVERSATIONS"
tmux send-keys -t =launch: Enter
for _ in $(seq 1 300); do tmux has-session -t =launch 2>/dev/null || break; sleep 0.1; done
log="$root/tmux/execve.log"
started() { grep -E 'execve\("[^"]*'"$1"'", .*= 0$' "$log" | wc -l; }
echo "programs started: $(grep -cE 'execve\(.*= 0$' "$log") (git $(started /git), tmux $(started /tmux), the launcher itself 1)"
tmux kill-server 2>/dev/null || true
