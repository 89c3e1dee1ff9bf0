#!/bin/sh
# A session loop's menu restart, whole process: the built kvx runs the loop
# with its menu answered "1" ROUNDS times from a pipe, and a fake agent that
# ends at once notes the instant it starts. The figure is the median time
# from one agent's start to the next, with a fake gh that takes GH_DELAY
# seconds for every call (a real one reads its files and the keyring in
# tens of milliseconds), for an account with a GitHub login and for one
# without (no gh run at all).
#
#   bench/menu_restart.sh [KVX] [ROUNDS] [GH_DELAY]
#
# Nothing of the machine is touched: a temporary HOME, fakes first on PATH,
# and tmux pointed at an empty folder, so the loop's pane calls find no server.
set -eu
KVX=${1:-build/kvx}
ROUNDS=${2:-40}
GH_DELAY=${3:-0.03}
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
export HOME="$root/home" TMUX_TMPDIR="$root/tmux"
unset TMUX TMUX_PANE GH_TOKEN 2>/dev/null || true
mkdir -p "$HOME/.config/claude-code" "$root/bin" "$root/work" "$TMUX_TMPDIR"
cat >"$HOME/.config/claude-code/accounts.json" <<'EOF'
{"accounts":[
  {"name":"alice","plan":"max","github_key":"gh-alice","git_name":"Alice","git_email":"alice@example.com","github_user":"alice-gh"},
  {"name":"bob","plan":"pro","github_key":"gh-bob","git_name":"Bob","git_email":"bob@example.com"}
],"api_backup":{"key":""}}
EOF
cat >"$root/bin/gh" <<EOF
#!/bin/sh
sleep $GH_DELAY
[ "\$2" = token ] && echo gho_bench
exit 0
EOF
cat >"$root/bin/claude" <<EOF
#!/bin/sh
date +%s%N >> "$root/starts"
EOF
chmod 755 "$root/bin/gh" "$root/bin/claude"

run() {
  rm -f "$root/starts"
  {
    i=0
    while [ "$i" -lt "$ROUNDS" ]; do echo 1; i=$((i + 1)); done
    echo 5
  } | PATH="$root/bin:$PATH" "$KVX" --session-loop --user "$1" --project shop --branch main --workdir "$root/work" \
    >/dev/null 2>&1
  awk 'NR > 1 { print ($1 - prev) / 1e6 } { prev = $1 }' "$root/starts" | sort -n |
    awk '{ v[NR] = $1 } END { printf "%s: median %.1f ms over %d restarts\n", who, v[int((NR + 1) / 2)], NR }' who="$1"
}

run alice
run bob
