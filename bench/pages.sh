#!/usr/bin/env bash
# Idle output, idle processor and key -> repaint of the built kvx page by
# page, as a person meets them: one launcher on a pseudo-terminal (200x50)
# walked from the account list through the home, projects and branches pages
# to the automator list (WORKSPACES workspaces) and the scheduled actions of
# its first workspace (ACTIONS actions). See bench/pages.py for what each
# figure is. Everything runs in a private mount namespace (/opt bound to a
# temporary root, tmpfs on /etc/caddy, /tmp bound to a temporary folder) with
# a temporary HOME: nothing of the machine's own state is read or changed.
# Needs root (unshare) and python3.
#
#   bench/pages.sh [KVX] [WORKSPACES] [ACTIONS] [KEYS]
#   defaults: build-bench/kvx 10000 1000 40
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
kvx="$(realpath "${1:-$here/../build-bench/kvx}")"
workspaces="${2:-10000}"
actions="${3:-1000}"
keys="${4:-40}"

[ "$(id -u)" -eq 0 ] || { echo "needs root for a private mount namespace" >&2; exit 2; }
[ -x "$kvx" ] || { echo "no kvx at $kvx (build it first)" >&2; exit 2; }

root="$(mktemp -d /var/tmp/kvx-pages.XXXXXX)"
trap 'rm -rf "$root"' EXIT
mkdir -p "$root/home/.config/claude-code" "$root/opt/claude-code" "$root/opt/projects" "$root/opt/automator" \
  "$root/bin" "$root/tmp" "$root/lib" "$root/remotes"
cp "$kvx" "$root/opt/claude-code/kvx"
cp "$here/pages.py" "$root/lib/"

# 100 accounts, their progress, the workspaces and the first one's actions.
python3 - "$root" "$workspaces" "$actions" <<'PY'
import json, os, sys
root, nws, nact = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
cfg = f"{root}/home/.config/claude-code"
accounts = [{"name": f"dev{i}", "plan": "max", "github_key": f"id_dev{i}", "git_name": f"Dev {i}",
             "git_email": f"dev{i}@example.com", "welcomed": True, "tutorial_done": True} for i in range(100)]
json.dump({"accounts": accounts, "api_backup": {"key": ""}}, open(f"{cfg}/accounts.json", "w"), indent=2)
users = {f"dev{i}": {"xp": 1000 * i, "level": 1, "medals": ["first_commit", "rainbow"]} for i in range(100)}
json.dump({"users": users}, open(f"{cfg}/gamification.json", "w"), indent=2)
for i in range(nws):
    name = f"atelier-{i:05d}"
    os.makedirs(f"{root}/opt/automator/{name}")
    # Newest first: the first workspace was made last.
    secs = nws - i
    created = f"2026-01-{1 + secs // 86400:02d}T{secs // 3600 % 24:02d}:{secs // 60 % 60:02d}:{secs % 60:02d}Z"
    json.dump({"name": name, "description": f"Veille et rapports numéro {i}", "icon": "",
               "created_by": f"dev{i % 100}", "created_at": created},
              open(f"{root}/opt/automator/{name}/.automator.json", "w"))
crons = ["0 9 * * *", "*/15 * * * *", "@every 90s", "30 8 * * 1", "0 * * * *"]
acts = [{"id": f"act-{i:05d}", "name": f"Action {i:05d}", "enabled": i % 4 != 0, "scope": "automator",
         "project": "atelier-00000", "cron": crons[i % len(crons)], "cli": "claude", "mode": "run",
         "prompt": "Fais la veille", "created_by": "dev0", "created_at": "2026-01-01T00:00:00Z",
         "updated_at": "2026-01-01T00:00:00Z", "last_status": ["success", "error", ""][i % 3]}
        for i in range(nact)]
json.dump({"version": 1, "actions": acts}, open(f"{cfg}/scheduled-actions.json", "w"))
PY

# Five projects cloned from a local bare repository; `shop` has 8 branches.
export GIT_CONFIG_GLOBAL="$root/home/.gitconfig" GIT_CONFIG_NOSYSTEM=1
git config --global user.name Bench && git config --global user.email bench@example.com
git init -q --bare -b main "$root/remotes/shop.git"
git clone -q "$root/remotes/shop.git" "$root/scratch" 2>/dev/null
git -C "$root/scratch" commit -q --allow-empty -m start
git -C "$root/scratch" push -q origin main
for i in 0 1 2 3 4 5 6; do
  git -C "$root/scratch" checkout -q -b "dev0/feature-$i" main
  git -C "$root/scratch" commit -q --allow-empty -m "work $i"
  git -C "$root/scratch" push -q origin "dev0/feature-$i"
done
for p in api blog docs infra shop; do git clone -q "$root/remotes/shop.git" "$root/opt/projects/$p"; done
for p in sudo gh npm claude; do printf '#!/bin/sh\nexit 0\n' > "$root/bin/$p"; done
chmod 755 "$root/bin"/*

export HOME="$root/home" TMUX_TMPDIR="$root/tmp" TERM=xterm-256color PATH="$root/bin:$PATH"
unset TMUX SSH_CLIENT
echo "== pages at 200x50: $workspaces workspaces, $actions actions, $keys keys per list"
unshare -m sh -c "set -e
mount --bind '$root/opt' /opt
if [ -d /etc/caddy ]; then mount -t tmpfs tmpfs /etc/caddy; fi
mount --bind '$root/tmp' /tmp
exec python3 '$root/lib/pages.py' /opt/claude-code/kvx '$workspaces' '$actions' '$keys'"
